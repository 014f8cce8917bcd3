#include "platform/qt/Form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/CommandLine.h"
#include "app/MainWindowLayout.h"
#include "app/MenuTable.h"
#include "app/MainWindow.h"
#include "app/RescueStrip.h"
#include "controls/listview/YListView.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/Icons.h"
#include "platform/qt/LayoutFile.h"
#include "platform/qt/QtHost.h"
#include "support/CodePage.h"

namespace k2f {
namespace {

const FormLayout& Form1Layout() {
    static const FormLayout form = LoadForm(QStringLiteral(":/forms/Form1.layout"), QStringLiteral("Form1"));
    return form;
}

const char* const kRestingHint = "打开POS文件，勾选要导出的区域，再打开磁盘或镜像后保存";

}  // namespace

Form1::Form1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName("Form1");
    setAcceptDrops(true);
    setWindowTitle(QString::fromStdString(Form1Layout().caption));
    setWindowIcon(ToQIcon(*WindowIcon()));

    auto* client = new QWidget(this);
    const Size clientSize = Form1Layout().ClientPixels();
    // The stored client area is the smallest; the window grows from it and maximizes.
    client->setMinimumSize(clientSize.width, clientSize.height);
    setCentralWidget(client);
    BuildControls(client);
    BuildMenus();

    host_->commandStateHook = [this] { ShowCommandState(); };
    label_->setText(QString::fromUtf8(kRestingHint));
    main_->Load();
    // An unknown KESTRAND_CODEPAGE is told once, as soon as the window is up.
    if (std::string warning = CodePageWarning(); !warning.empty()) {
        QTimer::singleShot(
            0, this, [this, warning] { host_->ShowMessage(warning, kApplicationTitle, MessageIcon::Exclamation); });
    }

    qApp->installEventFilter(this);
    adjustSize();
    resize(minimumSizeHint());
    CentreOnScreen();
}

Form1::~Form1() { qApp->removeEventFilter(this); }

void Form1::BuildControls(QWidget* client) {
    const FormLayout& form = Form1Layout();
    frame_ = new QGroupBox(CaptionOf(form, "Frame1"), client);
    frame_->setObjectName("Frame1");
    frame_->setGeometry(PlaceOf(form, "Frame1"));

    label_ = new QLabel(client);
    label_->setObjectName("Label1");
    label_->setTextFormat(Qt::PlainText);
    label_->setGeometry(PlaceOf(form, "Label1"));
    label_->setFont(FontOf(form, "Label1"));

    // Below the client area, never seen: the size commands of the menu and the keys
    // press them. They take no focus, so that no unseen button holds the keyboard.
    command1_ = new QPushButton(CaptionOf(form, "Command1"), client);
    command1_->setObjectName("Command1");
    command1_->setGeometry(PlaceOf(form, "Command1"));
    command1_->setFocusPolicy(Qt::NoFocus);
    command2_ = new QPushButton(CaptionOf(form, "Command2"), client);
    command2_->setObjectName("Command2");
    command2_->setGeometry(PlaceOf(form, "Command2"));
    command2_->setFocusPolicy(Qt::NoFocus);

    host_ = std::make_unique<QtHost>(*this, *frame_, *label_);

    listWidget_ = new ControlWidget(frame_);
    listWidget_->setObjectName("YListView1");
    listWidget_->setGeometry(PlaceOf(form, "YListView1"));
    const PropertyBag stored = LoadLayout(QStringLiteral(":/forms/Form1.layout"), QStringLiteral("YListView1"));
    list_ = std::make_unique<YListView>(*listWidget_, *host_, &stored);
    listWidget_->Resized = [this] { list_->OnResize(); };
    main_ = std::make_unique<MainWindow>(*host_, *list_);

    pictureWidget_ = new ControlWidget(frame_);
    pictureWidget_->setObjectName("RescuePicture");
    pictureWidget_->setFocusPolicy(Qt::NoFocus);
    pictureWidget_->hide();
    picture_ = std::make_unique<RescueStrip>(*pictureWidget_, main_->Rescue());
    host_->rescuePictureHook = [this] {
        // The figures change many times a second; the layout only when the strip comes or goes.
        if (pictureWidget_->isVisibleTo(this) != main_->Rescue().Shown()) PlaceControls();
        pictureWidget_->update();
    };

    listWidget_->setFocus();

    connect(command1_, &QPushButton::clicked, this, [this] { main_->IncreaseSize(); });
    connect(command2_, &QPushButton::clicked, this, [this] { main_->DecreaseSize(); });
}

