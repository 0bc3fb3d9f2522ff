// Small checks on files that tests make beside the code under test, not through it.
#pragma once

#include <sys/stat.h>

#include <ctime>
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

// Seconds since the epoch of a local date and time, as the file system stores it.
inline std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

}  // namespace vantorell::test
