#include "transfer/curl/CurlSession.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vantorell {

namespace {

struct ClassOfCode {
    CURLcode code;
    TransferErrorClass errorClass;
};

// The local socket failures; every other result code (refused or broken connections, time-outs,
// error replies, denied logins, missing remote files, TLS failures, ...) is Other.
constexpr ClassOfCode kCurlErrorClasses[] = {
    // A local address or port could not be bound: the outgoing interface, or the listening
    // port of an active FTP data connection.
    {CURLE_INTERFACE_FAILED, TransferErrorClass::CouldNotBind},
    {CURLE_FTP_PORT_FAILED, TransferErrorClass::CouldNotBind},
    // Data that could not all be sent through the local socket.
    {CURLE_SEND_ERROR, TransferErrorClass::SocketHandle},
};

}  // namespace

TransferErrorClass CurlErrorClass(int curlCode) {
    for (const auto& entry : kCurlErrorClasses) {
        if (entry.code == curlCode) return entry.errorClass;
    }
    return TransferErrorClass::Other;
}

namespace curl_detail {

void Check(CURLcode code) {
    if (code != CURLE_OK) {
        throw TransferError(TransferErrorClass::Other, curl_easy_strerror(code));
    }
}

namespace {

EasyHandle NewHandle() {
    EasyHandle handle(curl_easy_init());
    if (!handle) throw TransferError(TransferErrorClass::Other, "libcurl could not be initialised");
    return handle;
}

MultiHandle NewMulti() {
    MultiHandle multi(curl_multi_init());
    if (!multi) throw TransferError(TransferErrorClass::Other, "libcurl could not be initialised");
    return multi;
}

// TLS sessions and resolved names outlive the handles, which are replaced to close connections.
ShareHandle NewShare() {
    ShareHandle share(curl_share_init());
    if (!share ||
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
        throw TransferError(TransferErrorClass::Other, "libcurl could not be initialised");
    }
    return share;
}

bool IsSuccess(long status) {
    return status >= 200 && status <= 299;
}

std::string TrimLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace

CurlSession::CurlSession(const CurlOptions& options)
    : options_(options), share_(NewShare()), multi_(NewMulti()), handle_(NewHandle()) {}

void TransferState::Attach(CURL* h) {
    errorBuffer_[0] = '\0';
    Check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_.data()));
    Check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TransferState::OnWrite));
    Check(curl_easy_setopt(h, CURLOPT_WRITEDATA, this));
    Check(curl_easy_setopt(h, CURLOPT_READFUNCTION, &TransferState::OnRead));
    Check(curl_easy_setopt(h, CURLOPT_READDATA, this));
    Check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TransferState::OnHeader));
    Check(curl_easy_setopt(h, CURLOPT_HEADERDATA, this));
    Check(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    Check(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferState::OnProgress));
    Check(curl_easy_setopt(h, CURLOPT_XFERINFODATA, this));
}

void CurlSession::ApplyOptions(CURL* h, TransferState& state) {
    curl_easy_reset(h);
    state.Attach(h);
    Check(curl_easy_setopt(h, CURLOPT_SHARE, share_.get()));
    // No signals: the program is single-threaded but hosts a GUI event loop.
    Check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    Check(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options_.connectTimeoutSeconds));
    Check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options_.stallBytesPerSecond));
    Check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options_.stallSeconds));
    // A server that answers no command (FTP) is as stuck as one that sends no data.
    Check(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, options_.stallSeconds));
    Check(curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, options_.stallSeconds * 1000L));
}

CURL* CurlSession::Begin() {
    CURL* h = handle_.get();
    ApplyOptions(h, state_);
    return h;
}

void CurlSession::Close() {
    EasyHandle freshHandle = NewHandle();
    MultiHandle freshMulti = NewMulti();
    // The easy handle goes first (it is in no multi handle between transfers); cleaning up the
    // multi handle closes the connections it holds.
    handle_ = std::move(freshHandle);
    multi_ = std::move(freshMulti);
}

