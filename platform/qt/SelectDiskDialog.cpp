#include "platform/qt/SelectDiskDialog.h"

#include <QPushButton>

#include "controls/treeview/YTreeView.h"
#include "app/SelectDisk.h"
#include "platform/qt/ControlWidget.h"
#include "platform/qt/Icons.h"
#include "platform/qt/LayoutFile.h"

namespace k2f {

SelectDiskDialog::SelectDiskDialog(QWidget* parent, TimerService& timers, MessageService& messages,
                                   DeviceLayer& devices, std::function<void()> endProgram)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("selectDisk");
    const FormLayout form = LoadForm(QStringLiteral(":/forms/selectDisk.layout"), QStringLiteral("selectDisk"));
    setWindowTitle(QString::fromStdString(form.caption));
    setFixedSize(form.ClientPixels().width, form.ClientPixels().height);

    treeWidget_ = new ControlWidget(this);
    treeWidget_->setObjectName("YTreeView1");
    treeWidget_->setGeometry(PlaceOf(form, "YTreeView1"));
    const PropertyBag stored = LoadLayout(QStringLiteral(":/forms/selectDisk.layout"), QStringLiteral("YTreeView1"));
    tree_ = std::make_unique<YTreeView>(*treeWidget_, timers, messages, std::move(endProgram), &stored);
    treeWidget_->Resized = [this] { tree_->OnResize(); };

    auto* ok = new QPushButton(CaptionOf(form, "Command1"), this);
    ok->setObjectName("Command1");
    ok->setGeometry(PlaceOf(form, "Command1"));
    auto* cancel = new QPushButton(CaptionOf(form, "Command2"), this);
    cancel->setObjectName("Command2");
    cancel->setGeometry(PlaceOf(form, "Command2"));

    // SelectDisk takes the tree's Click and DBClick itself.
    selectDisk_ = std::make_unique<SelectDisk>(*tree_, devices, HardDiskIcon(), OpticalDriveIcon());
    selectDisk_->CloseRequested = [this] { selectDisk_->Chosen() ? accept() : reject(); };
    connect(ok, &QPushButton::clicked, this, [this] { selectDisk_->OnOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { selectDisk_->OnCancel(); });

    selectDisk_->Load();
}

// YTreeView and SelectDisk are complete types here, as the unique_ptr members need for deletion.
// Both go before QDialog deletes its child widgets, so the tree does not outlive its widget.
SelectDiskDialog::~SelectDiskDialog() = default;

bool SelectDiskDialog::Chosen() const { return selectDisk_->Chosen(); }

}  // namespace k2f
