#include "platform/qt/AboutDialog.h"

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
    const FormLayout form = LoadForm(QStringLiteral(":/forms/frmAbout.layout"), QStringLiteral("frmAbout"));
    setWindowTitle(QString::fromStdString(form.caption));
    setFixedSize(form.ClientPixels().width, form.ClientPixels().height);

    auto* label = new QLabel(this);
    label->setObjectName("Label1");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(PlaceOf(form, "Label1"));
    label->setFont(FontOf(form, "Label1"));
    label->setText(QString::fromStdString(UsageText("\n")));

    auto* version = new QLabel(this);
    version->setObjectName("lblVersion");
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(PlaceOf(form, "lblVersion"));
    version->setFont(FontOf(form, "lblVersion"));
    version->setText(QString::fromStdString(VersionText()));

    auto* ok = new QPushButton(CaptionOf(form, "cmdOK"), this);
    ok->setObjectName("cmdOK");
    ok->setGeometry(PlaceOf(form, "cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Just below the client area: never seen, reached by its access key Alt+S.
    auto* sysInfo = new QPushButton(CaptionOf(form, "cmdSysInfo"), this);
    sysInfo->setObjectName("cmdSysInfo");
    sysInfo->setGeometry(PlaceOf(form, "cmdSysInfo"));
    sysInfo->setAutoDefault(false);
    connect(sysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(messages_); });

    ok->setFocus();
}

}  // namespace k2f
