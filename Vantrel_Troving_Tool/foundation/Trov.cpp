/*
 * Builds a recognised item from a service answer, a stored snapshot or editor content, and derives
 * what to show from it. All three routes go through initFromDictionary, which requires a string
 * id, keeps the object in `parsed` and archives it into `data`; the routes then add local state
 * such as localId. The content accessors read `parsed`, and text() and latex() share a cache tied
 * to that object. applyEditedContent and adoptServiceIdentity change the object afterwards, and
 * both must update `parsed`, `data` and the date fields together so that they agree.
 */
#include "foundation/Trov.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "foundation/JsonValues.h"
#include "foundation/ServiceDates.h"
#include "platform/Identifiers.h"
#include "platform/KeyedArchiver.h"

namespace vtt {

namespace {
const QString kImageCaptureError = QStringLiteral("Image Capture Error");

RecognitionApiError imageCaptureError()
{
    return RecognitionApiError(std::nullopt, kImageCaptureError, RecognitionApiError::ErrorType::jsonSyntax);
}

// Values that aren't strings become null strings here; callers check the shape beforehand where
// that matters.
QHash<QString, QString> stringHash(const QJsonObject &object)
{
    QHash<QString, QString> hash;
    for (auto it = object.begin(); it != object.end(); ++it)
        hash.insert(it.key(), it.value().toString());
    return hash;
}

QList<RecognitionApiError> readErrors(const QJsonObject &dictionary)
{
    QList<RecognitionApiError> errors;
    const QJsonValue value = dictionary.value(QStringLiteral("errors"));
    // All or nothing: if the list doesn't have the expected shape, no errors are read from it.
    if (!json::isArrayOfStringObjects(value))
        return errors;
    for (const QJsonValue &element : value.toArray())
        errors.append(RecognitionApiError::initFromJSON(stringHash(element.toObject())));
    return errors;
}

// Missing data, an archive that can't be read and an archive of something other than an object all
// give the same empty result.
std::optional<QJsonObject> unarchiveDictionary(const std::optional<QByteArray> &data)
{
    if (!data)
        return std::nullopt;
    const auto value = KeyedArchiver::unarchive(*data);
    if (value.isFailure() || !value.value().isObject())
        return std::nullopt;
    return value.value().toObject();
}

// An absent image, or one without width and height, measures 0 x 0, which isZero then recognises
// so that callers can fall back to another source.
QSizeF sizeOf(const std::optional<QJsonObject> &image) { return TrovImage::init(image).size; }
bool isZero(const QSizeF &size) { return size.width() == 0 && size.height() == 0; }
} // namespace

QString trovLogInputTypeDescription(TrovLogInputType type)
{
    switch (type) {
    case TrovLogInputType::textLatex: return QStringLiteral("text_latex");
    case TrovLogInputType::textMarkdown: return QStringLiteral("text_markdown");
    case TrovLogInputType::crop: return QStringLiteral("crop");
    case TrovLogInputType::unknown: break;
    }
    return QStringLiteral("unknown");
}

std::optional<TrovLogInputType> trovLogInputTypeFromRaw(qint64 raw)
{
    // The bounds are the first and last values of TrovLogInputType. A new enumerator needs a
    // higher limit here and its own case in trovLogInputTypeDescription.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<TrovLogInputType>(raw);
}

TrovImage TrovImage::init(const std::optional<QJsonObject> &dictionary)
{
    TrovImage image;
    // A default QSizeF is -1 x -1, which isZero wouldn't take for a missing size.
    image.size = QSizeF(0, 0);
    if (!dictionary)
        return image;
    image.url = json::string(dictionary->value(QStringLiteral("url")));
    image.size = QSizeF(json::number(dictionary->value(QStringLiteral("width"))).value_or(0),
                        json::number(dictionary->value(QStringLiteral("height"))).value_or(0));
    return image;
}

// --- building ---------------------------------------------------------------

std::optional<Trov> Trov::initFromDictionary(const QJsonObject &dictionary)
{
    // The id is the one field an item can't do without; other missing fields don't stop it from
    // being built.
    const auto id = json::string(dictionary.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    // Archived before the item is filled, so an item built here has `data` and `parsed` holding
    // the same object.
    auto archive = KeyedArchiver::archive(dictionary);
    if (archive.isFailure())
        return std::nullopt;
    Trov trov;
    trov.id = *id;
    trov.errors = readErrors(dictionary);
    trov.data = archive.value();
    trov.created = readServiceDateOrNow(dictionary.value(QStringLiteral("created_at")).toString());
    trov.updated = readServiceDateOrNow(dictionary.value(QStringLiteral("modified_at")).toString());
    trov.parsed = dictionary;
    return trov;
}

Result<Trov, TrovResponseError> Trov::initFromResponseData(const QByteArray &body)
{
    using R = Result<Trov, TrovResponseError>;
    // An answer that holds no item says so plainly: empty, unreadable, or
    // incomplete (the service may have made the item all the same).
    if (body.trimmed().isEmpty())
        return R::failure(VantrelApiError::emptyAnswer());
    QJsonParseError parseError;
    const QJsonDocument document = json::parseServiceJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull())
        return R::failure(VantrelApiError::unreadableAnswer());

    if (document.isObject()) {
        const QJsonObject object = document.object();
        // A string id decides that this is an item, even when the object also has an "errors"
        // list; those errors then end up in the item's own `errors` field.
        if (object.value(QStringLiteral("id")).isString()) {
            auto trov = initFromDictionary(object);
            if (!trov)
                return R::failure(imageCaptureError());
            // initFromDictionary leaves localId and remainingTrovs unset, so they are read from
            // the answer here.
            trov->localId = json::string(object.value(QStringLiteral("loacalId")));
            trov->remainingTrovs = json::integer(object.value(QStringLiteral("remaining_trovs")));
            return R::success(*trov);
        }
        // Without an id the object can only report a failure. The first listed error stands for
        // the whole list, and an empty list still gives an error, built from one blank entry.
        const QJsonValue errors = object.value(QStringLiteral("errors"));
        if (json::isArrayOfStringObjects(errors)) {
            const QJsonArray list = errors.toArray();
            const QHash<QString, QString> first = list.isEmpty() ? QHash<QString, QString>{{QString(), QString()}}
                                                                 : stringHash(list.first().toObject());
            return R::failure(RecognitionApiError::initFromJSON(first));
        }
        return R::failure(VantrelApiError::incompleteItemAnswer());
    }
    // Errors that come as a bare array become a VantrelApiError, while those under "errors" in an
    // object become a RecognitionApiError.
    if (document.isArray() && !document.array().isEmpty() && json::isArrayOfStringObjects(document.array()))
        return R::failure(VantrelApiError::initFromJSON(document.array().first().toObject()));
    return R::failure(VantrelApiError::unreadableAnswer());
}

std::optional<Trov> Trov::initFromManagedTrov(const ManagedTrovSnapshot &stored)
{
    const auto dictionary = unarchiveDictionary(stored.data);
    if (!dictionary)
        return std::nullopt;
    auto trov = initFromDictionary(*dictionary);
    if (!trov)
        return std::nullopt;
    // The values below come from the stored attributes and not from the archived JSON. Missing
    // widths and heights become 0, which hasOriginImage reads as no known size.
    trov->localId = stored.localId;
    trov->originInternalImageSize = QSizeF(stored.originImageWidth.value_or(0), stored.originImageHeight.value_or(0));
    trov->renderedResultImageSize =
        QSizeF(stored.renderedListImageWidth.value_or(0), stored.renderedListImageHeight.value_or(0));
    trov->isExistDrawnData = stored.hasDrawnData;
    // Feedback that can't be decoded is left out and the item is still returned. isFilled is set
    // after decoding, so the stored flag wins over whatever the decoded data holds.
    if (stored.ocrFeedback && stored.ocrFeedback->ocrData) {
        auto feedback = OCRFeedback::initFromData(*stored.ocrFeedback->ocrData);
        if (feedback.isSuccess()) {
            trov->ocrFeedback = feedback.value();
            trov->ocrFeedback->isFilled = stored.ocrFeedback->isFilled;
        }
    }
    return trov;
}

Result<Trov, TrovResponseError> Trov::initFromContent(const TrovContent &content)
{
    // One identifier serves as both the service id and the local id. When adoptServiceIdentity
    // later replaces the id, localId stays, so == still matches the item with earlier copies of
    // itself.
    const QString uuid = uuidString();
    const QString now = trovISODateText(QDateTime::currentDateTimeUtc());
    QJsonObject object{
        {QStringLiteral("id"), uuid},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("modified_at"), now},
        {QStringLiteral("confidence"), 0},
        {QStringLiteral("loacalId"), uuid},
        {QStringLiteral("createdLocalOnly"), true},
    };
    if (content.latex)
        object.insert(QStringLiteral("latex"), *content.latex);
    if (content.text)
        object.insert(QStringLiteral("text"), *content.text);
    // The item a response of this object would give, without writing the
    // object out and reading it back (a text of 5 MB took a tenth of a
    // second each way).
    std::optional<Trov> trov = initFromDictionary(object);
    if (!trov)
        return Result<Trov, TrovResponseError>::failure(imageCaptureError());
    // Set by hand because initFromDictionary doesn't read "loacalId" from the object.
    trov->localId = uuid;
    return Result<Trov, TrovResponseError>::success(*trov);
}

