// Stored secrets wrapped by the system's data protection (DPAPI) for the current user.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace vantorell::platform::win32 {

// A wrapped value is "wrapped:dpapi:" + Base64(the protected blob); only the same user on the
// same computer can unwrap it. A value wrapped by the Linux program ("wrapped:v1:") is
// recognised as wrapped but cannot be unwrapped here. Anything else is a plain value of an
// older settings file.
class DpapiDataProtection : public IDataProtection {
public:
    static constexpr const char* kPrefix = "wrapped:dpapi:";
    static constexpr const char* kLinuxPrefix = "wrapped:v1:";

    bool IsWrapped(const std::string& stored) override;
    std::string Wrap(const std::string& plain) override;
    std::optional<std::string> Unwrap(const std::string& stored) override;
};

}  // namespace vantorell::platform::win32
