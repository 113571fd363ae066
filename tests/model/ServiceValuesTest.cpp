/*
 * Reads answers from the web page and the service into values, and checks what happens to
 * incomplete or odd input. The readers differ in strictness: some refuse the whole answer, some
 * drop or downgrade a single entry, and some keep the value they had before. Error types compare
 * by their type alone, whereas feedback also compares whether it was filled in. Several texts are
 * compared letter for letter, so a change of wording in the code shows up here.
 */
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include "foundation/ConversionRecords.h"
#include "foundation/OCRFeedback.h"
#include "foundation/RecognitionApiError.h"
#include "foundation/TrovDataFormatsKeeper.h"
#include "foundation/TrovTimeline.h"
#include "foundation/VantrelApiError.h"

using namespace vtt;
using DT = LatexDelimiters::DelimiterType;

TEST(TrovDataFormatsKeeper, ReadsThePageAnswer)
{
    // Both latex kinds have the title "TeX" with default delimiters, so the order of this list
    // decides which of them an answer named "TeX" belongs to.
    const QList<TrovOutputFormatV2> asked = {
        TrovOutputFormatV2(FormatType::latex, LatexDelimiters(DT::Default)),
        TrovOutputFormatV2(FormatType::latexBlock, LatexDelimiters(DT::Default)),
        TrovOutputFormatV2(FormatType::mathML),
        TrovOutputFormatV2(FormatType::urlMarkdown),
        TrovOutputFormatV2(FormatType::asciiMath),
    };
    // Names are matched against format titles without regard to case: "markdown url" finds
    // urlMarkdown, whose key would be "markdown_url". Entries without a type or a value are passed
    // over. The j in the raw string marks is needed because one value contains )" itself.
    const QString answer = QString::fromUtf8(
        R"j({"formats":[{"type":"mathml","value":"<math/>"},{"type":"TeX","value":"x"},)j"
        R"j({"type":"markdown url","value":"a"},{"type":"MARKDOWN URL","value":"![](u)"},)j"
        R"j({"type":"AsciiMath","value":""},{},{"value":"orphan"},{"type":"SVG","value":"<svg/>"}]})j");
    const auto keeper = TrovDataFormatsKeeper::initFromGetFormatsJSON(asked, answer);
    ASSERT_TRUE(keeper.isSuccess());
    const auto &formats = keeper.value().formats;
    // The SVG entry was not asked for; the empty AsciiMath value is skipped.
    ASSERT_EQ(formats.size(), 4);
    // Results follow the order of the answer, not of the request: mathML was asked for third and
    // comes first. Both markdown entries are kept, so one requested format can appear twice.
    EXPECT_EQ(formats[0].type, FormatType::mathML);
    EXPECT_EQ(formats[0].data, QStringLiteral("<math/>"));
    EXPECT_EQ(formats[1].type, FormatType::latex); // first of the two named "TeX"
    EXPECT_EQ(formats[2].type, FormatType::urlMarkdown);
    EXPECT_EQ(formats[3].data, QStringLiteral("![](u)"));
    EXPECT_EQ(keeper.value().countOfFormats(FormatType::mathML), 1);

    // The JSON text null counts as an answer without formats, unlike the missing answer in the
    // next test.
    for (const char *empty : {R"({"formats":[]})", "null"}) {
        const auto r = TrovDataFormatsKeeper::initFromGetFormatsJSON(asked, QString::fromUtf8(empty));
        ASSERT_TRUE(r.isSuccess()) << empty;
        EXPECT_TRUE(r.value().formats.isEmpty());
    }
}

TEST(TrovDataFormatsKeeper, UnreadableAnswersAreErrors)
{
    const QList<TrovOutputFormatV2> asked = {TrovOutputFormatV2(FormatType::mathML)};
    struct Case { QVariant answer; const char *messageStart; };
    // Only a string is taken as an answer, so a ready-made map is refused like an empty variant.
    // The shape is strict too: a number as value, an extra top-level key or a bare array fails the
    // whole answer.
    const Case cases[] = {
        {QVariant(), "Can't get stringified JSON"},
        {QVariant(QVariantMap{{"formats", QVariantList()}}), "Can't get stringified JSON"},
        {QVariant(QStringLiteral("{not json")), "Can't serialize json object from getFormats() JS functionn, error: "},
        {QVariant(QString::fromUtf8(R"({"formats":[{"type":"MathML","value":1}]})")), "Unexpected shape"},
        {QVariant(QString::fromUtf8(R"({"formats":[],"count":2})")), "Unexpected shape"},
        {QVariant(QString::fromUtf8(R"([1,2])")), "Unexpected shape"},
    };
    for (const Case &c : cases) {
        const auto r = TrovDataFormatsKeeper::initFromGetFormatsJSON(asked, c.answer);
        ASSERT_TRUE(r.isFailure()) << c.messageStart;
        EXPECT_EQ(r.error().type, WebViewRenderingError::ErrorType::getDataFormatsError);
        // Only the start is compared, which leaves room for details after it.
        EXPECT_TRUE(r.error().message->startsWith(QString::fromUtf8(c.messageStart))) << r.error().message->toStdString();
    }
}

