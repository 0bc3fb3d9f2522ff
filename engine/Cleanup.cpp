#include "engine/Cleanup.h"

#include <exception>
#include <stdexcept>

#include "base/ProgramEnd.h"
#include "base/RunContext.h"
#include "base/Text.h"
#include "engine/OwnFiles.h"
#include "report/Report.h"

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
        bytes = run.http->Get(run.UrlScheme + run.ServerAddress + path, kObsoleteListReplyLimit);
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

void StoreList(RunContext& run, const std::string& path, const std::string& bytes) {
    auto out = run.sys.fs->OpenWrite(path, false);
    if (!out) throw std::runtime_error("Nie można utworzyć pliku " + run.sys.fs->NativePath(path));
    out->Write(bytes.data(), bytes.size());
    out->Close();
}

// The complete lines of the file; a read error ends the reading after the last whole line.
std::vector<std::string> ReadLines(RunContext& run, const std::string& path) {
    std::string text;
    auto in = run.sys.fs->OpenRead(path);
    if (!in) return {};
    try {
        char block[4096];
        while (std::size_t got = in->Read(block, sizeof block)) text.append(block, got);
    } catch (const std::exception&) {
        std::size_t end = text.find_last_of("\r\n");
        text.erase(end == std::string::npos ? 0 : end + 1);
    }
    return SplitLines(text);
}

}  // namespace

void RemoveObsoleteFiles(RunContext& run) {
    if (run.settings.DeleteFiles == "no") return;

    const std::string listFile = run.TempDir + "index.kbx-del";
    StoreList(run, listFile, FetchObsoleteList(run));

    auto& fs = *run.sys.fs;
    const std::string& folder = run.CurrentModule->ProgramDirectory;
    for (const std::string& raw : ReadLines(run, listFile)) {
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

void ClearFolder(RunContext& run, const std::string& path) {
    if (path.empty()) {
        run.RunFailed = true;
        WriteReport(run);
        throw ProgramEnd(kExitFailure, "ClearFolder: empty path");
    }
    auto& fs = *run.sys.fs;
    std::string folder = path;
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();

    if (auto entries = fs.ListDirectory(folder)) {
        for (const auto& entry : *entries) {
            const std::string child = folder + "\\" + entry.name;
            if (entry.isSymlink) {
                fs.DeleteFile(child);  // the link itself; what it points at is not ours
            } else if (entry.isDirectory) {
                ClearFolder(run, child);
            } else {
                if (auto attributes = fs.GetAttributes(child))
                    fs.SetAttributes(child, *attributes & ~(kAttrReadOnly | kAttrHidden));
                fs.DeleteFile(child);
            }
        }
    }
    fs.RemoveDirectory(folder);
}

}  // namespace vantorell
