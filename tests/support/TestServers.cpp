/*
 * Starts the real servers that end-to-end tests talk to, each as a child process in a scratch
 * folder of its own. ChildProcess spawns a program in a new session, with stdin from /dev/null,
 * stdout on a pipe the test reads lines from, and stderr in a file. Its destructor ends the whole
 * process group. The fixture Python scripts (HTTP, misbehaving HTTP and FTP) pick a port
 * themselves and print it first. tinyproxy, lighttpd and squid instead get a free port written
 * into their configuration, and are polled until that port accepts connections. Tests steer the
 * scripts through files the scripts read, such as rules and the stall list, and inspect what
 * happened through the log files the scripts write, parsed here into records.
 */
#include "tests/support/TestServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/BuildPaths.h"

// The parent's environment, which ChildProcess copies and edits for the child.
extern char** environ;

namespace vantorell::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Full paths, because posix_spawn does not search PATH for argv[0].
const char kPython[] = "/usr/bin/python3";
const char kTinyproxy[] = "/usr/bin/tinyproxy";
const char kLighttpd[] = "/usr/sbin/lighttpd";
const char kSquid[] = "/usr/sbin/squid";

fs::path FixtureScript(const char* name) {
    return fs::path(kSourceDir) / "tests" / "fixtures" / name;
}

// Returns lines without their newline. A file that cannot be opened gives no lines.
std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The stderr file is read as a best effort; when it cannot be read, the message is just "<what>
// did not start".
std::string StartFailure(const std::string& what, const fs::path& stderrFile) {
    std::string output;
    try {
        output = ReadTestFile(stderrFile);
    } catch (const std::exception&) {
    }
    return what + " did not start" + (output.empty() ? std::string() : ":\n" + output);
}

// Starts a fixture script that prints its port as its first line.
std::unique_ptr<ChildProcess> StartScript(const std::string& what,
                                          const std::vector<std::string>& argv,
                                          const fs::path& stderrFile, int& port) {
    auto process = std::make_unique<ChildProcess>(argv, stderrFile);
    // Waits up to 20 seconds for the first line. ReadLine gives an empty string on timeout, end of
    // file or a read error.
    const std::string line = process->ReadLine(20s);
    // The script listens before it prints the port, so the port accepts from here on; a probe
    // connection would only show up in the server's log.
    port = std::atoi(line.c_str());
    // atoi gives 0 for an empty or non-numeric line, so a script that died or printed something
    // else ends here with its stderr in the message.
    if (port <= 0) throw std::runtime_error(StartFailure(what, stderrFile));
    return process;
}

}  // namespace

void WriteTestFile(const fs::path& root, const std::string& relativePath,
                   const std::string& bytes) {
    // relativePath may contain folders; WriteFile creates them.
    WriteFile((root / fs::path(relativePath)).string(), bytes);
}

std::string ReadTestFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Throws when the file cannot be opened; callers that allow a missing file catch this.
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const fs::path& stderrFile,
                           const std::vector<EnvironmentChange>& environment) {
    // The unit tests are a loop of seconds: servers and programs belong to the other labels.
    if (const char* label = std::getenv("VANTORELL_TEST_LABEL");
        label && label == std::string("unit"))
        throw std::runtime_error("a unit test starts " + argv.front() +
                                 ": list the test under another label in CMakeLists.txt");
    // The child's environment is the parent's, minus every variable named in environment, plus
    // those changes that carry a value; a change without a value therefore unsets the variable.
    // With changes PATH="/x" and HOME unset, both inherited entries are dropped and PATH=/x is
    // added.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // A variable's name is its text before the first '='.
        const std::string name = variable.substr(0, variable.find('='));
        bool changed = false;
        for (const auto& change : environment) changed = changed || change.name == name;
        if (!changed) variables.push_back(variable);
    }
    for (const auto& change : environment) {
        if (change.value) variables.push_back(change.name + "=" + *change.value);
    }
    std::vector<char*> envp;
    // envp points into variables, which must stay alive until posix_spawn has returned.
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    // Both pipe ends are close-on-exec. The child gets the write end only through the dup2 onto fd
    // 1, which clears that flag, and later children inherit neither end.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads stdin sees end of file at once instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // stderr goes to a file, truncated on every start, so a retry shows only the last attempt's
    // output.
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own, so that the whole group can be ended at once.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    std::vector<char*> args;
    // posix_spawn takes non-const char pointers; the strings in argv outlive the call.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's copy of the write end is closed at once, so the read end reaches end of file
    // when the child closes stdout. ReadLine then returns early instead of waiting out its
    // timeout.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    stdout_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    if (stdout_ >= 0) close(stdout_);
    // A child already reaped may have had its pid reused, so no signal is sent to it.
    if (reaped_) return;
    // A negative pid signals the whole process group, which POSIX_SPAWN_SETSID made equal to the
    // child's pid.
    kill(-pid_, SIGTERM);
    // Gives SIGTERM up to 3 seconds, checking every 10 ms.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            kill(-pid_, SIGKILL);  // anything the child left behind in its group
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    // After the grace period, a kill and a blocking wait, so no zombie is left behind.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

