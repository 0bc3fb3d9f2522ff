// A view for tests: records every message box, status line and gauge move, and answers
// message boxes from a queue (the default answer when the queue is empty).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/View.h"

namespace vantorell::test {

class FakeView : public IView {
public:
    struct Message {
        std::string text;
        MsgIcon icon;
        MsgButtons buttons;
    };

    std::vector<Message> messages;
    std::vector<std::string> statuses;
    std::vector<std::int64_t> gaugePositions;
    std::int64_t gaugeMax = 0;
    bool gaugeVisible = false;
    int eventsProcessed = 0;
    std::deque<MsgResult> answers;  // answers for the next boxes, in order
    bool splashStatusLine = false;
    // Start-up's interactive-mode question.
    MsgResult interactiveAnswer = MsgResult::No;
    int interactivePrompts = 0;
    // Runs inside every ProcessEvents: what the user does while a step lets events run.
    std::function<void()> onEvents;
    // The folder-browse dialog: caption and start folder of each, and the answers in order
    // (cancel when none is left).
    std::vector<std::pair<std::string, std::string>> browses;
    std::deque<std::optional<std::string>> browseAnswers;
    // The installation dialog: label and whether "&Uaktualnij tą instalację" was enabled, and
    // the answers given in order (Keep when none is left).
    std::vector<std::pair<std::string, bool>> installDirChoices;
    std::deque<InstallDirAnswer> installDirAnswers;
    // The folder dialog: the folder it opened at, and its answers (cancel when none is left).
    std::vector<std::string> installDirForms;
    std::deque<std::optional<std::string>> installDirFormAnswers;

    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override {
        messages.push_back({text, icon, buttons});
        if (!answers.empty()) {
            MsgResult r = answers.front();
            answers.pop_front();
            return r;
        }
        return NullView().ShowMessage(text, icon, buttons);
    }
    void ProcessEvents() override {
        ++eventsProcessed;
        if (onEvents) onEvents();
    }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetGaugeMax(std::int64_t kb) override { gaugeMax = kb; }
    void SetGaugePosition(std::int64_t kb) override { gaugePositions.push_back(kb); }
    void ShowGauge(bool visible) override { gaugeVisible = visible; }
    void ShowSplashStatusLine() override { splashStatusLine = true; }
    MsgResult AskInteractiveMode() override {
        ++interactivePrompts;
        return interactiveAnswer;
    }
    std::optional<std::string> BrowseForFolder(const std::string& caption,
                                               const std::string& startFolder) override {
        browses.emplace_back(caption, startFolder);
        return Take(browseAnswers, std::optional<std::string>());
    }
    void RunInstallDirChoice(const std::string& label, bool keepEnabled,
                             const std::function<bool(InstallDirAnswer)>& answered) override {
        installDirChoices.emplace_back(label, keepEnabled);
        while (!answered(Take(installDirAnswers, InstallDirAnswer::Keep))) {
        }
    }
    std::optional<std::string> RunInstallDirForm(const std::string& installDir) override {
        installDirForms.push_back(installDir);
        return Take(installDirFormAnswers, std::optional<std::string>());
    }

    template <class T>
    static T Take(std::deque<T>& answers, T otherwise) {
        if (answers.empty()) return otherwise;
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.text);
        return out;
    }
};

}  // namespace vantorell::test
