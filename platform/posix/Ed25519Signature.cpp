#include "platform/posix/Ed25519Signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

namespace vantorell::platform::posix {
namespace {

constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kPublicKeySize = 32;

struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// An encrypted key is not asked for its pass phrase on the terminal: it is simply refused.
int NoPassphrase(char*, int, int, void*) {
    return 0;
}

std::string NativePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Ed25519 signs the whole message at once, so the file is read whole.
std::optional<std::vector<unsigned char>> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

}  // namespace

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

std::optional<std::vector<std::uint8_t>> SignFileEd25519(const std::string& privateKeyPemPath,
                                                         const std::string& file) {
    const auto pem = ReadFile(NativePath(privateKeyPemPath));
    const auto data = ReadFile(NativePath(file));
    if (!pem || !data) return std::nullopt;
    Bio bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
    if (!bio) return std::nullopt;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
    MdCtx ctx(EVP_MD_CTX_new());
    std::vector<std::uint8_t> signature(kSignatureSize);
    std::size_t size = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size, data->data(), data->size()) != 1 ||
        size != kSignatureSize)
        return std::nullopt;
    return signature;
}

}  // namespace vantorell::platform::posix
