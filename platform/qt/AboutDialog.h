#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace k2f {

class MessageService;

// frmAbout: the usage text, "确定" (Enter and Esc) and the unseen "系统信息" button that
// Alt+S presses.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // Messages (the system information tool being unavailable) go to `messages`.
    AboutDialog(QWidget* parent, MessageService& messages);

private:
    MessageService& messages_;
};

}  // namespace k2f
