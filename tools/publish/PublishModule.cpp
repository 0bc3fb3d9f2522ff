// `module`: a module's folder on the server, as the updater reads it: the files under their
// server names (packed ones as ZIP archives), the index and the obsolete-file list, and beside
// them the record of the published content that the next publication compares with.
#include <fnmatch.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/DateTime.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "engine/ChangeDetection.h"
#include "engine/Download.h"
#include "platform/posix/ZipArchive.h"
#include "platform/posix/publish/Ed25519Signer.h"
#include "platform/posix/publish/ZipWriter.h"
#include "tools/publish/PublishCommands.h"
#include "tools/publish/PublishSupport.h"

namespace vantorell::publish {
namespace {

constexpr const char* kIndexName = "index.kbx";
constexpr const char* kObsoleteListName = "index.kbx-del";
// One line per published file: its name, ";" and the SHA-256 of its content (hex).
constexpr const char* kContentRecordName = "index.kbx-sha256";
// Sizes are 32-bit signed numbers in the updater.
constexpr std::uint64_t kMaxSize = INT32_MAX;
// How far after the published date a changed file is dated when its own date is not newer: the
// updater fetches a file only when the index date is at least a minute after the installed one.
constexpr DateTime kRedateMargin = 2.0 / 1440;

struct ProductFile {
    std::string nazwa;  // relative name, "\" between folders
    std::string bare;   // the part after the last "\"
    fs::path source;
    std::uint64_t size = 0;
    DateTime date = 0;   // as published: the file's own date, or the one the content decides
    std::string sha256;  // of the content, hex
    bool packed = false;
    std::string remote;  // relative server path, "/" between folders, ".zip" when packed
    std::uint64_t packedSize = 0;
};

DateTime LocalDateTime(std::time_t time) {
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr)
        throw PublishError("cannot convert a time to local time");
    platform::LocalTime local{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                              parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    return EncodeDateTime(local);
}

std::string IndexDateText(DateTime date) {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", date);
}

struct FreeDigest {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string Sha256Hex(const fs::path& path) {
    std::unique_ptr<EVP_MD_CTX, FreeDigest> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw PublishError("cannot compute SHA-256");
    std::ifstream in(path, std::ios::binary);
    char block[65536];
    while (in) {
        in.read(block, sizeof block);
        if (in.gcount() > 0 &&
            EVP_DigestUpdate(context.get(), block, static_cast<std::size_t>(in.gcount())) != 1)
            throw PublishError("cannot compute SHA-256");
    }
    if (in.bad() || !in.eof()) throw PublishError("cannot read " + path.string());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw PublishError("cannot compute SHA-256");
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

void CheckFileName(const std::string& nazwa) {
    CheckLineText("file name", nazwa, true);
    if (LeavesFolder(nazwa))
        throw PublishError("file name \"" + nazwa + "\" contains \":\", which the updater " +
                           "refuses in file names");
}

bool ShouldPack(const ModuleOptions& options, const std::string& bare, std::uint64_t size) {
    if (options.packOver && size > *options.packOver) return true;
    return std::any_of(
        options.packGlobs.begin(), options.packGlobs.end(),
        [&](const std::string& glob) { return ::fnmatch(glob.c_str(), bare.c_str(), 0) == 0; });
}

ProductFile DescribeFile(const ModuleOptions& options, const fs::path& product,
                         const fs::path& path) {
    ProductFile file;
    file.source = path;
    for (const auto& part : path.lexically_relative(product)) {
        std::string level = part.string();
        if (level.find('\\') != std::string::npos)
            throw PublishError("file name " + path.string() + " contains \"\\\", the folder " +
                               "separator of the server files");
        file.nazwa += (file.nazwa.empty() ? "" : "\\") + level;
        file.bare = level;
    }
    CheckFileName(file.nazwa);

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw PublishError("cannot read " + path.string());
    if (std::ifstream probe(path, std::ios::binary); !probe)
        throw PublishError("cannot read " + path.string());
    file.size = static_cast<std::uint64_t>(info.st_size);
    if (file.size > kMaxSize)
        throw PublishError(path.string() + " is larger than the updater can take (2 GiB)");
    file.date = LocalDateTime(info.st_mtime);
    file.sha256 = Sha256Hex(path);
    file.packed = ShouldPack(options, file.bare, file.size);
    file.remote = LinDir(RemoteFileName(file.nazwa)) + (file.packed ? ".zip" : "");
    return file;
}

std::vector<ProductFile> CollectFiles(const ModuleOptions& options, const fs::path& product) {
    std::vector<ProductFile> files;
    try {
        for (const auto& entry : fs::recursive_directory_iterator(product)) {
            if (entry.is_directory()) {
                // Links to folders are not followed (they may loop); say so instead of leaving
                // their files out without a word.
                if (entry.is_symlink())
                    throw PublishError(entry.path().string() +
                                       " is a link to a folder; links to folders are not " +
                                       "followed");
                continue;
            }
            if (!entry.is_regular_file())
                throw PublishError(entry.path().string() + " is not a regular file");
            files.push_back(DescribeFile(options, product, entry.path()));
        }
    } catch (const fs::filesystem_error& error) {
        throw PublishError("cannot read the product folder: " + std::string(error.what()));
    }
    std::sort(files.begin(), files.end(),
              [](const ProductFile& a, const ProductFile& b) { return a.nazwa < b.nazwa; });
    return files;
}

// Two names that turn into the same server path would overwrite each other on the server, and so
// would a file whose server path is also a server folder or one of the module's own files.
void CheckServerNames(const std::vector<ProductFile>& files) {
    std::map<std::string, std::string> taken{{kIndexName, "the index"},
                                             {kObsoleteListName, "the obsolete-file list"},
                                             {kContentRecordName, "the content record"}};
    std::map<std::string, std::string> folders;
    for (const auto& file : files) {
        auto [at, added] = taken.emplace(file.remote, "\"" + file.nazwa + "\"");
        if (!added)
            throw PublishError("\"" + file.nazwa + "\" and " + at->second +
                               " would both be stored on the server as " + file.remote);
        for (auto slash = file.remote.find('/'); slash != std::string::npos;
             slash = file.remote.find('/', slash + 1))
            folders.emplace(file.remote.substr(0, slash), file.nazwa);
    }
    for (const auto& [remote, owner] : taken) {
        if (auto folder = folders.find(remote); folder != folders.end())
            throw PublishError(owner + " and the folder of \"" + folder->second +
                               "\" would both be stored on the server as " + remote);
    }
}

// A file as the previous publication listed it.
struct PublishedFile {
    std::optional<DateTime> date;
    std::optional<long long> size;
    std::string sha256;  // empty when the content record did not name it
};

// What the module's earlier publications left: the previous index, the obsolete-file list
// published with it and the record of its content.
struct Earlier {
    std::vector<std::string> names;  // of the previous index, in its order
    std::vector<std::string> obsolete;
    std::map<std::string, PublishedFile> files;  // by upper-case name
};

// The lines of a server text file after the first skip lines, in UTF-8.
std::vector<std::string> ServerLines(const fs::path& file, std::size_t skip) {
    auto lines = SplitLines(FromAnsi(ReadFileBytes(file)));
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(skip, lines.size())));
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        auto end = line.find(';', start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

bool IsUsableName(const std::string& name) {
    return !name.empty() && !LeavesFolder(name);
}

// The previous index and, when they lie beside it, its obsolete-file list and content record.
Earlier ReadEarlier(const fs::path& index) {
    Earlier earlier;
    for (const auto& line : ServerLines(index, 1)) {
        auto fields = Fields(line);
        std::string name = fields.empty() ? "" : fields[0];
        if (!IsUsableName(name)) continue;
        earlier.names.push_back(name);
        PublishedFile published;
        if (fields.size() > 1) published.date = ParseDateTime(fields[1]);
        if (long long size = 0; fields.size() > 2 && ToInt64(fields[2], size))
            published.size = size;
        earlier.files.emplace(UpperCase(name), published);
    }
    std::error_code error;
    fs::path obsolete = index.string() + "-del", record = index.string() + "-sha256";
    if (fs::is_regular_file(obsolete, error)) {
        for (const auto& name : ServerLines(obsolete, 0))
            if (IsUsableName(name)) earlier.obsolete.push_back(name);
    }
    if (fs::is_regular_file(record, error)) {
        for (const auto& line : ServerLines(record, 0)) {
            auto semicolon = line.rfind(';');
            if (semicolon == std::string::npos) continue;
            auto file = earlier.files.find(UpperCase(line.substr(0, semicolon)));
            if (file != earlier.files.end()) file->second.sha256 = line.substr(semicolon + 1);
        }
    }
    return earlier;
}

// Every name that an earlier publication had and the product no longer has: the earlier
// obsolete-file list, then the previous index. An installation that skipped a publication still
// holds the files dropped in it. Letter case is ignored: a Windows installation holds one file
// for "A.txt" and "a.txt", so listing the old spelling would delete the file just installed
// under the new one.
std::vector<std::string> ObsoleteNames(const Earlier& earlier,
                                       const std::vector<std::string>& current) {
    std::set<std::string> seen;
    for (const auto& name : current) seen.insert(UpperCase(name));
    std::vector<std::string> obsolete;
    for (const auto* names : {&earlier.obsolete, &earlier.names}) {
        for (const auto& name : *names)
            if (seen.insert(UpperCase(name)).second) obsolete.push_back(name);
    }
    return obsolete;
}

// Dates the file as the content decides; true when it had to be re-dated. Installations hold
// the published date: a file whose content changed must be dated later than that by the
// updater's margin, or it never reaches them (a rebuild that kept the old date, a rollback to an
// older file). A file whose content is the published one keeps the published date, so that a
// re-dated file stays as it was published.
bool DateByContent(ProductFile& file, const Earlier& earlier) {
    auto found = earlier.files.find(UpperCase(file.nazwa));
    if (found == earlier.files.end() || !found->second.date) return false;
    const PublishedFile& published = found->second;
    bool changed = published.sha256.empty()
                       ? published.size && *published.size != static_cast<long long>(file.size)
                       : published.sha256 != file.sha256;
    if (!changed) {
        if (!published.sha256.empty()) file.date = *published.date;
        return false;
    }
    if (IsNewer(file.date, *published.date)) return false;
    file.date = *published.date + kRedateMargin;
    return true;
}

std::string HeaderLine(const ModuleOptions& options) {
    CheckLineText("title", options.title, true);
    CheckLineText("version", options.version, true);
    long long number = 0;
    if (!ToInt64(options.number, number) || number < INT_MIN || number > INT_MAX)
        throw PublishError("--number \"" + options.number + "\" is not a whole number");
    std::string date;
    if (options.date) {
        auto parsed = ParseDate(*options.date);
        if (!parsed)
            throw PublishError("--date \"" + *options.date + "\" is not a date yyyy-mm-dd");
        date = FormatDateTime("yyyy-mm-dd", *parsed);
    } else {
        date = FormatDateTime("yyyy-mm-dd", LocalDateTime(std::time(nullptr)));
    }
    // The number is written in plain form: the updater finds the next field by the number's
    // plain text, so "007" would spoil the date behind it.
    return options.title + ";" + options.version + ";" + std::to_string(number) + ";" + date + ";";
}

void CheckNotNested(const fs::path& product, const fs::path& target) {
    auto a = fs::weakly_canonical(product).string() + "/";
    auto b = fs::weakly_canonical(target).string() + "/";
    if (a.starts_with(b) || b.starts_with(a))
        throw PublishError("the product folder " + product.string() + " and the module's " +
                           "server folder " + target.string() + " overlap");
}

void WriteFile(const fs::path& folder, ProductFile& file) {
    fs::path target = folder / file.remote;
    try {
        fs::create_directories(target.parent_path());
        if (file.packed) {
            if (!platform::posix::CreateZip(target.string(), {{file.bare, file.source.string()}}))
                throw PublishError("the ZIP archive cannot be written");
            file.packedSize = fs::file_size(target);
            if (file.packedSize > kMaxSize)
                throw PublishError(target.string() + " is larger than the updater can take");
        } else {
            fs::copy_file(file.source, target);
        }
        fs::permissions(target, static_cast<fs::perms>(PublicFileMode()));
    } catch (const std::exception& error) {
        throw PublishError("cannot publish " + file.source.string() + " as " + file.remote + ": " +
                           error.what());
    }
}

}  // namespace

void PublishModule(const ModuleOptions& options) {
    fs::path product = options.product, server = options.server;
    RequireFolder(product, "product folder");
    RequireFolder(server, "server root");
    CheckServerFolder(options.folder);
    fs::path target = server / options.folder;
    std::error_code error;
    if (fs::exists(fs::symlink_status(target, error)) && !fs::is_directory(target, error))
        throw PublishError(target.string() + " exists and is not a folder");
    CheckNotNested(product, target);
    std::string header = HeaderLine(options);

    Earlier earlier;
    if (options.previousIndex) {
        earlier = ReadEarlier(*options.previousIndex);
    } else if (fs::is_regular_file(target / kIndexName, error)) {
        earlier = ReadEarlier(target / kIndexName);
    }

    auto collected = CollectFiles(options, product);
    // The updater can never install a file of 0 bytes: it would fetch it again on every run.
    std::vector<ProductFile> files;
    std::vector<std::string> current, empty;
    for (auto& file : collected) {
        current.push_back(file.nazwa);
        if (file.size == 0)
            empty.push_back(file.nazwa);
        else
            files.push_back(std::move(file));
    }
    if (!empty.empty() && !options.skipEmpty) {
        std::string names;
        for (const auto& name : empty) names += "\n  " + name;
        throw PublishError("empty files cannot be published, the updater cannot install a file " +
                           std::string("of 0 bytes (--skip-empty leaves them out):") + names);
    }
    CheckServerNames(files);

    StagingFolder staging(target);
    std::vector<std::string> index{header}, record, redated;
    std::size_t packed = 0;
    for (auto& file : files) {
        DateTime own = file.date;
        if (DateByContent(file, earlier))
            redated.push_back(file.nazwa + ": " + IndexDateText(own) + " -> " +
                              IndexDateText(file.date));
        WriteFile(staging.Path(), file);
        packed += file.packed ? 1 : 0;
        index.push_back(file.nazwa + ";" + IndexDateText(file.date) + ";" +
                        std::to_string(file.size) + ";" + (file.packed ? "1" : "0") + ";" +
                        std::to_string(file.packedSize));
        record.push_back(file.nazwa + ";" + file.sha256);
    }
    // Files left out for being empty are still the product's: installations keep theirs.
    auto obsolete = ObsoleteNames(earlier, current);
    WriteFileBytes(staging.Path() / kIndexName, AnsiLines(index));
    WriteFileBytes(staging.Path() / kObsoleteListName, AnsiLines(obsolete));
    WriteFileBytes(staging.Path() / kContentRecordName, AnsiLines(record));
    if (options.key) {
        const fs::path recordFile = staging.Path() / kContentRecordName;
        const auto signature = platform::posix::SignFileEd25519(*options.key, recordFile.string());
        if (!signature) throw PublishError("cannot sign the content record with " + *options.key);
        WriteFileBytes(recordFile.string() + ".sig",
                       std::string(signature->begin(), signature->end()));
    }
    staging.Commit();

    for (const auto& name : empty) std::printf("left out, empty: %s\n", name.c_str());
    for (const auto& line : redated)
        std::printf("re-dated, content changed but not its date: %s\n", line.c_str());
    std::printf("%s: %zu files (%zu packed), %zu obsolete, %zu re-dated\n", target.c_str(),
                files.size(), packed, obsolete.size(), redated.size());
}

}  // namespace vantorell::publish
