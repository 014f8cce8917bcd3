#pragma once
#include <QDialog>
#include <functional>
#include <memory>

namespace k2f {

class ControlWidget;
class DeviceLayer;
class MessageService;
class SelectDisk;
class TimerService;
class YTreeView;

// selectDisk: the drive tree and its OK and "Cancle" buttons. Built anew for every show;
// the tree is filled from `devices` while it is constructed. `endProgram` ends the whole
// program: the tree calls it, after its message, when it cannot take a node.
class SelectDiskDialog : public QDialog {
    Q_OBJECT
public:
    SelectDiskDialog(QWidget* parent, TimerService& timers, MessageService& messages, DeviceLayer& devices,
                     std::function<void()> endProgram);
    ~SelectDiskDialog() override;

    YTreeView& Tree() { return *tree_; }
    // OK or a double click chose a drive; "Cancle", Esc and the close box choose none.
    bool Chosen() const;
    ControlWidget& TreeWidget() { return *treeWidget_; }

private:
    ControlWidget* treeWidget_ = nullptr;
    // Destroyed in reverse: the dialog's behaviour before the tree it works on.
    std::unique_ptr<YTreeView> tree_;
    std::unique_ptr<SelectDisk> selectDisk_;
};

}  // namespace k2f
