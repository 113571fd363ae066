#pragma once

// A small file system for a case's folder, which the case fills up and
// empties again, and the desktop notifications read off a desktop's bus.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/Desktop.h"

namespace vtt::test::e2e {

// The exit code of a program run to its end (-1 when it did not end so).
inline int runToEnd(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A 16 MB tmpfs over a folder; fill() takes every byte left, makeRoom()
// gives them back. Not mounted where the run may not mount one.
class SmallDisk {
public:
    explicit SmallDisk(const QString &folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = runToEnd(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                       QStringLiteral("size=16m,mode=0700"), QStringLiteral("tmpfs"), folder})
            == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            runToEnd(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    void fill() const
    {
        // dd ends with an error once the disk is full.
        runToEnd(QStringLiteral("dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + m_folder + QStringLiteral("/fill"),
                                        QStringLiteral("bs=64k")});
    }
    void makeRoom() const { QFile::remove(m_folder + QStringLiteral("/fill")); }

private:
    QString m_folder;
    bool m_mounted = false;
};

// What the application's desktop notifications said, from a dbus-monitor
// on the desktop's session bus started with it.
class DesktopNotifications {
public:
    bool start(const Desktop &desktop)
    {
        m_monitor.setProcessEnvironment(desktop.environment());
        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--session"),
                         QStringLiteral("interface='org.freedesktop.Notifications',member='Notify'")});
        return m_monitor.waitForStarted();
    }
    ~DesktopNotifications() { endProcess(m_monitor); }

    // Everything said so far.
    QString text()
    {
        m_said += QString::fromUtf8(m_monitor.readAllStandardOutput());
        return m_said;
    }
    int count(const QString &part) { return int(text().count(part)); }

private:
    QProcess m_monitor;
    QString m_said;
};

} // namespace vtt::test::e2e
