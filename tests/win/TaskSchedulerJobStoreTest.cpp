#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/win32/TaskSchedulerJobStore.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/WinApi.h"
#include "scheduler/TaskScheduler.h"

namespace vantorell::platform::win32 {
namespace {

using vantorell::FolderOf;
using vantorell::NullView;
using vantorell::TaskScheduler;
using vantorell::WeeklyTrigger;

// The Task Scheduler of the test's Wine prefix: a job of its own name, removed afterwards.
class TaskSchedulerJobStoreTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(store.JobFile(name)), ignored);
    }

    TaskSchedulerJobStore store;
    const std::string name = "VantorellTest" + std::to_string(std::random_device()() % 100000u);
};

// The job is saved whole as the scheduler's job file and read back field by field; a second job
// of the same name is refused and leaves the first as it was.
TEST_F(TaskSchedulerJobStoreTest, AWeeklyJobIsSavedAndReadBack) {
    ScheduledJob job;
    job.ApplicationName =
        "C:\\Program Files (x86)\\Orvanta\\Aktualizacje Księgowość\\Vantorell.exe";
    job.Parameters = "task";
    job.WorkingDirectory = FolderOf(job.ApplicationName);
    job.AccountName = "PC01\\jan";
    job.Triggers.push_back(WeeklyTrigger(6, 30, TASK_MONDAY | TASK_FRIDAY));

    ASSERT_EQ(store.CreateJob(name, job, "tajne hasło"), kJobOk);
    const std::string file = store.JobFile(name);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(file))) << file;
    EXPECT_NE(file.find("\\Tasks\\" + name + ".job"), std::string::npos) << file;

    ScheduledJob read;
    ASSERT_EQ(store.OpenJob(name, read), kJobOk);
    EXPECT_EQ(read.ApplicationName, job.ApplicationName);
    EXPECT_EQ(read.Parameters, "task");
    EXPECT_EQ(read.WorkingDirectory, job.WorkingDirectory);
    ASSERT_EQ(read.Triggers.size(), 1u);
    const TaskTrigger& t = read.Triggers[0];
    EXPECT_EQ(t.TriggerType, TASK_TIME_TRIGGER_WEEKLY);
    EXPECT_EQ(t.wBeginYear, 2004);
    EXPECT_EQ(t.wBeginMonth, 7);
    EXPECT_EQ(t.wBeginDay, 25);
    EXPECT_EQ(t.wStartHour, 6);
    EXPECT_EQ(t.wStartMinute, 30);
    EXPECT_EQ(t.Type.Weekly.WeeksInterval, 1);
    EXPECT_EQ(t.Type.Weekly.rgfDaysOfTheWeek, 34);

    EXPECT_EQ(store.CreateJob(name, job, "inne"), kJobAlreadyExists);
    ASSERT_EQ(store.OpenJob(name, read), kJobOk);
    EXPECT_EQ(read.Triggers.at(0).wStartMinute, 30);

    // Deleting the file removes the job.
    // The scheduler's service may be reading the new file for a moment.
    std::error_code error;
    for (int i = 0; i < 50 && !std::filesystem::remove(std::filesystem::u8path(file), error); ++i)
        ::Sleep(100);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(file))) << error.message();
    EXPECT_NE(store.OpenJob(name, read), kJobOk);
}

TEST_F(TaskSchedulerJobStoreTest, TooLongTextsAreRefusedBeforeAnythingIsMade) {
    ScheduledJob job;
    job.ApplicationName = "C:\\x\\Vantorell.exe";
    job.AccountName = std::string(127, 'a');
    EXPECT_EQ(store.CreateJob(name, job, "p"), kJobInvalidArgument);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(store.JobFile(name))));
}

// The task dialog offers the scheduler's computer as the start of an account name: "PC01\".
TEST_F(TaskSchedulerJobStoreTest, TheComputerPrefixIsTheComputersName) {
    Win32FileSystem fs;
    NullView view;
    TaskScheduler scheduler(store, fs, view);
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(::GetComputerNameW(computer, &size));
    EXPECT_EQ(scheduler.GetComputerPrefix(), Utf8(computer) + "\\");
}

}  // namespace
}  // namespace vantorell::platform::win32
