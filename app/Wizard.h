// The interactive wizard: the main window's step machine (DoStep), its buttons, its close box and
// its fixed texts. The window itself is a thin view (IWizardView) that shows what the wizard says
// and forwards clicks; every click handler returns the program's exit code when the program ends
// there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/UpdatePass.h"

namespace vantorell {

struct RunContext;

// The main window as the wizard sees it.
class IWizardView {
public:
    virtual ~IWizardView() = default;
    // memWelcome's lines.
    virtual void SetWelcome(const std::vector<std::string>& lines) = 0;
    // The "Info" spot's caption (it stays clickable whatever it shows).
    virtual void SetInfoCaption(const std::string& caption) = 0;
    // Shows one of the Notebook's pages "1" to "5".
    virtual void ShowPage(int page) = 0;
    // btnCofnij, btnDalej and btnUstawienia together; btnWyjscie is never touched.
    virtual void EnableButtons(bool enabled) = 0;
    // The busy signs: page "2"'s Animation during the comparison (it is made with the
    // find-computer sign and plays the copy sign), and the copy sign on page "4" (Animation1).
    virtual void PlaySearchSign(bool playing) = 0;
    virtual void PlayCopySign(bool playing) = 0;
    // gbWyniki and the rows of ListView1 (each row checked).
    virtual void ShowResults(bool visible) = 0;
    virtual void ClearResults() = 0;
    virtual void AddResult(const std::string& module, const std::string& version,
                           const std::string& newFiles) = 0;
    // lblKoniec.
    virtual void SetVerdict(const std::string& text) = 0;
    // The closing page: btnCofnij, btnWyjscie and btnUstawienia hidden, btnDalej says "&Zakończ".
    virtual void ShowClosingButtons() = 0;
    // Takes the title bar away; the window is then moved by dragging its body.
    virtual void HideTitleBar() = 0;
};

inline constexpr char kVerdictSuccess[] = "Aktualizacja zakończona pomyślnie!";
inline constexpr char kVerdictCurrent[] = "Posiadana wersja jest aktualna!";
inline constexpr char kVerdictNotFinished[] = "Aktualizacja nie została zakończona!";
inline constexpr char kVerdictWithErrors[] = "Aktualizacja zakończona z błędami!";
inline constexpr char kExitQuestion[] = "Na pewno chcesz zakończyć?";

// The wizard drives the update pass over two of its steps (comparison, then download and
// installation) and supplies what the window shows and asks in between.
class Wizard : private PassDriver {
public:
    // Takes over run.view for the run's lifetime (a step can then be stopped between two
    // engine operations); the window must outlive the wizard.
    Wizard(RunContext& run, IWizardView& window);
    ~Wizard();
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    // The window's part of start-up in the interactive mode: the welcome text, the "Info" spot,
    // page "1", WizardStep 0, the title bar taken away.
    void Prepare();
    // The last start-up step: with "upd" as the first or second command-line word (exact case)
    // the wizard takes its first step at once.
    std::optional<int> Start();

    std::optional<int> DalejClick();
    std::optional<int> CofnijClick();
    std::optional<int> WyjscieClick();
    void UstawieniaClick();
    void InfoClick();
    // The close box. An exit code: let the window close and end the program with it; nullopt:
    // the window stays (the user said No, or a running step ends the program when it stops).
    std::optional<int> FormClose();

    int WizardStep() const { return step_; }
    bool StepRunning() const { return depth_ > 0; }
    const std::string& Verdict() const { return verdict_; }

    // How a step moves the wizard (the step codes "+", "i" and "-").
    enum class StepMove {
        Next,           // "+": one step on
        ToClosingPage,  // "i": three steps on, from the comparison past the download to page "5"
        Back,           // "-" (any other code): one step back
    };
    // btnCofnij, btnDalej and btnUstawienia while a step runs and while the wizard waits (the
    // button codes "u" and "a"); btnWyjscie is never touched.
    enum class StepButtons {
        Disabled,  // "u"
        Enabled,   // "a"
    };

    // The step machine. Public for the tests; the buttons and Start() are its callers.
    void DoStep(StepMove move);
    void SetButtons(StepButtons state);

private:
    class StepView;
    enum class Leave { None, Exit, Close };

    template <class Action>
    std::optional<int> Guarded(Action action);
    int Leaving(Leave how);
    bool Confirmed();

    void Welcome();
    void Compare();
    void DownloadAndInstall();
    void Closing();
    int Finish();
    void DiscoverInstallation();
    void CheckFolder();
    void Status(const std::string& text);
    void Events();

    // What the wizard shows and asks during the update pass.
    std::string UpdaterCheckStatus() override;
    TakeOverVariant CopyTakeOver() override;
    void CheckModuleFolder(TProg& module) override;
    void ModuleCompared(const TProg& module) override;
    void DownloadsStarting(std::int64_t newBytes) override;
    void DownloadStopped(const TDane& element) override;
    void InstallsStarting(std::int64_t newBytes) override;
    void ProgramInUse(TProg& module, const std::string& error) override;
    void ModuleInstalling(const TProg& module) override;

    RunContext& run_;
    IWizardView& window_;
    std::unique_ptr<StepView> stepView_;
    UpdatePass pass_;
    int step_ = 0;
    int depth_ = 0;
    std::string verdict_ = kVerdictSuccess;
    Leave leave_ = Leave::None;  // asked for while a step ran
    bool reportStep_ = false;    // step 5 writes the report: no stop in the middle of it
    std::optional<int> endCode_;
};

}  // namespace vantorell
