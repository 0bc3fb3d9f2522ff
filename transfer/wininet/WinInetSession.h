// The WinINet handles and the read loop shared by the HTTP and the FTP client.
#pragma once

#include "platform/win32/WinApi.h"
// clang-format off
#include <wininet.h>
// clang-format on

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "transfer/Transfer.h"
#include "transfer/wininet/WinInetTransfer.h"

namespace vantorell::wininet_detail {

struct HandleCloser {
    void operator()(void* handle) const { InternetCloseHandle(handle); }
};
// An HINTERNET closed with its owner; closing a connection handle also ends its connection.
using Handle = std::unique_ptr<void, HandleCloser>;

// The text of a Win32 or WinINet error in UTF-8; for an error the server's reply stands for,
// that reply.
std::string ErrorText(DWORD code);
// Throws the TransferError of the error code (its class from the table, its text).
[[noreturn]] void Fail(DWORD code);
// Fail(GetLastError()).
[[noreturn]] void FailLast();

struct HttpUrl {
    bool secure = false;
    std::string host;
    INTERNET_PORT port = 0;
    std::string target;  // path and query, "/" at least
};
// Splits an encoded http:// or https:// address; throws TransferError (Other) on any other
// scheme or an address without a host.
HttpUrl ParseHttpUrl(const std::string& url);

// "host" or "host:port" (the default port when none is given).
void SplitHost(const std::string& text, INTERNET_PORT defaultPort, std::string& host,
               INTERNET_PORT& port);

// Sets the client's time-outs on a WinINet handle (a session, a connection or a request).
void ApplyTimeouts(HINTERNET handle, const WinInetOptions& options);

// One WinINet session with the client's time-outs, and (for FTP) the open login.
struct Session {
    // proxy: "host:port", or empty for direct connections (the system's proxy is never used).
    Session(const WinInetOptions& options, const std::string& proxy);

    Handle internet;
    Handle connection;  // declared after internet: closed first
};

// The stall rule: fewer than stallBytesPerSecond on average over stallSeconds fails.
class StallWatch {
public:
    explicit StallWatch(const WinInetOptions& options);
    void Moved(std::uint64_t bytes);

private:
    const WinInetOptions& options_;
    std::chrono::steady_clock::time_point windowStart_;
    std::uint64_t windowBytes_ = 0;
};

// Hands bytes to the sink; a sink's exception becomes a TransferError (Other) with its message,
// a program end stays one.
void Deliver(const DataSink& sink, const char* data, std::size_t size);

// Reads an open HTTP request or FTP file to its end into sink (when given), reporting progress
// and watching for stalls; returns the bytes read. askFirst: ask how much is waiting before
// each read, so that a read never waits for more than the server has sent.
std::uint64_t ReadBody(HINTERNET file, bool askFirst, const DataSink* sink,
                       const ProgressHandler& progress, const WinInetOptions& options);

}  // namespace vantorell::wininet_detail
