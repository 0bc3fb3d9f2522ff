// A modal input box: a caption, a prompt, an edit with a preset answer, "OK" and "Anuluj".
#pragma once

#include <optional>
#include <string>

#include "platform/win32/WinApi.h"

namespace vantorell::winui {

// The typed answer after OK (or Enter); nullopt after "Anuluj", Escape or the close box. masked
// shows "*" for each typed character.
std::optional<std::string> InputBox(HWND owner, const std::string& caption,
                                    const std::string& prompt, const std::string& preset,
                                    bool masked);

}  // namespace vantorell::winui
