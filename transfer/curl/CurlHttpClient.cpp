/*
 * Carries out HTTP requests over libcurl for the core. Each request goes through Run, which calls
 * RunOnce once per hop; RunOnce resets the session's single handle with Begin, sets it up with
 * PrepareRequest and runs it with Perform. Redirects come back from Perform as normal returns, and
 * Run decides about them through RedirectToFollow. GetEach gives PrepareRequest to the session's
 * PerformEach, which calls it for every handle of the batch, redirect restarts included. The
 * stored proxy_ and the trust store are read afresh by every PrepareRequest call.
 */
#include <cctype>
#include <vector>

#include "transfer/curl/CurlSession.h"
#include "transfer/curl/CurlTransfer.h"
#include "transfer/curl/CurlTrust.h"

namespace vantorell {

using curl_detail::Check;

namespace {

// A range is asked for only together with the validator that keeps it to the same version of
// the file, and only with one that fits in a header line.
std::uint64_t ResumeOffset(const ResumeFrom* resume) {
    // Returns 0 when the pointer is null, the offset is 0, the validator is empty or the validator
    // holds any control byte; 0 means neither Range nor If-Range is sent. For example, offset 1000
    // with a quoted ETag gives 1000, but the same ETag with a tab inside gives 0, and the whole
    // file is fetched.
    if (resume == nullptr || resume->offset == 0 || resume->ifRange.empty()) return 0;
    for (char c : resume->ifRange)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return 0;
    return resume->offset;
}

// The request's own options on a handle the session has set up; returns its header list, which
// must live as long as the transfer.
curl_detail::Slist PrepareRequest(CURL* h, const std::string& url,
                                  const HttpRequestOptions& options, const std::string* form,
                                  const ResumeFrom* resume, const ProxySettings& proxy,
                                  curl_detail::TrustStore& trust) {
    // libcurl copies string options, so this local may end when the function returns. POSTFIELDS
    // below is not copied, so form must outlive the transfer; Run's caller keeps it alive.
    const std::string address = EncodeHttpUrl(url);
    Check(curl_easy_setopt(h, CURLOPT_URL, address.c_str()));
    Check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    if (form != nullptr) {
        Check(curl_easy_setopt(h, CURLOPT_POST, 1L));
        Check(curl_easy_setopt(h, CURLOPT_POSTFIELDS, form->data()));
        Check(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(form->size())));
    } else {
        Check(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    }
    Check(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // Redirects are the core's decision (RedirectToFollow), never libcurl's.
    Check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    Check(curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; LUMIDOR)"));
    std::vector<const char*> fields{"Accept: text/html, */*",
                                    form != nullptr
                                        ? "Content-Type: application/x-www-form-urlencoded"
                                        : "Content-Type: text/html",
                                    "Accept-Charset: ISO-8859-1"};
    if (options.fresh) fields.insert(fields.end(), {"Cache-Control: no-cache", "Pragma: no-cache"});
    // No "Expect: 100-continue" wait before a form is sent.
    if (form != nullptr) fields.push_back("Expect:");
    curl_detail::Slist headers;
    for (const char* header : fields) {
        // curl_slist_append returns null on failure and leaves the old list intact. The head is
        // therefore put back into its owner before the throw, so the list built so far is still
        // freed.
        curl_slist* head = headers.release();
        curl_slist* list = curl_slist_append(head, header);
        headers.reset(list != nullptr ? list : head);
        if (list == nullptr) throw TransferError(TransferErrorClass::Other, "out of memory");
    }
    const std::uint64_t offset = ResumeOffset(resume);
    if (offset > 0) {
        // "1000-" asks for byte 1000 to the end. If the server's version no longer matches
        // If-Range, it answers 200 with the whole file, and StartOfBody then reports offset 0.
        const std::string range = std::to_string(offset) + "-";
        Check(curl_easy_setopt(h, CURLOPT_RANGE, range.c_str()));
        const std::string ifRange = "If-Range: " + resume->ifRange;
        curl_slist* head = headers.release();
        curl_slist* list = curl_slist_append(head, ifRange.c_str());
        headers.reset(list != nullptr ? list : head);
        if (list == nullptr) throw TransferError(TransferErrorClass::Other, "out of memory");
    }
    // libcurl keeps only this pointer. The returned Slist owns the list and must be held until
    // Perform has finished, as RunOnce and the batch lanes do.
    Check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));

    // TLS 1.2 at least; whatever newer the server speaks.
    Check(curl_easy_setopt(h, CURLOPT_SSLVERSION,
                           static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                               static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT)));
    Check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    Check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    trust.Apply(h);

    // A proxy is configured only when use is set and a host is given; otherwise both the settings
    // and any environment proxy are ignored.
    if (proxy.use && !proxy.host.empty()) {
        Check(curl_easy_setopt(h, CURLOPT_PROXY, proxy.host.c_str()));
        Check(curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.port)));
        Check(curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)));
        // The configured proxy carries every address, local ones included.
        Check(curl_easy_setopt(h, CURLOPT_NOPROXY, ""));
        if (proxy.auth) {
            Check(curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)));
            Check(curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy.user.c_str()));
            Check(curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy.password.c_str()));
        }
    } else {
        // No proxy from the environment either.
        Check(curl_easy_setopt(h, CURLOPT_PROXY, ""));
    }
    return headers;
}

}  // namespace

