#include "platform/Images.h"

#include <QHash>
#include <QImageReader>
#include <mutex>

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
    // One icon per file: finding the file costs a few file system checks,
    // and an icon drawn before keeps its drawn sizes (a new one for the same
    // file would draw an image from its file again). A missing file is
    // looked for again at the next call.
    static std::mutex mutex;
    static QHash<QString, QIcon> icons;
    const QString key = Bundle::main().resourcePath() + QLatin1Char('\n') + name;
    const std::lock_guard lock(mutex);
    if (const auto found = icons.constFind(key); found != icons.cend())
        return *found;
    const auto file = path(name);
    if (!file)
        return {};
    return *icons.insert(key, QIcon(*file));
}

QSize naturalSize(const QString &name)
{
    const auto file = path(name);
    if (!file)
        return {};
    return QImageReader(*file).size();
}

} // namespace vtt::Images
