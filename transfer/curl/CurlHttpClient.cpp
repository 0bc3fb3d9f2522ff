#include <cctype>

#include "transfer/curl/CurlSession.h"
#include "transfer/curl/CurlTransfer.h"
#include "transfer/curl/CurlTrust.h"

namespace vantorell {

using curl_detail::Check;

CurlHttpClient::CurlHttpClient(platform::ICodePage& codePage, CurlOptions options)
    : codePage_(codePage),
      trust_(std::make_unique<curl_detail::TrustStore>()),
      session_(std::make_unique<curl_detail::CurlSession>(options)) {}

CurlHttpClient::~CurlHttpClient() = default;

std::string CurlHttpClient::Get(const std::string& url, std::size_t maxBytes) {
    std::string body;
    Run(url, AppendWithin(body, maxBytes));
    return body;
}

void CurlHttpClient::GetToSink(const std::string& url, const DataSink& sink) {
    Run(url, sink);
}

std::string CurlHttpClient::GetText(const std::string& url, std::size_t maxBytes) {
    std::string body;
    const std::string contentType = Run(url, AppendWithin(body, maxBytes));
    return DecodeReplyText(body, contentType, codePage_);
}

void CurlHttpClient::Disconnect() {
    session_->Close();
}

void CurlHttpClient::SetProxy(const ProxySettings& proxy) {
    proxy_ = proxy;
}

void CurlHttpClient::SetProgressHandler(ProgressHandler handler) {
    session_->SetProgressHandler(std::move(handler));
}

std::string CurlHttpClient::Run(const std::string& url, const DataSink& sink) {
    CURL* h = session_->Begin();
    const std::string address = EncodeHttpUrl(url);
    Check(curl_easy_setopt(h, CURLOPT_URL, address.c_str()));
    Check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    Check(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    Check(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // A redirect is a reply status other than success like any other; it is not followed.
    Check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    Check(curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; LUMIDOR)"));
    curl_detail::Slist headers;
    for (const char* header :
         {"Accept: text/html, */*", "Content-Type: text/html", "Accept-Charset: ISO-8859-1"}) {
        curl_slist* head = headers.release();
        curl_slist* list = curl_slist_append(head, header);
        headers.reset(list != nullptr ? list : head);
        if (list == nullptr) throw TransferError(TransferErrorClass::Other, "out of memory");
    }
    Check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));

    Check(curl_easy_setopt(h, CURLOPT_SSLVERSION,
                           static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                               static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2)));
    Check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    Check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    trust_->Apply(h);

    if (proxy_.use && !proxy_.host.empty()) {
        Check(curl_easy_setopt(h, CURLOPT_PROXY, proxy_.host.c_str()));
        Check(curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy_.port)));
        Check(curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)));
        // The configured proxy carries every address, local ones included.
        Check(curl_easy_setopt(h, CURLOPT_NOPROXY, ""));
        if (proxy_.auth) {
            Check(curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)));
            Check(curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_.user.c_str()));
            Check(curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_.password.c_str()));
        }
    } else {
        // No proxy from the environment either.
        Check(curl_easy_setopt(h, CURLOPT_PROXY, ""));
    }

    session_->Perform(&sink, nullptr, true);
    const char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return contentType != nullptr ? contentType : "";
}

}  // namespace vantorell
