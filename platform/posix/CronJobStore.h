// The scheduled job as a cron.d file. The job "Vantorell" is the file "Vantorell" in the cron
// folder (/etc/cron.d, or the folder VANTORELL_CRON_DIR names); cron skips names with a dot, so
// the name carries none and the temporary file that becomes it starts with one. For example:
//
//   # Vantorell: weekly job of the updater, made by its dialog "Ustawienia zadania...".
//   # The two record lines keep the job for the dialog; cron reads only the line after them.
//   # Account: PC01\jan
//   # Trigger: cbTriggerSize=48 wBeginYear=2004 wBeginMonth=7 wBeginDay=25 ... TriggerType=2
//   #   WeeksInterval=1 rgfDaysOfTheWeek=34 wRandomMinutesInterval=0   (all on one line)
//   30 6 * * 1,5 jan cd '/opt/vantorell/' && '/opt/vantorell/Vantorell.exe' task
//
// The cron line runs under the account's user part (the text after its first "\"), which must be
// a login name; the program path and the folder are quoted so that the shell reads none of their
// characters. A job without a day keeps its record and has no cron line: it never runs. No
// password is stored: cron needs none.
#pragma once

#include <optional>
#include <string>

#include "platform/JobStore.h"

namespace vantorell::platform::posix {

class CronJobStore : public IJobStore {
public:
    // folder: where job files go; empty: DefaultFolder().
    explicit CronJobStore(std::string folder = {});

    // VANTORELL_CRON_DIR when set, else /etc/cron.d.
    static std::string DefaultFolder();

    // Writes a temporary file in the folder (mode 0644) and renames it to the job's name only
    // when no file of that name exists, so the job file is written whole or not at all.
    std::int32_t CreateJob(const std::string& name, const ScheduledJob& job,
                           const std::string& password) override;
    std::int32_t OpenJob(const std::string& name, ScheduledJob& job) override;
    std::string TargetComputer() override;  // the host name
    std::string JobFile(const std::string& name) override;

    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

// The job file's text, or nullopt when the job cannot be written as a cron job: a user part
// that is not a login name, an hour above 23 or a minute above 59, a control character in a
// text, a job without exactly one trigger or one that is not weekly, a command longer than cron
// reads.
std::optional<std::string> CronJobText(const ScheduledJob& job);

// The record lines of a job file read back; nullopt when the text has no record.
std::optional<ScheduledJob> ParseCronJob(const std::string& text);

// A login name as cron and useradd take it: a letter or "_", then letters, digits, "_", "." or
// "-", at most 32 characters.
bool IsLoginName(const std::string& name);

// The text in single quotes for /bin/sh, with "%" and "\" escaped for cron.
std::string CronShellQuote(const std::string& text);

}  // namespace vantorell::platform::posix
