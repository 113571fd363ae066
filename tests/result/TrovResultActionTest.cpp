/*
 * Checks the values a result view sends out as actions: which case each factory produces, what
 * payload can be read back, and which cases may be built without one. Factories with a payload are
 * tried first, then the choice of where "back" leads, then the formats that can be copied. The
 * last test walks the numeric case values, so it depends on payload cases coming before the plain
 * ones.
 */
#include <gtest/gtest.h>

#include "foundation/TrovResultAction.h"
#include "support/QtPrinters.h"

using namespace vtt;
using Case = TrovResultAction::Case;

namespace {
Trov item(const QString &id)
{
    Trov trov;
    trov.id = id;
    return trov;
}
} // namespace

TEST(TrovResultAction, CasesCarryTheirOwnPayloads)
{
    Trov shown = item(QStringLiteral("a1"));
    const TrovResultAction forward = TrovResultAction::historyForward(shown);
    shown.id = QStringLiteral("changed");
    EXPECT_EQ(forward.kind(), Case::historyForward);
    ASSERT_TRUE(forward.trov().has_value());
    EXPECT_EQ(forward.trov()->id, QStringLiteral("a1")); // a copy, not the view's item

    const TrovResultAction copy =
        TrovResultAction::copyToClipboard(TrovOutputFormatV2(FormatType::mathML), item(QStringLiteral("b")));
    // The number is pinned along with the name: inserting or moving a case before this one shifts
    // the values and fails here.
    EXPECT_EQ(int(copy.kind()), 11);
    EXPECT_EQ(copy.format()->type, FormatType::mathML);
    EXPECT_EQ(copy.trov()->id, QStringLiteral("b"));

    EXPECT_FALSE(TrovResultAction::openCanvas(std::nullopt).trov().has_value());
    EXPECT_EQ(TrovResultAction::openSearchList(QStringLiteral("x y")).text(), QStringLiteral("x y"));
    EXPECT_EQ(TrovResultAction::openURL(QStringLiteral("https://e.test/")).text(), QStringLiteral("https://e.test/"));
    EXPECT_EQ(TrovResultAction::openTrovWebURL(QUrl(QStringLiteral("https://w.test/t/1"))).url(),
              QUrl(QStringLiteral("https://w.test/t/1")));
    EXPECT_EQ(int(TrovResultAction::plain(Case::attachWindow).kind()), 30);
    EXPECT_EQ(int(Case::disableControls), 17);
}

TEST(TrovResultAction, BackTypeFollowsTheSearchFlag)
{
    // The flag decides, not the query: a searched item without a query still goes back to the
    // search list, with empty text.
    Trov searched = item(QStringLiteral("s"));
    searched.isSearched = true;
    EXPECT_EQ(TrovResultAction::BackType::forTrov(searched), TrovResultAction::BackType::searchList(QString()));
    searched.searchQuery = QStringLiteral("integral");
    EXPECT_EQ(TrovResultAction::BackType::forTrov(searched),
              TrovResultAction::BackType::searchList(QStringLiteral("integral")));
    EXPECT_EQ(TrovResultAction::BackType::forTrov(item(QStringLiteral("l"))), TrovResultAction::BackType::list());

    const TrovResultAction back = TrovResultAction::back(TrovResultAction::BackType::list());
    EXPECT_EQ(back.backType()->kind, TrovResultAction::BackType::Case::list);
}

TEST(TrovResultAction, OfficeFormatsAreNeverCopied)
{
    // The numeric type is printed on failure, since one assertion serves several formats.
    for (FormatType type : {FormatType::docxMSWord, FormatType::xlsx, FormatType::csv})
        EXPECT_FALSE(TrovResultAction::isCopyableFormat(TrovOutputFormatV2(type))) << int(type);
    for (FormatType type : {FormatType::latex, FormatType::tsv, FormatType::mathMLWord})
        EXPECT_TRUE(TrovResultAction::isCopyableFormat(TrovOutputFormatV2(type))) << int(type);
}

TEST(TrovResultAction, PlainRefusesEveryCaseThatCarriesAPayload)
{
    // Whatever the build: no payload case is ever made without its payload.
    for (int raw = int(Case::historyForward); raw <= int(Case::attachWindow); ++raw) {
        const auto kind = Case(raw);
        const TrovResultAction action = TrovResultAction::plain(kind);
        const bool payload = raw < int(Case::disableControls);
        EXPECT_EQ(TrovResultAction::hasPayload(kind), payload) << raw;
        EXPECT_EQ(action.isRefused(), payload) << raw;
        EXPECT_FALSE(action.trov().has_value()) << raw;
        EXPECT_FALSE(action.format().has_value()) << raw;
    }
    // An action from its own factory is not refused, even when its optional item is empty.
    EXPECT_FALSE(TrovResultAction::update(item(QStringLiteral("u"))).isRefused());
    EXPECT_FALSE(TrovResultAction::openCanvas(std::nullopt).isRefused());
}
