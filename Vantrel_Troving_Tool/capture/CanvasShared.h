#pragma once

// What the files of CanvasViewController share. Not for other classes.

#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"

#include <QString>

namespace vtt::canvasview {

inline constexpr int kErrorHeight = 44;

inline QString text(const QString &key, const QString &english)
{
    return ApplicationController::localization().localized(key, english);
}

inline QString placeholder(const char *english)
{
    return text(VantrelLocalization::placeholderKey, QString::fromUtf8(english));
}

} // namespace vtt::canvasview
