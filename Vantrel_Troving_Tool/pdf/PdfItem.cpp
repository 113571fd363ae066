/*
 * Turns service JSON and local files into PdfItem values, and derives from an item the file to
 * upload and its web address. Both response parsers read their fields through the same helpers,
 * which give a default for a missing or mistyped field instead of failing. A list body yields new
 * items already marked uploaded, while a body about one PDF updates an existing item and picks its
 * state by whether an id came back. That id is what the web address later needs, together with the
 * session's user name.
 */
#include "pdf/PdfItem.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "foundation/AppLogger.h"
#include "foundation/JsonValues.h"
#include "foundation/ServiceDates.h"
#include "foundation/UserSession.h"
#include "foundation/WebApplication.h"

namespace vtt {

namespace {

// An absent key, a null and a number all come out as an empty string, so a caller that must tell
// absence from empty text has to test the value itself, as the parsers do for the id.
QString textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// Gives nothing both for malformed JSON and for valid JSON whose root is not an object, such as an
// array.
std::optional<QJsonObject> parseObject(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = json::parseServiceJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// All or nothing: [{}, 3] is refused because of its second element. An empty array passes, so a
// caller that takes the first element must check for one.
bool isArrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue &element : value.toArray())
        if (!element.isObject())
            return false;
    return true;
}

// Without an object the fields are read from an empty one, so the dates, the deleted flag and the
// status are all overwritten and none keeps a value from an earlier response.
void applyServiceFields(PdfItem &item, const std::optional<QJsonObject> &object)
{
    const QJsonObject fields = object.value_or(QJsonObject());
    item.created = readServiceDateOrNow(textOf(fields, QStringLiteral("created_at")));
    item.modified = readServiceDateOrNow(textOf(fields, QStringLiteral("modified_at")));
    const QJsonValue deleted = fields.value(QStringLiteral("deleted"));
    // Only a JSON true counts; a 1 or the text "true" leaves the item not deleted.
    item.isDeleted = deleted.isBool() && deleted.toBool();
    item.status = pdfStatusFromServerValue(textOf(fields, QStringLiteral("status")));
}

} // namespace

