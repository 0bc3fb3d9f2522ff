/*
 * Makes a detached Ed25519 signature with OpenSSL. The PEM key and the whole file are read into
 * memory. The key is parsed from a memory BIO, and it must be of Ed25519 type. All the data is
 * then signed in a single EVP_DigestSign call. Any failure along the way gives nullopt.
 */
#include "platform/posix/publish/Ed25519Signer.h"

#include <openssl/pem.h>

#include "platform/posix/Ed25519Files.h"

namespace vantorell::platform::posix {

using ed25519::Bio;
using ed25519::kSignatureSize;
using ed25519::MdCtx;
using ed25519::NativePath;
using ed25519::Pkey;
using ed25519::ReadFile;

namespace {

// An encrypted key is not asked for its pass phrase on the terminal: it is simply refused.
int NoPassphrase(char*, int, int, void*) {
    // Returning zero as the pass-phrase length makes PEM_read_bio_PrivateKey fail on an encrypted
    // key.
    return 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> SignFileEd25519(const std::string& privateKeyPemPath,
                                                         const std::string& file) {
    const auto pem = ReadFile(NativePath(privateKeyPemPath));
    const auto data = ReadFile(NativePath(file));
    if (!pem || !data) return std::nullopt;
    Bio bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
    if (!bio) return std::nullopt;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
    // A readable key of any other type is refused, so no RSA or ECDSA signature can come out.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
    MdCtx ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> signature(kSignatureSize);
    std::size_t size = signature.size();
    // Ed25519 takes no separate digest, so the digest argument is null and the message goes in
    // whole, in one call with no Update steps. A length other than kSignatureSize is refused.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size, data->data(), data->size()) != 1 ||
        size != kSignatureSize)
        return std::nullopt;
    return signature;
}

}  // namespace vantorell::platform::posix
