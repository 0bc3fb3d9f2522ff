// The weekly job as a cron.d file: what AddTask writes, what ReadTask reads back, and what the
// store refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Text.h"
#include "platform/posix/CronJobStore.h"
#include "platform/posix/PosixHostInfo.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TaskRig.h"

namespace vantorell {
namespace {

namespace fs = std::filesystem;
using platform::posix::CronJobStore;
using platform::posix::CronShellQuote;
using test::TaskRig;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::uint16_t kMonFri = platform::TASK_MONDAY | platform::TASK_FRIDAY;

// The dialog reads the job back: Monday and Friday at 6:30 under PC01\jan, without a message.
void ExpectReadBackAsMondayAndFridayAtSixThirty(TaskRig& rig) {
    rig.scheduler.ReadTask();
    EXPECT_EQ(rig.scheduler.TaskUser, "PC01\\jan");
    EXPECT_EQ(rig.scheduler.TaskHour, 6);
    EXPECT_EQ(rig.scheduler.TaskMinute, 30);
    EXPECT_EQ(rig.scheduler.TaskDays, 34);
    EXPECT_THAT(rig.view.messages, IsEmpty());
}

TEST(CronJobStore, MondayAndFridayAtSixThirty) {
    TaskRig rig;
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "6:30", kMonFri, "PC01\\jan", "tajne"), 0);
    EXPECT_EQ(kMonFri, 34);
    EXPECT_EQ(rig.LastLine(),
              "30 6 * * 1,5 jan cd '/opt/vantorell/' && '/opt/vantorell/Vantorell.exe' task");
    // The record: weekly, every week, from 25 July 2004, no end date, 06:30, days 34.
    EXPECT_THAT(rig.JobText(), HasSubstr("\n# Account: PC01\\jan\n"));
    EXPECT_THAT(rig.JobText(),
                HasSubstr("# Trigger: cbTriggerSize=48 wBeginYear=2004 wBeginMonth=7 wBeginDay=25 "
                          "wEndYear=0 wEndMonth=0 wEndDay=0 wStartHour=6 wStartMinute=30 "
                          "MinutesDuration=0 MinutesInterval=0 rgFlags=0 TriggerType=2 "
                          "WeeksInterval=1 rgfDaysOfTheWeek=34 wRandomMinutesInterval=0\n"));
    // The password is kept nowhere.
    EXPECT_THAT(rig.JobText(), Not(HasSubstr("tajne")));

    // Written whole: mode 0644, no temporary file left beside it.
    struct stat info {};
    ASSERT_EQ(::stat(rig.JobPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(rig.cronDir))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ElementsAre("Vantorell"));

    ExpectReadBackAsMondayAndFridayAtSixThirty(rig);
}

TEST(CronJobStore, EveryDayAndMidnightAndNoDay) {
    TaskRig rig;
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "0:0", 127, "root", "x"), 0);
    EXPECT_EQ(rig.LastLine(),
              "0 0 * * 0,1,2,3,4,5,6 root cd '/opt/vantorell/' && "
              "'/opt/vantorell/Vantorell.exe' task");
    rig.scheduler.ReadTask();
    EXPECT_EQ(rig.scheduler.TaskHour, 0);
    EXPECT_EQ(rig.scheduler.TaskMinute, 0);
    EXPECT_EQ(rig.scheduler.TaskDays, 127);

    // No day: the job is saved with its record and never runs.
    ASSERT_TRUE(rig.scheduler.DeleteJob());
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "23:59", 0, "jan", "x"), 0);
    EXPECT_EQ(rig.LastLine(), "# No day is chosen: the job does not run.");
    EXPECT_THAT(rig.JobText(), HasSubstr("wStartHour=23 wStartMinute=59"));
    rig.scheduler.ReadTask();
    EXPECT_EQ(rig.scheduler.TaskDays, 0);
    EXPECT_EQ(rig.scheduler.TaskHour, 23);
}

TEST(CronJobStore, ExistingJobIsRefusedAndLeftUntouched) {
    TaskRig rig;
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "6:30", kMonFri, "PC01\\jan", "x"), 0);
    const std::string before = rig.JobText();
    // Even a time that is no number does not get past the existing job.
    for (const char* time : {"7:45", ":"}) {
        const int result = rig.scheduler.AddTask("/other/Vantorell.exe", time, 1, "root", "y");
        EXPECT_NE(result, 0) << time;
        EXPECT_EQ(result, platform::kJobAlreadyExists) << time;
    }
    EXPECT_EQ(rig.JobText(), before);

    // The store alone refuses it too (the dialog's check and the rename are separate steps).
    platform::ScheduledJob job;
    job.ApplicationName = "/x";
    job.AccountName = "root";
    job.Triggers.push_back(WeeklyTrigger(1, 2, 3));
    EXPECT_EQ(rig.store.CreateJob(kTaskName, job, ""), platform::kJobAlreadyExists);
    EXPECT_EQ(rig.JobText(), before);
}

