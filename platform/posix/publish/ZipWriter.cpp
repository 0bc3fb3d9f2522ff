/*
 * Builds a ZIP archive with libzip. The handle is opened with truncate, each input is queued as a
 * folder or as a deflated file with its Unix mode, and only zip_close writes the file. Every early
 * return leaves the handle to ZipDiscarder, which discards it, so a failed run writes nothing over
 * the old archive.
 */
#include "platform/posix/publish/ZipWriter.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace vantorell::platform::posix {
namespace {

struct ZipDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscarder>;

std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

bool CreateZip(const std::string& zipPath, const std::vector<ZipInput>& inputs) {
    int error = 0;
    Zip zip(zip_open(WithSlashes(zipPath).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) return false;
    for (const auto& input : inputs) {
        const std::string name = WithSlashes(input.nameInArchive);
        if (name.ends_with('/')) {
            if (zip_dir_add(zip.get(), name.c_str(), ZIP_FL_ENC_UTF_8) < 0) return false;
            continue;
        }
        const std::string source = WithSlashes(input.sourceFile);
        struct stat st {};
        // stat supplies the permission bits stored below and turns away anything that is not a
        // regular file.
        if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        // Start 0 and length -1 take the whole file. Its bytes are read when the archive is
        // closed.
        zip_source_t* data = zip_source_file(zip.get(), source.c_str(), 0, -1);
        if (data == nullptr) return false;
        const zip_int64_t index =
            zip_file_add(zip.get(), name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // When the add fails, the source still belongs to the caller and is freed here. After
            // a successful add, the archive owns it.
            zip_source_free(data);
            return false;
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // The Unix mode goes in the high 16 bits of the external attributes: a 0755 file is stored
        // as (S_IFREG | 0755) << 16.
        if (zip_set_file_compression(zip.get(), at, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_external_attributes(zip.get(), at, 0, ZIP_OPSYS_UNIX,
                                             (S_IFREG | (st.st_mode & 0777)) << 16) != 0)
            return false;
    }
    if (zip_close(zip.get()) != 0) return false;  // the deleter discards what is left
    // After a successful close the handle is already freed, so it is released to keep the deleter
    // from discarding it again.
    zip.release();
    return true;
}

}  // namespace vantorell::platform::posix
