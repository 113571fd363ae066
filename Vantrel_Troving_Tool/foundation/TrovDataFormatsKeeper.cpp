/*
 * Turns the renderer page's getFormats() answer, a string of JSON, into the list of output formats
 * an item offers, and answers simple questions about that list. Parsing goes in stages: check the
 * variant, parse the JSON, check its shape, then match entries against the requested formats. A
 * fault in one of the first three stages fails the whole answer, while a single entry that can't
 * be used is just skipped.
 */
#include "foundation/TrovDataFormatsKeeper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "foundation/JsonValues.h"

namespace vtt {

namespace {
using Failure = Result<TrovDataFormatsKeeper, WebViewRenderingError>;

Failure fail(const QString &message)
{
    return Failure::failure(WebViewRenderingError{message, WebViewRenderingError::ErrorType::getDataFormatsError});
}

// Every value of the object is an array of objects of strings.
bool hasAnswerShape(const QJsonObject &object)
{
    // Applies to every key of the object, so an unexpected value beside "formats" also makes the
    // answer invalid.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!json::isArrayOfStringObjects(it.value()))
            return false;
    return true;
}
} // namespace

Failure TrovDataFormatsKeeper::initFromGetFormatsJSON(const QList<TrovOutputFormatV2> &requested,
                                                      const QVariant &answer)
{
    if (!answer.isValid() || answer.typeId() != QMetaType::QString)
        return fail(QStringLiteral("Can't get stringified JSON from getFormats() JS function"));
    const QByteArray bytes = answer.toString().toUtf8();

    QJsonParseError parseError;
    // QJsonDocument takes only an array or object at the top level, so the brackets let a bare
    // null through. They would also let "1,2" or an empty string parse, which is why the array
    // must hold exactly one value.
    const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1)
        return fail(QStringLiteral("Can't serialize json object from getFormats() JS functionn, error: ")
                    + (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                     : QStringLiteral("not a single JSON value")));
    const QJsonValue top = document.array().first();

    TrovDataFormatsKeeper keeper;
    // A null answer means there are no formats, which is a success with an empty list.
    if (top.isNull())
        return Failure::success(keeper);
    // An answer of any other shape is not a formats answer at all: report it
    // rather than pass it off as "no formats".
    if (!top.isObject() || !hasAnswerShape(top.toObject()) || !top.toObject().contains(QStringLiteral("formats")))
        return fail(QStringLiteral("Unexpected shape of the getFormats() answer"));

    const QJsonArray entries = top.toObject().value(QStringLiteral("formats")).toArray();
    for (const QJsonValue &entryValue : entries) {
        const QJsonObject entry = entryValue.toObject();
        if (entry.isEmpty() || !entry.contains(QStringLiteral("type")))
            continue;
        // Names are compared in upper case on both sides, so case differences between page and
        // request don't matter.
        const QString name = entry.value(QStringLiteral("type")).toString().toUpper();
        const QString value = entry.value(QStringLiteral("value")).toString();
        if (value.isEmpty())
            continue;
        // The type and delimiters come from the request and only the value from the answer.
        // Entries nobody requested are dropped, and the list follows the order of the answer. The
        // first requested format with that name wins; without the break, two sharing a name would
        // add the entry twice.
        for (const TrovOutputFormatV2 &format : requested) {
            if (format.pageDisplayName().toUpper() == name) {
                keeper.formats.append(TrovOutputFormatV2(format.type, format.delimiters, value));
                break;
            }
        }
    }
    return Failure::success(keeper);
}

int TrovDataFormatsKeeper::countOfFormats(FormatType type) const
{
    return static_cast<int>(std::count_if(formats.begin(), formats.end(),
                                          [type](const TrovOutputFormatV2 &f) { return f.type == type; }));
}

// With an empty list this is true as well, so a caller that needs at least one chemistry format
// must also check that `formats` isn't empty.
bool TrovDataFormatsKeeper::containsOnlyChemistryFormats() const
{
    return std::all_of(formats.begin(), formats.end(), [](const TrovOutputFormatV2 &f) {
        switch (f.type) {
        case FormatType::svg:
        case FormatType::smiles:
        case FormatType::cxsmiles:
        case FormatType::mol:
        case FormatType::inchi:
        case FormatType::inchi_key:
            return true;
        default:
            return false;
        }
    });
}

} // namespace vtt
