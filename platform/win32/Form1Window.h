#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/RunningCommand.h"
#include "controls/common/PropertyBag.h"

struct HWND__;
struct HMENU__;
struct HFONT__;
struct tagMSG;
struct tagPOINT;

namespace k2f {

class MainWindow;
class Win32ControlWindow;
class RescueStrip;
class Win32Host;
class YListView;

// The stored look of a control at a DPI: its pixel metrics (header height, check box,
// spacings, icon sizes) and its font scaled from the 96 DPI that the layout means.
void ScaleStoredMetrics(PropertyBag& stored, int dpi);

// The main window Form1 on Win32: the hit list in its "Information" frame, Label1, the two
// unseen size buttons and the menus, placed from the stored layout at the window's DPI,
// with a fixed client area, a minimize box only, centred on its screen. Every command and
// event handler is the core's MainWindow; this class only builds the windows and connects
// them.
class Form1Window {
public:
    Form1Window();
    ~Form1Window();
    Form1Window(const Form1Window&) = delete;
    Form1Window& operator=(const Form1Window&) = delete;

    // False when the window could not be made.
    bool IsValid() const { return window_ != nullptr; }
    HWND__* Window() const { return window_; }
    HWND__* Frame() const { return frame_; }
    HWND__* Label() const { return label_; }
    HMENU__* Menu() const { return menu_; }
    MainWindow& Main() { return *main_; }
    Win32Host& Host() { return *host_; }
    YListView& List() { return *list_; }
    Win32ControlWindow& ListWindow() { return *listWindow_; }
    // The rescue picture below the list, hidden until an export has a map to show.
    Win32ControlWindow& PictureWindow() { return *pictureWindow_; }
    RescueStrip& Picture() { return *picture_; }
    int Dpi() const { return dpi_; }

    // Shows the window; files given to the program load once the window is up.
    void Show(const std::vector<std::string>& givenFiles = {});
    // A file given to the program, loaded as MainWindow::OpenGivenFile says.
    void OpenGivenFile(const std::string& path);
    // Files given to the program or dropped on the window, as MainWindow::OpenGivenFiles says.
    void OpenGivenFiles(const std::vector<std::string>& paths);

    // The menu item's command identifier.
    static unsigned MenuItemId(MenuCommand command);

    // Every message the loop takes from the queue, before it is dispatched: the size keys
    // reach the window before the focused control, which then gets them as usual.
    void BeforeDispatch(const tagMSG& message);

    // Set for the program's window: its end ends the message loop.
    bool quitWhenDestroyed = false;

    // For the window procedure.
    std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    void BuildControls();
    void BuildMenus();
    // The window's size for the layout's client area at dpi_, centred on its screen or with
    // its top left corner at the given point.
    void SizeAndPlace(const tagPOINT* topLeft);
    // The controls' places and fonts, and the list's pixel metrics, at dpi_.
    void PlaceControls();
    void OnDpiChanged(int dpi, const void* suggestedRect);
    void OnCommand(unsigned id, unsigned notification);
    // Greys the menu items of the commands the core does not allow now, enables the rest.
    void ShowCommandState();

    HWND__* window_ = nullptr;
    HWND__* frame_ = nullptr;
    HWND__* label_ = nullptr;
    HWND__* command1_ = nullptr;
    HWND__* command2_ = nullptr;
    HMENU__* menu_ = nullptr;
    HFONT__* frameFont_ = nullptr;
    HFONT__* labelFont_ = nullptr;
    int dpi_ = 96;
    std::vector<std::string> givenFiles_;
    PropertyBag stored_;
    // Destroyed in reverse: the commands before the list, the list before its window and
    // the host's timers.
    std::unique_ptr<Win32Host> host_;
    std::unique_ptr<Win32ControlWindow> listWindow_;
    std::unique_ptr<YListView> list_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<Win32ControlWindow> pictureWindow_;
    std::unique_ptr<RescueStrip> picture_;
};

// The window's program: Form1 with the given files (none: an empty list) loaded in order,
// until it closes. Returns the exit status.
int RunMainWindow(const std::vector<std::string>& givenFiles);

}  // namespace k2f
