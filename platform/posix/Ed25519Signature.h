// Code signature of a program file: a detached Ed25519 signature beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vantorell::platform::posix {

// The signature of "x" is the file "x.sig": exactly the 64 raw bytes of an Ed25519 signature
// (RFC 8032, pure Ed25519) over all bytes of "x". No other form is accepted.
class Ed25519Signature : public ICodeSignature {
public:
    // publicKeyPem: the trusted key as PEM text ("-----BEGIN PUBLIC KEY-----"). Empty or
    // unreadable text, or a key of another type: nothing is trusted.
    explicit Ed25519Signature(const std::string& publicKeyPem);

    bool IsTrusted(const std::string& path) override;
    std::string ContentSha256(const std::string& path) override;
    std::string DetachedSignatureFile(const std::string& path) override { return path + ".sig"; }

private:
    std::vector<std::uint8_t> rawPublicKey_;  // 32 bytes, or empty when nothing is trusted
};

}  // namespace vantorell::platform::posix
