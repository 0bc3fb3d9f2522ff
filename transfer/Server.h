// Server choice and proxy for the two transfer clients. The run applies them through SetServer
// (app/Startup.h), which ends it when the proxy's port is unusable.
#pragma once

#include <optional>
#include <string>

#include "settings/BuildValues.h"
#include "settings/Settings.h"
#include "transfer/Transfer.h"

namespace vantorell {

// Reverses the character scrambling of stored FTP account names and passwords. The scrambling
// is its own inverse, so the same call also produces the stored form. It only keeps the
// account out of plain sight in the settings file; it protects nothing (the stored password
// is wrapped by the data protection on top of it).
std::string UnscrambleCredential(const std::string& text);

// A proxy port as the transfer clients take it: a whole number (decimal, or hexadecimal with
// "0x") within the range of a signed 32-bit number; nullopt for anything else.
std::optional<int> ProxyPortNumber(const std::string& text);

// Applies the server choice, the passive mode and the proxy of settings to both clients.
// Server 1: the built-in hosts with the account of Server1FTPUser/Server1FTPPass; server 3: the
// hosts and account of the settings; urlScheme and serverAddress become the chosen HTTP host's
// (SplitHttpHost). Any other value leaves the clients' server, urlScheme and serverAddress as
// they are. False when the proxy is on and its port is no whole number (ProxyPortNumber): the
// server is applied then, the proxy is not.
bool ApplyServerSettings(const Settings& settings, const BuildValues& build, IHttpClient& http,
                         IFtpClient& ftp, std::string& urlScheme, std::string& serverAddress);

// The prefix of every HTTP address: "https://" when the HTTP client speaks TLS.
std::string UrlScheme(const BuildValues& build);

// An HTTP host as the settings (or the build) give it. An explicit "http://" or "https://"
// before the host chooses the scheme (letter case ignored, trailing "/" dropped): plain HTTP
// only when it is asked for by name. Without one the build's scheme holds.
struct HttpHost {
    std::string scheme;  // "http://" or "https://"
    std::string host;    // host, with ":port" when given
};
HttpHost SplitHttpHost(const std::string& address, const BuildValues& build);

}  // namespace vantorell
