// A view for tests: records every message box, status line and gauge move, and answers
// message boxes from a queue (the default answer when the queue is empty).
#pragma once

#include <deque>
#include <string>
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

    MsgResult ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) override {
        messages.push_back({text, icon, buttons});
        if (!answers.empty()) {
            MsgResult r = answers.front();
            answers.pop_front();
            return r;
        }
        return NullView().ShowMessage(text, icon, buttons);
    }
    void ProcessEvents() override { ++eventsProcessed; }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetGaugeMax(std::int64_t kb) override { gaugeMax = kb; }
    void SetGaugePosition(std::int64_t kb) override { gaugePositions.push_back(kb); }
    void ShowGauge(bool visible) override { gaugeVisible = visible; }
    void ShowSplashStatusLine() override { splashStatusLine = true; }
    MsgResult AskInteractiveMode() override {
        ++interactivePrompts;
        return interactiveAnswer;
    }

    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.text);
        return out;
    }
};

}  // namespace vantorell::test
