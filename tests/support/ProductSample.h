// The sample product of the end-to-end tests (the Linux program's and the Windows program's under
// Wine), the publishing tool that serves it, and what the report endpoint received.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transfer/Transfer.h"

namespace vantorell::test {
class HttpTestServer;
}

namespace vantorell::test::product {

inline constexpr char kFtpUser[] = "lumidor";
inline constexpr char kFtpPassword[] = "tajne-hasło";
inline constexpr char kUserId[] = "1234/56";
inline constexpr char kMain[] = "Lumidor";
inline constexpr char kAddOn[] = "Kadry i Płace";
// The name of a delivered report (UserID 1234/56, date and time).
inline constexpr char kReportName[] =
    "1234-56_[0-9][0-9]-[0-9][0-9]-[0-9]{4}_[0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\.txt";

// Windows-1250 and back.
std::string Ansi(const std::string& utf8);
std::string FromAnsi(const std::string& ansi);
// Lines of a Windows-1250 text with CR LF line ends, as the program writes its files.
std::vector<std::string> AnsiLines(const std::filesystem::path& file);
std::string ShellQuoted(const std::string& text);
// Runs the publishing tool; its standard output, or an exception with everything it said.
std::string Publish(const std::vector<std::string>& args);
void WriteFileAt(const std::filesystem::path& file, const std::string& content,
                 std::time_t modified);
// The bytes of a Linux program file whose one version marker carries version instead (a text
// as long as the one it carries): the program as a build of another version is.
std::string ProgramCarrying(const std::filesystem::path& program, const std::string& version);
// Relative names of the files below a folder; empty when the folder is missing.
std::vector<std::string> FilesBelow(const std::filesystem::path& folder);

// One file of the sample product as the maker has it and the program must install it.
struct SampleFile {
    std::string module;  // the name of the module's product and installation folder
    std::string name;    // relative, "/" between folders
    std::string content;
    std::time_t modified;
};

// size bytes of a fixed pattern.
std::string Bytes(std::size_t size);
// The published version: Polish names, blanks and brackets, a packed library, nested folders.
const std::vector<SampleFile>& Sample();
// Version 1 of the main product, as it is installed before the tests run: its program, and a
// file that version 2 no longer has.
extern const SampleFile kOldProgram;
extern const SampleFile kObsolete;
// The sorted names of one module's files in the published version.
std::vector<std::string> SampleNames(const std::string& module);

std::string PercentDecoded(const std::string& text);

struct DeliveredReport {
    std::string fileName;
    std::vector<std::string> lines;
};

// Every report /log.php accepted (a GET with it in the query, a POST with it in the body),
// decoded: "!br!" ends a line, "!sp!" is a blank.
std::vector<DeliveredReport> DeliveredReports(const HttpTestServer& server);

// Publishes the sample into root through a product folder below scratch: the main product in
// version 1 and then 2 (so that its obsolete-file list names the file version 2 dropped), the
// add-on, the module lists, and a version file that announces no newer program.
void PublishSample(const std::filesystem::path& root, const std::filesystem::path& scratch,
                   bool withVersion2 = true);
// Version 2 of the main product over version 1 (PublishSample without it).
void PublishVersion2(const std::filesystem::path& root, const std::filesystem::path& scratch);
// The same for an FTP server and an HTTPS server (which serves the obsolete-file lists), with
// the FTP server's folder for uploaded reports.
void PublishSampleOverFtpAndHttps(const std::filesystem::path& ftpRoot,
                                  const std::filesystem::path& httpsRoot,
                                  const std::filesystem::path& scratch);
// The version file alone, as a release of the running version leaves it.
void PublishVersionFile(const std::filesystem::path& root, const std::string& version);
// The package of a release, unpacked into a folder below scratch.
std::filesystem::path UnpackedPackage(const std::filesystem::path& root,
                                      const std::filesystem::path& scratch);

// Where the program finds its update server.
struct ServerChoice {
    std::string protocol = "HTTP";
    std::string httpHost;  // host:port of the HTTPS server
    std::string ftpHost;   // host:port of the FTP server
    bool passive = true;
    std::optional<ProxySettings> proxy;
};

// The stored form of an FTP account name or password, as vantorell-publish scrambles it.
std::string Scrambled(const std::string& text);
// Vantorell.ini in Windows-1250: server 3 as chosen, both modules selected, each in the folder
// programDirectory gives (in the form the program's system writes).
std::string SampleSettings(
    const ServerChoice& server,
    const std::function<std::string(const std::string& module)>& programDirectory);

// The log's lines without the times that begin its update lines.
std::vector<std::string> LogLinesWithoutTimes(const std::filesystem::path& log);

// Processes whose program file lies below folder (a copy of the program runs detached, outside
// any process group of the test).
std::vector<pid_t> ProcessesRunningFrom(const std::filesystem::path& folder);
// Whether done() came true before the time-out, asked every interval.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds timeout,
               std::chrono::milliseconds interval);

}  // namespace vantorell::test::product
