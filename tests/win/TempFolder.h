// A private temporary folder for one Windows test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

namespace vantorell::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vantorell") {
        std::random_device random;
        // create_directory returns false when the name exists or cannot be made, so a clash simply
        // tries another random name, up to 100 times.
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() /
                             (prefix + "-" + std::to_string(random() % 1000000000u));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate.string();
                return;
            }
        }
        // Reached only after all 100 names failed.
        throw std::runtime_error("cannot make a temporary folder");
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Every step ignores errors, so the destructor never throws even when the folder is partly
    // gone.
    ~TempFolder() {
        std::error_code ignored;
        // Read-only files would stop the removal.
        for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    // The folder in the program's own form, with "\" separators and no trailing one.
    const std::string& Path() const { return path_; }
    // Joins with a backslash: a folder "C:\Temp\v-12" and "a.exe" give "C:\Temp\v-12\a.exe".
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << content;
    // The stream state is checked after writing, so both a failed open and a failed write throw.
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    // A file that cannot be opened yields an empty string rather than an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vantorell::test
