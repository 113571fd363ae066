#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "foundation/UserFeedbackServicing.h"

namespace vtt {

// What kind of help the user asks for. `undefinied` is the state before a
// choice; it has no title and no server value.
enum class FeedbackSupportType { undefinied, general, reportBug, accountSupport, newFeatureRequest };

// The category within a support type that has categories.
enum class FeedbackCategory {
    ocrConversionBug,
    userInterfaceBug,
    documentationBug,
    otherBug,
    loginAccountSupport,
    profileUpdatesAccountSupport,
    billingAccountSupport,
    organizationManagementAccountSupport,
    ocrNewFeature,
    trovDesktopNewFeature,
    accountManagementNewFeature,
};

namespace Feedback {

// The texts of the menus and labels, and the values sent as "support_type"
// and "category".
QString title(FeedbackSupportType type);
QString serverValue(FeedbackSupportType type);
QString title(FeedbackCategory category);
QString serverValue(FeedbackCategory category);

// The support types the menu offers, in menu order (not `undefinied`).
QList<FeedbackSupportType> choosableSupportTypes();
// The support type a category belongs to.
FeedbackSupportType supportType(FeedbackCategory category);
// The categories of a support type in their order; none for `general` and
// `undefinied`.
QList<FeedbackCategory> categories(FeedbackSupportType type);
bool hasCategories(FeedbackSupportType type);

} // namespace Feedback

struct FeedbackAttachmentLoad;

// One picture the user attached: its thumbnail, its file and whether the
// file is small enough to be sent.
struct FeedbackAttachment {
    enum class AttachmentState { normal, maxFileSizeExceeded };

    // 50 MiB: a file of more bytes is not sent.
    static constexpr qint64 maxFileSize = 50LL * 1024 * 1024;
    // The thumbnail's longest side, in pixels: the picture kept in memory is
    // never larger than that, whatever the file holds.
    static constexpr int thumbnailSide = 256;

    QImage image;
    QUrl url;
    AttachmentState state = AttachmentState::normal;
    QUuid id;

    static AttachmentState stateForByteCount(qint64 bytes);

    // Why a file could not be attached.
    enum class Refusal { unreadable, notAnImage, tooLarge };
    // Reads the file at `url`: its size gives the state, its contents the
    // thumbnail. A file that cannot be opened, whose contents are not a PNG
    // or JPEG picture, or whose picture has more pixels than any picture
    // read may have (by its header, before it is decoded) is refused. Each
    // attachment gets a new id. Any thread.
    static FeedbackAttachmentLoad load(const QUrl &url);
    // The message shown for a refused file, naming it by its file name; a
    // picture too large is told its size (`pictureSize`) in the words of the
    // chosen images' alert.
    static QString refusalMessage(Refusal refusal, const QUrl &url, QSize pictureSize = {});
};

// What reading a file for an attachment gave: the attachment, or why none.
struct FeedbackAttachmentLoad {
    std::optional<FeedbackAttachment> attachment;
    std::optional<FeedbackAttachment::Refusal> refusal;
    // The size the picture's header gives, when there is one.
    QSize pictureSize;
};

// What the form hands to the account service beside the token and the text.
struct FeedbackOptions {
    FeedbackSupportType supportType = FeedbackSupportType::undefinied;
    std::optional<FeedbackCategory> category;
    QList<FeedbackAttachment> attachments;
    QString source;

    // The same report in the values the service takes.
    FeedbackReport report() const;
};

} // namespace vtt
