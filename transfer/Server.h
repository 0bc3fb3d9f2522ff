// Server choice, proxy and progress for the two transfer clients.
#pragma once

#include <string>

namespace vantorell {

struct RunContext;
struct BuildValues;

// Reverses the character scrambling of stored FTP account names and passwords. The scrambling
// is its own inverse, so the same call also produces the stored form. It only keeps the
// account out of plain sight in the settings file; it protects nothing (the stored password
// is wrapped by the data protection on top of it).
std::string UnscrambleCredential(const std::string& text);

// Applies the server choice, the passive mode and the proxy to both clients. Server 1: the
// built-in hosts with the account of Server1FTPUser/Server1FTPPass; server 3: the hosts and
// account of the settings; any other value leaves the clients' server as it is. A proxy port
// that is not a whole number while the proxy is on is a fatal error (ProgramEnd).
void SetServer(RunContext& run);

// Both clients move the gauge to the kilobytes of ProgressBytes plus the running transfer and
// then let the window process its events.
void InstallProgressHandlers(RunContext& run);

// The prefix of every HTTP address: "https://" when the HTTP client speaks TLS.
std::string UrlScheme(const BuildValues& build);

}  // namespace vantorell