void CurlSession::Wait(bool& idleBefore) {
    CURLM* m = multi_.get();
    // Between two steps of a transfer libcurl can hold no socket to wait on: after an FTP
    // server's reply to EPSV/PASV the data connection is not opened yet. A wait then lasts
    // until the next timer (a second or more) with nothing to end it early, so the next
    // step runs at once instead.
    fd_set readSet;
    fd_set writeSet;
    fd_set errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    int maxFd = -1;
    curl_multi_fdset(m, &readSet, &writeSet, &errorSet, &maxFd);
    const bool idle = maxFd < 0;
    if (idle && !idleBefore) {
        idleBefore = true;
        return;
    }
    idleBefore = idle;
    // Still no socket: a short nap keeps the loop from spinning. Otherwise libcurl's own
    // timers end the wait early when they are due.
    const int waitMs = idle ? 1 : 1000;
    curl_multi_poll(m, nullptr, 0, waitMs, nullptr);
}

CURLcode CurlSession::Drive() {
    CURL* h = handle_.get();
    CURLM* m = multi_.get();
    if (curl_multi_add_handle(m, h) != CURLM_OK) {
        throw TransferError(TransferErrorClass::Other, "libcurl could not start the transfer");
    }
    CURLcode result = CURLE_OK;
    bool finished = false;
    bool idleBefore = false;
    while (true) {
        int running = 0;
        const CURLMcode step = curl_multi_perform(m, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                result = message->data.result;
                finished = true;
            }
        }
        if (step != CURLM_OK) {
            curl_multi_remove_handle(m, h);
            throw TransferError(TransferErrorClass::Other, curl_multi_strerror(step));
        }
        if (finished || running == 0) break;
        Wait(idleBefore);
    }
    curl_multi_remove_handle(m, h);
    if (!finished) {
        throw TransferError(TransferErrorClass::Other, "the transfer ended without a result");
    }
    return result;
}

void TransferState::Reset(const DataSink* sink, const std::string* upload, bool http,
                          const ReplyStartHandler* start, std::uint64_t requestedOffset) {
    sink_ = sink;
    upload_ = upload;
    uploadPos_ = 0;
    http_ = http;
    status_ = 0;
    statusLine_.clear();
    location_.clear();
    lastReply_.clear();
    refusedBody_ = false;
    start_ = start;
    requestedOffset_ = requestedOffset;
    bodyStarted_ = false;
    etag_.clear();
    lastModified_.clear();
    contentRange_.clear();
    sinkError_ = nullptr;
    progressError_ = nullptr;
    bytesNow = 0;
}

bool TransferState::Redirected(CURLcode code) const {
    return http_ && !progressError_ && !sinkError_ && (code == CURLE_OK || refusedBody_) &&
           IsRedirectStatus(status_) && !location_.empty();
}

void TransferState::ThrowIfFailed(CURLcode code) const {
    if (progressError_) std::rethrow_exception(progressError_);
    if (sinkError_) {
        try {
            std::rethrow_exception(sinkError_);
        } catch (const std::exception& e) {
            throw TransferError(TransferErrorClass::Other, e.what());
        }
    }
    if (http_ && (code == CURLE_OK || refusedBody_) && !IsSuccess(status_)) {
        throw TransferError(
            TransferErrorClass::Other,
            statusLine_.empty() ? "HTTP status " + std::to_string(status_) : statusLine_);
    }
    if (code != CURLE_OK) {
        std::string message =
            errorBuffer_[0] != '\0' ? std::string(errorBuffer_.data()) : curl_easy_strerror(code);
        // libcurl names only the code of an FTP refusal ("RETR response: 550"); the server's
        // own words say what it refused.
        if (!http_ && (lastReply_.starts_with('4') || lastReply_.starts_with('5')))
            message += ": " + lastReply_;
        throw TransferError(CurlErrorClass(code), message);
    }
}

void CurlSession::Perform(const DataSink* sink, const std::string* upload, bool http,
                          bool redirects, const ReplyStartHandler* start,
                          std::uint64_t requestedOffset) {
    state_.Reset(sink, upload, http, start, requestedOffset);
    state_.progress = &progress_;
    CURLcode code = CURLE_OK;
    try {
        code = Drive();
    } catch (...) {
        state_.sink_ = nullptr;
        state_.upload_ = nullptr;
        state_.start_ = nullptr;
        throw;
    }
    state_.sink_ = nullptr;
    state_.upload_ = nullptr;
    state_.start_ = nullptr;
    if (redirects && state_.Redirected(code)) return;
    state_.ThrowIfFailed(code);
}