std::optional<Result<Trov, TrovResponseError>> Trov::initFromContent(const QVariant &value)
{
    // The type must be exactly TrovContent. Without this check, value() would turn any other
    // variant into a default, empty content and a blank item would be made.
    if (value.metaType() != QMetaType::fromType<TrovContent>())
        return std::nullopt;
    return initFromContent(value.value<TrovContent>());
}

// --- content ----------------------------------------------------------------

std::shared_ptr<const Trov::DecodedContent> Trov::decodedContent() const
{
    // Comparing with the same object is a pointer's comparison.
    std::shared_ptr<const DecodedContent> decoded = std::atomic_load(&m_decoded);
    // The caller must have checked that `parsed` is set, as text() and latex() do. The comparison
    // also notices when `parsed` has been replaced, so writers needn't clear the cache.
    if (decoded && decoded->source == *parsed)
        return decoded;
    auto fresh = std::make_shared<DecodedContent>();
    fresh->source = *parsed;
    fresh->text = json::nonEmptyString(parsed->value(QStringLiteral("text")));
    const QJsonValue styled = parsed->value(QStringLiteral("latex_styled"));
    // Whenever "latex_styled" is a string it is the one used, even if it is empty; "latex" is read
    // only when the styled form is absent or of another type.
    fresh->latex = styled.isString() ? json::nonEmptyString(styled)
                                     : json::nonEmptyString(parsed->value(QStringLiteral("latex")));
    decoded = std::move(fresh);
    // Two threads may both find the cache stale and decode at once. Each returns its own finished
    // object, and the later store simply replaces the earlier one.
    std::atomic_store(&m_decoded, decoded);
    return decoded;
}

