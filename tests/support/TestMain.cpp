// Test entry point: a private home for the whole process, then the Qt
// application on the platform the suite asked for (offscreen by default).
#include <QApplication>
#include <QStandardPaths>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <gtest/gtest.h>

#include "platform/WebView.h"
#include "support/RecordingAnalytics.h"
#include "support/SuiteSources.h"
#include "support/TempHome.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!vtt::test::selectSuiteSources(argc, argv)) // the suite's own files' tests
        return 1;

    vtt::test::TempHome processHome; // nothing a test does reaches the real home
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vtt::prepareWebEngine(); // the pages run as in the application
    QStandardPaths::setTestModeEnabled(true);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    vtt::VantrelAnalytics::setShared(vtt::test::makeQuietAnalytics()); // nothing goes to the real service
    return RUN_ALL_TESTS();
}
