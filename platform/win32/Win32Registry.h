// The Windows registry, as far as the program uses it: keys are opened, never created.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

// A key is looked for in the 64-bit view of the registry and then in the 32-bit one
// (WOW6432Node), where a 32-bit installation of the product keeps it. A value is written into
// the view in which a value of the same key was last read, otherwise into the first view that
// has the key. A string value is REG_SZ or REG_EXPAND_SZ (taken as stored, not expanded); a
// binary value is REG_BINARY. A value of another type counts as missing.
class Win32Registry : public IRegistry {
public:
    std::optional<std::string> ReadString(RegistryRoot root, const std::string& key,
                                          const std::string& value) override;
    bool WriteBinary(RegistryRoot root, const std::string& key, const std::string& value,
                     const std::vector<std::uint8_t>& data) override;
    std::optional<std::vector<std::uint8_t>> ReadBinary(RegistryRoot root, const std::string& key,
                                                        const std::string& value) override;

private:
    std::optional<std::vector<unsigned char>> Query(RegistryRoot root, const std::string& key,
                                                    const std::string& value, unsigned long& type);
    // The view (its access flag) in which each key's value was last found.
    std::map<std::pair<RegistryRoot, std::string>, unsigned long> foundIn_;
};

}  // namespace vantorell::platform::win32
