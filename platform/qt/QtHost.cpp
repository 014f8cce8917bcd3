#include "platform/qt/QtHost.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "diskio/Devices.h"
#include "platform/qt/AboutDialog.h"
#include "platform/qt/ExportOptionsDialog.h"
#include "platform/qt/SearchDialog.h"
#include "platform/qt/SelectDiskDialog.h"

namespace k2f {
namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString ToQtPatterns(const QString& patterns) {
    QStringList list = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : list) {
        pattern = pattern.trimmed();
        if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    return list.join(QLatin1Char(' '));
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Exclamation: return QMessageBox::Warning;
        case MessageIcon::Critical: return QMessageBox::Critical;
        case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The columns of the file dialog's detail view (QFileSystemModel's order).
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;
constexpr int kFileDialogWidth = 820;
constexpr int kFileDialogHeight = 480;

QLocale DialogLocale() { return QLocale(QLocale::Chinese, QLocale::China); }

// The file list's size, type and date columns in the dialog's own language. Qt's file
// model writes them in the system locale, which is English (or "C") on most machines
// where this program runs, and names the type of a file it does not know "unknown".
class FileColumnsInLocale : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || index.column() < kSizeColumn || index.column() > kDateColumn)
            return QIdentityProxyModel::data(index, role);
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr) return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        const QLocale locale = Locale();
        switch (index.column()) {
            case kSizeColumn: return info.isDir() ? QString() : locale.formattedDataSize(files->size(source));
            case kTypeColumn: return TypeText(info);
            default: return locale.toString(files->lastModified(source), QLocale::ShortFormat);
        }
    }

private:
    QLocale Locale() const {
        const auto* dialog = qobject_cast<const QWidget*>(QObject::parent());
        return dialog != nullptr ? dialog->locale() : QLocale();
    }
    // As Windows names them: a folder, or a file by its extension ("IMG 文件").
    static QString TypeText(const QFileInfo& info) {
        if (info.isDir()) return QString::fromUtf8("文件夹");
        const QString suffix = info.suffix();
        if (suffix.isEmpty()) return QString::fromUtf8("文件");
        return suffix.toUpper() + QString::fromUtf8(" 文件");
    }
};

}  // namespace

