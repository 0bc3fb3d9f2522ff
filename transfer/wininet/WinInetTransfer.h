// The WinINet backend of the transfer channel (the Windows program's): one WinINet session per
// client, reused between transfers; the FTP client keeps its login open between transfers.
// This header needs no Windows header, so that callers stay free of them.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "transfer/Transfer.h"

namespace vantorell {

struct WinInetOptions {
    long connectTimeoutSeconds = 30;
    // A transfer that moves less than stallBytesPerSecond on average for stallSeconds fails as a
    // stall, and so does a server that sends nothing at all for stallSeconds.
    long stallSeconds = 60;
    long stallBytesPerSecond = 1024;
};

// The failure class of a Win32 or WinINet error code.
TransferErrorClass WinInetErrorClass(unsigned long errorCode);

namespace wininet_detail {
class Session;
}

class WinInetHttpClient : public IHttpClient {
public:
    // codePage decodes text replies; it must outlive the client.
    explicit WinInetHttpClient(platform::ICodePage& codePage, WinInetOptions options = {});
    ~WinInetHttpClient() override;
    WinInetHttpClient(const WinInetHttpClient&) = delete;
    WinInetHttpClient& operator=(const WinInetHttpClient&) = delete;

    std::string Get(const std::string& url, std::size_t maxBytes,
                    const HttpRequestOptions& options = {}) override;
    void GetToSink(const std::string& url, const DataSink& sink,
                   const HttpRequestOptions& options = {}) override;
    std::string GetText(const std::string& url, std::size_t maxBytes,
                        const HttpRequestOptions& options = {}) override;
    std::string Post(const std::string& url, const std::string& form,
                     std::size_t maxBytes) override;
    void Disconnect() override;
    void SetProxy(const ProxySettings& proxy) override;
    void SetProgressHandler(ProgressHandler handler) override { progress_ = std::move(handler); }

private:
    // A GET (or the POST of form), following the redirects the core allows; returns the
    // reply's Content-Type.
    std::string Run(const std::string& url, const DataSink& sink, const HttpRequestOptions& options,
                    const std::string* form);
    // One request. A redirect that names its target returns that target in location, with
    // nothing given to sink, and its status line in statusLine.
    std::string RunOnce(const std::string& url, const DataSink& sink,
                        const HttpRequestOptions& options, const std::string* form,
                        std::string& location, std::string& statusLine);

    platform::ICodePage& codePage_;
    WinInetOptions options_;
    ProxySettings proxy_;
    ProgressHandler progress_;
    std::unique_ptr<wininet_detail::Session> session_;  // opened on the first transfer
};

class WinInetFtpClient : public IFtpClient {
public:
    explicit WinInetFtpClient(WinInetOptions options = {});
    ~WinInetFtpClient() override;
    WinInetFtpClient(const WinInetFtpClient&) = delete;
    WinInetFtpClient& operator=(const WinInetFtpClient&) = delete;

    void SetHost(const std::string& host) override;
    std::string Host() const override { return host_; }
    void SetAccount(const std::string& user, const std::string& password) override;
    void SetPassive(bool passive) override;
    bool Passive() const override { return passive_; }
    void SetProxy(const ProxySettings& proxy) override { proxy_ = proxy; }
    bool Connected() const override;
    void Connect() override;
    std::string Get(const std::string& remotePath, std::size_t maxBytes) override;
    void GetToSink(const std::string& remotePath, const DataSink& sink) override;
    void Put(const std::string& data, const std::string& remotePath) override;
    void Disconnect() override;
    void SetProgressHandler(ProgressHandler handler) override { progress_ = std::move(handler); }

private:
    void Receive(const std::string& remotePath, const DataSink& sink);

    WinInetOptions options_;
    std::string host_;
    std::string user_;
    std::string password_;
    bool passive_ = true;
    ProxySettings proxy_;  // kept as handed over; FTP goes direct
    ProgressHandler progress_;
    std::unique_ptr<wininet_detail::Session> session_;  // the login, while connected
};

}  // namespace vantorell
