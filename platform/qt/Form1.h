#pragma once
#include <QMainWindow>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/RunningCommand.h"

class QAction;

class QGroupBox;
class QLabel;
class QPushButton;

namespace k2f {

class ControlWidget;
class MainWindow;
class QtHost;
class RescueStrip;
class YListView;

// The main window: the hit list in its "Information" frame, the status label and the
// menus. Every command and event handler is the core's MainWindow; this class only builds
// the widgets and connects them.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    MainWindow& Main() { return *main_; }
    QtHost& Host() { return *host_; }
    YListView& List() { return *list_; }
    ControlWidget& ListWidget() { return *listWidget_; }
    // The rescue picture below the list, hidden until an export has a map to show.
    ControlWidget& PictureWidget() { return *pictureWidget_; }
    RescueStrip& Picture() { return *picture_; }

    // A file given to the program, loaded as MainWindow::OpenGivenFile says.
    void OpenGivenFile(const std::string& path);
    void OpenGivenFiles(const std::vector<std::string>& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Position and PXT files dropped on the window load as MainWindow::OpenGivenFiles says.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildControls(QWidget* client);
    void BuildMenus();
    void CentreOnScreen();
    // Greys the menu items of the commands the core does not allow now, enables the rest.
    void ShowCommandState();
    void PlaceControls();

    QGroupBox* frame_ = nullptr;
    ControlWidget* listWidget_ = nullptr;
    QLabel* label_ = nullptr;
    ControlWidget* pictureWidget_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
    std::vector<std::pair<MenuCommand, QAction*>> commandItems_;
    // Destroyed in reverse: the commands before the list, the list before its timers.
    std::unique_ptr<QtHost> host_;
    std::unique_ptr<YListView> list_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<RescueStrip> picture_;
    // The key press being handed on to its receiver after the window has seen it.
    const QEvent* forwardedKey_ = nullptr;
};

}  // namespace k2f
