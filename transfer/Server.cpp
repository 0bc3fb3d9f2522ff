/*
 * Turns the settings into client configuration. It picks the built-in server or the one named in
 * the settings, splits the HTTP address into scheme and host, and unscrambles the stored FTP
 * account. It then checks the proxy port before handing the proxy to the clients.
 */
#include "transfer/Server.h"

#include <climits>
#include <cstdint>

#include "base/Text.h"

namespace vantorell {

namespace {

constexpr unsigned char kFirst = 0x21;  // "!"; the blank stays a blank
constexpr unsigned kRange = 94;         // "!" .. "~"

// A reflection x -> (mask - x) mod 94 within the printable characters is its own inverse and
// keeps the text printable, so the stored form fits in the settings file as it stands.
unsigned Mask(std::size_t position) {
    return static_cast<unsigned>((43 + 13 * position) % kRange);
}

}  // namespace

std::string UnscrambleCredential(const std::string& text) {
    std::string out = text;
    for (std::size_t p = 0; p < out.size(); ++p) {
        auto c = static_cast<unsigned char>(out[p]);
        // Blanks, control bytes and bytes above '~' (UTF-8 included) pass unchanged but still
        // advance the position.
        if (c < kFirst || c >= kFirst + kRange) continue;
        unsigned x = c - kFirst;
        // Adding kRange keeps the unsigned difference from wrapping when x exceeds the mask. For
        // example, at p = 0 the mask is 43 and x = 50 gives (43 + 94 - 50) % 94 = 87.
        out[p] = static_cast<char>(kFirst + (Mask(p) + kRange - x) % kRange);
    }
    return out;
}

std::optional<int> ProxyPortNumber(const std::string& text) {
    long long port = 0;
    // Only the int range is checked here: a port of 70000 is accepted.
    if (!ToInt64(text, port, true) || port < INT_MIN || port > INT_MAX) return std::nullopt;
    return static_cast<int>(port);
}

bool ApplyServerSettings(const Settings& s, const BuildValues& build, IHttpClient& http,
                         IFtpClient& ftp, std::string& urlScheme, std::string& serverAddress) {
    // Values other than 1 and 3 skip this block, leaving the clients' hosts, account, passive mode
    // and both out-parameters untouched.
    if (s.UpdateServer == 1 || s.UpdateServer == 3) {
        const bool builtIn = s.UpdateServer == 1;
        const HttpHost address =
            SplitHttpHost(builtIn ? build.server1Http : s.UpdateServerHTTP, build);
        urlScheme = address.scheme;
        serverAddress = address.host;
        ftp.SetHost(builtIn ? build.server1Ftp : s.UpdateServerFTP);
        ftp.SetAccount(UnscrambleCredential(builtIn ? s.Server1FTPUser : s.UpdateServerFTPUser),
                       UnscrambleCredential(builtIn ? s.Server1FTPPass : s.UpdateServerFTPPass));
        ftp.SetPassive(s.UpdateServerPassive);
    }

    ProxySettings proxy;
    if (s.ProxyUseServer) {
        const std::optional<int> port = ProxyPortNumber(s.ProxyPort);
        // Returning before SetProxy leaves both clients' proxies unchanged, while the server above
        // is already applied.
        if (!port) return false;
        proxy.use = true;
        proxy.host = s.ProxyAddress;
        proxy.port = *port;
        proxy.auth = s.ProxyAuth;
        if (s.ProxyAuth) {
            proxy.user = s.ProxyUser;
            proxy.password = s.ProxyPassword;
        }
    }
    // The HTTP client receives the default ProxySettings even when the proxy is off; the FTP
    // client is only told when it is on.
    http.SetProxy(proxy);
    if (s.ProxyUseServer) {
        // The FTP client takes the proxy as a 16-bit port; it does not use it.
        ProxySettings ftpProxy = proxy;
        // The cast keeps the low 16 bits, so 70000 becomes 4464.
        ftpProxy.port = static_cast<std::uint16_t>(proxy.port);
        ftp.SetProxy(ftpProxy);
    }
    return true;
}

std::string UrlScheme(const BuildValues& build) {
    return build.tls ? "https://" : "http://";
}

HttpHost SplitHttpHost(const std::string& address, const BuildValues& build) {
    for (const std::string scheme : {"http://", "https://"}) {
        if (LowerCase(address.substr(0, scheme.size())) != scheme) continue;
        std::string host = address.substr(scheme.size());
        while (!host.empty() && host.back() == '/') host.pop_back();
        return {scheme, host};
    }
    // Without a scheme, the address is kept whole, including any trailing "/".
    return {UrlScheme(build), address};
}

}  // namespace vantorell