TEST(TrovDataFormatsKeeper, ChemistryOnly)
{
    TrovDataFormatsKeeper k;
    // An empty keeper counts as chemistry only, so a caller that needs at least one format must
    // check for that itself.
    EXPECT_TRUE(k.containsOnlyChemistryFormats());
    k.formats = {TrovOutputFormatV2(FormatType::svg), TrovOutputFormatV2(FormatType::smiles)};
    EXPECT_TRUE(k.containsOnlyChemistryFormats());
    // One format outside chemistry is enough to turn the answer to false.
    k.formats.append(TrovOutputFormatV2(FormatType::mathML));
    EXPECT_FALSE(k.containsOnlyChemistryFormats());
}

TEST(RecognitionApiError, IdTableAndEquality)
{
    using T = RecognitionApiError::ErrorType;
    EXPECT_EQ(RecognitionApiError::errorTypeById().size(), 11);
    // Ids are matched exactly, including case and underscores. The table mixes styles:
    // imageNotSupported is known, image_not_supported is not, and an unmatched id becomes
    // unknownError.
    EXPECT_EQ(RecognitionApiError::initFromJSON({{"id", "trov_max_limit"}, {"message", "m"}}).type, T::trovMaxLimit);
    EXPECT_EQ(RecognitionApiError::initFromJSON({{"id", "imageNotSupported"}, {"message", "m"}}).type, T::imageNotSupported);
    EXPECT_EQ(RecognitionApiError::initFromJSON({{"id", "image_not_supported"}, {"message", "m"}}).type, T::unknownError);
    EXPECT_EQ(RecognitionApiError::initFromJSON({{"id", "TROV_MAX_LIMIT"}, {"message", "m"}}).type, T::unknownError);
    // Without a message the entry is not used at all: even the known id json_syntax gives
    // unknownError, and the id is dropped.
    const auto noMessage = RecognitionApiError::initFromJSON({{"id", "json_syntax"}});
    EXPECT_EQ(noMessage.type, T::unknownError);
    EXPECT_FALSE(noMessage.id.has_value());
    EXPECT_EQ(noMessage.description(), QStringLiteral("unknow error"));
    EXPECT_EQ(RecognitionApiError("a", "x", T::imageMissing), RecognitionApiError("b", "y", T::imageMissing));
}

TEST(VantrelApiError, BodiesAndStatusCodes)
{
    using T = VantrelApiError::ErrorType;
    // The list may sit under "errors" or stand as a bare array; both forms are read.
    const auto list = VantrelApiError::decodeErrorBody(R"({"errors":[{"id":"trov_max_limit","message":"limit"}]})");
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ(list->first().type, T::trovMaxLimit);
    EXPECT_EQ(list->first().message, QStringLiteral("limit"));
    const auto bare = VantrelApiError::decodeErrorBody(R"([{"id":"2fa_required","message":"m"}])");
    ASSERT_TRUE(bare && bare->size() == 1);
    EXPECT_EQ(bare->first().type, T::mfaRequired);
    // An entry without a message stays in the list, but as a general error with a standard text
    // and no id.
    const auto noMessage = VantrelApiError::decodeErrorBody(R"({"errors":[{"id":"invalid_json"}]})");
    ASSERT_TRUE(noMessage && noMessage->size() == 1);
    EXPECT_EQ(noMessage->first().message, QStringLiteral("Unknown error"));
    EXPECT_FALSE(noMessage->first().id.has_value());
    // An entry with an unexpected key is dropped, which leaves an empty list. A body that is not
    // JSON gives no list at all, and callers can tell the two apart.
    EXPECT_TRUE(VantrelApiError::decodeErrorBody(R"({"errors":[{"id":"x","message":"m","n":1}]})")->isEmpty());
    EXPECT_FALSE(VantrelApiError::decodeErrorBody("<html>").has_value());

    // Neither a success code nor a missing code produces an error.
    EXPECT_FALSE(VantrelApiError::initFromStatusCode(200).has_value());
    EXPECT_FALSE(VantrelApiError::initFromStatusCode(std::nullopt).has_value());
    EXPECT_EQ(VantrelApiError::initFromStatusCode(403)->message, QStringLiteral("Trov max limit reached"));
    EXPECT_EQ(VantrelApiError::initFromStatusCode(422)->type, T::invalidJson);
    // A code without a text of its own gets a message built from the number.
    EXPECT_EQ(VantrelApiError::initFromStatusCode(418)->message, QStringLiteral("Server error 418"));
    EXPECT_EQ(VantrelApiError::initFromStatusCode(418)->type, T::unknownError);
    EXPECT_EQ(VantrelApiError("a", "b", T::invalidTrovId), VantrelApiError(std::nullopt, "c", T::invalidTrovId));
}

