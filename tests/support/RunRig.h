// One run wired to the local fakes: a sandboxed file system, the code-page table, the marker
// protection, registry, environment, a recording view and the scripted transfer clients.
#pragma once

#include "run/RunContext.h"
#include "tests/support/FakeView.h"
#include "tests/support/LocalPlatform.h"
#include "tests/support/PlatformFakes.h"
#include "tests/support/ScriptedTransfer.h"

namespace vantorell::test {

struct RunRig {
    SandboxFileSystem fs;
    Cp1250Table codePage;
    MarkerProtection protection;
    MapRegistry registry;
    FakeEnvironment env;
    FakeView view;
    ScriptedHttpClient http;
    ScriptedFtpClient ftp;
    RunContext run;

    RunRig() {
        run.sys.fs = &fs;
        run.sys.codePage = &codePage;
        run.sys.protection = &protection;
        run.sys.registry = &registry;
        run.sys.env = &env;
        run.view = &view;
        run.http = &http;
        run.ftp = &ftp;
        run.build.server1Http = "aktualizacje.example:8080";
        run.build.server1Ftp = "ftp.example";
        env.programFile = "C:\\Program Files\\Vantorell\\Vantorell.exe";
        run.SettingsFileName = env.ProgramFolder() + "Vantorell.ini";
        std::filesystem::create_directories(fs.Real(env.ProgramFolder()));
    }
};

}  // namespace vantorell::test
