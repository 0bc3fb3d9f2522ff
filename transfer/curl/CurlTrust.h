// The certificate authorities of a client's HTTPS connections, read once for the client's
// lifetime and handed to every connection's TLS context, instead of being read from disk again
// for each connection (libcurl re-reads its bundle, and scans its folder, for every handshake).
#pragma once

#include <curl/curl.h>

#include <string>

namespace vantorell::curl_detail {

class TrustStore {
public:
    TrustStore() = default;
    ~TrustStore();
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // Makes handle h verify the server against this store: SSL_CERT_FILE when it names a file
    // (those authorities alone), otherwise libcurl's own bundle and folder. The store is read at
    // the first connection that needs it; a store that could not be read is tried again by the
    // next connection.
    void Apply(CURL* h);

private:
    static CURLcode OnSslContext(CURL* h, void* sslContext, void* self);
    // The loaded store (an X509_STORE), or nullptr when it cannot be read.
    void* Load(CURL* h);

    void* store_ = nullptr;
};

}  // namespace vantorell::curl_detail
