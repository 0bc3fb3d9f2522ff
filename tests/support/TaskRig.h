// The weekly job over the real cron.d store in a scratch folder, on a computer named PC01, with
// a recording view for its message boxes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/posix/CronJobStore.h"
#include "platform/posix/PosixFileSystem.h"
#include "scheduler/TaskScheduler.h"
#include "tests/support/FakeView.h"
#include "tests/support/ScratchFolder.h"

namespace vantorell::test {

class Pc01CronStore : public platform::posix::CronJobStore {
public:
    using CronJobStore::CronJobStore;
    std::string TargetComputer() override { return "\\\\PC01"; }
};

struct TaskRig {
    ScratchFolder scratch{"vantorell-cron"};
    std::string cronDir = scratch / "cron.d";
    Pc01CronStore store{cronDir};
    platform::posix::PosixFileSystem fs;
    FakeView view;
    TaskScheduler scheduler{store, fs, view};
    const std::string program = "/opt/vantorell/Vantorell.exe";

    TaskRig() { std::filesystem::create_directories(cronDir); }

    std::string JobPath() const { return cronDir + "/Vantorell"; }
    bool JobExists() const { return std::filesystem::exists(JobPath()); }
    std::string JobText() const { return ReadFile(JobPath()); }
    // The last line of the job file: the cron line, or the note that the job does not run.
    std::string LastLine() const {
        std::string text = JobText();
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text.substr(text.rfind('\n') + 1);
    }
};

}  // namespace vantorell::test
