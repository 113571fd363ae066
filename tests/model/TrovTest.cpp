/*
 * Checks how service answers, stored snapshots and typed content turn into Trov values, and how
 * the page, search and account parsers treat malformed bodies. Most tests feed a JSON literal
 * through the two helpers below and compare accessors with expected values, often from a table of
 * cases. Two fields recur: `parsed`, the JSON object that the accessors read, and `data`, a keyed
 * archive of that same object. After an edit the tests unarchive `data` and compare it with
 * `parsed`, because a change to one without the other would be lost or resurrected at the next
 * load.
 */
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "foundation/ResponseParsers.h"
#include "foundation/Trov.h"
#include "platform/KeyedArchiver.h"

using namespace vtt;

namespace {
// Text that does not parse gives a null document, whose object() is empty. A typo in a test
// literal therefore shows up as a missing id or key, not as a parse error.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(json).object(); }
// Records a failure with the offending JSON when no item comes back, then hands out a default
// Trov. The test goes on with its other checks instead of ending in an exception from an empty
// optional.
Trov item(const char *json)
{
    auto trov = Trov::initFromDictionary(object(json));
    EXPECT_TRUE(trov.has_value()) << json;
    return trov.value_or(Trov());
}
} // namespace

// Runs response bodies through initFromResponseData and sorts each into one of three outcomes: an
// item, a recognition error or a service error. An `id` string decides for the item even when the
// body also lists errors; those are then kept on the item.
TEST(Trov, ResponseBodyOutcomes)
{
    using RT = RecognitionApiError::ErrorType;
    using VT = VantrelApiError::ErrorType;
    // One body with its expected result. `message` is an optional so that an error without any
    // text can be told from one with a text.
    struct Case {
        const char *body;
        enum { Item, Recognition, Service } outcome;
        std::optional<QString> message;
        // Held as int because the two error enums share this column; `outcome` says which one
        // applies. Item rows put 0 here, and the loop does not look at it.
        int type; // RT or VT
    };
    // An answer without an item says what came: nothing, something that
    // does not read, or an object without the item's id.
    const QString empty = QStringLiteral("The service's answer was empty. Try again.");
    const QString unreadable = QStringLiteral("The service's answer could not be read. Try again.");
    const QString incomplete = QStringLiteral(
        "The service's answer was incomplete. If the item was made, it appears in the history at the next sync.");
    // The spelling "loacalId" is the key the parser is expected to read, so correcting it here
    // would break the localId check. An object with an `errors` list gives a recognition error,
    // even when the list is empty, but an entry whose message is a number makes the body count as
    // incomplete. A top-level array is read as service errors: an entry with id and message gives
    // "expired", while [] and [1,2] are unreadable.
    const Case cases[] = {
        {R"({"id":"a1","loacalId":"L","remaining_trovs":7,"errors":[{"id":"image_no_content","message":"m"}]})", Case::Item, {}, 0},
        {"", Case::Service, empty, int(VT::unknownError)},
        {" \n", Case::Service, empty, int(VT::unknownError)},
        {"not json", Case::Service, unreadable, int(VT::unknownError)},
        {R"("text")", Case::Service, unreadable, int(VT::unknownError)},
        {R"({"errors":[{"id":"image_max_size","message":"too big"}]})", Case::Recognition, QStringLiteral("too big"), int(RT::imageMaxSize)},
        {R"({"errors":[]})", Case::Recognition, std::nullopt, int(RT::unknownError)},
        {R"({"id":5})", Case::Service, incomplete, int(VT::unknownError)},
        {R"({"text":"x^2"})", Case::Service, incomplete, int(VT::unknownError)},
        {R"([{"id":"invalid_access_token","message":"expired"}])", Case::Service, QStringLiteral("expired"), int(VT::invalidAccessToken)},
        {R"([])", Case::Service, unreadable, int(VT::unknownError)},
        {R"([1,2])", Case::Service, unreadable, int(VT::unknownError)},
        {R"({"errors":[{"id":"x","message":3}]})", Case::Service, incomplete, int(VT::unknownError)},
    };
    for (const Case &c : cases) {
        // Adds the body to failure messages, since the assertions below are the same lines for
        // each row.
        SCOPED_TRACE(c.body);
        const auto result = Trov::initFromResponseData(QByteArray(c.body));
        // Item rows leave through `continue`, so error() is not reached on a success. A failed
        // ASSERT returns from the whole test and skips the remaining rows too.
        if (c.outcome == Case::Item) {
            ASSERT_TRUE(result.isSuccess());
            EXPECT_EQ(result.value().localId, QStringLiteral("L"));
            EXPECT_EQ(result.value().remainingTrovs, 7);
            ASSERT_EQ(result.value().errors.size(), 1);
            EXPECT_EQ(result.value().errors.first().type, RT::imageNoContent);
            continue;
        }
        ASSERT_TRUE(result.isFailure());
        if (c.outcome == Case::Recognition) {
            // The error is a variant, so the alternative is asserted first; std::get on the wrong
            // one would throw.
            ASSERT_TRUE(std::holds_alternative<RecognitionApiError>(result.error()));
            const auto &e = std::get<RecognitionApiError>(result.error());
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(int(e.type), c.type);
        } else {
            ASSERT_TRUE(std::holds_alternative<VantrelApiError>(result.error()));
            const auto &e = std::get<VantrelApiError>(result.error());
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(int(e.type), c.type);
        }
    }
    // The same object as a dictionary keeps both keys but not the fields.
    const Trov fromDictionary = item(R"({"id":"a1","loacalId":"L","remaining_trovs":7})");
    // localId and remainingTrovs are filled from a response body only. Reading a plain dictionary
    // leaves them unset, although the raw key can still be found in `parsed`.
    EXPECT_FALSE(fromDictionary.localId.has_value());
    EXPECT_FALSE(fromDictionary.remainingTrovs.has_value());
    EXPECT_TRUE(fromDictionary.parsed->contains("loacalId"));
}

