// The benchmark's change-detection driver: the program's own index handling and change detection
// over a local installation, with the index read from a file in place of the update server.
//
//   vantorell-bench-detect INDEX_FILE INSTALL_DIR TEMP_DIR
//
// Prints "entries N selected N rss_start_kib N rss_peak_kib N bytes_per_entry N".
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/Paths.h"
#include "base/View.h"
#include "engine/ChangeDetection.h"
#include "engine/ModuleIndex.h"
#include "platform/posix/PosixPlatform.h"
#include "run/RunContext.h"

namespace {

using namespace vantorell;

// Answers every request with the bytes of one file.
class FileHttpClient : public IHttpClient {
public:
    explicit FileHttpClient(std::string path) : path_(std::move(path)) {}
    // Ignores the URL and the size limit and reads the whole file again on each call; a file that
    // cannot be read throws TransferError with class Other, as a failed transfer would.
    std::string Get(const std::string&, std::size_t, const HttpRequestOptions& = {}) override {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in) throw TransferError(TransferErrorClass::Other, "cannot read " + path_);
        return bytes.str();
    }
    void GetToSink(const std::string& url, const DataSink& sink,
                   const HttpRequestOptions& = {}) override {
        // The sink gets the whole file in one call rather than in pieces.
        const std::string bytes = Get(url, 0);
        sink(bytes.data(), bytes.size());
    }
    std::string GetText(const std::string& url, std::size_t maxBytes,
                        const HttpRequestOptions& = {}) override {
        return Get(url, maxBytes);
    }
    // The request body is dropped; a post answers with the same file as a get.
    std::string Post(const std::string& url, const std::string&, std::size_t maxBytes) override {
        return Get(url, maxBytes);
    }
    void Disconnect() override {}
    void SetProxy(const ProxySettings&) override {}
    void SetProgressHandler(ProgressHandler) override {}

private:
    std::string path_;
};

// A field of /proc/self/status in KiB.
long StatusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: vantorell-bench-detect INDEX_FILE INSTALL_DIR TEMP_DIR\n";
        return 2;
    }
    // Taken before the platform objects and the run are built, so the growth up to the peak counts
    // everything set up below.
    const long rssStart = StatusKib("VmRSS");

    platform::posix::PosixFileSystem fs;
    platform::posix::PosixEnvironment env;
    platform::posix::IconvCodePage codePage;
    platform::posix::PosixHostInfo host;
    platform::posix::PosixClock clock;
    FileHttpClient http(argv[1]);
    NullView view;

    RunContext run;
    run.sys.fs = &fs;
    run.sys.env = &env;
    run.sys.codePage = &codePage;
    run.sys.host = &host;
    run.sys.clock = &clock;
    run.view = &view;
    run.http = &http;
    run.settings.UpdateProtocol = "HTTP";
    run.ModuleTempDir = FolderPath(argv[3]);
    TProg module;
    module.ProgramDirectory = FolderPath(argv[2]);
    run.CurrentModule = &module;

    // The path only names the request: FileHttpClient answers any URL with INDEX_FILE.
    LoadModuleIndex(run, "/index.kbx");
    DetectChangedFiles(run);

    // VmHWM is the highest resident size the process has reached, not the current one.
    const long rssPeak = StatusKib("VmHWM");
    const std::size_t entries = module.ImageStringList.size();
    // bytes_per_entry = (peak - start) KiB * 1024 / entries, e.g. start 10000, peak 30000, 20000
    // entries gives 1024; with no entries it prints 0 rather than dividing by zero.
    std::printf("entries %zu selected %d rss_start_kib %ld rss_peak_kib %ld bytes_per_entry %.0f\n",
                entries, module.FilesCount, rssStart, rssPeak,
                entries == 0 ? 0.0 : (rssPeak - rssStart) * 1024.0 / static_cast<double>(entries));
    return 0;
}
