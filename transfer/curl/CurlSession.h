// One libcurl easy handle, the multi handle that drives it and the callbacks around it, shared
// by the HTTP and the FTP client.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/Transfer.h"
#include "transfer/curl/CurlTransfer.h"

namespace vantorell::curl_detail {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

// Bytes libcurl reads from an FTP data connection at a time (its default is 16 KiB).
inline constexpr long kFtpReceiveBufferBytes = 256L * 1024;

// Throws TransferError (Other) when curl refuses an option.
void Check(CURLcode code);

// The state of one transfer while libcurl's callbacks run: where its bytes go, the reply's
// status and headers, and what went wrong inside a callback.
struct TransferState {
    // Clears the state for a new transfer (see CurlSession::Perform).
    void Reset(const DataSink* sink, const std::string* upload, bool http,
               const ReplyStartHandler* start, std::uint64_t requestedOffset);
    // Points the handle's callbacks, error text and progress events at this state.
    void Attach(CURL* h);
    // The ended transfer was a redirect that names its target.
    bool Redirected(CURLcode code) const;
    // Throws what the ended transfer's result and state say went wrong (TransferError, or what
    // a callback threw); nothing when it went through.
    void ThrowIfFailed(CURLcode code) const;

    // Told the bytes of the transfer so far at every progress event; what it throws aborts the
    // transfer and goes on to its caller.
    const ProgressHandler* progress = nullptr;
    std::uint64_t bytesNow = 0;

    const DataSink* sink_ = nullptr;
    const std::string* upload_ = nullptr;
    std::size_t uploadPos_ = 0;
    bool http_ = false;
    long status_ = 0;
    std::string statusLine_;
    std::string location_;
    std::string lastReply_;  // FTP: the server's last reply line
    bool refusedBody_ = false;
    const ReplyStartHandler* start_ = nullptr;
    std::uint64_t requestedOffset_ = 0;
    bool bodyStarted_ = false;
    // Headers of the last reply that tell a resumed download where it stands.
    std::string etag_;
    std::string lastModified_;
    std::string contentRange_;
    std::exception_ptr sinkError_;
    std::exception_ptr progressError_;
    std::array<char, CURL_ERROR_SIZE> errorBuffer_{};

private:
    // Where the body of the reply begins, from its status and headers; throws when a partial
    // reply names another range than the one asked for.
    ReplyStart StartOfBody() const;
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static size_t OnRead(char* buffer, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);
};

// Sets up a handle of a batch for a GET of url (URL, headers, ...) after the session's own
// options; returns the header list the handle uses until its transfer ends.
using PrepareBatchHandle = std::function<Slist(CURL* h, const std::string& url)>;

class CurlSession {
public:
    explicit CurlSession(const CurlOptions& options);
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // Resets the handle (open connections stay) and applies the options every transfer shares.
    CURL* Begin();
    // Runs the prepared transfer; received bytes go to sink, upload (when given) is sent.
    // An HTTP reply status other than 2xx fails, except a redirect that names its target when
    // redirects is true: it returns, with nothing given to sink (Status(), Location()).
    // Throws TransferError.
    // start, when given, learns before the first byte of the body where it begins:
    // requestedOffset for an FTP get and for an HTTP reply 206 (which must say so in its
    // Content-Range), 0 for any other HTTP reply.
    void Perform(const DataSink* sink, const std::string* upload, bool http,
                 bool redirects = false, const ReplyStartHandler* start = nullptr,
                 std::uint64_t requestedOffset = 0);
    // Runs the HTTP GETs of gets over the session's connections and TLS sessions, up to
    // parallel at a time, started in list order; each handle is set up by prepare. A redirect
    // is followed as a single GET follows it (RedirectToFollow). finished learns of each end as
    // it comes (error nullptr: it went through). The progress handler receives the bytes of all
    // running transfers together. What finished or the progress handler throws stops the
    // transfers still running and goes on.
    void PerformEach(const std::vector<BatchGet>& gets, std::size_t parallel,
                     const PrepareBatchHandle& prepare, const BatchFinished& finished);
    long Status() const { return state_.status_; }
    const std::string& StatusLine() const { return state_.statusLine_; }
    const std::string& Location() const { return state_.location_; }
    // Replaces the handle, which closes its connections. TLS sessions and resolved names are
    // kept, so that the next connection resumes its TLS session instead of a full handshake.
    void Close();
    void SetProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }
    CURL* Handle() const { return handle_.get(); }

private:
    // The options every transfer shares, on a freshly reset handle.
    void ApplyOptions(CURL* h, TransferState& state);
    // Runs the handle's transfer to its end; returns its result.
    CURLcode Drive();
    // Waits for the multi handle's sockets; idleBefore carries over between calls.
    void Wait(bool& idleBefore);

    CurlOptions options_;
    // Declared in the order of their lifetimes: the share outlives every handle that uses it.
    ShareHandle share_;
    MultiHandle multi_;  // holds the open connections
    EasyHandle handle_;
    ProgressHandler progress_;
    TransferState state_;  // of the running transfer of handle_
};

}  // namespace vantorell::curl_detail
