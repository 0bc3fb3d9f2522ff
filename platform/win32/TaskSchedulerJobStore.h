// The weekly job in the Windows Task Scheduler, through its version 1.0 interfaces
// (ITaskScheduler, ITask, ITaskTrigger, IPersistFile): the job "Vantorell" is the file
// "Tasks\Vantorell.job" in the Windows folder, which the scheduler writes and reads.
#pragma once

#include <string>

#include "platform/JobStore.h"

struct ITaskScheduler;

namespace vantorell::platform::win32 {

class TaskSchedulerJobStore : public IJobStore {
public:
    TaskSchedulerJobStore() = default;
    TaskSchedulerJobStore(const TaskSchedulerJobStore&) = delete;
    TaskSchedulerJobStore& operator=(const TaskSchedulerJobStore&) = delete;
    ~TaskSchedulerJobStore() override;

    // NewWorkItem (asked for ITask: some schedulers give no IScheduledWorkItem for a new
    // item), the program, its word "task", its folder, the account with its password, one
    // trigger, and IPersistFile::Save. Texts longer than the scheduler takes (account and
    // password 126 characters, the rest 511) are refused before anything is made, and so is a
    // second job of a name whose job file exists.
    std::int32_t CreateJob(const std::string& name, const ScheduledJob& job,
                           const std::string& password) override;
    std::int32_t OpenJob(const std::string& name, ScheduledJob& job) override;
    // GetTargetComputer ("\\PC01"); the computer's name when there is no scheduler.
    std::string TargetComputer() override;
    // The Windows folder (the variable "windir") + "Tasks\<name>.job".
    std::string JobFile(const std::string& name) override;

private:
    // The scheduler object, made on first use and kept; nullptr when COM cannot make it.
    ITaskScheduler* Scheduler();

    ITaskScheduler* scheduler_ = nullptr;
    bool comStarted_ = false;
};

}  // namespace vantorell::platform::win32
