#include "platform/qt/ExportOptionsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "platform/qt/LayoutFile.h"

namespace k2f {

ExportOptionsDialog::ExportOptionsDialog(QWidget* parent, const ExportOptionsForm& form,
                                         std::function<void(const std::string&)> refuse)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      form_(form),
      refuse_(std::move(refuse)) {
    setObjectName("exportOptions");
    const FormLayout layout = LoadForm(QStringLiteral(":/forms/exportOptions.layout"), QStringLiteral("exportOptions"));
    setWindowTitle(QString::fromStdString(layout.caption));
    setFixedSize(layout.ClientPixels().width, layout.ClientPixels().height);
    const ExportOptionsView view = ViewExportOptions(form_);

    const auto place = [&](QWidget* widget, const char* name) {
        widget->setObjectName(name);
        widget->setGeometry(PlaceOf(layout, name));
    };
    const auto label = [&](const char* name, const QString& text) {
        auto* shown = new QLabel(text, this);
        place(shown, name);
        shown->setTextFormat(Qt::PlainText);
        shown->setWordWrap(true);
        shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return shown;
    };
    label("Label1", QString::fromStdString(view.question));
    label("Label2", CaptionOf(layout, "Label2"));
    QLabel* exactNote = label("Label3", QString::fromStdString(view.exactNote));

    // Each pair is a group of its own; none of it chosen until the user chooses.
    const auto pair = [&](const char* first, const char* second, bool shown, QRadioButton*& a, QRadioButton*& b) {
        auto* group = new QButtonGroup(this);
        a = new QRadioButton(CaptionOf(layout, first), this);
        b = new QRadioButton(CaptionOf(layout, second), this);
        place(a, first);
        place(b, second);
        group->addButton(a);
        group->addButton(b);
        a->setVisible(shown);
        b->setVisible(shown);
    };
    pair("Option1", "Option2", view.showExisting, append_, overwrite_);
    pair("Option3", "Option4", view.showResume, resume_, restart_);
    if (view.start.existing == ExistingOutput::Append) append_->setChecked(true);
    if (view.start.existing == ExistingOutput::Overwrite) overwrite_->setChecked(true);
    if (view.start.resume == ResumeAnswer::Resume) resume_->setChecked(true);
    if (view.start.resume == ResumeAnswer::Restart) restart_->setChecked(true);

    quick_ = new QCheckBox(CaptionOf(layout, "Check1"), this);
    place(quick_, "Check1");
    quick_->setChecked(view.start.quick);
    exact_ = new QCheckBox(CaptionOf(layout, "Check2"), this);
    place(exact_, "Check2");
    exact_->setChecked(view.start.exact);
    exact_->setEnabled(view.exactEnabled);
    exactNote->setEnabled(view.exactEnabled);

    auto* start = new QPushButton(CaptionOf(layout, "Command1"), this);
    place(start, "Command1");
    start->setDefault(true);
    auto* cancel = new QPushButton(CaptionOf(layout, "Command2"), this);
    place(cancel, "Command2");
    cancel->setAutoDefault(false);
    connect(start, &QPushButton::clicked, this, [this] { Start(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    start->setFocus();
}

ExportOptionsFields ExportOptionsDialog::Fields() const {
    ExportOptionsFields fields;
    if (append_->isChecked()) fields.existing = ExistingOutput::Append;
    if (overwrite_->isChecked()) fields.existing = ExistingOutput::Overwrite;
    if (resume_->isChecked()) fields.resume = ResumeAnswer::Resume;
    if (restart_->isChecked()) fields.resume = ResumeAnswer::Restart;
    fields.quick = quick_->isChecked();
    fields.exact = exact_->isChecked();
    return fields;
}

void ExportOptionsDialog::Start() {
    ExportChoices choices;
    std::string why;
    if (!TakeExportOptions(form_, Fields(), choices, why)) {
        if (refuse_) refuse_(why);
        return;
    }
    choices_ = choices;
    accept();
}

}  // namespace k2f
