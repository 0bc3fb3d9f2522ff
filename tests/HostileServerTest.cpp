// Whole unattended runs in this process against a server that misbehaves on purpose (cut-off and
// lying bodies, error pages sent as files, endless and dripping bodies, silence, damaged
// archives): the real file system, ZIP reader and libcurl clients, with the run's other services
// faked. After each fault nothing wrong is installed, and the next run against the same server,
// now sound, completes the update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ModuleCatalogue.h"
#include "app/UnattendedRun.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "engine/Download.h"
#include "platform/posix/ZipArchive.h"
#include "platform/posix/publish/ZipWriter.h"
#include "tests/support/DiskRig.h"
#include "tests/support/FileChecks.h"
#include "tests/support/TestServers.h"
#include "transfer/curl/CurlTransfer.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using test::HostileFault;
using test::HostileHttpServer;
using test::ReadTestFile;
using ::testing::Contains;
using ::testing::HasSubstr;

const char kNotCompleted[] = "Błąd: Aktualizacja nie została zakończona!";

// The short stall limit of the runs against a faulty server; sound runs keep the defaults. Long
// enough that the sound replies of a busy test machine are never taken for a stall.
CurlOptions QuickStall() {
    CurlOptions options;
    options.stallSeconds = 3;
    return options;
}

std::string Bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * seed + i / 251) & 0xFF);
    return bytes;
}

// One file of the product: its installed (old) and published (new) contents.
struct ProductFile {
    std::string name;  // as the index names it
    std::string oldContent;
    std::string newContent;
    bool packed;
};

const std::vector<ProductFile>& Product() {
    static const std::vector<ProductFile> files{
        {"Lumidor.exe", "Lumidor 1.0", "Lumidor 2.0" + Bytes(6000, 7), false},
        {"bin\\x.dll", "stara biblioteka", Bytes(20000, 31), false},
        {"Dane\\słownik.dat", "stary słownik", Bytes(9000, 13), true},
    };
    return files;
}

std::string Native(const std::string& name) {
    return test::Native(name);
}

// The product's folder, the program's folder and the temporary folder of both runs, and the
// server's tree: the index, the files (packed ones as ".zip") and the version file.
class Installation {
public:
    // extra: files the index lists after those of Product().
    explicit Installation(HostileHttpServer& server, const std::vector<ProductFile>& extra = {})
        : server_(server), files_(Product()) {
        files_.insert(files_.end(), extra.begin(), extra.end());
        for (const auto& file : files_) {
            const fs::path installed = Folder() / Native(file.name);
            fs::create_directories(installed.parent_path());
            test::WriteFile(installed.string(), file.oldContent);
            // Older than the index, so that every file is new on the server.
            const std::time_t old = test::LocalSeconds(2023, 6, 1, 10, 0, 0);
            utimbuf times{old, old};
            if (::utime(installed.c_str(), &times) != 0) throw std::runtime_error("utime");
        }
        server_.AddFile("Vantorell/Update.ver", "1.90 1000\r\n");
        Publish();
    }

    fs::path Folder() const { return Place() / "Lumidor"; }
    fs::path TempDir() const { return Place() / "tmp/temp_kbx"; }
    fs::path ProgramFolder() const { return Place() / "Vantorell"; }

    // The server path of a file of the product.
    static std::string ServerPath(const ProductFile& file) {
        return "/lumidor/files/" + Native(RemoteFileName(file.name)) + (file.packed ? ".zip" : "");
    }

    // Puts the files and the index on the server; a packed file is an archive of its new content.
    // The index gives every file the date.
    void Publish(const std::string& date = "2024-12-19 10:15") {
        std::string index = "Lumidor;2.0;1;2024-12-19;\r\n";
        for (const auto& file : files_) {
            std::string onServer = file.newContent;
            if (file.packed) onServer = Packed(file);
            server_.AddFile(ServerPath(file).substr(1), onServer);
            index += file.name + ";" + date + ";" + std::to_string(file.newContent.size()) + ";" +
                     (file.packed ? "1" : "0") + ";" + std::to_string(onServer.size()) + "\r\n";
        }
        server_.AddFile("lumidor/index.kbx", codePage_.ToAnsi(index));
    }

