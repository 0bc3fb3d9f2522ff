// Debian's cron daemon runs the job that the store wrote. cron runs in a private mount namespace
// in which scratch folders cover its job folders (/etc/cron.d, /etc/crontab, the spool, /run for
// its lock), so it sees no job of the machine and the machine's cron sees none of the test's.
// The job is set for the coming minute; the program it starts ("task") updates a one-file module
// from the test's HTTPS server and leaves its log line.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/CronJobStore.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixHostInfo.h"
#include "scheduler/TaskScheduler.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/Commands.h"
#include "tests/support/FakeView.h"
#include "tests/support/ProductSample.h"
#include "tests/support/TestServers.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using test::LocalTm;
using test::RunCommand;
using namespace std::chrono_literals;
using test::product::ProcessesRunningFrom;
using ::testing::Contains;
using ::testing::HasSubstr;

const fs::path kBuiltProgram = fs::path(test::kBinaryDir) / "Vantorell.exe";
const fs::path kPublishTool = fs::path(test::kBinaryDir) / "vantorell-publish";
const char kCron[] = "/usr/sbin/cron";

TEST(CronEndToEnd, RealCronRunsTheJobThatTheStoreWrote) {
    if (::geteuid() != 0 || RunCommand({"/usr/bin/unshare", "-m", "/bin/true"}) != 0)
        GTEST_SKIP() << "private mount namespaces are not allowed here (unshare -m needs the "
                        "superuser), so the real cron daemon cannot be given a folder of its own";
    ASSERT_TRUE(fs::exists(kCron)) << kCron << " is missing: scripts/setup installs cron";

    auto machineJobs = [] {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/etc/cron.d", error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> jobsBefore = machineJobs();

    test::ScratchFolder scratch("vantorell-cron-e2e");
    const fs::path base = scratch.Path();
    for (const char* folder : {"cron.d", "spool", "run", "temp", "config"})
        fs::create_directories(base / folder);
    test::WriteTestFile(base, "crontab", "");
    // The program's folder: the shell must read none of its characters.
    const fs::path app = base / "app 50% $HOME `id` 'q' \"d\";x";
    fs::create_directories(app);
    fs::copy_file(kBuiltProgram, app / "Vantorell.exe");

    // A server with one module of one file, and a version file that announces nothing new.
    test::HttpTestServer server(test::TestTls::Valid);
    test::WriteTestFile(base / "product", "czytaj.txt", "Lumidor 2\r\n");
    const std::string publish = kPublishTool.string();
    ASSERT_EQ(RunCommand({publish, "module", "--product", (base / "product").string(), "--server",
                          server.Root().string(), "--folder", "lumidor", "--title", "Lumidor",
                          "--version", "2"}),
              0);
    ASSERT_EQ(RunCommand({publish, "modules", "--server", server.Root().string(), "--module",
                          "Lumidor=lumidor:Lumidor.exe"}),
              0);
    server.AddFile("Vantorell/Update.ver", "1.90\r\n0\r\n");
    const std::string host = "localhost:" + std::to_string(server.Port());
    test::WriteTestFile(app, "Vantorell.ini",
                        "[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateProtocol=HTTP\r\n"
                        "UpdateServerHTTP=" +
                            host +
                            "\r\n[Proxy]\r\nUseServer=0\r\n[0]\r\n"
                            "ID=Lumidor\r\nProgramDirectory=" +
                            (base / "lumidor").string() + "\r\nActualization=1\r\n");
    fs::create_directories(base / "lumidor");
    // cron gives its jobs the variables of /etc/environment (through PAM); in the namespace that
    // is the test's file.
    test::WriteTestFile(base, "environment",
                        "TEMP=" + (base / "temp").string() + "\nVANTORELL_REGISTRY=" +
                            (base / "registry.ini").string() + "\nVANTORELL_REPORT_HOST=" + host +
                            "\nXDG_CONFIG_HOME=" + (base / "config").string() +
                            "\nSSL_CERT_FILE=" + server.CaFile().string() + "\n");

    // The job, for the coming minute (or the one after, when this one is nearly over).
    std::time_t now = std::time(nullptr);
    const std::time_t due = now - now % 60 + (LocalTm(now).tm_sec < 50 ? 60 : 120);
    const std::tm at = LocalTm(due);
    platform::posix::CronJobStore store((base / "cron.d").string());
    platform::posix::PosixFileSystem files;
    test::FakeView view;
    TaskScheduler scheduler(store, files, view);
    ASSERT_EQ(
        scheduler.AddTask((app / "Vantorell.exe").string(),
                          std::to_string(at.tm_hour) + ":" + std::to_string(at.tm_min),
                          static_cast<std::uint16_t>(1u << at.tm_wday),
                          platform::posix::HostName() + "\\" + platform::posix::LoginName(), "x"),
        0);

    const std::string script =
        "set -e; mount --bind \"$1/cron.d\" /etc/cron.d; mount --bind \"$1/crontab\" /etc/crontab;"
        " mount --bind \"$1/environment\" /etc/environment;"
        " if [ -d /var/spool/cron ]; then mount --bind \"$1/spool\" /var/spool/cron; fi;"
        " mount --bind \"$1/run\" /run; exec " +
        std::string(kCron) + " -f -L 15";
    {
        test::ChildProcess cron({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh",
                                 "-c", script, "sh", base.string()},
                                base / "cron.txt");
        const auto deadline = std::chrono::system_clock::from_time_t(due) + 90s;
        auto ran = [&] { return fs::exists(app / "Vantorell.log"); };
        while (!ran() && std::chrono::system_clock::now() < deadline && cron.Running())
            std::this_thread::sleep_for(500ms);
        const bool cronRunning = cron.Running();
        // Give the program the moment it needs to finish its log and its report.
        if (ran()) {
            for (int i = 0; i < 100 && !ProcessesRunningFrom(app).empty(); ++i)
                std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(cronRunning) << "cron ended: " << test::ReadTestFile(base / "cron.txt");
        EXPECT_TRUE(ran()) << "the job did not run by " << at.tm_hour << ":" << at.tm_min
                           << " + 90 s; job file:\n"
                           << test::ReadTestFile(base / "cron.d" / "Vantorell") << "cron said:\n"
                           << test::ReadTestFile(base / "cron.txt");
    }  // cron ends here with its process group
    for (pid_t pid : ProcessesRunningFrom(app)) ::kill(pid, SIGKILL);

    // The unattended run: it asked for the module list and then for the version file, which a
    // start without "task" does not do before someone presses a button.
    EXPECT_THAT(server.Targets(), Contains("/Vantorell/ModulesList.txt"));
    EXPECT_THAT(server.Targets(), Contains("/Vantorell/Update.ver"));
    // ... and installed the module's file.
    ASSERT_TRUE(fs::exists(base / "lumidor" / "czytaj.txt"));
    EXPECT_EQ(test::ReadTestFile(base / "lumidor" / "czytaj.txt"), "Lumidor 2\r\n");
    // The machine's own cron folder never saw the job.
    EXPECT_EQ(machineJobs(), jobsBefore);
}

}  // namespace
}  // namespace vantorell
