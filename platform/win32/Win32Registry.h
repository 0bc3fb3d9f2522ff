// The Windows registry, as far as the program uses it: keys are opened, never created.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

// Keys are read from the registry view of this program's own build (64-bit). A string value
// is REG_SZ or REG_EXPAND_SZ (taken as stored, not expanded); a binary value is REG_BINARY.
// A value of another type counts as missing.
class Win32Registry : public IRegistry {
public:
    std::optional<std::string> ReadString(RegistryRoot root, const std::string& key,
                                          const std::string& value) override;
    bool WriteBinary(RegistryRoot root, const std::string& key, const std::string& value,
                     const std::vector<std::uint8_t>& data) override;
    std::optional<std::vector<std::uint8_t>> ReadBinary(RegistryRoot root, const std::string& key,
                                                        const std::string& value) override;
};

}  // namespace vantorell::platform::win32
