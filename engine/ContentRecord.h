// A module's signed content record: "index.kbx-sha256" beside its index, one line per published
// file ("<name>;<SHA-256 in hex>", ANSI), and its detached signature "index.kbx-sha256.sig" by
// the updater's own signing key. With a good signature every file is checked against it before
// it is installed; without a record (an older server) the module is updated as it always was.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantorell {

struct RunContext;

// The record's lines: name -> SHA-256 (64 lower-case hex digits). nullopt when a line is not
// "<name>;<64 hex digits>" or a name appears twice. The text is UTF-8 (already decoded).
std::optional<std::map<std::string, std::string>> ParseContentRecord(std::string_view text);

enum class ContentRecordState {
    Absent,   // no record or no signature on the server: nothing to check against
    Trusted,  // run.CurrentModule->ContentSha256 holds the record
    Refused,  // a record whose signature fails, or a signed record that cannot be read
};

// Fetches the record of run.CurrentModule and its signature (beside its index) into
// run.ModuleTempDir and checks them. Trusted fills the module's ContentSha256.
ContentRecordState LoadContentRecord(RunContext& run);

// The file that will be installed as the module's name matches the signed record, or there is
// no signed record to check it against.
bool MatchesContentRecord(RunContext& run, const std::string& name, const std::string& file);

}  // namespace vantorell