// Reads one byte at a time, so nothing after the newline is taken from the pipe and later lines
// stay for the next call. Timeout, end of file and errors all return an empty string, like an
// empty line would, and any partial line is discarded.
std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The time left is recomputed for each byte, so the whole line shares one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd pfd{stdout_, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
        // A poll interrupted by a signal is retried with the time that is left.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char c = 0;
        const ssize_t n = read(stdout_, &c, 1);
        if (n <= 0) return {};
        if (c == '\n') return line;
        line += c;
    }
}

bool ChildProcess::Running() {
    if (reaped_) return false;
    int status = 0;
    // A non-blocking check. Once reaped, reaped_ stops any further waitpid on a pid that may be
    // reused.
    if (waitpid(pid_, &status, WNOHANG) == pid_) Reaped(status);
    return !reaped_;
}

// Polls every 10 ms. Returns nullopt while the child still runs at the deadline, and the code
// stored by Reaped otherwise.
std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
    return exitCode_;
}

void ChildProcess::Reaped(int status) {
    reaped_ = true;
    // A death by signal is reported as shells do, as 128 plus the signal number: SIGTERM (15)
    // gives 143.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Binds port 0 on loopback so the kernel picks a port, reads that port back and closes the socket.
// Someone else may take the port before the caller uses it, which is why the callers retry.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(s);
    // A failing bind or getsockname leaves port at 0.
    if (port == 0) throw std::runtime_error("no free port");
    return port;
}

// Tries a connect every 20 ms until the deadline. The do-while loop means a timeout of 0 still
// tries once. Returns false when no socket can be made.
bool WaitForPort(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        if (ok) return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string HttpRequestRecord::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Names match case-insensitively and must have the same length; the first match wins. A
        // missing header gives the same empty string as an empty value.
        if (key.size() == name.size() && strncasecmp(key.c_str(), name.c_str(), key.size()) == 0) {
            return value;
        }
    }
    return {};
}

// ---- HTTP ------------------------------------------------------------------------------------

HttpTestServer::HttpTestServer(TestTls tls, const std::string& textCharset)
    : tls_(tls),
      temp_("vantorell-http"),
      root_(temp_ / "root"),
      log_(temp_ / "requests.log"),
      rules_(temp_ / "rules.txt") {
    fs::create_directories(root_);
    // The script gets files it reads (rules, stall list) and files it writes (request log,
    // stall-reached file).
    std::vector<std::string> argv{kPython,           FixtureScript("http_server.py").string(),
                                  "--root",          root_.string(),
                                  "--log",           log_.string(),
                                  "--stall-list",    temp_ / "stall-list.txt",
                                  "--stall-reached", StallReached().string(),
                                  "--rules",         rules_.string()};
    if (!textCharset.empty()) argv.insert(argv.end(), {"--text-charset", textCharset});
    // TLS variants only add flags. CaFile expects the CA certificate as tls/ca.pem inside the
    // folder handed over here.
    if (tls_ != TestTls::None) {
        fs::create_directories(temp_ / "tls");
        argv.insert(argv.end(), {"--tls-dir", temp_ / "tls"});
        if (tls_ == TestTls::WrongHost) argv.insert(argv.end(), {"--tls-cert", "wronghost"});
        if (tls_ == TestTls::Tls13Only) argv.push_back("--tls13-only");
        if (tls_ == TestTls::Tls12Only) argv.push_back("--tls12-only");
    }
    process_ = StartScript("HTTP test server", argv, temp_ / "stderr.txt", port_);
}

