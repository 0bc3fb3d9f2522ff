// Archives written entry by entry with libzip, for the ZIP tests of both systems: names, modes
// and name encodings that the publishing tool would never write.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

namespace vantorell::test {

// Unix modes of an entry, as its external attributes carry them.
inline constexpr zip_uint32_t kZipRegularFile = 0100644;
inline constexpr zip_uint32_t kZipSymlink = 0120777;

// An entry written as it stands; a name that ends with "/" is a folder.
struct RawEntry {
    std::string name;
    std::string data;
    zip_uint32_t unixMode = kZipRegularFile;
    zip_flags_t nameEncoding = ZIP_FL_ENC_UTF_8;
};

inline void WriteRawZip(const std::string& path, const std::vector<RawEntry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& e : entries) {
        zip_source_t* source = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
        const zip_int64_t index = e.name.ends_with('/')
                                      ? zip_dir_add(zip, e.name.c_str(), e.nameEncoding)
                                      : zip_file_add(zip, e.name.c_str(), source, e.nameEncoding);
        ASSERT_GE(index, 0) << e.name;
        if (e.name.ends_with('/')) zip_source_free(source);
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         e.unixMode << 16);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

}  // namespace vantorell::test
