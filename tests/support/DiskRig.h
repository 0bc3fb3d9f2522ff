// One run over the real Linux services in a scratch folder: the file system, the code page, and
// a registry file and protection key below root. The clock, the computer, the environment, the
// process table, the signature check and the archive reader are the doubles of
// PlatformFakes.h; the transfers are scripted and the view records. A test that needs another
// service puts its own into run.sys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "base/Paths.h"
#include "platform/posix/PosixPlatform.h"
#include "run/RunContext.h"
#include "tests/support/FakeView.h"
#include "tests/support/FileChecks.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedTransfer.h"

namespace vantorell::test {

struct DiskRig {
    ScratchFolder root;
    platform::posix::PosixFileSystem disk;
    platform::posix::IconvCodePage codePage;
    platform::posix::RegistryStore registry{root / "registry.ini"};
    platform::posix::AesDataProtection protection{root / "secret.key"};
    FakeEnvironment env;
    FakeHost host;
    FixedClock clock;
    FakeProcesses processes;
    FakeSignature signature;
    FakeArchive archive;
    ScriptedHttpClient http;
    ScriptedFtpClient ftp;
    FakeView view;
    RunContext run;

    DiskRig() {
        run.sys = {&disk,      &env,       &registry, &protection, &codePage,
                   &processes, &signature, &host,     &clock,      &archive};
        run.view = &view;
        run.http = &http;
        run.ftp = &ftp;
    }
    DiskRig(const DiskRig&) = delete;
    DiskRig& operator=(const DiskRig&) = delete;

    // The run as both drivers find it after start-up: the running program "Vantorell.exe" in
    // programFolder, the private temporary folder tempDir (made, 0700), server 1 and the report
    // endpoint at host over plain HTTP, the running version 1.90 and the customer "1234-56".
    void PrepareUpdateRun(const std::string& programFolder, const std::string& tempDir,
                          const std::string& host, bool interactive) {
        std::filesystem::create_directories(programFolder);
        env.programFile = (std::filesystem::path(programFolder) / "Vantorell.exe").string();
        WriteFile(env.programFile, "running program");
        std::filesystem::create_directories(tempDir);
        std::filesystem::permissions(tempDir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        run.TempDir = FolderPath(tempDir);
        run.build.server1Http = host;
        run.build.reportHost = host;
        run.build.tls = false;
        run.UrlScheme = "http://";
        run.ProgramVersion = "1.90";
        run.ProgramVersionNumber = 1.90;
        run.UserID = "1234-56";
        run.InteractiveMode = interactive;
    }

    // A module of the catalogue: its index at /<serverFolder>/index.kbx and its files below
    // /<serverFolder>/files/ on the server, its folder here and its program "<name>.exe".
    TProg& AddCatalogueModule(const std::string& name, const std::string& serverFolder,
                              const std::string& folder, std::int8_t actSuccess) {
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory = FolderPath(folder);
        prog->IndexFile = "/" + serverFolder + "/index.kbx";
        prog->SourceDirectory = "/" + serverFolder + "/files/";
        prog->ExePath = name + ".exe";
        prog->ActSuccess = actSuccess;
        return run.Modules.Add(name, std::move(prog));
    }
};

}  // namespace vantorell::test
