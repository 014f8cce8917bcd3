#pragma once
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "app/Search.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace k2f {

// simulSearch: the terms, the options and the range of 同步搜索. 开始 takes the fields
// through the core; what cannot be searched is said (through `refuse`) and the dialog
// stays open with the fields as they are.
class SearchDialog : public QDialog {
    Q_OBJECT
public:
    SearchDialog(QWidget* parent, std::function<void(const std::string& why)> refuse);

    // What 开始 took; nothing after 取消.
    const std::optional<SearchRequest>& Request() const { return request_; }

private:
    SearchFormFields Fields() const;
    void Start();

    std::function<void(const std::string&)> refuse_;
    QPlainTextEdit* terms_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QCheckBox* utf16_ = nullptr;
    QCheckBox* aligned_ = nullptr;
    QLineEdit* modulus_ = nullptr;
    QLineEdit* remainder_ = nullptr;
    QLineEdit* fromSector_ = nullptr;
    QLineEdit* toSector_ = nullptr;
    std::optional<SearchRequest> request_;
};

}  // namespace k2f
