// One run over the real Linux services in a scratch folder: the file system, the code page, and
// a registry file and protection key below root. The clock, the computer, the environment, the
// process table, the signature check and the archive reader are the doubles of
// PlatformFakes.h; the transfers are scripted and the view records. A test that needs another
// service puts its own into run.sys.
#pragma once

#include "base/RunContext.h"
#include "platform/posix/PosixPlatform.h"
#include "tests/support/FakeView.h"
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
};

}  // namespace vantorell::test