HttpTestServer::~HttpTestServer() = default;

std::string HttpTestServer::BaseUrl() const {
    // With TLS, the URL names the host as localhost instead of an IP address.
    return (tls_ == TestTls::None ? "http://127.0.0.1:" : "https://localhost:") +
           std::to_string(port_);
}

fs::path HttpTestServer::CaFile() const {
    return tls_ == TestTls::None ? fs::path() : fs::path(temp_ / "tls/ca.pem");
}

void HttpTestServer::AddRule(const std::string& rule) const {
    // Appended and flushed before returning, so the rule is on disk before the test's next request
    // is sent; a failed write throws.
    std::ofstream rules(rules_, std::ios::app);
    rules << rule << "\n";
    if (!rules.flush()) throw std::runtime_error("cannot write " + rules_.string());
}

void HttpTestServer::Redirect(const std::string& path, int status,
                              const std::string& location) const {
    // Redirect("/a", 301, "/b") appends the line "redirect /a 301 /b".
    AddRule("redirect " + path + " " + std::to_string(status) + " " + location);
}

void HttpTestServer::AnswerWith(const std::string& path, int status, int count) const {
    AddRule("status " + path + " " + std::to_string(status) + " " + std::to_string(count));
}

void HttpTestServer::RefuseTargetsLongerThan(std::size_t length) const {
    AddRule("max-target " + std::to_string(length));
}

std::vector<HttpRequestRecord> HttpTestServer::Requests() const {
    std::vector<HttpRequestRecord> requests;
    // A line "REQUEST <method> <target>" opens a record; the TLS, S, B and H lines after it belong
    // to that record. Such lines that come before any REQUEST line are skipped.
    for (const auto& line : ReadLines(log_)) {
        if (line.rfind("REQUEST ", 0) == 0) {
            HttpRequestRecord record;
            // 8 is the length of "REQUEST ". A line without a second blank gives the whole rest as
            // the method and an empty target.
            const auto blank = line.find(' ', 8);
            record.method = line.substr(8, blank - 8);
            record.target = blank == std::string::npos ? "" : line.substr(blank + 1);
            requests.push_back(std::move(record));
        } else if (line.rfind("TLS ", 0) == 0 && !requests.empty()) {
            requests.back().tlsSession = line.substr(4);
        } else if (line.rfind("S ", 0) == 0 && !requests.empty()) {
            requests.back().status = std::atoi(line.c_str() + 2);
        } else if (line.rfind("B ", 0) == 0 && !requests.empty()) {
            std::string& body = requests.back().body;
            // The body comes as hex pairs: "B 4142" adds "AB". An odd trailing digit is dropped,
            // and several B lines are appended in order.
            for (std::size_t i = 2; i + 1 < line.size(); i += 2)
                body += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        } else if (line.rfind("H ", 0) == 0 && !requests.empty()) {
            // Split at the first ": ", so a value may itself contain colons. A header line without
            // ": " is skipped.
            const auto colon = line.find(": ");
            if (colon != std::string::npos) {
                requests.back().headers.emplace_back(line.substr(2, colon - 2),
                                                     line.substr(colon + 2));
            }
        }
    }
    return requests;
}

void HttpTestServer::StallOn(const std::string& path) const {
    // The file is closed at the end of this statement, so the line is on disk when StallOn
    // returns.
    std::ofstream(temp_ / "stall-list.txt", std::ios::app) << path << "\n";
}

