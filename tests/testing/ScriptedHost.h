#pragma once
#include <deque>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "tests/doubles/ManualTimerService.h"
#include "app/Host.h"
#include "controls/common/Timer.h"

namespace k2f::testing {

// A host driven by a script: each file dialog takes the next queued answer (empty =
// cancel), message boxes, clipboard texts and captions are recorded, timers run on a
// manual clock, and ProcessPendingMessages runs a test's hook (to stop an export, say).
class ScriptedHost : public Host {
public:
    struct Message {
        std::string text;
        std::string title;
        MessageIcon icon;
    };

    std::deque<std::string> dialogAnswers;
    std::vector<FileDialogRequest> dialogRequests;
    std::vector<Message> messages;
    std::vector<std::string> questions;
    bool answerYes = false;  // the answer to every question
    // The answers to AskChoice in turn, by their text; none left: the default answer.
    std::deque<std::string> choiceAnswers;
    struct Choice {
        std::string text;
        std::vector<std::string> answers;
        std::size_t defaultAnswer = 0;
    };
    std::vector<Choice> choices;
    int closeRequests = 0;  // CloseMainWindow
    std::vector<std::string> clipboardHistory;
    std::string clipboard;
    std::string frameCaption = "Information";
    std::string labelCaption;
    int pumps = 0;
    int repaints = 0;
    int aboutShown = 0;
    int selectDiskShown = 0;
    int rescuePictureChanges = 0;
    int commandStateChanges = 0;
    std::function<void()> onPump;
    std::function<void()> onSelectDisk;
    bool selectDiskChosen = true;  // the disk dialog closed by OK or a double click
    // The 同步搜索 dialog's answer; nothing: 取消.
    std::optional<SearchRequest> searchAnswer;
    int searchDialogShown = 0;
    ManualTimerService clock;

    std::string ShowFileDialog(const FileDialogRequest& request) override {
        dialogRequests.push_back(request);
        if (dialogAnswers.empty()) return {};
        std::string answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        clock.Advance(250);  // a person takes longer than the 20 ms retry threshold
        return answer;
    }
    void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) override {
        messages.push_back({std::string(text), std::string(title), icon});
    }
    // Each look at the clock moves it on by this much, as time passes in a long command.
    std::uint32_t tickPerLook = 0;
    std::uint32_t TickCount() override {
        if (tickPerLook != 0) clock.SetTick(clock.TickCount() + tickPerLook);
        return clock.TickCount();
    }
    int StartTimer(int intervalMs, std::function<void()> onTick) override {
        return clock.StartTimer(intervalMs, std::move(onTick));
    }
    void StopTimer(int id) override { clock.StopTimer(id); }
    void SetClipboardText(std::string_view text) override {
        clipboard = std::string(text);
        clipboardHistory.push_back(clipboard);
    }
    void ProcessPendingMessages() override {
        ++pumps;
        if (onPump) onPump();
    }
    void SetFrameCaption(std::string_view caption) override { frameCaption = std::string(caption); }
    void SetLabelCaption(std::string_view caption) override { labelCaption = std::string(caption); }
    void RepaintWindow() override { ++repaints; }
    void ShowAboutBox() override { ++aboutShown; }
    bool ShowSelectDisk() override {
        ++selectDiskShown;
        if (onSelectDisk) onSelectDisk();
        return selectDiskChosen;
    }
    void CommandStateChanged() override { ++commandStateChanges; }
    void RescuePictureChanged() override { ++rescuePictureChanges; }
    std::optional<SearchRequest> ShowSearchDialog() override {
        ++searchDialogShown;
        return searchAnswer;
    }
    bool AskYesNo(std::string_view text, std::string_view) override {
        questions.emplace_back(text);
        return answerYes;
    }
    std::size_t AskChoice(std::string_view text, std::string_view, const std::vector<std::string>& answers,
                          std::size_t defaultAnswer) override {
        choices.push_back({std::string(text), answers, defaultAnswer});
        if (choiceAnswers.empty()) return defaultAnswer;
        const std::string answer = choiceAnswers.front();
        choiceAnswers.pop_front();
        for (std::size_t i = 0; i < answers.size(); ++i)
            if (answers[i] == answer) return i;
        throw std::logic_error("the question has no answer " + answer + ": " + std::string(text));
    }
    void CloseMainWindow() override { ++closeRequests; }
};

}  // namespace k2f::testing
