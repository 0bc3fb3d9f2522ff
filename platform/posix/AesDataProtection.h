// Stored secrets wrapped with AES-256-GCM under a per-user key file.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell::platform::posix {

// A wrapped value is "wrapped:v1:" + Base64(nonce (12 bytes) | ciphertext | tag (16 bytes)).
// The key file holds 32 random bytes; it is made on the first Wrap (its folder 0700, the file
// 0600) and is refused when it is a link, belongs to another user or is open to others.
class AesDataProtection : public IDataProtection {
public:
    static constexpr const char* kPrefix = "wrapped:v1:";

    explicit AesDataProtection(std::string keyFile);

    // $XDG_CONFIG_HOME/vantorell/secret.key, or ~/.config/vantorell/secret.key.
    static std::string DefaultKeyFile();

    bool IsWrapped(const std::string& stored) override;
    std::string Wrap(const std::string& plain) override;
    std::optional<std::string> Unwrap(const std::string& stored) override;

private:
    std::string keyFile_;
};

}  // namespace vantorell::platform::posix
