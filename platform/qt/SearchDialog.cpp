#include "platform/qt/SearchDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/qt/LayoutFile.h"

namespace k2f {

SearchDialog::SearchDialog(QWidget* parent, std::function<void(const std::string&)> refuse)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      refuse_(std::move(refuse)) {
    setObjectName("simulSearch");
    const FormLayout form = LoadForm(QStringLiteral(":/forms/simulSearch.layout"), QStringLiteral("simulSearch"));
    setWindowTitle(QString::fromStdString(form.caption));
    setFixedSize(form.ClientPixels().width, form.ClientPixels().height);

    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7"}) {
        auto* label = new QLabel(CaptionOf(form, name), this);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(PlaceOf(form, name));
    }
    const auto place = [&](QWidget* widget, const char* name) {
        widget->setObjectName(name);
        widget->setGeometry(PlaceOf(form, name));
    };
    terms_ = new QPlainTextEdit(this);
    place(terms_, "Text1");
    terms_->setLineWrapMode(QPlainTextEdit::NoWrap);
    terms_->setTabChangesFocus(true);
    const auto check = [&](const char* name) {
        auto* box = new QCheckBox(CaptionOf(form, name), this);
        place(box, name);
        return box;
    };
    matchCase_ = check("Check1");
    utf16_ = check("Check2");
    aligned_ = check("Check3");
    const auto line = [&](const char* name, const char* text) {
        auto* edit = new QLineEdit(QString::fromUtf8(text), this);
        place(edit, name);
        return edit;
    };
    const SearchFormFields defaults;
    modulus_ = line("Text2", defaults.modulus.c_str());
    remainder_ = line("Text3", defaults.remainder.c_str());
    fromSector_ = line("Text4", "");
    toSector_ = line("Text5", "");
    // The modulus and remainder mean something only with 仅在扇区边界.
    const auto showAlignment = [this] {
        modulus_->setEnabled(aligned_->isChecked());
        remainder_->setEnabled(aligned_->isChecked());
    };
    connect(aligned_, &QCheckBox::toggled, this, showAlignment);
    showAlignment();

    auto* start = new QPushButton(CaptionOf(form, "Command1"), this);
    place(start, "Command1");
    start->setAutoDefault(false);
    auto* cancel = new QPushButton(CaptionOf(form, "Command2"), this);
    place(cancel, "Command2");
    cancel->setAutoDefault(false);
    connect(start, &QPushButton::clicked, this, [this] { Start(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    terms_->setFocus();
}

SearchFormFields SearchDialog::Fields() const {
    SearchFormFields fields;
    fields.terms = terms_->toPlainText().toStdString();
    fields.matchCase = matchCase_->isChecked();
    fields.utf16 = utf16_->isChecked();
    fields.aligned = aligned_->isChecked();
    fields.modulus = modulus_->text().toStdString();
    fields.remainder = remainder_->text().toStdString();
    fields.fromSector = fromSector_->text().toStdString();
    fields.toSector = toSector_->text().toStdString();
    return fields;
}

void SearchDialog::Start() {
    SearchRequest request;
    std::string why;
    if (!TakeSearchForm(Fields(), request, why)) {
        if (refuse_) refuse_(why);
        return;
    }
    request_ = std::move(request);
    accept();
}

}  // namespace k2f
