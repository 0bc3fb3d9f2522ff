/*
 * Holds a trusted Ed25519 public key, parsed once from PEM text, and checks a file against the
 * 64-byte detached signature beside it. It can also hash a file's content. The constructor leaves
 * the key empty on any failure, and IsTrusted then refuses every file. Both methods turn
 * backslashes into slashes before opening anything.
 */
#include "platform/posix/Ed25519Signature.h"

#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "platform/crypto/Ed25519Verify.h"
#include "platform/posix/Ed25519Files.h"

namespace vantorell::platform::posix {

using ed25519::Bio;
using ed25519::kPublicKeySize;
using ed25519::kSignatureSize;
using ed25519::NativePath;
using ed25519::Pkey;
using ed25519::ReadFile;

Ed25519Signature::Ed25519Signature(const std::string& publicKeyPem) {
    if (publicKeyPem.empty()) return;
    Bio bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
    if (!bio) return;
    Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // A PEM key of another algorithm parses but is refused here, so rawPublicKey_ stays empty.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return;
    std::vector<std::uint8_t> raw(kPublicKeySize);
    std::size_t size = raw.size();
    // size goes in as the buffer's capacity and comes back as the bytes written; the key is kept
    // only when that is exactly 32.
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) == 1 && size == kPublicKeySize)
        rawPublicKey_ = std::move(raw);
}

// The file is read a block at a time: a package of any size is checked in bounded memory.
bool Ed25519Signature::IsTrusted(const std::string& path) {
    // An empty key, left by a failed constructor, makes every file untrusted.
    if (rawPublicKey_.size() != crypto::kEd25519KeySize) return false;
    const std::string file = NativePath(path);
    // The signature path is taken after slashes are converted, so "dir\\app" reads "dir/app.sig".
    const auto signatureFile = ReadFile(file + ".sig");
    // A missing, unreadable or wrong-length signature fails before the file itself is opened.
    if (!signatureFile || signatureFile->size() != kSignatureSize) return false;
    std::array<std::uint8_t, crypto::kEd25519KeySize> key{};
    std::copy(rawPublicKey_.begin(), rawPublicKey_.end(), key.begin());
    std::array<std::uint8_t, crypto::kEd25519SignatureSize> signature{};
    std::copy(signatureFile->begin(), signatureFile->end(), signature.begin());
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    return crypto::VerifyEd25519(key, signature, crypto::ReadStream(in));
}

std::string Ed25519Signature::ContentSha256(const std::string& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    // A file that cannot be opened yields an empty string.
    if (!in) return {};
    return crypto::Sha256Hex(crypto::ReadStream(in));
}

}  // namespace vantorell::platform::posix
