// Test entry point: a private home for the whole process, then the Qt
// application on the platform the suite asked for (offscreen by default).
#include <QApplication>
#include <QStandardPaths>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ThreadStacks.h"
#include "platform/WebView.h"
#include "support/RecordingAnalytics.h"
#include "support/SuiteSources.h"
#include "support/TempHome.h"

namespace {

// Once the tests have run, the process has this long to end (the
// application object, then the static destructors): a process that hangs
// on the way out prints every thread's stack and aborts, so a run fails in
// seconds and says where. A detached thread, since it has to outlive main.
constexpr int kExitSeconds = 20;

void armExitWatchdog()
{
    vtt::ThreadStacks::prepare();
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(kExitSeconds));
        const std::string text = "The test process did not exit within " + std::to_string(kExitSeconds) +
                                 " s after its tests; its threads:\n" + vtt::ThreadStacks::ofAllThreads();
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        std::abort();
    }).detach();
}

} // namespace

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
    const int result = RUN_ALL_TESTS();
    armExitWatchdog();
    return result;
}
