// Files of the project that the program's behaviour must keep true: the packages that
// scripts/setup installs, and what README.md tells a user about the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = test::kSourceDir;

// The standard output of a command, or nullopt when it fails.
std::optional<std::string> Output(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// The words of the PACKAGES=( ... ) list of scripts/setup.
std::vector<std::string> SetupPackages() {
    const std::string script = test::ReadFile((kSourceDir / "scripts/setup").string());
    const std::size_t begin = script.find("PACKAGES=(");
    const std::size_t end = script.find(')', begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    std::istringstream words(script.substr(begin + 10, end - begin - 10));
    std::vector<std::string> packages;
    for (std::string word; words >> word;) packages.push_back(word);
    return packages;
}

// Every name the project's sources include ("curl/curl.h", "QApplication", "zip.h", ...).
std::set<std::string> IncludedNames() {
    const std::regex include(R"re(^\s*#\s*include\s*[<"]([^>"]+)[>"])re");
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(kSourceDir); it != fs::end(it); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name == "build" || name.starts_with("."))) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".in")) continue;
        std::istringstream lines(test::ReadFile(it->path().string()));
        std::smatch match;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_search(line, match, include)) names.insert(match[1]);
    }
    return names;
}

// The package's headers, each as the path below its include folder.
std::vector<std::string> Headers(const std::string& package) {
    std::vector<std::string> headers;
    std::istringstream files(Output("dpkg-query -L " + package).value_or(""));
    for (std::string file; std::getline(files, file);) {
        const std::size_t at = file.find("/include/");
        if (at != std::string::npos && fs::is_regular_file(file))
            headers.push_back(file.substr(at + 9));
    }
    return headers;
}

bool Includes(const std::set<std::string>& included, const std::vector<std::string>& headers) {
    for (const auto& header : headers)
        for (const auto& name : included)
            if (header == name || header.ends_with("/" + name)) return true;
    return false;
}

TEST(SetupScript, EveryLibraryPackageIsUsedByTheBuild) {
    if (!Output("dpkg-query --version")) GTEST_SKIP() << "no dpkg on this machine";
    const std::vector<std::string> packages = SetupPackages();
    ASSERT_FALSE(packages.empty());
    const std::set<std::string> included = IncludedNames();

    std::set<std::string> used;
    std::vector<std::string> libraries;
    for (const auto& package : packages) {
        if (!package.ends_with("-dev")) continue;  // tools, servers, compilers
        libraries.push_back(package);
        const auto headers = Headers(package);
        ASSERT_FALSE(headers.empty()) << package << " is not installed or has no headers";
        if (Includes(included, headers)) used.insert(package);
    }
    // A package that a used one depends on comes with it, whether it is named or not.
    for (const auto& package : std::set<std::string>(used)) {
        const std::string depends = Output("dpkg-query -W -f='${Depends}' " + package).value_or("");
        for (const auto& library : libraries)
            if (std::regex_search(depends, std::regex("(^|[ ,|])" + library + "([ ,:(]|$)")))
                used.insert(library);
    }
    for (const auto& library : libraries)
        EXPECT_TRUE(used.count(library)) << library << ": nothing the build includes comes from it";
}

// README.md names every settings key the program reads, every exit code it ends with, and what
// a module of the server's list that the settings lack does to a run.
TEST(Readme, TellsWhatTheProgramReadsAndHowItEnds) {
    const std::string readme = test::ReadFile((kSourceDir / "README.md").string());
    ASSERT_FALSE(readme.empty());

    const std::regex plainKey(R"re(Read(?:String|Integer|Bool)\(\s*(?:"\w+"|\w+)\s*,\s*"(\w+)")re");
    const std::regex secretKey(R"re(ReadSecret\(\s*\w+\s*,\s*ini\s*,\s*"\w+"\s*,\s*"(\w+)")re");
    std::set<std::string> keys;
    for (const char* source : {"settings/SettingsFile.cpp", "app/ModuleCatalogue.cpp"}) {
        const std::string text = test::ReadFile((kSourceDir / source).string());
        for (const std::regex* pattern : {&plainKey, &secretKey})
            for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it)
                keys.insert((*it)[1]);
    }
    ASSERT_TRUE(keys.count("Server1FTPPass") && keys.count("ProgramDirectory"));
    for (const auto& key : keys)
        EXPECT_TRUE(std::regex_search(readme, std::regex("\\b" + key + "\\b")))
            << "README does not name the settings key " << key;

    const std::string ends = test::ReadFile((kSourceDir / "base/ProgramEnd.h").string());
    const std::regex exitCode(R"re(constexpr int kExit\w+ = (\d+);)re");
    int codes = 0;
    for (std::sregex_iterator it(ends.begin(), ends.end(), exitCode), end; it != end; ++it, ++codes)
        EXPECT_NE(readme.find("\n| " + (*it)[1].str() + " |"), std::string::npos)
            << "README's exit-code table lacks " << (*it)[1];
    EXPECT_GT(codes, 0) << "no exit code found in base/ProgramEnd.h";

    EXPECT_NE(readme.find("Błąd: Nie wykonano konfiguracji modułów. Program zostanie zakończony."),
              std::string::npos);
}

}  // namespace
}  // namespace vantorell
