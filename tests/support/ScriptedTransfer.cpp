/*
 * Stands in for the HTTP and FTP transfer clients in tests by playing back scripted replies. Each
 * request is first written to events_ and requests_, then takes its answer from a ScriptedReplies
 * store by URL or remote path. Play then hands that answer's bytes through DeliverScripted to the
 * caller's sink and progress handler, and throws the scripted failure, if any, only after that.
 * The FTP double logs in lazily before each transfer or upload and stays connected until
 * Disconnect, so its events show CONNECT where a real client would log in. GetEach either falls
 * back to the interface's default or finishes a batch in a scripted order.
 */
#include "tests/support/ScriptedTransfer.h"

#include <algorithm>
#include <optional>

namespace vantorell::test {

namespace {

void ThrowIfFailure(const ScriptedReply& reply) {
    if (reply.error) throw TransferError(*reply.error, reply.message);
}

// Delivers the reply's bytes, then throws its failure, if any. A failure with no bytes comes
// before any delivery, as a refused transfer does.
std::string Play(const ScriptedReply& reply, std::size_t chunkSize, const DataSink* sink,
                 const ProgressHandler& progress) {
    // A failure with an empty body skips delivery, so the sink and progress handler hear nothing.
    // A success with an empty body still passes through DeliverScripted and reports progress 0
    // once.
    if (!reply.error || !reply.body.empty()) DeliverScripted(reply.body, chunkSize, sink, progress);
    ThrowIfFailure(reply);
    // Only reached on success. Get, GetText and Post ignore this value and return what their sink
    // collected, which AppendWithin bounds by maxBytes.
    return reply.body;
}

}  // namespace

ScriptedReply ScriptedReplies::Next(const std::string& key, const std::string& missingMessage) {
    auto it = replies_.find(key);
    // A key with no entry, or no answers left, uses the answers stored under kAnyRequest.
    if (it == replies_.end() || it->second.empty()) it = replies_.find(kAnyRequest);
    if (it == replies_.end() || it->second.empty()) {
        // Nothing scripted anywhere gives an empty body with class Other, so Play throws at once
        // without delivering anything.
        return {{}, TransferErrorClass::Other, missingMessage};
    }
    ScriptedReply reply = it->second.front();
    // The last answer is never erased, so it keeps answering. With answers A and B for a key,
    // requests get A, B, B, B and so on. A copy is returned because the front entry may be erased.
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return reply;
}

void DeliverScripted(const std::string& body, std::size_t chunkSize, const DataSink* sink,
                     const ProgressHandler& progress) {
    // A chunk size of 0 would never advance, so it is raised to 1.
    const std::size_t step = std::max<std::size_t>(chunkSize, 1);
    std::size_t done = 0;
    // A do-while loop, so an empty body still makes one pass and reports progress 0.
    do {
        // The last chunk is the remainder. A 2500-byte body at 1024 goes out as 1024, 1024 and 452
        // bytes, with progress 1024, 2048 and 2500.
        const std::size_t n = std::min(step, body.size() - done);
        // Put passes no sink, and an empty chunk is never handed over; in both cases only progress
        // is reported.
        if (sink != nullptr && n > 0) {
            try {
                (*sink)(body.data() + done, n);
            } catch (const std::exception& e) {
                // Only std::exception and its subclasses are converted; any other exception from
                // the sink passes through unchanged.
                throw TransferError(TransferErrorClass::Other, e.what());
            }
        }
        done += n;
        if (progress) progress(done);
    } while (done < body.size());
}

// ---- HTTP ------------------------------------------------------------------------------------

std::string ScriptedHttpClient::Transfer(const std::string& verb, const std::string& url,
                                         const DataSink* sink, const HttpRequestOptions& options) {
    // Requests are recorded before their reply is looked up, so failed requests also appear in
    // Events and Requests.
    events_.push_back(verb + " " + url);
    requests_.push_back(url);
    if (options.fresh) freshRequests_.push_back(url);
    const ScriptedReply reply = replies_.Next(url, "HTTP/1.1 404 Not Found");
    return Play(reply, chunkSize_, sink, progress_);
}

std::string ScriptedHttpClient::Get(const std::string& url, std::size_t maxBytes,
                                    const HttpRequestOptions& options) {
    std::string body;
    const DataSink sink = AppendWithin(body, maxBytes);
    Transfer("GET", url, &sink, options);
    return body;
}

void ScriptedHttpClient::GetToSink(const std::string& url, const DataSink& sink,
                                   const HttpRequestOptions& options) {
    Transfer("SINK", url, &sink, options);
}

void ScriptedHttpClient::GetEach(const std::vector<BatchGet>& gets, std::size_t parallel,
                                 const BatchFinished& finished) {
    batchParallel_ = parallel;
    if (batchOrder_.empty()) {
        IHttpClient::GetEach(gets, parallel, finished);
        return;
    }
    std::vector<std::size_t> order;
    // Positions past the end of the batch are dropped, and the unnamed ones follow in list order.
    // With 4 gets and order {2, 7, 0}, they run as 2, 0, 1, 3.
    for (std::size_t i : batchOrder_)
        if (i < gets.size()) order.push_back(i);
    for (std::size_t i = 0; i < gets.size(); ++i)
        if (std::find(order.begin(), order.end(), i) == order.end()) order.push_back(i);
    for (std::size_t i : order) {
        std::optional<TransferError> error;
        try {
            if (gets[i].start)
                GetFromToSink(gets[i].url, ResumeFrom{}, gets[i].start, gets[i].sink);
            else
                GetToSink(gets[i].url, gets[i].sink);
        } catch (const TransferError& e) {
            // Only TransferError is handed to finished; any other exception ends the whole batch.
            error = e;
        }
        // The error pointer is valid only during this call.
        finished(i, error ? &*error : nullptr);
    }
}

std::string ScriptedHttpClient::GetText(const std::string& url, std::size_t maxBytes,
                                        const HttpRequestOptions& options) {
    std::string body;
    const DataSink sink = AppendWithin(body, maxBytes);
    Transfer("TEXT", url, &sink, options);
    return body;
}

std::string ScriptedHttpClient::Post(const std::string& url, const std::string& form,
                                     std::size_t maxBytes) {
    // The form is recorded before the request, so it is kept even when the scripted reply fails.
    forms_.push_back(form);
    std::string body;
    const DataSink sink = AppendWithin(body, maxBytes);
    Transfer("POST", url, &sink, {});
    return body;
}

void ScriptedHttpClient::Disconnect() {
    events_.push_back("DISCONNECT");
    ++disconnects_;
}

// ---- FTP -------------------------------------------------------------------------------------

void ScriptedFtpClient::Connect() {
    // Counted on every call, even while connected, when LogIn returns at once.
    ++connectCalls_;
    LogIn();
}

void ScriptedFtpClient::LogIn() {
    if (connected_) return;
    // The attempt is recorded before the scripted failure is thrown. A failed login therefore
    // still shows CONNECT and leaves connected_ false, so the next transfer tries again.
    events_.push_back("CONNECT");
    if (connectFailure_) ThrowIfFailure(*connectFailure_);
    ++logins_;
    connected_ = true;
}

std::string ScriptedFtpClient::Transfer(const std::string& verb, const std::string& path,
                                        const DataSink* sink) {
    // If the login fails, the transfer itself is never recorded.
    LogIn();
    events_.push_back(verb + " " + path);
    requests_.push_back(path);
    const ScriptedReply reply = replies_.Next(path, "550 No such file or directory.");
    return Play(reply, chunkSize_, sink, progress_);
}

std::string ScriptedFtpClient::Get(const std::string& remotePath, std::size_t maxBytes) {
    std::string body;
    const DataSink sink = AppendWithin(body, maxBytes);
    Transfer("GET", remotePath, &sink);
    return body;
}

void ScriptedFtpClient::GetToSink(const std::string& remotePath, const DataSink& sink) {
    Transfer("SINK", remotePath, &sink);
}

void ScriptedFtpClient::Put(const std::string& data, const std::string& remotePath) {
    LogIn();
    events_.push_back("PUT " + remotePath);
    requests_.push_back(remotePath);
    if (auto it = putFailures_.find(remotePath); it != putFailures_.end()) {
        // Thrown after the PUT is recorded but before any progress; the failed upload never
        // reaches Uploads(). The failure stays in place for every later put to that path.
        ThrowIfFailure(it->second);
    }
    DeliverScripted(data, chunkSize_, nullptr, progress_);
    // Recorded only after every chunk's progress has been reported.
    uploads_.emplace_back(remotePath, data);
}

void ScriptedFtpClient::Disconnect() {
    events_.push_back("DISCONNECT");
    ++disconnects_;
    // Cleared so that the next transfer logs in again, adding a CONNECT event and a login.
    connected_ = false;
}

}  // namespace vantorell::test
