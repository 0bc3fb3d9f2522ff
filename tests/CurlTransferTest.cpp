// The libcurl clients against real servers on 127.0.0.1.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "base/ProgramEnd.h"
#include "platform/posix/IconvCodePage.h"
#include "tests/support/RequestChecks.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestServers.h"
#include "transfer/curl/CurlTransfer.h"

namespace vantorell {
namespace {

using platform::posix::IconvCodePage;
using test::FtpTestServer;
using test::HttpTestServer;
using test::kPolishName;
using test::ProxyTestServer;
using test::ScopedVariable;
using test::TestTls;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The failure a transfer raises; fails the test when it raises none.
template <typename F>
std::optional<TransferError> FailureOf(F&& transfer) {
    // Catches only TransferError and returns a copy of it, so any other exception, such as
    // ProgramEnd, passes through to the test. When nothing is thrown it records a non-fatal
    // failure and returns nullopt, which is why every caller checks the result with ASSERT_TRUE
    // before reading it.
    try {
        transfer();
    } catch (const TransferError& e) {
        return e;
    }
    ADD_FAILURE() << "the transfer did not fail";
    return std::nullopt;
}

// Short limits keep failing transfers brief: a server that sends nothing ends the transfer after
// one second, which the stall test bounds at ten.
CurlOptions QuickOptions() {
    CurlOptions options;
    options.connectTimeoutSeconds = 5;
    options.stallSeconds = 1;
    return options;
}

// A port that FreePort reported as free, used as one that nothing listens on, so a connection to
// it is refused at once.
std::string ClosedPort() {
    return std::to_string(test::FreePort());
}

// ---- HTTP ------------------------------------------------------------------------------------

TEST(CurlHttp, GetsOverHttpAndHttpsWithTheFixedRequest) {
    for (TestTls tls : {TestTls::None, TestTls::Valid, TestTls::Tls13Only}) {
        SCOPED_TRACE(tls == TestTls::None ? "http" : tls == TestTls::Valid ? "https" : "TLS 1.3");
        HttpTestServer server(tls);
        // The explicit length keeps the zero bytes, which a C string would cut at the first one;
        // the fresh copy below is expected to have the same size of 9.
        server.AddFile("a/b.bin", std::string("\0\x01\xff body", 9));
        server.AddFile(kPolishName, "polish");
        // The TLS servers are trusted through the test's own authority; the plain server needs no
        // certificate file.
        ScopedVariable ca("SSL_CERT_FILE",
                          tls == TestTls::None ? nullptr : server.CaFile().c_str());
        // A proxy named by the environment is not used: no proxy is configured.
        ScopedVariable envProxy("http_proxy", ("http://127.0.0.1:" + ClosedPort()).c_str());
        // Both proxy variables point at a closed port, so a client that took its proxy from the
        // environment would fail to connect.
        ScopedVariable envProxyAll("ALL_PROXY", ("http://127.0.0.1:" + ClosedPort()).c_str());
        IconvCodePage codePage;
        CurlHttpClient client(codePage, QuickOptions());

        EXPECT_EQ(client.Get(server.BaseUrl() + "/a/b.bin", kSmallReplyLimit),
                  std::string("\0\x01\xff body", 9));
        // Blanks and Polish letters go out percent-encoded and reach the file of that name.
        EXPECT_EQ(client.Get(server.BaseUrl() + "/" + kPolishName, kSmallReplyLimit), "polish");
        // A fresh copy is asked of the server itself, past any cache on the way.
        EXPECT_EQ(client.Get(server.BaseUrl() + "/a/b.bin", kSmallReplyLimit, kFresh).size(), 9u);

        // Checks the server's record of the three requests above: the binary file, the
        // percent-encoded Polish name and the request for a fresh copy.
        test::ExpectAFileThePolishOneAndAFreshCopy(server.Requests());
    }
}

TEST(CurlHttp, RefusesServersThatAreNotTrusted) {
    struct Case {
        const char* name;
        TestTls tls;
        bool trustTestCa;
    };
    // One case trusts nothing (the certificate file is /dev/null); the other trusts the test
    // authority, but the certificate names another host. Both must be refused.
    for (const Case& c : {Case{"unknown CA", TestTls::Valid, false},
                          Case{"certificate for another host", TestTls::WrongHost, true}}) {
        SCOPED_TRACE(c.name);
        HttpTestServer server(c.tls);
        server.AddFile("f.bin", "secret");
        ScopedVariable ca("SSL_CERT_FILE", c.trustTestCa ? server.CaFile().c_str() : "/dev/null");
        IconvCodePage codePage;
        CurlHttpClient client(codePage, QuickOptions());
        const auto failure =
            FailureOf([&] { client.Get(server.BaseUrl() + "/f.bin", kSmallReplyLimit); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorClass(), TransferErrorClass::Other);
        // No request reached the server, so the refusal came during the handshake, before the
        // request and before any of the file was sent.
        EXPECT_TRUE(server.Requests().empty());
    }
}

TEST(CurlHttp, ErrorRepliesRefusedConnectionsAndStallsFailAsOther) {
    HttpTestServer server;
    IconvCodePage codePage;
    CurlHttpClient client(codePage, QuickOptions());

    std::string received;
    auto missing = FailureOf([&] {
        client.GetToSink(server.BaseUrl() + "/missing.bin",
                         [&](const char* data, std::size_t size) { received.append(data, size); });
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorClass(), TransferErrorClass::Other);
    // The message is the reply's status line, and the sink saw none of the error page's body.
    EXPECT_STREQ(missing->what(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(received, "");  // the error page is not the file

    for (const std::string& url : {"http://127.0.0.1:" + ClosedPort() + "/x",
                                   std::string("http:///Vantorell/ModulesList.txt")}) {
        SCOPED_TRACE(url);  // a closed port; no server chosen yet
        auto refused = FailureOf([&] { client.Get(url, kSmallReplyLimit); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->errorClass(), TransferErrorClass::Other);
    }

    const auto start = std::chrono::steady_clock::now();
    auto stalled = FailureOf([&] { client.Get(server.BaseUrl() + "/stall", kSmallReplyLimit); });
    ASSERT_TRUE(stalled);
    EXPECT_EQ(stalled->errorClass(), TransferErrorClass::Other);
    // The stall limit of one second from QuickOptions has to end the transfer well inside this
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // The client stays usable after each failure.
    server.AddFile("ok.bin", "ok");
    // After a 404, two refused connections and a stall, the same client still fetches a file.
    EXPECT_EQ(client.Get(server.BaseUrl() + "/ok.bin", kSmallReplyLimit), "ok");
}

TEST(CurlHttp, GetTextDecodesByTheReplysCharsetOrWindows1250) {
    IconvCodePage codePage;
    for (const test::CharsetCase& c : test::CharsetCases()) {
        SCOPED_TRACE(c.charset);
        // Each case serves its bytes with that charset named in the reply, and GetText has to give
        // the same Polish text every time.
        HttpTestServer server(TestTls::None, c.charset);
        server.AddFile("list.txt", c.bytes);
        CurlHttpClient client(codePage, QuickOptions());
        EXPECT_EQ(client.GetText(server.BaseUrl() + "/list.txt", kSmallReplyLimit),
                  test::kPolishText);
    }
}

TEST(CurlHttp, FollowsRedirectsWithinTheServerOnly) {
    HttpTestServer server;
    const std::string port = std::to_string(server.Port());
    server.AddFile("nowe/a.txt", "moved");
    struct Case {
        const char* path;
        int status;
        std::string location;
        std::string failure;  // empty: the redirect is followed to the file
    };
    // The first three are followed: an absolute path, a relative one resolved against /nowe/ to
    // /nowe/a.txt, and a full URL on the same server that redirects once more. Another host name
    // on the same port, a switch to https and a redirect to itself each fail, with the status line
    // and Location in the message.
    const Case cases[] = {
        {"/stare/a.txt", 301, "/nowe/a.txt", ""},
        {"/nowe/b.txt", 302, "a.txt", ""},
        {"/x/a.txt", 308, server.BaseUrl() + "/stare/a.txt", ""},  // two in a row
        {"/host/a.txt", 301, "http://localhost:" + port + "/nowe/a.txt",
         "HTTP/1.1 301 Moved Permanently, Location: http://localhost:"},
        {"/tls/a.txt", 307, "https://127.0.0.1:" + port + "/nowe/a.txt",
         "307 Temporary Redirect, Location: https://127.0.0.1:"},
        {"/petla", 302, "/petla", "Location: http://127.0.0.1:" + port + "/petla (po 5 "},
    };
    for (const Case& c : cases) server.Redirect(c.path, c.status, c.location);
    IconvCodePage codePage;
    CurlHttpClient client(codePage, QuickOptions());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.failure.empty()) {
            EXPECT_EQ(client.Get(server.BaseUrl() + c.path, kSmallReplyLimit), "moved");
            continue;
        }
        // The failure cases pass a reply limit of 100 instead of kSmallReplyLimit.
        const auto failure = FailureOf([&] { client.Get(server.BaseUrl() + c.path, 100); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->errorClass(), TransferErrorClass::Other);
        EXPECT_THAT(failure->what(), HasSubstr(c.failure));
    }
}

TEST(CurlHttp, PostsAFormAndTakesItNowhereElse) {
    HttpTestServer server;
    server.Redirect("/stary.php", 307, "/log.php");
    IconvCodePage codePage;
    CurlHttpClient client(codePage, QuickOptions());

    // The form reaches the server and its reply body is returned.
    EXPECT_EQ(client.Post(server.BaseUrl() + "/log.php", test::kForm, kSmallReplyLimit), "OK");
    // A redirect is never followed with a form.
    const auto failure = FailureOf(
        [&] { client.Post(server.BaseUrl() + "/stary.php", test::kForm, kSmallReplyLimit); });
    ASSERT_TRUE(failure);
    // The relative Location appears in the message resolved against the server's base URL.
    EXPECT_THAT(failure->what(),
                HasSubstr("307 Temporary Redirect, Location: " + server.BaseUrl() + "/log.php"));
    const auto requests = server.Requests();
    // Two requests in all: the post that went through and the one that got the 307; a third
    // request to /log.php would mean the form was sent again.
    ASSERT_EQ(requests.size(), 2u);
    test::ExpectTheFormPost(requests[0], test::kForm);
}

TEST(CurlHttp, GoesThroughTheProxyWithAndWithoutBasicAuthentication) {
    HttpTestServer server;
    server.AddFile("f.bin", "via proxy");
    for (const test::ProxyCase& c : test::kProxyCases) {
        SCOPED_TRACE(c.name);
        ProxyTestServer proxy(c.proxyUser, c.proxyPassword);
        // The proxy's own settings, with the case's choice of sending credentials and its
        // password, which may be wrong.
        ProxySettings settings = proxy.Settings();
        settings.auth = c.sendCredentials;
        settings.password = c.password;
        IconvCodePage codePage;
        CurlHttpClient client(codePage, QuickOptions());
        client.SetProxy(settings);
        const std::size_t before = server.Requests().size();
        if (c.succeeds) {
            EXPECT_EQ(client.Get(server.BaseUrl() + "/f.bin", kSmallReplyLimit), "via proxy");
            ASSERT_EQ(server.Requests().size(), before + 1);
            // The Via header added by tinyproxy and the path in the proxy's log show that the
            // request went through the proxy.
            EXPECT_THAT(server.Requests().back().Header("Via"), HasSubstr("tinyproxy"));
            EXPECT_THAT(proxy.Log(), HasSubstr("/f.bin"));
        } else {
            auto failure =
                FailureOf([&] { client.Get(server.BaseUrl() + "/f.bin", kSmallReplyLimit); });
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->errorClass(), TransferErrorClass::Other);
            // tinyproxy refuses wrong credentials with 401, missing ones with 407.
            EXPECT_THAT(failure->what(), AllOf(StartsWith("HTTP/1."),
                                               AnyOf(HasSubstr(" 401 "), HasSubstr(" 407 "))));
            // Both spellings of the case password are checked, so neither may leak into the error
            // text.
            EXPECT_THAT(failure->what(), AllOf(Not(HasSubstr("Haslo")), Not(HasSubstr("haslo"))));
            // A refused proxy passes nothing on to the server.
            EXPECT_EQ(server.Requests().size(), before);
        }
        // Switched off again, the proxy is left alone.
        client.SetProxy({});
        EXPECT_EQ(client.Get(server.BaseUrl() + "/f.bin", kSmallReplyLimit), "via proxy");
        // An empty Via header shows the request went straight to the server.
        EXPECT_EQ(server.Requests().back().Header("Via"), "");
    }
}

TEST(CurlHttp, StreamsIntoTheSinkWithGrowingProgress) {
    HttpTestServer server;
    // Over 3 MiB with bytes that depend on their position, so a chunk that is lost, repeated or
    // out of place breaks the comparison.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1024);
    server.AddFile("big.bin", big);
    IconvCodePage codePage;
    CurlHttpClient client(codePage, QuickOptions());
    std::vector<std::uint64_t> progress;
    client.SetProgressHandler([&](std::uint64_t bytes) { progress.push_back(bytes); });

    std::string received;
    client.GetToSink(server.BaseUrl() + "/big.bin",
                     [&](const char* data, std::size_t size) { received.append(data, size); });
    EXPECT_TRUE(received == big);
    ASSERT_FALSE(progress.empty());
    // Progress is reported in received bytes: it never goes backwards, ends at the full size and
    // has at least one value in between.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), big.size());
    EXPECT_GT(std::count_if(progress.begin(), progress.end(),
                            [&](std::uint64_t b) { return b > 0 && b < big.size(); }),
              0);

    // A sink that gives up stops the transfer with its own message.
    auto failure = FailureOf([&] {
        client.GetToSink(server.BaseUrl() + "/big.bin", [](const char*, std::size_t) {
            throw std::runtime_error("Dysk jest pełny");
        });
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorClass(), TransferErrorClass::Other);
    // The sink's exception becomes a TransferError that keeps the sink's own message.
    EXPECT_STREQ(failure->what(), "Dysk jest pełny");

    // A program end raised while the window handles events during a transfer stays one.
    client.SetProgressHandler([](std::uint64_t) { throw ProgramEnd(kExitOk, "Wyjście"); });
    // EXPECT_THROW is used because FailureOf catches only TransferError; a ProgramEnd from the
    // progress handler must come out as itself, not wrapped as a transfer failure.
    EXPECT_THROW(client.Get(server.BaseUrl() + "/big.bin", kSmallReplyLimit), ProgramEnd);
}

TEST(CurlHttp, ResumesTheTlsSessionAfterADisconnect) {
    HttpTestServer server(TestTls::Valid);
    server.AddFile("Update.ver", "1.91");
    ScopedVariable ca("SSL_CERT_FILE", server.CaFile().c_str());
    IconvCodePage codePage;
    CurlHttpClient client(codePage, QuickOptions());

    EXPECT_EQ(client.Get(server.BaseUrl() + "/Update.ver", kSmallReplyLimit), "1.91");
    // Disconnect closes the connection but keeps the TLS session, so the next request resumes it.
    client.Disconnect();
    EXPECT_EQ(client.Get(server.BaseUrl() + "/Update.ver", kSmallReplyLimit), "1.91");
    client.Disconnect();
    EXPECT_EQ(client.Get(server.BaseUrl() + "/Update.ver", kSmallReplyLimit), "1.91");
    // Another client has sessions of its own.
    CurlHttpClient other(codePage, QuickOptions());
    EXPECT_EQ(other.Get(server.BaseUrl() + "/Update.ver", kSmallReplyLimit), "1.91");

    std::vector<std::string> sessions;
    for (const auto& request : server.Requests()) sessions.push_back(request.tlsSession);
    // A connection kept open past Disconnect would show its first handshake ("new") again.
    EXPECT_THAT(sessions, ::testing::ElementsAre("new", "reused", "reused", "new"));
}

TEST(CurlHttp, ReadsTheAuthoritiesOnceForAllItsConnections) {
    HttpTestServer first(TestTls::Valid);
    HttpTestServer second(TestTls::Valid);  // with a test CA of its own
    first.AddFile("Update.ver", "1.91");
    second.AddFile("Update.ver", "1.92");
    test::ScratchFolder folder;
    const std::string caFile = folder / "ca.pem";
    // The certificate file is a copy because it is overwritten below; the second copy needs
    // overwrite_existing, since copy_file fails on an existing file without it.
    std::filesystem::copy_file(first.CaFile(), caFile);
    ScopedVariable ca("SSL_CERT_FILE", caFile.c_str());
    IconvCodePage codePage;
    CurlHttpClient client(codePage, QuickOptions());
    EXPECT_EQ(client.Get(first.BaseUrl() + "/Update.ver", kSmallReplyLimit), "1.91");

    // The file now names the second server's authority alone: a client that read it again for
    // a new connection would trust the second server and no longer the first.
    std::filesystem::copy_file(second.CaFile(), caFile,
                               std::filesystem::copy_options::overwrite_existing);
    client.Disconnect();
    // The same client still trusts only what it read at its start, so the second server is refused
    // even over a new connection, and the first is still accepted.
    EXPECT_TRUE(FailureOf([&] { client.Get(second.BaseUrl() + "/Update.ver", kSmallReplyLimit); }));
    EXPECT_EQ(client.Get(first.BaseUrl() + "/Update.ver", kSmallReplyLimit), "1.91");

    // A new client reads the file as it is now, and trusts only what it names.
    CurlHttpClient other(codePage, QuickOptions());
    EXPECT_EQ(other.Get(second.BaseUrl() + "/Update.ver", kSmallReplyLimit), "1.92");
    EXPECT_TRUE(FailureOf([&] { other.Get(first.BaseUrl() + "/Update.ver", kSmallReplyLimit); }));
}

TEST(CurlHttp, GetEachRunsSeveralTransfersAtOnceOverTheRunsTlsSession) {
    // TLS 1.2: its session exists once the first handshake is over. A TLS 1.3 ticket comes after
    // the handshake, so connections opened at the same moment may or may not find one yet, and
    // the count of full handshakes would depend on the machine's load.
    HttpTestServer server(TestTls::Tls12Only);
    ScopedVariable ca("SSL_CERT_FILE", server.CaFile().c_str());
    std::vector<std::string> bodies;
    for (int i = 0; i < 8; ++i) {
        bodies.push_back(
            std::string(static_cast<std::size_t>(20000 + 3000 * i), static_cast<char>('a' + i)));
        server.AddFile("f" + std::to_string(i) + ".bin", bodies.back());
    }
    server.AddFile("Update.ver", "1.91");
    IconvCodePage codePage;
    CurlHttpClient client(codePage, QuickOptions());
    std::uint64_t lastProgress = 0;
    client.SetProgressHandler([&](std::uint64_t bytes) { lastProgress = bytes; });
    // The run's first request makes its TLS session; the batch's connections resume it.
    EXPECT_EQ(client.Get(server.BaseUrl() + "/Update.ver", kSmallReplyLimit), "1.91");
    // The batch starts with no open connection, so each of its connections has to resume the
    // session of the request above.
    client.Disconnect();

    std::vector<std::string> received(9);
    std::vector<BatchGet> gets;
    for (int i = 0; i < 9; ++i) {
        // Each sink writes to its own slot by index, so parallel transfers cannot mix their bytes;
        // f8.bin was never added, so the ninth get fails.
        gets.push_back({server.BaseUrl() + "/f" + std::to_string(i) + ".bin",
                        [&received, i](const char* data, std::size_t size) {
                            received[static_cast<std::size_t>(i)].append(data, size);
                        }});
    }
    std::vector<std::size_t> ended;
    std::vector<std::string> errors(9);
    // At most three transfers run at once; the callback comes once per index, with a null error on
    // success.
    client.GetEach(gets, 3, [&](std::size_t index, const TransferError* error) {
        ended.push_back(index);
        if (error) errors[index] = error->what();
    });

    EXPECT_THAT(ended, ::testing::UnorderedElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(received[i] == bodies[i]) << i;
        EXPECT_EQ(errors[i], "") << i;
    }
    // f8.bin is not there: its own failure, with the status line of the reply.
    EXPECT_THAT(errors[8], HasSubstr("404"));
    EXPECT_TRUE(received[8].empty());
    // The progress handler was called during the batch as well.
    EXPECT_GT(lastProgress, 0u);

    std::vector<std::string> sessions;
    for (const auto& request : server.Requests()) sessions.push_back(request.tlsSession);
    // Ten requests: Update.ver and the nine in the batch, including the one that got 404.
    ASSERT_EQ(sessions.size(), 10u);
    // One full handshake in all: every further connection resumed the first session.
    EXPECT_EQ(std::count(sessions.begin(), sessions.end(), "new"), 1);
    EXPECT_EQ(sessions.front(), "new");
}

// ---- FTP -------------------------------------------------------------------------------------

std::unique_ptr<CurlFtpClient> FtpClientFor(const FtpTestServer& server) {
    // Built with the short limits; the host and the account are set before any connect.
    auto client = std::make_unique<CurlFtpClient>(QuickOptions());
    client->SetHost(server.Host());
    client->SetAccount(server.User(), server.Password());
    return client;
}

TEST(CurlFtp, PassiveAndActiveTransfersShareOneLogin) {
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpTestServer server;
        server.AddFile("Vantorell/ModulesList.kbm", "lista");
        server.AddFile("Vantorell/Update.ver", std::string("1.91\r\n\0\xff", 8));
        auto client = FtpClientFor(server);
        client->SetPassive(passive);

        EXPECT_FALSE(client->Connected());
        client->Connect();
        EXPECT_TRUE(client->Connected());
        // A second Connect while connected adds no login, as the count of one below shows.
        client->Connect();
        EXPECT_EQ(client->Get("Vantorell/ModulesList.kbm", kSmallReplyLimit), "lista");
        EXPECT_EQ(client->Get("Vantorell/Update.ver", kSmallReplyLimit),
                  std::string("1.91\r\n\0\xff", 8));
        EXPECT_EQ(server.Logins(), 1);
        const auto commands = server.Commands();
        EXPECT_THAT(commands, Contains("TYPE I"));
        EXPECT_THAT(commands, Contains(StartsWith(passive ? "EPSV" : "EPRT")));
        EXPECT_THAT(commands, Not(Contains(StartsWith(passive ? "EPRT" : "EPSV"))));
        // Downloads start from the beginning, with no resumed offset.
        EXPECT_THAT(commands, Not(Contains(StartsWith("REST"))));

        client->Disconnect();
        EXPECT_FALSE(client->Connected());
        EXPECT_THAT(server.Commands(), Contains("QUIT"));
        // After Disconnect a Get logs in again on its own, giving the second login.
        EXPECT_EQ(client->Get("Vantorell/ModulesList.kbm", kSmallReplyLimit), "lista");
        EXPECT_EQ(server.Logins(), 2);
    }
}

TEST(CurlFtp, ManyFilesFollowEachOtherOverOneLogin) {
    FtpTestServer server;
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 60; ++i) {
        // Empty files, small ones and ones that span many reads of the receive buffer.
        const std::size_t size = i % 10 == 0 ? 0 : (i % 7 == 0 ? 700 * 1024 + i : 37 * i);
        std::string bytes(size, '\0');
        for (std::size_t b = 0; b < size; ++b) bytes[b] = static_cast<char>(b * 31 + i);
        // Folder and file names carry Polish letters and blanks, spread over four folders.
        files.emplace_back("Moduł/" + std::to_string(i % 4) + "/plik " + std::to_string(i) + ".bin",
                           std::move(bytes));
        server.AddFile(files.back().first, files.back().second);
    }
    auto client = FtpClientFor(server);

    for (const auto& [path, bytes] : files) {
        std::string received;
        client->GetToSink(path,
                          [&](const char* data, std::size_t size) { received.append(data, size); });
        EXPECT_TRUE(received == bytes) << path;
    }
    EXPECT_EQ(server.Logins(), 1);
    const auto commands = server.Commands();
    // Exactly one RETR per file over a single login: nothing is fetched twice and no file is
    // skipped.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.starts_with("RETR "); }),
              static_cast<long>(files.size()));
}

TEST(CurlFtp, PathsGoToTheServerAsTheyStand) {
    // The account's home is konto, so a relative path is resolved inside it and an absolute one
    // from the server's root.
    FtpTestServer server("konto");
    server.AddFile("konto/Vantorell/Update.ver", "relative");
    server.AddFile("Vantorell/Update.ver", "absolute");
    server.AddFile("konto/" + kPolishName, "polskie litery");
    auto client = FtpClientFor(server);

    EXPECT_EQ(client->Get("Vantorell/Update.ver", kSmallReplyLimit), "relative");
    EXPECT_EQ(client->Get("/Vantorell/Update.ver", kSmallReplyLimit), "absolute");
    EXPECT_EQ(client->Get(kPolishName, kSmallReplyLimit), "polskie litery");
    // Unlike HTTP, the FTP command carries the Polish name as it stands, not percent-encoded.
    EXPECT_THAT(server.Commands(), Contains("RETR " + kPolishName));

    // An upload replaces a longer file of that name instead of appending or resuming.
    const std::string report = "Vantorell/Users/Lumidor/12345_2024-05-06 raport ę.txt";
    // The empty .keep file makes the folder exist, so the upload has somewhere to go.
    server.AddFile("konto/Vantorell/Users/Lumidor/.keep", "");
    client->Put("pierwsza wersja, dłuższa", report);
    client->Put("druga", report);
    // The shorter second upload leaves only its own bytes, so the longer file was replaced, not
    // appended to or resumed.
    EXPECT_EQ(server.ReadFile("konto/" + report), "druga");
    EXPECT_THAT(server.Commands(), Not(Contains(StartsWith("APPE"))));
    EXPECT_EQ(server.Logins(), 1);
}

TEST(CurlFtp, FailuresAreOtherAndCarryNoPassword) {
    FtpTestServer server;
    server.AddFile("a.txt", "a");
    auto client = FtpClientFor(server);

    auto missing = FailureOf([&] { client->Get("brak/pliku.txt", kSmallReplyLimit); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorClass(), TransferErrorClass::Other);
    // The server's 550 reply is carried in the message, and the next Get shows the login is still
    // usable.
    EXPECT_THAT(missing->what(), HasSubstr("550"));  // the server's own reply
    EXPECT_EQ(client->Get("a.txt", kSmallReplyLimit),
              "a");  // the connection survives a missing file

    auto missingFolder = FailureOf([&] { client->Put("x", "brak/folderu/x.txt"); });
    ASSERT_TRUE(missingFolder);
    EXPECT_EQ(missingFolder->errorClass(), TransferErrorClass::Other);

    client->SetAccount(server.User(), "złe-hasło-123");
    // With a wrong password the client ends unconnected, and the message must not repeat the
    // password.
    auto denied = FailureOf([&] { client->Connect(); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->errorClass(), TransferErrorClass::Other);
    EXPECT_THAT(denied->what(), Not(HasSubstr("złe-hasło-123")));
    EXPECT_FALSE(client->Connected());

    CurlFtpClient closed(QuickOptions());
    // A client that never logged in fails on its first Connect when nothing listens at its port.
    closed.SetHost("127.0.0.1:" + ClosedPort());
    auto refused = FailureOf([&] { closed.Connect(); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorClass(), TransferErrorClass::Other);
}

TEST(CurlFtp, ReportsProgressOfUploadsAndDownloads) {
    FtpTestServer server;
    auto client = FtpClientFor(server);
    std::vector<std::uint64_t> progress;
    client->SetProgressHandler([&](std::uint64_t bytes) { progress.push_back(bytes); });
    const std::string data(2 * 1024 * 1024, 'x');

    // Upload progress counts bytes sent and ends at the full 2 MiB.
    client->Put(data, "up.bin");
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), data.size());

    // Cleared so the download's progress is checked on its own.
    progress.clear();
    std::size_t received = 0;
    client->GetToSink("up.bin", [&](const char*, std::size_t size) { received += size; });
    EXPECT_EQ(received, data.size());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), data.size());
}

TEST(CurlErrorClass, LocalSocketFailuresAreSortedOut) {
    struct Case {
        CURLcode code;
        TransferErrorClass errorClass;
    };
    // Only a failed bind to a local interface or an active-mode port gives CouldNotBind, and only
    // a send error gives SocketHandle; every other code in the table, even a failed receive, is
    // Other.
    for (const Case& c : {Case{CURLE_INTERFACE_FAILED, TransferErrorClass::CouldNotBind},
                          Case{CURLE_FTP_PORT_FAILED, TransferErrorClass::CouldNotBind},
                          Case{CURLE_SEND_ERROR, TransferErrorClass::SocketHandle},
                          Case{CURLE_RECV_ERROR, TransferErrorClass::Other},
                          Case{CURLE_COULDNT_CONNECT, TransferErrorClass::Other},
                          Case{CURLE_OPERATION_TIMEDOUT, TransferErrorClass::Other},
                          Case{CURLE_LOGIN_DENIED, TransferErrorClass::Other},
                          Case{CURLE_REMOTE_FILE_NOT_FOUND, TransferErrorClass::Other}}) {
        // curl_easy_strerror names the failing code in the message.
        EXPECT_EQ(CurlErrorClass(c.code), c.errorClass) << curl_easy_strerror(c.code);
    }
}

}  // namespace
}  // namespace vantorell
