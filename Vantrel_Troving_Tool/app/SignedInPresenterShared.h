#pragma once

// The small helpers the files of SignedInPresenter share. Not for other
// classes.

#include "foundation/AppLogger.h"
#include "platform/Bundle.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace vtt::signedinpresenter {

inline QString presenterText(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

inline void logLifecycle(const QString &line)
{
    AppLogger::log(line, AppLogger::LIFECYCLE);
}

// The size a view asks for, within its own limits.
inline QSize contentSize(const QWidget &view)
{
    return view.sizeHint().expandedTo(view.minimumSize()).boundedTo(view.maximumSize());
}

} // namespace vtt::signedinpresenter