TEST(Conversion, ReadsServiceRecords)
{
    // This format has two names: requests and answers use "tex.zip", while apiKey() gives the
    // plain "tex".
    EXPECT_EQ(ConversionFormats::initFromApiKey("tex.zip"), ConversionFormat::tex);
    EXPECT_EQ(ConversionFormats::apiKey(ConversionFormat::tex), QStringLiteral("tex"));
    EXPECT_EQ(ConversionFormats::initFromApiKey("lines.vmd.json"), ConversionFormat::unknown);
    // Formats become keys of an object, so docx asked for twice is sent once.
    EXPECT_EQ(ConversionFormats::requestFormatsObject({ConversionFormat::docx, ConversionFormat::xlsx, ConversionFormat::docx}),
              (QJsonObject{{"docx", true}, {"xlsx", true}}));
    EXPECT_EQ(ConversionFormats::requestFormatsObject({ConversionFormat::tex}), (QJsonObject{{"tex.zip", true}}));

    const auto c = Conversion::initFromResponseData(R"({"conversion":{"id":"c1","conversion_status":{
        "docx":{"status":"processing"},"xlsx":{"status":"completed"},"md":{"error_info":"x"},
        "html":{"status":"completed","n":1},"tex.zip":{"status":"weird"}},
        "output_formats":{"xlsx":"/v1/conversions/c1.xlsx","html":"https://evil.example/x"}}})");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->id, QStringLiteral("c1"));
    // Returns the first entry of the given format, or a default one if there is none, so a missing
    // format shows up as a failed comparison below.
    const auto find = [&](ConversionFormat f) {
        for (const auto &o : c->outputFormats)
            if (o.format == f)
                return o;
        return OutputConversionFormat{};
    };
    // The answer names no route for docx, so one is built from the conversion id and the format
    // key; xlsx keeps the route it was given.
    EXPECT_EQ(find(ConversionFormat::docx).route, QStringLiteral("/v1/conversions/c1/docx"));
    EXPECT_EQ(find(ConversionFormat::xlsx).route, QStringLiteral("/v1/conversions/c1.xlsx"));
    // The status falls back to undetermined in three cases: no status (md), an extra key beside it
    // (html) and an unknown word (tex). The entry itself stays in the list.
    EXPECT_EQ(find(ConversionFormat::md).status, ConversionStatus::undetermined);
    EXPECT_EQ(find(ConversionFormat::html).status, ConversionStatus::undetermined);
    // A route that leaves the service is not taken.
    EXPECT_EQ(find(ConversionFormat::html).route, QStringLiteral("/v1/conversions/c1/html"));
    EXPECT_EQ(find(ConversionFormat::tex).status, ConversionStatus::undetermined);
    // A route is handed out only for a completed format; docx has one, but is still processing.
    EXPECT_FALSE(Conversion::completedRoute(ConversionFormat::docx, c->outputFormats).has_value());
    EXPECT_EQ(Conversion::completedRoute(ConversionFormat::xlsx, c->outputFormats), QStringLiteral("/v1/conversions/c1.xlsx"));

    // Refused are an empty body, an array, an id that is a number and a record without the
    // "conversion" wrapper.
    for (const char *bad : {"", "[]", R"({"conversion":{"id":3}})", R"({"id":"c1"})"})
        EXPECT_FALSE(Conversion::initFromResponseData(bad).has_value()) << bad;
    const auto bare = Conversion::initFromResponseData(R"({"conversion":{"id":"c2"}})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->outputFormats.isEmpty());

    // Covers a relative path, parent steps inside a path, a host after two slashes, a full address
    // and a backslash.
    for (const char *route : {"../x", "/v1/../../etc", "//host/x", "http://h/x", "a\\b"})
        EXPECT_FALSE(acceptedServiceRoute(QString::fromUtf8(route)).has_value()) << route;
}

