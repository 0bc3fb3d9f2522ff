// Stand-ins for two core functions that have not reached this branch yet. Each must be replaced
// by the core's own function as soon as it lands, so that the tool and the program can never
// disagree:
//   TemporaryRemoteFileName        -> RemoteFileName       (engine/Download.h)
//   TemporaryUnscrambleCredential  -> UnscrambleCredential (transfer/Server.h)
#pragma once

#include <string>

namespace vantorell::publish {

// A file's name on the server: blanks and brackets become "_", the Polish letters other than
// "ę" and "Ę" lose their marks; folder separators stay.
std::string TemporaryRemoteFileName(const std::string& name);

// Scrambles or unscrambles (the operation is its own inverse) a stored FTP account name or
// password.
std::string TemporaryUnscrambleCredential(const std::string& text);

}  // namespace vantorell::publish
