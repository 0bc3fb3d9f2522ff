// The libcurl backend of the transfer channel: one long-lived easy handle per client, reused
// between transfers so that an FTP login (and an HTTP keep-alive connection) carries over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "transfer/Transfer.h"

namespace vantorell {

struct CurlOptions {
    long connectTimeoutSeconds = 30;
    // A transfer that moves less than stallBytesPerSecond on average for stallSeconds fails as a
    // stall: a silent server, or one that drips a few bytes at a time, must not hold a run.
    // A server that answers no FTP command for stallSeconds fails the same way.
    long stallSeconds = 60;
    long stallBytesPerSecond = 1024;
};

// The failure class of a libcurl result code (a CURLcode given as int, so that callers need
// no curl header).
TransferErrorClass CurlErrorClass(int curlCode);

namespace curl_detail {
class CurlSession;
class TrustStore;
}

class CurlHttpClient : public IHttpClient {
public:
    // codePage decodes text replies; it must outlive the client.
    explicit CurlHttpClient(platform::ICodePage& codePage, CurlOptions options = {});
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    std::string Get(const std::string& url, std::size_t maxBytes,
                    const HttpRequestOptions& options = {}) override;
    void GetToSink(const std::string& url, const DataSink& sink,
                   const HttpRequestOptions& options = {}) override;
    void GetFromToSink(const std::string& url, const ResumeFrom& resume,
                       const ReplyStartHandler& start, const DataSink& sink) override;
    std::string GetText(const std::string& url, std::size_t maxBytes,
                        const HttpRequestOptions& options = {}) override;
    std::string Post(const std::string& url, const std::string& form,
                     std::size_t maxBytes) override;
    // Over the client's connections, TLS sessions and proxy, up to parallel connections at once.
    void GetEach(const std::vector<BatchGet>& gets, std::size_t parallel,
                 const BatchFinished& finished) override;
    void Disconnect() override;
    void SetProxy(const ProxySettings& proxy) override;
    void SetProgressHandler(ProgressHandler handler) override;

private:
    // A GET (or the POST of form), following the redirects the core allows; returns the
    // reply's Content-Type.
    // A range request (resume) asks for the rest of a file, and start learns where the body
    // begins.
    std::string Run(const std::string& url, const DataSink& sink, const HttpRequestOptions& options,
                    const std::string* form, const ResumeFrom* resume = nullptr,
                    const ReplyStartHandler* start = nullptr);
    // One request; a redirect returns with its status and Location in the session.
    std::string RunOnce(const std::string& url, const DataSink& sink,
                        const HttpRequestOptions& options, const std::string* form,
                        const ResumeFrom* resume, const ReplyStartHandler* start);

    platform::ICodePage& codePage_;
    ProxySettings proxy_;
    // Declared before the session: the connections it holds refer to the store.
    std::unique_ptr<curl_detail::TrustStore> trust_;
    std::unique_ptr<curl_detail::CurlSession> session_;
};

class CurlFtpClient : public IFtpClient {
public:
    explicit CurlFtpClient(CurlOptions options = {});
    ~CurlFtpClient() override;
    CurlFtpClient(const CurlFtpClient&) = delete;
    CurlFtpClient& operator=(const CurlFtpClient&) = delete;

    void SetHost(const std::string& host) override;
    std::string Host() const override { return host_; }
    void SetAccount(const std::string& user, const std::string& password) override;
    void SetPassive(bool passive) override { passive_ = passive; }
    bool Passive() const override { return passive_; }
    void SetProxy(const ProxySettings& proxy) override { proxy_ = proxy; }
    bool Connected() const override { return connected_; }
    void Connect() override;
    std::string Get(const std::string& remotePath, std::size_t maxBytes) override;
    void GetToSink(const std::string& remotePath, const DataSink& sink) override;
    void GetFromToSink(const std::string& remotePath, const ResumeFrom& resume,
                       const ReplyStartHandler& start, const DataSink& sink) override;
    void Put(const std::string& data, const std::string& remotePath) override;
    void Disconnect() override;
    void SetProgressHandler(ProgressHandler handler) override;

private:
    void Prepare(const std::string& remotePath);
    // Runs the prepared transfer; the connection counts as open only after a success.
    void Run(const DataSink* sink, const std::string* upload,
             const ReplyStartHandler* start = nullptr, std::uint64_t offset = 0);

    std::string host_;
    std::string user_;
    std::string password_;
    bool passive_ = true;
    bool connected_ = false;
    ProxySettings proxy_;  // kept as handed over; FTP goes direct
    std::unique_ptr<curl_detail::CurlSession> session_;
};

}  // namespace vantorell
