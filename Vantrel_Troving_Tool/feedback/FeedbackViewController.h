#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "contracts/SignedInWindows.h"
#include "feedback/FeedbackAttachmentViews.h"
#include "feedback/FeedbackRecords.h"
#include "feedback/UnathorizedFeedbackService.h"
#include "foundation/NetworkError.h"
#include "foundation/UserFeedbackServicing.h"
#include "platform/ViewController.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;

namespace vtt {

class DropView;
class LayerView;
class PlaceholderTextView;
class ProgressIndicator;

// The storyboard scene of the support and feedback window.
namespace FeedbackScenes {
inline constexpr const char *storyboardName = "Supplementary";
inline constexpr const char *windowControllerIdentifier = "FeedbackWindowController";
// Makes the account service each new form sends its signed-in reports with.
using UserApiServiceMaker = std::function<std::shared_ptr<UserFeedbackServicing>()>;
// Registers the window: a titled window around a FeedbackViewController.
void registerScenes(UserApiServiceMaker makeUserApiService);
} // namespace FeedbackScenes

// The support and feedback form. Signed in, the user picks a support type,
// a category within it, describes the matter and may attach PNG or JPEG
// pictures; the report goes to the account service with the session's token.
// Signed out, the user gives a name, a return address and a description,
// which go to the maker's e-mail endpoint. A report that fails keeps
// everything entered and says why. Nothing the user entered is ever logged.
// Main thread only.
class FeedbackViewController : public ViewController, public FeedbackViewInput, private FeedbackAttachmentItemDelegate {
    Q_OBJECT
public:
    static constexpr int categoryFieldHeight = 70;
    static constexpr int descriptionFieldHeight = 260;
    static constexpr int defaultAttachmentsContainerHeight = 85;
    static constexpr int attachmentItemsFieldHeight = 70;
    static constexpr int attachmentsSpace = 20;
    static constexpr int defaultLoggedOutOptionsHeight = 280;
    static constexpr const char *itemIdentifier = "FeedbackAttachmentCollectionViewItemIdentifier";
    static constexpr int loggedInSpaceValue = 20;
    static constexpr int loggedOutSpaceValue = 95;
    static constexpr const char *source = "trov-macos";
    static constexpr const char *emailPattern = "[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}";

    enum class ValidationResult { invalidEmail, emptyDescription, attachmentTooLarge, valid };

    // `userApiService` sends signed-in reports; `unathorizedService` the
    // signed-out ones (by default UnathorizedFeedbackService::shared()).
    explicit FeedbackViewController(std::shared_ptr<UserFeedbackServicing> userApiService,
                                    std::shared_ptr<UnathorizedFeedbackServicing> unathorizedService = {},
                                    QObject *parent = nullptr);
    ~FeedbackViewController() override;

    QPointer<QLabel> headLabel, label1, label2, head2Label, label11;
    QPointer<LayerView> selectedSupportTypeView;
    QPointer<QLabel> supportTypeLabel, selectedSupportTypeLabel;
    QPointer<QPushButton> selectSupportTypeButton;
    QPointer<LayerView> selectedCategoryView;
    QPointer<QLabel> selectedCategoryLabel;
    QPointer<QPushButton> selectCategoryButton;
    QPointer<QLabel> categoryLabel;
    QPointer<QLabel> descriptionLabel, attachmentsLabel;
    QPointer<QWidget> dragAndDropContainer;
    QPointer<QLabel> uploadDragDropImagesLabel;
    QPointer<QPushButton> addImageButton;
    QPointer<LayerView> addImagesSourceView;
    QPointer<DropView> destinationView;
    QPointer<LayerView> addImageIconContainerView;
    QPointer<FeedbackAttachmentCollectionView> collectionView;
    QPointer<PlaceholderTextView> textView;
    QPointer<PlaceholderTextView> scrollView; // the description scrolls itself
    QPointer<QLabel> nameLabel, emailLabel;
    QPointer<QLineEdit> nameTextField, emailTextField;
    QPointer<ProgressIndicator> spinner;
    QPointer<QWidget> additionalInfoContainer;
    QPointer<QLabel> emailDescriptionLabel;
    QPointer<QPushButton> userGuideButton, sendButton, cancelButton;
    // Why the last file offered was not attached; hidden when none was refused.
    QPointer<QLabel> attachmentMessageLabel;

    // The heights the two adjustable areas take: the options area (category
    // row, description) and the space between description and buttons
    // (which holds the attachments area when signed in).
    int textViewButtonsSpaceConstraint = loggedInSpaceValue;
    int supportTypeConstraint = 0;

    bool isSending = false;
    QString email;
    QString name;
    QList<FeedbackAttachment> attachments;
    // Files offered and still being read; the report waits for them.
    int loadingAttachments = 0;
    std::shared_ptr<UserFeedbackServicing> userApiService;
    FeedbackSupportType selectedSupportType = FeedbackSupportType::undefinied;
    std::optional<FeedbackCategory> selectedCategory;
    NavigationActionCompletion actionCompletion;

    void setActionCompletion(NavigationActionCompletion completion) override { actionCompletion = std::move(completion); }

    virtual void setUpViews();
    virtual void setUpCollectionView();
    virtual void send();
    virtual void showSupportTypeMenu(QWidget *sender);
    virtual void showCategoryMenu(QWidget *sender);
    virtual void chooseImages();
    // The result sheet; `reason` says why a report failed.
    virtual void showResult(bool success, const QString &reason = {});
    virtual ValidationResult validate() const;
    virtual void updateSendButton();
    virtual void updateVisibility();
    virtual void updateHeights();
    // Reads the file off the main thread; it is attached (or refused, with
    // the reason beside the buttons) on a later turn of the main queue.
    virtual void addAttachment(const QUrl &url);
    virtual void selectSupportType(QAction *item);
    virtual void selectCategory(QAction *item);

    void removeAttachment(const QUuid &id);
    void readContactFields();
    void localizeTexts();
    void cancel();
    void openUserGuide();

    // The menus as they pop up (separator first, then one item per choice).
    std::unique_ptr<QMenu> makeSupportTypeMenu();
    std::unique_ptr<QMenu> makeCategoryMenu();
    // The result sheet on show, if any.
    QMessageBox *resultAlert() const { return m_resultAlert; }

    static bool isValidEmail(const QString &text);
    // The failure's text for the user: "Check internet connection" for a
    // transport failure, the error's description otherwise.
    static QString failureReason(const std::optional<ApiError> &error);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    // A click anywhere on a choice box opens its menu, as its button does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class DropTarget;
    void supportTypeDidChange();
    void categoryDidChange();
    void setSending(bool sending);
    void finishSending(bool success, const QString &reason);
    void showAttachmentMessage(const QString &message);
    void attachmentDidLoad(const QUrl &url, const FeedbackAttachmentLoad &loaded);
    bool isSignedIn() const;
    bool isDescriptionShown() const;
    void applyHeights();
    void didClickAttachmentDeleteButtomWith(const QUuid &id) override;

    std::shared_ptr<UnathorizedFeedbackServicing> m_unathorizedService;
    std::shared_ptr<DropTarget> m_dropTarget;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QWidget> m_optionsArea;
    QPointer<QWidget> m_spaceArea;
    QPointer<QWidget> m_supportTypeRow;
    QPointer<QWidget> m_categoryRow;
    QPointer<QWidget> m_descriptionBlock;
    QPointer<QMessageBox> m_resultAlert;
    // Counts the times the attachments were cleared: a read offered before
    // is dropped.
    quint64 m_attachmentsGeneration = 0;
};

} // namespace vtt
