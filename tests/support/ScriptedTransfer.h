// Scripted doubles of the two transfer clients: replies or failures by URL / remote path, a
// record of every request in order, and progress reports like the real clients make.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transfer/Transfer.h"

namespace vantorell::test {

// One scripted answer: the reply's bytes, or a failure of a class (after body, when it has
// bytes, has been delivered: a transfer that breaks off part way).
struct ScriptedReply {
    std::string body;
    std::optional<TransferErrorClass> error;
    std::string message;
};

// The key of answers for every request that has none of its own.
inline constexpr char kAnyRequest[] = "*";

// Answers by key. The answers given for one key are used in order; the last one keeps
// answering every later request. A key with no answers takes those of kAnyRequest.
class ScriptedReplies {
public:
    void Add(const std::string& key, ScriptedReply reply) {
        replies_[key].push_back(std::move(reply));
    }
    // The next answer for key; a failure of class Other with missingMessage when none is scripted.
    ScriptedReply Next(const std::string& key, const std::string& missingMessage);

private:
    std::map<std::string, std::vector<ScriptedReply>> replies_;
};

// Hands body to sink in chunks and reports the bytes so far after each; rethrows a sink's
// exception as TransferError of class Other (a ProgramEnd passes unchanged), as the real
// clients do.
void DeliverScripted(const std::string& body, std::size_t chunkSize, const DataSink* sink,
                     const ProgressHandler& progress);

class ScriptedHttpClient : public IHttpClient {
public:
    void Reply(const std::string& url, std::string body) {
        replies_.Add(url, {std::move(body), {}, {}});
    }
    // Fails after partialBody has been delivered.
    void Fail(const std::string& url, TransferErrorClass errorClass,
              std::string message = "scripted failure", std::string partialBody = {}) {
        replies_.Add(url, {std::move(partialBody), errorClass, std::move(message)});
    }
    // Bytes handed to a sink (and reported as progress) at a time.
    void SetChunkSize(std::size_t size) { chunkSize_ = size; }
    // GetEach then ends the transfers of a batch in this order of their positions in it, as
    // parallel transfers can end (positions it leaves out follow in list order); without one
    // it runs them one at a time, as the interface's default does.
    void SetBatchOrder(std::vector<std::size_t> order) { batchOrder_ = std::move(order); }
    // The parallel count of the last GetEach; 0 before any.
    std::size_t BatchParallel() const { return batchParallel_; }

    // "GET <url>", "SINK <url>" (GetToSink), "TEXT <url>" (GetText), "POST <url>",
    // "DISCONNECT", in order.
    const std::vector<std::string>& Events() const { return events_; }
    // The URLs asked for, in order.
    const std::vector<std::string>& Requests() const { return requests_; }
    // The URLs asked for with a fresh copy requested, in order.
    const std::vector<std::string>& FreshRequests() const { return freshRequests_; }
    // The forms posted, in order.
    const std::vector<std::string>& Forms() const { return forms_; }
    int Disconnects() const { return disconnects_; }
    const ProxySettings& Proxy() const { return proxy_; }
    int ProxyCalls() const { return proxyCalls_; }
    // The handler the caller installed, to play progress events into it.
    const ProgressHandler& Progress() const { return progress_; }

    // Unscripted URLs fail with "HTTP/1.1 404 Not Found" (class Other). GetText returns the
    // scripted bytes unchanged: script it with UTF-8 text.
    std::string Get(const std::string& url, std::size_t maxBytes,
                    const HttpRequestOptions& options = {}) override;
    void GetToSink(const std::string& url, const DataSink& sink,
                   const HttpRequestOptions& options = {}) override;
    std::string GetText(const std::string& url, std::size_t maxBytes,
                        const HttpRequestOptions& options = {}) override;
    std::string Post(const std::string& url, const std::string& form,
                     std::size_t maxBytes) override;
    void GetEach(const std::vector<BatchGet>& gets, std::size_t parallel,
                 const BatchFinished& finished) override;
    void Disconnect() override;
    void SetProxy(const ProxySettings& proxy) override {
        proxy_ = proxy;
        ++proxyCalls_;
    }
    void SetProgressHandler(ProgressHandler handler) override { progress_ = std::move(handler); }

private:
    std::string Transfer(const std::string& verb, const std::string& url, const DataSink* sink,
                         const HttpRequestOptions& options);