std::vector<std::string> HttpTestServer::Targets() const {
    std::vector<std::string> targets;
    for (const auto& request : Requests()) targets.push_back(request.target);
    return targets;
}

// ---- misbehaving HTTP ------------------------------------------------------------------------

namespace {

const char* FaultName(HostileFault fault) {
    switch (fault) {
        case HostileFault::Sound:
            return "sound";
        case HostileFault::CutOff:
            return "cut";
        case HostileFault::CutUnsized:
            return "cut-unsized";
        case HostileFault::ShortLength:
            return "short-length";
        case HostileFault::ErrorPage:
            return "error-page";
        case HostileFault::Endless:
            return "endless";
        case HostileFault::Drip:
            return "drip";
        case HostileFault::Silent:
            return "silent";
        case HostileFault::Mute:
            return "mute";
    }
    // Reached only for a value outside the named cases; it is written as "sound".
    return "sound";
}

}  // namespace

HostileHttpServer::HostileHttpServer(TestTls tls)
    : temp_("vantorell-hostile"),
      root_(temp_ / "root"),
      rules_(temp_ / "rules.txt"),
      log_(temp_ / "requests.log") {
    fs::create_directories(root_);
    // The rules file exists, empty, before the script starts reading it.
    WriteRules();
    std::vector<std::string> argv{kPython,   FixtureScript("hostile_server.py").string(),
                                  "--root",  root_.string(),
                                  "--rules", rules_.string(),
                                  "--log",   log_.string()};
    if (tls != TestTls::None) {
        fs::create_directories(temp_ / "tls");
        argv.insert(argv.end(), {"--tls-dir", temp_ / "tls"});
    }
    process_ = StartScript("misbehaving HTTP server", argv, temp_ / "stderr.txt", port_);
}

HostileHttpServer::~HostileHttpServer() = default;

std::string HostileHttpServer::Host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

fs::path HostileHttpServer::CaFile() const {
    const fs::path ca = temp_ / "tls/ca.pem";
    // The file exists only when the server was started with TLS.
    return fs::exists(ca) ? ca : fs::path();
}

void HostileHttpServer::SetFault(const std::string& path, HostileFault fault) {
    // A path's earlier fault is replaced. Setting "*" to Drip and then "/a" to CutOff gives the
    // rules "cut /a" and then "drip *".
    std::erase_if(faults_, [&path](const auto& entry) { return entry.first == path; });
    // Paths of their own come before "*", which the server takes as the first match.
    if (path == "*")
        faults_.emplace_back(path, fault);
    else
        faults_.insert(faults_.begin(), {path, fault});
    WriteRules();
}

void HostileHttpServer::ClearFaults() {
    faults_.clear();
    WriteRules();
}

void HostileHttpServer::WriteRules() const {
    std::string text;
    // Each rule line is "<fault name> <path>".
    for (const auto& [path, fault] : faults_)
        text += std::string(FaultName(fault)) + " " + path + "\n";
    // The server reads the rules on every request: it must never see half a file.
    const fs::path partial = temp_ / "rules.txt.new";
    WriteTestFile(temp_.Path(), "rules.txt.new", text);
    // The new file is written next to the old one and renamed over it, which replaces it in one
    // step.
    fs::rename(partial, rules_);
}

std::vector<std::string> HostileHttpServer::Log() const {
    return ReadLines(log_);
}

// ---- FTP -------------------------------------------------------------------------------------

FtpTestServer::FtpTestServer(const std::string& homeFolder, const std::string& user,
                             const std::string& password)
    : homeFolder_(homeFolder),
      user_(user),
      password_(password),
      temp_("vantorell-ftp"),
      root_(temp_ / "root"),
      log_(temp_ / "ftp.log") {
    // The home folder, below the served root, exists before the server starts.
    fs::create_directories(Home());
    std::vector<std::string> argv{kPython,      FixtureScript("ftp_server.py").string(),
                                  "--root",     root_.string(),
                                  "--log",      log_.string(),
                                  "--user",     user_,
                                  "--password", password_};
    if (!homeFolder_.empty()) argv.insert(argv.end(), {"--home", homeFolder_});
    process_ = StartScript("FTP test server", argv, temp_ / "stderr.txt", port_);
}

