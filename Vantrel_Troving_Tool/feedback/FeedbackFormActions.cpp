// FeedbackViewController: the support type and category, what the form
// shows and checks, the attachments and the sending.
#include "feedback/FeedbackViewController.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>

#include "feedback/FeedbackFormShared.h"
#include "foundation/AppLogger.h"
#include "foundation/UserSession.h"
#include "platform/OpenPanel.h"
#include "platform/PictureBound.h"
#include "platform/ProgressIndicator.h"
#include "ui/DropView.h"
#include "ui/LayerView.h"
#include "ui/TextFields.h"

namespace vtt {

using namespace feedbackform;

namespace {

// Null entries are skipped, so a caller may list widgets that have not been built.
void setShown(std::initializer_list<QWidget *> widgets, bool shown)
{
    for (QWidget *widget : widgets)
        if (widget)
            widget->setVisible(shown);
}

} // namespace

// --- support type and category --------------------------------------------------------

std::unique_ptr<QMenu> FeedbackViewController::makeSupportTypeMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("supportTypeMenu"));
    menu->setFont(font("IBMPlexSans-Regular", 13));
    menu->addSeparator();
    for (FeedbackSupportType type : Feedback::choosableSupportTypes()) {
        // The trailing spaces are part of the entry's text and make it wider than the title alone.
        // The choice is read from the item's data, not from this text.
        QAction *item = menu->addAction(Feedback::title(type) + QString(98, QLatin1Char(' ')));
        item->setData(QVariant::fromValue(int(type)));
        // Both menus store a plain int as data, so this tag is what lets selectSupportType and
        // selectCategory tell their own items from the other menu's.
        item->setProperty("feedbackChoice", QStringLiteral("supportType"));
        connect(item, &QAction::triggered, this, [this, item] { selectSupportType(item); });
    }
    return menu;
}

std::unique_ptr<QMenu> FeedbackViewController::makeCategoryMenu()
{
    // The entries and their padding depend on selectedSupportType at this moment, so a menu built
    // for one type is wrong for the next; showCategoryMenu therefore builds a new one each time.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("categoryMenu"));
    menu->setFont(font("IBMPlexSans-Regular", 13));
    menu->addSeparator();
    int padding = 0;
    switch (selectedSupportType) {
    case FeedbackSupportType::reportBug:
        padding = 105;
        break;
    case FeedbackSupportType::accountSupport:
        padding = 88;
        break;
    case FeedbackSupportType::newFeatureRequest:
        padding = 95;
        break;
    default:
        break;
    }
    for (FeedbackCategory category : Feedback::categories(selectedSupportType)) {
        QAction *item = menu->addAction(Feedback::title(category) + QString(padding, QLatin1Char(' ')));
        item->setData(QVariant::fromValue(int(category)));
        item->setProperty("feedbackChoice", QStringLiteral("category"));
        connect(item, &QAction::triggered, this, [this, item] { selectCategory(item); });
    }
    return menu;
}

void FeedbackViewController::showSupportTypeMenu(QWidget *sender)
{
    // popup returns at once, while the menu is still open. It is kept in a member because a local
    // one would be destroyed before the user could choose.
    m_menu = makeSupportTypeMenu();
    if (sender)
        m_menu->popup(sender->mapToGlobal(QPoint(0, 34)));
}

void FeedbackViewController::showCategoryMenu(QWidget *sender)
{
    m_menu = makeCategoryMenu();
    if (sender)
        m_menu->popup(sender->mapToGlobal(QPoint(0, 34)));
}

void FeedbackViewController::selectSupportType(QAction *item)
{
    if (!item || item->property("feedbackChoice").toString() != QStringLiteral("supportType"))
        return;
    // The new value is not compared with the old one: choosing the current type again also clears
    // the category and the attachments.
    selectedSupportType = static_cast<FeedbackSupportType>(item->data().toInt());
    supportTypeDidChange();
}

void FeedbackViewController::selectCategory(QAction *item)
{
    if (!item || item->property("feedbackChoice").toString() != QStringLiteral("category"))
        return;
    selectedCategory = static_cast<FeedbackCategory>(item->data().toInt());
    categoryDidChange();
}

