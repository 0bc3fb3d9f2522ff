// Real servers on 127.0.0.1 for integration tests: each starts in its constructor on a free
// port (throwing std::runtime_error with the server's own error output when it cannot start)
// and is stopped, with its temporary folders, in its destructor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScratchFolder.h"
#include "transfer/Transfer.h"

namespace vantorell::test {

// Writes bytes to root/relativePath (a UTF-8 path with "/"), creating the folders on the way.
void WriteTestFile(const std::filesystem::path& root, const std::string& relativePath,
                   const std::string& bytes);
// The whole file; throws std::runtime_error when it cannot be read.
std::string ReadTestFile(const std::filesystem::path& file);

// A change of the child's environment: the variable set to value, or removed without one.
struct EnvironmentChange {
    std::string name;
    std::optional<std::string> value;
};

// A child process in a session (and process group) of its own; the destructor ends the group.
class ChildProcess {
public:
    // argv[0] is the program's full path. Standard error goes to stderrFile. The child gets
    // this process's environment with the given changes.
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& stderrFile,
                 const std::vector<EnvironmentChange>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // One line of the child's standard output; empty when none came within the timeout.
    std::string ReadLine(std::chrono::milliseconds timeout);
    bool Running();
    // Waits for the child's end: its exit code, 128 + the signal that ended it, or nothing when
    // it still runs after the timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    pid_t Pid() const { return pid_; }

private:
    void Reaped(int status);

    pid_t pid_ = -1;
    int stdout_ = -1;
    bool reaped_ = false;
    int exitCode_ = -1;
};

// A port on 127.0.0.1 that is free at the moment of the call.
int FreePort();
// Waits until 127.0.0.1:port accepts a connection.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

// One request as the HTTP test server received it.
struct HttpRequestRecord {
    std::string method;
    std::string target;  // as sent: path and query, percent-encoding kept
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // a POST's body
    // Over TLS "new" or "reused": whether the connection's handshake resumed an earlier session.
    std::string tlsSession;
    int status = 0;  // the status of the answer
    // The value of a header (name compared without regard to case); empty when absent.
    std::string Header(const std::string& name) const;
};

enum class TestTls {
    None,       // plain HTTP
    Valid,      // HTTPS, certificate for localhost and 127.0.0.1 from the test CA
    WrongHost,  // HTTPS, certificate from the test CA for another host name
    Tls13Only,  // HTTPS with the valid certificate, refusing anything older than TLS 1.3
    Tls12Only,  // HTTPS with the valid certificate, offering nothing newer than TLS 1.2
};

// Serves the files below Root() (percent-decoded request paths, UTF-8 names) with their
// Last-Modified; missing files get 404. The path "/stall", and every path given to StallOn,
// answers with headers and then sends nothing; the report endpoint "/log.php" answers GET and
// POST with 200.
class HttpTestServer {
public:
    // textCharset: the charset named in the Content-Type of .txt replies
    // ("text/plain; charset=..."); none when empty.
    explicit HttpTestServer(TestTls tls = TestTls::None, const std::string& textCharset = {});
    ~HttpTestServer();

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>", or "https://localhost:<port>" with TLS; append a path.
    std::string BaseUrl() const;
    const std::filesystem::path& Root() const { return root_; }
    void AddFile(const std::string& relativePath, const std::string& bytes) const {
        WriteTestFile(root_, relativePath, bytes);
    }
    // The test CA's certificate (PEM) to put into SSL_CERT_FILE; empty without TLS.
    std::filesystem::path CaFile() const;
    // Answers for a request path (percent-decoded, without the query), set while it runs:
    // a redirect to location; status for the next count requests; 414 for every request
    // whose target is longer than length.
    void Redirect(const std::string& path, int status, const std::string& location) const;
    void AnswerWith(const std::string& path, int status, int count) const;
    void RefuseTargetsLongerThan(std::size_t length) const;
    // Every request so far, in order of arrival.
    std::vector<HttpRequestRecord> Requests() const;
    std::vector<std::string> Targets() const;
    // From now on the path (percent-decoded, "/lumidor/a.txt") stalls after its headers, as a
    // server that hangs in the middle of a file; StallReached() exists once a request for it came.
    void StallOn(const std::string& path) const;
    std::filesystem::path StallReached() const { return temp_ / "stall-reached"; }

private:
    void AddRule(const std::string& rule) const;

