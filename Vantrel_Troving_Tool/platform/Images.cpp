#include "platform/Images.h"

#include "platform/Bundle.h"

namespace vtt::Images {

QIcon named(const QString &name)
{
    for (const char *type : {"svg", "png"})
        if (const auto path = Bundle::main().path(name, QString::fromLatin1(type), QStringLiteral("images")))
            return QIcon(*path);
    return {};
}

} // namespace vtt::Images
