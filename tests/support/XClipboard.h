#pragma once

// The X clipboard as another program sees it: xclip run while this
// process's event loop turns (it answers the selection requests of a read).
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/WaitUntil.h"

namespace vtt::test {

// Runs xclip on the clipboard selection with the arguments ("-o" reads,
// "-i" with `input` writes and stays as the owner); what it printed.
inline QString xclip(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral("xclip"), QStringList{QStringLiteral("-selection"), QStringLiteral("clipboard")} + arguments);
    if (!process.waitForStarted())
        return QStringLiteral("<xclip did not start>");
    process.write(input);
    process.closeWriteChannel();
    waitUntil([&] { return process.state() == QProcess::NotRunning; });
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace vtt::test
