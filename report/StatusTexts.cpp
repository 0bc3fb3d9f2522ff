#include "report/StatusTexts.h"

#include "run/RunContext.h"

namespace vantorell {

std::vector<std::string> WelcomeLines() {
    return {
        "",
        "",
        "Witamy w programie Vantorell!",
        "",
        "",
        "Prosimy o zamknięcie wszystkich aplikacji firmy Orvanta, gdyż w przeciwnym",
        "wypadku przeprowadzenie aktualizacji nie będzie możliwe!",
    };
}

std::string InfoSummary(const RunContext& run) {
    // Start-up turned the identifier's first "/" into "-"; the summary shows the stored form.
    std::string userId = run.UserID;
    if (auto dash = userId.find('-'); dash != std::string::npos) userId[dash] = '/';
    const Settings& s = run.settings;
    return "UpdateProtocol = " + s.UpdateProtocol + "\r" +
           "UpdateServer = " + std::to_string(s.UpdateServer) + "\r" +
           "DeleteFiles = " + s.DeleteFiles + "\r" + "UserID = " + userId + "\r" +
           "ServerAddress = " + run.ServerAddress + "\r" +
           // Folders are shown as the system writes them.
           "TempDir = " + (run.sys.fs ? run.sys.fs->NativePath(run.TempDir) : run.TempDir);
}

}  // namespace vantorell
