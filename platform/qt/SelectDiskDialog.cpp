#include "platform/qt/SelectDiskDialog.h"

#include <QPushButton>

#include "controls/treeview/YTreeView.h"
#include "diskio/SelectDisk.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/Icons.h"
#include "platform/qt/LayoutFile.h"

namespace k2f {

SelectDiskDialog::SelectDiskDialog(QWidget* parent, TimerService& timers, MessageService& messages,
                                   DeviceLayer& devices, std::function<void()> endProgram)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("selectDisk");
    setWindowTitle(QStringLiteral("Select Disk"));
    setFixedSize(5775 / 15, 6165 / 15);

    treeWidget_ = new ControlWidget(this);
    treeWidget_->setObjectName("YTreeView1");
    treeWidget_->setGeometry(Twips(120, 120, 5535, 5295));
    const PropertyBag stored = LoadLayout(QStringLiteral(":/forms/selectDisk.layout"), QStringLiteral("YTreeView1"));
    tree_ = std::make_unique<YTreeView>(*treeWidget_, timers, messages, std::move(endProgram), &stored);
    treeWidget_->Resized = [this] { tree_->OnResize(); };

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("Command1");
    ok->setGeometry(Twips(720, 5640, 1455, 375));
    auto* cancel = new QPushButton(QStringLiteral("Cancle"), this);
    cancel->setObjectName("Command2");
    cancel->setGeometry(Twips(3600, 5640, 1455, 375));

    // SelectDisk takes the tree's Click and DBClick itself.
    selectDisk_ = std::make_unique<SelectDisk>(*tree_, devices, HardDiskIcon(), OpticalDriveIcon());
    selectDisk_->CloseRequested = [this] { accept(); };
    connect(ok, &QPushButton::clicked, this, [this] { selectDisk_->OnOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { selectDisk_->OnCancel(); });

    selectDisk_->Load();
}

SelectDiskDialog::~SelectDiskDialog() = default;

}  // namespace k2f
