#include "scheduler/TaskScheduler.h"

#include <climits>
#include <cstdio>

#include "base/Text.h"

namespace vantorell {
namespace {

// A whole decimal number as the start time carries it; anything else is a conversion error.
int ToInteger(const std::string& text) {
    long long value = 0;
    if (!ToInt64(text, value) || value < INT_MIN || value > INT_MAX)
        throw ConversionError("'" + text + "' nie jest poprawną liczbą całkowitą");
    return static_cast<int>(value);
}

std::string Hex8(std::int32_t code) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(code));
    return text;
}

}  // namespace

platform::TaskTrigger WeeklyTrigger(std::uint16_t hour, std::uint16_t minute, std::uint16_t days) {
    platform::TaskTrigger trigger;
    trigger.cbTriggerSize = 48;
    trigger.wBeginYear = 2004;
    trigger.wBeginMonth = 7;
    trigger.wBeginDay = 25;
    trigger.wStartHour = hour;
    trigger.wStartMinute = minute;
    trigger.TriggerType = platform::TASK_TIME_TRIGGER_WEEKLY;
    trigger.Type.Weekly.WeeksInterval = 1;
    trigger.Type.Weekly.rgfDaysOfTheWeek = days;
    return trigger;
}

std::string FolderOf(const std::string& path) {
    const std::size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

int TaskScheduler::AddTask(const std::string& AppPath, const std::string& Time, std::uint16_t Days,
                           const std::string& User, const std::string& Password) {
    // The scheduler refuses a second job of the same name before it looks at the time.
    if (JobExists()) return platform::kJobAlreadyExists;

    platform::ScheduledJob job;
    job.ApplicationName = AppPath;
    job.Parameters = kTaskParameters;
    job.WorkingDirectory = FolderOf(AppPath);
    job.AccountName = User;

    // Hour: the number before the first ":"; minute: everything after it. The values go to the
    // record's 16-bit fields as they are; the scheduler judges their range.
    const std::size_t colon = Time.find(':');
    const int hour = ToInteger(colon == std::string::npos ? std::string() : Time.substr(0, colon));
    const int minute = ToInteger(colon == std::string::npos ? Time : Time.substr(colon + 1));
    job.Triggers.push_back(
        WeeklyTrigger(static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute), Days));
    return store_.CreateJob(kTaskName, job, Password);
}

std::optional<platform::ScheduledJob> TaskScheduler::ActivateTask(const std::string& Name) {
    platform::ScheduledJob job;
    const std::int32_t code = store_.OpenJob(Name, job);
    if (code != platform::kJobOk) {
        view_.ShowMessage("Error in SchedulingAgent.Activate.Error Code :" + Hex8(code),
                          MsgIcon::Error, MsgButtons::Ok);
        return std::nullopt;
    }
    return job;
}

void TaskScheduler::ReadTask() {
    const std::optional<platform::ScheduledJob> job = ActivateTask(kTaskName);
    if (!job) return;
    TaskUser = job->AccountName;
    if (job->Triggers.empty()) return;
    // The trigger's type is not examined: the days come from the weekly field's position.
    const platform::TaskTrigger& trigger = job->Triggers.front();
    TaskHour = trigger.wStartHour;
    TaskMinute = trigger.wStartMinute;
    TaskDays = trigger.Type.Weekly.rgfDaysOfTheWeek;
}

std::string TaskScheduler::GetComputerPrefix() {
    return ReplaceAll(store_.TargetComputer(), "\\", "") + "\\";
}

std::string TaskScheduler::JobFile() {
    return store_.JobFile(kTaskName);
}

bool TaskScheduler::JobExists() {
    return fs_.EntryExists(JobFile());
}

bool TaskScheduler::DeleteJob() {
    const std::string file = JobFile();
    return fs_.DeleteFile(file) || !fs_.EntryExists(file);
}

}  // namespace vantorell
