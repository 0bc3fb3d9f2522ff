/*
 * Stores scheduled jobs through the Task Scheduler's ITaskScheduler and ITask interfaces.
 * Scheduler() starts COM and creates the scheduler on first use, then keeps it. The destructor
 * releases it, and calls CoUninitialize only if this object's CoInitialize succeeded. CreateJob
 * checks lengths and an existing job file, sets the task's fields and triggers, and saves them
 * through IPersistFile. OpenJob reads the same fields back into a ScheduledJob. FromSystem and
 * ToSystem copy TaskTrigger to and from the system's TASK_TRIGGER field by field.
 */
#include "platform/win32/TaskSchedulerJobStore.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"
// after <windows.h> (WinApi.h)
#include <initguid.h>
#include <mstask.h>
#include <objidl.h>

namespace vantorell::platform::win32 {
namespace {

// Releases a COM interface when it goes.
template <class T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // The held pointer must be null here: the API overwrites it without any Release.
    T** out() { return &p_; }
    void** outVoid() { return reinterpret_cast<void**>(&p_); }
    IUnknown** outUnknown() { return reinterpret_cast<IUnknown**>(&p_); }

private:
    T* p_ = nullptr;
};

// A text the scheduler handed over (CoTaskMemAlloc'd), as UTF-8; freed here.
std::string Taken(LPWSTR text) {
    // A null text gives an empty string, and there is nothing to free.
    if (!text) return {};
    std::string result = Utf8(text);
    ::CoTaskMemFree(text);
    return result;
}

TaskTrigger FromSystem(const TASK_TRIGGER& t) {
    TaskTrigger trigger;
    // The size and reserved fields are copied as read, so the record keeps what the scheduler
    // reported.
    trigger.cbTriggerSize = t.cbTriggerSize;
    trigger.Reserved1 = t.Reserved1;
    trigger.wBeginYear = t.wBeginYear;
    trigger.wBeginMonth = t.wBeginMonth;
    trigger.wBeginDay = t.wBeginDay;
    trigger.wEndYear = t.wEndYear;
    trigger.wEndMonth = t.wEndMonth;
    trigger.wEndDay = t.wEndDay;
    trigger.wStartHour = t.wStartHour;
    trigger.wStartMinute = t.wStartMinute;
    trigger.MinutesDuration = t.MinutesDuration;
    trigger.MinutesInterval = t.MinutesInterval;
    trigger.rgFlags = t.rgFlags;
    trigger.TriggerType = static_cast<std::uint32_t>(t.TriggerType);
    // Every type keeps its words where a weekly trigger has its interval and days.
    trigger.Type.Weekly.WeeksInterval = t.Type.Weekly.WeeksInterval;
    trigger.Type.Weekly.rgfDaysOfTheWeek = t.Type.Weekly.rgfDaysOfTheWeek;
    trigger.Reserved2 = t.Reserved2;
    trigger.wRandomMinutesInterval = t.wRandomMinutesInterval;
    return trigger;
}

TASK_TRIGGER ToSystem(const TaskTrigger& trigger) {
    TASK_TRIGGER t{};
    // The scheduler reads the record size from cbTriggerSize. The {} leaves the reserved fields
    // zero.
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = trigger.wBeginYear;
    t.wBeginMonth = trigger.wBeginMonth;
    t.wBeginDay = trigger.wBeginDay;
    t.wEndYear = trigger.wEndYear;
    t.wEndMonth = trigger.wEndMonth;
    t.wEndDay = trigger.wEndDay;
    t.wStartHour = trigger.wStartHour;
    t.wStartMinute = trigger.wStartMinute;
    t.MinutesDuration = trigger.MinutesDuration;
    t.MinutesInterval = trigger.MinutesInterval;
    t.rgFlags = trigger.rgFlags;
    t.TriggerType = static_cast<TASK_TRIGGER_TYPE>(trigger.TriggerType);
    t.Type.Weekly.WeeksInterval = trigger.Type.Weekly.WeeksInterval;
    t.Type.Weekly.rgfDaysOfTheWeek = trigger.Type.Weekly.rgfDaysOfTheWeek;
    t.wRandomMinutesInterval = trigger.wRandomMinutesInterval;
    return t;
}

bool Fits(const std::wstring& text, std::size_t limit) {
    // The limit counts UTF-16 units, the length the scheduler sees, not UTF-8 bytes.
    return text.size() <= limit;
}

}  // namespace

// TaskTrigger is copied field by field against this layout, so a different record size stops the
// build.
static_assert(sizeof(TASK_TRIGGER) == 48, "the scheduler's trigger record is 48 bytes");

TaskSchedulerJobStore::~TaskSchedulerJobStore() {
    if (scheduler_) scheduler_->Release();
    if (comStarted_) ::CoUninitialize();
}

ITaskScheduler* TaskSchedulerJobStore::Scheduler() {
    if (scheduler_) return scheduler_;
    // A thread whose COM is already set up another way keeps it.
    const HRESULT started = ::CoInitialize(nullptr);
    // S_FALSE (COM already started the same way) also counts as success, and it too needs a
    // matching CoUninitialize. Once set, the flag stays set.
    comStarted_ = comStarted_ || SUCCEEDED(started);
    void* object = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskScheduler, &object)))
        scheduler_ = static_cast<ITaskScheduler*>(object);
    // Null when the scheduler cannot be created. Callers turn that into kJobFailed.
    return scheduler_;
}

