// The settings in memory, as read from "Vantorell.ini".
#pragma once

#include <string>

namespace vantorell {

struct Settings {
    // Main
    std::string Logging = "yes";         // lower-cased when read
    std::string DeleteFiles = "yes";     // lower-cased when read
    int IniVer = 1;
    // Files of a module fetched at once over HTTP ("ParallelDownloads", 1 to 16; 1: one at a
    // time, as over FTP).
    int ParallelDownloads = 8;
    std::string UpdateProtocol = "HTTP";  // upper-cased when read
    std::string UpdateLogProtocol;        // upper-cased when read; empty takes UpdateProtocol
    int UpdateServer = 1;
    bool UpdateServerPassive = true;
    std::string UpdateServerHTTP;
    std::string UpdateServerFTP;
    std::string UpdateServerFTPUser;  // scrambled form
    std::string UpdateServerFTPPass;  // scrambled form (unwrapped)
    // The FTP account of the built-in server 1, scrambled like the others (password unwrapped).
    std::string Server1FTPUser;
    std::string Server1FTPPass;
    // Proxy
    bool ProxyUseServer = false;
    std::string ProxyAddress;
    std::string ProxyPort;
    bool ProxyAuth = false;
    std::string ProxyUser;
    std::string ProxyPassword;  // plain (unwrapped)
};

}  // namespace vantorell
