// "Vantorell.ini": reading into the settings in memory and writing them back.
#pragma once

#include "settings/IniFile.h"

namespace vantorell {

struct RunContext;

// The settings file named by SettingsFileName; a missing or unreadable file gives an empty
// document (every key takes its default). Start-up only reads it.
IniFile LoadSettingsFile(RunContext& run);

// Reads Main and Proxy into run.settings, key by key in the order start-up reads them. Stored
// secrets are unwrapped; a value that cannot be unwrapped reads as empty.
void ReadSettings(RunContext& run, const IniFile& ini);

// Writes the settings and the catalogue back into the file, keeping every key and section the
// program does not write in its place. Throws std::runtime_error when the file cannot be read
// or written, or a password cannot be wrapped; the calling dialog shows the text.
void SaveToINI(RunContext& run);

}  // namespace vantorell
