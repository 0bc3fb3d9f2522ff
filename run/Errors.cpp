#include "run/Errors.h"

#include "base/Text.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

// A server's answer ends up in the cause: it stays one line of readable text, however long or
// odd what the server sent.
std::string OneLine(const std::string& text) {
    constexpr std::size_t kMaxBytes = 400;
    std::string line;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        line.push_back(b < 0x20 || b == 0x7F ? ' ' : c);
    }
    if (!IsValidUtf8(line)) {
        for (char& c : line)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    if (line.size() > kMaxBytes) {
        std::size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut) + "...";
    }
    return line;
}

}  // namespace

void WriteError(RunContext& run, const std::string& errorDescription) {
    if (run.InteractiveMode) {
        run.view->ShowMessage(errorDescription, MsgIcon::Warning, MsgButtons::Ok);
    } else {
        run.ErrorLines.push_back(errorDescription);
    }
}

void ShowDebugError(RunContext& run, const std::string& text) {
    if (run.DebugMode) run.view->ShowMessage(text, MsgIcon::Error, MsgButtons::Ok);
}

void WriteErrorWithCause(RunContext& run, const std::string& errorDescription,
                         const std::string& cause) {
    const std::string causeLine = CauseLine(cause);
    if (run.InteractiveMode) {
        run.view->ShowMessage(errorDescription + "\r\n" + causeLine, MsgIcon::Warning,
                              MsgButtons::Ok);
        // The cause means nothing in the log without the error it explains.
        run.ErrorLines.push_back(errorDescription);
    } else {
        run.ErrorLines.push_back(errorDescription);
    }
    run.ErrorLines.push_back(causeLine);
}

std::string CauseLine(const std::string& cause) {
    return "Przyczyna: " + OneLine(cause);
}

}  // namespace vantorell
