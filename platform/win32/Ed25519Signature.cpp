#include "platform/win32/Ed25519Signature.h"

#include <gcrypt.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {
namespace {

constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kPublicKeySize = 32;
// The DER of an Ed25519 SubjectPublicKeyInfo up to the key's 32 bytes (RFC 8410).
constexpr std::uint8_t kSpkiPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                        0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

struct SexpDeleter {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

bool LibraryReady() {
    static const bool ready = [] {
        if (!gcry_check_version(GCRYPT_VERSION)) return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

// Ed25519 signs the whole message at once, so the file is read whole.
std::optional<std::vector<char>> ReadFile(const std::string& path) {
    std::ifstream in(WidePath(path).c_str(), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

}  // namespace

Ed25519Signature::Ed25519Signature(const std::string& publicKeyPem) {
    if (publicKeyPem.empty() ||
        publicKeyPem.find("-----BEGIN PUBLIC KEY-----") == std::string::npos)
        return;
    DWORD size = 0;
    if (!CryptStringToBinaryA(publicKeyPem.data(), static_cast<DWORD>(publicKeyPem.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(publicKeyPem.data(), static_cast<DWORD>(publicKeyPem.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return;
    der.resize(size);
    if (der.size() != sizeof kSpkiPrefix + kPublicKeySize ||
        std::memcmp(der.data(), kSpkiPrefix, sizeof kSpkiPrefix) != 0)
        return;
    std::array<std::uint8_t, kPublicKeySize> key{};
    std::memcpy(key.data(), der.data() + sizeof kSpkiPrefix, kPublicKeySize);
    publicKey_ = key;
}

bool Ed25519Signature::IsTrusted(const std::string& path) {
    if (!publicKey_ || !LibraryReady()) return false;
    const auto signature = ReadFile(path + ".sig");
    if (!signature || signature->size() != kSignatureSize) return false;
    const auto data = ReadFile(path);
    if (!data) return false;

    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(kPublicKeySize), publicKey_->data()) != 0)
        return false;
    Sexp key(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature->data(), 32,
                        signature->data() + 32) != 0)
        return false;
    Sexp sig(raw);
    // Pure Ed25519: the message itself, hashed by the scheme with SHA-512.
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(data->size()), data->data()) != 0)
        return false;
    Sexp message(raw);
    return gcry_pk_verify(sig.get(), message.get(), key.get()) == 0;
}

}  // namespace vantorell::platform::win32
