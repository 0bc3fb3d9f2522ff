#include "base/Paths.h"

namespace vantorell {

namespace {

std::string ReplaceSeparators(std::string path, char from, char to) {
    for (char& c : path)
        if (c == from) c = to;
    return path;
}

}  // namespace

std::string FolderPath(const std::string& path) {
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

std::string NativeSeparators(platform::IFileSystem& fs, const std::string& path) {
    // Only the separator is taken from the file system's native form; the rest of the text is
    // kept as the user wrote it.
    const bool backslashSeparates = fs.NativePath("a/b") == "a\\b";
    return backslashSeparates ? ReplaceSeparators(path, '/', '\\') : LinDir(path);
}

}  // namespace vantorell
