#pragma once
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "export/ExportOptions.h"

class QCheckBox;
class QRadioButton;

namespace k2f {

// exportOptions: the export's choices once its output is picked, as the core's view of the
// form says. 开始 takes the fields through the core; what is still to choose is said
// (through `refuse`) and the dialog stays open.
class ExportOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ExportOptionsDialog(QWidget* parent, const ExportOptionsForm& form,
                        std::function<void(const std::string& why)> refuse);

    // What 开始 took; nothing after 取消, Esc or the close box.
    const std::optional<ExportChoices>& Choices() const { return choices_; }

private:
    ExportOptionsFields Fields() const;
    void Start();

    ExportOptionsForm form_;
    std::function<void(const std::string&)> refuse_;
    QRadioButton* append_ = nullptr;
    QRadioButton* overwrite_ = nullptr;
    QRadioButton* resume_ = nullptr;
    QRadioButton* restart_ = nullptr;
    QCheckBox* quick_ = nullptr;
    QCheckBox* exact_ = nullptr;
    std::optional<ExportChoices> choices_;
};

}  // namespace k2f