TEST(TrovTimeline, ResponseTimingsAndSummary)
{
    TrovTimeline t;
    t.requestId = QStringLiteral("old");
    // The header is looked up by its lower-case name. Without a match the old request id stays,
    // yet the status code is still updated.
    t.readResponse(HttpResponseHead{201, {{"Vantrel-Request-Id", "wrong-case"}}});
    EXPECT_EQ(t.requestId, QStringLiteral("old"));
    EXPECT_EQ(t.serverResponseStatusCode, 201);
    t.readResponse(HttpResponseHead{200, {{"vantrel-request-id", "r-1"}}});
    EXPECT_EQ(t.requestId, QStringLiteral("r-1"));
    // With no response both the id and the status code keep their last values.
    t.readResponse(std::nullopt);
    EXPECT_EQ(t.serverResponseStatusCode, 200);

    // 340.0 is a whole number in JSON terms and is accepted; the text "9" and the fraction 1.5
    // further down are ignored and the earlier numbers stay.
    t.readServerTimings(QJsonDocument::fromJson(R"({"time_ms":{"read_request_body":12,"ocr_api_response":340.0}})").object());
    EXPECT_EQ(t.serverReadRequestBody, 12);
    EXPECT_EQ(t.serverOcrApiResponse, 340);
    t.readServerTimings(QJsonDocument::fromJson(R"({"time_ms":{"read_request_body":"9","ocr_api_response":1.5}})").object());
    EXPECT_EQ(t.serverReadRequestBody, 12);
    EXPECT_EQ(t.serverOcrApiResponse, 340);

    TrovTimeline s;
    // Request time is 10.1 - 10.0 = 0.1 and render time 12.0 - 10.1 = 1.9, each shown with one
    // decimal.
    s.requestToAPIStartTime = 10.0;
    s.requestToAPICompletedTime = 10.1;
    s.trovRenderCompletedTime = 12.0;
    EXPECT_EQ(s.summary(), QStringLiteral("request time: 0.1  render time: 1.9  total time: 12.0"));
    EXPECT_EQ(shortestFloatText(3.0f), QStringLiteral("3.0"));
    // The literal is the float closest to 0.3 written out in full; the shortest text that still
    // identifies it is expected. A whole number keeps its ".0".
    EXPECT_EQ(shortestFloatText(0.30000001192092896f), QStringLiteral("0.3"));
}

TEST(OCRFeedback, JsonFormAndEquality)
{
    // Fields without a value are left out of the JSON, while a category or comment that is set but
    // empty is written, as the report below shows. The comparison is by bytes, so key order
    // counts: trov_id comes first, which a QJsonObject with its sorted keys would not give.
    OCRFeedback thumbs{QStringLiteral("t1"), OCRFeedback::Accuracy::accurate, std::nullopt, std::nullopt, true};
    EXPECT_EQ(thumbs.encode(), QByteArray(R"({"trov_id":"t1","ocr_feedback":1})"));
    OCRFeedback report{QStringLiteral("t2"), OCRFeedback::Accuracy::inaccurate, OCRFeedback::MistakeCategory{},
                       QString(), true};
    EXPECT_EQ(report.encode(),
              QByteArray(R"({"trov_id":"t2","ocr_feedback":0,"mistake_category":{"recognition":false,"formatting":false,"other":false},"comment":""})"));
    const auto back = OCRFeedback::initFromData(report.encode());
    ASSERT_TRUE(back.isSuccess());
    // isFilled is not part of the JSON, so this equality also shows that decoded feedback counts
    // as filled.
    EXPECT_EQ(back.value(), report);
    OCRFeedback unfilled = report;
    unfilled.isFilled = false;
    EXPECT_FALSE(unfilled == report);
    EXPECT_EQ(unfilled.encode(), report.encode());

    // Accuracy is only 0 or 1, and a category must have all three flags; here "other" is missing.
    EXPECT_TRUE(OCRFeedback::initFromData(R"({"trov_id":"t","ocr_feedback":2})").isFailure());
    EXPECT_TRUE(OCRFeedback::initFromData(
        R"({"trov_id":"t","ocr_feedback":0,"mistake_category":{"recognition":true,"formatting":false}})").isFailure());
    // A null category is read like an absent one, not refused.
    const auto nullCategory = OCRFeedback::initFromData(R"({"trov_id":"t","ocr_feedback":0,"mistake_category":null})");
    ASSERT_TRUE(nullCategory.isSuccess());
    EXPECT_FALSE(nullCategory.value().mistakeCategory.has_value());
}
