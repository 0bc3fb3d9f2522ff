#include "transfer/wininet/WinInetSession.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/WideText.h"

namespace vantorell {

namespace {

struct ClassOfError {
    DWORD code;
    TransferErrorClass errorClass;
};

// The local socket failures; every other error (refused or broken connections, time-outs,
// error replies, denied logins, missing remote files, certificate failures, ...) is Other.
// Data that could not be sent through the socket counts as a socket handle error too, but
// WinINet has no code of its own for it: the upload loop raises it where a write fails.
constexpr ClassOfError kWinInetErrorClasses[] = {
    // A local address or port could not be bound: the outgoing interface, or the listening
    // port of an active FTP data connection.
    {WSAEADDRINUSE, TransferErrorClass::CouldNotBind},
    {WSAEADDRNOTAVAIL, TransferErrorClass::CouldNotBind},
    // The socket handle itself failed.
    {WSAENOTSOCK, TransferErrorClass::SocketHandle},
    {WSAEBADF, TransferErrorClass::SocketHandle},
    {WSAEMFILE, TransferErrorClass::SocketHandle},
    {WSAENOBUFS, TransferErrorClass::SocketHandle},
    {WSAESHUTDOWN, TransferErrorClass::SocketHandle},
};

std::string TrimEnd(std::string text) {
    while (!text.empty() && std::strchr(" \t\r\n.", text.back()) != nullptr) text.pop_back();
    return text;
}

// The server's last reply (FTP), its final line without the line end.
std::string LastResponse() {
    DWORD error = 0;
    std::vector<wchar_t> buffer(4096);
    DWORD length = static_cast<DWORD>(buffer.size());
    if (!InternetGetLastResponseInfoW(&error, buffer.data(), &length)) return {};
    length = std::min<DWORD>(length, static_cast<DWORD>(buffer.size()));
    std::string text = TrimEnd(platform::win32::Utf8(std::wstring(buffer.data(), length)));
    const auto lineStart = text.find_last_of('\n');
    return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

}  // namespace

TransferErrorClass WinInetErrorClass(unsigned long errorCode) {
    for (const auto& entry : kWinInetErrorClasses) {
        if (entry.code == errorCode) return entry.errorClass;
    }
    return TransferErrorClass::Other;
}

namespace wininet_detail {

std::string ErrorText(DWORD code) {
    if (code == ERROR_INTERNET_EXTENDED_ERROR) {
        if (std::string reply = LastResponse(); !reply.empty()) return reply;
    }
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"wininet.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (buffer != nullptr) {
        text = TrimEnd(platform::win32::Utf8(std::wstring(buffer, length)));
        LocalFree(buffer);
    }
    const std::string number = "error " + std::to_string(code);
    return text.empty() ? "WinINet " + number : text + " (" + number + ")";
}

void Fail(DWORD code) {
    throw TransferError(WinInetErrorClass(code), ErrorText(code));
}

void FailLast() {
    Fail(GetLastError());
}

void SplitHost(const std::string& text, INTERNET_PORT defaultPort, std::string& host,
               INTERNET_PORT& port) {
    host = text;
    port = defaultPort;
    const auto colon = text.rfind(':');
    const auto bracket = text.rfind(']');
    if (colon == std::string::npos || (bracket != std::string::npos && bracket > colon)) return;
    const std::string digits = text.substr(colon + 1);
    unsigned long value = 0;
    const bool number =
        !digits.empty() && digits.size() <= 5 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (number) value = std::stoul(digits);
    if (!number || value == 0 || value > 65535)
        throw TransferError(TransferErrorClass::Other,
                            "Port number was not a decimal number between 1 and 65535");
    host = text.substr(0, colon);
    port = static_cast<INTERNET_PORT>(value);
}

HttpUrl ParseHttpUrl(const std::string& url) {
    HttpUrl parsed;
    std::string rest;
    if (url.compare(0, 7, "http://") == 0) {
        rest = url.substr(7);
    } else if (url.compare(0, 8, "https://") == 0) {
        parsed.secure = true;
        rest = url.substr(8);
    } else {
        throw TransferError(TransferErrorClass::Other, "Protocol not supported: " + url);
    }
    const auto end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    if (authority.find('@') != std::string::npos)
        throw TransferError(TransferErrorClass::Other,
                            "Credentials in the address are not supported");
    SplitHost(authority, parsed.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT,
              parsed.host, parsed.port);
    if (parsed.host.empty())
        throw TransferError(TransferErrorClass::Other, "No host part in the URL");
    parsed.target = end == std::string::npos ? "/" : rest.substr(end);
    if (const auto hash = parsed.target.find('#'); hash != std::string::npos)
        parsed.target.erase(hash);
    if (parsed.target.empty() || parsed.target[0] != '/') parsed.target.insert(0, "/");
    return parsed;
}

namespace {

void SetTimeout(HINTERNET handle, DWORD option, long seconds) {
    // Some WinINet builds take a time-out only on the handle that uses it, others pass it on
    // from the session: it is set on every level.
    DWORD milliseconds = static_cast<DWORD>(seconds) * 1000;
    // An option this WinINet does not know leaves its own default in force.
    InternetSetOptionW(handle, option, &milliseconds, sizeof(milliseconds));
}

// Not in every SDK's wininet.h.
constexpr DWORD kOptionSecureProtocols = 151;
constexpr DWORD kTls12Client = 0x00000800;
constexpr DWORD kTls13Client = 0x00002000;

}  // namespace

void ApplyTimeouts(HINTERNET handle, const WinInetOptions& options) {
    SetTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, options.connectTimeoutSeconds);
    // A server silent for the stall time fails like one that drips.
    for (DWORD option : {INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT})
        SetTimeout(handle, option, options.stallSeconds);
}

Session::Session(const WinInetOptions& options, const std::string& proxy) {
    // The configured proxy carries every address, local ones included ("<-loopback>").
    internet.reset(InternetOpenA(
        "Mozilla/3.0 (compatible; LUMIDOR)",
        proxy.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY,
        proxy.empty() ? nullptr : proxy.c_str(), proxy.empty() ? nullptr : "<-loopback>", 0));
    if (!internet) FailLast();
    ApplyTimeouts(internet.get(), options);
    // TLS 1.2 or newer, where WinINet lets the protocols be chosen; a system that knows no
    // TLS 1.3 refuses the pair, and then TLS 1.2 alone is asked for.
    DWORD protocols = kTls12Client | kTls13Client;
    if (!InternetSetOptionW(internet.get(), kOptionSecureProtocols, &protocols,
                            sizeof(protocols))) {
        protocols = kTls12Client;
        InternetSetOptionW(internet.get(), kOptionSecureProtocols, &protocols, sizeof(protocols));
    }
}

StallWatch::StallWatch(const WinInetOptions& options)
    : options_(options), windowStart_(std::chrono::steady_clock::now()) {}

void StallWatch::Moved(std::uint64_t bytes) {
    windowBytes_ += bytes;
    const auto elapsed = std::chrono::steady_clock::now() - windowStart_;
    if (elapsed < std::chrono::seconds(options_.stallSeconds)) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (static_cast<double>(windowBytes_) <
        seconds * static_cast<double>(options_.stallBytesPerSecond)) {
        throw TransferError(TransferErrorClass::Other,
                            "Operation too slow. Less than " +
                                std::to_string(options_.stallBytesPerSecond) +
                                " bytes/sec transferred the last " +
                                std::to_string(options_.stallSeconds) + " seconds");
    }
    windowStart_ = std::chrono::steady_clock::now();
    windowBytes_ = 0;
}

void Deliver(const DataSink& sink, const char* data, std::size_t size) {
    try {
        sink(data, size);
    } catch (const std::exception& e) {
        throw TransferError(TransferErrorClass::Other, e.what());
    }
}

std::uint64_t ReadBody(HINTERNET file, bool askFirst, const DataSink* sink,
                       const ProgressHandler& progress, const WinInetOptions& options) {
    std::vector<char> buffer(64 * 1024);
    StallWatch stall(options);
    std::uint64_t total = 0;
    if (progress) progress(0);
    for (;;) {
        DWORD want = static_cast<DWORD>(buffer.size());
        if (askFirst) {
            DWORD waiting = 0;
            if (!InternetQueryDataAvailable(file, &waiting, 0, 0)) FailLast();
            // Nothing waiting may be the end or a slow server: a one-byte read tells which.
            want = std::clamp<DWORD>(waiting, 1, want);
        }
        DWORD got = 0;
        if (!InternetReadFile(file, buffer.data(), want, &got)) FailLast();
        if (got == 0) break;
        total += got;
        if (sink != nullptr) Deliver(*sink, buffer.data(), got);
        if (progress) progress(total);
        stall.Moved(got);
    }
    return total;
}

}  // namespace wininet_detail
}  // namespace vantorell
