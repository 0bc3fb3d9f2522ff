// The scripted transfer doubles behave as the real clients do where callers can tell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/ProgramEnd.h"
#include "tests/support/ScriptedTransfer.h"

namespace vantorell {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(ScriptedTransfer, HttpRepliesInOrderFailuresByClassAndProgress) {
    test::ScriptedHttpClient http;
    http.Reply("http://h/list.txt", "first");
    http.Reply("http://h/list.txt", "second");
    http.Fail("http://h/bind", TransferErrorClass::CouldNotBind, "bind");
    http.SetChunkSize(4);
    std::vector<std::uint64_t> progress;
    http.SetProgressHandler([&](std::uint64_t bytes) { progress.push_back(bytes); });

    EXPECT_EQ(http.GetText("http://h/list.txt", kSmallReplyLimit), "first");
    EXPECT_EQ(http.GetText("http://h/list.txt", kSmallReplyLimit), "second");
    EXPECT_EQ(http.Get("http://h/list.txt", kSmallReplyLimit), "second");  // the last reply keeps answering
    EXPECT_THAT(progress, ElementsAre(4, 5, 4, 6, 4, 6));
    try {
        http.Get("http://h/bind", kSmallReplyLimit);
        ADD_FAILURE() << "no failure";
    } catch (const TransferError& e) {
        EXPECT_EQ(e.errorClass(), TransferErrorClass::CouldNotBind);
    }
    try {
        http.Get("http://h/unscripted", kSmallReplyLimit);
        ADD_FAILURE() << "no failure";
    } catch (const TransferError& e) {
        EXPECT_EQ(e.errorClass(), TransferErrorClass::Other);
        EXPECT_STREQ(e.what(), "HTTP/1.1 404 Not Found");
    }
    std::string sunk;
    http.GetToSink("http://h/list.txt", [&](const char* d, std::size_t n) { sunk.append(d, n); });
    EXPECT_EQ(sunk, "second");
    EXPECT_THROW(http.GetToSink("http://h/list.txt",
                                [](const char*, std::size_t) { throw ProgramEnd(kExitOk); }),
                 ProgramEnd);
    http.Disconnect();
    EXPECT_THAT(http.Events(),
                ElementsAre("TEXT http://h/list.txt", "TEXT http://h/list.txt",
                            "GET http://h/list.txt", "GET http://h/bind", "GET http://h/unscripted",
                            "SINK http://h/list.txt", "SINK http://h/list.txt", "DISCONNECT"));
    EXPECT_EQ(http.Disconnects(), 1);
}

TEST(ScriptedTransfer, FtpLogsInOnceUntilDisconnectedAndRecordsUploads) {
    test::ScriptedFtpClient ftp;
    ftp.Reply("Vantorell/Update.ver", "1.91");
    ftp.FailPut("Vantorell/Users/Lumidor/x.txt", TransferErrorClass::SocketHandle);

    ftp.FailConnect(TransferErrorClass::Other);
    EXPECT_THROW(ftp.Connect(), TransferError);
    EXPECT_FALSE(ftp.Connected());
    ftp.AllowConnect();

    ftp.Connect();
    ftp.Connect();
    EXPECT_EQ(ftp.Get("Vantorell/Update.ver", kSmallReplyLimit), "1.91");
    ftp.Put("raport", "Vantorell/Users/Lumidor/r.txt");
    EXPECT_THROW(ftp.Put("raport", "Vantorell/Users/Lumidor/x.txt"), TransferError);
    ftp.Disconnect();
    EXPECT_THROW(ftp.Get("brak.txt", kSmallReplyLimit), TransferError);  // logs in again first

    EXPECT_EQ(ftp.Logins(), 2);
    EXPECT_EQ(ftp.ConnectCalls(), 3);  // transfers log in without calling Connect()
    EXPECT_EQ(ftp.Disconnects(), 1);
    EXPECT_THAT(ftp.Uploads(), ElementsAre(Pair("Vantorell/Users/Lumidor/r.txt", "raport")));
    EXPECT_THAT(ftp.Events(), ElementsAre("CONNECT", "CONNECT", "GET Vantorell/Update.ver",
                                          "PUT Vantorell/Users/Lumidor/r.txt",
                                          "PUT Vantorell/Users/Lumidor/x.txt", "DISCONNECT",
                                          "CONNECT", "GET brak.txt"));
}

TEST(ScriptedTransfer, BreaksOffAfterPartOfABodyAndAnswersAnyRequest) {
    test::ScriptedHttpClient http;
    http.Reply(test::kAnyRequest, "any");
    http.Reply("http://h/own", "own");
    http.Fail("http://h/broken", TransferErrorClass::SocketHandle, "reset", "first half");
    http.SetChunkSize(6);
    std::vector<std::uint64_t> progress;
    http.SetProgressHandler([&](std::uint64_t bytes) { progress.push_back(bytes); });

    std::string sunk;
    const DataSink sink = [&](const char* d, std::size_t n) { sunk.append(d, n); };
    try {
        http.GetToSink("http://h/broken", sink);
        ADD_FAILURE() << "no failure";
    } catch (const TransferError& e) {
        EXPECT_EQ(e.errorClass(), TransferErrorClass::SocketHandle);
        EXPECT_STREQ(e.what(), "reset");
    }
    EXPECT_EQ(sunk, "first half");
    EXPECT_THAT(progress, ElementsAre(6, 10));
    EXPECT_EQ(http.Get("http://h/own", kSmallReplyLimit), "own");
    EXPECT_EQ(http.Get("http://h/elsewhere", kSmallReplyLimit), "any");
    EXPECT_THAT(http.Requests(),
                ElementsAre("http://h/broken", "http://h/own", "http://h/elsewhere"));

    test::ScriptedFtpClient ftp;
    ftp.Fail(test::kAnyRequest, TransferErrorClass::CouldNotBind, "bind");
    ftp.SetProxy({});
    ftp.SetProxy({});
    EXPECT_THROW(ftp.Get("a.txt", kSmallReplyLimit), TransferError);
    EXPECT_EQ(ftp.ProxyCalls(), 2);
    EXPECT_EQ(http.ProxyCalls(), 0);
}

}  // namespace
}  // namespace vantorell