    std::vector<std::size_t> batchOrder_;
    std::size_t batchParallel_ = 0;
    ScriptedReplies replies_;
    std::size_t chunkSize_ = 1024;
    std::vector<std::string> events_;
    std::vector<std::string> requests_;
    std::vector<std::string> freshRequests_;
    std::vector<std::string> forms_;
    int disconnects_ = 0;
    ProxySettings proxy_;
    int proxyCalls_ = 0;
    ProgressHandler progress_;
};

class ScriptedFtpClient : public IFtpClient {
public:
    void Reply(const std::string& remotePath, std::string body) {
        replies_.Add(remotePath, {std::move(body), {}, {}});
    }
    // Fails after partialBody has been delivered.
    void Fail(const std::string& remotePath, TransferErrorClass errorClass,
              std::string message = "scripted failure", std::string partialBody = {}) {
        replies_.Add(remotePath, {std::move(partialBody), errorClass, std::move(message)});
    }
    // Every login fails with this until AllowConnect().
    void FailConnect(TransferErrorClass errorClass, std::string message = "530 Login incorrect.") {
        connectFailure_ = ScriptedReply{{}, errorClass, std::move(message)};
    }
    void AllowConnect() { connectFailure_.reset(); }
    // Every upload to remotePath fails.
    void FailPut(const std::string& remotePath, TransferErrorClass errorClass,
                 std::string message = "553 Could not create file.") {
        putFailures_[remotePath] = ScriptedReply{{}, errorClass, std::move(message)};
    }
    void SetChunkSize(std::size_t size) { chunkSize_ = size; }

    // "CONNECT" (a login attempt), "GET <path>", "SINK <path>", "PUT <path>", "DISCONNECT", in
    // order. A transfer while not connected logs in first, as the real client does.
    const std::vector<std::string>& Events() const { return events_; }
    // The remote paths of the transfers (gets and puts), in order.
    const std::vector<std::string>& Requests() const { return requests_; }
    // Successful uploads: remote path and bytes, in order.
    const std::vector<std::pair<std::string, std::string>>& Uploads() const { return uploads_; }
    int Logins() const { return logins_; }
    // Every call of Connect(), also while connected (where it does nothing).
    int ConnectCalls() const { return connectCalls_; }
    int Disconnects() const { return disconnects_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const ProxySettings& Proxy() const { return proxy_; }
    int ProxyCalls() const { return proxyCalls_; }
    const ProgressHandler& Progress() const { return progress_; }

    void SetHost(const std::string& host) override { host_ = host; }
    std::string Host() const override { return host_; }
    void SetAccount(const std::string& user, const std::string& password) override {
        user_ = user;
        password_ = password;
    }
    void SetPassive(bool passive) override { passive_ = passive; }
    bool Passive() const override { return passive_; }
    void SetProxy(const ProxySettings& proxy) override {
        proxy_ = proxy;
        ++proxyCalls_;
    }
    bool Connected() const override { return connected_; }
    // Unscripted paths fail with "550 No such file or directory." (class Other).
    void Connect() override;
    std::string Get(const std::string& remotePath, std::size_t maxBytes) override;
    void GetToSink(const std::string& remotePath, const DataSink& sink) override;
    void Put(const std::string& data, const std::string& remotePath) override;
    void Disconnect() override;
    void SetProgressHandler(ProgressHandler handler) override { progress_ = std::move(handler); }

private:
    void LogIn();  // what Connect() does, but not counted as a call
    std::string Transfer(const std::string& verb, const std::string& path, const DataSink* sink);

    ScriptedReplies replies_;
    std::optional<ScriptedReply> connectFailure_;
    std::map<std::string, ScriptedReply> putFailures_;
    std::size_t chunkSize_ = 1024;
    std::vector<std::string> events_;
    std::vector<std::string> requests_;
    std::vector<std::pair<std::string, std::string>> uploads_;
    int logins_ = 0;
    int connectCalls_ = 0;
    int disconnects_ = 0;
    std::string host_;
    std::string user_;
    std::string password_;
    bool passive_ = true;
    bool connected_ = false;
    ProxySettings proxy_;
    int proxyCalls_ = 0;
    ProgressHandler progress_;
};

}  // namespace vantorell::test
