#pragma once

// A benchmark's own home: HOME and the XDG data, config and cache folders
// inside a temporary folder, so nothing of the person's profile is read or
// written. Set before the application object exists.
#include <QTemporaryDir>
#include <QtGlobal>

namespace vtt::bench {

inline void useTemporaryHome(const QTemporaryDir &home)
{
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + "/" + name).toUtf8());
}

} // namespace vtt::bench
