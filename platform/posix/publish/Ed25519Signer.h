// Signing with the updater's key: the publisher's side of the program's signature check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::platform::posix {

// The signature bytes for file, made with the Ed25519 private key in the PEM file (PKCS#8,
// as `openssl genpkey -algorithm ed25519` writes it); nullopt when either cannot be read.
std::optional<std::vector<std::uint8_t>> SignFileEd25519(const std::string& privateKeyPemPath,
                                                         const std::string& file);

}  // namespace vantorell::platform::posix
