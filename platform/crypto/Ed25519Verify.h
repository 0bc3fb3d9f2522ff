// Pure Ed25519 verification (RFC 8032) of a message read in blocks, on libgcrypt's curve
// arithmetic: the same check on Linux and on Windows, and a message of any size in bounded
// memory (OpenSSL and libgcrypt's own verification take the message whole). Also the SHA-256
// that a module's signed content record gives each file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>

namespace vantorell::platform::crypto {

constexpr std::size_t kEd25519SignatureSize = 64;
constexpr std::size_t kEd25519KeySize = 32;

// The next bytes of the message into buffer (at most size): the count, 0 at its end, nullopt
// when it cannot be read.
using MessageReader = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;

// The reader of an opened file's bytes.
MessageReader ReadStream(std::istream& in);

// True when signature (R || S) is the signature of key over the message that read yields.
bool VerifyEd25519(const std::array<std::uint8_t, kEd25519KeySize>& key,
                   const std::array<std::uint8_t, kEd25519SignatureSize>& signature,
                   const MessageReader& read);

// The SHA-256 of the message that read yields, as 64 lower-case hex digits; empty when it
// cannot be read.
std::string Sha256Hex(const MessageReader& read);

}  // namespace vantorell::platform::crypto
