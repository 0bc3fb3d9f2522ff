/*
 * Converts between "\" and "/" separators and creates missing folder levels, stopping at the first
 * level that cannot be made.
 */
#include "app/Paths.h"

#include "app/RunContext.h"
#include "report/Report.h"

namespace vantorell {

std::string IsDir(const std::string& path) {
    // The early return keeps back() below from reading an empty string.
    if (path.empty()) return path;
    std::string out = path;
    for (char& c : out)
        if (c == '/') c = '\\';
    if (out.back() != '\\') out.push_back('\\');
    return out;
}

std::string LinDir(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

void CreateDirTree(RunContext& run, std::string path, std::string name) {
    std::size_t sep;
    // Each pass takes one "\"-ended level: "a\b\c" makes path+"a", then path+"a\b", and leaves
    // "c".
    while ((sep = name.find('\\')) != std::string::npos) {
        std::string level = name.substr(0, sep);
        std::string folder = path + level;
        if (!run.sys.fs->DirectoryExists(folder) && !run.sys.fs->CreateDirectory(folder)) {
            WriteError(run, "Błąd: Błąd tworzenia katalogu " + run.sys.fs->NativePath(folder) + "!");
            run.UpdateAborted = true;
            return;
        }
        path = folder + "\\";
        name.erase(0, sep + 1);
    }
}

}  // namespace vantorell