    // A file of the product with other published content, and the index with another date.
    void Republish(const ProductFile& file, const std::string& date) {
        for (auto& known : files_)
            if (known.name == file.name) known = file;
        Publish(date);
    }

    std::string Packed(const ProductFile& file) {
        const fs::path source = Place() / "src" / "plain";
        fs::create_directories(source.parent_path());
        test::WriteFile(source.string(), file.newContent);
        const std::string bare = Native(file.name).substr(Native(file.name).rfind('/') + 1);
        const fs::path archive = Place() / "src" / "packed.zip";
        if (!platform::posix::CreateZip(archive.string(), {{bare, source.string()}}))
            throw std::runtime_error("cannot pack " + file.name);
        return ReadTestFile(archive);
    }

    // A run of the unattended mode as the scheduled job starts it, over clients with options.
    // Its exit code; nullopt when it ended normally.
    std::optional<int> Run(const CurlOptions& options,
                           std::vector<std::string>* errorLines = nullptr) {
        test::DiskRig rig;
        CurlHttpClient http(rig.codePage, options);
        CurlFtpClient ftp(options);
        platform::posix::ZipArchive zip;
        RunContext& run = rig.run;
        run.http = &http;
        run.ftp = &ftp;
        run.sys.archive = &zip;
        rig.PrepareUpdateRun(ProgramFolder().string(), TempDir().string(), server_.Host(),
                             /*interactive=*/false);
        rig.AddCatalogueModule("Lumidor", "lumidor", Folder().string(), 1);

        std::optional<int> exitCode;
        try {
            RunUnattended(run);
        } catch (const ProgramEnd& end) {
            exitCode = end.exitCode();
        }
        if (errorLines) *errorLines = run.ErrorLines;
        return exitCode;
    }