FtpTestServer::~FtpTestServer() = default;

std::string FtpTestServer::Host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

fs::path FtpTestServer::Home() const {
    // Without a home folder, the home is the served root itself.
    return homeFolder_.empty() ? root_ : root_ / fs::path(homeFolder_);
}

std::string FtpTestServer::ReadFile(const std::string& relativePath) const {
    // The path is taken from the served root, not from the home folder.
    return ReadTestFile(root_ / fs::path(relativePath));
}

std::vector<std::string> FtpTestServer::Log() const {
    return ReadLines(log_);
}

int FtpTestServer::Logins() const {
    int logins = 0;
    // Counts the log lines that begin with "LOGIN ".
    for (const auto& line : Log()) logins += line.rfind("LOGIN ", 0) == 0 ? 1 : 0;
    return logins;
}

std::vector<std::string> FtpTestServer::Commands() const {
    std::vector<std::string> commands;
    for (const auto& line : Log()) {
        // Each command as the server logged it, without the "CMD " prefix; Commands feeds prefix
        // checks such as EPSV or PORT.
        if (line.rfind("CMD ", 0) == 0) commands.push_back(line.substr(4));
    }
    return commands;
}

// ---- proxy -----------------------------------------------------------------------------------

ProxyTestServer::ProxyTestServer(const std::string& user, const std::string& password)
    : user_(user), password_(password), temp_("vantorell-proxy"), log_(temp_ / "tinyproxy.log") {
    const fs::path config = temp_ / "tinyproxy.conf";
    const fs::path stderrFile = temp_ / "stderr.txt";
    // tinyproxy cannot report a port of its own choosing: take a free one, and another one
    // should somebody else grab it first.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = FreePort();
        std::string text = "Port " + std::to_string(port_) +
                           "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Info\n"
                           "LogFile \"" +
                           log_.string() + "\"\nAllow 127.0.0.1\n";
        // Basic authentication is configured only when a user name was given.
        if (!user_.empty()) {
            text += "BasicAuth " + user_ + " " + password_ + "\n";
        }
        WriteTestFile(temp_.Path(), "tinyproxy.conf", text);
        // -d keeps tinyproxy in the foreground, so the child process is the server itself and the
        // destructor can end it.
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{kTinyproxy, "-d", "-c", config.string()}, stderrFile);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Waits up to 10 seconds while the child lives. A child that exits, for example because
        // its port was taken, or one that never accepts, is dropped at the end of the attempt, and
        // its destructor ends it.
        while (std::chrono::steady_clock::now() < deadline && process->Running()) {
            if (WaitForPort(port_, 100ms)) {
                process_ = std::move(process);
                break;
            }
        }
    }
    if (!process_) {
        // The message adds tinyproxy's own log, when there is one, to its stderr.
        std::string why = StartFailure("tinyproxy", stderrFile);
        try {
            why += "\n" + ReadTestFile(log_);
        } catch (const std::exception&) {
        }
        throw std::runtime_error(why);
    }
}

ProxyTestServer::~ProxyTestServer() = default;

ProxySettings ProxyTestServer::Settings() const {
    ProxySettings settings;
    settings.use = true;
    settings.host = "127.0.0.1";
    settings.port = port_;
    // Authentication is switched on only when the server was given a user.
    settings.auth = !user_.empty();
    settings.user = user_;
    settings.password = password_;
    return settings;
}

std::string ProxyTestServer::Log() const {
    try {
        // Gives an empty string while tinyproxy has not written its log yet.
        return ReadTestFile(log_);
    } catch (const std::exception&) {
        return {};
    }
}

// ---- servers as Debian installs them ---------------------------------------------------------