// Covers the fallbacks of initFromDictionary: a numeric id gives no item, missing dates become the
// current time, and an error entry without a message is kept in a reduced form.
TEST(Trov, DatesErrorsAndNonItems)
{
    EXPECT_FALSE(Trov::initFromDictionary(object(R"({"id":3})")).has_value());
    // One second of slack, so that a default time taken right after this line cannot compare as
    // earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Trov bare = item(R"({"id":"x"})");
    EXPECT_GE(bare.created, before);
    EXPECT_GE(bare.updated, before);
    EXPECT_TRUE(bare.errors.isEmpty());

    const Trov dated = item(R"({"id":"x","created_at":"2024-01-02T03:04:05.678+01:00","modified_at":"2024-01-02T03:04:05Z"})");
    // The offset is applied and the milliseconds are kept: 03:04:05.678 at +01:00 is 02:04:05.678
    // in UTC. `updated` comes from "modified_at", not from a key of its own name.
    EXPECT_EQ(dated.created, QDateTime(QDate(2024, 1, 2), QTime(2, 4, 5, 678), Qt::UTC));
    EXPECT_EQ(dated.updated, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));

    const Trov noMessage = item(R"({"id":"x","errors":[{"id":"image_missing"}]})");
    ASSERT_EQ(noMessage.errors.size(), 1);
    // Without a message the entry still counts, but its id "image_missing" is not taken over and
    // the type falls back to unknownError.
    EXPECT_FALSE(noMessage.errors.first().id.has_value());
    EXPECT_EQ(noMessage.errors.first().type, RecognitionApiError::ErrorType::unknownError);
}

