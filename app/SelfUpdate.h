// The program keeps itself current: version check, package, verified copy "_Vantorell.exe",
// hand-over to the copy, the copy's take-over of "Vantorell.exe", and the start-up clean-up.
#pragma once

#include <cstdint>
#include <string>

namespace vantorell {

struct RunContext;

// The three items of the version file "Update.ver".
struct VersionInfo {
    double version = 0;     // the published version
    std::int64_t size = 0;  // size of the package in bytes: the gauge's scale and its limit
    bool logAll = false;    // "LOG=ALL" after the size, on the same line
};

// Never fails: a missing item reads as 0 (or as no marker), an item that is not a number as 0.
VersionInfo ReadVersionFile(const std::string& text);

// Newer when greater and differing by more than 0.001.
bool IsNewerVersion(double published, double own);

// The running program file is the copy "_Vantorell.exe" (letter case ignored).
bool RunningAsCopy(RunContext& run);

// Returns when there is nothing to hand over (the run goes on). Throws ProgramEnd after a
// hand-over, in the selfupdate mode and after a fatal failure (the report written).
void SelfUpdate(RunContext& run);

enum class TakeOverVariant {
    Unattended,  // the unattended run, before the update
    Comparison,  // the wizard, before the comparison
    Closing,     // the wizard's closing page
    Exit,        // the wizard's exit button
};

// Run by the copy: replaces "Vantorell.exe" in the program's folder with the running file.
// Does nothing unless RunningAsCopy.
void TakeOverProgramFile(RunContext& run, TakeOverVariant variant);

// Start-up: ends the other copy of the program and removes a leftover "_Vantorell.exe".
// Every error is ignored.
void StartupCleanup(RunContext& run);

}  // namespace vantorell
