// The main window as a Win32 window: the wizard's banner, its five pages, the status line with
// the gauge and the buttons. It shows what the wizard (app/Wizard) says and hands every click
// to it; the window has no title bar once the wizard takes it away, and is moved by dragging its
// body.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Wizard.h"
#include "ui/win32/BusyAnimation.h"
#include "ui/win32/Form.h"

namespace vantorell::winui {

class TMainForm : public Form, public IWizardView {
public:
    static constexpr int kClientWidth = 510;
    static constexpr int kClientHeight = 311;
    // The outer height's limits (340 to 550) less the caption bar that the window loses.
    static constexpr int kMinClientHeight = 340 - 29;
    static constexpr int kMaxClientHeight = 550 - 29;

    TMainForm();
    ~TMainForm() override;

    // Clicks go to the wizard; onEnd receives the exit code when the program ends there.
    void SetWizard(Wizard* wizard) { wizard_ = wizard; }
    void SetOnEnd(std::function<void(int)> onEnd) { onEnd_ = std::move(onEnd); }
    void SetVersion(const std::string& version);

    // IWizardView
    void SetWelcome(const std::vector<std::string>& lines) override;
    void SetInfoCaption(const std::string& caption) override;
    void ShowPage(int page) override;
    void EnableButtons(bool enabled) override;
    void PlaySearchSign(bool playing) override;
    void PlayCopySign(bool playing) override;
    void ShowResults(bool visible) override;
    void ClearResults() override;
    void AddResult(const std::string& module, const std::string& version,
                   const std::string& newFiles) override;
    void SetVerdict(const std::string& text) override;
    void ShowClosingButtons() override;
    void HideTitleBar() override;

    HWND lblMainBlack() const { return lblMainBlack_; }
    HWND Gauge() const { return gauge_; }
    HWND ListView1() const { return listView1_; }
    HWND btnDalej() const { return btnDalej_; }
    int Page() const { return page_; }

protected:
    void OnCloseBox() override;
    void OnEscape() override {}
    bool OnMessage(UINT message, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    void Dispatch(std::optional<int> exitCode);
    void EndProgram(int code);
    void LayOut();
    void PaintBanner(HDC dc);
    RECT InfoRect() const;

    Wizard* wizard_ = nullptr;
    std::function<void(int)> onEnd_;
    bool ending_ = false;
    int page_ = 1;
    std::string infoCaption_ = "Info";
    std::string version_ = "1.xx";

    HWND memWelcome_, gbWyniki_, listView1_, lblKoniec_, lblMainBlack_, gauge_;
    HWND btnUstawienia_, btnCofnij_, btnDalej_, btnWyjscie_;
    std::unique_ptr<TBusyAnimation> animation_, animation1_;
    HFONT boldFont_ = nullptr, welcomeFont_ = nullptr, verdictFont_ = nullptr, titleFont_ = nullptr, smallFont_ = nullptr;
};

}  // namespace vantorell::winui