std::optional<QString> Trov::text() const
{
    if (!parsed)
        return std::nullopt;
    return decodedContent()->text;
}

std::optional<QString> Trov::latex() const
{
    if (!parsed)
        return std::nullopt;
    return decodedContent()->latex;
}

TrovType Trov::type() const
{
    const bool hasLatex = latex().has_value();
    const bool hasText = text().has_value();
    if (hasLatex && hasText)
        return TrovType::mixed;
    if (hasLatex)
        return TrovType::latex;
    if (hasText)
        return TrovType::text;
    // An item with neither formula nor text counts as text if it has a rendered thumbnail to show.
    if (TrovImage::init(renderedThumbnailImage()).url)
        return TrovType::text;
    return TrovType::empty;
}

bool Trov::isChemistry() const
{
    // Recognised by markers in the text alone, so an item that has only a formula is never
    // chemistry.
    const QString t = text().value_or(QString());
    return t.contains(QStringLiteral("```smiles")) || t.contains(QStringLiteral("<smiles>"))
           || t.contains(QStringLiteral("</molecule>"));
}

bool Trov::containsListEnvironment() const
{
    const QString t = text().value_or(QString());
    return t.contains(QStringLiteral("begin{itemize}")) || t.contains(QStringLiteral("begin{enumerate}"))
           || t.contains(QStringLiteral("begin{lstlisting}"));
}

bool Trov::rendersLatex() const
{
    // A mixed item gets past this test and is drawn as a formula, unless its text holds a table,
    // chemistry or a list, which one display formula can't represent.
    if (type() == TrovType::text)
        return false;
    if (text().value_or(QString()).contains(QStringLiteral("begin{tabular}")))
        return false;
    return !isChemistry() && !containsListEnvironment();
}

std::optional<QString> Trov::renderableContent() const
{
    if (rendersLatex())
        return QStringLiteral("\\[") + latex().value_or(QString()) + QStringLiteral("\\]");
    return text();
}

double Trov::confidence() const
{
    if (!parsed)
        return 0;
    return json::number(parsed->value(QStringLiteral("confidence"))).value_or(0);
}

