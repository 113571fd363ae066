#pragma once

// The small helpers the files of FeedbackViewController share. Not for
// other screens.

#include "platform/Bundle.h"
#include "ui/Fonts.h"

#include <QFont>
#include <QString>

namespace vtt::feedbackform {

inline QFont font(const char *face, int points)
{
    return namedFont(QString::fromLatin1(face), points);
}

inline QString text(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

} // namespace vtt::feedbackform
