#include <string>
#include <utility>

#include "platform/win32/Win32Api.h"

#include "platform/win32/Dpi.h"
#include "platform/win32/ModalDialog.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32Layout.h"
#include "support/HostServices.h"

namespace k2f {
namespace {

// The objects of exportOptions by the names of its layout; 开始 is IDOK, 取消 IDCANCEL.
enum : int { kAppend = 100, kOverwrite, kResume, kRestart, kQuick, kExact, kQuestion, kQuickNote, kExactNote };

std::function<void(HWND)>& Hook() {
    static std::function<void(HWND)> hook;
    return hook;
}

bool Ticked(HWND box) { return box && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Tick(HWND box, bool ticked) { SendMessageW(box, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0); }

}  // namespace

void SetExportOptionsWindowHook(std::function<void(HWND)> hook) { Hook() = std::move(hook); }

std::optional<ExportChoices> ShowExportOptionsWindow(HWND owner, const ExportOptionsForm& form,
                                                     MessageService& messages) {
    const int dpi = DpiOfWindow(owner);
    const FormLayout layout = LoadFormResource("EXPORTOPTIONS", "exportOptions");
    const FormFont font(Font{}, dpi);
    ModalDialog dialog(owner, layout.caption, layout.ClientPixels(dpi));
    const auto place = [&](const char* name) { return FormObjectPlace(layout, name, dpi); };
    const ExportOptionsView view = ViewExportOptions(form);

    // The label breaks lines at CR LF.
    std::string question;
    for (char c : view.question) {
        if (c == '\n') question.push_back('\r');
        question.push_back(c);
    }
    dialog.AddLabel(kQuestion, question, place("Label1"), font);
    // Only the pair the form asks about is made; the other pair does not exist.
    HWND append = nullptr;
    HWND overwrite = nullptr;
    HWND resume = nullptr;
    HWND restart = nullptr;
    if (view.showExisting) {
        append = dialog.AddRadioButton(kAppend, FormObjectCaption(layout, "Option1"), place("Option1"), font, true);
        overwrite =
            dialog.AddRadioButton(kOverwrite, FormObjectCaption(layout, "Option2"), place("Option2"), font, false);
        Tick(append, view.start.existing == ExistingOutput::Append);
        Tick(overwrite, view.start.existing == ExistingOutput::Overwrite);
    }
    if (view.showResume) {
        resume = dialog.AddRadioButton(kResume, FormObjectCaption(layout, "Option3"), place("Option3"), font, true);
        restart = dialog.AddRadioButton(kRestart, FormObjectCaption(layout, "Option4"), place("Option4"), font, false);
        Tick(resume, view.start.resume == ResumeAnswer::Resume);
        Tick(restart, view.start.resume == ResumeAnswer::Restart);
    }
    HWND quick = dialog.AddCheckBox(kQuick, FormObjectCaption(layout, "Check1"), place("Check1"), font);
    dialog.AddLabel(kQuickNote, FormObjectCaption(layout, "Label2"), place("Label2"), font);
    HWND exact = dialog.AddCheckBox(kExact, FormObjectCaption(layout, "Check2"), place("Check2"), font);
    HWND exactNote = dialog.AddLabel(kExactNote, view.exactNote, place("Label3"), font);
    Tick(quick, view.start.quick);
    Tick(exact, view.start.exact);
    if (!view.exactEnabled) {
        EnableWindow(exact, FALSE);
        EnableWindow(exactNote, FALSE);
    }
    // The check boxes would otherwise join the radio buttons' group, for the arrow keys.
    if (quick) SetWindowLongPtrW(quick, GWL_STYLE, GetWindowLongPtrW(quick, GWL_STYLE) | WS_GROUP);
    HWND start = dialog.AddButton(IDOK, FormObjectCaption(layout, "Command1"), place("Command1"), font, true);
    dialog.AddButton(IDCANCEL, FormObjectCaption(layout, "Command2"), place("Command2"), font);

    std::optional<ExportChoices> taken;
    dialog.Command = [&](int id) {
        if (id == IDCANCEL) {
            dialog.End();
        } else if (id == IDOK) {
            ExportOptionsFields fields;
            if (Ticked(append)) fields.existing = ExistingOutput::Append;
            if (Ticked(overwrite)) fields.existing = ExistingOutput::Overwrite;
            if (Ticked(resume)) fields.resume = ResumeAnswer::Resume;
            if (Ticked(restart)) fields.resume = ResumeAnswer::Restart;
            fields.quick = Ticked(quick);
            fields.exact = Ticked(exact);
            ExportChoices choices;
            std::string why;
            if (!TakeExportOptions(form, fields, choices, why)) {
                messages.ShowMessage(why, layout.caption, MessageIcon::Exclamation);
                return;
            }
            taken = choices;
            dialog.End();
        }
    };
    if (Hook()) Hook()(dialog.Window());
    dialog.Run(start);
    return taken;
}

}  // namespace k2f
