/*
 * Helpers for end-to-end tests that build the sample product on disk, publish it into a server
 * folder through the vantorell-publish tool, and read back what the program wrote or sent.
 * PublishSample sets the order: it writes version 1 of the main product and publishes it, lets
 * PublishVersion2 replace that folder and publish again, then publishes the add-on, the module
 * list and the version file. Sample() is the single list of files that the publishing steps read.
 * SampleNames and FilesBelow both return sorted relative names, so the two lists compare directly.
 * Text the program writes is converted from its code page by FromAnsi and split on CR LF.
 */
#include "tests/support/ProductSample.h"

#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <thread>

#include "base/Text.h"
#include "base/VersionInfo.h"
#include "platform/posix/IconvCodePage.h"
#include "platform/posix/ZipArchive.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileChecks.h"
#include "tests/support/TestServers.h"

namespace vantorell::test::product {

namespace fs = std::filesystem;

namespace {
// The tool is taken from the build's binary folder, not from PATH, and Publish runs it through the
// shell.
const fs::path kPublishTool = fs::path(kBinaryDir) / "vantorell-publish";
}  // namespace

// Converts UTF-8 to the program's code page, using a fresh IconvCodePage on each call.
std::string Ansi(const std::string& utf8) {
    return platform::posix::IconvCodePage().ToAnsi(utf8);
}

std::string FromAnsi(const std::string& ansi) {
    return platform::posix::IconvCodePage().FromAnsi(ansi);
}

// Lines of a Windows-1250 text with CR LF line ends, as the program writes its files.
std::vector<std::string> AnsiLines(const fs::path& file) {
    std::vector<std::string> lines;
    // A trailing CR LF adds no empty last line, so "a\r\nb\r\n" gives "a" and "b". An empty line
    // in between is kept, and an empty file gives no lines.
    std::string text = FromAnsi(test::ReadTestFile(file));
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    // Each single quote closes the quoted text, adds an escaped quote and reopens the text, so
    // it's becomes 'it'\''s'. The shell then passes every argument as one unchanged word.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the publishing tool; its standard output, or an exception with everything it said.
std::string Publish(const std::vector<std::string>& args) {
    std::string command = ShellQuoted(kPublishTool.string());
    for (const auto& arg : args) command += " " + ShellQuoted(arg);
    // 2>&1 merges standard error into the pipe, so a failure message carries everything the tool
    // printed.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::string output;
    char buffer[4096];
    // The whole output is read before pclose, which waits for the tool to exit.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A tool ended by a signal counts as failed, just like one that exits non-zero. args must not
    // be empty, because its first element names the subcommand in the message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("vantorell-publish " + args.front() + " failed:\n" + output);
    return output;
}

void WriteFileAt(const fs::path& file, const std::string& content, std::time_t modified) {
    fs::create_directories(file.parent_path());
    // The content is written before utime is called, since writing it sets the modification time
    // to now.
    test::WriteTestFile(file.parent_path(), file.filename().string(), content);
    // Both the access time and the modification time are set to modified, in seconds.
    utimbuf times{modified, modified};
    if (::utime(file.c_str(), &times) != 0) throw std::runtime_error("utime " + file.string());
}

// Relative names of the files below a folder; empty when the folder is missing.
std::string ProgramCarrying(const std::filesystem::path& program, const std::string& version) {
    // Reads the whole program and looks for VANTORELL_VERSION_MARKER followed by a NUL-terminated
    // text. Only that text is overwritten, so the result keeps the file's length and every offset.
    std::string bytes = ReadTestFile(program);
    const std::string prefix = VANTORELL_VERSION_MARKER;
    std::size_t marker = std::string::npos;
    for (std::size_t at = bytes.find(prefix); at != std::string::npos;
         at = bytes.find(prefix, at + 1)) {
        const std::size_t start = at + prefix.size(), end = bytes.find('\0', start);
        // An occurrence followed by an empty text, by no NUL at all, or by more than 32 bytes is
        // skipped.
        if (end == start || end == std::string::npos || end - start > 32) continue;
        // A second qualifying occurrence throws, and so does one whose text differs in length from
        // version. If the program carries 1.90, version 2.00 fits but 1.100 throws.
        if (marker != std::string::npos || end - start != version.size())
            throw std::runtime_error("the program " + program.string() +
                                     " does not carry one version marker as long as " + version);
        marker = start;
    }
    if (marker == std::string::npos)
        throw std::runtime_error("the program " + program.string() + " carries no version marker");
    // Exactly version.size() bytes are replaced at the start of the text, and the NUL after it
    // stays.
    return bytes.replace(marker, version.size(), version);
}

std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    // With an error code, a missing folder sets error instead of throwing, and the loop never
    // runs. An error during the walk ends it and keeps the names found so far.
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        // Only regular files count, so empty folders do not show. Names are relative and use '/'
        // separators.
        if (it->is_regular_file()) names.push_back(it->path().lexically_relative(folder).string());
    }
    // The names are sorted so that the list compares equal to SampleNames.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // Byte i is (i*31 + i/97) mod 256. For example, byte 1 is 31, and byte 100 is (3100 + 1) mod
    // 256 = 29.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
    return bytes;
}

