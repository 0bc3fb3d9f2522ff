#include "platform/posix/Ed25519Signature.h"

#include <openssl/pem.h>

#include "platform/posix/Ed25519Files.h"

namespace vantorell::platform::posix {

using ed25519::Bio;
using ed25519::kPublicKeySize;
using ed25519::kSignatureSize;
using ed25519::MdCtx;
using ed25519::NativePath;
using ed25519::Pkey;
using ed25519::ReadFile;

Ed25519Signature::Ed25519Signature(const std::string& publicKeyPem) {
    if (publicKeyPem.empty()) return;
    Bio bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    if (!bio) return;
    Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return;
    std::vector<std::uint8_t> raw(kPublicKeySize);
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) == 1 && size == kPublicKeySize)
        rawPublicKey_ = std::move(raw);
}

bool Ed25519Signature::IsTrusted(const std::string& path) {
    if (rawPublicKey_.empty()) return false;
    const std::string file = NativePath(path);
    const auto signature = ReadFile(file + ".sig");
    if (!signature || signature->size() != kSignatureSize) return false;
    const auto data = ReadFile(file);
    if (!data) return false;
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawPublicKey_.data(),
                                         rawPublicKey_.size()));
    MdCtx ctx(EVP_MD_CTX_new());
    return key && ctx &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), signature->data(), signature->size(), data->data(),
                            data->size()) == 1;
}

}  // namespace vantorell::platform::posix