    TestTls tls_;
    ScratchFolder temp_;
    std::filesystem::path root_;
    std::filesystem::path log_;
    std::filesystem::path rules_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// How the misbehaving server answers a path (tests/fixtures/hostile_server.py describes each).
enum class HostileFault {
    Sound,        // the file as it is
    CutOff,       // Content-Length of the whole file, half of it sent, connection closed
    CutUnsized,   // no Content-Length, half of the file sent, connection closed
    ShortLength,  // a Content-Length that names half of the file, and only that half sent
    ErrorPage,    // status 200 carrying an HTML error page
    Endless,      // status 200 and a body that never ends
    Drip,         // the whole file, a few bytes at a time (well below 1 KiB/s)
    Silent,       // the request is read and never answered
    Mute,         // nothing is read or sent, not even a greeting (only for the path "*")
};

// An HTTP server on 127.0.0.1 that serves the files below Root() like HttpTestServer, but
// answers the paths given a fault wrongly. Faults can change while it runs.
class HostileHttpServer {
public:
    // tls: None or Valid (HTTPS with the certificate for localhost and 127.0.0.1).
    explicit HostileHttpServer(TestTls tls = TestTls::None);
    ~HostileHttpServer();

    int Port() const { return port_; }
    std::string Host() const;  // "127.0.0.1:<port>"
    // The test CA's certificate (PEM) to put into SSL_CERT_FILE; empty without TLS.
    std::filesystem::path CaFile() const;
    const std::filesystem::path& Root() const { return root_; }
    void AddFile(const std::string& relativePath, const std::string& bytes) const {
        WriteTestFile(root_, relativePath, bytes);
    }
    // path: the request path ("/lumidor/files/a.dll") or "*" for every path; a path without a
    // fault of its own takes the one of "*", and without that is served soundly.
    void SetFault(const std::string& path, HostileFault fault);
    void ClearFaults();
    // "<fault> <path>" per request, in order of arrival.
    std::vector<std::string> Log() const;

private:
    void WriteRules() const;

    ScratchFolder temp_;
    std::filesystem::path root_;
    std::filesystem::path rules_;
    std::filesystem::path log_;
    std::vector<std::pair<std::string, HostileFault>> faults_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// pyftpdlib with one account on Root(); passive and active transfers.
class FtpTestServer {
public:
    // homeFolder: the login folder below Root() ("a/b"); empty: the login folder is Root().
    explicit FtpTestServer(const std::string& homeFolder = {}, const std::string& user = "lumidor",
                           const std::string& password = "tajne-hasło");
    ~FtpTestServer();

    int Port() const { return port_; }
    std::string Host() const;  // "127.0.0.1:<port>", as IFtpClient::SetHost takes it
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Home() const;  // the login folder
    // Files relative to Root() (not to the login folder).
    void AddFile(const std::string& relativePath, const std::string& bytes) const {
        WriteTestFile(root_, relativePath, bytes);
    }
    std::string ReadFile(const std::string& relativePath) const;
    // "CONNECT", "LOGIN <user>", "LOGIN-FAILED <user>", "CMD <line>" (password masked),
    // "DISCONNECT", in order.
    std::vector<std::string> Log() const;
    int Logins() const;
    std::vector<std::string> Commands() const;  // the "CMD" lines without the prefix

private:
    std::string homeFolder_;
    std::string user_;
    std::string password_;
    ScratchFolder temp_;
    std::filesystem::path root_;
    std::filesystem::path log_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// tinyproxy on 127.0.0.1; it adds a "Via" header to the requests it forwards.
class ProxyTestServer {
public:
    // Basic authentication towards the proxy with user and password; none when user is empty.
    explicit ProxyTestServer(const std::string& user = {}, const std::string& password = {});
    ~ProxyTestServer();

    int Port() const { return port_; }
    // The settings that send an HTTP client through this proxy (with the credentials, if any).
    ProxySettings Settings() const;
    std::string Log() const;  // tinyproxy's own log

private:
    std::string user_;
    std::string password_;
    ScratchFolder temp_;
    std::filesystem::path log_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// lighttpd as Debian installs it, with Debian's content types (text/plain;charset=utf-8 for
// ".txt", whatever the file holds), serving Root() over plain HTTP.
class LighttpdTestServer {
public:
    LighttpdTestServer();
    ~LighttpdTestServer();

    int Port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>"
    const std::filesystem::path& Root() const { return root_; }

private:
    ScratchFolder temp_;
    std::filesystem::path root_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// squid as a caching proxy with Debian's refresh rule (a file is taken as current for 20 % of
// its age since Last-Modified, up to three days), caching in memory.
class SquidTestServer {
public:
    SquidTestServer();
    ~SquidTestServer();

    int Port() const { return port_; }
    ProxySettings Settings() const;  // an open proxy
    std::string AccessLog() const;   // squid's native format: "TCP_MISS/200 ... GET <url>", ...

private:
    ScratchFolder temp_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vantorell::test
