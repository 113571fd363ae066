/*
 * Drives the static crash reporter against files in temporary folders and reads back what it
 * wrote, one JSON object per line. Each test calls configure with its own path, makes reports, and
 * calls flush before it looks at the file. The reporter is shared by the process, so each test
 * ends by configuring it again without that path. One test covers the content and permissions of
 * the entries, the other the size limit and which lines survive it.
 */
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/CrashReporter.h"

using namespace vtt;

namespace {

// Parses the file line by line and fails the running test for any line that is not a JSON object.
// A file that cannot be opened gives an empty list, so callers check the size before they index.
QList<QJsonObject> lines(const QString &path)
{
    QList<QJsonObject> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The newline that ends the last line leaves an empty piece after the split; it is not an
        // entry.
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
    // The reports folder does not exist yet, so the reporter has to create it before the file can
    // appear.
    const QString path = dir.path() + QStringLiteral("/reports/crash-reports.jsonl");
    CrashReporter::configure(path);
    CrashReporter::setCustomValue(QStringLiteral("screen"), QStringLiteral("history"));
    CrashReporter::log(QStringLiteral("line with \"quotes\"\nand a break"));
    // The last field carries extra details of the error. Only domain, code and description may
    // reach the file, which the checks on entries[2] confirm by key and by text.
    CrashReporter::recordError(Error{QStringLiteral("com.example"), 42, QStringLiteral("It failed"),
                                     {{QStringLiteral("body"), QStringLiteral("never written")}}});
    CrashReporter::log(QString(10000, QLatin1Char('x')));
    CrashReporter::flush();

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto entries = lines(path);
    // Two log lines, one key and one error. The line break inside the first message must be
    // escaped in the JSON, or it would split that entry in two and change the count.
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
    // The message of 10000 characters must come back shortened; the exact limit is left open.
    EXPECT_LT(entries[3].value(QStringLiteral("message")).toString().size(), 10000);

    // Later reports append to the same file.
    CrashReporter::log(QStringLiteral("again"));
    CrashReporter::flush();
    EXPECT_EQ(lines(path).size(), 5);
    CrashReporter::configure();
}

TEST(CrashReporter, AFileOverItsBoundKeepsItsNewestWholeLines)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/crash-reports.jsonl");
    // An earlier run's file, far over the bound: numbered lines of varied length.
    {
        // The inner scope closes the file, so its bytes are on disk before configure sees it. The
        // 400 lines come to 14585 bytes against a bound of 4000, and the changing pad length keeps
        // the line ends from falling at regular offsets.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        for (int i = 0; i < 400; ++i)
            old.write(QJsonDocument(QJsonObject{{QStringLiteral("n"), i},
                                                {QStringLiteral("pad"), QString(i % 37, QLatin1Char('p'))}})
                          .toJson(QJsonDocument::Compact) +
                      '\n');
    }
    constexpr qint64 bound = 4000;
    CrashReporter::configure(path, bound);
    CrashReporter::log(QStringLiteral("first of this run"));
    CrashReporter::flush();

    QFile trimmed(path);
    ASSERT_TRUE(trimmed.open(QIODevice::ReadOnly));
    const QByteArray bytes = trimmed.readAll();
    EXPECT_LE(bytes.size(), bound);
    // Guards against trimming too much: an almost empty file would also satisfy the upper bound.
    EXPECT_GT(bytes.size(), bound / 2);
    EXPECT_TRUE(bytes.endsWith('\n'));
    auto entries = lines(path); // every line whole JSON
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.last().value(QStringLiteral("message")), QStringLiteral("first of this run"));
    // The newest lines of the old file, in order, with none missing before the new one.
    EXPECT_EQ(entries[entries.size() - 2].value(QStringLiteral("n")).toInt(), 399);
    // Stops before the last entry, which is the new log line and has no "n". Each earlier number
    // must be one more than its predecessor, so with 399 at the end no line is missing from the
    // run that was kept.
    for (qsizetype i = 1; i + 1 < entries.size(); ++i)
        EXPECT_EQ(entries[i].value(QStringLiteral("n")).toInt(), entries[i - 1].value(QStringLiteral("n")).toInt() + 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Lines of a long run keep it within the bound, the latest one always kept.
    for (int i = 0; i < 300; ++i)
        CrashReporter::log(QStringLiteral("line %1").arg(i));
    CrashReporter::flush();
    EXPECT_LE(QFileInfo(path).size(), bound);
    entries = lines(path);
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.last().value(QStringLiteral("message")), QStringLiteral("line 299"));
    // No file with this suffix may remain beside the report file once trimming is over.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".trim")));
    CrashReporter::configure();
}
