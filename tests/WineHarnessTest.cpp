// The Wine harness itself: a Windows program of the Windows build runs in the test's own prefix
// with its arguments and environment, its output and exit code come back, and a test CA lands
// in the prefix's machine root store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/ScratchFolder.h"
#include "tests/support/Wine.h"

namespace vantorell::test {
namespace {

TEST(WineHarnessTest, RunsAWindowsProgramWithItsEnvironmentAndExitCode) {
    Wine& wine = Wine::Instance();
    EXPECT_NE(wine.Prefix().find("vantorell-wine-"), std::string::npos);
    const std::string tool = WindowsProgram("wine-tool.exe");

    WineOptions options;
    options.environment = {{"VANTORELL_PROBE", "zażółć gęślą jaźń"}};
    const WineRun echoed = wine.Run(tool, {"env", "VANTORELL_PROBE"}, options);
    EXPECT_EQ(echoed.exitCode, 0) << echoed.output;
    EXPECT_EQ(echoed.output, "zażółć gęślą jaźń");

    EXPECT_EQ(wine.Run(tool, {"env", "VANTORELL_NOT_SET_ANYWHERE"}).exitCode, 1);
    EXPECT_EQ(wine.Run(tool, {"exit", "42"}).exitCode, 42);
}

TEST(WineHarnessTest, WinePathNamesTheFileOnDriveZ) {
    EXPECT_EQ(WinePath("/tmp/a b/./c.txt"), "Z:\\tmp\\a b\\c.txt");
}

TEST(WineHarnessTest, AddedTestCaIsInTheMachineRootStore) {
    ScratchFolder temp("vantorell-ca");
    const std::string ca = temp / "ca.pem";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1"
        " -nodes -days 2 -subj /CN=Vantorell-test-CA -keyout '" +
        temp / "ca.key" + "' -out '" + ca + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    Wine& wine = Wine::Instance();
    const std::string tool = WindowsProgram("wine-tool.exe");
    EXPECT_EQ(wine.Run(tool, {"has-root-ca", WinePath(ca)}).exitCode, 1);
    wine.AddRootCa(ca);
    const WineRun found = wine.Run(tool, {"has-root-ca", WinePath(ca)});
    EXPECT_EQ(found.exitCode, 0) << found.output;

    EXPECT_THROW(wine.AddRootCa(temp / "missing.pem"), std::runtime_error);
}

}  // namespace
}  // namespace vantorell::test
