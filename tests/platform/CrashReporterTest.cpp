#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/CrashReporter.h"

using namespace vtt;

namespace {

QList<QJsonObject> lines(const QString &path)
{
    QList<QJsonObject> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        EXPECT_TRUE(doc.isObject()) << line.toStdString();
        out.append(doc.object());
    }
    return out;
}

} // namespace

TEST(CrashReporter, AppendsOnePrivateJsonLinePerReport)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/reports/crash-reports.jsonl");
    CrashReporter::configure(path);
    CrashReporter::setCustomValue(QStringLiteral("screen"), QStringLiteral("history"));
    CrashReporter::log(QStringLiteral("line with \"quotes\"\nand a break"));
    CrashReporter::recordError(Error{QStringLiteral("com.example"), 42, QStringLiteral("It failed"),
                                     {{QStringLiteral("body"), QStringLiteral("never written")}}});
    CrashReporter::log(QString(10000, QLatin1Char('x')));
    CrashReporter::flush();

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto entries = lines(path);
    ASSERT_EQ(entries.size(), 4);
    for (const QJsonObject &entry : entries)
        EXPECT_TRUE(entry.value(QStringLiteral("time")).toString().endsWith(QLatin1Char('Z')));
    EXPECT_EQ(entries[0].value(QStringLiteral("kind")), QStringLiteral("key"));
    EXPECT_EQ(entries[0].value(QStringLiteral("key")), QStringLiteral("screen"));
    EXPECT_EQ(entries[0].value(QStringLiteral("value")), QStringLiteral("history"));
    EXPECT_EQ(entries[1].value(QStringLiteral("kind")), QStringLiteral("log"));
    EXPECT_EQ(entries[1].value(QStringLiteral("message")), QStringLiteral("line with \"quotes\"\nand a break"));
    EXPECT_EQ(entries[2].value(QStringLiteral("kind")), QStringLiteral("error"));
    EXPECT_EQ(entries[2].value(QStringLiteral("domain")), QStringLiteral("com.example"));
    EXPECT_EQ(entries[2].value(QStringLiteral("code")).toInt(), 42);
    EXPECT_EQ(entries[2].value(QStringLiteral("description")), QStringLiteral("It failed"));
    EXPECT_FALSE(entries[2].contains(QStringLiteral("body")));
    EXPECT_FALSE(QJsonDocument(entries[2]).toJson().contains("never written"));
    EXPECT_LT(entries[3].value(QStringLiteral("message")).toString().size(), 10000);

    // Later reports append to the same file.
    CrashReporter::log(QStringLiteral("again"));
    CrashReporter::flush();
    EXPECT_EQ(lines(path).size(), 5);
    CrashReporter::configure();
}
