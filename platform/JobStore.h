// The operating system's job scheduler, as far as the updater's weekly job needs it: a job is
// created whole, read back, and exists as long as its job file exists (deleting that file
// removes it). platform/posix/CronJobStore implements it with a cron.d file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorell::platform {

// Result codes of the job store, in the form of the Windows result codes (0 is success).
constexpr std::int32_t kJobOk = 0;
constexpr std::int32_t kJobFailed = static_cast<std::int32_t>(0x80004005);        // E_FAIL
constexpr std::int32_t kJobNotFound = static_cast<std::int32_t>(0x80070002);      // no such file
constexpr std::int32_t kJobPathNotFound = static_cast<std::int32_t>(0x80070003);  // no such folder
constexpr std::int32_t kJobAccessDenied = static_cast<std::int32_t>(0x80070005);
constexpr std::int32_t kJobInvalidData = static_cast<std::int32_t>(0x8007000D);
constexpr std::int32_t kJobAlreadyExists = static_cast<std::int32_t>(0x80070050);
constexpr std::int32_t kJobInvalidArgument = static_cast<std::int32_t>(0x80070057);
constexpr std::int32_t kJobDiskFull = static_cast<std::int32_t>(0x80070070);

// Trigger types of the Task Scheduler 1.0 record.
enum : std::uint32_t {
    TASK_TIME_TRIGGER_ONCE = 0,
    TASK_TIME_TRIGGER_DAILY = 1,
    TASK_TIME_TRIGGER_WEEKLY = 2,
};

// Days-of-week bits of a weekly trigger.
enum : std::uint16_t {
    TASK_SUNDAY = 1,
    TASK_MONDAY = 2,
    TASK_TUESDAY = 4,
    TASK_WEDNESDAY = 8,
    TASK_THURSDAY = 16,
    TASK_FRIDAY = 32,
    TASK_SATURDAY = 64,
};

// One trigger of a job, field by field as the Task Scheduler 1.0 record (TASK_TRIGGER, 48
// bytes) lays it out. Type holds the type-dependent words; every trigger type keeps its own
// fields at the positions that a weekly trigger calls WeeksInterval and rgfDaysOfTheWeek.
struct TaskTrigger {
    std::uint16_t cbTriggerSize = 48;
    std::uint16_t Reserved1 = 0;
    std::uint16_t wBeginYear = 0;
    std::uint16_t wBeginMonth = 0;
    std::uint16_t wBeginDay = 0;
    std::uint16_t wEndYear = 0;
    std::uint16_t wEndMonth = 0;
    std::uint16_t wEndDay = 0;
    std::uint16_t wStartHour = 0;
    std::uint16_t wStartMinute = 0;
    std::uint32_t MinutesDuration = 0;
    std::uint32_t MinutesInterval = 0;
    std::uint32_t rgFlags = 0;
    std::uint32_t TriggerType = TASK_TIME_TRIGGER_ONCE;
    struct {
        struct {
            std::uint16_t WeeksInterval = 0;
            std::uint16_t rgfDaysOfTheWeek = 0;
        } Weekly;
    } Type;
    std::uint16_t Reserved2 = 0;
    std::uint16_t wRandomMinutesInterval = 0;

    bool operator==(const TaskTrigger&) const = default;
};

// A job: the program it starts, with what, where, under which account, and when.
struct ScheduledJob {
    std::string ApplicationName;   // full path of the program file
    std::string Parameters;        // its command-line words
    std::string WorkingDirectory;  // its folder, ending with a separator
    std::string AccountName;       // "COMPUTER\user" or "user"
    std::vector<TaskTrigger> Triggers;
};

class IJobStore {
public:
    virtual ~IJobStore() = default;
    // Creates the job and saves it whole. kJobOk when saved; otherwise a non-zero code and
    // nothing is written: kJobAlreadyExists when a job of that name exists (it stays as it
    // was), kJobInvalidArgument for an account, program or time the scheduler cannot take, a
    // file-system code when the job file cannot be written. The password is for schedulers that
    // need one to start the job; a store that does not keeps it nowhere.
    virtual std::int32_t CreateJob(const std::string& name, const ScheduledJob& job,
                                   const std::string& password) = 0;
    // Reads a saved job into job; kJobOk, or the code of the failure (job left as it was).
    virtual std::int32_t OpenJob(const std::string& name, ScheduledJob& job) = 0;
    // The computer the scheduler works on, as the scheduler names it (may carry "\").
    virtual std::string TargetComputer() = 0;
    // The file by which the job of that name exists.
    virtual std::string JobFile(const std::string& name) = 0;
};

}  // namespace vantorell::platform
