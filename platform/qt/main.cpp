#include <QApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "diskio/RawIo.h"
#include "platform/qt/Form1.h"
#include "platform/qt/QtHost.h"

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

QtMessageHandler qtMessages = nullptr;

// Qt aborts when its window system cannot start (a DISPLAY that no server answers). Its
// own warning has named the cause by then; add what it means here and end like the
// program without a display, instead of with a core dump.
void WindowSystemFailed(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (qtMessages) qtMessages(type, context, message);
        return;
    }
    const char* display = IsSet("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "kestrand2file: 无法连接显示 %s，无法打开窗口\n用法见 kestrand2file --help\n",
                 display != nullptr ? display : "");
    std::fflush(stderr);
    std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    k2f::UseSystemLanguageForErrorTexts();
    // Position and PXT files as the only arguments open in the window, in order; any other
    // arguments run the command line, without a display.
    const std::vector<std::string> givenFiles = k2f::WindowFilesOf(argc, argv);
    if (argc > 1 && givenFiles.empty()) return k2f::RunCommandLine(argc, argv);

    // Without any display Qt would abort; say so and point to the command line instead.
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "kestrand2file: 没有可用的显示（DISPLAY 未设置），无法打开窗口\n用法见 kestrand2file --help\n");
        return 2;
    }

    qtMessages = qInstallMessageHandler(WindowSystemFailed);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtMessages);
    // Qt took the whole locale from the environment; numbers and sorting keep the C rules
    // that the command line uses, so both write and order the same.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_COLLATE, "C");
    k2f::InstallFontSubstitutes();
    k2f::InstallChineseTranslations();
    k2f::Form1 form;
    form.show();
    // Loaded once the window is up, so it shows the load under way.
    if (!givenFiles.empty()) QTimer::singleShot(0, &form, [&form, &givenFiles] { form.OpenGivenFiles(givenFiles); });
    return app.exec();
}