namespace {

// One handle of a batch and the state of its transfer.
struct Lane {
    EasyHandle handle = NewHandle();
    TransferState state;
    Slist headers;
    ProgressHandler progress;
    std::size_t index = 0;
    std::string url;  // the address asked now: the GET's own, or where it was redirected
    int hops = 0;
    bool busy = false;
};

}  // namespace

void CurlSession::PerformEach(const std::vector<BatchGet>& gets, std::size_t parallel,
                              const PrepareBatchHandle& prepare, const BatchFinished& finished) {
    CURLM* m = multi_.get();
    std::vector<std::unique_ptr<Lane>> lanes;
    for (std::size_t i = 0; i < std::min(gets.size(), std::max<std::size_t>(parallel, 1)); ++i)
        lanes.push_back(std::make_unique<Lane>());
    // Whatever ends the batch, no handle of it stays in the multi handle.
    struct Detach {
        CURLM* m;
        std::vector<std::unique_ptr<Lane>>& lanes;
        ~Detach() {
            for (auto& lane : lanes)
                if (lane->busy) curl_multi_remove_handle(m, lane->handle.get());
        }
    } detach{m, lanes};

    // The progress handler sees the bytes of the running transfers together.
    auto reportProgress = [this, &lanes](std::uint64_t) {
        std::uint64_t total = 0;
        for (const auto& lane : lanes)
            if (lane->busy) total += lane->state.bytesNow;
        if (progress_) progress_(total);
    };
    auto start = [&](Lane& lane) {
        CURL* h = lane.handle.get();
        ApplyOptions(h, lane.state);
        lane.headers = prepare(h, lane.url);
        const ReplyStartHandler& replyStart = gets[lane.index].start;
        lane.state.Reset(&gets[lane.index].sink, nullptr, true, replyStart ? &replyStart : nullptr,
                         0);
        lane.progress = reportProgress;
        lane.state.progress = &lane.progress;
        if (curl_multi_add_handle(m, h) != CURLM_OK)
            throw TransferError(TransferErrorClass::Other, "libcurl could not start the transfer");
        lane.busy = true;
    };
    std::size_t next = 0;
    bool idleBefore = false;
    while (true) {
        for (auto& lane : lanes) {
            if (lane->busy || next == gets.size()) continue;
            lane->index = next++;
            lane->url = gets[lane->index].url;
            lane->hops = 0;
            start(*lane);
        }
        const bool anyBusy =
            std::any_of(lanes.begin(), lanes.end(), [](const auto& lane) { return lane->busy; });
        if (!anyBusy) return;

        int active = 0;
        const CURLMcode step = curl_multi_perform(m, &active);
        if (step != CURLM_OK)
            throw TransferError(TransferErrorClass::Other, curl_multi_strerror(step));
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Lane* done = nullptr;
            for (auto& lane : lanes)
                if (lane->busy && lane->handle.get() == message->easy_handle) done = lane.get();
            if (done == nullptr) continue;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(m, done->handle.get());
            done->busy = false;
            std::optional<TransferError> error;
            if (done->state.Redirected(result)) {
                const auto target = RedirectToFollow(done->url, done->state.location_, done->hops);
                if (target) {
                    done->url = *target;
                    ++done->hops;
                    start(*done);
                    continue;
                }
                error = RedirectNotFollowed(done->state.statusLine_, done->url,
                                            done->state.location_, done->hops);
            } else {
                try {
                    done->state.ThrowIfFailed(result);
                } catch (const TransferError& e) {
                    error = e;
                }
            }
            finished(done->index, error ? &*error : nullptr);
        }
        // A lane that has just come free starts its next transfer at once: waiting first
        // would hold it until another transfer's socket stirs, a good part of a round trip.
        const bool laneToFill =
            next < gets.size() &&
            std::any_of(lanes.begin(), lanes.end(), [](const auto& lane) { return !lane->busy; });
        if (active > 0 && !laneToFill) Wait(idleBefore);
    }
}

