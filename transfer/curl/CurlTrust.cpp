#include "transfer/curl/CurlTrust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>

#include "transfer/curl/CurlSession.h"

namespace vantorell::curl_detail {

TrustStore::~TrustStore() {
    X509_STORE_free(static_cast<X509_STORE*>(store_));
}

void TrustStore::Apply(CURL* h) {
    // libcurl reads nothing itself; the context callback hands over the store.
    Check(curl_easy_setopt(h, CURLOPT_CAINFO, nullptr));
    Check(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
    Check(curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &TrustStore::OnSslContext));
    Check(curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this));
}

void* TrustStore::Load(CURL* h) {
    if (store_ != nullptr) return store_;
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    bool loaded = false;
    // The usual OpenSSL variable names the authorities to trust instead of the system's.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0') {
        loaded = X509_STORE_load_file(store, caFile) == 1;
    } else {
        const char* bundle = nullptr;
        const char* folder = nullptr;
        curl_easy_getinfo(h, CURLINFO_CAINFO, &bundle);
        curl_easy_getinfo(h, CURLINFO_CAPATH, &folder);
        if (bundle != nullptr) loaded = X509_STORE_load_file(store, bundle) == 1;
        // The folder is looked into by hash at verification time; nothing is read now.
        if (folder != nullptr) loaded = X509_STORE_load_path(store, folder) == 1 || loaded;
    }
    if (!loaded) {
        X509_STORE_free(store);
        return nullptr;
    }
    // As libcurl sets them on its own store: the shortest chain to a trusted certificate, and
    // an intermediate certificate in the file counts as trusted.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    store_ = store;
    return store_;
}

CURLcode TrustStore::OnSslContext(CURL* h, void* sslContext, void* self) {
    auto* store = static_cast<X509_STORE*>(static_cast<TrustStore*>(self)->Load(h));
    if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
    // The context takes a reference of its own; the store outlives every connection.
    if (X509_STORE_up_ref(store) != 1) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

}  // namespace vantorell::curl_detail