// Starts the form afresh for the selected type: labels, category and attachments are reset, while
// the description, name and email already typed stay. Call it after selectedSupportType has
// changed.
void FeedbackViewController::supportTypeDidChange()
{
    view();
    selectedSupportTypeLabel->setText(Feedback::title(selectedSupportType));
    switch (selectedSupportType) {
    case FeedbackSupportType::undefinied:
        descriptionLabel->clear();
        categoryLabel->clear();
        break;
    case FeedbackSupportType::general:
        descriptionLabel->setText(QStringLiteral("General description"));
        categoryLabel->clear();
        break;
    case FeedbackSupportType::reportBug:
        descriptionLabel->setText(QStringLiteral("Bug description"));
        categoryLabel->setText(QStringLiteral("Bug category"));
        break;
    case FeedbackSupportType::accountSupport:
        descriptionLabel->setText(QStringLiteral("Account support description"));
        categoryLabel->setText(QStringLiteral("Account support type"));
        break;
    case FeedbackSupportType::newFeatureRequest:
        descriptionLabel->setText(QStringLiteral("New feature description"));
        categoryLabel->setText(QStringLiteral("Feature category"));
        break;
    }
    // Cleared before categoryDidChange, which then shows the prompt of the new type instead of a
    // category of the old one.
    selectedCategory.reset();
    categoryDidChange();
    attachments.clear();
    // Files still being read were offered for the type before.
    ++m_attachmentsGeneration;
    // Late results return before they lower the count, so it is set to zero here. With two files
    // loading at generation 5, the change makes it generation 6 and the count 0; both results
    // still carry 5 and are dropped, and the count stays 0 rather than falling to -2.
    loadingAttachments = 0;
    collectionView->reloadData();
    updateSendButton();
    // categoryDidChange measured the form while the old attachments were still listed, so the
    // heights are worked out again. The last call lays the form out once more after the visibility
    // is settled.
    updateHeights();
    updateVisibility();
    updateHeights();
}

// Shows the chosen category's title or, with none chosen, a prompt that fits the support type.
// Types without a prompt of their own get an empty label.
void FeedbackViewController::categoryDidChange()
{
    view();
    if (selectedCategory) {
        selectedCategoryLabel->setText(Feedback::title(*selectedCategory));
    } else {
        switch (selectedSupportType) {
        case FeedbackSupportType::reportBug:
            selectedCategoryLabel->setText(QStringLiteral("Choose a bug category"));
            break;
        case FeedbackSupportType::accountSupport:
            selectedCategoryLabel->setText(QStringLiteral("Choose an account support type"));
            break;
        case FeedbackSupportType::newFeatureRequest:
            selectedCategoryLabel->setText(QStringLiteral("Choose a feature category"));
            break;
        default:
            selectedCategoryLabel->clear();
            break;
        }
    }
    updateVisibility();
    updateHeights();
}

// --- visibility, heights, validation ----------------------------------------------------

bool FeedbackViewController::isDescriptionShown() const
{
    // General messages have no category step, so their description shows at once; the other types
    // wait until a category is chosen.
    return selectedSupportType == FeedbackSupportType::general || selectedCategory.has_value();
}

void FeedbackViewController::updateVisibility()
{
    view();
    const bool categories = Feedback::hasCategories(selectedSupportType);
    setShown({categoryLabel, selectedCategoryView, selectCategoryButton, m_categoryRow}, categories);
    const bool description = isDescriptionShown();
    setShown({scrollView, descriptionLabel, dragAndDropContainer, m_descriptionBlock}, description);
    // Signed out, this overrides what the support type decided above: the description is shown
    // whatever the type, and the type, category and attachment controls are hidden. It has to come
    // after the two calls above, or they would undo it.
    if (!isSignedIn()) {
        setShown({scrollView, descriptionLabel, m_descriptionBlock}, true);
        descriptionLabel->setText(QStringLiteral("Description"));
        setShown({supportTypeLabel, selectSupportTypeButton, selectedSupportTypeView, selectedSupportTypeLabel,
                  categoryLabel, selectedCategoryView, selectCategoryButton, dragAndDropContainer, m_supportTypeRow,
                  m_categoryRow},
                 false);
    } else {
        setShown({supportTypeLabel, selectSupportTypeButton, selectedSupportTypeView, selectedSupportTypeLabel,
                  m_supportTypeRow},
                 true);
    }
    collectionView->setVisible(!attachments.isEmpty());
}