ReplyStart TransferState::StartOfBody() const {
    ReplyStart start;
    if (!http_) {
        start.offset = requestedOffset_;
        return start;
    }
    if (status_ == 206) {
        // "bytes <first>-<last>/<size>": the body must go on where the file here ends.
        unsigned long long first = 0;
        char unit[8] = {};
        if (std::sscanf(contentRange_.c_str(), "%7s %llu-", unit, &first) != 2 ||
            std::string(unit) != "bytes" || first != requestedOffset_ || first == 0)
            throw std::runtime_error("Serwer przysłał inną część pliku (" + contentRange_ + ")");
        start.offset = first;
    }
    // A weak ETag may not ask for a range; the date of the file may.
    start.validator = !etag_.empty() && !etag_.starts_with("W/") ? etag_ : lastModified_;
    return start;
}

size_t TransferState::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto& s = *static_cast<TransferState*>(self);
    const size_t bytes = size * count;
    // The body of an error reply is not the file asked for: it never reaches the sink.
    if (s.http_ && !IsSuccess(s.status_)) {
        s.refusedBody_ = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!s.bodyStarted_ && bytes > 0) {
        s.bodyStarted_ = true;
        if (s.start_ != nullptr && *s.start_) {
            try {
                (*s.start_)(s.StartOfBody());
            } catch (...) {
                s.sinkError_ = std::current_exception();
                return CURL_WRITEFUNC_ERROR;
            }
        }
    }
    if (s.sink_ == nullptr || bytes == 0) return bytes;
    try {
        (*s.sink_)(data, bytes);
    } catch (...) {
        s.sinkError_ = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

size_t TransferState::OnRead(char* buffer, size_t size, size_t count, void* self) {
    auto& s = *static_cast<TransferState*>(self);
    if (s.upload_ == nullptr) return 0;
    const size_t n = std::min(size * count, s.upload_->size() - s.uploadPos_);
    std::memcpy(buffer, s.upload_->data() + s.uploadPos_, n);
    s.uploadPos_ += n;
    return n;
}

size_t TransferState::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& s = *static_cast<TransferState*>(self);
    const size_t bytes = size * count;
    // Every status line (a proxy's, an interim 1xx) replaces the one before; the last one
    // before the body is the reply's.
    if (s.http_ && bytes > 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        s.statusLine_ = TrimLineEnd(std::string(data, bytes));
        const auto blank = s.statusLine_.find(' ');
        s.status_ = blank == std::string::npos ? 0 : std::atol(s.statusLine_.c_str() + blank + 1);
        s.location_.clear();
        s.etag_.clear();
        s.lastModified_.clear();
        s.contentRange_.clear();
    } else if (s.http_ && bytes > 9 && strncasecmp(data, "Location:", 9) == 0) {
        s.location_ = TrimLineEnd(std::string(data + 9, bytes - 9));
        s.location_.erase(0, s.location_.find_first_not_of(" \t"));
    } else if (!s.http_ && bytes >= 4 && std::isdigit(static_cast<unsigned char>(data[0])) &&
               (data[3] == ' ' || data[3] == '-')) {
        s.lastReply_ = TrimLineEnd(std::string(data, bytes));
    } else if (s.http_) {
        // What a resumed download needs of the reply.
        const std::string line = TrimLineEnd(std::string(data, bytes));
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto value = line.find_first_not_of(" \t", colon + 1);
            const std::string text = value == std::string::npos ? "" : line.substr(value);
            if (name == "etag")
                s.etag_ = text;
            else if (name == "last-modified")
                s.lastModified_ = text;
            else if (name == "content-range")
                s.contentRange_ = text;
        }
    }
    return bytes;
}

int TransferState::OnProgress(void* self, curl_off_t, curl_off_t dlNow, curl_off_t,
                            curl_off_t ulNow) {
    auto& s = *static_cast<TransferState*>(self);
    s.bytesNow = static_cast<std::uint64_t>(s.upload_ != nullptr ? ulNow : dlNow);
    if (s.progress == nullptr || !*s.progress) return 0;
    try {
        (*s.progress)(s.bytesNow);
    } catch (...) {
        s.progressError_ = std::current_exception();
        return 1;  // aborts the transfer; the handler's exception goes on to the caller
    }
    return 0;
}

}  // namespace curl_detail
}  // namespace vantorell
