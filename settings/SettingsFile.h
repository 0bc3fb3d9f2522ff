// "Vantorell.ini": reading into the settings in memory and writing them back.
#pragma once

#include <string>

#include "platform/Platform.h"
#include "settings/Catalogue.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace vantorell {

// The settings file fileName; a missing or unreadable file gives an empty document (every key
// takes its default). Start-up only reads it.
IniFile LoadSettingsFile(const platform::Services& sys, const std::string& fileName);

// Reads Main and Proxy into settings, key by key in the order start-up reads them. Stored
// secrets are unwrapped; a value that cannot be unwrapped reads as empty.
void ReadSettings(Settings& settings, const IniFile& ini, platform::IDataProtection& protection);

// Writes the settings and the catalogue back into the file fileName, keeping every key and
// section the program does not write in its place. Throws std::runtime_error when the file
// cannot be read or written, or a password cannot be wrapped; the calling dialog shows the text.
void SaveToINI(const Settings& settings, const ModuleList& modules, const platform::Services& sys,
               const std::string& fileName);

}  // namespace vantorell
