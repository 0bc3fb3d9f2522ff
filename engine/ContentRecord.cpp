/*
 * Fetches a module's content record and its detached signature from beside the module's index,
 * stores both in the module's temporary folder, has the signature component judge the stored
 * record, and parses it into a name-to-digest map kept on the current module. LoadContentRecord
 * clears that map before anything else, so an absent or refused record leaves none, and
 * MatchesContentRecord then accepts every file. Parsing rejects the whole record on any malformed
 * or duplicate line.
 */
#include "engine/ContentRecord.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "run/RunContext.h"

namespace vantorell {

namespace {

constexpr const char* kRecordName = "index.kbx-sha256";
// A line per file of at most a few hundred bytes: as many files as an index may hold.
constexpr std::size_t kRecordReplyLimit = std::size_t{32} << 20;
constexpr std::size_t kSignatureReplyLimit = 1024;

// Exactly 64 hex digits, upper or lower case.
bool IsHexDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The record's server path: beside the index, whatever the index file is called.
std::string RecordPath(const std::string& indexPath) {
    // "mod/index.kbx" gives "mod/index.kbx-sha256"; an index path with no slash gives just the
    // record name.
    const std::size_t slash = indexPath.find_last_of('/');
    return (slash == std::string::npos ? std::string() : indexPath.substr(0, slash + 1)) +
           kRecordName;
}

// The file at the server path, or nullopt when it cannot be fetched (the server has none).
std::optional<std::string> Fetch(RunContext& run, const std::string& path, std::size_t limit) {
    // Only a TransferError becomes nullopt; any other exception reaches the caller.
    try {
        // Beside the index; an FTP login stays for the module's files.
        return run.Server().Fetch({path, path, AfterFetch::KeepFtpLogin}, limit);
    } catch (const TransferError&) {
        return std::nullopt;
    }
}

// Any std::exception from the write becomes false, which the caller treats as a refused record.
bool Store(RunContext& run, const std::string& path, const std::string& bytes) {
    try {
        platform::WriteWholeFile(*run.sys.fs, path, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<std::map<std::string, std::string>> ParseContentRecord(std::string_view text) {
    std::map<std::string, std::string> record;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at CR, LF or CRLF: "a\r\nb" yields "a" and "b", and the empty line between
        // "\r\r" is skipped.
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        if (line.empty()) continue;
        // The last ';' splits, so a name may itself hold ';'; a semicolon at position 0 would mean
        // an empty name.
        const std::size_t semicolon = line.rfind(';');
        if (semicolon == std::string_view::npos || semicolon == 0) return std::nullopt;
        const std::string_view digest = line.substr(semicolon + 1);
        if (!IsHexDigest(digest)) return std::nullopt;
        std::string hex(digest);
        // Lower-cases A-F so the stored digests are lower-case, as MatchesContentRecord compares
        // them exactly.
        std::transform(hex.begin(), hex.end(), hex.begin(),
                       [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
        // A second line for the same name rejects the whole record.
        if (!record.emplace(std::string(line.substr(0, semicolon)), std::move(hex)).second)
            return std::nullopt;
    }
    return record;
}

ContentRecordState LoadContentRecord(RunContext& run) {
    TProg& module = *run.CurrentModule;
    module.ContentSha256.reset();
    const std::string path = RecordPath(module.IndexFile);
    const auto record = Fetch(run, path, kRecordReplyLimit);
    if (!record) return ContentRecordState::Absent;
    // A record without a signature counts as absent, not refused.
    const auto signature = Fetch(run, path + ".sig", kSignatureReplyLimit);
    if (!signature) return ContentRecordState::Absent;

    const std::string copy = run.ModuleTempDir + kRecordName;
    const std::string signatureCopy = run.sys.signature->DetachedSignatureFile(copy);
    // Both files must be written before IsTrusted, which checks the stored copy.
    if (signatureCopy.empty() || !Store(run, copy, *record) ||
        !Store(run, signatureCopy, *signature) || !run.sys.signature->IsTrusted(copy))
        return ContentRecordState::Refused;
    // Parsed only after the signature passes; a signed record that fails to parse is still
    // refused.
    auto lines = ParseContentRecord(run.sys.codePage->FromAnsi(*record));
    if (!lines) return ContentRecordState::Refused;
    module.ContentSha256 = std::move(*lines);
    return ContentRecordState::Trusted;
}

bool MatchesContentRecord(RunContext& run, const std::string& name, const std::string& file) {
    const auto& record = run.CurrentModule->ContentSha256;
    // No trusted record: every file passes.
    if (!record) return true;
    const auto expected = record->find(name);
    if (expected == record->end()) return false;
    const std::string actual = run.sys.signature->ContentSha256(file);
    // An empty digest, when the file cannot be hashed, never matches.
    return !actual.empty() && actual == expected->second;
}

}  // namespace vantorell
