// The folders of one end-to-end run of the sample product, for the Linux program's tests and the
// Windows program's under Wine: in a scratch folder, the program's folder (program/: the program
// file, its settings and its log), the modules' installation folders (install/<module>/) and TEMP
// (temp/); and what a run must leave in them.
#pragma once

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ProductSample.h"
#include "tests/support/SampleChecks.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestServers.h"

namespace vantorell::test::product {

class SampleRun {
protected:
    SampleRun(const std::string& prefix, Dates dates) : base_(prefix), dates_(dates) {}

    // The program's folder with a copy of program as Vantorell.exe, TEMP, version 1 of the main
    // product installed and the add-on's folder, empty.
    void MakeFolders(const std::filesystem::path& program) const {
        std::filesystem::create_directories(app_);
        std::filesystem::create_directories(temp_);
        std::filesystem::copy_file(program, app_ / "Vantorell.exe");
        Install(kOldProgram);
        Install(kObsolete);
        std::filesystem::create_directories(InstallFolder(kAddOn));
    }

    std::filesystem::path base() const { return base_.Path(); }
    std::filesystem::path InstallFolder(const std::string& module) const {
        return install_ / module;
    }
    std::filesystem::path TempDir() const { return temp_ / "temp_kbx"; }

    void Install(const SampleFile& file) const {
        WriteFileAt(InstallFolder(file.module) / file.name, file.content, file.modified);
    }

    void PublishSample(const std::filesystem::path& root, bool withVersion2 = true) const {
        test::product::PublishSample(root, base(), withVersion2);
    }

    void PublishVersion2(const std::filesystem::path& root) const {
        test::product::PublishVersion2(root, base());
    }

    // Releases program on the server below root, signed with key.
    void Release(const std::filesystem::path& root, const std::filesystem::path& key,
                 const std::filesystem::path& program) const {
        Publish({"release", "--server", root.string(), "--program", program.string(), "--key",
                 key.string()});
    }

    std::vector<std::string> LogLines() const {
        return LogLinesWithoutTimes(app_ / "Vantorell.log");
    }

    // Every file of the module in version 2 is installed with its bytes (and its date, where the
    // dates are compared), the file version 2 dropped is gone, and nothing else is there.
    void ExpectModuleInstalled(const std::string& module) const {
        test::product::ExpectModuleInstalled(InstallFolder(module), module, dates_);
    }

    void ExpectSampleInstalled() const {
        ExpectModuleInstalled(kMain);
        ExpectModuleInstalled(kAddOn);
    }

    // The main product is still version 1 and the add-on got nothing.
    void ExpectNothingInstalled() const {
        test::product::ExpectNothingInstalled(InstallFolder(kMain), InstallFolder(kAddOn), dates_);
    }

    // After an update over FTP (the obsolete-file lists over HTTPS): both modules installed and
    // logged, nothing else asked of the HTTPS server, and the FTP data connections passive or
    // active as the settings said.
    void ExpectUpdatedOverFtp(const HttpTestServer& https, const FtpTestServer& ftp,
                              bool passive) const {
        using ::testing::UnorderedElementsAre;
        ExpectSampleInstalled();
        EXPECT_THAT(LogLines(), ::testing::ElementsAreArray(UpdatedLogLines()));
        EXPECT_THAT(https.Targets(),
                    UnorderedElementsAre("/lumidor/index.kbx-del", "/kadry/index.kbx-del"));
        const auto commands = ftp.Commands();
        EXPECT_EQ(SentCommand(commands, "EPSV") || SentCommand(commands, "PASV"), passive);
        EXPECT_EQ(SentCommand(commands, "EPRT") || SentCommand(commands, "PORT"), !passive);
    }

    // After the start that follows a take-over, with no newer version published: the copy is
    // gone, the program's folder holds its own files alone, and the start found its version
    // current.
    void ExpectTheCopyRemoved() const {
        EXPECT_FALSE(std::filesystem::exists(app_ / "_Vantorell.exe"));
        EXPECT_THAT(FilesBelow(app_), ::testing::ElementsAre("Vantorell.exe", "Vantorell.ini",
                                                             "Vantorell.lock", "Vantorell.log"));
        const auto log = LogLines();
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[2], "Posiadana wersja jest aktualna (2.0)");
    }

    ScratchFolder base_;
    std::filesystem::path app_ = base() / "program";
    std::filesystem::path install_ = base() / "install";
    std::filesystem::path temp_ = base() / "temp";

private:
    Dates dates_;
};

}  // namespace vantorell::test::product