    // Relative names ("/") of the files below a folder.
    static std::vector<std::string> FilesBelow(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            if (!it->is_directory())
                names.push_back(it->path().lexically_relative(folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> ProductNames() {
        std::vector<std::string> names;
        for (const auto& file : Product()) names.push_back(Native(file.name));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Installed(const ProductFile& file) const {
        return ReadTestFile(Folder() / Native(file.name));
    }

private:
    fs::path Place() const { return fs::path(place_.Path()); }

    HostileHttpServer& server_;
    std::vector<ProductFile> files_;
    test::ScratchFolder place_{"vantorell-hostile-run"};
    platform::posix::IconvCodePage codePage_;
};

TEST(HostileServer, AFaultyDownloadInstallsNothingAndTheNextSoundRunCompletes) {
    const ProductFile& library = Product()[1];
    const ProductFile& packed = Product()[2];
    struct Case {
        const char* label;
        const ProductFile& file;
        HostileFault fault;
    };
    const Case cases[] = {
        {"cut off with its length", library, HostileFault::CutOff},
        {"cut off without a length", library, HostileFault::CutUnsized},
        {"a length that lies", library, HostileFault::ShortLength},
        {"an error page with status 200", library, HostileFault::ErrorPage},
        {"an endless body", library, HostileFault::Endless},
        {"a slow drip", library, HostileFault::Drip},
        {"a silent server", library, HostileFault::Silent},
        {"an archive cut off without a length", packed, HostileFault::CutUnsized},
        {"an archive replaced by an error page", packed, HostileFault::ErrorPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HostileHttpServer server;
        Installation product(server);
        server.SetFault(Installation::ServerPath(c.file), c.fault);

        std::vector<std::string> errors;
        EXPECT_EQ(product.Run(QuickStall(), &errors), kExitFailure);
        EXPECT_THAT(errors, Contains(kNotCompleted));
        for (const auto& file : Product())
            EXPECT_TRUE(product.Installed(file) == file.oldContent) << file.name;
        EXPECT_EQ(Installation::FilesBelow(product.Folder()), Installation::ProductNames());

        server.ClearFaults();
        errors.clear();
        EXPECT_EQ(product.Run(CurlOptions{}, &errors), std::nullopt);
        EXPECT_TRUE(errors.empty()) << errors.front();
        for (const auto& file : Product())
            EXPECT_TRUE(product.Installed(file) == file.newContent) << file.name;
        EXPECT_EQ(Installation::FilesBelow(product.Folder()), Installation::ProductNames());
        EXPECT_FALSE(fs::exists(product.TempDir()));
    }
}

TEST(HostileServer, ALargeDownloadThatBrokeOffIsContinuedUnlessItsIndexEntryChanged) {
    const ProductFile large{"Dane\\duży.bin", "stary", Bytes(std::size_t{3} << 20, 11), false};
    const std::string path = Installation::ServerPath(large);
    for (bool entryChanged : {false, true}) {
        SCOPED_TRACE(entryChanged ? "a changed index entry" : "the same index entry");
        HostileHttpServer server;
        Installation product(server, {large});
        server.SetFault(path, HostileFault::CutOff);
        EXPECT_EQ(product.Run(QuickStall()), kExitFailure);
        EXPECT_TRUE(product.Installed(large) == large.oldContent);
        // What arrived waits in the private temporary folder.
        const fs::path partialFolder = product.TempDir() / "partial";
        const std::vector<std::string> partials = Installation::FilesBelow(partialFolder);
        ASSERT_EQ(partials.size(), 1u);
        const auto kept = fs::file_size(partialFolder / partials[0]);
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, large.newContent.size());

        server.ClearFaults();
        ProductFile expected = large;
        if (entryChanged) {
            expected.newContent = Bytes(large.newContent.size(), 17);
            product.Republish(expected, "2024-12-20 09:00");
        }
        const auto before = server.Log().size();
        std::vector<std::string> errors;
        EXPECT_EQ(product.Run(CurlOptions{}, &errors), std::nullopt);
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_TRUE(product.Installed(large) == expected.newContent);
        const std::vector<std::string> log = server.Log();
        const std::vector<std::string> second(log.begin() + static_cast<long>(before), log.end());
        if (entryChanged) {
            EXPECT_THAT(second, Contains("sound " + path));
            EXPECT_THAT(second, ::testing::Not(Contains(HasSubstr("range="))));
        } else {
            EXPECT_THAT(second, Contains("sound " + path + " range=" + std::to_string(kept) +
                                         "- if-range"));
        }
        EXPECT_FALSE(fs::exists(product.TempDir()));
    }
}

TEST(HostileServer, ADamagedArchiveOfTheRightSizeInstallsNothingOfIt) {
    const ProductFile& packed = Product()[2];
    HostileHttpServer server;
    Installation product(server);
    // The archive keeps its size, but a byte in the middle of its data is wrong.
    const fs::path onServer = server.Root() / Installation::ServerPath(packed).substr(1);
    std::string archive = ReadTestFile(onServer);
    const std::string good = archive;
    archive[archive.size() / 3] = static_cast<char>(archive[archive.size() / 3] ^ 0x5A);
    test::WriteTestFile(server.Root(), Installation::ServerPath(packed).substr(1), archive);

    std::vector<std::string> errors;
    product.Run(QuickStall(), &errors);
    EXPECT_THAT(errors, Contains("Błąd: Błąd rozpakowania pliku " + packed.name + "!"));
    EXPECT_TRUE(product.Installed(packed) == packed.oldContent);
    // The files of the module that arrived whole are installed; each file is old or new.
    EXPECT_TRUE(product.Installed(Product()[0]) == Product()[0].newContent);
    EXPECT_EQ(Installation::FilesBelow(product.Folder()), Installation::ProductNames());

    test::WriteTestFile(server.Root(), Installation::ServerPath(packed).substr(1), good);
    errors.clear();
    EXPECT_EQ(product.Run(CurlOptions{}, &errors), std::nullopt);
    EXPECT_TRUE(product.Installed(packed) == packed.newContent);
    EXPECT_EQ(Installation::FilesBelow(product.Folder()), Installation::ProductNames());
    EXPECT_FALSE(fs::exists(product.TempDir()));
}

TEST(HostileServer, WholeRepliesAreBoundedAndAFailedIndexEndsTheRun) {
    HostileHttpServer server;
    Installation product(server);
    struct Case {
        const char* label;
        HostileFault fault;
        const char* error;
    };
    const Case cases[] = {
        {"an endless index", HostileFault::Endless,
         "Błąd: Nieokreślony błąd podczas pobierania pliku index!"},
        {"a silent server", HostileFault::Silent,
         "Błąd: Nieokreślony błąd podczas pobierania pliku index!"},
        {"an error page as the index", HostileFault::ErrorPage, "Błąd: Błędny format pliku index!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server.SetFault("/lumidor/index.kbx", c.fault);
        std::vector<std::string> errors;
        EXPECT_EQ(product.Run(QuickStall(), &errors), kExitFailure);
        EXPECT_THAT(errors, Contains(c.error));
        for (const auto& file : Product()) EXPECT_TRUE(product.Installed(file) == file.oldContent);
    }
    // An endless version file is the version file's own failure.
    server.ClearFaults();
    server.SetFault("/Vantorell/Update.ver", HostileFault::Endless);
    std::vector<std::string> errors;
    EXPECT_EQ(product.Run(QuickStall(), &errors), kExitFailure);
    EXPECT_THAT(errors, Contains("Błąd: Nieokreślony błąd podczas pobierania informacji o wersji "
                                 "programu Vantorell!"));

    server.ClearFaults();
    EXPECT_EQ(product.Run(CurlOptions{}), std::nullopt);
    for (const auto& file : Product()) EXPECT_TRUE(product.Installed(file) == file.newContent);
}

TEST(HostileServer, AnEndlessModuleListIsTheListsOwnFailure) {
    HostileHttpServer server;
    server.SetFault("*", HostileFault::Endless);
    test::DiskRig rig;
    CurlHttpClient http(rig.codePage, QuickStall());
    rig.run.http = &http;
    rig.run.settings.UpdateProtocol = "HTTP";
    rig.run.ServerAddress = server.Host();
    rig.run.DebugMode = true;
    rig.run.Modules.Add("Lumidor", std::make_unique<TProg>());

    FetchModuleList(rig.run);  // start-up goes on with the catalogue it has

    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_THAT(rig.view.messages[0].text, HasSubstr("Błąd 3: Odpowiedź serwera przekracza"));
    EXPECT_EQ(rig.run.Modules.Count(), 1);
}

TEST(HostileServer, TransfersBelowOneKibPerSecondFailAsStalls) {
    EXPECT_EQ(CurlOptions{}.stallSeconds, 60);
    EXPECT_EQ(CurlOptions{}.stallBytesPerSecond, 1024);

    HostileHttpServer server;
    server.AddFile("wolno.bin", Bytes(50000, 3));
    server.SetFault("/wolno.bin", HostileFault::Drip);  // about 320 bytes a second
    platform::posix::IconvCodePage codePage;
    CurlHttpClient http(codePage, QuickStall());
    try {
        http.GetToSink("http://" + server.Host() + "/wolno.bin", [](const char*, std::size_t) {});
        FAIL() << "the drip went through";
    } catch (const TransferError& e) {
        EXPECT_EQ(e.errorClass(), TransferErrorClass::Other);
        EXPECT_THAT(e.what(), HasSubstr("1024 bytes/sec"));
    }

    // A server that never greets an FTP client is a stall as well.
    server.SetFault("*", HostileFault::Mute);
    CurlFtpClient ftp(QuickStall());
    ftp.SetHost(server.Host());
    ftp.SetAccount("lumidor", "hasło");
    EXPECT_THROW(ftp.Connect(), TransferError);
}

}  // namespace
}  // namespace vantorell
