// Downloads through the libcurl clients from real HTTP and FTP servers on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/ProgramEnd.h"
#include "engine/Download.h"
#include "platform/posix/PosixPlatform.h"
#include "run/RunContext.h"
#include "tests/support/FakeView.h"
#include "tests/support/TestServers.h"
#include "transfer/curl/CurlTransfer.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using test::FtpTestServer;
using test::HttpTestServer;

// A run that downloads into a scratch folder from one of the test servers.
class ServerRun {
public:
    // The run goes through the real POSIX disk, the iconv code page and the libcurl clients;
    // codePage_ is declared before http_, so it is already built when http_ receives it.
    ServerRun(const HttpTestServer* httpServer, const FtpTestServer* ftpServer)
        : http_(codePage_), local_("vantorell-engine") {
        // The run holds raw pointers to members of this object, so it is usable only while this
        // ServerRun lives.
        run.sys.fs = &disk_;
        run.sys.codePage = &codePage_;
        run.view = &view;
        run.http = &http_;
        run.ftp = &ftp_;
        fs::create_directories(local_ / "Lumidor");
        fs::create_directories(local_ / "temp_kbx/0");
        run.ModuleTempDir = local_ / "temp_kbx/0\\";
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory = local_ / "Lumidor\\";
        // Over HTTP the address carries the test server's port and the source path starts at the
        // server root; over FTP the host and account go to the FTP client instead.
        if (httpServer) {
            run.settings.UpdateProtocol = "HTTP";
            run.UrlScheme = "http://";
            run.ServerAddress = "127.0.0.1:" + std::to_string(httpServer->Port());
            prog->SourceDirectory = "/lumidor/files/";
        } else {
            run.settings.UpdateProtocol = "FTP";
            ftp_.SetHost(ftpServer->Host());
            ftp_.SetAccount(ftpServer->User(), ftpServer->Password());
            prog->SourceDirectory = "lumidor/files/";  // below the login folder
        }
        run.Modules.Add("Lumidor", std::move(prog));
        run.SelectModule(0);
    }

    void Add(const std::string& nazwa, std::int64_t rozmiar) {
        // FilesNumber is kept equal to the list's size after each addition, and DownloadFile is
        // called with an index into this list.
        run.CurrentModule->FilesList.push_back(TDane{nazwa, 45645.5, rozmiar, 0, 0});
        run.CurrentModule->FilesNumber = static_cast<int>(run.CurrentModule->FilesList.size());
    }
    fs::path Temp() const { return fs::path(local_ / "temp_kbx/0"); }
    // The listing is not sorted; the tests compare it only where a single file is expected.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(Temp()))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), Temp()).string());
        return out;
    }

    test::FakeView view;
    RunContext run;

private:
    platform::posix::PosixFileSystem disk_;
    platform::posix::IconvCodePage codePage_;
    CurlHttpClient http_;
    CurlFtpClient ftp_;
    test::ScratchFolder local_;
};

TEST(EngineServers, PolishNamesReachTheServersAsTheyAre) {
    HttpTestServer httpServer;
    FtpTestServer ftpServer;
    for (bool overHttp : {true, false}) {
        SCOPED_TRACE(overHttp ? "HTTP" : "FTP");
        // Each pass builds its own run, folders and clients against one of the two servers.
        ServerRun r(overHttp ? &httpServer : nullptr, overHttp ? nullptr : &ftpServer);
        const std::string body = overHttp ? "przez HTTP" : "przez FTP";
        // The server keeps the file under the name the engine asks for: spaces and parentheses as
        // underscores and ł as l, while ę, % and # stay as they are.
        const std::string onServer = "lumidor/files/Pomoc/Księga_ę__pelna__50%#1.txt";
        if (overHttp)
            httpServer.AddFile(onServer, body);
        else
            ftpServer.AddFile(onServer, body);
        r.Add("Pomoc\\Księga ę (pełna) 50%#1.txt", static_cast<std::int64_t>(body.size()));
        r.Add("Pomoc\\brak.txt", 10);

        DownloadFile(r.run, 0);
        EXPECT_FALSE(r.run.UpdateAborted);
        EXPECT_EQ(test::ReadTestFile(r.Temp() / "0;Księga ę (pełna) 50%#1.txt"), body);
        // The progress counter grows by exactly the bytes received.
        EXPECT_EQ(r.run.ProgressBytes, static_cast<std::int64_t>(body.size()));
        if (overHttp) {
            // Only the request target shows the encoding: ę as its UTF-8 bytes, % as %25 and # as
            // %23, so neither is read as an escape or a fragment.
            EXPECT_EQ(httpServer.Targets().back(),
                      "/lumidor/files/Pomoc/Ksi%C4%99ga_%C4%99__pelna__50%25%231.txt");
        }

        // A file the server does not have stops the update and leaves nothing behind.
        DownloadFile(r.run, 1);
        EXPECT_TRUE(r.run.UpdateAborted);
        // The failure is not reported to the view.
        EXPECT_TRUE(r.view.messages.empty());
        // Only the earlier download is left.
        EXPECT_EQ(r.TempFiles(), std::vector<std::string>{"0;Księga ę (pełna) 50%#1.txt"});
    }
}

