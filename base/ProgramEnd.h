// "The process ends at once" and "tell the application to end" are carried to the top as this
// exception, so that main() decides the exit code and tests can assert the end. It is no
// std::exception: the handlers of failures (catch (const std::exception&)) never take an end
// for a failure, and an end passes through them without a guard of its own.
#pragma once

#include <string>
#include <utility>

namespace vantorell {

class ProgramEnd {
public:
    explicit ProgramEnd(int exitCode, std::string why = "program end")
        : exitCode_(exitCode), why_(std::move(why)) {}
    int exitCode() const { return exitCode_; }
    // Why the program ends, for a developer; never shown to the user.
    const char* what() const noexcept { return why_.c_str(); }

private:
    int exitCode_;
    std::string why_;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
// The run went to its end, but some file could not be fetched or installed.
inline constexpr int kExitFinishedWithErrors = 2;
// Another run held the run's lock for longer than this one waited.
inline constexpr int kExitBusy = 3;

}  // namespace vantorell
