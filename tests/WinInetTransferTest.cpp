// The WinINet clients of the Windows build against real servers on 127.0.0.1: fetch-probe.exe
// runs the transfers under Wine and prints each outcome, which these tests read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequestChecks.h"
#include "tests/support/TestServers.h"
#include "tests/support/Wine.h"
#include "tests/win/tools/ProbeEncoding.h"

namespace vantorell {
namespace {

using test::FtpTestServer;
using test::HostileFault;
using test::HostileHttpServer;
using test::HttpTestServer;
using test::kPolishName;
using test::ProxyTestServer;
using test::TestTls;
using test::Wine;
using test::probe::Fnv;
using test::probe::Hex;
using test::probe::HexValue;
using test::probe::Pattern;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One line of the probe's output: its kind (OK, FAIL, TEXT, END, CONNECTED), the step, and
// its "name=value" fields (the text of a TEXT line under "text").
struct Outcome {
    std::string kind;
    std::string step;
    std::map<std::string, std::string> fields;
    std::string operator[](const std::string& name) const {
        const auto it = fields.find(name);
        return it == fields.end() ? "<none>" : it->second;
    }
};

// Runs the probe with the steps (stall limit in seconds) and returns one outcome a step that
// prints one; the test fails when the probe does not end by itself.
std::vector<Outcome> RunProbe(const std::vector<std::string>& steps, int stallSeconds = 2) {
    // Every probe run gets the stall limit and a 5-second connect timeout before the steps, which
    // are passed on in order.
    std::vector<std::string> arguments{"--stall=" + std::to_string(stallSeconds),
                                       "--connect-timeout=5"};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    test::WineOptions options;
    // Gives the whole Wine run 90 seconds. A run that hits this limit or exits non-zero fails the
    // test, but its lines are still parsed.
    options.timeoutSeconds = 90;
    const test::WineRun run =
        Wine::Instance().Run(test::WindowsProgram("fetch-probe.exe"), arguments, options);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<Outcome> outcomes;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        // Splits on each tab. The text after the last tab, or the whole line when there is no tab,
        // becomes the final part.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            parts.push_back(line.substr(start, tab - start));
        parts.push_back(line.substr(start));
        // A line needs a known kind and a step to count. Anything else, such as Wine's own output,
        // is skipped, so outcomes line up only with the steps that report.
        if (parts.size() < 2 || (parts[0] != "OK" && parts[0] != "FAIL" && parts[0] != "TEXT" &&
                                 parts[0] != "END" && parts[0] != "CONNECTED"))
            continue;  // Wine's own chatter
        Outcome outcome{parts[0], parts[1], {}};
        // A TEXT line keeps its third part whole under "text". That part is also split at '='
        // below if it contains one.
        if (outcome.kind == "TEXT" && parts.size() > 2) outcome.fields["text"] = parts[2];
        for (std::size_t i = 2; i < parts.size(); ++i) {
            const auto eq = parts[i].find('=');
            // Splits at the first '=', so values may contain '='. A repeated name keeps its last
            // value.
            if (eq != std::string::npos)
                outcome.fields[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
        }
        outcomes.push_back(outcome);
    }
    return outcomes;
}

// Expects the outcome to be a success that delivered exactly the bytes.
void ExpectBody(const Outcome& outcome, const std::string& bytes) {
    SCOPED_TRACE(outcome.step);
    // ASSERT_EQ only returns from this helper, so the caller's later checks still run after a
    // wrong kind.
    ASSERT_EQ(outcome.kind, "OK") << outcome["message"];
    EXPECT_EQ(outcome["bytes"], std::to_string(bytes.size()));
    // Compares size and FNV hash instead of the bytes, since the probe reports only these by
    // default.
    EXPECT_EQ(outcome["fnv"], std::to_string(Fnv(bytes)));
}

void ExpectFailure(const Outcome& outcome, const std::string& errorClass = "Other") {
    SCOPED_TRACE(outcome.step);
    EXPECT_EQ(outcome.kind, "FAIL");
    EXPECT_EQ(outcome["class"], errorClass) << outcome["message"];
}

std::string ClosedPort() {
    // Takes a port number from test::FreePort and uses it where a test expects nothing to answer.
    return std::to_string(test::FreePort());
}

// ---- HTTP ------------------------------------------------------------------------------------

TEST(WinInetTransferHttp, GetsOverHttpAndHttpsWithTheFixedRequest) {
    for (TestTls tls : {TestTls::None, TestTls::Valid}) {
        SCOPED_TRACE(tls == TestTls::None ? "http" : "https");
        HttpTestServer server(tls);
        if (tls != TestTls::None) Wine::Instance().AddRootCa(server.CaFile());
        // The length of 9 counts the literal's 8 characters plus its terminating NUL, so the body
        // starts and ends with a zero byte.
        const std::string binary("\0\x01\xff body", 9);
        server.AddFile("a/b.bin", binary);
        server.AddFile(kPolishName, "polish");

        const auto outcomes = RunProbe({"get=" + server.BaseUrl() + "/a/b.bin",
                                        "get=" + HexValue(server.BaseUrl() + "/" + kPolishName),
                                        "fresh=" + server.BaseUrl() + "/a/b.bin"});
        // Each of the three steps reports one outcome, in the order of the steps.
        ASSERT_EQ(outcomes.size(), 3u);
        ExpectBody(outcomes[2], binary);
        ExpectBody(outcomes[0], binary);
        // Only the first step's outcome is checked against the hex of the whole body.
        EXPECT_EQ(outcomes[0]["body"], Hex(binary));
        // Blanks and Polish letters go out percent-encoded and reach the file of that name.
        ExpectBody(outcomes[1], "polish");

        test::ExpectAFileThePolishOneAndAFreshCopy(server.Requests());
    }
}

TEST(WinInetTransferHttp, FollowsRedirectsWithinTheServerOnly) {
    HttpTestServer server;
    const std::string port = std::to_string(server.Port());
    server.AddFile("nowe/a.txt", "moved");
    server.Redirect("/stare/a.txt", 301, "/nowe/a.txt");
    server.Redirect("/nowe/b.txt", 302, "a.txt");
    // This target has the same port under the name localhost, which counts as another server, so
    // the redirect must be refused with its Location shown.
    server.Redirect("/host/a.txt", 301, "http://localhost:" + port + "/nowe/a.txt");
    // Redirects to itself. The failure message shows the path and the count of 5 redirects after
    // which the client gives up.
    server.Redirect("/petla", 307, "/petla");
    const auto outcomes = RunProbe(
        {"get=" + server.BaseUrl() + "/stare/a.txt", "get=" + server.BaseUrl() + "/nowe/b.txt",
         "get=" + server.BaseUrl() + "/host/a.txt", "get=" + server.BaseUrl() + "/petla"});
    ASSERT_EQ(outcomes.size(), 4u);
    ExpectBody(outcomes[0], "moved");
    ExpectBody(outcomes[1], "moved");
    ExpectFailure(outcomes[2]);
    EXPECT_THAT(outcomes[2]["message"],
                HasSubstr("301 Moved Permanently, Location: http://localhost:" + port));
    ExpectFailure(outcomes[3]);
    EXPECT_THAT(outcomes[3]["message"], HasSubstr("/petla (po 5 przekierowaniach)"));
}

TEST(WinInetTransferHttp, PostsAFormAndTakesItNowhereElse) {
    HttpTestServer server;
    server.Redirect("/stary.php", 307, "/log.php");
    // The data step reports nothing, so only the two posts give outcomes.
    const auto outcomes =
        RunProbe({"data=" + HexValue(test::kForm), "post=" + server.BaseUrl() + "/log.php",
                  "post=" + server.BaseUrl() + "/stary.php"});
    ASSERT_EQ(outcomes.size(), 2u);
    ExpectBody(outcomes[0], "OK");
    // A redirect is never followed with a form.
    ExpectFailure(outcomes[1]);
    EXPECT_THAT(outcomes[1]["message"],
                HasSubstr("307 Temporary Redirect, Location: " + server.BaseUrl() + "/log.php"));
    const auto requests = server.Requests();
    // The second request is the post to /stary.php, and no request for the redirect target
    // follows.
    ASSERT_EQ(requests.size(), 2u);
    test::ExpectTheFormPost(requests[0], test::kForm);
}

TEST(WinInetTransferHttp, RefusesServersThatAreNotTrusted) {
    struct Case {
        const char* name;
        TestTls tls;
        bool trustTestCa;
        bool byAddress;  // the certificate names "localhost"; the address is not checked
    };
    for (const Case& c : {Case{"unknown CA", TestTls::Valid, false, false},
                          Case{"certificate for another host", TestTls::WrongHost, true, false},
                          Case{"reached by address", TestTls::Valid, true, true},
                          // Asked for, but Wine's TLS offers nothing newer than TLS 1.2.
                          Case{"TLS 1.3 only under Wine", TestTls::Tls13Only, true, false}}) {
        SCOPED_TRACE(c.name);
        HttpTestServer server(c.tls);
        if (c.trustTestCa) Wine::Instance().AddRootCa(server.CaFile());
        server.AddFile("f.bin", "secret");
        const std::string url =
            c.byAddress ? "https://127.0.0.1:" + std::to_string(server.Port()) + "/f.bin"
                        : server.BaseUrl() + "/f.bin";
        const auto outcomes = RunProbe({"get=" + url});
        ASSERT_EQ(outcomes.size(), 1u);
        ExpectFailure(outcomes[0]);
        // Each refusal happens before any request reaches the server.
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST(WinInetTransferHttp, ErrorRepliesRefusedConnectionsAndStallsFailAsOther) {
    HttpTestServer server;
    server.AddFile("ok.bin", "ok");
    const auto outcomes = RunProbe(
        {"sink=" + server.BaseUrl() + "/missing.bin", "get=http://127.0.0.1:" + ClosedPort() + "/x",
         "get=http:///Vantorell/ModulesList.txt", "get=" + server.BaseUrl() + "/stall",
         "get=" + server.BaseUrl() + "/ok.bin"},
        1);
    ASSERT_EQ(outcomes.size(), 5u);
    ExpectFailure(outcomes[0]);
    EXPECT_THAT(outcomes[0]["message"], AllOf(StartsWith("HTTP/1."), HasSubstr(" 404 ")));
    // A 404 reply delivers no bytes to the sink, because its body is not written as the file.
    EXPECT_EQ(outcomes[0]["received"], "0");  // the error page is not the file
    // These three are a closed port, a URL with an empty host, and a stalled reply.
    for (int i : {1, 2, 3}) ExpectFailure(outcomes[i]);
    // The client stays usable after each failure.
    ExpectBody(outcomes[4], "ok");
}

TEST(WinInetTransferHttp, FaultyBodiesFailOrStopAtTheirBound) {
    HostileHttpServer server;
    const std::string file = Pattern(20000);
    for (const char* name : {"cut", "endless", "drip", "silent", "sound"})
        server.AddFile(std::string(name) + ".bin", file);
    server.SetFault("/cut.bin", HostileFault::CutOff);
    server.SetFault("/endless.bin", HostileFault::Endless);
    server.SetFault("/drip.bin", HostileFault::Drip);
    server.SetFault("/silent.bin", HostileFault::Silent);
    const std::string base = "http://" + server.Host();
    // The limit step reports nothing, so six steps give five outcomes. The 100000-byte cap must
    // stop the endless body, and the 1-second stall limit must stop the dripping one.
    const auto outcomes = RunProbe(
        {"limit=100000", "sink=" + base + "/cut.bin", "get=" + base + "/endless.bin",
         "get=" + base + "/drip.bin", "get=" + base + "/silent.bin", "get=" + base + "/sound.bin"},
        1);
    ASSERT_EQ(outcomes.size(), 5u);
    ExpectFailure(outcomes[0]);  // a body shorter than its Content-Length is no file
    EXPECT_THAT(outcomes[0]["message"], HasSubstr("bytes remaining"));
    ExpectFailure(outcomes[1]);
    // The failure message names the limit that stopped the transfer.
    EXPECT_THAT(outcomes[1]["message"], HasSubstr("100000"));
    ExpectFailure(outcomes[2]);
    EXPECT_THAT(outcomes[2]["message"], HasSubstr("too slow"));
    ExpectFailure(outcomes[3]);
    ExpectBody(outcomes[4], file);
}

TEST(WinInetTransferHttp, GetTextDecodesByTheReplysCharsetOrWindows1250) {
    const std::vector<test::CharsetCase> cases = test::CharsetCases();
    std::vector<std::unique_ptr<HttpTestServer>> servers;
    std::vector<std::string> steps;
    for (const test::CharsetCase& c : cases) {
        // The charset is a constructor argument, so each case needs its own server. All the cases
        // are still fetched in one probe run.
        servers.push_back(std::make_unique<HttpTestServer>(TestTls::None, c.charset));
        servers.back()->AddFile("list.txt", c.bytes);
        steps.push_back("text=" + servers.back()->BaseUrl() + "/list.txt");
    }
    const auto outcomes = RunProbe(steps);
    ASSERT_EQ(outcomes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].charset);
        EXPECT_EQ(outcomes[i].kind, "TEXT") << outcomes[i]["message"];
        // Every encoding must decode to the same Polish text.
        EXPECT_EQ(outcomes[i]["text"], test::kPolishText);
    }
}

TEST(WinInetTransferHttp, GoesThroughTheProxyWithAndWithoutBasicAuthentication) {
    HttpTestServer server;
    server.AddFile("f.bin", "via proxy");
    HttpTestServer tlsServer(TestTls::Valid);
    Wine::Instance().AddRootCa(tlsServer.CaFile());
    tlsServer.AddFile("f.bin", "via proxy");
    for (const test::ProxyCase& c : test::kProxyCases) {
        SCOPED_TRACE(c.name);
        ProxyTestServer proxy(c.proxyUser, c.proxyPassword);
        // Only the get steps report, so there are three outcomes however many setup steps there
        // are.
        std::vector<std::string> steps{"proxy=127.0.0.1:" + std::to_string(proxy.Port())};
        if (c.sendCredentials) {
            steps.push_back(std::string("proxy-user=") + c.proxyUser);
            steps.push_back(std::string("proxy-password=") + c.password);
        }
        const std::size_t before = server.Requests().size();
        const std::size_t tlsBefore = tlsServer.Requests().size();
        for (const std::string& step :
             {"get=" + server.BaseUrl() + "/f.bin", "get=" + tlsServer.BaseUrl() + "/f.bin",
              std::string("noproxy"), "get=" + server.BaseUrl() + "/f.bin"})
            steps.push_back(step);
        const auto outcomes = RunProbe(steps);
        ASSERT_EQ(outcomes.size(), 3u);
        if (c.succeeds) {
            ExpectBody(outcomes[0], "via proxy");
            ExpectBody(outcomes[1], "via proxy");  // HTTPS through the proxy's tunnel
            // Two requests reach the plain server: the proxied one, which carries the proxy's Via
            // header, and the direct one after noproxy.
            ASSERT_EQ(server.Requests().size(), before + 2);
            EXPECT_THAT(server.Requests()[before].Header("Via"), HasSubstr("tinyproxy"));
            EXPECT_EQ(tlsServer.Requests().size(), tlsBefore + 1);
            // The proxy's log must show the path it handled.
            EXPECT_THAT(proxy.Log(), HasSubstr("/f.bin"));
        } else {
            for (int i : {0, 1}) {
                ExpectFailure(outcomes[i]);
                // Failure messages must not contain this fragment.
                EXPECT_THAT(outcomes[i]["message"], Not(HasSubstr("aslo")));
            }
            // tinyproxy refuses wrong credentials with 401, missing ones with 407.
            EXPECT_THAT(
                outcomes[0]["message"],
                AllOf(StartsWith("HTTP/1."), AnyOf(HasSubstr(" 401 "), HasSubstr(" 407 "))));
            // Only the direct request after noproxy got through.
            EXPECT_EQ(server.Requests().size(), before + 1);
            EXPECT_EQ(tlsServer.Requests().size(), tlsBefore);
        }
        // Switched off again, the proxy is left alone.
        ExpectBody(outcomes[2], "via proxy");
        // The direct request has no Via header, so noproxy really bypassed the proxy.
        EXPECT_EQ(server.Requests().back().Header("Via"), "");
    }
}

TEST(WinInetTransferHttp, StreamsIntoTheSinkWithGrowingProgress) {
    HttpTestServer server;
    // 3 * 1024 * 1024 + 17 = 3145745 bytes. The odd size means the last read is not a whole
    // buffer.
    const std::string big = Pattern(3 * 1024 * 1024 + 17);
    server.AddFile("big.bin", big);
    const std::string url = server.BaseUrl() + "/big.bin";
    const auto outcomes = RunProbe({"sink=" + url, "sink-fail=" + url, "end-in-progress=" + url});
    ASSERT_EQ(outcomes.size(), 3u);
    ExpectBody(outcomes[0], big);
    // progress: events, ascending, the last value, events between the start and the end
    const std::string progress = outcomes[0]["progress"];
    // Expects the ascending flag of 1 followed by the final value 3145745.
    EXPECT_THAT(progress, HasSubstr(",1," + std::to_string(big.size()) + ","));
    // A trailing ",0" would mean no events between the start and the end.
    EXPECT_THAT(progress, Not(::testing::EndsWith(",0")));

    // A sink that gives up stops the transfer with its own message.
    ExpectFailure(outcomes[1]);
    EXPECT_EQ(outcomes[1]["message"], "Dysk jest pełny");
    // A program end raised while the window handles events during a transfer stays one.
    EXPECT_EQ(outcomes[2].kind, "END");
    // The END outcome reports the program's end code as 0.
    EXPECT_EQ(outcomes[2]["code"], "0");
}

// ---- FTP -------------------------------------------------------------------------------------

std::vector<std::string> FtpLogin(const FtpTestServer& server) {
    // The user and password go through hex encoding so that any bytes pass through the step
    // argument unchanged.
    return {"ftp-host=" + server.Host(), "ftp-user=" + HexValue(server.User()),
            "ftp-password=" + HexValue(server.Password())};
}

TEST(WinInetTransferFtp, PassiveAndActiveTransfersShareOneLogin) {
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpTestServer server;
        // The 8 bytes are "1.91", CR LF, a NUL and 0xFF, so line endings and high bytes must
        // survive the binary transfer.
        const std::string version("1.91\r\n\0\xff", 8);
        server.AddFile("Vantorell/ModulesList.kbm", "lista");
        server.AddFile("Vantorell/Update.ver", version);
        auto steps = FtpLogin(server);
        for (const char* step : {"connected", "connect", "connected", "connect",
                                 "fget=Vantorell/ModulesList.kbm", "fget=Vantorell/Update.ver"})
            steps.push_back(step);
        // The passive setting is put first, ahead of the login steps.
        steps.insert(steps.begin(), passive ? "passive=1" : "passive=0");
        auto outcomes = RunProbe(steps);
        ASSERT_EQ(outcomes.size(), 6u);
        // The two queries around the first connect report CONNECTED with state "0" and then "1".
        // The second connect and the gets must reuse that session.
        EXPECT_EQ(outcomes[0].kind + outcomes[2].kind, "CONNECTEDCONNECTED");
        EXPECT_EQ(outcomes[0].step + outcomes[2].step, "01");
        ExpectBody(outcomes[4], "lista");
        ExpectBody(outcomes[5], version);
        // Two connects and two downloads still make a single login.
        EXPECT_EQ(server.Logins(), 1);
        const auto commands = server.Commands();
        EXPECT_THAT(commands, Contains("TYPE I"));
        EXPECT_THAT(commands, Contains(StartsWith(passive ? "PASV" : "PORT")));
        EXPECT_THAT(commands, Not(Contains(StartsWith(passive ? "PORT" : "PASV"))));
        // There is no REST command, so each download starts from the beginning instead of
        // resuming.
        EXPECT_THAT(commands, Not(Contains(StartsWith("REST"))));

        // After a disconnect the next transfer logs in again.
        outcomes = RunProbe({FtpLogin(server)[0], FtpLogin(server)[1], FtpLogin(server)[2],
                             "fget=Vantorell/ModulesList.kbm", "fdisconnect", "connected",
                             "fget=Vantorell/ModulesList.kbm"});
        ASSERT_EQ(outcomes.size(), 4u);
        EXPECT_EQ(outcomes[2].step, "0");
        ExpectBody(outcomes[3], "lista");
        // The count is cumulative for the server: 1 from the first run plus 2 from this one.
        EXPECT_EQ(server.Logins(), 3);
    }
}

TEST(WinInetTransferFtp, PathsGoToTheServerAsTheyStandAndUploadsReplace) {
    // "konto" is the user's home folder, so relative paths resolve under it and paths starting
    // with '/' resolve under the server root.
    FtpTestServer server("konto");
    server.AddFile("konto/Vantorell/Update.ver", "relative");
    server.AddFile("Vantorell/Update.ver", "absolute");
    server.AddFile("konto/" + kPolishName, "polskie litery");
    server.AddFile("konto/Vantorell/Users/Lumidor/.keep", "");
    const std::string report = "Vantorell/Users/Lumidor/12345_2024-05-06 raport ę.txt";
    const std::string big = Pattern(2 * 1024 * 1024);
    auto steps = FtpLogin(server);
    // The data steps report nothing, which leaves 7 outcomes: three downloads, three uploads and
    // the final fsink. The report is uploaded first with a longer text, then with "druga".
    for (const std::string& step :
         {std::string("fget=Vantorell/Update.ver"), std::string("fget=/Vantorell/Update.ver"),
          "fget=" + HexValue(kPolishName), "data=" + HexValue("pierwsza wersja, dłuższa"),
          "fput=" + HexValue(report), std::string("data=druga"), "fput=" + HexValue(report),
          std::string("data-size=2097152"), std::string("fput=big.bin"),
          std::string("fsink=big.bin")})
        steps.push_back(step);
    const auto outcomes = RunProbe(steps);
    ASSERT_EQ(outcomes.size(), 7u);
    ExpectBody(outcomes[0], "relative");
    ExpectBody(outcomes[1], "absolute");
    ExpectBody(outcomes[2], "polskie litery");
    EXPECT_THAT(server.Commands(), Contains("RETR " + kPolishName));
    // An upload replaces a longer file of that name instead of appending or resuming.
    for (int i : {3, 4, 5}) EXPECT_EQ(outcomes[i].kind, "OK") << outcomes[i]["message"];
    // Only the second, shorter text remains, so no bytes of the longer first upload are left.
    EXPECT_EQ(server.ReadFile("konto/" + report), "druga");
    EXPECT_THAT(server.Commands(), Not(Contains(StartsWith("APPE"))));
    EXPECT_EQ(server.ReadFile("konto/big.bin"), big);
    ExpectBody(outcomes[6], big);
    // Uploads and downloads report growing progress up to their size.
    for (int i : {5, 6}) {
        EXPECT_THAT(outcomes[i]["progress"], HasSubstr(",1," + std::to_string(big.size()) + ","));
        EXPECT_THAT(outcomes[i]["progress"], Not(::testing::EndsWith(",0")));
    }
    EXPECT_EQ(server.Logins(), 1);
}

TEST(WinInetTransferFtp, FailuresAreOtherAndCarryNoPassword) {
    FtpTestServer server;
    server.AddFile("a.txt", "a");
    auto steps = FtpLogin(server);
    // Changing the password reports nothing, and the connect after it must fail. The connected
    // query then reports "0". Finally a host with a closed port is set and connect fails again,
    // leaving 6 outcomes.
    for (const std::string& step :
         {std::string("fget=brak/pliku.txt"), std::string("fget=a.txt"),
          std::string("fput=brak/folderu/x.txt"), "ftp-password=" + HexValue("złe-hasło-123"),
          std::string("connect"), std::string("connected"), "ftp-host=127.0.0.1:" + ClosedPort(),
          std::string("connect")})
        steps.push_back(step);
    const auto outcomes = RunProbe(steps);
    ASSERT_EQ(outcomes.size(), 6u);
    ExpectFailure(outcomes[0]);
    EXPECT_THAT(outcomes[0]["message"], HasSubstr("550"));  // the server's own answer
    ExpectBody(outcomes[1], "a");                           // the client survives a missing file
    ExpectFailure(outcomes[2]);
    ExpectFailure(outcomes[3]);  // the login is refused
    // A refused login must not echo the password into the message.
    EXPECT_THAT(outcomes[3]["message"], Not(HasSubstr("hasło")));
    EXPECT_EQ(outcomes[4].step, "0");
    ExpectFailure(outcomes[5]);  // nobody listens
}

}  // namespace
}  // namespace vantorell
