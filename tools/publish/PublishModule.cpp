// `module`: a module's folder on the server, as the updater reads it: the files under their
// server names (packed ones as ZIP archives), the index and the obsolete-file list.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>

#include "base/DateTime.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "engine/Download.h"
#include "platform/posix/ZipArchive.h"
#include "tools/publish/PublishCommands.h"
#include "tools/publish/PublishSupport.h"

namespace vantorell::publish {
namespace {

constexpr const char* kIndexName = "index.kbx";
constexpr const char* kObsoleteListName = "index.kbx-del";
// Sizes are 32-bit signed numbers in the updater.
constexpr std::uint64_t kMaxSize = INT32_MAX;

struct ProductFile {
    std::string nazwa;  // relative name, "\" between folders
    std::string bare;   // the part after the last "\"
    fs::path source;
    std::uint64_t size = 0;
    std::time_t mtime = 0;
    bool packed = false;
    std::string remote;  // relative server path, "/" between folders, ".zip" when packed
    std::uint64_t packedSize = 0;
};

std::string LocalDateTimeText(std::time_t time, const char* pattern) {
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr)
        throw PublishError("cannot convert a time to local time");
    platform::LocalTime local{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                              parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    return FormatDateTime(pattern, EncodeDateTime(local));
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
    file.mtime = info.st_mtime;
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
                                             {kObsoleteListName, "the obsolete-file list"}};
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

// The names of a previous index: the first field of every line after the header.
std::vector<std::string> ReadIndexNames(const fs::path& index) {
    std::vector<std::string> names;
    auto lines = SplitLines(FromAnsi(ReadFileBytes(index)));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string name = lines[i].substr(0, lines[i].find(';'));
        if (!name.empty() && !LeavesFolder(name)) names.push_back(name);
    }
    return names;
}

// The previous names that the new index no longer has. Letter case is ignored: a Windows
// installation holds one file for "A.txt" and "a.txt", so listing the old spelling would delete
// the file just installed under the new one.
std::vector<std::string> ObsoleteNames(const std::vector<std::string>& previous,
                                       const std::vector<ProductFile>& files) {
    std::set<std::string> kept;
    for (const auto& file : files) kept.insert(UpperCase(file.nazwa));
    std::vector<std::string> obsolete;
    for (const auto& name : previous) {
        if (kept.insert(UpperCase(name)).second) obsolete.push_back(name);
    }
    return obsolete;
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
        date = LocalDateTimeText(std::time(nullptr), "yyyy-mm-dd");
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

    std::vector<std::string> previous;
    if (options.previousIndex) {
        previous = ReadIndexNames(*options.previousIndex);
    } else if (fs::is_regular_file(target / kIndexName, error)) {
        previous = ReadIndexNames(target / kIndexName);
    }

    auto files = CollectFiles(options, product);
    CheckServerNames(files);

    StagingFolder staging(target);
    std::vector<std::string> index{header};
    std::size_t packed = 0;
    for (auto& file : files) {
        WriteFile(staging.Path(), file);
        packed += file.packed ? 1 : 0;
        index.push_back(file.nazwa + ";" + LocalDateTimeText(file.mtime, "yyyy-mm-dd hh:nn:ss") +
                        ";" + std::to_string(file.size) + ";" + (file.packed ? "1" : "0") + ";" +
                        std::to_string(file.packedSize));
    }
    auto obsolete = ObsoleteNames(previous, files);
    WriteFileBytes(staging.Path() / kIndexName, AnsiLines(index));
    WriteFileBytes(staging.Path() / kObsoleteListName, AnsiLines(obsolete));
    staging.Commit();

    std::printf("%s: %zu files (%zu packed), %zu obsolete\n", target.c_str(), files.size(), packed,
                obsolete.size());
}

}  // namespace vantorell::publish
