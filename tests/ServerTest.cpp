/*
 * Tests for the server and transfer setup. They cover the reversible credential scrambling, and
 * how SetServer sends the chosen update server, the FTP account, the passive flag and the proxy to
 * the HTTP and FTP test clients. They also cover how an explicit URL scheme in an address
 * overrides the build's default, and how the progress handlers turn transferred bytes into
 * kilobyte gauge positions. Each test builds a RunRig, sets fields of its settings or build
 * values, calls the function under test, and then reads what the rig's fakes recorded.
 */
#include <gtest/gtest.h>

#include "app/Startup.h"
#include "base/ProgramEnd.h"
#include "tests/support/RunRig.h"
#include "transfer/Server.h"

namespace vantorell {
namespace {

using test::RunRig;

TEST(UnscrambleCredential, IsItsOwnInverseAndKeepsTextPrintable) {
    // Builds every printable ASCII byte from blank (0x20) through '~' (0x7E), so every position of
    // the mask meets every printable input.
    std::string everyPrintable;
    for (char c = 0x20; c < 0x7F; ++c) everyPrintable.push_back(c);
    // The inputs cover empty text, text longer than the printable range when it is doubled, quotes
    // and brackets that matter in an INI line, and UTF-8 bytes with a tab, which must pass through
    // unchanged.
    const std::string texts[] = {"",
                                 "ftpuser",
                                 "P@ssw0rd;=[]\"'",
                                 everyPrintable,
                                 everyPrintable + everyPrintable,
                                 "zażółć hasło\t"};
    for (const std::string& text : texts) {
        const std::string stored = UnscrambleCredential(text);
        // Scrambling twice must give back the input, because the same function both stores and
        // reads a credential.
        EXPECT_EQ(UnscrambleCredential(stored), text);
        ASSERT_EQ(stored.size(), text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            auto s = static_cast<unsigned char>(stored[i]);
            // Only bytes strictly between blank and DEL are scrambled, and the result stays in
            // that range, so a stored value never gains a blank, a control byte or a byte above
            // 0x7E.
            if (c > 0x20 && c < 0x7F) {
                EXPECT_TRUE(s > 0x20 && s < 0x7F) << text;
            } else {
                EXPECT_EQ(s, c) << "blanks, controls and UTF-8 bytes stay as they are";
            }
        }
    }
    EXPECT_NE(UnscrambleCredential("ftpuser"), "ftpuser");
    const std::string same = UnscrambleCredential("aaaa");
    // With four equal input bytes, a fixed mask would give four equal output bytes; at least two
    // of the first three must differ.
    EXPECT_FALSE(same[0] == same[1] && same[1] == same[2]) << "the mask depends on the position";
}

// Fixture that shares one rig between calls, so a test can see what an earlier SetServer left in
// the run and in the fake clients.
class SetServerTest : public ::testing::Test {
protected:
    RunRig rig;
    RunContext& run = rig.run;
    Settings& s = run.settings;
};

TEST_F(SetServerTest, Server1UsesTheBuiltInHostsAndTheAccountOfTheSettings) {
    s.UpdateServer = 1;
    s.UpdateServerPassive = false;
    // The settings hold credentials in scrambled form, so the test scrambles them here and expects
    // the FTP client to receive them in plain form.
    s.Server1FTPUser = UnscrambleCredential("lumidor");
    s.Server1FTPPass = UnscrambleCredential("s3cret");
    SetServer(run);
    // Server 1 takes its HTTP address and FTP host from the build rather than from
    // UpdateServerHTTP or UpdateServerFTP.
    EXPECT_EQ(run.ServerAddress, "aktualizacje.example:8080");
    EXPECT_EQ(rig.ftp.Host(), "ftp.example");
    EXPECT_EQ(rig.ftp.User(), "lumidor");
    EXPECT_EQ(rig.ftp.Password(), "s3cret");
    EXPECT_FALSE(rig.ftp.Passive());
}

TEST_F(SetServerTest, Server3UsesTheSettingsAndOtherValuesChangeNothing) {
    s.UpdateServer = 3;
    s.UpdateServerHTTP = "www.own:81";
    s.UpdateServerFTP = "ftp.own";
    s.UpdateServerFTPUser = UnscrambleCredential("own");
    s.UpdateServerFTPPass = UnscrambleCredential("pass");
    SetServer(run);
    EXPECT_EQ(run.ServerAddress, "www.own:81");
    EXPECT_EQ(rig.ftp.Host(), "ftp.own");
    EXPECT_EQ(rig.ftp.User(), "own");
    EXPECT_EQ(rig.ftp.Password(), "pass");
    // Passive was never set in this test, so this checks the rig's default of passive mode.
    EXPECT_TRUE(rig.ftp.Passive());

    // Values other than 1 and 3 apply nothing: the address, the host and the passive flag all stay
    // as server 3 left them, even though passive is now false in the settings.
    for (int other : {2, 0, 7}) {  // switching away keeps what was applied before
        s.UpdateServer = other;
        s.UpdateServerPassive = false;
        SetServer(run);
        EXPECT_EQ(run.ServerAddress, "www.own:81");
        EXPECT_EQ(rig.ftp.Host(), "ftp.own");
        EXPECT_TRUE(rig.ftp.Passive());
    }

    // A fresh rig shows that server 2 on first use leaves both the address and the FTP host empty.
    RunRig atStart;
    atStart.run.settings.UpdateServer = 2;
    SetServer(atStart.run);
    EXPECT_EQ(atStart.run.ServerAddress, "");
    EXPECT_EQ(atStart.ftp.Host(), "");
}

TEST_F(SetServerTest, ProxyGoesToBothClients) {
    // With the proxy off, the HTTP client is still told once not to use a proxy, while the FTP
    // client gets no proxy call at all.
    SetServer(run);
    EXPECT_FALSE(rig.http.Proxy().use);
    EXPECT_EQ(rig.http.ProxyCalls(), 1);
    EXPECT_EQ(rig.ftp.ProxyCalls(), 0);

    s.ProxyUseServer = true;
    s.ProxyAddress = "proxy.local";
    s.ProxyPort = "3128";
    s.ProxyUser = "jan";
    s.ProxyPassword = "tajne";
    SetServer(run);  // without authentication no credentials go to the proxy
    EXPECT_TRUE(rig.http.Proxy().use);
    EXPECT_EQ(rig.http.Proxy().host, "proxy.local");
    EXPECT_EQ(rig.http.Proxy().port, 3128);
    EXPECT_FALSE(rig.http.Proxy().auth);
    // User and password are joined so that one check proves that both are empty.
    EXPECT_EQ(rig.http.Proxy().user + rig.http.Proxy().password, "");

    s.ProxyAuth = true;
    // 65537 is 65536 + 1. HTTP keeps the whole number, and the FTP client's 16-bit port wraps it
    // to 1.
    s.ProxyPort = "65537";  // a whole number; the FTP client takes 16 bits of it
    SetServer(run);
    EXPECT_TRUE(rig.http.Proxy().auth);
    EXPECT_EQ(rig.http.Proxy().user, "jan");
    EXPECT_EQ(rig.http.Proxy().password, "tajne");
    EXPECT_EQ(rig.http.Proxy().port, 65537);
    EXPECT_EQ(rig.ftp.Proxy().host, "proxy.local");
    EXPECT_EQ(rig.ftp.Proxy().port, 1);
    EXPECT_EQ(rig.ftp.Proxy().user, "jan");
    EXPECT_EQ(rig.ftp.Proxy().password, "tajne");

    s.ProxyUseServer = false;
    SetServer(run);
    EXPECT_FALSE(rig.http.Proxy().use);
}

TEST_F(SetServerTest, ProxyPortThatIsNoNumberEndsTheRun) {
    s.ProxyPort = "80a";
    // The port text is parsed only when the proxy is in use, so a bad value does no harm while it
    // is off.
    EXPECT_NO_THROW(SetServer(run));  // not used while the proxy is off

    s.ProxyUseServer = true;
    s.ProxyAuth = true;
    s.ProxyPassword = "tajne";
    // Non-interactive mode makes the error end the run by throwing ProgramEnd instead of waiting
    // on a message box.
    run.InteractiveMode = false;
    try {
        SetServer(run);
        FAIL() << "the run goes on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode(), kExitFailure);
        // The text of the ending must not leak the proxy password.
        EXPECT_EQ(std::string(end.what()).find("tajne"), std::string::npos);
    }
    EXPECT_TRUE(run.RunFailed);
    // The whole error list is compared, so the failure must add exactly one line.
    EXPECT_EQ(run.ErrorLines,
              (std::vector<std::string>{"Błąd: Nieprawidłowy numer portu serwera proxy!"}));
}

TEST(Progress, GaugeShowsKilobytesOfFinishedAndRunningTransfers) {
    RunRig rig;
    InstallProgressHandlers(rig.run);
    // ProgressBytes counts the bytes of transfers already finished, and each callback adds the
    // bytes of the running transfer. For example, (2 MiB + 3 MiB) / 1024 = 5120 KiB.
    rig.run.ProgressBytes = 2 * 1024 * 1024;
    rig.http.Progress()(3 * 1024 * 1024);
    // 5 MiB + 1023 bytes divided by 1024 still gives 5120, because the division drops the
    // remainder.
    rig.http.Progress()(3 * 1024 * 1024 + 1023);  // truncated to whole kilobytes
    rig.run.ProgressBytes = 3LL * 1024 * 1024 * 1024;
    // 3 GiB + 2 GiB = 5 GiB does not fit in 32 bits, and it gives 5 × 1024 × 1024 KiB.
    rig.ftp.Progress()(2ULL * 1024 * 1024 * 1024);  // beyond 32 bits
    EXPECT_EQ(rig.view.gaugePositions, (std::vector<std::int64_t>{5120, 5120, 5 * 1024 * 1024}));
    // Each progress callback also processes pending UI events once.
    EXPECT_EQ(rig.view.eventsProcessed, 3);
}

TEST_F(SetServerTest, AnExplicitSchemeInTheAddressChoosesPlainHttpOrHttps) {
    struct Case {
        int server;
        std::string address;
        bool tls;  // the build's default
        std::string scheme;
        std::string host;
    };
    const Case cases[] = {
        {3, "www.own:81", true, "https://", "www.own:81"},
        {3, "www.own:81", false, "http://", "www.own:81"},
        {3, "http://www.own:81", true, "http://", "www.own:81"},
        {3, "HTTP://www.own/", true, "http://", "www.own"},
        {3, "https://www.own", false, "https://", "www.own"},
        {3, "ftp://www.own", true, "https://", "ftp://www.own"},  // no scheme of HTTP's
        {1, "http://aktualizacje.example", true, "http://", "aktualizacje.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A fresh rig for each case, so the scheme found for one address cannot carry into the
        // next.
        RunRig fresh;
        fresh.run.build.tls = c.tls;
        // The starting scheme comes from the build, just as UrlScheme is tested below.
        fresh.run.UrlScheme = UrlScheme(fresh.run.build);
        fresh.run.settings.UpdateServer = c.server;
        // For server 1 the address comes from the build's built-in value, so the case's address is
        // placed there.
        if (c.server == 1) fresh.run.build.server1Http = c.address;
        fresh.run.settings.UpdateServerHTTP = c.address;
        SetServer(fresh.run);
        EXPECT_EQ(fresh.run.UrlScheme, c.scheme);
        EXPECT_EQ(fresh.run.ServerAddress, c.host);
        // Server 2 keeps the scheme with the host.
        fresh.run.settings.UpdateServer = 2;
        // Server 2 applies nothing, so the scheme chosen by server 1 or 3 must survive.
        SetServer(fresh.run);
        EXPECT_EQ(fresh.run.UrlScheme, c.scheme);
    }
}

TEST(UrlScheme, FollowsTheBuild) {
    BuildValues build;
    build.tls = true;
    EXPECT_EQ(UrlScheme(build), "https://");
    build.tls = false;
    EXPECT_EQ(UrlScheme(build), "http://");
}

}  // namespace
}  // namespace vantorell
