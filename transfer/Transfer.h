// The transfer channel: one HTTP client and one FTP client, both long-lived, both reused
// between transfers. Backends (libcurl on Linux) live outside the core; the core sees only
// these interfaces and TransferError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vantorell {

// The three classes of transfer failure, narrowest first.
enum class TransferErrorClass {
    CouldNotBind,  // a socket that could not be bound
    SocketHandle,  // any other error of the local socket handle
    Other,         // everything else: refused, broken, timed out, error replies, ...
};

class TransferError : public std::runtime_error {
public:
    TransferError(TransferErrorClass errorClass, const std::string& message)
        : std::runtime_error(message), errorClass_(errorClass) {}
    TransferErrorClass errorClass() const { return errorClass_; }

private:
    TransferErrorClass errorClass_;
};

// Receives the bytes of a streamed transfer; throws to stop it (the exception reaches the
// caller of the transfer as TransferError of class Other, carrying the exception's message).
using DataSink = std::function<void(const char* data, std::size_t size)>;

// Upper bounds of the replies that are read whole into memory: a reply that passes its bound
// fails as a TransferError of class Other, so that a server cannot fill the memory.
// A module's index; the obsolete-file list; the module list; the version file and the report
// endpoint's answer.
inline constexpr std::size_t kIndexReplyLimit = std::size_t{32} << 20;
inline constexpr std::size_t kObsoleteListReplyLimit = std::size_t{4} << 20;
inline constexpr std::size_t kModuleListReplyLimit = std::size_t{1} << 20;
inline constexpr std::size_t kSmallReplyLimit = std::size_t{64} << 10;

// Percent-encodes what an HTTP address cannot carry as it stands (blanks, controls, bytes
// outside ASCII, ...); "%" and the address's own syntax are left alone.
std::string EncodeHttpUrl(const std::string& url);

// A sink that hands the bytes on to sink and throws std::length_error, before handing any on,
// once more than maxBytes would have come.
DataSink PassWithin(DataSink sink, std::uint64_t maxBytes);

// A sink that appends to body and throws std::length_error once body would pass maxBytes.
DataSink AppendWithin(std::string& body, std::size_t maxBytes);

// The text of a reply read whole, in UTF-8: a UTF-8 byte-order mark decides (and is dropped),
// then the charset of contentType when the bytes are valid in it, then the system's ANSI code
// page.
std::string DecodeReplyText(const std::string& body, const std::string& contentType,
                            platform::ICodePage& codePage);

// What one HTTP request asks beyond its address.
struct HttpRequestOptions {
    // A fresh copy from the server itself: caches on the way (a proxy's, the server's own) are
    // asked not to answer from what they keep (Cache-Control and Pragma "no-cache"). The files
    // that say what is current (lists, indexes, the version file) must never be stale.
    bool fresh = false;
};
inline constexpr HttpRequestOptions kFresh{true};

// Redirects: the HTTP clients follow one only to the same server (scheme, host and port), as a
// tree moved to another path there, and at most kMaxRedirects in a row. Any other redirect
// fails, naming where it led.
inline constexpr int kMaxRedirects = 5;
// Whether a reply status is a redirect that names its target in Location.
bool IsRedirectStatus(long status);
// The absolute address that location (absolute, or relative to url) names from url.
std::string ResolveLocation(const std::string& url, const std::string& location);
// The address to follow from url for a redirect to location; nullopt when it leads elsewhere
// than the same server, or hops (redirects already followed) has reached kMaxRedirects.
std::optional<std::string> RedirectToFollow(const std::string& url, const std::string& location,
                                            int hops);
// The failure of a redirect that is not followed: its status line and its target.
TransferError RedirectNotFollowed(const std::string& statusLine, const std::string& url,
                                  const std::string& location, int hops);

// Called on every progress event with the bytes of the running transfer so far.
using ProgressHandler = std::function<void(std::uint64_t bytesSoFar)>;

// A streamed get that continues a file of which the first bytes are here already.
struct ResumeFrom {
    std::uint64_t offset = 0;  // the bytes here; 0 asks for the whole file
    // Over HTTP the validator (ETag or Last-Modified) of the reply those bytes came from: the
    // server sends the rest only while the file is still that version (If-Range).
    std::string ifRange;
};