// The bar as the core's table gives it; the size items press the unseen buttons, as the
// keys do.
void Form1::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto connectCommand = [this](QAction* action, std::optional<MenuCommand> command) {
        if (!command) return;
        connect(action, &QAction::triggered, this, [this, command = *command] {
            if (command == MenuCommand::IncreaseSize) {
                command1_->click();
            } else if (command == MenuCommand::DecreaseSize) {
                command2_->click();
            } else {
                main_->RunMenuCommand(command);
            }
        });
        action->setCheckable(main_->IsChecked(*command).has_value());
        commandItems_.emplace_back(*command, action);
    };
    for (const BarMenu& menu : MainMenuBar()) {
        if (menu.items.empty()) {
            // An item of the bar itself, without a menu under it.
            QAction* action = bar->addAction(QString::fromUtf8(menu.caption));
            action->setObjectName(QString::fromUtf8(menu.objectName));
            connectCommand(action, menu.command);
            continue;
        }
        QMenu* popup = bar->addMenu(QString::fromUtf8(menu.caption));
        popup->setObjectName(QString::fromUtf8(menu.objectName));
        for (const MenuItem& item : menu.items) {
            QAction* action = popup->addAction(QString::fromUtf8(item.caption));
            action->setObjectName(QString::fromUtf8(item.objectName));
            connectCommand(action, item.command);
        }
    }
}

// The host holds no rule of its own: the core says which commands a running command allows.
void Form1::ShowCommandState() {
    for (const auto& [command, item] : commandItems_) {
        item->setEnabled(main_->IsEnabled(command));
        if (const std::optional<bool> checked = main_->IsChecked(command)) item->setChecked(*checked);
    }
}

void Form1::OpenGivenFile(const std::string& path) { main_->OpenGivenFile(path); }

void Form1::OpenGivenFiles(const std::vector<std::string>& paths) { main_->OpenGivenFiles(paths); }

namespace {

// The local files of a drag that the window opens, in the order given; empty when any
// other thing is among them.
std::vector<std::string> DroppedWindowFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        const std::string path = url.toLocalFile().toStdString();
        if (!url.isLocalFile() || WindowFileOf(path) == WindowFile::None) return {};
        files.push_back(path);
    }
    return files;
}

}  // namespace

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedWindowFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = DroppedWindowFiles(event->mimeData());
    if (files.empty()) return;
    event->acceptProposedAction();
    OpenGivenFiles(files);
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceControls();
}

// The controls where the core's layout puts them for the client area as it is now.
void Form1::PlaceControls() {
    if (!centralWidget() || !frame_) return;
    const QSize size = centralWidget()->size();
    const bool picture = main_ && main_->Rescue().Shown();
    const MainWindowPlaces places = PlaceMainWindow(Form1Layout(), Size{size.width(), size.height()}, 96, picture);
    const auto place = [](QWidget* widget, const Rect& r) {
        widget->setGeometry(r.left, r.top, r.Width(), r.Height());
    };
    place(frame_, places.frame);
    place(listWidget_, places.list);
    place(label_, places.label);
    if (pictureWidget_) {
        if (picture) place(pictureWidget_, places.picture);
        pictureWidget_->setVisible(picture);
    }
    place(command1_, places.command1);
    place(command2_, places.command2);
}

void Form1::CentreOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    move(available.center() - QPoint(width() / 2, height() / 2));
}

// The window sees every key press on itself or its controls before the control that has
// the focus; the press then goes on to that control as usual.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || event == forwardedKey_ || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Alt with a key is a menu's access key, not a character typed.
    if (text.size() == 1 && !(key->modifiers() & Qt::AltModifier)) main_->OnKeyPress(text.at(0).unicode());

    // Deliver it once ourselves, so that its travel up to the parents when the control
    // ignores it does not reach the window a second time.
    const QEvent* outer = forwardedKey_;
    forwardedKey_ = event;
    QCoreApplication::sendEvent(watched, event);
    forwardedKey_ = outer;
    event->accept();
    return true;
}

void Form1::closeEvent(QCloseEvent* event) {
    const MainWindow::CloseAnswer answer = main_->OnCloseRequested();
    if (answer == MainWindow::CloseAnswer::Wait) {
        event->ignore();
        return;
    }
    // A load further up the stack would carry on with a closed window.
    if (answer == MainWindow::CloseAnswer::EndAtOnce || host_->InsideCommand()) host_->EndProgram(0);
    event->accept();
}

}  // namespace k2f
