// The failure classes of the WinINet clients' errors.
#include <gtest/gtest.h>

#include "transfer/wininet/WinInetSession.h"

namespace vantorell {
namespace {

// The two address errors map to CouldNotBind and the two socket-resource errors map to
// SocketHandle. Every WinINet connection, timeout, login and certificate error falls into Other.
TEST(WinInetErrorClass, LocalSocketFailuresAreSortedOut) {
    struct Case {
        unsigned long code;
        TransferErrorClass errorClass;
    };
    for (const Case& c : {Case{WSAEADDRINUSE, TransferErrorClass::CouldNotBind},
                          Case{WSAEADDRNOTAVAIL, TransferErrorClass::CouldNotBind},
                          Case{WSAENOTSOCK, TransferErrorClass::SocketHandle},
                          Case{WSAENOBUFS, TransferErrorClass::SocketHandle},
                          Case{ERROR_INTERNET_CANNOT_CONNECT, TransferErrorClass::Other},
                          Case{ERROR_INTERNET_TIMEOUT, TransferErrorClass::Other},
                          Case{ERROR_INTERNET_CONNECTION_RESET, TransferErrorClass::Other},
                          Case{ERROR_INTERNET_LOGIN_FAILURE, TransferErrorClass::Other},
                          Case{ERROR_INTERNET_EXTENDED_ERROR, TransferErrorClass::Other},
                          Case{ERROR_INTERNET_INVALID_CA, TransferErrorClass::Other}}) {
        EXPECT_EQ(WinInetErrorClass(c.code), c.errorClass) << c.code;
    }
}

TEST(WinInetErrorClass, MessagesNameTheErrorOrTheServersReply) {
    // Whether or not the system has a text for it, the code is in the message.
    const std::string message = wininet_detail::ErrorText(ERROR_INTERNET_TIMEOUT);
    // 12002 is the decimal value of ERROR_INTERNET_TIMEOUT.
    EXPECT_NE(message.find("12002"), std::string::npos) << message;
}

TEST(WinInetUrl, AddressesAreEncodedAndSplit) {
    using wininet_detail::ParseHttpUrl;
    // Spaces and the UTF-8 bytes of ż (C5 BC) are percent-encoded, while an existing %20 is kept
    // rather than encoded again.
    EXPECT_EQ(EncodeHttpUrl("http://h/a b/ż?x=1%20"), "http://h/a%20b/%C5%BC?x=1%20");
    // The fragment is dropped from the target, and plain http defaults to port 80.
    const auto plain = ParseHttpUrl("http://example.test/a/b.bin?x=1#frag");
    EXPECT_FALSE(plain.secure);
    EXPECT_EQ(plain.host, "example.test");
    EXPECT_EQ(plain.port, 80);
    EXPECT_EQ(plain.target, "/a/b.bin?x=1");
    const auto secure = ParseHttpUrl("https://localhost:8443");
    EXPECT_TRUE(secure.secure);
    EXPECT_EQ(secure.host, "localhost");
    EXPECT_EQ(secure.port, 8443);
    // A URL without a path gets "/" as its target.
    EXPECT_EQ(secure.target, "/");
    // Rejected in turn: another scheme, an empty host, port 0, a port above 65535, a non-numeric
    // port and embedded credentials.
    for (const char* bad : {"ftp://h/x", "http:///x", "http://h:0/x", "http://h:99999/x",
                            "http://h:8a/x", "http://user:pw@h/x"}) {
        EXPECT_THROW(ParseHttpUrl(bad), TransferError) << bad;
    }
}

}  // namespace
}  // namespace vantorell
