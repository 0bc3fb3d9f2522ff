// What a run of the sample product must leave, checked alike for the Linux program and for the
// Windows program under Wine.
#pragma once

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vantorell::test::product {

// Whether the installed files' modification times are compared too (the Linux program; under
// Wine the tests ask Windows itself for them).
enum class Dates { Compared, NotCompared };

// Every file of the module in version 2 with its bytes, and nothing else in folder.
void ExpectModuleInstalled(const std::filesystem::path& folder, const std::string& module,
                           Dates dates);
// The main product is still version 1 and the add-on got nothing.
void ExpectNothingInstalled(const std::filesystem::path& mainFolder,
                            const std::filesystem::path& addOnFolder, Dates dates);

// The log's lines of a run that updated both modules (Polish letters intact), followed by the
// warning about a refused package of the updater when there was one.
std::vector<::testing::Matcher<std::string>> UpdatedLogLines(bool packageRefused = false);
// The log after a second run that found both modules current.
void ExpectFoundCurrent(const std::vector<std::string>& log);
// The lines of a report on a run that updated both modules; the folders as the program writes
// them, with their final separator.
void ExpectUpdateReport(const std::vector<std::string>& lines, const std::string& mainFolder,
                        const std::string& tempFolder);

// The lines of the one report uploaded into the FTP server's folder for reports; none when
// there is not exactly one there.
std::vector<std::string> UploadedReport(const std::filesystem::path& ftpRoot);
// Whether the FTP server received a command that begins with prefix.
bool SentCommand(const std::vector<std::string>& commands, const std::string& prefix);

}  // namespace vantorell::test::product