// Computes two values from the support type, the category, the attachments and the sign-in state:
// the height of the options and the space between the text view and the buttons. applyHeights then
// puts them on the widgets, so call this after a change to one of those inputs.
void FeedbackViewController::updateHeights()
{
    int height = 0;
    switch (selectedSupportType) {
    case FeedbackSupportType::general:
        height = descriptionFieldHeight;
        break;
    case FeedbackSupportType::reportBug:
    case FeedbackSupportType::accountSupport:
    case FeedbackSupportType::newFeatureRequest:
        height = categoryFieldHeight + (selectedCategory ? descriptionFieldHeight : 0);
        break;
    case FeedbackSupportType::undefinied:
        height = 0;
        break;
    }
    // The attachments area is added to both values. For a signed-in bug report with a category and
    // one attachment, the area is defaultAttachmentsContainerHeight + attachmentItemsFieldHeight;
    // the space becomes loggedInSpaceValue plus that area, and the height gets the same area on
    // top of the category, description and attachmentsSpace parts.
    if (isSignedIn()) {
        height += attachmentsSpace;
        if (isDescriptionShown()) {
            const int area = attachments.isEmpty() ? defaultAttachmentsContainerHeight
                                                   : defaultAttachmentsContainerHeight + attachmentItemsFieldHeight;
            textViewButtonsSpaceConstraint = loggedInSpaceValue + area;
            height += area;
        } else {
            textViewButtonsSpaceConstraint = loggedInSpaceValue;
        }
    } else {
        height += defaultLoggedOutOptionsHeight;
        textViewButtonsSpaceConstraint = loggedOutSpaceValue;
    }
    supportTypeConstraint = height;
    applyHeights();
}

void FeedbackViewController::applyHeights()
{
    // Before the view is built the two values just stay stored, and a later call applies them.
    if (!isViewLoaded() || !m_optionsArea || !m_spaceArea)
        return;
    // The options height counts the attachments area too, which this layout
    // keeps in the space below the description; the options area itself
    // takes the rest.
    const int attachmentsArea = textViewButtonsSpaceConstraint - (isSignedIn() ? loggedInSpaceValue : 0);
    // Takes the area counted twice back out of the options. If loggedInSpaceValue were 20 and the
    // area 90, the space would be 110, attachmentsArea would come back as 90, and a total of 300
    // would leave 210 for the options. Signed out there is no such area and the whole height is
    // used.
    const int optionsArea = isSignedIn() ? supportTypeConstraint - std::max(0, attachmentsArea) : supportTypeConstraint;
    m_optionsArea->setFixedHeight(std::max(0, optionsArea));
    m_spaceArea->setFixedHeight(isSignedIn() ? textViewButtonsSpaceConstraint : loggedInSpaceValue);
    // The form (and the window around it) take their new size at once.
    view()->layout()->activate();
    // When the view is itself the window, its layout has just been activated above.
    if (QWidget *window = view()->window(); window != view() && window->layout())
        window->layout()->activate();
}

bool FeedbackViewController::isValidEmail(const QString &text)
{
    // The pattern is compiled once and anchored, so the whole text has to match it, not just a
    // part.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromLatin1(emailPattern)));
    return !text.isEmpty() && pattern.match(text).hasMatch();
}

// Returns the first problem found, in the order email, description, attachments. Fields that have
// not been built count as invalid, so the form cannot be valid before its view exists.
FeedbackViewController::ValidationResult FeedbackViewController::validate() const
{
    if (!emailTextField || !isValidEmail(emailTextField->text()))
        return ValidationResult::invalidEmail;
    if (!textView || textView->toPlainText().isEmpty())
        return ValidationResult::emptyDescription;
    for (const FeedbackAttachment &attachment : attachments)
        if (attachment.state == FeedbackAttachment::AttachmentState::maxFileSizeExceeded)
            return ValidationResult::attachmentTooLarge;
    return ValidationResult::valid;
}

// Enables Send under the same conditions that send checks. Call it after a change to the sending
// flag, the loading count, the fields or the attachments, as nothing here watches them.
void FeedbackViewController::updateSendButton()
{
    if (sendButton)
        sendButton->setEnabled(!isSending && loadingAttachments == 0 && validate() == ValidationResult::valid);
}

void FeedbackViewController::readContactFields()
{
    // The signed-out request in send carries these members, while validate reads the text field
    // itself. They have to be refreshed on each edit, or an older address would go out than the
    // one that was checked.
    email = emailTextField ? emailTextField->text() : QString();
    name = nameTextField ? nameTextField->text() : QString();
    updateSendButton();
}

// --- attachments ----------------------------------------------------------------------