PdfStatus Trov::status() const
{
    if (!parsed)
        return PdfStatus::undetermined;
    const QJsonValue status = parsed->value(QStringLiteral("status"));
    // Without a string "status" the result is undetermined, and the "deleted" flag isn't looked
    // at.
    if (!status.isString())
        return PdfStatus::undetermined;
    const QJsonValue deleted = parsed->value(QStringLiteral("deleted"));
    // The flag may be true or the number 1, and it outranks the status text: "completed" with
    // deleted set to 1 gives deleted.
    if ((deleted.isBool() && deleted.toBool()) || json::integer(deleted) == 1)
        return PdfStatus::deleted;
    const QString text = status.toString();
    if (text == QLatin1String("completed"))
        return PdfStatus::completed;
    if (text == QLatin1String("deleted"))
        return PdfStatus::deleted;
    if (text == QLatin1String("pending"))
        return PdfStatus::pending;
    return PdfStatus::undetermined;
}

bool Trov::createdLocalOnly() const
{
    if (!parsed)
        return false;
    // Only a JSON true counts; a number or a string such as "true" gives false.
    const QJsonValue value = parsed->value(QStringLiteral("createdLocalOnly"));
    return value.isBool() && value.toBool();
}

std::optional<QUrl> Trov::webURL(const QString &webApplicationBase, const std::optional<QString> &username) const
{
    if (!username || webApplicationBase.isEmpty())
        return std::nullopt;
    QString base = webApplicationBase;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // Both parts are encoded so that a "/" inside them becomes %2F and can't add a path segment.
    const QString text = base + QString::fromUtf8(QUrl::toPercentEncoding(*username)) + QStringLiteral("/trovs/")
                         + QString::fromUtf8(QUrl::toPercentEncoding(id));
    const QUrl url(text, QUrl::StrictMode);
    // A base without a scheme still parses, as a relative URL, so the scheme is checked
    // separately.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QJsonObject> Trov::imageDictionary(const QString &kind, const QString &size) const
{
    if (!parsed)
        return std::nullopt;
    const QJsonValue images = parsed->value(QStringLiteral("images"));
    // toObject() on a missing or differently typed value gives an empty object, so the chain can
    // run to its end before the types are checked together.
    const QJsonValue ofKind = images.toObject().value(kind);
    const QJsonValue ofSize = ofKind.toObject().value(size);
    if (!images.isObject() || !ofKind.isObject() || !ofSize.isObject())
        return std::nullopt;
    return ofSize.toObject();
}

std::optional<QJsonObject> Trov::originFullsizeImage() const
{
    return imageDictionary(QStringLiteral("original"), QStringLiteral("fullsize"));
}
std::optional<QJsonObject> Trov::originThumbnailImage() const
{
    return imageDictionary(QStringLiteral("original"), QStringLiteral("thumbnail"));
}
std::optional<QJsonObject> Trov::renderedFullsizeImage() const
{
    return imageDictionary(QStringLiteral("rendered"), QStringLiteral("fullsize"));
}
std::optional<QJsonObject> Trov::renderedThumbnailImage() const
{
    return imageDictionary(QStringLiteral("rendered"), QStringLiteral("thumbnail"));
}

bool Trov::hasOriginImage() const
{
    // A URL for either size is enough. Failing that, a known size will do, first from the
    // thumbnail entry and then from originInternalImageSize; one side other than 0 suffices.
    if (TrovImage::init(originFullsizeImage()).url || TrovImage::init(originThumbnailImage()).url)
        return true;
    QSizeF size = sizeOf(originThumbnailImage());
    if (isZero(size))
        size = originInternalImageSize;
    return size.width() != 0 || size.height() != 0;
}

bool Trov::hasSameText(const Trov &other) const
{
    return latex() == other.latex() && text() == other.text();
}

// Compares what is visible, unlike ==, which compares identity: an edited copy equals its original
// under == but differs here. Only the thumbnails are compared, by URL and size, not the full-size
// images.
bool Trov::hasSameDisplayedContent(const Trov &other) const
{
    return hasSameText(other) && TrovImage::init(renderedThumbnailImage()) == TrovImage::init(other.renderedThumbnailImage())
           && TrovImage::init(originThumbnailImage()) == TrovImage::init(other.originThumbnailImage());
}

void Trov::applyEditedContent(const std::optional<QString> &newLatex, const std::optional<QString> &newText,
                              std::optional<LatexDelimiters::DelimiterType> textRowDelimiter)
{
    // The edit starts from the archive, not from `parsed`. If the archive is absent or unreadable,
    // nothing changes, not even the date.
    auto dictionary = unarchiveDictionary(data);
    if (!dictionary)
        return;
    const QString textDisplay = QStringLiteral("text_display");
    // The service's answer may carry a styled form of the formula, which
    // the latex accessor prefers: the edit replaces it too, or removes it
    // with "latex", so the old formula is neither shown nor sent again.
    const QString latexStyled = QStringLiteral("latex_styled");
    if (newLatex) {
        dictionary->insert(QStringLiteral("latex"), *newLatex);
        if (dictionary->contains(latexStyled))
            dictionary->insert(latexStyled, *newLatex);
        // The text row is rebuilt from the formula: "x^2" becomes "$x^2$" with Dollars and
        // "\(x^2\)" with Brackets. With another delimiter type or none it becomes empty, so the
        // old text doesn't linger beside the new formula.
        QString derived;
        if (textRowDelimiter == LatexDelimiters::DelimiterType::Dollars)
            derived = QLatin1Char('$') + *newLatex + QLatin1Char('$');
        else if (textRowDelimiter == LatexDelimiters::DelimiterType::Brackets)
            derived = QStringLiteral("\\(") + *newLatex + QStringLiteral("\\)");
        dictionary->insert(QStringLiteral("text"), derived);
        // "text_display" is updated only where the object already has it; an edit doesn't
        // introduce the key.
        if (dictionary->contains(textDisplay))
            dictionary->insert(textDisplay, derived);
    }
    // Runs after the formula step, so when both are given the text wins and the formula just
    // written is removed again.
    if (newText) {
        dictionary->insert(QStringLiteral("text"), *newText);
        dictionary->remove(QStringLiteral("latex"));
        dictionary->remove(latexStyled);
        if (dictionary->contains(textDisplay))
            dictionary->insert(textDisplay, *newText);
    }
    updated = QDateTime::currentDateTimeUtc();
    dictionary->insert(QStringLiteral("modified_at"), trovISODateText(updated));
    parsed = *dictionary;
    const auto archive = KeyedArchiver::archive(*dictionary);
    // If archiving fails, `data` is cleared so that it can't hold content older than `parsed`.
    data = archive.isSuccess() ? std::optional<QByteArray>(archive.value()) : std::nullopt;
}

void Trov::adoptServiceIdentity(const QString &serviceId, const QDateTime &serviceCreated,
                                const QDateTime &serviceUpdated)
{
    // The fields are set first, so they take the new identity even when there is no object to
    // rewrite.
    id = serviceId;
    created = serviceCreated;
    updated = serviceUpdated;
    // `parsed` is preferred here and the archive is only the fallback. The object is changed in
    // place, so its content and other keys survive.
    auto dictionary = parsed ? std::optional<QJsonObject>(*parsed) : unarchiveDictionary(data);
    if (!dictionary)
        return;
    dictionary->insert(QStringLiteral("id"), serviceId);
    dictionary->insert(QStringLiteral("created_at"), trovISODateText(serviceCreated));
    dictionary->insert(QStringLiteral("modified_at"), trovISODateText(serviceUpdated));
    dictionary->remove(QStringLiteral("createdLocalOnly"));
    parsed = *dictionary;
    const auto archive = KeyedArchiver::archive(*dictionary);
    data = archive.isSuccess() ? std::optional<QByteArray>(archive.value()) : std::nullopt;
}

bool Trov::operator==(const Trov &other) const
{
    if (id == other.id)
        return true;
    // Both local ids must be present; two items that lack one aren't equal on that account.
    return localId && other.localId && *localId == *other.localId;
}

double Trov::estimatedDisplayHeight() const
{
    // The full-size image counts at a quarter of its size, so a height of 800 gives 200. The
    // thumbnail's height is used unscaled, and 200 is the estimate when neither has a size.
    QSizeF size = sizeOf(renderedFullsizeImage()) * 0.25;
    if (isZero(size))
        size = sizeOf(renderedThumbnailImage());
    if (isZero(size))
        return 200;
    return size.height();
}

size_t Trov::displayHash() const
{
    double height = estimatedDisplayHeight();
    if (height == 0)
        height = 0; // -0 hashes as 0
    // The date goes in as milliseconds, so an edit that moves `updated` changes the hash even if
    // the id and height stay the same.
    size_t seed = qHash(id);
    seed = qHashMulti(seed, updated.toMSecsSinceEpoch(), height);
    return seed;
}

} // namespace vtt