std::int32_t TaskSchedulerJobStore::CreateJob(const std::string& name, const ScheduledJob& job,
                                              const std::string& password) {
    const std::wstring wideName = Wide(name), application = WidePath(job.ApplicationName),
                       parameters = Wide(job.Parameters), folder = WidePath(job.WorkingDirectory),
                       account = Wide(job.AccountName), secret = Wide(password);
    // A too-long value stops the call before COM is touched, and the result is
    // kJobInvalidArgument.
    if (!Fits(account, 126) || !Fits(secret, 126) || !Fits(wideName, 511) ||
        !Fits(application, 511) || !Fits(parameters, 511) || !Fits(folder, 511))
        return kJobInvalidArgument;
    // A job of that name stays as it is (not every scheduler refuses a second one itself).
    if (::GetFileAttributesW(WidePath(JobFile(name)).c_str()) != INVALID_FILE_ATTRIBUTES)
        return kJobAlreadyExists;
    // The scheduler is fetched only after the checks, so bad arguments never start COM.
    ITaskScheduler* scheduler = Scheduler();
    if (!scheduler) return kJobFailed;

    Com<ITask> task;
    HRESULT result =
        scheduler->NewWorkItem(wideName.c_str(), CLSID_CTask, IID_ITask, task.outUnknown());
    // A failed HRESULT is returned as the result itself, so callers can get either a kJob code or
    // a raw HRESULT.
    if (FAILED(result)) return static_cast<std::int32_t>(result);
    // What the scheduler does not accept of these is seen when the job is read back.
    task->SetApplicationName(application.c_str());
    task->SetParameters(parameters.c_str());
    task->SetWorkingDirectory(folder.c_str());
    task->SetAccountInformation(account.c_str(), secret.c_str());
    for (const TaskTrigger& wanted : job.Triggers) {
        WORD index = 0;
        Com<ITaskTrigger> trigger;
        result = task->CreateTrigger(&index, trigger.out());
        // A successful call with a null trigger still counts as failure. The return comes before
        // Save, so nothing is written.
        if (FAILED(result) || !trigger.get()) return FAILED(result) ? result : kJobFailed;
        TASK_TRIGGER record = ToSystem(wanted);
        trigger->SetTrigger(&record);
    }
    Com<IPersistFile> file;
    result = task->QueryInterface(IID_IPersistFile, file.outVoid());
    if (FAILED(result) || !file.get()) return FAILED(result) ? result : kJobFailed;
    // A null file name saves to the file of the work item. Save's HRESULT is the result.
    return static_cast<std::int32_t>(file->Save(nullptr, TRUE));
}

std::int32_t TaskSchedulerJobStore::OpenJob(const std::string& name, ScheduledJob& job) {
    ITaskScheduler* scheduler = Scheduler();
    if (!scheduler) return kJobFailed;
    Com<ITask> task;
    const HRESULT result = scheduler->Activate(Wide(name).c_str(), IID_ITask, task.outUnknown());
    if (FAILED(result)) return static_cast<std::int32_t>(result);

    // Values are read into a local and moved into job only at the end, so job stays unchanged when
    // Activate fails. A field whose getter fails stays at its default.
    ScheduledJob read;
    LPWSTR text = nullptr;
    if (SUCCEEDED(task->GetAccountInformation(&text))) read.AccountName = Taken(text);
    // Taken has already freed the text, so the pointer is reset before the next getter.
    text = nullptr;
    if (SUCCEEDED(task->GetApplicationName(&text))) read.ApplicationName = Taken(text);
    text = nullptr;
    if (SUCCEEDED(task->GetParameters(&text))) read.Parameters = Taken(text);
    text = nullptr;
    if (SUCCEEDED(task->GetWorkingDirectory(&text))) read.WorkingDirectory = Taken(text);
    WORD count = 0;
    if (SUCCEEDED(task->GetTriggerCount(&count))) {
        for (WORD i = 0; i < count; ++i) {
            Com<ITaskTrigger> trigger;
            // On failure the loop stops, and the triggers read so far are kept.
            if (FAILED(task->GetTrigger(i, trigger.out())) || !trigger.get()) break;
            TASK_TRIGGER record{};
            // The size is set before GetTrigger, because the scheduler reads it from the record.
            record.cbTriggerSize = sizeof record;
            if (FAILED(trigger->GetTrigger(&record))) break;
            read.Triggers.push_back(FromSystem(record));
        }
    }
    job = std::move(read);
    return kJobOk;
}

std::string TaskSchedulerJobStore::TargetComputer() {
    // The scheduler's target computer comes first. The local computer name is the fallback, and an
    // empty string is returned if both fail.
    if (ITaskScheduler* scheduler = Scheduler()) {
        LPWSTR computer = nullptr;
        if (SUCCEEDED(scheduler->GetTargetComputer(&computer))) return Taken(computer);
    }
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(name, &size) ? Utf8(name) : std::string();
}

std::string TaskSchedulerJobStore::JobFile(const std::string& name) {
    std::wstring windows(MAX_PATH, L'\0');
    // An unset or too-long windir gives 0 or a size of at least MAX_PATH, and then the system
    // folder is asked instead.
    DWORD size = ::GetEnvironmentVariableW(L"windir", windows.data(), MAX_PATH);
    if (size == 0 || size >= MAX_PATH) size = ::GetWindowsDirectoryW(windows.data(), MAX_PATH);
    // If neither fits, the folder is empty and the path becomes a relative "Tasks\name.job". With
    // "C:\Windows" (10 units), the job "x" gives "C:\Windows\Tasks\x.job".
    windows.resize(size < MAX_PATH ? size : 0);
    std::string folder = Utf8(windows);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + "Tasks\\" + name + ".job";
}

}  // namespace vantorell::platform::win32
