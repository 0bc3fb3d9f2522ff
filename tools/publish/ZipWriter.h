// Writes a new ZIP archive with libzip: entries deflated, names in UTF-8.
#pragma once

#include <sys/types.h>
#include <zip.h>

#include <ctime>
#include <list>
#include <memory>
#include <string>

namespace vantorell::publish {

class ZipWriter {
public:
    // Creates path, or truncates it when it exists. Throws PublishError.
    explicit ZipWriter(const std::string& path);
    // The archive is written only by Close; without it nothing is kept.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds the file's bytes under entryName. unixMode (permission bits) is stored with host
    // system UNIX when given; 0 stores no system-specific attributes.
    void AddFile(const std::string& entryName, const std::string& sourcePath, std::time_t mtime,
                 mode_t unixMode = 0);
    void AddBytes(const std::string& entryName, std::string bytes, std::time_t mtime,
                  mode_t unixMode = 0);
    void Close();

private:
    struct Discard {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    void Finish(zip_int64_t index, const std::string& entryName, std::time_t mtime,
                mode_t unixMode);
    std::string Error() const;

    std::string path_;
    std::unique_ptr<zip_t, Discard> archive_;
    std::list<std::string> buffers_;  // libzip reads them only when the archive is closed
};

}  // namespace vantorell::publish
