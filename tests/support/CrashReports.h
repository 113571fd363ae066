#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <utility>

#include "platform/CrashReporter.h"

namespace vtt::test {

// What the crash client wrote to its report file, read after a flush: the
// custom values in order and the non-fatal errors with their domain, code
// and description.
struct CrashReports {
    struct Error {
        QString domain;
        qint64 code = 0;
        QString description;
    };
    QList<std::pair<QString, QString>> keys;
    QList<Error> errors;

    static CrashReports read(const QString &path)
    {
        CrashReporter::flush();
        CrashReports reports;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return reports;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            const QString kind = entry.value(QStringLiteral("kind")).toString();
            if (kind == QLatin1String("key"))
                reports.keys.append({entry.value(QStringLiteral("key")).toString(), entry.value(QStringLiteral("value")).toString()});
            else if (kind == QLatin1String("error"))
                reports.errors.append({entry.value(QStringLiteral("domain")).toString(),
                                       entry.value(QStringLiteral("code")).toInteger(),
                                       entry.value(QStringLiteral("description")).toString()});
        }
        return reports;
    }
    // The last value written under `key`, empty when none was.
    QString valueOf(const QString &key) const
    {
        QString value;
        for (const auto &[name, text] : keys)
            if (name == key)
                value = text;
        return value;
    }
};

} // namespace vtt::test
