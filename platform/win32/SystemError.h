// Texts of Windows error codes.
#pragma once

#include <string>

namespace vantorell::platform::win32 {

// The system's text for an error code ("Odmowa dostępu." on a Polish system), without the line
// end; "Windows error N" when the system has none.
std::string ErrorMessage(unsigned long code);

}  // namespace vantorell::platform::win32
