// Small checks on files that tests make beside the code under test, not through it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace vantorell::test {

// Anything at the path, a dangling link included.
inline bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

inline void MakeReadOnly(const std::string& path) {
    ::chmod(path.c_str(), 0444);
}

inline bool IsWritable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

}  // namespace vantorell::test