// This process's resident set now, in KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    // The second field of statm counts resident pages; with 4096-byte pages, 1000 pages give 1000
    // * 4 = 4000 KiB.
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Downloads element 0 in a child process, so that the peak resident set measures this download
// alone, whatever the tests before it used. The growth of the child's peak over its resident
// set before the download, in KiB; -1 when the download failed.
long DownloadPeakGrowthKiB(ServerRun& r) {
    // The child's result comes back through the pipe, since after fork its changes to r.run and
    // its memory belong to its own copy.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        long growth = -1;
        try {
            const long before = ResidentKiB();
            DownloadFile(r.run, 0);
            struct rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            // On Linux ru_maxrss is the peak resident set in KiB, the same unit as before, so the
            // difference is the growth caused by the download.
            if (!r.run.UpdateAborted) growth = usage.ru_maxrss - before;
        } catch (...) {
        }
        // _exit skips exit handlers and leaves the child's copies of the parent's objects
        // undestroyed, so their cleanup runs only in the parent.
        ssize_t written = ::write(pipeEnds[1], &growth, sizeof growth);
        ::_exit(written == sizeof growth ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    long growth = -1;
    // A failed fork leaves growth at -1, as does a short read when the child ended before writing.
    if (child > 0 && ::read(pipeEnds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(pipeEnds[0]);
    int status = 0;
    // Reaping the child also ensures its download has finished before the caller checks the file
    // on disk.
    if (child > 0) ::waitpid(child, &status, 0);
    return growth;
}

TEST(EngineServers, LargeFileIsStreamedToDiskWithBoundedMemory) {
    // 256 << 20 bytes is 256 MiB.
    constexpr std::uintmax_t kSize = 256u << 20;
    HttpTestServer httpServer;
    FtpTestServer ftpServer;
    for (bool overHttp : {true, false}) {
        SCOPED_TRACE(overHttp ? "HTTP" : "FTP");
        const fs::path root = overHttp ? httpServer.Root() : ftpServer.Root();
        const fs::path big = root / "lumidor" / "files" / "big.bin";
        fs::create_directories(big.parent_path());
        std::ofstream(big).close();
        fs::resize_file(big, kSize);  // sparse: made at once, read back as zeros

        ServerRun r(overHttp ? &httpServer : nullptr, overHttp ? nullptr : &ftpServer);
        r.Add("big.bin", static_cast<std::int64_t>(kSize));
        const long growth = DownloadPeakGrowthKiB(r);
        // The server copy is removed before any assertion can return early from the loop.
        fs::remove(big);

        ASSERT_GE(growth, 0) << "the download failed";
        // 32 * 1024 KiB is 32 MiB, an eighth of the file, so holding the whole body in memory
        // would exceed it.
        EXPECT_LT(growth, 32 * 1024) << "peak memory grew by " << growth << " KiB";
        EXPECT_EQ(fs::file_size(r.Temp() / "0;big.bin"), kSize);
        EXPECT_EQ(r.TempFiles(), std::vector<std::string>{"0;big.bin"});
    }
}

}  // namespace
}  // namespace vantorell
