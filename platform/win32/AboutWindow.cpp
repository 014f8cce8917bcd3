#include "platform/win32/Win32Api.h"

#include "about/About.h"
#include "platform/win32/Dpi.h"
#include "platform/win32/ModalDialog.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32Layout.h"

namespace k2f {
namespace {

// cmdOK is the dialog's OK and answers Enter and Esc alike.
constexpr int kLabelId = 100;
constexpr int kSysInfoId = 101;
constexpr int kVersionId = 102;

}  // namespace

void ShowAboutWindow(HWND owner, MessageService& messages) {
    const int dpi = DpiOfWindow(owner);
    const FormLayout form = LoadFormResource("FRMABOUT", "frmAbout");
    // The fonts outlive the windows that show them.
    const FormFont labelFont(FormObjectFont(form, "Label1"), dpi);
    const FormFont versionFont(FormObjectFont(form, "lblVersion"), dpi);
    const FormFont buttonFont(Font{}, dpi);
    ModalDialog dialog(owner, form.caption, form.ClientPixels(dpi));

    dialog.AddLabel(kLabelId, UsageText("\r\n"), FormObjectPlace(form, "Label1", dpi), labelFont);
    dialog.AddLabel(kVersionId, VersionText(), FormObjectPlace(form, "lblVersion", dpi), versionFont);
    HWND ok =
        dialog.AddButton(IDOK, FormObjectCaption(form, "cmdOK"), FormObjectPlace(form, "cmdOK", dpi), buttonFont, true);
    // Just below the client area: never seen, reached by its access key Alt+S.
    dialog.AddButton(kSysInfoId, FormObjectCaption(form, "cmdSysInfo"), FormObjectPlace(form, "cmdSysInfo", dpi),
                     buttonFont);

    dialog.Command = [&](int id) {
        if (id == IDOK || id == IDCANCEL) {
            dialog.End();
        } else if (id == kSysInfoId) {
            StartSysInfo(messages);
        }
    };
    dialog.Run(ok);
}

}  // namespace k2f
