// The registry keys the program uses, kept in a small UTF-8 text file:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\ORVANTA\PXN]
//   Owner=Jan Kowalski
//   Data=hex:0a,1b,ff
//
//   [HKEY_CLASSES_ROOT\LUMIDOR\shell\open\command]
//   @=/opt/lumidor/lumidor "%1"
//
// Sections are full key paths, "@" is a key's default (unnamed) value, "hex:" marks binary
// data. Key and value names ignore letter case. Lines starting with ";" or "#" are comments.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell::platform::posix {

class RegistryStore : public IRegistry {
public:
    explicit RegistryStore(std::string path);

    // VANTORELL_REGISTRY when set, else /etc/vantorell/registry.ini.
    static std::string DefaultPath();

    std::optional<std::string> ReadString(RegistryRoot root, const std::string& key,
                                          const std::string& value) override;
    // Rewrites the file through a temporary file in its folder; every other line is kept.
    bool WriteBinary(RegistryRoot root, const std::string& key, const std::string& value,
                     const std::vector<std::uint8_t>& data) override;
    std::optional<std::vector<std::uint8_t>> ReadBinary(RegistryRoot root, const std::string& key,
                                                        const std::string& value) override;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vantorell::platform::posix
