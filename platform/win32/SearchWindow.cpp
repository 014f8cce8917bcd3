#include <string>

#include "platform/win32/Win32Api.h"

#include "platform/win32/Dpi.h"
#include "platform/win32/ModalDialog.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32Layout.h"
#include "support/HostServices.h"

namespace k2f {
namespace {

// The objects of simulSearch by the names of its layout; 开始 is IDOK, 取消 IDCANCEL.
enum : int { kTerms = 100, kMatchCase, kUtf16, kAligned, kModulus, kRemainder, kFromSector, kToSector, kFirstLabel };

std::string TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return Utf8FromWide(text);
}

bool Ticked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

}  // namespace

std::optional<SearchRequest> ShowSearchWindow(HWND owner, MessageService& messages) {
    const int dpi = DpiOfWindow(owner);
    const FormLayout form = LoadFormResource("SIMULSEARCH", "simulSearch");
    const FormFont font(Font{}, dpi);
    ModalDialog dialog(owner, form.caption, form.ClientPixels(dpi));
    const auto place = [&](const char* name) { return FormObjectPlace(form, name, dpi); };

    int labelId = kFirstLabel;
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7"})
        dialog.AddLabel(labelId++, FormObjectCaption(form, name), place(name), font);
    const SearchFormFields defaults;
    HWND terms = dialog.AddEdit(kTerms, "", place("Text1"), font, true);
    HWND matchCase = dialog.AddCheckBox(kMatchCase, FormObjectCaption(form, "Check1"), place("Check1"), font);
    HWND utf16 = dialog.AddCheckBox(kUtf16, FormObjectCaption(form, "Check2"), place("Check2"), font);
    HWND aligned = dialog.AddCheckBox(kAligned, FormObjectCaption(form, "Check3"), place("Check3"), font);
    HWND modulus = dialog.AddEdit(kModulus, defaults.modulus, place("Text2"), font, false);
    HWND remainder = dialog.AddEdit(kRemainder, defaults.remainder, place("Text3"), font, false);
    HWND fromSector = dialog.AddEdit(kFromSector, "", place("Text4"), font, false);
    HWND toSector = dialog.AddEdit(kToSector, "", place("Text5"), font, false);
    // Not the default button: Enter in the terms box breaks the line.
    dialog.AddButton(IDOK, FormObjectCaption(form, "Command1"), place("Command1"), font);
    dialog.AddButton(IDCANCEL, FormObjectCaption(form, "Command2"), place("Command2"), font);
    // The modulus and remainder mean something only with 仅在扇区边界.
    const auto showAlignment = [&] {
        EnableWindow(modulus, Ticked(aligned));
        EnableWindow(remainder, Ticked(aligned));
    };
    showAlignment();

    std::optional<SearchRequest> taken;
    dialog.Command = [&](int id) {
        if (id == kAligned) {
            showAlignment();
        } else if (id == IDCANCEL) {
            dialog.End();
        } else if (id == IDOK) {
            SearchFormFields fields;
            fields.terms = TextOf(terms);
            fields.matchCase = Ticked(matchCase);
            fields.utf16 = Ticked(utf16);
            fields.aligned = Ticked(aligned);
            fields.modulus = TextOf(modulus);
            fields.remainder = TextOf(remainder);
            fields.fromSector = TextOf(fromSector);
            fields.toSector = TextOf(toSector);
            SearchRequest request;
            std::string why;
            if (!TakeSearchForm(fields, request, why)) {
                messages.ShowMessage(why, form.caption, MessageIcon::Exclamation);
                return;
            }
            taken = std::move(request);
            dialog.End();
        }
    };
    dialog.Run(terms);
    return taken;
}

}  // namespace k2f