// The published version: Polish names, blanks and brackets, a packed library, nested folders.
const std::vector<SampleFile>& Sample() {
    // The list is built on the first call and kept for the rest of the process. The main module
    // has three files, one of them a .dll, and the add-on has two.
    static const std::vector<SampleFile> files{
        {kMain, "Lumidor.exe", "Lumidor 2.0" + Bytes(3000), LocalSeconds(2024, 3, 5, 14, 7, 10)},
        {kMain, "Pomoc/Instrukcja obsługi (pełna).txt", "Zażółć gęślą jaźń\r\n",
         LocalSeconds(2024, 2, 1, 9, 0, 0)},
        {kMain, "Biblioteki/dane.dll", Bytes(20000), LocalSeconds(2024, 1, 15, 8, 30, 0)},
        {kAddOn, "bin/Kadry.exe", "Kadry 3.1", LocalSeconds(2024, 4, 2, 12, 0, 0)},
        {kAddOn, "Szablony/umowa o pracę.txt", "Umowa", LocalSeconds(2024, 4, 1, 7, 0, 0)},
    };
    return files;
}

// Version 1 of the main product, as it is installed before the tests run: its program, and a
// file that version 2 no longer has.
const SampleFile kOldProgram{kMain, "Lumidor.exe", "Lumidor 1.0",
                             LocalSeconds(2023, 6, 1, 10, 0, 0)};
// This file has the same time as the old program and is not in Sample(), so version 2 does not
// carry it.
const SampleFile kObsolete{kMain, "stary.txt", "stary", LocalSeconds(2023, 6, 1, 10, 0, 0)};

