// The main window's fixed texts: the welcome memo, the first status line and the hidden
// summary of the effective settings.
#pragma once

#include <string>
#include <vector>

namespace vantorell {

struct RunContext;

inline constexpr const char* kInitialStatusText = "Oczekiwanie na decyzję użytkownika...";

// The lines of the welcome memo on the wizard's first page.
std::vector<std::string> WelcomeLines();

// The summary shown on a click on the banner's hidden spot: six lines separated by a single
// carriage return, none after the last.
std::string InfoSummary(const RunContext& run);

}  // namespace vantorell