// Keys the model has no field for must come through both the archive and a stored snapshot
// unchanged, or saving an item would strip data that the service sent.
TEST(Trov, UnknownKeysSurviveArchiveAndStore)
{
    // The nested value mixes number, string, null and bool to exercise each kind of JSON value in
    // the archive. 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; a
    // detour through double would turn it into 9007199254740992.
    const char *json = R"({"id":"k1","future_key":{"nested":[1,2.5,"x",null,true]},"big":9007199254740993})";
    const Trov trov = item(json);
    ASSERT_TRUE(trov.data.has_value());
    const auto unarchived = KeyedArchiver::unarchive(*trov.data);
    ASSERT_TRUE(unarchived.isSuccess());
    EXPECT_EQ(unarchived.value().toObject(), object(json));

    // Only one side of each image size is set, height for the origin and width for the rendered
    // image, to show that the other side is read as 0 and does not discard the size.
    ManagedTrovSnapshot stored;
    stored.data = trov.data;
    stored.localId = QStringLiteral("L1");
    stored.originImageHeight = 5;
    stored.renderedListImageWidth = 30;
    stored.hasDrawnData = true;
    stored.ocrFeedback = ManagedTrovSnapshot::Feedback{QByteArray(R"({"trov_id":"k1","ocr_feedback":0})"), false};
    const auto back = Trov::initFromManagedTrov(stored);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back->parsed, object(json));
    EXPECT_EQ(back->localId, QStringLiteral("L1"));
    EXPECT_EQ(back->originInternalImageSize, QSizeF(0, 5));
    EXPECT_EQ(back->renderedResultImageSize, QSizeF(30, 0));
    EXPECT_TRUE(back->isExistDrawnData);
    ASSERT_TRUE(back->ocrFeedback.has_value());
    EXPECT_FALSE(back->ocrFeedback->isFilled);
    EXPECT_TRUE(back->hasOriginImage()); // 0 wide, 5 high

    // A snapshot without data, or with bytes that do not unarchive, yields no item rather than an
    // empty one.
    EXPECT_FALSE(Trov::initFromManagedTrov(ManagedTrovSnapshot{}).has_value());
    ManagedTrovSnapshot garbage;
    garbage.data = QByteArray("garbage");
    EXPECT_FALSE(Trov::initFromManagedTrov(garbage).has_value());
}

// Two items are equal when both have the same local id, even if their ids differ. When one side
// has no local id, the ids decide.
TEST(Trov, Equality)
{
    Trov a = item(R"({"id":"1"})");
    Trov b = item(R"({"id":"2"})");
    EXPECT_FALSE(a == b);
    a.localId = QStringLiteral("L");
    b.localId = QStringLiteral("L");
    EXPECT_TRUE(a == b);
    Trov c = item(R"({"id":"1"})");
    EXPECT_TRUE(a == c); // same id, one without a local id
    // With no image the height is 200. A full-size image 80 high comes out as 20, a quarter of
    // that, while the thumbnail's 33 is used as it is.
    EXPECT_EQ(item(R"({"id":"1"})").estimatedDisplayHeight(), 200);
    EXPECT_EQ(item(R"({"id":"1","images":{"rendered":{"fullsize":{"url":"u","width":400,"height":80}}}})").estimatedDisplayHeight(), 20);
    EXPECT_EQ(item(R"({"id":"1","images":{"rendered":{"thumbnail":{"url":"u","width":40,"height":33}}}})").estimatedDisplayHeight(), 33);
}

