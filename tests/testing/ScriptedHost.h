#pragma once
#include <deque>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "tests/doubles/ManualTimerService.h"
#include "export/ExportOptions.h"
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
    int closeRequests = 0;   // CloseMainWindow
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
    std::function<void(const std::string&)> onLabelCaption;  // after each caption set
    std::function<void()> onSelectDisk;
    bool selectDiskChosen = true;  // the disk dialog closed by OK or a double click
    // The 同步搜索 dialog's answer; nothing: 取消.
    std::optional<SearchRequest> searchAnswer;
    int searchDialogShown = 0;
    ManualTimerService clock;
    // The export's options dialog: each time, the next answer in turn sets the fields it
    // opened with and presses 开始; none left: 开始 as it opened. A 开始 the dialog refuses
    // (no answer chosen where one is needed) is recorded and then cancelled, as the user would.
    struct OptionsAnswer {
        // A constructor rather than an aggregate, so a script names only the answers it gives.
        OptionsAnswer(std::string choice = {}, std::optional<bool> quick = {}, std::optional<bool> exact = {})
            : choice(std::move(choice)), quick(quick), exact(exact) {}
        std::string choice;  // "追加到末尾", "覆盖", "继续", "重新开始"; "取消" cancels; empty: as it opened
        std::optional<bool> quick;
        std::optional<bool> exact;
    };
    std::deque<OptionsAnswer> optionsAnswers;
    std::vector<ExportOptionsForm> optionsShown;
    std::vector<std::string> optionsRefusals;
    std::function<void()> onExportOptions;  // runs while the dialog is up
    struct TaskProgress {
        TaskProgressState state;
        std::int64_t done;
        std::int64_t total;
        bool operator==(const TaskProgress&) const = default;
    };
    std::vector<TaskProgress> taskProgress;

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
    void SetLabelCaption(std::string_view caption) override {
        labelCaption = std::string(caption);
        if (onLabelCaption) onLabelCaption(labelCaption);
    }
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
    void CloseMainWindow() override { ++closeRequests; }
    std::optional<ExportChoices> ShowExportOptions(const ExportOptionsForm& form) override {
        optionsShown.push_back(form);
        if (onExportOptions) onExportOptions();
        ExportOptionsFields fields = ViewExportOptions(form).start;
        if (!optionsAnswers.empty()) {
            const OptionsAnswer answer = optionsAnswers.front();
            optionsAnswers.pop_front();
            if (answer.choice == "取消") return std::nullopt;
            if (answer.choice == "追加到末尾")
                fields.existing = ExistingOutput::Append;
            else if (answer.choice == "覆盖")
                fields.existing = ExistingOutput::Overwrite;
            else if (answer.choice == "继续")
                fields.resume = ResumeAnswer::Resume;
            else if (answer.choice == "重新开始")
                fields.resume = ResumeAnswer::Restart;
            else if (!answer.choice.empty())
                throw std::logic_error("the options dialog has no answer " + answer.choice);
            if (answer.quick) fields.quick = *answer.quick;
            if (answer.exact) fields.exact = *answer.exact;
        }
        ExportChoices choices;
        std::string why;
        if (TakeExportOptions(form, fields, choices, why)) return choices;
        optionsRefusals.push_back(why);
        return std::nullopt;
    }
    void ShowTaskProgress(TaskProgressState state, std::int64_t done, std::int64_t total) override {
        taskProgress.push_back({state, done, total});
    }
};

}  // namespace k2f::testing
