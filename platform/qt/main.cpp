#include <QApplication>

#include "app/CommandLine.h"
#include "controls/treeview/YTreeView.h"
#include "platform/qt/Form1.h"
#include "platform/qt/QtHost.h"

int main(int argc, char** argv) {
    // With arguments the program runs without a display.
    if (argc > 1) return k2f::RunCommandLine(argc, argv);

    QApplication app(argc, argv);
    k2f::InstallFontSubstitutes();
    try {
        k2f::Form1 form;
        form.show();
        return app.exec();
    } catch (const k2f::YTreeView::FatalAddError&) {
        // The tree has told the user already.
        return 1;
    }
}
