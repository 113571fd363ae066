#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "support/WaitUntil.h"

namespace vtt::test {

// Shows a screen's view as an active window, so focus moves as it does on
// the desktop.
inline bool showActive(QWidget *view)
{
    view->show();
    view->activateWindow();
    QApplication::setActiveWindow(view);
    return QTest::qWaitForWindowActive(view);
}

// Saves a picture of the view when VTT_SCREENSHOT_DIR names a folder.
inline void savePicture(QWidget *view, const QString &name)
{
    const QByteArray dir = qgetenv("VTT_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        view->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace vtt::test
