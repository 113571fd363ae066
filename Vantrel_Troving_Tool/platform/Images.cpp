#include "platform/Images.h"

#include <QImageReader>

#include "platform/Bundle.h"

namespace vtt::Images {

std::optional<QString> path(const QString &name)
{
    for (const char *type : {"svg", "png"})
        if (auto found = Bundle::main().path(name, QString::fromLatin1(type), QStringLiteral("images")))
            return found;
    return std::nullopt;
}

QIcon named(const QString &name)
{
    if (const auto file = path(name))
        return QIcon(*file);
    return {};
}

QSize naturalSize(const QString &name)
{
    const auto file = path(name);
    if (!file)
        return {};
    return QImageReader(*file).size();
}

} // namespace vtt::Images
