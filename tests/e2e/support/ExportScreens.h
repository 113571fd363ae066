#pragma once

// What the copy and export cases of the result window share: the X
// clipboard's targets and raw bytes, a stand-in for the desktop's opener
// that records what it was asked to open, and a table of format -> result
// printed with the test's output.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdio>

#include "support/Desktop.h"

namespace vtt::test::e2e {

using namespace std::chrono_literals;

// The types the clipboard's owner offers ("TARGETS").
inline QStringList clipboardTargets(const Desktop &desktop)
{
    const CommandResult result = desktop.run(
        QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
         QStringLiteral("TARGETS")},
        5s);
    if (result.exitCode != 0)
        return {};
    return QString::fromUtf8(result.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The clipboard's content of one type, byte for byte.
inline QByteArray clipboardBytes(const Desktop &desktop, const QString &target)
{
    const CommandResult result = desktop.run(
        QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target},
        5s);
    return result.exitCode == 0 ? result.output : QByteArray();
}

// A program named xdg-open in a folder of the home that goes first on the
// PATH the application is started with: it writes each argument it is
// given on a line of its record, opens nothing and exits with `status`
// (xdg-open's 3: no application for the file; 4: the action failed).
// Desktop::environment takes the PATH of this process, so the change
// reaches the application started after it.
class StandInOpener {
public:
    explicit StandInOpener(const Desktop &desktop, int status = 0)
        : m_folder(desktop.home() + QStringLiteral("/stand-in-bin")),
          m_record(desktop.home() + QStringLiteral("/opened.txt")),
          m_previousPath(qgetenv("PATH"))
    {
        QDir().mkpath(m_folder);
        QFile script(m_folder + QStringLiteral("/xdg-open"));
        if (script.open(QIODevice::WriteOnly)) {
            script.write("#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" +
                         QFile::encodeName(m_record) + "'; done\nexit " + QByteArray::number(status) + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_folder) + ':' + m_previousPath);
    }
    ~StandInOpener() { qputenv("PATH", m_previousPath); }
    StandInOpener(const StandInOpener &) = delete;
    StandInOpener &operator=(const StandInOpener &) = delete;

    // The local files it was asked to open, in order.
    QStringList openedFiles() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList files;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            const QUrl url(QString::fromUtf8(line));
            files << (url.isLocalFile() ? url.toLocalFile() : QString::fromUtf8(line));
        }
        return files;
    }

private:
    QString m_folder;
    QString m_record;
    QByteArray m_previousPath;
};

// Format -> result lines, printed as one table when the case ends.
class ResultTable {
public:
    explicit ResultTable(QString title) : m_title(std::move(title)) {}
    ~ResultTable() { print(); }
    ResultTable(const ResultTable &) = delete;
    ResultTable &operator=(const ResultTable &) = delete;

    void add(const QString &format, bool passed, const QString &detail)
    {
        m_rows.append({format, (passed ? QStringLiteral("ok    ") : QStringLiteral("FAILED")) + QStringLiteral("  ") + detail});
    }

    void print() const
    {
        if (m_rows.isEmpty())
            return;
        qsizetype width = 6;
        for (const auto &row : m_rows)
            width = std::max(width, row.first.size());
        std::printf("\n%s\n", qPrintable(m_title));
        std::printf("  %s  result\n", qPrintable(QStringLiteral("format").leftJustified(width)));
        for (const auto &row : m_rows)
            std::printf("  %s  %s\n", qPrintable(row.first.leftJustified(width)), qPrintable(row.second));
        std::fflush(stdout);
    }

private:
    QString m_title;
    QList<QPair<QString, QString>> m_rows;
};

// A text shown on one line of the table: returns, line feeds and tabs as
// \r, \n and \t, cut at 70 characters.
inline QString shown(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return text.size() > 70 ? text.left(67) + QStringLiteral("...") : text;
}

} // namespace vtt::test::e2e
