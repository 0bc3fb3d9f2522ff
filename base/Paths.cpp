#include "base/Paths.h"

namespace vantorell {

std::string IsDir(const std::string& path) {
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

}  // namespace vantorell