TEST(CronJobStore, HandEditedFileStillReadsBack) {
    TaskRig rig;
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "6:30", kMonFri, "PC01\\jan", "x"), 0);
    std::string text = rig.JobText();
    // Someone changed the cron line, added a variable, and turned the trigger into a daily one
    // with CR LF line ends: the record still gives the hour, the minute and the days position.
    text.replace(text.rfind("30 6 * * 1,5"), 12, "*/5 * * * *");
    text = "MAILTO=\"\"\n" + ReplaceAll(text, "TriggerType=2", "TriggerType=1");
    test::WriteFile(rig.JobPath(), ReplaceAll(text, "\n", "\r\n"));
    ExpectReadBackAsMondayAndFridayAtSixThirty(rig);

    // A record without a trigger: the account is read, the rest stays.
    test::WriteFile(rig.JobPath(), "# Account: PC02\\ola\n");
    rig.scheduler.ReadTask();
    EXPECT_EQ(rig.scheduler.TaskUser, "PC02\\ola");
    EXPECT_EQ(rig.scheduler.TaskHour, 6);
}

TEST(CronJobStore, JobThatCannotBeOpenedShowsTheCodeAndKeepsTheLastReading) {
    TaskRig rig;
    ASSERT_EQ(rig.scheduler.AddTask(rig.program, "6:30", kMonFri, "PC01\\jan", "x"), 0);
    rig.scheduler.ReadTask();
    test::WriteFile(rig.JobPath(), "30 6 * * 1 root /bin/true\n");  // no record at all
    rig.scheduler.ReadTask();
    fs::remove(rig.JobPath());
    rig.scheduler.ReadTask();
    EXPECT_THAT(rig.view.MessageTexts(),
                ElementsAre("Error in SchedulingAgent.Activate.Error Code :8007000D",
                            "Error in SchedulingAgent.Activate.Error Code :80070002"));
    EXPECT_EQ(rig.view.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(rig.view.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(rig.scheduler.TaskUser, "PC01\\jan");
    EXPECT_EQ(rig.scheduler.TaskHour, 6);
    EXPECT_EQ(rig.scheduler.TaskDays, 34);
}

TEST(CronJobStore, UnwritableFolderGivesAFailure) {
    TaskRig rig;
    const std::string file = rig.scratch / "not-a-folder";
    test::WriteFile(file, "");
    std::vector<std::string> folders{rig.scratch / "missing", file};
    const std::string readOnly = rig.scratch / "read-only";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    // The superuser writes into a folder without write permission all the same.
    if (::geteuid() != 0) folders.push_back(readOnly);
    for (const std::string& folder : folders) {
        test::Pc01CronStore store(folder);
        TaskScheduler scheduler(store, rig.fs, rig.view);
        EXPECT_NE(scheduler.AddTask(rig.program, "6:30", kMonFri, "jan", "x"), 0) << folder;
        EXPECT_FALSE(fs::exists(folder + "/Vantorell")) << folder;
    }
    fs::permissions(readOnly, fs::perms::owner_all);
    EXPECT_THAT(rig.view.messages, IsEmpty());
}

TEST(CronJobStore, RefusesWhatCronCannotRunSafely) {
    struct Case {
        const char* account;
        const char* time;
        std::string program;
    };
    const Case cases[] = {
        {"PC01\\jan;rm -rf /", "6:30", "/opt/v/Vantorell.exe"},  // not a login name
        {"PC01\\jan kowalski", "6:30", "/opt/v/Vantorell.exe"},
        {"PC01\\-jan", "6:30", "/opt/v/Vantorell.exe"},
        {"PC01\\", "6:30", "/opt/v/Vantorell.exe"},
        {"PC01\\a\\b", "6:30", "/opt/v/Vantorell.exe"},
        {"PC01\\jan\n* * * * * root /bin/evil", "6:30", "/opt/v/Vantorell.exe"},
        {"PC\n* * * * * root /bin/evil\n\\jan", "6:30", "/opt/v/Vantorell.exe"},
        {"PC01\\abcdefghijklmnopqrstuvwxyz0123456", "6:30", "/opt/v/Vantorell.exe"},  // 33
        {"PC01\\jan", "6:30", "/opt/v\n* * * * * root /bin/evil\n/Vantorell.exe"},
        {"PC01\\jan", "24:00", "/opt/v/Vantorell.exe"},  // passed on unchanged, cron has no 24
        {"PC01\\jan", "6:60", "/opt/v/Vantorell.exe"},
        {"PC01\\jan", "-1:30", "/opt/v/Vantorell.exe"},
        // cron skips a file whose command is longer than it reads (folder and program: 2 x 650).
        {"PC01\\jan", "6:30", "/opt/" + std::string(631, 'v') + "/Vantorell.exe"},
    };
    for (const Case& c : cases) {
        TaskRig rig;
        EXPECT_EQ(rig.scheduler.AddTask(c.program, c.time, kMonFri, c.account, "x"),
                  platform::kJobInvalidArgument)
            << c.account << " " << c.time;
        EXPECT_FALSE(rig.JobExists()) << c.account;
    }
    // Login names that are taken.
    for (const char* account : {"jan", "PC01\\_svc", "PC01\\jan.kowalski-2", "x\\Ab9"}) {
        TaskRig rig;
        EXPECT_EQ(rig.scheduler.AddTask(rig.program, "1:2", 2, account, "x"), 0) << account;
    }
}

TEST(CronJobStore, TimeThatIsNoNumberRaisesAndSavesNothing) {
    for (const char* time :
         {":30", "6:", "6", "a:30", "6:3O", " 6:30", "6.5:30", "99999999999:0"}) {
        TaskRig rig;
        EXPECT_THROW(rig.scheduler.AddTask(rig.program, time, kMonFri, "jan", "x"), ConversionError)
            << time;
        EXPECT_FALSE(rig.JobExists()) << time;
    }
    TaskRig rig;
    try {
        rig.scheduler.AddTask(rig.program, ":30", kMonFri, "jan", "x");
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'' nie jest poprawną liczbą całkowitą");
    }
}

// What /bin/sh makes of a quoted word once cron has read the line: Debian's cron ends the
// command at a "%" and turns "\%" into "%" and "\\" into "\" (the real cron runs such a job in
// TrustEndToEndTest).
std::string ThroughCronAndShell(const std::string& quoted) {
    std::string command;
    bool escaped = false;
    for (char c : quoted) {
        if (escaped) {
            if (c == '%' || c == '\\') command.pop_back();
            command += c;
            escaped = false;
            continue;
        }
        if (c == '%') break;
        command += c;
        escaped = c == '\\';
    }
    test::ScratchFolder scratch("vantorell-quote");
    const std::string out = scratch / "out";
    const std::string script = "printf '%s' " + command + " > '" + out + "'";
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return test::ReadFile(out);
}

TEST(CronJobStore, ProgramPathIsQuotedSoTheShellReadsNoneOfIt) {
    for (const std::string path :
         {"/opt/vantorell/Vantorell.exe", "/opt/my apps/Vantorell.exe", "/opt/$HOME/`id`/x",
          "/opt/a'b/\"c\"/x", "/opt/a;b&&c|d>e<f/x", "/opt/50%/x", "/opt/a\\%b/x",
          "/opt/a\\'%'/x\\", "/opt/*?[a]/~x", "/opt/zażółć/x", "/opt/a\\\\b/x",
          "/opt/a\\\\\\%b\\\\/x", "/opt/\\\\\\\\/x"}) {
        EXPECT_EQ(ThroughCronAndShell(CronShellQuote(path)), path) << CronShellQuote(path);
    }
}

TEST(CronJobStore, FolderAndComputerPrefix) {
    {
        test::ScopedVariable unset("VANTORELL_CRON_DIR", nullptr);
        EXPECT_EQ(CronJobStore().JobFile("Vantorell"), "/etc/cron.d/Vantorell");
    }
    {
        test::ScopedVariable folder("VANTORELL_CRON_DIR", "/srv/cron/");
        EXPECT_EQ(CronJobStore().JobFile("Vantorell"), "/srv/cron/Vantorell");
    }
    TaskRig rig;
    EXPECT_EQ(rig.scheduler.GetComputerPrefix(), "PC01\\");
    CronJobStore real(rig.cronDir);
    TaskScheduler scheduler(real, rig.fs, rig.view);
    EXPECT_EQ(scheduler.GetComputerPrefix(), platform::posix::HostName() + "\\");
    EXPECT_EQ(scheduler.JobFile(), rig.JobPath());
}

}  // namespace
}  // namespace vantorell
