#include "platform/qt/AboutDialog.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "about/About.h"
#include "platform/qt/LayoutFile.h"

namespace k2f {

AboutDialog::AboutDialog(QWidget* parent, MessageService& messages)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      messages_(messages) {
    setObjectName("frmAbout");
    setWindowTitle(QString::fromUtf8("使用提示"));
    setFixedSize(5730 / 15, 6465 / 15);

    auto* label = new QLabel(this);
    label->setObjectName("Label1");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(Twips(360, 360, 4935, 5415));
    QFont font(QString::fromUtf8("微软雅黑"));
    font.setPointSizeF(10.5);
    label->setFont(font);
    label->setText(QString::fromStdString(UsageText("\n")));

    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName("cmdOK");
    ok->setGeometry(Twips(3960, 5880, 1500, 345));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Just below the client area: never seen, reached by its access key Alt+S.
    auto* sysInfo = new QPushButton(QString::fromUtf8("系统信息(&S)..."), this);
    sysInfo->setObjectName("cmdSysInfo");
    sysInfo->setGeometry(Twips(4080, 6480, 1485, 345));
    sysInfo->setAutoDefault(false);
    connect(sysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(messages_); });

    ok->setFocus();
}

}  // namespace k2f