void InstallFontSubstitutes() {
    QFont::insertSubstitution(QString::fromUtf8("宋体"), QStringLiteral("AR PL UMing CN"));
    QFont::insertSubstitution(QString::fromUtf8("楷体"), QStringLiteral("AR PL UKai CN"));
    QFont::insertSubstitution(QString::fromUtf8("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
}

bool InstallChineseTranslations() {
    static QTranslator* const translator = [] {
        auto* loaded = new QTranslator(qApp);
        if (!loaded->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            delete loaded;
            return static_cast<QTranslator*>(nullptr);
        }
        QCoreApplication::installTranslator(loaded);
        return loaded;
    }();
    return translator != nullptr;
}

QString ToQtNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        // A lone text without a pattern ("*.pxt") is its own pattern.
        const QString& patterns = i + 1 < parts.size() ? parts[i + 1] : parts[i];
        filters << parts[i].trimmed() + QStringLiteral(" (") + ToQtPatterns(patterns) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QtHost::QtHost(QWidget& window, QGroupBox& frame, QLabel& label) : window_(window), frame_(frame), label_(label) {}

std::string QtHost::ShowFileDialog(const FileDialogRequest& request) {
    if (fileDialogHook) return fileDialogHook(request);

    // Without a folder of its own a dialog opens where the last one chose a file, as the
    // common dialogs do on Windows, rather than in the folder the program started in.
    const std::string& folder = request.initialFolder.empty() ? lastFolder_ : request.initialFolder;
    QFileDialog dialog(&window_, FromUtf8(request.title), FromUtf8(folder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Chinese words in the file list, as in the rest of the window, and columns that show
    // their whole size, type and date.
    dialog.setLocale(DialogLocale());
    dialog.setProxyModel(new FileColumnsInLocale(&dialog));
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // The name takes what the three others leave.
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
        for (int column : {kSizeColumn, kTypeColumn, kDateColumn})
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Wide enough for a long name beside the three columns, as the Windows dialog is.
    dialog.resize(kFileDialogWidth, kFileDialogHeight);
    // The type list shows each description as written ("所有文件 (*.*)"); the patterns
    // added after it only filter.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(ToQtNameFilters(request.filter));
    if (request.isSave) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The export itself asks what to do with an output that holds data.
        if (request.existing == ExistingFile::Append) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(FromUtf8(request.defaultExtension));
    if (!request.fileName.empty()) dialog.selectFile(FromUtf8(request.fileName));

    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return {};
    lastFolder_ = QFileInfo(chosen.front()).absolutePath().toStdString();
    return chosen.front().toStdString();
}

void QtHost::ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) {
    if (messageHook) {
        messageHook(text, title, icon);
        return;
    }
    // Over the dialog that asks, when one is up (the about box), else over the window.
    QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &window_;
    QMessageBox box(ToQtIcon(icon), FromUtf8(title.empty() ? kApplicationTitle : title), FromUtf8(text),
                    QMessageBox::Ok, owner);
    // Messages quote file names; they are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int QtHost::StartTimer(int intervalMs, std::function<void()> onTick) {
    return timers_.StartTimer(intervalMs, std::move(onTick));
}

void QtHost::SetClipboardText(std::string_view text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(FromUtf8(text));
}

void QtHost::ProcessPendingMessages() {
    ++pumpDepth_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (pumpHook) pumpHook();
    --pumpDepth_;
}

void QtHost::WaitForMessages(std::uint32_t ms) {
    ++pumpDepth_;
    if (waitTimer_ == nullptr) {
        waitTimer_ = new QTimer(&window_);
        waitTimer_->setSingleShot(true);
    }
    waitTimer_->start(static_cast<int>(ms));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    waitTimer_->stop();
    if (pumpHook) pumpHook();
    --pumpDepth_;
}

// Posting an event is safe from any thread; the empty call only ends the wait.
void QtHost::Wake() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

void QtHost::SetFrameCaption(std::string_view caption) {
    // The caption is a path or a device name: an '&' in it is text, not an access key.
    frame_.setTitle(FromUtf8(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

void QtHost::SetLabelCaption(std::string_view caption) { label_.setText(FromUtf8(caption)); }

void QtHost::RepaintWindow() { window_.update(); }

void QtHost::ShowAboutBox() {
    AboutDialog about(&window_, *this);
    about.exec();
}

bool QtHost::ShowSelectDisk() {
    // A tree that cannot take a node has shown its message; the program cannot go on. It
    // ends here and now, from inside whatever event handler asked for the node.
    SelectDiskDialog dialog(&window_, *this, *this, devices ? *devices : SystemDeviceLayer(),
                            [this] { EndProgram(1); });
    dialog.exec();
    return dialog.Chosen();
}

std::optional<SearchRequest> QtHost::ShowSearchDialog() {
    SearchDialog dialog(&window_,
                        [this](const std::string& why) { ShowMessage(why, "同步搜索", MessageIcon::Exclamation); });
    dialog.exec();
    return dialog.Request();
}

std::optional<ExportChoices> QtHost::ShowExportOptions(const ExportOptionsForm& form) {
    if (exportOptionsHook) return exportOptionsHook(form);
    ExportOptionsDialog dialog(
        &window_, form, [this](const std::string& why) { ShowMessage(why, "导出选项", MessageIcon::Exclamation); });
    dialog.exec();
    return dialog.Choices();
}

void QtHost::CommandStateChanged() {
    if (commandStateHook) commandStateHook();
}

bool QtHost::AskYesNo(std::string_view text, std::string_view title) {
    if (questionHook) return questionHook(text);
    QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &window_;
    return QMessageBox::question(owner, FromUtf8(title.empty() ? kApplicationTitle : title), FromUtf8(text),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void QtHost::CloseMainWindow() {
    // After the command's own stack has unwound, as a click on the close box would come.
    QTimer::singleShot(0, &window_, [window = &window_] { window->close(); });
}

void QtHost::EndProgram(int status) {
    if (endProgram) {
        endProgram(status);
        return;
    }
    EndProgramNow(status);
}

void EndProgramNow(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace k2f