void FeedbackViewController::chooseImages()
{
    OpenPanelOptions options;
    options.allowsMultipleSelection = true;
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowedContentTypes = {ContentType::png, ContentType::jpeg};
    const OpenPanelResult result = OpenPanel::runModal(options);
    if (result.response != modalResponseOK)
        return;
    // Each file is loaded on its own, so a refused one does not hold back the others.
    for (const QUrl &url : result.urls)
        addAttachment(url);
}

void FeedbackViewController::addAttachment(const QUrl &url)
{
    // A signed-in report has already taken its copy of the list, so a file added now would appear
    // in the form without being sent.
    if (isSending)
        return;
    view();
    // Read off the main thread (a large picture took half a second to
    // decode); the files arrive in the order they were offered, and the
    // report waits for them.
    ++loadingAttachments;
    updateSendButton();
    // Remembers which support type's round this file belongs to; supportTypeDidChange raises the
    // number to disown files still loading.
    const quint64 generation = m_attachmentsGeneration;
    // The first function runs off the main thread and so uses just its own copy of the url; the
    // form's members are left to the second.
    PictureBound::offMainThread<FeedbackAttachmentLoad>(
        this, [url] { return FeedbackAttachment::load(url); },
        [this, url, generation](FeedbackAttachmentLoad loaded) {
            if (generation != m_attachmentsGeneration)
                return;
            // Lowered before attachmentDidLoad, whose updateSendButton needs the count without
            // this file: for the last one it goes from 1 to 0, and Send can be enabled.
            --loadingAttachments;
            attachmentDidLoad(url, loaded);
        });
}

void FeedbackViewController::attachmentDidLoad(const QUrl &url, const FeedbackAttachmentLoad &loaded)
{
    // A load without an attachment must carry a refusal, which is read here unchecked. The list
    // has not changed, so refreshing the button for the lower count is enough.
    if (!loaded.attachment) {
        showAttachmentMessage(FeedbackAttachment::refusalMessage(*loaded.refusal, url, loaded.pictureSize));
        updateSendButton();
        return;
    }
    // A file over the size limit is added as well, marked by its state, so the user sees which one
    // it is. validate then keeps Send disabled until it is removed.
    attachments.append(*loaded.attachment);
    showAttachmentMessage(loaded.attachment->state == FeedbackAttachment::AttachmentState::maxFileSizeExceeded
                              ? FeedbackAttachmentCollectionViewItem::tooLargeToolTip()
                              : QString());
    collectionView->reloadData();
    updateVisibility();
    updateSendButton();
    updateHeights();
}

void FeedbackViewController::removeAttachment(const QUuid &id)
{
    if (isSending)
        return;
    // Matched by id rather than position, so an id no longer in the list removes nothing. Removing
    // the last file that was too large can enable Send again.
    attachments.removeIf([&id](const FeedbackAttachment &attachment) { return attachment.id == id; });
    showAttachmentMessage(QString());
    collectionView->reloadData();
    updateVisibility();
    updateSendButton();
    updateHeights();
}

void FeedbackViewController::didClickAttachmentDeleteButtomWith(const QUuid &id)
{
    removeAttachment(id);
}

// An empty message hides the label, which is how a successful load or a removal clears an earlier
// one.
void FeedbackViewController::showAttachmentMessage(const QString &message)
{
    if (!attachmentMessageLabel)
        return;
    attachmentMessageLabel->setText(message);
    attachmentMessageLabel->setVisible(!message.isEmpty());
}

// --- sending --------------------------------------------------------------------------

void FeedbackViewController::setSending(bool sending)
{
    // Set first because updateSendButton at the end reads it.
    isSending = sending;
    if (sending) {
        spinner->show();
        spinner->startAnimation();
    } else {
        spinner->stopAnimation();
        spinner->hide();
    }
    // Read-only rather than disabled, so the text can still be selected while the request runs.
    textView->setReadOnly(sending);
    for (QWidget *control : {static_cast<QWidget *>(cancelButton), static_cast<QWidget *>(nameTextField),
                             static_cast<QWidget *>(emailTextField), static_cast<QWidget *>(selectSupportTypeButton),
                             static_cast<QWidget *>(selectCategoryButton), static_cast<QWidget *>(addImageButton)})
        if (control)
            control->setEnabled(!sending);
    // The drop view is switched through its own flag, apart from the controls in the loop above.
    destinationView->isEnabled = !sending;
    updateSendButton();
}

