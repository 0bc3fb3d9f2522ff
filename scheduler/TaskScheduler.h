// The updater's one scheduled job "Vantorell": created with AddTask, read back with ReadTask,
// found and removed through its job file. The job itself lives in the operating system's
// scheduler (platform/JobStore.h); this object keeps the values of the last reading for as long
// as the program runs.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/View.h"
#include "platform/JobStore.h"
#include "platform/Platform.h"

namespace vantorell {

inline constexpr char kTaskName[] = "Vantorell";
inline constexpr char kTaskParameters[] = "task";

// A start time whose hour or minute is not a whole decimal number.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The trigger that AddTask saves: weekly, every week, from 25 July 2004 without an end, at the
// given start time on the given days.
platform::TaskTrigger WeeklyTrigger(std::uint16_t hour, std::uint16_t minute, std::uint16_t days);

// The folder part of a program path, trailing separator ("\" or "/") included.
std::string FolderOf(const std::string& path);

class TaskScheduler {
public:
    TaskScheduler(platform::IJobStore& store, platform::IFileSystem& fs, IView& view)
        : store_(store), fs_(fs), view_(view) {}

    // Creates and saves the job "Vantorell" that starts AppPath with "task" at Time ("H:M") on
    // Days, under User. 0 when saved; any other value is a failure (-1: saving never tried).
    // Throws ConversionError when the hour or the minute of Time is not a decimal number.
    int AddTask(const std::string& AppPath, const std::string& Time, std::uint16_t Days,
                const std::string& User, const std::string& Password);
    // Reads the existing job into TaskUser, TaskHour, TaskMinute and TaskDays. When the job
    // cannot be opened, ActivateTask shows why and the four keep their values.
    void ReadTask();
    // Opens the job of that name; on failure shows "Error in SchedulingAgent.Activate.Error
    // Code :" with the code in an error box and gives nothing.
    std::optional<platform::ScheduledJob> ActivateTask(const std::string& Name);
    // The computer's name without any "\", followed by one "\" (e.g. "PC01\").
    std::string GetComputerPrefix();

    // The job file: the job exists while it exists, and deleting it removes the job.
    std::string JobFile();
    bool JobExists();
    // Deletes the job file; a missing file is no failure. False when it is still there.
    bool DeleteJob();

    // The last reading.
    std::string TaskUser;
    int TaskHour = 0;
    int TaskMinute = 0;
    std::uint16_t TaskDays = 0;

private:
    platform::IJobStore& store_;
    platform::IFileSystem& fs_;
    IView& view_;
};

}  // namespace vantorell
