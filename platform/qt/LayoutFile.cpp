#include "platform/qt/LayoutFile.h"

#include <QFile>
#include <string_view>

// Resources of a static library are registered by hand: nothing else refers to them.
static void RegisterFormResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(forms);
        return true;
    }();
    (void)registered;
}

namespace k2f {

PropertyBag LoadLayout(const QString& resourcePath, const QString& controlName, std::vector<std::string>* errors) {
    RegisterFormResources();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errors) errors->push_back(resourcePath.toStdString() + ": " + file.errorString().toStdString());
        return {};
    }
    const QByteArray bytes = file.readAll();
    return ParseLayout(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                       controlName.toStdString(), errors);
}

}  // namespace k2f