std::vector<std::string> SampleNames(const std::string& module) {
    std::vector<std::string> names;
    for (const auto& file : Sample())
        if (file.module == module) names.push_back(file.name);
    // The names are sorted so that they compare with FilesBelow of an installed folder.
    std::sort(names.begin(), names.end());
    return names;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only if two characters follow it; a '%' closer to the end is copied as
        // it is. '+' is left unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            // Turns each hex pair into one byte, so "%C5%BC" gives the two UTF-8 bytes of ż.
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<DeliveredReport> DeliveredReports(const HttpTestServer& server) {
    std::vector<DeliveredReport> reports;
    for (const auto& request : server.Requests()) {
        std::string query;
        // Only requests the server answered with 200 count. Other statuses and any other target
        // are skipped.
        if (request.status != 200) continue;
        if (request.method == "GET" && request.target.starts_with("/log.php?")) {
            // Drops the 9 characters of "/log.php?", leaving only the query.
            query = request.target.substr(9);
        } else if (request.method == "POST" && request.target == "/log.php") {
            query = request.body;
        } else {
            continue;
        }
        DeliveredReport report;
        std::string message;
        // Splits on '&'. Because of the <=, an empty query still yields one empty pair. Keys are
        // taken raw, values are percent-decoded, and a repeated key keeps its last value.
        for (std::size_t start = 0; start <= query.size();) {
            std::size_t end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            const std::string pair = query.substr(start, end - start);
            const std::size_t equals = pair.find('=');
            const std::string key = pair.substr(0, equals);
            const std::string value =
                equals == std::string::npos ? "" : PercentDecoded(pair.substr(equals + 1));
            if (key == "filename") report.fileName = value;
            if (key == "message") message = value;
            start = end + 1;
        }
        // This runs after decoding, so "a%21sp%21b" arrives as "a!sp!b" and becomes "a b".
        message = ReplaceAll(message, "!sp!", " ");
        // Splits on "!br!". A trailing marker adds no empty line, and an empty message gives no
        // lines.
        for (std::size_t start = 0; start < message.size();) {
            std::size_t end = message.find("!br!", start);
            if (end == std::string::npos) end = message.size();
            report.lines.push_back(message.substr(start, end - start));
            start = end + 4;
        }
        reports.push_back(report);
    }
    return reports;
}

namespace {

void PublishModule(const fs::path& root, const fs::path& product, const std::string& title,
                   const std::string& folder, const std::string& version) {
    // "*.dll" is the --pack pattern, and here it matches Biblioteki/dane.dll.
    Publish({"module", "--product", product.string(), "--server", root.string(), "--folder", folder,
             "--title", title, "--version", version, "--pack", "*.dll"});
}

}  // namespace

void PublishSample(const fs::path& root, const fs::path& scratch, bool withVersion2) {
    const fs::path product = scratch / "product";
    // The product folder is cleared first so that files left by an earlier run are not published.
    fs::remove_all(product);
    // Version 1 consists of the old program plus stary.txt.
    WriteFileAt(product / kMain / kOldProgram.name, kOldProgram.content, kOldProgram.modified);
    WriteFileAt(product / kMain / kObsolete.name, kObsolete.content, kObsolete.modified);
    // Published as 1.0 from a folder that holds only those two files.
    PublishModule(root, product / kMain, kMain, "lumidor", "1.0");
    if (withVersion2) PublishVersion2(root, scratch);
    // Only the add-on entries of Sample() are written, each with its own modification time.
    for (const auto& file : Sample())
        if (file.module == kAddOn)
            WriteFileAt(product / file.module / file.name, file.content, file.modified);
    PublishModule(root, product / kAddOn, kAddOn, "kadry", "3.1");
    // Each --module value has the form name=folder:program. The add-on's program path is passed
    // with a backslash, as bin\Kadry.exe.
    Publish({"modules", "--server", root.string(), "--module",
             std::string(kMain) + "=lumidor:Lumidor.exe", "--module",
             std::string(kAddOn) + "=kadry:bin\\Kadry.exe"});
    // The version file is written last, announcing 1.90.
    PublishVersionFile(root, "1.90");
}

void PublishVersion2(const fs::path& root, const fs::path& scratch) {
    const fs::path product = scratch / "product" / kMain;
    // Removing the main folder first is what leaves stary.txt out of version 2.
    fs::remove_all(product);
    for (const auto& file : Sample())
        if (file.module == kMain) WriteFileAt(product / file.name, file.content, file.modified);
    PublishModule(root, product, kMain, "lumidor", "2.0");
}

void PublishSampleOverFtpAndHttps(const fs::path& ftpRoot, const fs::path& httpsRoot,
                                  const fs::path& scratch) {
    const fs::path tree = scratch / "server";
    fs::create_directories(tree);
    // The sample is published once into scratch/server, and that same tree is then copied to both
    // roots, so the two servers hold identical files.
    PublishSample(tree, scratch);
    fs::copy(tree, ftpRoot, fs::copy_options::recursive);
    fs::copy(tree, httpsRoot, fs::copy_options::recursive);
    // Only the FTP root gets the reports folder that UploadedReport lists.
    fs::create_directories(ftpRoot / "Vantorell/Users/Lumidor");
}

void PublishVersionFile(const fs::path& root, const std::string& version) {
    // The file holds version and then 0, each followed by CR LF.
    test::WriteTestFile(root, "Vantorell/Update.ver", version + "\r\n0\r\n");
}

fs::path UnpackedPackage(const fs::path& root, const fs::path& scratch) {
    const fs::path unpacked = scratch / "unpacked";
    fs::create_directories(unpacked);
    const fs::path package = root / "Vantorell/Vantorell.zip";
    // Any result other than ExtractResult::Ok throws an error that names the package.
    if (platform::posix::ZipArchive().ExtractAll(package.string(), unpacked.string()) !=
        platform::ExtractResult::Ok)
        throw std::runtime_error("cannot unpack " + package.string());
    return unpacked;
}

std::string Scrambled(const std::string& text) {
    std::string stored = Publish({"scramble", text});
    // Only one trailing newline of the tool's output is dropped.
    if (!stored.empty() && stored.back() == '\n') stored.pop_back();
    return stored;
}

std::string SampleSettings(
    const ServerChoice& server,
    const std::function<std::string(const std::string& module)>& programDirectory) {
    // Each call runs the publishing tool twice, once per Scrambled value.
    std::vector<std::string> lines{
        "[Main]",
        "IniVer=2",
        "UpdateServer=3",
        "UpdateProtocol=" + server.protocol,
        "UpdateServerHTTP=" + server.httpHost,
        "UpdateServerFTP=" + server.ftpHost,
        "UpdateServerFTPUser=" + Scrambled(kFtpUser),
        "UpdateServerFTPPass=" + Scrambled(kFtpPassword),
        std::string("UpdateServerPassive=") + (server.passive ? "1" : "0"),
        "[Proxy]"};
    // With a proxy, the [Proxy] section lists its host, port, authorization flag, user and
    // password. Without one, the section holds only UseServer=0.
    if (server.proxy) {
        const ProxySettings& proxy = *server.proxy;
        lines.insert(lines.end(),
                     {"UseServer=1", "Adres=" + proxy.host, "Port=" + std::to_string(proxy.port),
                      std::string("Autoryzacja=") + (proxy.auth ? "1" : "0"), "Nazwa=" + proxy.user,
                      "Haslo=" + proxy.password});
    } else {
        lines.push_back("UseServer=0");
    }
    int section = 0;
    // Sections are numbered from 0, with the main module first and the add-on second.
    for (const std::string module : {kMain, kAddOn}) {
        lines.insert(lines.end(),
                     {"[" + std::to_string(section++) + "]", "ID=" + module,
                      "ProgramDirectory=" + programDirectory(module), "Actualization=1"});
    }
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    // Every line ends in CR LF, and the whole text is converted at the end, so Polish letters in
    // module names and folders are stored in the program's code page.
    return Ansi(text);
}

std::vector<std::string> LogLinesWithoutTimes(const fs::path& log) {
    // A missing log gives no lines rather than an error.
    if (!fs::exists(log)) return {};
    std::vector<std::string> lines;
    // The pattern is anchored at the line start, so a leading "dd-mm-yyyy hh:mm => hh:mm " and its
    // trailing blank are removed. Lines without this prefix pass unchanged.
    const std::regex times("^[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2} => [0-9]{2}:[0-9]{2} ");
    for (const auto& line : AnsiLines(log)) lines.push_back(std::regex_replace(line, times, ""));
    return lines;
}

std::vector<pid_t> ProcessesRunningFrom(const fs::path& folder) {
    std::vector<pid_t> pids;
    // weakly_canonical resolves links, so the prefix compares with the resolved path that
    // /proc/<pid>/exe points to. The trailing '/' keeps a folder /tmp/ab from matching /tmp/a.
    const std::string prefix = fs::weakly_canonical(folder).string() + "/";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        // A process whose exe link cannot be read is skipped.
        const std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
        if (!linkError && exe.starts_with(prefix)) pids.push_back(std::stoi(name));
    }
    return pids;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds timeout,
               std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // done is checked before the deadline, so a first success returns true even with a zero
    // timeout. A wait can overrun by up to one interval plus the time done takes.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace vantorell::test::product
