#include "app/Wizard.h"

#include <exception>

#include "app/Guard.h"
#include "app/InstallDir.h"
#include "app/SelfUpdate.h"
#include "app/Startup.h"
#include "app/UnattendedRun.h"
#include "base/Paths.h"
#include "base/ProgramEnd.h"
#include "dialogs/ConfigDialog.h"
#include "report/Report.h"
#include "report/StatusTexts.h"
#include "run/RunContext.h"

namespace vantorell {

namespace {

const char kInstallationKey[] = "LUMIDOR\\shell\\open\\command";

// The folder of the program that a shell "open" command starts, with its separator; empty
// when the command names none. A quoted program path ("C:\Program Files\...\x.exe" "%1") is
// taken without its quotes.
std::string CommandFolder(const std::string& command) {
    std::string program = command;
    if (!program.empty() && program.front() == '"') {
        const std::size_t close = program.find('"', 1);
        program = program.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    const std::size_t sep = program.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : program.substr(0, sep + 1);
}

// A program end that leaves a running step: the user closed the window or chose "&Wyjście".
class StepStopped : public ProgramEnd {
public:
    StepStopped() : ProgramEnd(kExitOk, "step stopped by the user") {}
};

}  // namespace

// Stands between the engine and the window while the wizard runs: every call goes through to
// the window; after pending events have run, a step that the user asked to leave stops there.
class Wizard::StepView : public IView {
public:
    StepView(Wizard& wizard, IView& inner) : wizard_(wizard), inner_(inner) {}
    IView& inner() { return inner_; }

    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override {
        return inner_.ShowMessage(text, icon, buttons);
    }
    void ProcessEvents() override {
        inner_.ProcessEvents();
        if (wizard_.leave_ != Leave::None && wizard_.depth_ > 0 && !wizard_.reportStep_)
            throw StepStopped();
    }
    void SetStatus(const std::string& text) override { inner_.SetStatus(text); }
    void SetGaugeMax(std::int64_t kilobytes) override { inner_.SetGaugeMax(kilobytes); }
    void SetGaugePosition(std::int64_t kilobytes) override { inner_.SetGaugePosition(kilobytes); }
    void ShowGauge(bool visible) override { inner_.ShowGauge(visible); }
    void ShowSplashStatusLine() override { inner_.ShowSplashStatusLine(); }
    bool Watched() override { return inner_.Watched(); }
    void Flush() override { inner_.Flush(); }
    MsgResult AskInteractiveMode() override { return inner_.AskInteractiveMode(); }
    std::optional<std::string> BrowseForFolder(const std::string& caption,
                                               const std::string& startFolder) override {
        return inner_.BrowseForFolder(caption, startFolder);
    }
    void RunInstallDirChoice(const std::string& label, bool keepEnabled,
                             const std::function<bool(InstallDirAnswer)>& answered) override {
        inner_.RunInstallDirChoice(label, keepEnabled, answered);
    }
    std::optional<std::string> RunInstallDirForm(const std::string& installDir) override {
        return inner_.RunInstallDirForm(installDir);
    }

private:
    Wizard& wizard_;
    IView& inner_;
};

Wizard::Wizard(RunContext& run, IWizardView& window)
    : run_(run),
      window_(window),
      stepView_(std::make_unique<StepView>(*this, *run.view)),
      pass_(run, *this) {
    run_.view = stepView_.get();
}

Wizard::~Wizard() {
    run_.view = &stepView_->inner();
}

void Wizard::Prepare() {
    window_.SetWelcome(WelcomeLines());
    window_.SetInfoCaption("    ");
    window_.ShowPage(1);
    window_.SetVerdict(verdict_);
    step_ = 0;
    window_.HideTitleBar();
}

std::optional<int> Wizard::Start() {
    for (std::size_t i = 0; i < run_.Params.size() && i < 2; ++i) {
        if (run_.Params[i] == "upd") return Guarded([this] { DoStep(StepMove::Next); });
    }
    return std::nullopt;
}

std::optional<int> Wizard::DalejClick() {
    if (depth_ > 0) return std::nullopt;  // the buttons are disabled while a step runs
    return Guarded([this] { DoStep(StepMove::Next); });
}

std::optional<int> Wizard::CofnijClick() {
    if (depth_ > 0) return std::nullopt;
    return Guarded([this] { DoStep(StepMove::Back); });
}

std::optional<int> Wizard::WyjscieClick() {
    if (!Confirmed()) return std::nullopt;
    if (depth_ > 0) {
        leave_ = Leave::Exit;  // the step stops where it next lets events run
        return std::nullopt;
    }
    return Leaving(Leave::Exit);
}

std::optional<int> Wizard::FormClose() {
    if (!Confirmed()) return std::nullopt;
    if (depth_ > 0) {
        leave_ = Leave::Close;
        return std::nullopt;
    }
    return Leaving(Leave::Close);
}

void Wizard::UstawieniaClick() {
    ShowConfigForm(run_);
}

void Wizard::InfoClick() {
    run_.view->ShowMessage(InfoSummary(run_), MsgIcon::Information, MsgButtons::Ok);
}

bool Wizard::Confirmed() {
    return run_.view->ShowMessage(kExitQuestion, MsgIcon::Question, MsgButtons::YesNo) ==
           MsgResult::Yes;
}

template <class Action>
std::optional<int> Wizard::Guarded(Action action) {
    // The window shows the step's last status and gauge position once it ends, whatever a
    // pacing view still held back.
    struct FlushAtEnd {
        IView* view;
        ~FlushAtEnd() {
            try {
                view->Flush();
            } catch (...) {  // NOLINT: the step's own end counts, not the window's
            }
        }
    } flushAtEnd{run_.view};
    ++depth_;
    try {
        action();
        --depth_;
    } catch (const ProgramEnd& end) {
        --depth_;
        if (leave_ != Leave::None) return Leaving(leave_);
        return end.exitCode();
    } catch (const std::exception& e) {
        // A failure no step handles is a fatal error like the others.
        --depth_;
        try {
            FailRun(run_, "Błąd: " + std::string(e.what()));
        } catch (...) {  // NOLINT: FailRun ends with a ProgramEnd; the end follows in every case
        }
        return kExitFailure;
    }
    // Asked for while the step could not stop (a box was open, or the report was written).
    if (leave_ != Leave::None) return Leaving(leave_);
    return std::nullopt;
}

int Wizard::Leaving(Leave how) {
    leave_ = Leave::None;
    // Everything here is best effort: the program ends whatever fails.
    try {
        if (how == Leave::Exit && RunningAsCopy(run_))
            TakeOverProgramFile(run_, TakeOverVariant::Exit);
    } catch (...) {  // NOLINT
    }
    try {
        pass_.CleanUp();
    } catch (...) {  // NOLINT
    }
    if (how == Leave::Exit) {
        try {
            run_.http->Disconnect();
        } catch (...) {  // NOLINT
        }
    }
    return RunExitCode(run_);
}

void Wizard::SetButtons(StepButtons state) {
    window_.EnableButtons(state == StepButtons::Enabled);
}

void Wizard::Status(const std::string& text) {
    run_.view->SetStatus(text);
}

void Wizard::Events() {
    run_.view->ProcessEvents();
}

void Wizard::DoStep(StepMove move) {
    step_ += move == StepMove::Next ? 1 : move == StepMove::ToClosingPage ? 3 : -1;
    switch (step_) {
        case 1:
            Welcome();
            break;
        case 2:
            Compare();
            break;
        case 3:
            // Page "3" is never shown.
            SetButtons(StepButtons::Disabled);
            DoStep(StepMove::Next);
            break;
        case 4:
            DownloadAndInstall();
            break;
        case 5:
            Closing();
            break;
        case 6:
            throw ProgramEnd(Finish(), "wizard finished");
        default:
            break;
    }
}

void Wizard::Welcome() {
    SetServer(run_);
    run_.StartTime = EncodeDateTime(run_.sys.clock->Now());
    // btnCofnij stays disabled: it is never shown.
    Status(kInitialStatusText);
    window_.ShowPage(1);
    DoStep(StepMove::Next);
}

void Wizard::Compare() {
    SetButtons(StepButtons::Disabled);
    window_.ShowPage(2);
    window_.PlaySearchSign(true);
    pass_.CheckUpdater();
    window_.ClearResults();
    if (pass_.FindChanges() != 0) {
        window_.PlaySearchSign(false);
        Status(kInitialStatusText);
        window_.ShowResults(true);
        SetButtons(StepButtons::Enabled);
        return;  // waits on page "2" for "&Dalej"
    }
    verdict_ = kVerdictCurrent;
    window_.SetVerdict(verdict_);
    SetButtons(StepButtons::Enabled);
    DoStep(StepMove::ToClosingPage);
}

std::string Wizard::UpdaterCheckStatus() {
    return "Sprawdzanie wersji programu Vantorell...";
}

TakeOverVariant Wizard::CopyTakeOver() {
    return TakeOverVariant::Comparison;
}

void Wizard::CheckModuleFolder(TProg& /*module*/) {
    DiscoverInstallation();
    CheckFolder();
}

void Wizard::ModuleCompared(const TProg& module) {
    if (module.FilesCount == 0) return;
    window_.AddResult(module.NazwaProgramu, module.WersjaProgramu,
                      std::to_string(module.FilesCount) + " (" +
                          std::to_string(module.FilesSize / 1024) + " kb)");
}

void Wizard::DiscoverInstallation() {
    TProg& module = *run_.CurrentModule;
    // A module without a program file keeps the folder its settings give.
    const std::string exePath = SafeExePath(module);
    if (exePath.empty() || run_.sys.fs->FileExists(module.ProgramDirectory + exePath)) return;
    std::string command;
    try {
        command =
            run_.sys.registry->ReadString(platform::RegistryRoot::ClassesRoot, kInstallationKey, "")
                .value_or("");
    } catch (const std::exception&) {
        command.clear();
    }
    const std::string found = CommandFolder(command);
    module.ProgramDirectory =
        found.empty() ? std::string() : ChooseInstallDir(run_, FolderPath(found));
}

void Wizard::CheckFolder() {
    TProg& module = *run_.CurrentModule;
    for (;;) {
        const std::string dir =
            module.ProgramDirectory.empty()
                ? std::string()
                : module.ProgramDirectory.substr(0, module.ProgramDirectory.size() - 1);
        if (CheckTargetDir(run_, dir)) return;
        const std::string shown = run_.sys.fs->NativePath(dir);
        const std::string question = "Brak katalogu docelowego " + shown + "!\r\n" +
                                     "Czy chcesz zamknąć aplikację Vantorell?";
        if (run_.view->ShowMessage(question, MsgIcon::Error, MsgButtons::YesNo) == MsgResult::Yes) {
            run_.ErrorLines.push_back("Katalog docelowy nie istnieje!");
            run_.RunFailed = true;
            WriteReport(run_);
            throw ProgramEnd(kExitFailure, "target folder missing");
        }
        if (auto chosen = run_.view->BrowseForFolder(kInstallDirFormCaption, shown))
            module.ProgramDirectory = *chosen;
        module.ProgramDirectory = FolderPath(module.ProgramDirectory);
        // The chosen folder is not checked again; but without any folder the module's files
        // would land wherever the program happens to run, so the question comes back.
        if (!module.ProgramDirectory.empty()) return;
    }
}

void Wizard::DownloadAndInstall() {
    window_.ShowPage(4);
    SetButtons(StepButtons::Disabled);
    window_.PlayCopySign(true);
    if (!pass_.Download()) {
        verdict_ = kVerdictNotFinished;
        window_.SetVerdict(verdict_);
        DoStep(StepMove::Next);
        return;
    }
    pass_.Install();
    run_.view->ShowGauge(false);
    Events();
    Status("Trwa kończenie aktualizacji...");
    Events();
    Events();
    window_.PlayCopySign(false);
    SetButtons(StepButtons::Enabled);
    DoStep(StepMove::Next);
}

void Wizard::DownloadsStarting(std::int64_t newBytes) {
    run_.view->SetGaugeMax(newBytes / 1024);
    run_.view->ShowGauge(true);
}

void Wizard::DownloadStopped(const TDane& element) {
    run_.view->ShowMessage(element.Nazwa, MsgIcon::None, MsgButtons::Ok);
}

void Wizard::InstallsStarting(std::int64_t newBytes) {
    run_.view->SetGaugePosition(0);
    run_.view->SetGaugeMax(newBytes / 1024);
    run_.view->ShowGauge(true);
}

void Wizard::ProgramInUse(TProg& /*module*/, const std::string& error) {
    // The user gave up on the module: it is skipped, the closing page says the update had
    // errors, and the log and the report say so instead of naming it as updated.
    verdict_ = kVerdictWithErrors;
    window_.SetVerdict(verdict_);
    run_.ErrorLines.push_back(error);
}

void Wizard::ModuleInstalling(const TProg& /*module*/) {
    Status("Trwa instalowanie składników...");
}

void Wizard::Closing() {
    reportStep_ = true;
    WriteReport(run_);
    reportStep_ = false;
    SetButtons(StepButtons::Enabled);
    window_.ShowPage(5);
    Status("Zakończono...");
    if (run_.FinishedWithErrors) verdict_ = kVerdictWithErrors;
    window_.SetVerdict(verdict_);
    window_.ShowClosingButtons();
}

int Wizard::Finish() {
    if (RunningAsCopy(run_)) TakeOverProgramFile(run_, TakeOverVariant::Closing);
    pass_.CleanUp();
    return RunExitCode(run_);
}

}  // namespace vantorell