// Pins down what the accessors derive from the JSON, including values of the wrong type.
TEST(Trov, Accessors)
{
    struct Case {
        const char *json;
        TrovType type;
        std::optional<QString> renderable;
    };
    // A present "latex_styled" wins over "latex" even when it is empty, which is why the first row
    // renders without the x. An item with both text and latex is mixed, and its text is rendered
    // only when it holds a construct such as tabular, itemize or a smiles block; "plain" gives way
    // to the formula \[x\]. The row with a rendered image but no formula or text counts as text
    // and has nothing to render.
    const Case cases[] = {
        {R"({"id":"1","latex_styled":"","latex":"x"})", TrovType::empty, QStringLiteral("\\[\\]")},
        {R"({"id":"1","latex_styled":"","latex":"x","images":{"rendered":{"thumbnail":{"url":"u"}}}})", TrovType::text, std::nullopt},
        {R"({"id":"1","latex":"x^2"})", TrovType::latex, QStringLiteral("\\[x^2\\]")},
        {R"({"id":"1","latex_styled":"y","latex":"x"})", TrovType::latex, QStringLiteral("\\[y\\]")},
        {R"({"id":"1","text":"hello"})", TrovType::text, QStringLiteral("hello")},
        {R"({"id":"1","text":"a \\begin{tabular}{c} b","latex":"x"})", TrovType::mixed, QStringLiteral("a \\begin{tabular}{c} b")},
        {R"({"id":"1","text":"```smiles\nCCO\n```","latex":"x"})", TrovType::mixed, QStringLiteral("```smiles\nCCO\n```")},
        {R"({"id":"1","text":"\\begin{itemize} \\item a","latex":"x"})", TrovType::mixed, QStringLiteral("\\begin{itemize} \\item a")},
        {R"({"id":"1","text":"plain","latex":"x"})", TrovType::mixed, QStringLiteral("\\[x\\]")},
        {R"({"id":"1"})", TrovType::empty, QStringLiteral("\\[\\]")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const Trov t = item(c.json);
        EXPECT_EQ(t.type(), c.type);
        EXPECT_EQ(t.renderableContent(), c.renderable);
    }
    EXPECT_TRUE(item(R"({"id":"1","text":"<smiles>C</smiles>"})").isChemistry());
    // A lone closing molecule tag is enough; no matching opening tag is required.
    EXPECT_TRUE(item(R"({"id":"1","text":"x</molecule>"})").isChemistry());

    // `deleted` may be the number 1 or true, and it overrides the status. It counts only beside a
    // status: without one the result stays undetermined.
    EXPECT_EQ(item(R"({"id":"1","status":"completed","deleted":1})").status(), PdfStatus::deleted);
    EXPECT_EQ(item(R"({"id":"1","status":"completed","deleted":true})").status(), PdfStatus::deleted);
    EXPECT_EQ(item(R"({"id":"1","deleted":1})").status(), PdfStatus::undetermined);
    EXPECT_EQ(item(R"({"id":"1","status":"pending"})").status(), PdfStatus::pending);
    EXPECT_EQ(item(R"({"id":"1","status":"odd"})").status(), PdfStatus::undetermined);
    // Numbers in quotes are not converted, so "0.9" gives 0.
    EXPECT_EQ(item(R"({"id":"1","confidence":"0.9"})").confidence(), 0);
    EXPECT_EQ(item(R"({"id":"1","confidence":0.75})").confidence(), 0.75);
    EXPECT_TRUE(item(R"({"id":"1","createdLocalOnly":true})").createdLocalOnly());
    // Stricter than `deleted` above: the number 1 does not count as true here.
    EXPECT_FALSE(item(R"({"id":"1","createdLocalOnly":1})").createdLocalOnly());
    EXPECT_FALSE(Trov().text().has_value());
    EXPECT_EQ(Trov().type(), TrovType::empty);

    // A height that is not a number becomes 0 while the width is kept, and an array in place of
    // the "rendered" object simply means no thumbnail.
    const Trov images = item(R"({"id":"1","images":{"original":{"thumbnail":{"url":"o","width":10,"height":"x"}},"rendered":[]}})");
    EXPECT_EQ(TrovImage::init(images.originThumbnailImage()).url, QStringLiteral("o"));
    EXPECT_EQ(TrovImage::init(images.originThumbnailImage()).size, QSizeF(10, 0));
    EXPECT_FALSE(images.renderedThumbnailImage().has_value());
    EXPECT_TRUE(images.hasOriginImage());
    EXPECT_FALSE(item(R"({"id":"1"})").hasOriginImage());
}

// The address needs a base and a user part; without either there is none. The id must stay one
// path segment, so its slash is encoded as %2F and its space as %20. FullyEncoded is needed to see
// that, since the default form of toString decodes the space.
TEST(Trov, WebAddress)
{
    const Trov t = item(R"({"id":"a/b c"})");
    EXPECT_FALSE(t.webURL(QStringLiteral("https://trov.example"), std::nullopt).has_value());
    EXPECT_EQ(t.webURL(QStringLiteral("https://trov.example"), QStringLiteral("ann"))->toString(QUrl::FullyEncoded),
              QStringLiteral("https://trov.example/ann/trovs/a%2Fb%20c"));
    EXPECT_FALSE(t.webURL(QString(), QStringLiteral("ann")).has_value());
}

TEST(Trov, TypedContentAndEdits)
{
    // TrovContent takes the formula first and the text second, so this item has text alone.
    const auto made = Trov::initFromContent(TrovContent{std::nullopt, QStringLiteral("only text")});
    ASSERT_TRUE(made.isSuccess());
    const Trov t = made.value();
    // An item made locally has no id from the service, so one generated id serves as both. It is
    // in upper case and 36 characters long: 32 hex digits and 4 hyphens, without braces.
    EXPECT_EQ(t.localId, t.id);
    EXPECT_EQ(t.id, t.id.toUpper());
    EXPECT_EQ(t.id.size(), 36);
    EXPECT_TRUE(t.createdLocalOnly());
    EXPECT_FALSE(t.parsed->contains("latex"));
    EXPECT_EQ(t.text(), QStringLiteral("only text"));
    EXPECT_FALSE(t.remainingTrovs.has_value());
    EXPECT_EQ(KeyedArchiver::unarchive(*t.data).value().toObject(), *t.parsed);
    // The QVariant overload accepts only a variant that holds a TrovContent; a plain string gives
    // nothing.
    EXPECT_FALSE(Trov::initFromContent(QVariant(QStringLiteral("not content"))).has_value());
    EXPECT_TRUE(Trov::initFromContent(QVariant::fromValue(TrovContent{QStringLiteral("x"), std::nullopt})).has_value());

    using DT = LatexDelimiters::DelimiterType;
    struct Case { std::optional<DT> row; const char *expectedText; };
    // With a formula and no text, the text is built from the delimiter row: Brackets gives \(x\)
    // and Dollars gives $x$. SquareBrackets or no row blanks the old text, so that it does not
    // outlive the formula it belonged to.
    for (const Case &c : {Case{DT::Brackets, "\\(x\\)"}, Case{DT::Dollars, "$x$"}, Case{DT::SquareBrackets, ""},
                          Case{std::nullopt, ""}}) {
        // The date lies far in the past so that the edit's new `updated` is clearly later,
        // whatever the clock's resolution.
        Trov edited = item(R"({"id":"1","text":"old","text_display":"old","modified_at":"2020-01-01T00:00:00Z"})");
        const QDateTime before = edited.updated;
        edited.applyEditedContent(QStringLiteral("x"), std::nullopt, c.row);
        EXPECT_EQ(edited.parsed->value("text").toString(), QString::fromUtf8(c.expectedText));
        EXPECT_EQ(edited.parsed->value("text_display").toString(), QString::fromUtf8(c.expectedText));
        EXPECT_EQ(edited.parsed->value("latex").toString(), QStringLiteral("x"));
        EXPECT_GT(edited.updated, before);
        EXPECT_EQ(KeyedArchiver::unarchive(*edited.data).value().toObject(), *edited.parsed);
    }
    // When a text is passed it wins: it is stored as typed, the formula is removed, and
    // "text_display" is not added to an item that had none.
    Trov both = item(R"({"id":"1","latex":"old"})");
    both.applyEditedContent(QStringLiteral("x"), QStringLiteral("typed"), DT::Brackets);
    EXPECT_EQ(both.parsed->value("text").toString(), QStringLiteral("typed"));
    EXPECT_FALSE(both.parsed->contains("latex"));
    EXPECT_FALSE(both.parsed->contains("text_display"));

    Trov noData = item(R"({"id":"1","text":"keep"})");
    // Without an archive the edit does nothing at all, not even to the time, so `parsed` and
    // `data` cannot drift apart.
    noData.data.reset();
    const QDateTime before = noData.updated;
    noData.applyEditedContent(QStringLiteral("x"), std::nullopt, DT::Dollars);
    EXPECT_EQ(noData.parsed->value("text").toString(), QStringLiteral("keep"));
    EXPECT_EQ(noData.updated, before);
}

// What text() and latex() give follows `parsed` however it is changed
// after a read, in the item and not in a copy made before.
TEST(Trov, ContentReadsFollowTheJson)
{
    Trov t = item(R"({"id":"1","text":"first","latex":"a"})");
    const Trov copy = t;
    // Read once before the change, so that a value remembered from the first read would show up in
    // the checks after it.
    EXPECT_EQ(t.text(), QStringLiteral("first"));
    EXPECT_EQ(copy.latex(), QStringLiteral("a"));
    t.parsed->insert(QStringLiteral("text"), QStringLiteral("second"));
    t.parsed->insert(QStringLiteral("latex_styled"), QStringLiteral("b"));
    EXPECT_EQ(t.text(), QStringLiteral("second"));
    EXPECT_EQ(t.latex(), QStringLiteral("b"));
    EXPECT_EQ(copy.text(), QStringLiteral("first"));
    EXPECT_EQ(copy.latex(), QStringLiteral("a"));
    // Replacing the whole object must take effect just like an insert. An empty text reads as no
    // text, and a reset `parsed` in the end gives none either.
    t.parsed = QJsonObject{{QStringLiteral("id"), QStringLiteral("1")}, {QStringLiteral("text"), QString()}};
    EXPECT_FALSE(t.text().has_value());
    EXPECT_FALSE(t.latex().has_value());
    t.parsed.reset();
    EXPECT_FALSE(t.text().has_value());
}

// The service answers with a styled form of the formula beside "latex"; an
// edit in either mode must leave no old formula for the accessor (what the
// item shows) or the change request (what the service receives) to read.
TEST(Trov, EditsReplaceTheServicesStyledLatex)
{
    struct Case {
        const char *mode;
        std::optional<QString> latex;
        std::optional<QString> text;
        std::optional<QString> expectedLatex;
        std::optional<QString> expectedText;
    };
    // A formula edit rebuilds the text around the new formula; a text edit leaves no formula
    // behind, so latex() must be empty.
    const Case cases[] = {
        {"latex", QStringLiteral("y^{3}"), std::nullopt, QStringLiteral("y^{3}"), QStringLiteral("\\(y^{3}\\)")},
        {"markdown", std::nullopt, QStringLiteral("plain words"), std::nullopt, QStringLiteral("plain words")},
    };
    for (const Case &c : cases) {
        // The raw strings use the delimiter j because the text contains a closing parenthesis
        // followed by a quote, which would end a plain R"( literal early.
        Trov edited = item(R"j({"id":"srv-1","latex":"x^{2}","latex_styled":"x^{2}","text":"\\(x^{2}\\)",)j"
                           R"j("modified_at":"2020-01-01T00:00:00Z"})j");
        ASSERT_EQ(edited.latex(), QStringLiteral("x^{2}"));
        edited.applyEditedContent(c.latex, c.text, LatexDelimiters::DelimiterType::Brackets);
        EXPECT_EQ(edited.latex(), c.expectedLatex) << c.mode;
        EXPECT_EQ(edited.text(), c.expectedText) << c.mode;
        // Looks at the archive rather than `parsed`, since that is what a later load would bring
        // back. A key that was removed reads as an empty string and passes.
        const QJsonObject stored = KeyedArchiver::unarchive(*edited.data).value().toObject();
        for (const char *key : {"latex", "latex_styled"})
            EXPECT_FALSE(stored.value(QLatin1String(key)).toString().contains(QStringLiteral("x^{2}")))
                << c.mode << " " << key;
        EXPECT_EQ(Trov::initFromDictionary(stored)->latex(), c.expectedLatex) << c.mode;
    }
}

// Feeds each parser well-formed and broken bodies. Where a result is an optional within an
// optional, the outer one tells whether the body was readable and the inner one whether the field
// had the right type.
TEST(ResponseParsers, ShapesAndMalformedBodies)
{
    EXPECT_FALSE(parseLoginResponse("[]").has_value());
    const auto login = parseLoginResponse(R"({"token":"t"})");
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->token, QStringLiteral("t"));
    EXPECT_FALSE(login->mfaMethod.has_value());
    EXPECT_EQ(*parseBackupCodesResponse(R"({"backup_codes":["a","b"]})"), (QStringList{"a", "b"}));
    // One entry that is not a string voids the whole list, unlike the page of items below, where
    // bad entries are skipped singly.
    EXPECT_FALSE(parseBackupCodesResponse(R"({"backup_codes":["a",1]})")->has_value());
    EXPECT_EQ(*parseVmdResponse(R"({"vmd":"# x"})"), QStringLiteral("# x"));
    EXPECT_FALSE(parseSolverSummaryResponse(R"({"summary":3})")->has_value());
    EXPECT_FALSE(parseMessageResponse("nope").has_value());

    // The entry with the numeric id 2 is dropped, which leaves two of three.
    const auto page = parseTrovsPageResponse(R"({"trovs":[{"id":"1"},{"id":2},{"id":"3"}],"remaining_trovs":4})");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->trovs.size(), 2);
    EXPECT_EQ(page->remainingTrovs, 4);
    EXPECT_FALSE(page->olderQuery.has_value());
    EXPECT_EQ(parseTrovsPageResponse(R"({"pagination":{"older_query":"q=1"}})")->olderQuery, QStringLiteral("q=1"));
    // Entries that are not objects are skipped alone; the page's items stay.
    const auto mixed = parseTrovsPageResponse(R"({"trovs":[{"id":"1"},"broken",7,null,[{"id":"x"}],{"id":"2"}]})");
    ASSERT_TRUE(mixed.has_value());
    ASSERT_EQ(mixed->trovs.size(), 2);
    EXPECT_EQ(mixed->trovs.at(0).id, QStringLiteral("1"));
    EXPECT_EQ(mixed->trovs.at(1).id, QStringLiteral("2"));
    // A list of the wrong type gives an empty page, not a failed parse.
    EXPECT_TRUE(parseTrovsPageResponse(R"({"trovs":"none"})")->trovs.isEmpty());

    // Three hits, of which the one without an id is dropped. The first carries a full date and
    // score; the last has no score and an unreadable date, to reach the fallbacks.
    const char *search = R"({"hits":[{"_score":1.5,"_source":{"id":"h1","status":"pending","created_at":"2024-01-02T03:04:05.678+01:00","created_at2":1}},
        {"_source":{"text":"no id"}},{"_source":{"id":"h2","created_at":"garbage"}}],"max_score":2.5,"results":40})";
    const auto response = parseSearchResponse(search, 2, 20, QStringLiteral("q"));
    ASSERT_TRUE(response.has_value());
    ASSERT_EQ(response->hits.size(), 2);
    EXPECT_EQ(response->hits[0].score, 1.5);
    // The source says "pending", but a search hit is given the status "completed".
    EXPECT_EQ(response->hits[0].parsed.value("status").toString(), QStringLiteral("completed"));
    EXPECT_EQ(response->hits[0].created, QDateTime(QDate(2024, 1, 2), QTime(2, 4, 5, 678), Qt::UTC));
    EXPECT_EQ(response->hits[1].score, 0);
    // An unreadable date falls back to the current time, with five seconds allowed for the test to
    // get here.
    EXPECT_GE(response->hits[1].created, QDateTime::currentDateTimeUtc().addSecs(-5));
    // The total is the service's "results" value, not the number of hits kept; page and query are
    // the caller's arguments handed back.
    EXPECT_EQ(response->total, 40);
    EXPECT_EQ(response->page, 2);
    EXPECT_EQ(response->query, QStringLiteral("q"));
    // A total in quotes is not converted and fails the whole response, even though the hit list
    // itself is fine.
    EXPECT_FALSE(parseSearchResponse(R"({"hits":[],"max_score":1,"results":"40"})", 1, 1, {}).has_value());
}
