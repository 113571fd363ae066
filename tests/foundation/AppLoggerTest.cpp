/*
 * Checks the logger at three levels: the names of categories, the text of a line and the condition
 * for printing it, and what reaches a stream. Categories are bit sets, and a line is formed from
 * an enabled set, a list of items and a category. The application's own calls are checked by
 * redirecting standard output to a file, where they must leave nothing. The last test drives
 * logTo() with an explicit stream and enabled set, so that lines do get written and can be checked
 * for mixing between threads.
 */
#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/AppLogger.h"

using namespace vtt;
using Category = AppLogger::Category;

TEST(AppLogger, EveryCategoryPrintsItsNameAndOthersPrintNone)
{
    // Names belong to single bits. The last four entries have none: 64 is a gap in the sequence, 0
    // has no bit, 128 | 512 is a combination and 1 << 21 lies past the last category.
    const std::vector<std::pair<std::uint64_t, const char *>> table{
        {1, "WEBVIEW"},           {2, "FORMATS"},         {4, "EDITOR"},        {8, "TROV-STORAGE"},
        {16, "SYNCHRONIZATION"}, {32, "RECOGNITION"},    {128, "MISC"},         {256, "EVENTS"},
        {512, "LIFECYCLE"},       {1024, "UPDATE"},       {2048, "SHARING"},     {4096, "MENU"},
        {8192, "ACCOUNT"},        {16384, "NAVIGATION"},  {32768, "RESULT"},     {65536, "PERFORMANCE"},
        {131072, "IMAGE-STORAGE"}, {262144, "SEARCH"},    {524288, "PDF"},       {1048576, "DEBUGGING"},
        {64, ""},                 {0, ""},                {128 | 512, ""},       {1ull << 21, ""},
    };
    for (const auto &[bits, name] : table)
        EXPECT_EQ(Category{bits}.name(), QString::fromLatin1(name)) << bits;
    EXPECT_EQ(AppLogger::RESULT.rawValue, 32768u);
    EXPECT_EQ(AppLogger::TROV_STORAGE.name(), "TROV-STORAGE");
}

TEST(AppLogger, LineFormAndWhatPrints)
{
    const Category all{~std::uint64_t(0)};
    struct Case {
        Category enabled;
        QVariantList items;
        Category category;
        QByteArray line;
    };
    // An empty line means nothing is printed. The enabled set must contain every bit of the
    // category, so MISC alone does not let MISC | LIFECYCLE through. Of the items just the first
    // is printed, and it must be a text. In the UTF-8 case the literal is split before the "e",
    // which would otherwise be read as part of the hex escape.
    const std::vector<Case> cases{
        {AppLogger::RESULT, {QStringLiteral("cancel render operation")}, AppLogger::RESULT,
         "TROVLOGGER---RESULT:   cancel render operation\n"},
        {Category{0}, {QStringLiteral("x")}, AppLogger::RESULT, ""},       // nothing enabled
        {AppLogger::MISC, {QStringLiteral("x")}, AppLogger::MISC, "TROVLOGGER---MISC:   x\n"},
        {AppLogger::MISC, {QStringLiteral("x")}, AppLogger::MISC | AppLogger::LIFECYCLE, ""},
        {AppLogger::MISC | AppLogger::LIFECYCLE, {QStringLiteral("x")}, AppLogger::MISC | AppLogger::LIFECYCLE,
         "TROVLOGGER---:   x\n"}, // a combination has no name
        {all, {QVariant(42)}, AppLogger::MISC, ""},                         // first item not a text
        {all, {}, AppLogger::MISC, ""},
        {all, {QStringLiteral("first"), QStringLiteral("second")}, AppLogger::PDF, "TROVLOGGER---PDF:   first\n"},
        {all, {QStringLiteral("between")}, Category{64}, "TROVLOGGER---:   between\n"},
        {all, {QStringLiteral("grüße")}, AppLogger::MENU, QByteArray("TROVLOGGER---MENU:   gr\xc3\xbc\xc3\x9f" "e\n")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppLogger::line(c.enabled, c.items, c.category), c.line) << c.line.constData();
}

TEST(AppLogger, ShippedBuildPrintsNothing)
{
    // What the application's own calls write to standard output, for every
    // category and both forms of the call.
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    // Output still buffered from earlier would otherwise be flushed into the capture file and
    // counted as logged.
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    ASSERT_GE(saved, 0);
    // From here until the descriptor is restored there must be no further ASSERT, since its early
    // return would leave standard output redirected for the tests that follow.
    ASSERT_GE(dup2(capture.handle(), fileno(stdout)), 0);
    for (int bit = 0; bit < 21; ++bit) {
        const Category category{std::uint64_t(1) << bit};
        AppLogger::log({QStringLiteral("a line of category %1").arg(bit), QVariant(bit)}, category);
        AppLogger::log(QStringLiteral("a message of category %1").arg(bit), category);
    }
    // Has to come before the restore: buffered output would otherwise go to the real standard
    // output and the capture would look empty.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    // Opened anew by name to read from the start, because the capture's own handle shares its file
    // position with the redirected output.
    QFile written(capture.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray());
}

TEST(AppLogger, LinesFromManyThreadsNeverMix)
{
    std::FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    constexpr int threads = 8;
    constexpr int perThread = 500;
    // Long messages make it more likely that a line written in several pieces gets interrupted by
    // another thread.
    const QString longTail(300, QLatin1Char('x'));
    std::vector<std::thread> workers;
    // The thread number is captured by value because t changes while workers start. The rest is
    // captured by reference, which holds because all workers are joined before these locals go
    // away.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                AppLogger::logTo(stream, AppLogger::SEARCH, QVariantList{QStringLiteral("%1-%2-%3").arg(t).arg(i).arg(longTail)},
                                 AppLogger::SEARCH);
        });
    for (auto &w : workers)
        w.join();

    // A stream that was written needs repositioning before it is read; this also moves back to the
    // first line.
    std::rewind(stream);
    QFile file;
    ASSERT_TRUE(file.open(stream, QIODevice::ReadOnly));
    const QByteArrayList lines = file.readAll().split('\n');
    // QFile does not close a stream it was given, so fclose() follows; the temporary file is
    // removed with it.
    file.close();
    std::fclose(stream);

    ASSERT_EQ(lines.size(), threads * perThread + 1); // the last split is empty
    const QByteArray prefix = "TROVLOGGER---SEARCH:   ";
    const QByteArray tail = "-" + longTail.toLatin1();
    for (int n = 0; n < threads * perThread; ++n) {
        const QByteArray &line = lines[n];
        ASSERT_TRUE(line.startsWith(prefix) && line.endsWith(tail)) << line.left(60).constData();
        // A message such as "3-17-xxx" has two dashes and the prefix three. A second message run
        // into the same line would raise the count above five even if the start and end still
        // matched.
        ASSERT_EQ(line.count('-'), 3 + 2); // the prefix's three and the message's two
    }
}
