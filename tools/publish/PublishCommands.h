// The commands of vantorell-publish. Each checks its input, writes its outputs beside their
// targets and moves them into place only when everything has been written; on a failure it
// throws PublishError and leaves the server tree as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorell::publish {

struct ModuleOptions {
    std::string product;  // the module's files as they are installed
    std::string server;   // root of the server tree
    std::string folder;   // the module's folder below the root
    std::string title;
    std::string version;
    std::string number = "1";
    std::optional<std::string> date;           // yyyy-mm-dd; today when absent
    std::optional<std::uint64_t> packOver;     // pack files larger than this many bytes
    std::vector<std::string> packGlobs;        // pack files whose bare name matches
    std::optional<std::string> previousIndex;  // instead of the index now on the server
    bool skipEmpty = false;                    // leave out empty files instead of refusing them
    std::optional<std::string> key;            // signs the content record (the updater's key)
};
// Writes the module's files, its index, its obsolete-file list and its content record.
void PublishModule(const ModuleOptions& options);

struct ModuleListEntry {
    std::string name;
    std::string folder;
    std::string exePath;
};
// Writes the module lists for HTTP and FTP, in the given order.
void PublishModuleLists(const std::string& server, const std::vector<ModuleListEntry>& modules);

struct ReleaseOptions {
    std::string server;
    std::string program;
    std::optional<std::string> version;  // must be the program's own; taken from it when absent
    std::string key;
    bool logAll = false;
};
// Writes the updater's signed package and its version file, announcing the version that the
// program file carries.
void PublishRelease(const ReleaseOptions& options);

// Writes a new Ed25519 key pair: signing.pem (private) and signing.pub.pem.
void GenerateSigningKey(const std::string& folder);

}  // namespace vantorell::publish
