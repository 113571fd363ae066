// A listing whose text is not valid UTF-8 is read as a browser reads it: the
// page's items are stored, the bad bytes as U+FFFD, and the synchronisation
// goes on past them.
#include <gtest/gtest.h>

#include "SyncHarness.h"
#include "store/TrovSyncPassRunner.h"

using namespace vtt;
using namespace vtt::test;

TEST(LenientListingTest, BadBytesInAListedTextBecomeReplacementCharactersAndTheSyncGoesOn)
{
    SyncHarness h;
    const QString fffd(QChar(0xFFFD));
    struct Case {
        const char *name;
        QByteArray bytes;  // between "a" and "b" in the listed text
        QString read;      // what is stored between them
    } cases[] = {
        {"stray bytes", QByteArray("\xff\xfe"), fffd + fffd},
        {"an over-long form", QByteArray("\xc0\xaf"), fffd + fffd},
        {"a lone surrogate's bytes", QByteArray("\xed\xa0\x80"), fffd + fffd + fffd},
        {"a sequence cut short", QByteArray("\xe2\x82"), fffd},
        {"all of them", QByteArray("\xff\xfe\xc0\xaf\xed\xa0\x80"), QString(7, QChar(0xFFFD))},
        {"NUL", QByteArray("\0", 1), QString(QChar(0))},
        {"valid text", QByteArray("\xe2\x82\xac"), QStringLiteral("\u20ac")},
    };
    int sequence = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = QStringLiteral("bad-%1").arg(++sequence);
        const QString good = QStringLiteral("good-%1").arg(sequence);
        const QString date = FakeTrovService::dateText(sequence);
        const QByteArray body = QByteArray(R"({"trovs":[{"id":")") + bad.toUtf8() + R"(","text":"a)" + c.bytes +
                                R"(b","created_at":")" + date.toUtf8() + R"(","modified_at":")" + date.toUtf8() +
                                R"(","status":"completed"},{"id":")" + good.toUtf8() + R"(","text":"fine","created_at":")" +
                                date.toUtf8() + R"(","modified_at":")" + date.toUtf8() + R"(","status":"completed"}]})";
        h.loopback.route("GET", "/v1/trovs", LoopbackService::Response::json(body.toStdString()));

        ASSERT_TRUE(h.runPass());
        const auto stored = h.storedTrov(bad);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->text(), QStringLiteral("a") + c.read + QStringLiteral("b"));
        EXPECT_TRUE(h.stored(good));
        // The watermark moved to the page's newest change.
        EXPECT_DOUBLE_EQ(UserDefaults::standard().real(DefaultsKey::lastSyncUpdateDateKey),
                         double(syncReferenceDate().msecsTo(FakeTrovService::dateOf(sequence))) / 1000.0);
    }
}
