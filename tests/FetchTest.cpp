// The one fetch: the settings choose the protocol, the request what becomes of the connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/ProgramEnd.h"
#include "settings/Settings.h"
#include "tests/support/Cp1250Table.h"
#include "tests/support/FakeView.h"
#include "tests/support/ScriptedTransfer.h"
#include "transfer/Fetch.h"

namespace vantorell {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

TEST(UpdateServer, TheSettingsChooseTheProtocolAndTheRequestWhatBecomesOfTheConnection) {
    // Each case names the protocol setting, the request's AfterFetch, the expected event log of
    // each client and the number of event rounds the view should run.
    struct Case {
        const char* protocol;
        AfterFetch after;
        std::vector<std::string> http, ftp;
        int eventRounds;
    };
    // Over HTTP the base address and the request's first path form the URL; over FTP the second
    // path is used as it stands.
    const std::string get = "GET http://srv:81/Vantorell/Update.ver";
    const std::string ftpGet = "GET Vantorell/Update.ver";
    // HTTP disconnects after every request except StayConnected, KeepFtpLogin included, while FTP
    // disconnects only on Disconnect; the lowercase and empty protocol values select FTP, so only
    // an exact "HTTP" chooses HTTP.
    const Case cases[] = {
        {"HTTP", AfterFetch::StayConnected, {get}, {}, 1},
        {"HTTP", AfterFetch::KeepFtpLogin, {get, "DISCONNECT"}, {}, 1},
        {"HTTP", AfterFetch::Disconnect, {get, "DISCONNECT"}, {}, 1},
        // Any other value is FTP; the window's events run after the login and the transfer.
        {"FTP", AfterFetch::StayConnected, {}, {"CONNECT", ftpGet}, 2},
        {"FTP", AfterFetch::KeepFtpLogin, {}, {"CONNECT", ftpGet}, 2},
        {"FTP", AfterFetch::Disconnect, {}, {"CONNECT", ftpGet, "DISCONNECT"}, 2},
        {"http", AfterFetch::Disconnect, {}, {"CONNECT", ftpGet, "DISCONNECT"}, 2},
        {"", AfterFetch::StayConnected, {}, {"CONNECT", ftpGet}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + std::to_string(static_cast<int>(c.after)));
        Settings settings;
        settings.UpdateProtocol = c.protocol;
        test::ScriptedHttpClient http;
        test::ScriptedFtpClient ftp;
        test::FakeView view;
        http.Reply("http://srv:81/Vantorell/Update.ver", "1.91 over HTTP");
        ftp.Reply("Vantorell/Update.ver", "1.91 over FTP");
        // The server and its clients are built fresh for each case, so no connection carries over
        // between cases.
        const UpdateServer server(settings, &http, &ftp, "http://srv:81", &view);

        // The request lists the HTTP path, the FTP path and what to do afterwards; this overload
        // returns the body as a string.
        const std::string body = server.Fetch(
            {"/Vantorell/Update.ver", "Vantorell/Update.ver", c.after}, kSmallReplyLimit);

        EXPECT_EQ(body, c.http.empty() ? "1.91 over FTP" : "1.91 over HTTP");
        // OverHttp reports which client the settings chose.
        EXPECT_EQ(server.OverHttp(), !c.http.empty());
        EXPECT_THAT(http.Events(), ElementsAreArray(c.http));
        EXPECT_THAT(ftp.Events(), ElementsAreArray(c.ftp));
        // Over HTTP the view processes events once per fetch, over FTP twice.
        EXPECT_EQ(view.eventsProcessed, c.eventRounds);
    }
}

TEST(UpdateServer, StreamsIntoASinkAndKeepsAnFtpLoginForTheNextRequest) {
    Settings settings;
    settings.UpdateProtocol = "FTP";
    test::ScriptedHttpClient http;
    test::ScriptedFtpClient ftp;
    ftp.Reply("a b/ż.dll", "first");
    ftp.Reply("a b/index.kbx", "second");
    // A null view is accepted.
    const UpdateServer server(settings, &http, &ftp, "http://srv", nullptr);

    std::string sunk;
    // The FTP path goes as it stands, whatever the HTTP path makes of the same name.
    server.Fetch({"/a%20b/%C5%BC.dll", "a b/ż.dll"},
                 [&](const char* data, std::size_t size) { sunk.append(data, size); });
    // The second request needs no new login, so the first one, with AfterFetch left at its
    // default, kept the FTP connection open.
    EXPECT_EQ(server.Fetch({"/a%20b/index.kbx", "a b/index.kbx", AfterFetch::KeepFtpLogin},
                           kSmallReplyLimit),
              "second");
    // The sink received the whole first body.
    EXPECT_EQ(sunk, "first");
    EXPECT_EQ(ftp.Logins(), 1);
    EXPECT_TRUE(ftp.Connected());
    // With FTP chosen, the HTTP client is never touched.
    EXPECT_TRUE(http.Events().empty());
}

// An empty UpdateLogProtocol follows UpdateProtocol; "FTP" sends the report over FTP, and any
// other value, "XYZ" included, sends it over HTTP.
TEST(UpdateServer, TheReportGoesOverFtpOnlyWhenItsProtocolSaysSo) {
    struct Case {
        const char* updateProtocol;
        const char* logProtocol;
        bool overFtp;
    };
    for (const Case& c : {Case{"HTTP", "", false}, Case{"FTP", "", true}, Case{"HTTP", "FTP", true},
                          Case{"FTP", "HTTP", false}, Case{"FTP", "XYZ", false}}) {
        SCOPED_TRACE(std::string(c.updateProtocol) + "/" + c.logProtocol);
        Settings settings;
        settings.UpdateProtocol = c.updateProtocol;
        settings.UpdateLogProtocol = c.logProtocol;
        test::ScriptedHttpClient http;
        test::ScriptedFtpClient ftp;
        http.Reply("http://raporty/log.php?filename=r.txt", "OK");
        const UpdateServer endpoint =
            UpdateServer::ForReport(settings, &http, &ftp, "http://raporty", nullptr);

        // Send takes the request, the form fields and the report body; over FTP the body is
        // uploaded to the request's FTP path.
        endpoint.Send({"/log.php", "Users/r.txt", AfterFetch::Disconnect}, "filename=r.txt",
                      "raport", kSmallReplyLimit);

        if (c.overFtp) {
            EXPECT_THAT(ftp.Uploads(), ElementsAre(Pair("Users/r.txt", "raport")));
            EXPECT_TRUE(http.Events().empty());
        } else {
            // HTTP sends the fields in the address.
            EXPECT_THAT(http.Events(),
                        ElementsAre("TEXT http://raporty/log.php?filename=r.txt", "DISCONNECT"));
            EXPECT_TRUE(ftp.Events().empty());
        }
    }
}

// Only requests whose fourth field is true are asked for fresh; the streamed a.dll fetch leaves
// that field at its default and is not.
TEST(UpdateServer, AFreshCopyIsAskedForOnlyWhenTheRequestSaysSo) {
    Settings settings;
    settings.UpdateProtocol = "HTTP";
    test::ScriptedHttpClient http;
    http.Reply(test::kAnyRequest, "x");
    const UpdateServer server(settings, &http, nullptr, "http://srv", nullptr);
    test::Cp1250Table codePage;

    server.Fetch({"/lumidor/index.kbx", "", AfterFetch::StayConnected, true}, kSmallReplyLimit);
    server.FetchText({"/Vantorell/ModulesList.txt", "", AfterFetch::StayConnected, true},
                     kSmallReplyLimit, codePage);
    server.Fetch({"/lumidor/a.dll", ""}, [](const char*, std::size_t) {});

    EXPECT_THAT(http.FreshRequests(), ElementsAre("http://srv/lumidor/index.kbx",
                                                  "http://srv/Vantorell/ModulesList.txt"));
}

// A 414 or 431 refusal, in either the status-line form or the short form, makes Send repeat the
// report as a POST to the address without fields; a 500 does not.
TEST(UpdateServer, FieldsTooLongForTheServersAddressGoInAPostToTheSameAddress) {
    for (const char* refusal :
         {"HTTP/1.1 414 URI Too Long", "HTTP/1.1 431 Request Header Fields Too Large",
          "HTTP status 414", "HTTP/1.1 500 Internal Server Error"}) {
        SCOPED_TRACE(refusal);
        Settings settings;
        settings.UpdateProtocol = "HTTP";
        test::ScriptedHttpClient http;
        // The GET with fields fails and the bare address answers, so the delivery succeeds only if
        // the POST goes to the bare address.
        http.Fail("http://raporty/log.php?filename=r.txt", TransferErrorClass::Other, refusal);
        http.Reply("http://raporty/log.php", "OK");
        test::FakeView view;
        const UpdateServer endpoint =
            UpdateServer::ForReport(settings, &http, nullptr, "http://raporty", &view);

        const auto failure = AttemptTransfer([&] {
            endpoint.Send({"/log.php", "Users/r.txt", AfterFetch::Disconnect}, "filename=r.txt",
                          "raport", kSmallReplyLimit);
        });

        // Only the 500 case fails; its message is the refusal itself, and no form was posted.
        if (std::string(refusal).find(" 500 ") != std::string::npos) {
            // Any other refusal is the delivery's failure.
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message, refusal);
            EXPECT_TRUE(http.Forms().empty());
        } else {
            // After the POST the connection is closed, as the Disconnect request asks.
            EXPECT_FALSE(failure);
            EXPECT_THAT(http.Events(), ElementsAre("TEXT http://raporty/log.php?filename=r.txt",
                                                   "POST http://raporty/log.php", "DISCONNECT"));
            EXPECT_THAT(http.Forms(), ElementsAre("filename=r.txt"));
        }
    }
}

