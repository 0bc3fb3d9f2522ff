// Code signature of a program file on Windows: the same detached Ed25519 signature as on Linux
// (one publishing tool, one key), checked with libgcrypt (platform/crypto).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

// The signature of "x" is the file "x.sig": exactly the 64 raw bytes of an Ed25519 signature
// (RFC 8032, pure Ed25519) over all bytes of "x". No other form is accepted.
class Ed25519Signature : public ICodeSignature {
public:
    // publicKeyPem: the trusted key as PEM text ("-----BEGIN PUBLIC KEY-----", an Ed25519
    // SubjectPublicKeyInfo). Empty or unreadable text, or a key of another type: nothing is
    // trusted.
    explicit Ed25519Signature(const std::string& publicKeyPem);

    bool IsTrusted(const std::string& path) override;
    std::string ContentSha256(const std::string& path) override;
    std::string DetachedSignatureFile(const std::string& path) override { return path + ".sig"; }

private:
    std::optional<std::array<std::uint8_t, 32>> publicKey_;
};

}  // namespace vantorell::platform::win32