// Puts a failure into words for the alert. No error means that the request ended without success
// and without a reason; a NetworkError is reported as a connection problem, and other errors
// describe themselves.
QString FeedbackViewController::failureReason(const std::optional<ApiError> &error)
{
    if (!error)
        return QStringLiteral("The service did not accept the message. Please try again later.");
    if (std::holds_alternative<NetworkError>(*error))
        return QStringLiteral("Check internet connection");
    return localizedDescription(*error);
}

void FeedbackViewController::send()
{
    view();
    // Repeats the button's conditions instead of relying on its state, so a call that does not
    // come from the button also does nothing while one of them fails.
    if (isSending || loadingAttachments > 0 || validate() != ValidationResult::valid)
        return;
    // Locks the form before the request starts, so an answer that came at once would still unlock
    // it last. Each path below has to end in finishSending, or the form stays locked.
    setSending(true);
    // The form may be gone before the service answers; the answer is then dropped.
    const QPointer<FeedbackViewController> weakSelf(this);
    const QString description = textView->toPlainText();
    // The session decides the route. Signed in, the token goes with the description, type,
    // category, attachments and source, but not the typed name and email. Signed out, just the
    // email, description and name are sent.
    if (const auto session = UserSession::current()) {
        if (!userApiService) {
            finishSending(false, failureReason(std::nullopt));
            return;
        }
        FeedbackOptions options;
        options.supportType = selectedSupportType;
        options.category = selectedCategory;
        options.attachments = attachments;
        options.source = QString::fromLatin1(source);
        userApiService->sendFeedback(session->credentials().token, description, options.report(),
                                     [weakSelf](const std::optional<ApiError> &error) {
                                         if (weakSelf)
                                             weakSelf->finishSending(!error, error ? failureReason(error) : QString());
                                     });
        return;
    }
    // This service reports success separately from the error, so a failure may come without one;
    // failureReason then supplies its general text.
    m_unathorizedService->sendFeedback(email, description, name,
                                       [weakSelf](bool success, const std::optional<QJsonObject> &,
                                                  const std::optional<ApiError> &error) {
                                           if (weakSelf)
                                               weakSelf->finishSending(success,
                                                                       success ? QString() : failureReason(error));
                                       });
}

// The common end of both routes. The form is unlocked before the alert opens, so after a failure
// it can be edited and sent again with its contents intact.
void FeedbackViewController::finishSending(bool success, const QString &reason)
{
    setSending(false);
    AppLogger::log(QStringLiteral("response from feedback: success: ") +
                       (success ? QStringLiteral("true") : QStringLiteral("false")),
                   AppLogger::MISC);
    showResult(success, reason);
}

void FeedbackViewController::showResult(bool success, const QString &reason)
{
    QWidget *window = view()->window();
    // Closes an earlier result first, so that two alerts do not pile up on the window.
    if (m_resultAlert)
        m_resultAlert->close();
    auto *alert = new QMessageBox(success ? QMessageBox::Information : QMessageBox::Critical,
                                  Bundle::main().localizedString(QStringLiteral("Trov Support and Feedback")),
                                  text(success ? "feedback.messages.success" : "feedback.messages.failure"),
                                  QMessageBox::NoButton, window);
    alert->setObjectName(QStringLiteral("feedbackResultAlert"));
    alert->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    if (!success && !reason.isEmpty())
        alert->setInformativeText(reason);
    // open below returns at once, so the alert lives on the heap and deletes itself when closed.
    // What follows the user's answer belongs in the finished handler, not after open.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    m_resultAlert = alert;
    const QPointer<FeedbackViewController> weakSelf(this);
    connect(alert, &QMessageBox::finished, this, [weakSelf, success] {
        // After a success the window closes; after a failure the form stays
        // as it was, ready for another try.
        if (weakSelf && success)
            weakSelf->cancel();
    });
    alert->open();
}

// Closes the window around the form. When the view has no parent, window() returns the view
// itself, which is hidden instead.
void FeedbackViewController::cancel()
{
    if (QWidget *window = view()->window(); window && window != view())
        window->close();
    else
        view()->hide();
}

void FeedbackViewController::openUserGuide()
{
    // The form does not open the guide itself: it passes the request to its owner's callback, and
    // without one nothing happens.
    if (actionCompletion)
        actionCompletion(NavigationAction::plain(NavigationAction::Case::openUserGuide));
}

} // namespace vtt
