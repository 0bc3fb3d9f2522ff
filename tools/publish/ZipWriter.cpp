/*
 * Builds a ZIP archive through libzip. The constructor opens the target with truncation. AddFile
 * and AddBytes each turn their input into a libzip source, add it as an entry and pass the new
 * index to Finish, which sets the compression, the modification time and an optional unix mode.
 * Close writes everything out. Every failure becomes a PublishError that carries libzip's own
 * message. Until Close succeeds, the handle sits in a unique_ptr whose deleter discards it, so an
 * exception or an early destruction writes nothing.
 */
#include "tools/publish/ZipWriter.h"

#include <sys/stat.h>

#include "tools/publish/PublishSupport.h"

namespace vantorell::publish {

ZipWriter::ZipWriter(const std::string& path) : path_(path) {
    int error = 0;
    // On failure zip_open leaves only an error code in error, so it is wrapped in a zip_error_t
    // just to get its text.
    archive_.reset(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive_) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        std::string text = zip_error_strerror(&details);
        zip_error_fini(&details);
        throw PublishError("cannot create " + path + ": " + text);
    }
}

ZipWriter::~ZipWriter() = default;

std::string ZipWriter::Error() const {
    return zip_strerror(archive_.get());
}

void ZipWriter::AddFile(const std::string& entryName, const std::string& sourcePath,
                        std::time_t mtime, mode_t unixMode) {
    // Start 0 and length -1 take the whole file; libzip reads it from disk only when Close runs.
    zip_source_t* source = zip_source_file(archive_.get(), sourcePath.c_str(), 0, -1);
    if (source == nullptr)
        throw PublishError("cannot read " + sourcePath + " for " + path_ + ": " + Error());
    zip_int64_t index = zip_file_add(archive_.get(), entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
    // zip_file_add takes the source only on success, so on failure the source is still ours to
    // free.
    if (index < 0) {
        zip_source_free(source);
        throw PublishError("cannot add " + entryName + " to " + path_ + ": " + Error());
    }
    Finish(index, entryName, mtime, unixMode);
}

void ZipWriter::AddBytes(const std::string& entryName, std::string bytes, std::time_t mtime,
                         mode_t unixMode) {
    // A std::list keeps earlier strings at their addresses as more are added. The buffer must
    // outlive the source because freep 0 tells libzip not to free it.
    const std::string& kept = buffers_.emplace_back(std::move(bytes));
    zip_source_t* source = zip_source_buffer(archive_.get(), kept.data(), kept.size(), 0);
    if (source == nullptr) throw PublishError("cannot add " + entryName + ": " + Error());
    zip_int64_t index = zip_file_add(archive_.get(), entryName.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw PublishError("cannot add " + entryName + " to " + path_ + ": " + Error());
    }
    Finish(index, entryName, mtime, unixMode);
}

void ZipWriter::Finish(zip_int64_t index, const std::string& entryName, std::time_t mtime,
                       mode_t unixMode) {
    auto entry = static_cast<zip_uint64_t>(index);
    // Deflate at level 9 is set for every entry, whatever its contents; the mtime is only set if
    // that call succeeded.
    bool ok = zip_set_file_compression(archive_.get(), entry, ZIP_CM_DEFLATE, 9) == 0 &&
              zip_file_set_mtime(archive_.get(), entry, mtime, 0) == 0;
    if (ok && unixMode != 0) {
        // The high half of the external attributes is the unix st_mode.
        auto attributes = static_cast<zip_uint32_t>(S_IFREG | (unixMode & 07777)) << 16;
        ok = zip_file_set_external_attributes(archive_.get(), entry, 0, ZIP_OPSYS_UNIX,
                                              attributes) == 0;
    }
    if (!ok) throw PublishError("cannot set up " + entryName + " in " + path_ + ": " + Error());
}

void ZipWriter::Close() {
    // If zip_close fails, the handle is still owned and is discarded by the destructor.
    if (zip_close(archive_.get()) != 0)
        throw PublishError("cannot write " + path_ + ": " + Error());
    (void)archive_.release();  // zip_close has freed it
}

}  // namespace vantorell::publish
