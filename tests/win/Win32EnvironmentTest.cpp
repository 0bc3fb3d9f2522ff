// Environment, the program's own file and version, host facts and the clock under Windows.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "BuildConfig.h"
#include "base/Text.h"
#include "base/VersionInfo.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Environment.h"
#include "platform/win32/WinApi.h"

namespace vantorell::platform::win32 {
namespace {

// The variables are set through the wide API, so the reader is checked against values the test
// controls. Polish letters check the UTF-8 output, and the lower-case name checks case-insensitive
// lookup.
TEST(Win32EnvironmentTest, VariablesAreReadInUtf8WithoutRegardToLetterCase) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"VANTORELL_PROBE", Wide("Zażółć gęślą jaźń").c_str()));
    // A 1000-character value checks that a long value comes back whole.
    const std::string longValue(1000, 'x');
    ASSERT_TRUE(SetEnvironmentVariableW(L"VANTORELL_LONG", Wide(longValue).c_str()));
    Win32Environment env;
    EXPECT_EQ(env.GetVariable("vantorell_probe"), "Zażółć gęślą jaźń");
    EXPECT_EQ(env.GetVariable("VANTORELL_LONG"), longValue);
    // An unset variable reads as an empty string, not as an error.
    EXPECT_EQ(env.GetVariable("VANTORELL_NEVER_SET"), "");
    // TEMP and WINDIR are present in an ordinary Windows process, so they show that real system
    // variables are read as well as ones the test set.
    EXPECT_FALSE(env.GetVariable("TEMP").empty());
    EXPECT_FALSE(env.GetVariable("WINDIR").empty());
    // A null value deletes each variable, so later tests see them unset.
    SetEnvironmentVariableW(L"VANTORELL_PROBE", nullptr);
    SetEnvironmentVariableW(L"VANTORELL_LONG", nullptr);
}

