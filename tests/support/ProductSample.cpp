#include "tests/support/ProductSample.h"

#include "tests/support/BuildPaths.h"

#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/Text.h"
#include "platform/posix/IconvCodePage.h"
#include "tests/support/FileChecks.h"
#include "tests/support/TestServers.h"

namespace vantorell::test::product {

namespace fs = std::filesystem;

namespace {
const fs::path kPublishTool = fs::path(kBinaryDir) / "vantorell-publish";
}  // namespace

std::string Ansi(const std::string& utf8) {
    return platform::posix::IconvCodePage().ToAnsi(utf8);
}

std::string FromAnsi(const std::string& ansi) {
    return platform::posix::IconvCodePage().FromAnsi(ansi);
}

// Lines of a Windows-1250 text with CR LF line ends, as the program writes its files.
std::vector<std::string> AnsiLines(const fs::path& file) {
    std::vector<std::string> lines;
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
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the publishing tool; its standard output, or an exception with everything it said.
std::string Publish(const std::vector<std::string>& args) {
    std::string command = ShellQuoted(kPublishTool.string());
    for (const auto& arg : args) command += " " + ShellQuoted(arg);
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("vantorell-publish " + args.front() + " failed:\n" + output);
    return output;
}

void WriteFileAt(const fs::path& file, const std::string& content, std::time_t modified) {
    fs::create_directories(file.parent_path());
    test::WriteTestFile(file.parent_path(), file.filename().string(), content);
    utimbuf times{modified, modified};
    if (::utime(file.c_str(), &times) != 0) throw std::runtime_error("utime " + file.string());
}

// Relative names of the files below a folder; empty when the folder is missing.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file()) names.push_back(it->path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
    return bytes;
}

// The published version: Polish names, blanks and brackets, a packed library, nested folders.
const std::vector<SampleFile>& Sample() {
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
const SampleFile kObsolete{kMain, "stary.txt", "stary", LocalSeconds(2023, 6, 1, 10, 0, 0)};

std::vector<std::string> SampleNames(const std::string& module) {
    std::vector<std::string> names;
    for (const auto& file : Sample())
        if (file.module == module) names.push_back(file.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Every GET /log.php the server received, decoded: "!br!" ends a line, "!sp!" is a blank.
std::vector<DeliveredReport> DeliveredReports(const HttpTestServer& server) {
    std::vector<DeliveredReport> reports;
    for (const auto& target : server.Targets()) {
        if (!target.starts_with("/log.php?")) continue;
        DeliveredReport report;
        std::string message;
        std::string query = target.substr(9);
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
        message = ReplaceAll(message, "!sp!", " ");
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

}  // namespace vantorell::test::product