namespace {

// Starts a server that listens on the port its configuration names: configure writes the
// configuration for a free port and returns the command line. Another port is taken should
// somebody else grab the first one before the server does.
std::unique_ptr<ChildProcess> StartOnFreePort(
    const std::string& what, const fs::path& stderrFile,
    const std::function<std::vector<std::string>(int)>& configure, int& port) {
    // Unlike the tinyproxy loop, this calls configure first, so each attempt's configuration names
    // its own port. Every start gets 20 seconds, and the error after 5 failed attempts carries the
    // stderr of the last one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = FreePort();
        auto process = std::make_unique<ChildProcess>(configure(port), stderrFile);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // A child that exits early or never accepts is dropped at the end of the iteration, and
        // its destructor ends it.
        while (std::chrono::steady_clock::now() < deadline && process->Running())
            if (WaitForPort(port, 100ms)) return process;
    }
    throw std::runtime_error(StartFailure(what, stderrFile));
}

}  // namespace

LighttpdTestServer::LighttpdTestServer() : temp_("vantorell-lighttpd"), root_(temp_ / "root") {
    fs::create_directories(root_);
    const fs::path config = temp_ / "lighttpd.conf";
    // The lambda captures by reference; it runs only inside StartOnFreePort, during this
    // constructor.
    process_ = StartOnFreePort(
        "lighttpd", temp_ / "stderr.txt",
        [&](int port) {
            WriteTestFile(
                temp_.Path(), "lighttpd.conf",
                "server.document-root = \"" + root_.string() +
                    "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) +
                    "\nserver.errorlog = \"" + (temp_ / "error.log") +
                    "\"\n"
                    // Debian's content types, as its lighttpd.conf includes them.
                    "include_shell \"/usr/share/lighttpd/create-mime.conf.pl\"\n");
            // -D keeps lighttpd in the foreground, so the child process is the server itself.
            return std::vector<std::string>{kLighttpd, "-D", "-f", config.string()};
        },
        port_);
}

LighttpdTestServer::~LighttpdTestServer() = default;

std::string LighttpdTestServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

SquidTestServer::SquidTestServer() : temp_("vantorell-squid") {
    // Started by root, squid works as the user "proxy", which must write its logs here.
    fs::permissions(temp_.Path(), fs::perms::all);
    const fs::path config = temp_ / "squid.conf";
    process_ = StartOnFreePort(
        "squid", temp_ / "stderr.txt",
        [&](int port) {
            // Only loopback clients are allowed. shutdown_lifetime 0 stops squid lingering after
            // the destructor's SIGTERM, which is given only 3 seconds.
            WriteTestFile(temp_.Path(), "squid.conf",
                          "http_port 127.0.0.1:" + std::to_string(port) +
                              "\nacl self src 127.0.0.1\nhttp_access allow self\n"
                              "http_access deny all\ncache_mem 16 MB\n"
                              // Debian's default rule for everything not named before it.
                              "refresh_pattern . 0 20% 4320\n"
                              "cache_log " +
                              (temp_ / "cache.log") +
                              "\naccess_log stdio:" + (temp_ / "access.log") +
                              " squid\npid_filename " + (temp_ / "squid.pid") + "\ncoredump_dir " +
                              temp_.Path() + "\npinger_enable off\nshutdown_lifetime 0 seconds\n");
            // -N keeps squid in the foreground, so the destructor can end it with its process
            // group.
            return std::vector<std::string>{kSquid, "-N", "-f", config.string()};
        },
        port_);
}

SquidTestServer::~SquidTestServer() = default;

ProxySettings SquidTestServer::Settings() const {
    ProxySettings settings;
    settings.use = true;
    settings.host = "127.0.0.1";
    settings.port = port_;
    // No authentication: the configuration lets any loopback client use the proxy.
    return settings;
}

std::string SquidTestServer::AccessLog() const {
    try {
        // Gives an empty string while squid has not written its access log yet.
        return ReadTestFile(temp_ / "access.log");
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vantorell::test
