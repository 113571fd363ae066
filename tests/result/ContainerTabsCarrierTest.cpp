/*
 * Pins down how the carrier orders tab kinds, picks a format for a kind and turns both into JSON
 * kept in the user defaults. Those defaults belong to the application and outlast a single test,
 * so the fixture wipes its three keys before and after each of its tests. A carrier takes up
 * stored formats when it is constructed, so data has to be stored before the carrier is made.
 * Malformed data must yield the complete built-in value rather than the part that could be read.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/DefaultsKeys.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"

using namespace vtt;
using Kind = ContainerTabItemType;

namespace {

class ContainerTabsCarrierTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        UserDefaults &defaults = ApplicationController::userDefaults();
        defaults.removeObject(QString(DefaultsKey::tabsPriorityKey));
        defaults.removeObject(QString(DefaultsKey::formatsPriorityKey));
        defaults.removeObject(QString(DefaultsKey::galleryListTypeKey));
    }
    static void store(QLatin1StringView key, const char *json)
    {
        ApplicationController::userDefaults().setData(QString(key), QByteArray(json));
    }
    static QByteArray stored(QLatin1StringView key)
    {
        // A missing key and a stored empty value both come back as empty bytes, so a comparison
        // with the expected JSON simply fails instead of reading an empty optional.
        return ApplicationController::userDefaults().data(QString(key)).value_or(QByteArray());
    }
};

} // namespace

TEST_F(ContainerTabsCarrierTest, FirstStartOpensOnOcr)
{
    const ContainerTabsCarrier carrier;
    EXPECT_EQ(carrier.priorityStack, ContainerTabsCarrier::defaultPriorityStack());
    // The top of the stack is the end of the list, so with nothing stored result is the kind
    // consulted first.
    EXPECT_EQ(carrier.priorityStack,
              (QList<Kind>{Kind::origin, Kind::data, Kind::search, Kind::solver, Kind::trovChat, Kind::result}));
    EXPECT_EQ(carrier.preferredTab({Kind::result, Kind::data, Kind::origin}), Kind::result);
}

TEST_F(ContainerTabsCarrierTest, PreferredTabConsultsOnlyTheTop)
{
    ContainerTabsCarrier carrier;
    carrier.pushTab(Kind::origin);
    EXPECT_EQ(carrier.preferredTab({Kind::result, Kind::data, Kind::origin}), Kind::origin);
    EXPECT_EQ(carrier.preferredTab({Kind::result, Kind::data}), Kind::result);

    carrier.pushTab(Kind::data);
    EXPECT_EQ(carrier.preferredTab({Kind::result, Kind::origin}), Kind::result); // origin is below the top
    // With data on top and neither data nor result on offer, the answer is the kind that was
    // offered.
    EXPECT_EQ(carrier.preferredTab({Kind::origin}), Kind::origin);              // nothing recognised

    carrier.priorityStack.clear();
    // An empty stack gives result although only origin is offered, so a caller cannot assume the
    // answer is among the kinds it passed in.
    EXPECT_EQ(carrier.preferredTab({Kind::origin}), Kind::result);
}

TEST_F(ContainerTabsCarrierTest, PushMovesAKindToTheTop)
{
    ContainerTabsCarrier carrier;
    const QList<Kind> before = carrier.priorityStack;
    carrier.pushTab(Kind::result); // already on top
    EXPECT_EQ(carrier.priorityStack, before);
    carrier.pushTab(Kind::data);
    // Data leaves the second place for the end; the other five keep their relative order and no
    // duplicate stays behind.
    EXPECT_EQ(carrier.priorityStack,
              (QList<Kind>{Kind::origin, Kind::search, Kind::solver, Kind::trovChat, Kind::result, Kind::data}));
}

TEST_F(ContainerTabsCarrierTest, StackRoundTripAndBadStoredStacks)
{
    // The stack is written as an array of raw values, data being 1 and origin 2. The repeated
    // origin shows that neither saving nor loading drops duplicates.
    ContainerTabsCarrier::saveTabsPriority({Kind::data, Kind::origin, Kind::origin});
    EXPECT_EQ(stored(DefaultsKey::tabsPriorityKey), QByteArray("[1,2,2]"));
    EXPECT_EQ(ContainerTabsCarrier::loadTabsPriority(), (QList<Kind>{Kind::data, Kind::origin, Kind::origin}));

    // Each text breaks one rule: 7 is no kind, "1" is a string, an object is not an array, the
    // fourth does not parse and 1.5 is not whole. The valid 2 in the first two must not survive,
    // as one bad element discards the whole stack.
    for (const char *bad : {"[2,7]", "[2,\"1\"]", "{\"a\":1}", "not json", "[1.5]"}) {
        store(DefaultsKey::tabsPriorityKey, bad);
        EXPECT_EQ(ContainerTabsCarrier::loadTabsPriority(), ContainerTabsCarrier::defaultPriorityStack()) << bad;
    }
}

TEST_F(ContainerTabsCarrierTest, FormatsDefaultAndStoredChoices)
{
    ContainerTabsCarrier carrier;
    const TrovOutputFormatV2 data = carrier.preferredFormat(Kind::data);
    EXPECT_EQ(data.type, FormatType::mathML);
    EXPECT_EQ(data.delimiters.type(), LatexDelimiters::DelimiterType::Default);
    // Once C++ escaping is undone, the delimiter is two backslashes and a bracket, not one
    // backslash.
    EXPECT_EQ(data.delimiters.openDelimiter, QStringLiteral("\\\\["));
    EXPECT_EQ(data.delimiters.closeDelimiter, QStringLiteral("\\\\]"));
    EXPECT_TRUE(data.data.isEmpty());
    EXPECT_EQ(carrier.preferredFormat(Kind::origin).type, FormatType::urlRaw);
    EXPECT_EQ(carrier.preferredFormat(Kind::trovChat).type, FormatType::trovChat);

    // The format carries a text here so that the check after loading has something to find
    // missing.
    carrier.setPreferredFormat(Kind::data, TrovOutputFormatV2(FormatType::asciiMath, LatexDelimiters(), "x^2"));
    EXPECT_EQ(carrier.preferredFormat(Kind::data).type, FormatType::asciiMath);

    ContainerTabsCarrier::saveFormatsPriority(carrier.formatsPriority);
    const QHash<Kind, TrovOutputFormatV2> loaded = ContainerTabsCarrier::loadFormatsPriority();
    ASSERT_TRUE(loaded.contains(Kind::data));
    EXPECT_EQ(loaded.value(Kind::data).type, FormatType::asciiMath);
    EXPECT_TRUE(loaded.value(Kind::data).data.isEmpty()); // the text is not stored
    EXPECT_EQ(loaded.size(), 6);

    const QJsonDocument document = QJsonDocument::fromJson(stored(DefaultsKey::formatsPriorityKey));
    ASSERT_TRUE(document.isArray());
    // The map is a flat array in which a kind's raw value is followed by its format object, so six
    // kinds take 6 x 2 = 12 elements.
    EXPECT_EQ(document.array().size(), 12);
}

TEST_F(ContainerTabsCarrierTest, StoredFormatMapsThatDoNotDecode)
{
    // TSV differs from the built-in MathML for data, so a map that was accepted in part would show
    // up in the type check below.
    const QByteArray format = QJsonDocument(TrovOutputFormatV2(FormatType::tsv).toJson()).toJson(QJsonDocument::Compact);
    const QByteArray odd = "[1," + format + ",2]";
    const QByteArray badKind = "[9," + format + "]";
    const QByteArray badFormat = "[1,{\"type\":\"x\"}]";
    for (const QByteArray &bad : {odd, badKind, badFormat}) {
        store(DefaultsKey::formatsPriorityKey, bad.constData());
        EXPECT_EQ(ContainerTabsCarrier::loadFormatsPriority().size(), 6) << bad.constData();
        EXPECT_EQ(ContainerTabsCarrier::loadFormatsPriority().value(Kind::data).type, FormatType::mathML);
    }

    // An empty stored map falls back to the built-in table kind by kind.
    store(DefaultsKey::formatsPriorityKey, "[]");
    const ContainerTabsCarrier carrier;
    // An empty array is a valid map and loads as one; the built-in format is supplied only when a
    // kind is asked for.
    EXPECT_TRUE(carrier.formatsPriority.isEmpty());
    EXPECT_EQ(carrier.preferredFormat(Kind::result).type, FormatType::latex);

    // Pairs in any order; a later pair for the same kind wins.
    const QByteArray csv = QJsonDocument(TrovOutputFormatV2(FormatType::csv).toJson()).toJson(QJsonDocument::Compact);
    // Kind 1 is read as TSV, kind 0 as CSV, then kind 1 again as CSV, which leaves two entries,
    // both CSV.
    store(DefaultsKey::formatsPriorityKey, ("[1," + format + ",0," + csv + ",1," + csv + "]").constData());
    const QHash<Kind, TrovOutputFormatV2> loaded = ContainerTabsCarrier::loadFormatsPriority();
    EXPECT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.value(Kind::data).type, FormatType::csv);
    EXPECT_EQ(loaded.value(Kind::result).type, FormatType::csv);
}

TEST_F(ContainerTabsCarrierTest, GalleryListType)
{
    UserDefaults &defaults = ApplicationController::userDefaults();
    EXPECT_EQ(ContainerTabsCarrier::galleryListType(), GalleryListType::both);
    const QString key(DefaultsKey::galleryListTypeKey);
    defaults.setInteger(key, 1);
    EXPECT_EQ(ContainerTabsCarrier::galleryListType(), GalleryListType::rendered);
    defaults.setInteger(key, 2);
    EXPECT_EQ(ContainerTabsCarrier::galleryListType(), GalleryListType::original);
    // A number without a matching list type gives the same answer as a missing key.
    defaults.setInteger(key, 5);
    EXPECT_EQ(ContainerTabsCarrier::galleryListType(), GalleryListType::both);
}

TEST(HistoryDirection, TextIsTheCountAlone)
{
    EXPECT_EQ((HistoryDirection{Direction::backward, 12}).description(), QStringLiteral("12"));
    EXPECT_EQ((HistoryDirection{Direction::forward, 0}).description(), QStringLiteral("0"));
    // Raw values end at 5, so 6 is the first that must give no kind.
    EXPECT_FALSE(containerTabItemTypeFromRawValue(6).has_value());
    EXPECT_EQ(containerTabItemTypeFromRawValue(5), Kind::trovChat);
}
