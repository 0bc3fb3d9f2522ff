// Transfer clients for core tests: they answer from a script and record what they were told.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "transfer/Transfer.h"

namespace vantorell::test {

using Reply = std::variant<std::string, TransferError>;

// A scripted TransferError is thrown as itself, so callers see the same class and text. Otherwise
// the scripted body is returned.
inline std::string Answer(const Reply& reply) {
    if (const auto* error = std::get_if<TransferError>(&reply)) throw *error;
    return std::get<std::string>(reply);
}

// Every GET form takes the next scripted reply, in order, and records its URL in urls even when
// that reply is an error.
class RecordingHttp : public IHttpClient {
public:
    std::deque<Reply> replies;  // answers to the next requests, in order
    std::vector<std::string> urls;
    // Counts Disconnect calls. SetProxy likewise keeps the last settings and counts its calls in
    // proxyCalls.
    int disconnects = 0;
    ProxySettings proxy;
    int proxyCalls = 0;
    ProgressHandler progress;

    std::string Get(const std::string& url) override { return Next(url); }
    void GetToSink(const std::string& url, const DataSink& sink) override {
        std::string body = Next(url);
        sink(body.data(), body.size());
    }
    std::string GetText(const std::string& url) override { return Next(url); }
    void Disconnect() override { ++disconnects; }
    void SetProxy(const ProxySettings& p) override {
        proxy = p;
        ++proxyCalls;
    }
    void SetProgressHandler(ProgressHandler handler) override { progress = std::move(handler); }

private:
    std::string Next(const std::string& url) {
        urls.push_back(url);
        // Running out of replies fails the call with TransferErrorClass::Other rather than
        // returning an empty body.
        if (replies.empty()) throw TransferError(TransferErrorClass::Other, "no reply scripted");
        Reply r = replies.front();
        replies.pop_front();
        return Answer(r);
    }
};

// Serves files from a map keyed by exact remote path, so data stored by Put can be read back by a
// later Get. Connect and Disconnect only count and toggle connected.
class RecordingFtp : public IFtpClient {
public:
    std::map<std::string, Reply> files;  // remote path -> content or failure
    std::vector<std::string> gets;
    std::string host, user, password;
    bool passive = true;
    bool connected = false;
    int connects = 0;
    ProxySettings proxy;
    int proxyCalls = 0;
    ProgressHandler progress;

    void SetHost(const std::string& h) override { host = h; }
    std::string Host() const override { return host; }
    void SetAccount(const std::string& u, const std::string& p) override {
        user = u;
        password = p;
    }
    void SetPassive(bool p) override { passive = p; }
    bool Passive() const override { return passive; }
    void SetProxy(const ProxySettings& p) override {
        proxy = p;
        ++proxyCalls;
    }
    bool Connected() const override { return connected; }
    void Connect() override {
        ++connects;
        connected = true;
    }
    std::string Get(const std::string& remotePath) override {
        gets.push_back(remotePath);
        auto it = files.find(remotePath);
        // An unknown path throws an Other error with an FTP-style 550 text.
        if (it == files.end())
            throw TransferError(TransferErrorClass::Other, "550 " + remotePath + ": not found");
        return Answer(it->second);
    }
    void GetToSink(const std::string& remotePath, const DataSink& sink) override {
        // This goes through Get, so a sink download is also recorded in gets and fails in the same
        // way.
        std::string body = Get(remotePath);
        sink(body.data(), body.size());
    }
    void Put(const std::string& data, const std::string& remotePath) override {
        files.insert_or_assign(remotePath, Reply(data));
    }
    void Disconnect() override { connected = false; }
    void SetProgressHandler(ProgressHandler handler) override { progress = std::move(handler); }
};

}  // namespace vantorell::test
