/*
 * Turns a feedback record into JSON and back. encode() writes the members in a fixed order and
 * leaves out the optional ones that are absent. initFromData parses the bytes and hands the value
 * to initFromDecoder, which checks the type of each member it reads and returns either a complete
 * record or a failure that names the bad part.
 */
#include "foundation/OCRFeedback.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "foundation/JsonValues.h"
#include "foundation/LatexDelimiters.h"

namespace vtt {

QByteArray OCRFeedback::encode() const
{
    json::OrderedObjectWriter writer;
    writer.add(QStringLiteral("trov_id"), trovID);
    // Written as a number: 0 for inaccurate, 1 for accurate. The decoder accepts just these two,
    // so a new enumerator needs its check widened too.
    writer.add(QStringLiteral("ocr_feedback"), static_cast<int>(ocrFeedback));
    if (mistakeCategory) {
        // Members in the order of the report form.
        json::OrderedObjectWriter category;
        category.add(QStringLiteral("recognition"), mistakeCategory->recognition);
        category.add(QStringLiteral("formatting"), mistakeCategory->formatting);
        category.add(QStringLiteral("other"), mistakeCategory->other);
        // The nested object is already JSON text, so it goes in raw.
        writer.addRaw(QStringLiteral("mistake_category"), category.toJson());
    }
    if (comment)
        writer.add(QStringLiteral("comment"), *comment);
    return writer.toJson();
}

Result<OCRFeedback> OCRFeedback::initFromDecoder(const QJsonValue &value)
{
    using R = Result<OCRFeedback>;
    if (!value.isObject())
        return R::failure(decodingError(QStringLiteral("feedback: not an object")));
    const QJsonObject object = value.toObject();
    const auto trovId = json::string(object.value(QStringLiteral("trov_id")));
    const auto accuracy = json::integer(object.value(QStringLiteral("ocr_feedback")));
    // The range is checked before the cast below; a 2 fails here and does not become an Accuracy
    // without a name.
    if (!trovId || !accuracy || (*accuracy != 0 && *accuracy != 1))
        return R::failure(decodingError(QStringLiteral("feedback: missing or invalid trov_id/ocr_feedback")));

    OCRFeedback feedback;
    feedback.trovID = *trovId;
    feedback.ocrFeedback = static_cast<Accuracy>(*accuracy);

    const QJsonValue category = object.value(QStringLiteral("mistake_category"));
    // A missing member and a null one both mean no category; another type fails the whole record.
    if (!category.isUndefined() && !category.isNull()) {
        if (!category.isObject())
            return R::failure(decodingError(QStringLiteral("feedback: mistake_category is not an object")));
        const QJsonObject c = category.toObject();
        const QJsonValue recognition = c.value(QStringLiteral("recognition"));
        const QJsonValue formatting = c.value(QStringLiteral("formatting"));
        const QJsonValue other = c.value(QStringLiteral("other"));
        // A missing flag is undefined, not a bool, so a category with `recognition` alone is
        // refused. encode() writes the three flags together.
        if (!recognition.isBool() || !formatting.isBool() || !other.isBool())
            return R::failure(decodingError(QStringLiteral("feedback: incomplete mistake_category")));
        feedback.mistakeCategory = MistakeCategory{recognition.toBool(), formatting.toBool(), other.toBool()};
    }
    const QJsonValue comment = object.value(QStringLiteral("comment"));
    if (!comment.isUndefined() && !comment.isNull()) {
        // An empty string passes and stays a present comment, which encode() writes out again.
        if (!comment.isString())
            return R::failure(decodingError(QStringLiteral("feedback: comment is not a string")));
        feedback.comment = comment.toString();
    }
    feedback.isFilled = true;
    return R::success(feedback);
}

Result<OCRFeedback> OCRFeedback::initFromData(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Result<OCRFeedback>::failure(decodingError(parseError.errorString()));
    // A top-level array is passed on as it is, so that initFromDecoder refuses it with its "not an
    // object" reason.
    return initFromDecoder(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}

} // namespace vtt
