/*
 * Reads layout files from the program's embedded resources and turns what the parsers return into
 * Qt geometry, text and fonts. LoadLayout and LoadForm read and parse the resource anew on each
 * call, so a caller that needs the form often should keep it. The lookup functions work on a
 * loaded form and give an empty or default value for an unknown object.
 */
#include "platform/qt/LayoutFile.h"

#include <QFile>
#include <optional>
#include <string_view>

// Resources of a static library are registered by hand: nothing else refers to them.
static void RegisterFormResources() {
    static const bool registered = [] {
        // Q_INIT_RESOURCE must not be used inside a namespace, so this function stands outside
        // k2f.
        Q_INIT_RESOURCE(forms);
        return true;
    }();
    (void)registered;
}

namespace k2f {
namespace {

// An empty optional means the file could not be opened; an empty file still gives a byte array and
// goes on to the parser.
std::optional<QByteArray> ReadResource(const QString& resourcePath, std::vector<std::string>* errors) {
    RegisterFormResources();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errors) errors->push_back(resourcePath.toStdString() + ": " + file.errorString().toStdString());
        return std::nullopt;
    }
    return file.readAll();
}

// The view owns nothing, so the array must outlive it; both loaders hold theirs in a local until
// the parser has returned.
std::string_view View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

PropertyBag LoadLayout(const QString& resourcePath, const QString& controlName, std::vector<std::string>* errors) {
    const auto bytes = ReadResource(resourcePath, errors);
    if (!bytes) return {};
    return ParseLayout(View(*bytes), controlName.toStdString(), errors);
}

FormLayout LoadForm(const QString& resourcePath, const QString& formName, std::vector<std::string>* errors) {
    const auto bytes = ReadResource(resourcePath, errors);
    if (!bytes) return {};
    return ParseForm(View(*bytes), formName.toStdString(), errors);
}

QRect PlaceOf(const FormLayout& form, const char* objectName) {
    const FormObject* object = form.Find(objectName);
    if (!object) return {};
    const Rect r = object->Pixels();
    // QRect takes a corner and a size here; its own right() and bottom() lie one pixel further in
    // than exclusive edges.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

QString CaptionOf(const FormLayout& form, const char* objectName) {
    const FormObject* object = form.Find(objectName);
    return object ? QString::fromStdString(object->caption) : QString();
}

QFont FontOf(const FormLayout& form, const char* objectName) {
    const FormObject* object = form.Find(objectName);
    if (!object || !object->font) return QFont();
    const Font& stored = *object->font;
    QFont font(QString::fromStdString(stored.face));
    // The floating-point setter keeps fractional sizes such as 10.5.
    font.setPointSizeF(stored.pointSize);
    // Only what the file sets, so the rest still comes from the widget's own font.
    if (stored.bold) font.setBold(true);
    // Even a call with false would mark the attribute as set and stop it from being inherited.
    if (stored.italic) font.setItalic(true);
    if (stored.underline) font.setUnderline(true);
    if (stored.strikeout) font.setStrikeOut(true);
    return font;
}

}  // namespace k2f
