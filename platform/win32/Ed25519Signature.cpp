/*
 * Checks detached Ed25519 signatures on Windows. The constructor decodes the PEM to DER with
 * CryptStringToBinaryA. It keeps the key only when the DER is exactly the fixed prefix followed by
 * 32 key bytes; otherwise publicKey_ stays empty and IsTrusted returns false for every file.
 * IsTrusted needs a ".sig" file of exactly the signature size and passes the file's stream to
 * crypto::VerifyEd25519. ContentSha256 gives an empty string when the file cannot be opened.
 */
#include "platform/win32/Ed25519Signature.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/crypto/Ed25519Verify.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {
namespace {

constexpr std::size_t kPublicKeySize = 32;
// The DER of an Ed25519 SubjectPublicKeyInfo up to the key's 32 bytes (RFC 8410).
constexpr std::uint8_t kSpkiPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                        0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

// The whole (small) file; nullopt when it cannot be read.
std::optional<std::vector<char>> ReadFile(const std::string& path) {
    std::ifstream in(WidePath(path).c_str(), std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses stop the declaration from being parsed as a function. The fail state
    // at end of file is expected, so only bad() counts as an error.
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

}  // namespace

Ed25519Signature::Ed25519Signature(const std::string& publicKeyPem) {
    if (publicKeyPem.empty() ||
        publicKeyPem.find("-----BEGIN PUBLIC KEY-----") == std::string::npos)
        return;
    // The first call only measures the decoded size. The second fills the buffer.
    DWORD size = 0;
    if (!CryptStringToBinaryA(publicKeyPem.data(), static_cast<DWORD>(publicKeyPem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(publicKeyPem.data(), static_cast<DWORD>(publicKeyPem.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return;
    der.resize(size);
    // Only 12 prefix bytes plus 32 key bytes, 44 in all, are accepted. A longer structure or a
    // different prefix leaves the key unset.
    if (der.size() != sizeof kSpkiPrefix + kPublicKeySize ||
        std::memcmp(der.data(), kSpkiPrefix, sizeof kSpkiPrefix) != 0)
        return;
    std::array<std::uint8_t, kPublicKeySize> key{};
    std::memcpy(key.data(), der.data() + sizeof kSpkiPrefix, kPublicKeySize);
    publicKey_ = key;
}

// The program file is read a block at a time: a large one is never held whole.
bool Ed25519Signature::IsTrusted(const std::string& path) {
    if (!publicKey_) return false;
    const auto signatureFile = ReadFile(path + ".sig");
    // A signature file that is shorter or longer than expected is refused without checking.
    if (!signatureFile || signatureFile->size() != crypto::kEd25519SignatureSize) return false;
    std::array<std::uint8_t, crypto::kEd25519SignatureSize> signature{};
    std::memcpy(signature.data(), signatureFile->data(), signature.size());
    std::ifstream in(WidePath(path).c_str(), std::ios::binary);
    if (!in) return false;
    return crypto::VerifyEd25519(*publicKey_, signature, crypto::ReadStream(in));
}

std::string Ed25519Signature::ContentSha256(const std::string& path) {
    std::ifstream in(WidePath(path).c_str(), std::ios::binary);
    if (!in) return {};
    return crypto::Sha256Hex(crypto::ReadStream(in));
}

}  // namespace vantorell::platform::win32
