/*
 * gtest checks that compare what the program left after a run with the sample from ProductSample.
 * They cover the installed files and their times, the untouched state, the update log lines and
 * the reports the program delivered or uploaded. Folder contents are compared as sorted relative
 * names from FilesBelow, so any extra or missing file fails.
 */
#include "tests/support/SampleChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/support/ProductSample.h"
#include "tests/support/TestServers.h"

namespace vantorell::test::product {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

namespace {

std::time_t Modified(const fs::path& file) {
    struct stat info {};
    // A file that cannot be stat'ed reads as time 0, which fails any date comparison.
    return ::stat(file.c_str(), &info) == 0 ? info.st_mtime : 0;
}

}  // namespace

void ExpectModuleInstalled(const fs::path& folder, const std::string& module, Dates dates) {
    for (const auto& file : Sample()) {
        if (file.module != module) continue;
        SCOPED_TRACE(file.name);
        const fs::path installed = folder / file.name;
        // ASSERT ends the whole check at the first missing file, so the listing comparison is
        // skipped.
        ASSERT_TRUE(fs::exists(installed));
        EXPECT_TRUE(ReadTestFile(installed) == file.content);
        if (dates == Dates::Compared) {
            EXPECT_EQ(Modified(installed), file.modified);
        }
    }
    // Comparing the listings also catches files outside the sample, such as stary.txt left over
    // from version 1.
    EXPECT_EQ(FilesBelow(folder), SampleNames(module)) << module;
}

void ExpectNothingInstalled(const fs::path& mainFolder, const fs::path& addOnFolder, Dates dates) {
    // Nothing installed means the main folder still holds exactly version 1 and the add-on folder
    // is empty or missing.
    EXPECT_THAT(FilesBelow(mainFolder), ElementsAre("Lumidor.exe", "stary.txt"));
    EXPECT_EQ(ReadTestFile(mainFolder / "Lumidor.exe"), kOldProgram.content);
    if (dates == Dates::Compared) {
        EXPECT_EQ(Modified(mainFolder / "Lumidor.exe"), kOldProgram.modified);
    }
    EXPECT_THAT(FilesBelow(addOnFolder), IsEmpty());
}

std::vector<::testing::Matcher<std::string>> UpdatedLogLines(bool packageRefused) {
    // The matchers follow log order. The main module's size may be any number, while the add-on's
    // two small files give 1kb.
    std::vector<::testing::Matcher<std::string>> lines{
        MatchesRegex("pobrano wersję 2\\.0 programu Lumidor \\(3 plików o łącznej "
                     "wielkości [0-9]+kb\\) Vantorell w wersji 1\\.90"),
        MatchesRegex("pobrano wersję 3\\.1 programu Kadry i Płace \\(2 plików o "
                     "łącznej wielkości 1kb\\) Vantorell w wersji 1\\.90")};
    if (packageRefused)
        lines.push_back(::testing::Eq(
            "Ostrzeżenie: Pakiet nowej wersji programu Vantorell nie ma ważnego podpisu i "
            "został odrzucony!"));
    return lines;
}

void ExpectFoundCurrent(const std::vector<std::string>& log) {
    // The log must have exactly four lines, and the first two are not checked.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(log.begin() + 2, log.end()),
                ElementsAre("Posiadana wersja jest aktualna (2.0)",
                            "Posiadana wersja jest aktualna (3.1)"));
}

void ExpectUpdateReport(const std::vector<std::string>& lines, const std::string& mainFolder,
                        const std::string& tempFolder) {
    // Contains finds each line anywhere in the report, in any order. The file names are written
    // with backslashes and listed in sorted order.
    EXPECT_THAT(lines, Contains("Zaktualizowano program Lumidor z wersji "));
    EXPECT_THAT(lines, Contains(MatchesRegex("Pobrano 3 plików o łącznej wielkości [0-9]+kb")));
    EXPECT_THAT(lines, Contains("Zaktualizowano program Kadry i Płace z wersji "));
    EXPECT_THAT(lines, Contains("(Biblioteki\\dane.dll,Lumidor.exe,"
                                "Pomoc\\Instrukcja obsługi (pełna).txt)"));
    EXPECT_THAT(lines, Contains("Program w wersji 1.90 w trybie automatycznym"));
    EXPECT_THAT(lines, Contains("Ścieżka Lumidor: " + mainFolder));
    EXPECT_THAT(lines, Contains("Ścieżka Temp: " + tempFolder));
}

std::vector<std::string> UploadedReport(const fs::path& ftpRoot) {
    const fs::path folder = ftpRoot / "Vantorell/Users/Lumidor";
    const auto uploaded = FilesBelow(folder);
    EXPECT_EQ(uploaded.size(), 1u);
    // With any count other than one, the function returns no lines after the failed expectation
    // instead of reading the wrong file.
    if (uploaded.size() != 1) return {};
    EXPECT_THAT(uploaded[0], MatchesRegex(kReportName));
    return AnsiLines(folder / uploaded[0]);
}

// Returns true if any command starts with prefix.
bool SentCommand(const std::vector<std::string>& commands, const std::string& prefix) {
    return std::any_of(commands.begin(), commands.end(),
                       [&](const std::string& command) { return command.starts_with(prefix); });
}

}  // namespace vantorell::test::product