// Where the body of a streamed reply begins in the file, and what names the file's version on
// the server; known before the first byte of the body.
struct ReplyStart {
    std::uint64_t offset = 0;  // 0: the whole file follows
    // Over HTTP the reply's strong ETag, otherwise its Last-Modified; empty when it has neither
    // (and over FTP).
    std::string validator;
};
using ReplyStartHandler = std::function<void(const ReplyStart&)>;

// Told of each end of a batch of transfers as it comes: error is nullptr when the transfer went
// through. What it throws stops the transfers still running and goes on to the batch's caller.
using BatchFinished = std::function<void(std::size_t index, const TransferError* error)>;

// One GET of a batch: its address and what takes its bytes.
struct BatchGet {
    std::string url;
    DataSink sink;
    // When set, learns where the body begins (always at its first byte here) and the reply's
    // validator before the first byte, as GetFromToSink's start does.
    ReplyStartHandler start = {};
};

struct ProxySettings {
    bool use = false;
    std::string host;
    int port = 0;
    bool auth = false;
    std::string user;
    std::string password;
};

class IHttpClient {
public:
    virtual ~IHttpClient() = default;
    // GET of url; the whole body in memory, at most maxBytes of it. Throws TransferError on any
    // failure, including a reply status other than success and a longer body.
    virtual std::string Get(const std::string& url, std::size_t maxBytes,
                            const HttpRequestOptions& options = {}) = 0;
    // GET of url streamed into sink.
    virtual void GetToSink(const std::string& url, const DataSink& sink,
                           const HttpRequestOptions& options = {}) = 0;
    // GET of url streamed into sink that continues the file from resume.offset when the server
    // can (a range request with If-Range); start learns where the body begins before its first
    // byte. This default always fetches the whole file.
    virtual void GetFromToSink(const std::string& url, const ResumeFrom& resume,
                               const ReplyStartHandler& start, const DataSink& sink);
    // GET of url as text into UTF-8 (DecodeReplyText). At most maxBytes are received.
    virtual std::string GetText(const std::string& url, std::size_t maxBytes,
                                const HttpRequestOptions& options = {}) = 0;
    // POST of form (application/x-www-form-urlencoded) to url; the reply's body, at most
    // maxBytes of it. Redirects are not followed. Throws TransferError like Get.
    virtual std::string Post(const std::string& url, const std::string& form,
                             std::size_t maxBytes) = 0;
    // The GETs of gets streamed into their sinks, up to parallel at a time, started in list
    // order; finished learns of each end. The progress handler receives the bytes of all the
    // running transfers together. This default runs them one at a time.
    virtual void GetEach(const std::vector<BatchGet>& gets, std::size_t parallel,
                         const BatchFinished& finished);
    virtual void Disconnect() = 0;
    virtual void SetProxy(const ProxySettings& proxy) = 0;
    virtual void SetProgressHandler(ProgressHandler handler) = 0;
};

class IFtpClient {
public:
    virtual ~IFtpClient() = default;
    virtual void SetHost(const std::string& host) = 0;  // "host" or "host:port"
    virtual std::string Host() const = 0;
    virtual void SetAccount(const std::string& user, const std::string& password) = 0;
    virtual void SetPassive(bool passive) = 0;
    virtual bool Passive() const = 0;
    // Handed over as the settings give them; the FTP client does not use a proxy.
    virtual void SetProxy(const ProxySettings& proxy) = 0;
    virtual bool Connected() const = 0;
    // Connects and logs in unless already connected; throws TransferError.
    virtual void Connect() = 0;
    // Binary get of a remote path as it stands, never resuming; at most maxBytes of it.
    virtual std::string Get(const std::string& remotePath, std::size_t maxBytes) = 0;
    virtual void GetToSink(const std::string& remotePath, const DataSink& sink) = 0;
    // A get that continues the file from resume.offset (REST), with start as for HTTP; this
    // default always fetches the whole file.
    virtual void GetFromToSink(const std::string& remotePath, const ResumeFrom& resume,
                               const ReplyStartHandler& start, const DataSink& sink);
    // Upload of the given bytes to a remote path, replacing a remote file of that name.
    virtual void Put(const std::string& data, const std::string& remotePath) = 0;
    virtual void Disconnect() = 0;
    virtual void SetProgressHandler(ProgressHandler handler) = 0;
};

}  // namespace vantorell