TEST(UpdateServer, FailuresKeepTheirClassAndAnEndPassesThrough) {
    Settings settings;
    test::ScriptedHttpClient http;
    // CouldNotBind is a connection failure; an HTTP 500 classed as Other is not.
    http.Fail("http://srv/bind", TransferErrorClass::CouldNotBind, "bind");
    http.Fail("http://srv/other", TransferErrorClass::Other, "HTTP/1.1 500");
    const UpdateServer server(settings, &http, nullptr, "http://srv", nullptr);
    auto fetch = [&](const std::string& path) {
        // AttemptTransfer runs the call and returns the failure it caught, empty when there is
        // none.
        return AttemptTransfer([&] { server.Fetch({path, path}, kSmallReplyLimit); });
    };

    auto bind = fetch("/bind");
    ASSERT_TRUE(bind);
    EXPECT_EQ(bind->errorClass, TransferErrorClass::CouldNotBind);
    EXPECT_EQ(bind->message, "bind");
    EXPECT_TRUE(bind->OfConnection());
    auto other = fetch("/other");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->OfConnection());
    EXPECT_EQ(other->message, "HTTP/1.1 500");

    // What the caller does with the bytes fails as Other; an end of the program is no failure.
    auto written = AttemptTransfer([] { throw std::runtime_error("Dysk pełny"); });
    ASSERT_TRUE(written);
    EXPECT_EQ(written->errorClass, TransferErrorClass::Other);
    EXPECT_EQ(written->message, "Dysk pełny");
    // ProgramEnd is rethrown rather than turned into a failure.
    EXPECT_THROW(AttemptTransfer([] { throw ProgramEnd(kExitOk); }), ProgramEnd);
    EXPECT_FALSE(AttemptTransfer([] {}));

    // A run put together without the chosen client fails its requests instead of crashing.
    settings.UpdateProtocol = "FTP";
    const UpdateServer withoutFtp(settings, &http, nullptr, "http://srv", nullptr);
    // With FTP chosen and no FTP client, Fetch throws TransferError.
    EXPECT_THROW(withoutFtp.Fetch({"/x", "x"}, kSmallReplyLimit), TransferError);
}

}  // namespace
}  // namespace vantorell
