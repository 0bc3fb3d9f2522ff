// Base64 (RFC 4648, with padding) for the stored texts of the Linux layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::platform::posix {

std::string EncodeBase64(const std::vector<std::uint8_t>& data);
// nullopt for anything but well-formed, padded Base64 (no blanks, no line breaks).
std::optional<std::vector<std::uint8_t>> DecodeBase64(const std::string& text);

}  // namespace vantorell::platform::posix
