#include "platform/posix/RegistryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/Text.h"

namespace vantorell::platform::posix {
namespace {

constexpr const char* kHexPrefix = "hex:";
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

struct StoreFile {
    std::vector<std::string> lines;  // without line ends
    std::string lineEnd = "\n";
    bool bom = false;
};

std::optional<StoreFile> Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string content = text.str();
    StoreFile file;
    if (content.rfind(kUtf8Bom, 0) == 0) {
        file.bom = true;
        content.erase(0, 3);
    }
    if (content.find("\r\n") != std::string::npos) file.lineEnd = "\r\n";
    file.lines = SplitLines(content);
    return file;
}

std::string SectionName(RegistryRoot root, const std::string& key) {
    std::string path = key;
    while (!path.empty() && (path.front() == '\\' || path.front() == '/')) path.erase(0, 1);
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return std::string(root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE"
                                                          : "HKEY_CLASSES_ROOT") +
           "\\" + path;
}

bool IsComment(const std::string& line) {
    return line.empty() || line[0] == ';' || line[0] == '#';
}

// The section name of a "[...]" line, or nullopt for any other line.
std::optional<std::string> SectionOf(const std::string& line) {
    std::string text = Trim(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    return Trim(text.substr(1, text.size() - 2));
}

// The default (unnamed) value is written "@".
bool SameValueName(const std::string& stored, const std::string& wanted) {
    return SameText(stored, wanted.empty() ? "@" : wanted);
}

struct Position {
    std::size_t header = 0;  // the section's "[...]" line
    std::size_t end = 0;     // the line after the section's last line
    std::optional<std::size_t> value;
};

std::optional<Position> Find(const StoreFile& file, const std::string& section,
                             const std::string& value) {
    std::optional<Position> found;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        std::string line = Trim(file.lines[i]);
        if (auto name = SectionOf(line)) {
            if (found) break;
            if (SameText(*name, section)) found = Position{i, i + 1, std::nullopt};
            continue;
        }
        if (!found) continue;
        if (!line.empty()) found->end = i + 1;
        if (IsComment(line) || found->value) continue;
        auto equals = line.find('=');
        if (equals != std::string::npos && SameValueName(Trim(line.substr(0, equals)), value))
            found->value = i;
    }
    return found;
}

std::optional<std::string> ReadRaw(const std::string& path, RegistryRoot root,
                                   const std::string& key, const std::string& value) {
    auto file = Load(path);
    if (!file) return std::nullopt;
    auto position = Find(*file, SectionName(root, key), value);
    if (!position || !position->value) return std::nullopt;
    const std::string& line = file->lines[*position->value];
    return Trim(line.substr(line.find('=') + 1));
}

bool IsBinary(const std::string& text) {
    return text.size() >= 4 && SameText(text.substr(0, 4), kHexPrefix);
}

std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
    std::vector<std::uint8_t> data;
    std::string list = text.substr(4);
    std::size_t start = 0;
    while (start < list.size()) {
        auto comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string item = Trim(list.substr(start, comma - start));
        long long byte = 0;
        if (item.empty() || item.size() > 2 || !ToInt64("0x" + item, byte, true) || byte < 0)
            return std::nullopt;
        data.push_back(static_cast<std::uint8_t>(byte));
        start = comma + 1;
        if (comma + 1 == list.size()) return std::nullopt;  // a trailing comma
    }
    return data;
}

std::string FormatHex(const std::vector<std::uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string text = kHexPrefix;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text += ',';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

// Writes a temporary file beside the store and renames it over the store, so a reader sees
// either the old or the new file, never a half-written one.
bool Save(const std::string& storePath, const StoreFile& file) {
    // A store reached through a link is rewritten where the link points, keeping the link.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(storePath.c_str(), nullptr),
                                                     &std::free);
    const std::string path = real ? real.get() : storePath;
    std::string content = file.bom ? kUtf8Bom : "";
    for (const std::string& line : file.lines) content += line + file.lineEnd;

    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::stat(path.c_str(), &st) != 0 || ::fchmod(fd, st.st_mode & 07777) == 0;
    const char* data = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // The new content is on disk before the rename can be, so a crash leaves the old store or
    // the new one, never an empty file. Unlike fsync this does not force the file system's
    // journal out, which would first wait for every file the run installed to reach the disk;
    // like the Windows registry's own lazy writes, the newest value may still be lost to a
    // power failure right after the run.
    ok = ::sync_file_range(fd, 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER) == 0 &&
         ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

RegistryStore::RegistryStore(std::string path) : path_(std::move(path)) {}

std::string RegistryStore::DefaultPath() {
    const char* path = std::getenv("VANTORELL_REGISTRY");
    return path && *path ? path : "/etc/vantorell/registry.ini";
}

std::optional<std::string> RegistryStore::ReadString(RegistryRoot root, const std::string& key,
                                                     const std::string& value) {
    auto text = ReadRaw(path_, root, key, value);
    if (!text || IsBinary(*text)) return std::nullopt;
    return text;
}

std::optional<std::vector<std::uint8_t>> RegistryStore::ReadBinary(RegistryRoot root,
                                                                   const std::string& key,
                                                                   const std::string& value) {
    auto text = ReadRaw(path_, root, key, value);
    if (!text || !IsBinary(*text)) return std::nullopt;
    return ParseHex(*text);
}

bool RegistryStore::WriteBinary(RegistryRoot root, const std::string& key, const std::string& value,
                                const std::vector<std::uint8_t>& data) {
    auto file = Load(path_);
    if (!file) return false;
    auto position = Find(*file, SectionName(root, key), value);
    if (!position) return false;
    if (position->value) {
        std::string& line = file->lines[*position->value];
        line = Trim(line.substr(0, line.find('='))) + "=" + FormatHex(data);
    } else {
        std::string name = value.empty() ? "@" : value;
        file->lines.insert(file->lines.begin() + static_cast<std::ptrdiff_t>(position->end),
                           name + "=" + FormatHex(data));
    }
    return Save(path_, *file);
}

}  // namespace vantorell::platform::posix