QString pdfItemStateName(PdfItemState state)
{
    switch (state) {
    case PdfItemState::prepare: return QStringLiteral("prepare");
    case PdfItemState::downloading: return QStringLiteral("downloading");
    case PdfItemState::uploaded: return QStringLiteral("uploaded");
    case PdfItemState::converting: return QStringLiteral("converting");
    case PdfItemState::converted: return QStringLiteral("converted");
    case PdfItemState::uploadError: return QStringLiteral("uploadError");
    case PdfItemState::conversionError: return QStringLiteral("conversionError");
    case PdfItemState::maxFileSizeError: return QStringLiteral("maxFileSizeError");
    case PdfItemState::warning: return QStringLiteral("warning");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state lacks a name.
    return {};
}

PdfStatus pdfStatusFromServerValue(const QString &value)
{
    if (value == QLatin1String("completed"))
        return PdfStatus::completed;
    if (value == QLatin1String("deleted"))
        return PdfStatus::deleted;
    if (value == QLatin1String("pending"))
        return PdfStatus::pending;
    // A missing status arrives as empty text and ends here too, as does "Completed" with its
    // capital.
    return PdfStatus::undetermined;
}

QString pdfStatusName(PdfStatus status)
{
    switch (status) {
    case PdfStatus::completed: return QStringLiteral("completed");
    case PdfStatus::deleted: return QStringLiteral("deleted");
    case PdfStatus::pending: return QStringLiteral("pending");
    case PdfStatus::undetermined: return QStringLiteral("undetermined");
    }
    return {};
}

PDFListPagination PDFListPagination::initFromDictionary(const QJsonObject &dictionary)
{
    PDFListPagination pagination;
    // Unlike textOf, this keeps an absent key apart from an empty text.
    auto text = [&](const char *key) -> std::optional<QString> {
        const QJsonValue value = dictionary.value(QLatin1String(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    pagination.newestModifiedAt = text("newest_modified_at");
    pagination.olderQuery = text("older_query");
    pagination.oldestModified_at = text("oldest_modified_at");
    // A whole number within 64 bits; casting a larger double would be undefined.
    if (const auto total = json::integer(dictionary.value(QStringLiteral("total_results"))))
        pagination.totalResults = *total;
    return pagination;
}

std::optional<PdfCellAction> pdfCellActionFromRawValue(int rawValue)
{
    // The bounds are the first and last enumerators, open (0) and retry (5); a new action must
    // raise the upper one or it is refused here.
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return static_cast<PdfCellAction>(rawValue);
}

const QString &actionablePdfCellIdentifier()
{
    // Built once, on the first call, so the returned reference stays valid after the function
    // returns.
    static const QString identifier = QStringLiteral("actionablePdfCell");
    return identifier;
}

PdfItem PdfItem::initFromFileURL(const QUrl &fileURL)
{
    PdfItem item;
    item.fileURL = fileURL;
    // Stays empty for a URL that is not a local file; the name is then taken from the URL's path
    // and no length is read.
    const QString path = fileURL.isLocalFile() ? fileURL.toLocalFile() : QString();
    const QString last = QFileInfo(path.isEmpty() ? fileURL.path() : path).fileName();
    const qsizetype dot = last.lastIndexOf(u'.');
    // Only the last extension goes: "report.v2.pdf" becomes "report.v2". A dot at position 0 is
    // kept, so ".pdf" does not turn into an empty name.
    item.fileName = dot > 0 ? last.left(dot) : last;
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isFile() && info.isReadable()) {
        item.fileLength = info.size();
        AppLogger::log(QStringLiteral("succes read file ") + item.fileName, AppLogger::PDF);
    }
    return item;
}

std::pair<QList<PdfItem>, PDFListPagination> PdfItem::parseListResponse(const QByteArray &body)
{
    const auto root = parseObject(body);
    // An unusable body gives the same result as an empty list, so the caller cannot tell them
    // apart from the return value.
    if (!root)
        return {{}, PDFListPagination()};
    QList<PdfItem> items;
    const QJsonValue pdfs = root->value(QStringLiteral("pdfs"));
    // One malformed entry drops the whole list, yet the pagination below is still read.
    if (isArrayOfObjects(pdfs)) {
        for (const QJsonValue &value : pdfs.toArray()) {
            const QJsonObject element = value.toObject();
            // Each item gets a fresh uid, so parsing the same body twice gives items that match by
            // pdfID but not by uid.
            PdfItem item = initFromFileURL(QUrl::fromLocalFile(QString()));
            item.response = element;
            item.fileName = textOf(element, QStringLiteral("input_file")).remove(QStringLiteral(".pdf"));
            const QJsonValue id = element.value(QStringLiteral("id"));
            item.pdfID = id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
            applyServiceFields(item, element);
            item.state = PdfItemState::uploaded;
            const QJsonValue formats = element.value(QStringLiteral("output_formats"));
            if (formats.isObject()) {
                const QJsonObject object = formats.toObject();
                // The formats are checked in a first pass and stored in a second, so one value
                // that is not text leaves the map empty instead of half filled.
                bool allText = true;
                for (auto it = object.begin(); it != object.end(); ++it)
                    allText = allText && it.value().isString();
                if (allText)
                    for (auto it = object.begin(); it != object.end(); ++it)
                        item.outputFormats[ConversionFormats::initFromApiKey(it.key())] = it.value().toString();
            }
            items.append(std::move(item));
        }
    }
    const QJsonValue pagination = root->value(QStringLiteral("pagination"));
    return {items, pagination.isObject() ? PDFListPagination::initFromDictionary(pagination.toObject())
                                         : PDFListPagination()};
}

void PdfItem::applyPdfResponse(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = json::parseServiceJson(body, &parseError);
    // A body that cannot be parsed changes the state alone; the id, response and dates keep their
    // earlier values.
    if (parseError.error != QJsonParseError::NoError) {
        state = PdfItemState::uploadError;
        return;
    }
    const QJsonObject root = document.object();
    std::optional<QJsonObject> pdf;
    const QJsonValue pdfs = root.value(QStringLiteral("pdfs"));
    if (isArrayOfObjects(pdfs)) {
        // An array under "pdfs" takes precedence even when empty: the "pdf" key is then not
        // consulted and the item ends up without an id.
        if (!pdfs.toArray().isEmpty())
            pdf = pdfs.toArray().first().toObject();
    } else if (root.value(QStringLiteral("pdf")).isObject()) {
        pdf = root.value(QStringLiteral("pdf")).toObject();
    }
    response = pdf;
    const QJsonValue id = pdf ? pdf->value(QStringLiteral("id")) : QJsonValue();
    if (id.isString()) {
        pdfID = id.toString();
        state = PdfItemState::warning;
    } else {
        // Clears an id from an earlier response, which webURL would otherwise still use.
        pdfID.reset();
        state = PdfItemState::prepare;
    }
    applyServiceFields(*this, pdf);
}

// The file is checked anew on each call and nothing is cached, so the answer can change between
// two calls; hasUploadData relies on it when no bytes are in memory.
std::optional<QString> PdfItem::readableFilePath() const
{
    if (!fileURL || !fileURL->isLocalFile())
        return std::nullopt;
    const QString path = fileURL->toLocalFile();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        return std::nullopt;
    return path;
}

std::optional<QUrl> PdfItem::webURL(const QString &webApplicationBase, const std::optional<QString> &username) const
{
    if (!username || !pdfID || webApplicationBase.isEmpty())
        return std::nullopt;
    // Bases ending in "/app" and "/app/" give the same address.
    QString base = webApplicationBase;
    if (!base.endsWith(u'/'))
        base += u'/';
    // The user name and id are encoded separately, so a "/" inside one becomes "%2F" and cannot
    // add a path segment.
    const QString text = base + QString::fromUtf8(QUrl::toPercentEncoding(*username)) + QStringLiteral("/pdfs/") +
                         QString::fromUtf8(QUrl::toPercentEncoding(*pdfID)) + QStringLiteral("/view");
    const QUrl url(text, QUrl::StrictMode);
    // A base without a scheme can still parse as a valid relative URL, hence the second test.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> PdfItem::webURL() const
{
    // Read on each call, so the address follows the current user; both checks must precede the use
    // of the user information below.
    const auto session = UserSession::current();
    if (!session || !session->userInfo())
        return std::nullopt;
    return webURL(webApplicationBaseURL(), session->userInfo()->username);
}

} // namespace vtt
