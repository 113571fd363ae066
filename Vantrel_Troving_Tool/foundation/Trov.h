#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "foundation/OCRFeedback.h"
#include "foundation/PdfStatus.h"
#include "foundation/RecognitionApiError.h"
#include "foundation/SearchHits.h"
#include "foundation/TrovDataFormatsKeeper.h"
#include "foundation/VantrelApiError.h"
#include "platform/Result.h"

namespace vtt {

// The kind of an item's content, coded as its integer.
enum class TrovType { mixed = 0, text = 1, latex = 2, empty = 3 };

// Where a new item came from, for the logs.
enum class TrovLogInputType { textLatex = 0, textMarkdown = 1, crop = 2, unknown = 3 };
QString trovLogInputTypeDescription(TrovLogInputType type);
std::optional<TrovLogInputType> trovLogInputTypeFromRaw(qint64 raw);

// An image reference of an item.
struct TrovImage {
    std::optional<QString> url;
    QSizeF size;

    static TrovImage init(const std::optional<QJsonObject> &dictionary);
    bool operator==(const TrovImage &other) const
    {
        return url == other.url && size.width() == other.size.width() && size.height() == other.size.height();
    }
};

// The content of an editor.
struct TrovContent {
    std::optional<QString> latex;
    std::optional<QString> text;
};

// The attributes of a stored item that an item is rebuilt from.
struct ManagedTrovSnapshot {
    std::optional<QByteArray> data;
    std::optional<QString> localId;
    std::optional<double> originImageWidth;
    std::optional<double> originImageHeight;
    std::optional<double> renderedListImageWidth;
    std::optional<double> renderedListImageHeight;
    bool hasDrawnData = false;
    struct Feedback {
        std::optional<QByteArray> ocrData;
        bool isFilled = false;
    };
    std::optional<Feedback> ocrFeedback;
};

// Why a response body gave no item.
using TrovResponseError = std::variant<RecognitionApiError, VantrelApiError>;

// One recognised item. Its content lives in the service JSON (`parsed`,
// archived in `data`); everything else is local state.
class Trov {
public:
    QDateTime created;
    QDateTime updated;
    std::optional<QJsonObject> parsed;
    QList<RecognitionApiError> errors;
    std::optional<QByteArray> data;
    QString id;
    std::optional<QString> localId;
    QImage renderedListImage;
    QImage renderedListImageThumbnail;
    QImage renderedResultImage;
    QImage originImage;
    QImage originImageThumbnail;
    QSizeF originInternalImageSize{0, 0};
    QSizeF renderedResultImageSize{0, 0};
    QImage renderedScreenshot;
    // The content is beyond what the renderer may draw (its characters, or
    // the page's pixels): there is no image to wait for. Decided afresh by
    // every render, and by the result window whenever it shows the item.
    bool isTooLargeToDraw = false;
    TrovDataFormatsKeeper dataFormats;
    std::optional<OCRFeedback> ocrFeedback;
    std::optional<qint64> remainingTrovs;
    std::optional<QString> resolve;
    std::optional<QString> searchResult;
    std::optional<QString> chatResult;
    bool isExistDrawnData = false;
    bool isSearched = false;
    std::optional<QString> searchQuery;
    std::optional<PreloadedTrov> preloaded;

    // --- building -----------------------------------------------------------
    static std::optional<Trov> initFromDictionary(const QJsonObject &dictionary);
    // The item of an answer, the error its body reports, or for an answer
    // without either VantrelApiError::emptyAnswer, unreadableAnswer or (an
    // object without an id) incompleteItemAnswer.
    static Result<Trov, TrovResponseError> initFromResponseData(const QByteArray &body);
    static std::optional<Trov> initFromManagedTrov(const ManagedTrovSnapshot &stored);
    // A new item from typed content; nothing for any other value.
    static std::optional<Result<Trov, TrovResponseError>> initFromContent(const QVariant &value);
    static Result<Trov, TrovResponseError> initFromContent(const TrovContent &content);

    // --- content ------------------------------------------------------------
    std::optional<QString> text() const;
    std::optional<QString> latex() const;
    TrovType type() const;
    bool isChemistry() const;
    bool containsListEnvironment() const;
    // Whether the renderer page draws the item's LaTeX, as one display
    // formula, rather than its text (which the page reads as Markdown).
    bool rendersLatex() const;
    // What the renderer page draws: "\[" + latex + "\]", or the text.
    std::optional<QString> renderableContent() const;
    double confidence() const;
    PdfStatus status() const;
    bool createdLocalOnly() const;
    // <base ending in "/"><username>/trovs/<id>, id as one encoded segment.
    std::optional<QUrl> webURL(const QString &webApplicationBase, const std::optional<QString> &username) const;

    std::optional<QJsonObject> imageDictionary(const QString &kind, const QString &size) const;
    std::optional<QJsonObject> originFullsizeImage() const;
    std::optional<QJsonObject> originThumbnailImage() const;
    std::optional<QJsonObject> renderedFullsizeImage() const;
    std::optional<QJsonObject> renderedThumbnailImage() const;
    bool hasOriginImage() const;

    bool hasSameText(const Trov &other) const;
    bool hasSameDisplayedContent(const Trov &other) const;

    // Applies an editor's change; `textRowDelimiter` is the delimiter type of
    // the text row of the current format settings (none when it has none).
    // A new formula replaces "latex_styled" as well; new text removes both.
    void applyEditedContent(const std::optional<QString> &latex, const std::optional<QString> &text,
                            std::optional<LatexDelimiters::DelimiterType> textRowDelimiter);

    // The service's identity for an item made here: the id and both dates,
    // in the fields and in the item JSON, which no longer says it was created
    // here only. The content stays as it is.
    void adoptServiceIdentity(const QString &serviceId, const QDateTime &serviceCreated,
                              const QDateTime &serviceUpdated);

    // Identity: equal ids, or equal local ids when both have one.
    bool operator==(const Trov &other) const;
    // A hash of what a grid displays (id, change date, estimated height); it
    // does not agree with ==, so an item must never key a hashed container.
    size_t displayHash() const;
    double estimatedDisplayHeight() const;

private:
    // What text() and latex() read out of `parsed`, kept while `parsed`
    // holds that same object: every read decoded the whole string again,
    // which for a text of 5 MB took milliseconds and a fresh mapping of its
    // memory, dozens of times whenever the item was shown. Shared by copies
    // and replaced, never changed; read and written atomically, so that
    // const reads stay safe from any thread.
    struct DecodedContent {
        QJsonObject source;
        std::optional<QString> text;
        std::optional<QString> latex;
    };
    std::shared_ptr<const DecodedContent> decodedContent() const;
    mutable std::shared_ptr<const DecodedContent> m_decoded;
};

} // namespace vtt