// codePage_ is a reference and must outlive the client. The trust store and the session are owned
// here.
CurlHttpClient::CurlHttpClient(platform::ICodePage& codePage, CurlOptions options)
    : codePage_(codePage),
      trust_(std::make_unique<curl_detail::TrustStore>()),
      session_(std::make_unique<curl_detail::CurlSession>(options)) {}

CurlHttpClient::~CurlHttpClient() = default;

std::string CurlHttpClient::Get(const std::string& url, std::size_t maxBytes,
                                const HttpRequestOptions& options) {
    std::string body;
    // Once more than maxBytes arrive, AppendWithin throws; the session turns that into a
    // TransferError of class Other.
    Run(url, AppendWithin(body, maxBytes), options, nullptr);
    return body;
}

void CurlHttpClient::GetToSink(const std::string& url, const DataSink& sink,
                               const HttpRequestOptions& options) {
    Run(url, sink, options, nullptr);
}

void CurlHttpClient::GetFromToSink(const std::string& url, const ResumeFrom& resume,
                                   const ReplyStartHandler& start, const DataSink& sink) {
    // Uses default options, so fresh is never set on a resumed get.
    Run(url, sink, {}, nullptr, &resume, &start);
}

std::string CurlHttpClient::GetText(const std::string& url, std::size_t maxBytes,
                                    const HttpRequestOptions& options) {
    std::string body;
    // The content type is the one from the last hop's reply, since Run returns RunOnce's result
    // for the request that was not redirected.
    const std::string contentType = Run(url, AppendWithin(body, maxBytes), options, nullptr);
    return DecodeReplyText(body, contentType, codePage_);
}

std::string CurlHttpClient::Post(const std::string& url, const std::string& form,
                                 std::size_t maxBytes) {
    std::string body;
    Run(url, AppendWithin(body, maxBytes), {}, &form);
    return body;
}

void CurlHttpClient::Disconnect() {
    session_->Close();
}

void CurlHttpClient::SetProxy(const ProxySettings& proxy) {
    // Only stored; it takes effect at the next PrepareRequest, including a redirect hop in a
    // running Run.
    proxy_ = proxy;
}

void CurlHttpClient::SetProgressHandler(ProgressHandler handler) {
    session_->SetProgressHandler(std::move(handler));
}

std::string CurlHttpClient::Run(const std::string& url, const DataSink& sink,
                                const HttpRequestOptions& options, const std::string* form,
                                const ResumeFrom* resume, const ReplyStartHandler* start) {
    // hops counts the redirects already followed. Once it reaches kMaxRedirects (5),
    // RedirectToFollow returns nullopt, so a sixth redirect in a row throws. resume and start are
    // passed on every hop, so a redirected request asks for the same range again.
    std::string current = url;
    for (int hops = 0;; ++hops) {
        const std::string contentType = RunOnce(current, sink, options, form, resume, start);
        if (!IsRedirectStatus(session_->Status()) || session_->Location().empty())
            return contentType;
        // A form is never sent on to another address.
        const auto next =
            form != nullptr ? std::nullopt : RedirectToFollow(current, session_->Location(), hops);
        if (!next)
            throw RedirectNotFollowed(session_->StatusLine(), current, session_->Location(), hops);
        current = *next;
    }
}

std::string CurlHttpClient::RunOnce(const std::string& url, const DataSink& sink,
                                    const HttpRequestOptions& options, const std::string* form,
                                    const ResumeFrom* resume, const ReplyStartHandler* start) {
    CURL* h = session_->Begin();
    const curl_detail::Slist headers =
        PrepareRequest(h, url, options, form, resume, proxy_, *trust_);
    // Both flags are true: this is HTTP, and a redirect returns instead of throwing. The offset is
    // recomputed with ResumeOffset so that StartOfBody checks Content-Range against the offset
    // actually requested.
    session_->Perform(&sink, nullptr, true, true, start, ResumeOffset(resume));
    const char* contentType = nullptr;
    // The pointer belongs to the handle and becomes invalid at the next Begin; it is copied into a
    // string on return. When the call fails, it stays null and yields "".
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return contentType != nullptr ? contentType : "";
}

void CurlHttpClient::GetEach(const std::vector<BatchGet>& gets, std::size_t parallel,
                             const BatchFinished& finished) {
    session_->PerformEach(
        gets, parallel,
        [this](CURL* h, const std::string& url) {
            // Each batch get uses default options, with no form and no resume. The lambda runs at
            // every lane start, and the lane keeps the returned header list for the length of its
            // transfer.
            return PrepareRequest(h, url, {}, nullptr, nullptr, proxy_, *trust_);
        },
        finished);
}

}  // namespace vantorell
