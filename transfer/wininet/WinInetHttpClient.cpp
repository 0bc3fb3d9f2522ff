#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/win32/WideText.h"
#include "transfer/wininet/WinInetSession.h"
#include "transfer/wininet/WinInetTransfer.h"

namespace vantorell {

using wininet_detail::FailLast;
using wininet_detail::Handle;

namespace {

// A header of the reply as text; nothing when the reply has none.
std::optional<std::string> QueryText(HINTERNET request, DWORD info) {
    DWORD size = 0;
    HttpQueryInfoA(request, info, nullptr, &size, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::vector<char> buffer(size + 1);
    if (!HttpQueryInfoA(request, info, buffer.data(), &size, nullptr)) return std::nullopt;
    return std::string(buffer.data(), size);
}

// "HTTP/1.1 404 Not Found": the first line of the reply.
std::string StatusLine(HINTERNET request, DWORD status) {
    if (auto headers = QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF)) {
        const std::string line = headers->substr(0, headers->find_first_of("\r\n"));
        if (line.compare(0, 5, "HTTP/") == 0) return line;
    }
    return "HTTP status " + std::to_string(status);
}

std::optional<std::uint64_t> ContentLength(HINTERNET request) {
    const auto text = QueryText(request, HTTP_QUERY_CONTENT_LENGTH);
    if (!text || text->empty() || text->size() > 19) return std::nullopt;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    return std::stoull(*text);
}

// Sent with every request, with the session's User-Agent.
std::string RequestHeaders(const HttpRequestOptions& options, bool form) {
    std::string headers = "Accept: text/html, */*\r\n";
    headers += form ? "Content-Type: application/x-www-form-urlencoded\r\n"
                    : "Content-Type: text/html\r\n";
    headers += "Accept-Charset: ISO-8859-1\r\n";
    if (options.fresh) headers += "Cache-Control: no-cache\r\nPragma: no-cache\r\n";
    return headers;
}

}  // namespace

WinInetHttpClient::WinInetHttpClient(platform::ICodePage& codePage, WinInetOptions options)
    : codePage_(codePage), options_(options) {}

WinInetHttpClient::~WinInetHttpClient() = default;

std::string WinInetHttpClient::Get(const std::string& url, std::size_t maxBytes,
                                   const HttpRequestOptions& options) {
    std::string body;
    Run(url, AppendWithin(body, maxBytes), options, nullptr);
    return body;
}

void WinInetHttpClient::GetToSink(const std::string& url, const DataSink& sink,
                                  const HttpRequestOptions& options) {
    Run(url, sink, options, nullptr);
}

std::string WinInetHttpClient::GetText(const std::string& url, std::size_t maxBytes,
                                       const HttpRequestOptions& options) {
    std::string body;
    const std::string contentType = Run(url, AppendWithin(body, maxBytes), options, nullptr);
    return DecodeReplyText(body, contentType, codePage_);
}

std::string WinInetHttpClient::Post(const std::string& url, const std::string& form,
                                    std::size_t maxBytes) {
    std::string body;
    Run(url, AppendWithin(body, maxBytes), {}, &form);
    return body;
}

void WinInetHttpClient::Disconnect() {
    session_.reset();
}

void WinInetHttpClient::SetProxy(const ProxySettings& proxy) {
    // The proxy belongs to the session: the next transfer opens one with the new proxy.
    session_.reset();
    proxy_ = proxy;
}

std::string WinInetHttpClient::Run(const std::string& url, const DataSink& sink,
                                   const HttpRequestOptions& options, const std::string* form) {
    std::string current = url;
    for (int hops = 0;; ++hops) {
        std::string location;
        std::string statusLine;
        const std::string contentType = RunOnce(current, sink, options, form, location, statusLine);
        if (location.empty()) return contentType;
        // A form is never sent on to another address.
        const auto next =
            form != nullptr ? std::nullopt : RedirectToFollow(current, location, hops);
        if (!next) throw RedirectNotFollowed(statusLine, current, location, hops);
        current = *next;
    }
}

std::string WinInetHttpClient::RunOnce(const std::string& url, const DataSink& sink,
                                       const HttpRequestOptions& options, const std::string* form,
                                       std::string& location, std::string& statusLine) {
    location.clear();
    const wininet_detail::HttpUrl target = wininet_detail::ParseHttpUrl(EncodeHttpUrl(url));
    const bool viaProxy = proxy_.use && !proxy_.host.empty();
    if (!session_) {
        session_ = std::make_unique<wininet_detail::Session>(
            options_, viaProxy ? proxy_.host + ":" + std::to_string(proxy_.port) : "");
    }

    Handle connection(InternetConnectA(session_->internet.get(), target.host.c_str(), target.port,
                                       nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) FailLast();
    wininet_detail::ApplyTimeouts(connection.get(), options_);
    // No cookies, no authentication towards the server, no redirects followed by WinINet
    // itself (Run asks the core which to follow), nothing from or into the cache.
    DWORD flags = INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH |
                  INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE |
                  INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
    if (target.secure) flags |= INTERNET_FLAG_SECURE;
    // WinINet answers a proxy's challenge only when it may authenticate by itself, and it
    // sends the proxy account only then (in the tunnel request for HTTPS, too).
    if (viaProxy && proxy_.auth) flags &= ~static_cast<DWORD>(INTERNET_FLAG_NO_AUTH);
    Handle request(HttpOpenRequestA(connection.get(), form != nullptr ? "POST" : "GET",
                                    target.target.c_str(), "HTTP/1.1", nullptr, nullptr, flags, 0));
    if (!request) FailLast();
    wininet_detail::ApplyTimeouts(request.get(), options_);
    if (target.secure) {
        // The chain and the host name are checked; revocation lists are not fetched (the
        // same checks as the Linux client's).
        DWORD security = 0;
        DWORD size = sizeof(security);
        InternetQueryOptionA(request.get(), INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
        security |= SECURITY_FLAG_IGNORE_REVOCATION;
        if (!InternetSetOptionA(request.get(), INTERNET_OPTION_SECURITY_FLAGS, &security,
                                sizeof(security)))
            FailLast();
    }
    if (viaProxy && proxy_.auth) {
        // Basic authentication towards the proxy, sent with the request.
        std::wstring user = platform::win32::Wide(proxy_.user);
        std::wstring password = platform::win32::Wide(proxy_.password);
        if (!InternetSetOptionW(request.get(), INTERNET_OPTION_PROXY_USERNAME, user.data(),
                                static_cast<DWORD>(user.size())) ||
            !InternetSetOptionW(request.get(), INTERNET_OPTION_PROXY_PASSWORD, password.data(),
                                static_cast<DWORD>(password.size())))
            FailLast();
    }
    const std::string headers = RequestHeaders(options, form != nullptr);
    if (!HttpSendRequestA(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                          form != nullptr ? const_cast<char*>(form->data()) : nullptr,
                          form != nullptr ? static_cast<DWORD>(form->size()) : 0))
        FailLast();

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr))
        FailLast();
    // The body of an error reply is not the file asked for: it never reaches the sink. A
    // redirect goes back to Run, which asks the core whether to follow it.
    if (IsRedirectStatus(static_cast<long>(status))) {
        location = QueryText(request.get(), HTTP_QUERY_LOCATION).value_or("");
        statusLine = StatusLine(request.get(), status);
        if (!location.empty()) return {};
    }
    if (status < 200 || status > 299)
        throw TransferError(TransferErrorClass::Other, StatusLine(request.get(), status));

    const std::optional<std::uint64_t> length = ContentLength(request.get());
    const std::string contentType = QueryText(request.get(), HTTP_QUERY_CONTENT_TYPE).value_or("");
    const std::uint64_t received =
        wininet_detail::ReadBody(request.get(), true, &sink, progress_, options_);
    // A body cut off before the length the reply announced is a failure, not a shorter file.
    if (length && received < *length) {
        throw TransferError(TransferErrorClass::Other, "Transfer closed with " +
                                                           std::to_string(*length - received) +
                                                           " bytes remaining to read");
    }
    return contentType;
}

}  // namespace vantorell
