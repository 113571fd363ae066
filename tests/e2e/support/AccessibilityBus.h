#pragma once

// The real application as a screen reader sees it: its tree on the
// accessibility bus (AT-SPI), read by support/atspi-tree.py through the
// desktop's own bus. The application must be started on the bus
// (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in its environment).
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "support/Desktop.h"

namespace vtt::test::e2e {

// One node of the bus's tree as the dump prints it.
struct BusNode {
    int depth = 0;
    QString role;
    QString name;
    QStringList states;
    QString extents;
};

// The application's tree on the accessibility bus, node by node.
inline QList<BusNode> busTree(const Desktop &desktop, const AppProcess &app)
{
    // The system's Python, where python3-gi and the Atspi typelib live.
    const CommandResult dump = desktop.run(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(VTT_E2E_SUPPORT_DIR "/atspi-tree.py"), QString::number(app.pid())}, std::chrono::seconds(20));
    QList<BusNode> nodes;
    for (const QString &line : QString::fromUtf8(dump.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 4)
            continue;
        BusNode node;
        node.depth = int(line.indexOf(QRegularExpression(QStringLiteral("\\S")))) / 2;
        node.role = fields.at(0).trimmed();
        node.name = fields.at(1);
        node.states = fields.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        node.extents = fields.at(3);
        nodes << node;
    }
    return nodes;
}

// The texts of the application's shown labels on the bus.
inline QStringList busLabels(const Desktop &desktop, const AppProcess &app)
{
    const CommandResult dump = desktop.run(QStringLiteral("/usr/bin/python3"),
                                           {QStringLiteral(VTT_E2E_SUPPORT_DIR "/atspi-tree.py"),
                                            QString::number(app.pid()), QStringLiteral("--labels")},
                                           std::chrono::seconds(20));
    return QString::fromUtf8(dump.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QString printed(const QList<BusNode> &nodes)
{
    QString out;
    for (const BusNode &node : nodes)
        out += QString(node.depth * 2, QLatin1Char(' ')) + node.role + QLatin1Char(' ') + node.name + QLatin1Char(' ') +
               node.states.join(QLatin1Char(',')) + QLatin1Char(' ') + node.extents + QLatin1Char('\n');
    return out;
}

} // namespace vtt::test::e2e
