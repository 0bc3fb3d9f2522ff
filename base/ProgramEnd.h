// "The process ends at once" and "tell the application to end" are carried to the top as this
// exception, so that main() decides the exit code and tests can assert the end.
#pragma once

#include <stdexcept>
#include <string>

namespace vantorell {

class ProgramEnd : public std::runtime_error {
public:
    explicit ProgramEnd(int exitCode, const std::string& why = "program end")
        : std::runtime_error(why), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
// The run went to its end, but some file could not be fetched or installed.
inline constexpr int kExitFinishedWithErrors = 2;
// Another run held the run's lock for longer than this one waited.
inline constexpr int kExitBusy = 3;

}  // namespace vantorell
