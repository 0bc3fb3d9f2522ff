#include "engine/Cleanup.h"

#include <cstdint>
#include <exception>
#include <stdexcept>

#include "base/ProgramEnd.h"
#include "base/Text.h"
#include "engine/OwnFiles.h"
#include "engine/RunFolders.h"
#include "report/Report.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

using platform::kAttrHidden;
using platform::kAttrReadOnly;

std::string FetchObsoleteList(RunContext& run) {
    // The FTP module list gives paths relative to the account's folder, without the "/" that
    // separates an HTTP path from the host.
    std::string path = run.CurrentModule->IndexFile + "-del";
    if (!path.starts_with('/')) path.insert(0, "/");
    std::string bytes;
    try {
        bytes = run.http->Get(run.UrlScheme + run.ServerAddress + path, kObsoleteListReplyLimit,
                              kFresh);
    } catch (const std::exception&) {
        bytes.clear();  // no list on the server: nothing is obsolete
    }
    run.view->ProcessEvents();
    try {
        run.http->Disconnect();
    } catch (const std::exception&) {
    }
    return bytes;
}

}  // namespace

void RemoveObsoleteFiles(RunContext& run) {
    if (run.settings.DeleteFiles == "no") return;

    // The list is kept in the temporary folder; what is deleted is what was fetched.
    const std::string list = FetchObsoleteList(run);
    platform::WriteWholeFile(*run.sys.fs, run.TempDir + "index.kbx-del", list);

    auto& fs = *run.sys.fs;
    const std::string& folder = run.CurrentModule->ProgramDirectory;
    ConfineWritesToRunFolders(run);
    for (const std::string& raw : SplitLines(list)) {
        std::string name = run.sys.codePage->FromAnsi(raw);
        if (name.empty() || LeavesFolder(name)) continue;
        const std::string path = folder + name;
        if (!fs.FileExists(path)) continue;  // nothing there, or a folder
        if (IsOwnFile(run, folder, name)) {
            run.ErrorLines.push_back(OwnFileSkippedLine(name));
            continue;
        }
        // A read-only file stays. The attribute is checked here because the file system may
        // delete such a file anyway (a POSIX folder decides that, not the file).
        auto attributes = fs.GetAttributes(path);
        if (!attributes || (*attributes & kAttrReadOnly)) continue;
        fs.DeleteFile(path);
    }
}

void RemoveTree(platform::IFileSystem& fs, const std::string& path, bool keepFolder) {
    std::string folder = path;
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();

    if (auto entries = fs.ListDirectory(folder)) {
        for (const auto& entry : *entries) {
            const std::string child = folder + "\\" + entry.name;
            if (entry.isSymlink) {
                fs.DeleteFile(child);  // the link itself; what it points at is not ours
            } else if (entry.isDirectory) {
                RemoveTree(fs, child);
            } else {
                // Only what stands in the way of the deletion is cleared.
                constexpr std::uint32_t kInTheWay = kAttrReadOnly | kAttrHidden;
                if (auto attributes = fs.GetAttributes(child);
                    attributes && (*attributes & kInTheWay))
                    fs.SetAttributes(child, *attributes & ~kInTheWay);
                fs.DeleteFile(child);
            }
        }
    }
    if (!keepFolder) fs.RemoveDirectory(folder);
}

void ClearFolder(RunContext& run, const std::string& path) {
    if (path.empty()) {
        run.RunFailed = true;
        WriteReport(run);
        throw ProgramEnd(kExitFailure, "ClearFolder: empty path");
    }
    RemoveTree(*run.sys.fs, path);
}

}  // namespace vantorell
