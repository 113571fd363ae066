// libFuzzer entry points of a fuzz target executable: exactly one target is
// linked in. Qt runs on the offscreen platform with a private home, so no
// input reaches the real user's files.
#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "FuzzTarget.h"

namespace {
const vtt::fuzz::Target *g_target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (vtt::fuzz::targets().size() != 1) {
        std::fprintf(stderr, "a fuzz executable links exactly one target\n");
        std::abort();
    }
    g_target = &vtt::fuzz::targets().front();
    vtt::fuzz::setCurrentTarget(g_target->name);
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    static QApplication app(*argc, *argv); // the drawing renderer uses widgets
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy, as every reader gets its bytes in an owning, terminated array.
    g_target->run(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
