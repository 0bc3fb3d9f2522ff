/*
 * Stores a scheduled job as a cron.d file and reads it back. CronJobText turns a job with one
 * weekly trigger into two comment record lines, written field by field through ForEachField, plus
 * one cron line whose command is quoted for both cron and the shell. ParseCronJob reads back only
 * the record lines, through the same field list. CreateJob writes the text to a temporary file and
 * renames it into place without replacing an existing job. OpenJob reads a job file whole and
 * parses it, and CodeOf turns errno values into job codes.
 */
#include "platform/posix/CronJobStore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/Text.h"
#include "platform/posix/OwnedFd.h"
#include "platform/posix/PosixHostInfo.h"

namespace vantorell::platform::posix {
namespace {

// The record lines are cron comments, so cron ignores them while ParseCronJob finds them by these
// prefixes.
constexpr char kAccountKey[] = "# Account:";
constexpr char kTriggerKey[] = "# Trigger:";
// The longest command Debian's cron takes (measured on 3.0pl1); at one more it skips the whole
// file, the record lines' job included, without a word to the dialog.
constexpr std::size_t kCronCommandLimit = 998;

// The trigger's fields in the order of the record, with their values.
template <typename Trigger, typename Visit>
void ForEachField(Trigger& t, Visit visit) {
    // Writing and parsing both walk this one list, so each field is written and read back under
    // the same name. Writing passes values; parsing receives references and assigns to them.
    visit("cbTriggerSize", t.cbTriggerSize);
    visit("wBeginYear", t.wBeginYear);
    visit("wBeginMonth", t.wBeginMonth);
    visit("wBeginDay", t.wBeginDay);
    visit("wEndYear", t.wEndYear);
    visit("wEndMonth", t.wEndMonth);
    visit("wEndDay", t.wEndDay);
    visit("wStartHour", t.wStartHour);
    visit("wStartMinute", t.wStartMinute);
    visit("MinutesDuration", t.MinutesDuration);
    visit("MinutesInterval", t.MinutesInterval);
    visit("rgFlags", t.rgFlags);
    visit("TriggerType", t.TriggerType);
    visit("WeeksInterval", t.Type.Weekly.WeeksInterval);
    visit("rgfDaysOfTheWeek", t.Type.Weekly.rgfDaysOfTheWeek);
    visit("wRandomMinutesInterval", t.wRandomMinutesInterval);
}

bool HasControlCharacter(const std::string& text) {
    // A newline could end a record line early or start a line that cron reads, so any byte below
    // 0x20, or DEL, refuses the job.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// The account's user part: the text after its first "\", or the whole text.
std::string UserPart(const std::string& account) {
    // For "PC01\jan" this is "jan"; an account without "\" is used whole.
    const std::size_t slash = account.find('\\');
    return slash == std::string::npos ? account : account.substr(slash + 1);
}

// cron's day numbers (Sunday 0 ... Saturday 6) of the days-of-week bits, comma-separated.
std::string CronDays(std::uint16_t days) {
    std::string list;
    // Bit 0 is Sunday, so the bits 34 (binary 100010) give "1,5"; bits above 6 are ignored.
    for (int day = 0; day < 7; ++day) {
        if ((days & (1u << day)) == 0) continue;
        if (!list.empty()) list += ",";
        list += std::to_string(day);
    }
    return list;
}

bool IsPlainWord(const std::string& word) {
    if (word.empty()) return false;
    for (char c : word)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// The parameters as shell words: plain words as they are, anything else quoted.
std::string ShellWords(const std::string& parameters) {
    std::string words;
    // The stream splits on whitespace, so runs of blanks collapse and each word gets one leading
    // space: "task  now" gives " task now".
    std::istringstream in(parameters);
    for (std::string word; in >> word;)
        words += " " + (IsPlainWord(word) ? word : CronShellQuote(word));
    return words;
}

// Any error not listed, EIO included, gives the general failure code.
std::int32_t CodeOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kJobAccessDenied;
        case ENOENT:
        case ENOTDIR:
            return kJobPathNotFound;
        case ENOSPC:
        case EDQUOT:
            return kJobDiskFull;
        case EEXIST:
            return kJobAlreadyExists;
        default:
            return kJobFailed;
    }
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames from to to unless to exists; the check and the rename are one step where the file
// system can do that.
int RenameNoReplace(const std::string& from, const std::string& to) {
    // EINVAL or ENOSYS means the kernel or file system lacks RENAME_NOREPLACE; the fallback checks
    // with lstat and renames as two separate steps.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool IsLoginName(const std::string& name) {
    // Only ASCII is accepted: "jan.k" passes, but "1jan" and "" do not.
    if (name.empty() || name.size() > 32) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || !(std::isalnum(u) || c == '_' || c == '.' || c == '-')) return false;
    }
    return true;
}

std::string CronShellQuote(const std::string& text) {
    // Inside single quotes the shell reads nothing. cron reads the command before the shell
    // does: it cuts it at a bare "%", turns "\%" into "%" and "\\" into "\". So every "%"
    // stands outside the quotes as "\%", every "'" as "\'", and every "\" is doubled.
    std::string quoted = "'";
    // For the text a'b%c the result is 'a'\''b'\%'c'. cron turns \% into "%", and the shell joins
    // the pieces back into a'b%c.
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '%')
            quoted += "'\\%'";
        else if (c == '\\')
            quoted += "\\\\";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::optional<std::string> CronJobText(const ScheduledJob& job) {
    // Only one weekly trigger with a one-week interval can be expressed, so anything else is
    // refused rather than written as a different schedule.
    if (job.Triggers.size() != 1) return std::nullopt;
    const TaskTrigger& trigger = job.Triggers.front();
    const std::string user = UserPart(job.AccountName);
    // The whole account goes into the record line, so all of it is checked for control characters,
    // not only the user part.
    if (!IsLoginName(user) || HasControlCharacter(job.AccountName)) return std::nullopt;
    if (job.ApplicationName.empty() || HasControlCharacter(job.ApplicationName) ||
        HasControlCharacter(job.WorkingDirectory) || HasControlCharacter(job.Parameters))
        return std::nullopt;
    if (trigger.TriggerType != TASK_TIME_TRIGGER_WEEKLY || trigger.Type.Weekly.WeeksInterval != 1 ||
        trigger.wStartHour > 23 || trigger.wStartMinute > 59)
        return std::nullopt;

    std::string text =
        "# Vantorell: weekly job of the updater, made by its dialog \"Ustawienia zadania...\".\n"
        "# The two record lines keep the job for the dialog; cron reads only the line after "
        "them.\n";
    text += std::string(kAccountKey) + " " + job.AccountName + "\n";
    text += kTriggerKey;
    // One name=number pair per field, on a single line, in ForEachField order.
    ForEachField(trigger, [&](const char* field, auto value) {
        text += std::string(" ") + field + "=" + std::to_string(value);
    });
    text += "\n";

    const std::string days = CronDays(trigger.Type.Weekly.rgfDaysOfTheWeek);
    // With no day bit set, the record is kept without a cron line, so OpenJob still finds the job.
    if (days.empty()) return text + "# No day is chosen: the job does not run.\n";
    std::string command;
    if (!job.WorkingDirectory.empty())
        command += "cd " + CronShellQuote(job.WorkingDirectory) + " && ";
    command += CronShellQuote(job.ApplicationName) + ShellWords(job.Parameters);
    // The limit counts only the command; the time fields and the user are not included.
    if (command.size() > kCronCommandLimit) return std::nullopt;
    // The fields are minute, hour, any day of the month, any month, the days, then the user: for
    // example "30 6 * * 1,5 jan" followed by the command.
    return text + std::to_string(trigger.wStartMinute) + " " + std::to_string(trigger.wStartHour) +
           " * * " + days + " " + user + " " + command + "\n";
}

std::optional<ScheduledJob> ParseCronJob(const std::string& text) {
    ScheduledJob job;
    bool record = false;
    // Each line is trimmed first; every other line, the cron line included, is ignored.
    for (const std::string& raw : SplitLines(text)) {
        const std::string line = Trim(raw);
        if (line.rfind(kAccountKey, 0) == 0) {
            job.AccountName = Trim(line.substr(std::string(kAccountKey).size()));
            record = true;
        } else if (line.rfind(kTriggerKey, 0) == 0 && job.Triggers.empty()) {
            TaskTrigger trigger;
            std::istringstream fields(line.substr(std::string(kTriggerKey).size()));
            for (std::string field; fields >> field;) {
                const std::size_t equals = field.find('=');
                // A field without "=", a value that is not a non-negative integer, or an unknown
                // name leaves that field at its default value.
                if (equals == std::string::npos) continue;
                long long value = 0;
                if (!ToInt64(field.substr(equals + 1), value) || value < 0) continue;
                const std::string name = field.substr(0, equals);
                ForEachField(trigger, [&](const char* known, auto& slot) {
                    if (name == known)
                        slot = static_cast<std::remove_reference_t<decltype(slot)>>(value);
                });
            }
            job.Triggers.push_back(trigger);
            record = true;
        }
    }
    // Either record line is enough, so an account line alone gives a job with no trigger.
    if (!record) return std::nullopt;
    return job;
}

// Trailing slashes are dropped, so "/etc/cron.d/" becomes "/etc/cron.d", but "/" itself is kept.
CronJobStore::CronJobStore(std::string folder)
    : folder_(folder.empty() ? DefaultFolder() : std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

std::string CronJobStore::DefaultFolder() {
    const char* folder = std::getenv("VANTORELL_CRON_DIR");
    // An empty variable counts as unset.
    return folder && *folder ? folder : "/etc/cron.d";
}

std::string CronJobStore::JobFile(const std::string& name) {
    return folder_ + "/" + name;
}

std::string CronJobStore::TargetComputer() {
    return HostName();
}

std::int32_t CronJobStore::CreateJob(const std::string& name, const ScheduledJob& job,
                                     const std::string& /*password*/) {
    const std::string target = JobFile(name);
    struct stat info {};
    // lstat also sees a link of that name. This early check gives a quick answer, and the
    // no-replace rename makes the check again.
    if (::lstat(target.c_str(), &info) == 0) return kJobAlreadyExists;
    const std::optional<std::string> text = CronJobText(job);
    if (!text) return kJobInvalidArgument;

    // cron reads no file whose name has a dot, so the temporary file is never taken for a job.
    std::string temporary = folder_ + "/." + name + ".XXXXXX";
    // The file is widened to 0644 below before its rename, so it carries its final mode from the
    // moment its name appears.
    OwnedFd fd(::mkstemp(temporary.data()));
    if (!fd.Valid()) return CodeOf(errno);
    int error = 0;
    // errno is cleared so that a write that returns 0, which sets no errno, is reported as EIO.
    errno = 0;
    if (::fchmod(fd.Get(), 0644) != 0 || !WriteAll(fd.Get(), *text) || ::fsync(fd.Get()) != 0)
        error = errno ? errno : EIO;
    // A close failure is recorded only when no earlier error was.
    if (!fd.Close() && error == 0) error = errno;
    if (error == 0) error = RenameNoReplace(temporary, target);
    // On any failure the temporary file is removed and any file under the job's name is left
    // untouched.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return CodeOf(error);
    }
    return kJobOk;
}

std::int32_t CronJobStore::OpenJob(const std::string& name, ScheduledJob& job) {
    OwnedFd fd(::open(JobFile(name).c_str(), O_RDONLY | O_CLOEXEC));
    // A missing file gives not found rather than path not found.
    if (!fd.Valid()) return errno == ENOENT ? kJobNotFound : CodeOf(errno);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return CodeOf(errno);
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::optional<ScheduledJob> read = ParseCronJob(text);
    // A file without record lines, such as a cron file written by hand, gives invalid data.
    if (!read) return kJobInvalidData;
    job = std::move(*read);
    return kJobOk;
}

}  // namespace vantorell::platform::posix