TEST(Win32EnvironmentTest, ProgramFileAndFolderNameTheRunningProgram) {
    Win32Environment env;
    const std::string file = env.ProgramFile();
    // The name after the last backslash must be this test program, compared without regard to
    // letter case; the full path is printed on failure.
    EXPECT_TRUE(SameText(file.substr(file.find_last_of('\\') + 1), "vantorell_win_tests.exe"))
        << file;
    const std::string folder = env.ProgramFolder();
    // ProgramFolder ends in a backslash and must be the leading part of ProgramFile.
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(file.substr(0, folder.size()), folder);
    // The program path must name a file, not a folder.
    EXPECT_EQ(GetFileAttributesW(Wide(file).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// Just enough of a file system for the version reader: reading files by their Windows path.
class ReadOnlyFiles : public IFileSystem {
public:
    // A path counts as a file only if its attributes can be read and they do not mark a directory.
    bool FileExists(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    std::unique_ptr<IReadStream> OpenRead(const std::string& path) override {
        class Stream : public IReadStream {
        public:
            // The stream is opened from the wide path in binary mode, so the bytes of the version
            // resource reach the reader unchanged.
            explicit Stream(const std::wstring& path) : in_(path.c_str(), std::ios::binary) {}
            // Returns how many bytes this read produced. A short count, down to 0 at the end of
            // the file, is how the caller sees that the file has ended.
            std::size_t Read(char* buffer, std::size_t size) override {
                in_.read(buffer, static_cast<std::streamsize>(size));
                return static_cast<std::size_t>(in_.gcount());
            }
            std::ifstream in_;
        };
        return std::make_unique<Stream>(WidePath(path));
    }
    // Every member the version reader does not need throws logic_error, so any use beyond
    // FileExists, OpenRead and NativePath makes the test fail loudly.
    bool DirectoryExists(const std::string&) override { throw std::logic_error("unused"); }
    bool EntryExists(const std::string&) override { throw std::logic_error("unused"); }
    bool CreateDirectory(const std::string&) override { throw std::logic_error("unused"); }
    bool RemoveDirectory(const std::string&) override { throw std::logic_error("unused"); }
    bool DeleteFile(const std::string&) override { throw std::logic_error("unused"); }
    bool ReplaceFile(const std::string&, const std::string&) override {
        throw std::logic_error("unused");
    }
    bool CopyFile(const std::string&, const std::string&) override {
        throw std::logic_error("unused");
    }
    std::optional<std::vector<DirEntry>> ListDirectory(const std::string&) override {
        throw std::logic_error("unused");
    }
    std::optional<std::uint32_t> GetAttributes(const std::string&) override {
        throw std::logic_error("unused");
    }
    bool SetAttributes(const std::string&, std::uint32_t) override {
        throw std::logic_error("unused");
    }
    std::optional<LocalTime> GetLastWriteTime(const std::string&) override {
        throw std::logic_error("unused");
    }
    bool SetLastWriteTime(const std::string&, const LocalTime&) override {
        throw std::logic_error("unused");
    }
    std::optional<std::uint64_t> FileSize(const std::string&) override {
        throw std::logic_error("unused");
    }
    std::unique_ptr<IWriteStream> OpenWrite(const std::string&, bool) override {
        throw std::logic_error("unused");
    }
    LockAttempt LockFile(const std::string&, int) override { throw std::logic_error("unused"); }
    bool EnsurePrivateDirectory(const std::string&) override { throw std::logic_error("unused"); }
    // Paths are handed back as given; the streams above apply WidePath themselves.
    std::string NativePath(const std::string& path) override { return path; }
};

TEST(Win32EnvironmentTest, OwnVersionComesFromTheVersionResource) {
    // The tests carry the program's version resource; the core's reader finds its
    // ProductVersion in the running program file.
    ReadOnlyFiles files;
    Win32Environment env;
    // VANTORELL_VERSION_TEXT comes from BuildConfig.h, so the resource linked into the tests and
    // the build's version text must match.
    EXPECT_EQ(GetVersionInfoString(files, env.ProgramFile(), "ProductVersion"),
              VANTORELL_VERSION_TEXT);
    EXPECT_EQ(GetVersionInfoString(files, env.ProgramFile(), "OriginalFilename"), "Vantorell.exe");
}

TEST(Win32EnvironmentTest, HostFactsComeFromTheSystem) {
    Win32HostInfo host;
    Win32Environment env;
    EXPECT_FALSE(host.ComputerName().empty());
    // The computer and user names must match the COMPUTERNAME and USERNAME variables of this same
    // process.
    EXPECT_EQ(host.ComputerName(), env.GetVariable("COMPUTERNAME"));
    EXPECT_EQ(host.UserName(), env.GetVariable("USERNAME"));
    const std::string address = host.IPv4Address();
    in_addr parsed{};
    // inet_pton returns 1 only for a valid dotted IPv4 address; the address is printed in quotes
    // on failure, so an empty result shows up.
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << "'" << address << "'";
}

TEST(Win32EnvironmentTest, SteadyClockCountsMillisecondsForward) {
    Win32Clock clock;
    const std::int64_t first = clock.MonotonicMilliseconds();
    Sleep(50);
    const std::int64_t second = clock.MonotonicMilliseconds();
    // Tick resolution on Windows is 10-16 ms; the default built from Now() moves in seconds.
    EXPECT_GE(second - first, 30);
    // The upper bound catches a clock that counts in the wrong unit, for example microseconds.
    EXPECT_LT(second - first, 5000);
}

// Now() must give local wall-clock time. Converting it back with mktime must land between two
// time() readings taken around the call, give or take one second for truncation.
TEST(Win32EnvironmentTest, ClockGivesTheLocalTime) {
    const std::time_t before = std::time(nullptr);
    const LocalTime clock = Win32Clock().Now();
    const std::time_t after = std::time(nullptr);
    std::tm reading{};
    reading.tm_year = clock.year - 1900;
    reading.tm_mon = clock.month - 1;
    reading.tm_mday = clock.day;
    reading.tm_hour = clock.hour;
    reading.tm_min = clock.minute;
    reading.tm_sec = clock.second;
    // -1 lets mktime decide daylight saving itself, so the check holds in both summer and winter.
    reading.tm_isdst = -1;
    const std::time_t read = std::mktime(&reading);  // local time back to a moment
    EXPECT_GE(read, before - 1);
    EXPECT_LE(read, after + 1);
}

}  // namespace
}  // namespace vantorell::platform::win32
