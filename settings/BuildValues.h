// Values fixed when the program is built: its version, the built-in server 1 and report host,
// and how the transfer clients were made.
#pragma once

#include <string>

namespace vantorell {

struct BuildValues {
    std::string version = "1.90";  // the program's own version text
    std::string server1Http;       // HTTP host of server 1 (may carry ":port")
    std::string server1Ftp;        // FTP host of server 1
    std::string reportHost;        // empty: the HTTP host of server 1
    bool tls = true;               // the HTTP client speaks HTTPS
    int runLockWaitSeconds = 30;   // how long a start waits for a run that holds the lock
};

}  // namespace vantorell
