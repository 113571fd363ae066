/*
 * Holds the wording and server values of the feedback choices and turns picture files into
 * attachments. One table ties a category to its support type, menu title and server value: lookups
 * by category index into it, and lookups by support type scan it. load opens a file, decodes a
 * thumbnail and gives back either an attachment or a refusal, which refusalMessage puts into
 * words. report flattens the form's typed choices into the strings and file URLs the account
 * service takes.
 */
#include "feedback/FeedbackRecords.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "platform/PictureBound.h"

namespace vtt {

namespace Feedback {

namespace {

// One line of the category table. Keeping the support type beside the texts lets supportType and
// categories answer from the same data, so the two directions cannot disagree.
struct CategoryRow {
    FeedbackCategory category;
    FeedbackSupportType type;
    const char *title;
    const char *serverValue;
};

// In the order of the enumeration.
constexpr CategoryRow kCategories[] = {
    {FeedbackCategory::ocrConversionBug, FeedbackSupportType::reportBug, "OCR/conversion", "ocr/conversion_bug"},
    {FeedbackCategory::userInterfaceBug, FeedbackSupportType::reportBug, "User interface", "user_interface_bug"},
    {FeedbackCategory::documentationBug, FeedbackSupportType::reportBug, "Documentation", "documentation_bug"},
    {FeedbackCategory::otherBug, FeedbackSupportType::reportBug, "Other", "other_bug"},
    {FeedbackCategory::loginAccountSupport, FeedbackSupportType::accountSupport, "Login", "login_account_support"},
    {FeedbackCategory::profileUpdatesAccountSupport, FeedbackSupportType::accountSupport, "Profile updates",
     "profile_updates_account_support"},
    {FeedbackCategory::billingAccountSupport, FeedbackSupportType::accountSupport, "Billing",
     "billing_account_support"},
    {FeedbackCategory::organizationManagementAccountSupport, FeedbackSupportType::accountSupport,
     "Organization management", "organization_management_account_support"},
    {FeedbackCategory::ocrNewFeature, FeedbackSupportType::newFeatureRequest, "OCR", "ocr_new_feature"},
    {FeedbackCategory::trovDesktopNewFeature, FeedbackSupportType::newFeatureRequest, "Trov desktop",
     "trov_desktop_new_feature"},
    {FeedbackCategory::accountManagementNewFeature, FeedbackSupportType::newFeatureRequest, "Account management",
     "account_management_new_feature"},
};

// Uses the enumerator's number as the index, with no search and no range check.
// billingAccountSupport is 6 and so reads the seventh row; a row inserted or moved without the
// same change in the enumeration would shift the titles and server values that follow.
const CategoryRow &row(FeedbackCategory category)
{
    return kCategories[static_cast<int>(category)];
}

} // namespace

QString title(FeedbackSupportType type)
{
    // There is no default case, so a compiler can warn when an enumerator is added without a
    // title. The return after the switch covers a value outside the enumeration.
    switch (type) {
    case FeedbackSupportType::undefinied:
        return {};
    case FeedbackSupportType::general:
        return QStringLiteral("General");
    case FeedbackSupportType::reportBug:
        return QStringLiteral("Report a bug");
    case FeedbackSupportType::accountSupport:
        return QStringLiteral("Account support");
    case FeedbackSupportType::newFeatureRequest:
        return QStringLiteral("New feature request");
    }
    return {};
}

QString serverValue(FeedbackSupportType type)
{
    switch (type) {
    case FeedbackSupportType::undefinied:
        return {};
    case FeedbackSupportType::general:
        return QStringLiteral("general");
    case FeedbackSupportType::reportBug:
        return QStringLiteral("report_a_bug");
    case FeedbackSupportType::accountSupport:
        return QStringLiteral("account_support");
    case FeedbackSupportType::newFeatureRequest:
        return QStringLiteral("new_feature_request");
    }
    return {};
}

QString title(FeedbackCategory category)
{
    return QString::fromUtf8(row(category).title);
}

QString serverValue(FeedbackCategory category)
{
    return QString::fromUtf8(row(category).serverValue);
}

QList<FeedbackSupportType> choosableSupportTypes()
{
    return {FeedbackSupportType::general, FeedbackSupportType::reportBug, FeedbackSupportType::accountSupport,
            FeedbackSupportType::newFeatureRequest};
}

FeedbackSupportType supportType(FeedbackCategory category)
{
    return row(category).type;
}

QList<FeedbackCategory> categories(FeedbackSupportType type)
{
    // Scans the whole table and keeps its order, so reportBug gives the first four rows. A type
    // without rows, such as general, gives an empty list, which is what hasCategories tests for.
    QList<FeedbackCategory> result;
    for (const CategoryRow &entry : kCategories)
        if (entry.type == type)
            result.append(entry.category);
    return result;
}

bool hasCategories(FeedbackSupportType type)
{
    return !categories(type).isEmpty();
}

} // namespace Feedback

FeedbackAttachment::AttachmentState FeedbackAttachment::stateForByteCount(qint64 bytes)
{
    // The limit itself still counts as normal: 52,428,800 bytes pass and 52,428,801 are marked as
    // exceeded.
    return bytes > maxFileSize ? AttachmentState::maxFileSizeExceeded : AttachmentState::normal;
}

FeedbackAttachmentLoad FeedbackAttachment::load(const QUrl &url)
{
    // A URL that is not a local file gives an empty path and is refused as unreadable, as is a
    // folder.
    const QString path = url.toLocalFile();
    QFile file(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {std::nullopt, Refusal::unreadable};
    const qint64 size = file.size();
    // The picture is decoded straight at thumbnail size, so a JPEG never
    // lives in memory as a full-size image (a PNG is decoded whole, which
    // its header's pixel count bounds).
    QImageReader reader(&file);
    // Applies the orientation stored in the picture, so a photo taken sideways gets an upright
    // thumbnail.
    reader.setAutoTransform(true);
    // The size refusal is tested before the null image, so that an over-large picture is reported
    // as such and not as a file that is no image.
    PictureRead picture = PictureBound::read(reader, QSize(thumbnailSide, thumbnailSide));
    if (picture.tooLarge)
        return {std::nullopt, Refusal::tooLarge, picture.size};
    QImage image = std::move(picture.image);
    if (image.isNull())
        return {std::nullopt, Refusal::notAnImage, picture.size};
    // Shrinks but never enlarges: 1024 x 512 becomes 256 x 128, while 100 x 80 stays as it is.
    if (image.width() > thumbnailSide || image.height() > thumbnailSide)
        image = image.scaled(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    FeedbackAttachment attachment;
    attachment.image = std::move(image);
    attachment.url = url;
    // A file over the byte limit is not refused here; it becomes an attachment whose state carries
    // the fact.
    attachment.state = stateForByteCount(size);
    attachment.id = QUuid::createUuid();
    return {attachment, std::nullopt, picture.size};
}

QString FeedbackAttachment::refusalMessage(Refusal refusal, const QUrl &url, QSize pictureSize)
{
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    switch (refusal) {
    case Refusal::unreadable:
        return QStringLiteral("“%1” could not be read and was not attached.").arg(name);
    case Refusal::notAnImage:
        return QStringLiteral("“%1” is not a PNG or JPEG image and was not attached.").arg(name);
    case Refusal::tooLarge:
        return PictureBound::tooLargeMessage(name, pictureSize);
    }
    return {};
}

FeedbackReport FeedbackOptions::report() const
{
    FeedbackReport result;
    result.supportType = Feedback::serverValue(supportType);
    // Without a chosen category the field keeps its initial value. Of an attachment just the URL
    // goes on, not the thumbnail, state or id.
    if (category)
        result.category = Feedback::serverValue(*category);
    for (const FeedbackAttachment &attachment : attachments)
        result.attachments.append(attachment.url);
    result.source = source;
    return result;
}

} // namespace vtt
