/*
 * Builds the support and feedback form and registers the scene that puts it in a window. loadView
 * creates the widgets and connects their signals, viewDidLoad then styles them and sets the first
 * visibility and heights, and viewWillAppear brings in the localized texts and the session's
 * e-mail address. Being signed in or not decides whether the contact fields show and where typing
 * starts. Files dropped on the form come in through a small delegate object, and clicks on the two
 * choice boxes through an event filter.
 */
#include "feedback/FeedbackViewController.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "feedback/FeedbackFormShared.h"
#include "foundation/AppLogger.h"
#include "foundation/UserSession.h"
#include "platform/Bundle.h"
#include "platform/ProgressIndicator.h"
#include "platform/ScreenPlaces.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "ui/DropView.h"
#include "ui/LayerView.h"
#include "ui/TextFields.h"

namespace vtt {

using namespace feedbackform;

namespace {

// The full width of the form, margins included: 520 less twice 24 leaves 472 for the contents.
constexpr int kFormWidth = 520;
constexpr int kMargin = 24;
const QColor kLinkColor(0, 147, 255);
const QColor kDropHighlight(228, 228, 235);
const QColor kBodyText(70, 70, 71);
const QColor kNoteText(110, 110, 115);

// Gives one font to a group of widgets. Null entries are skipped, so a list may name a widget that
// does not exist.
void setFonts(std::initializer_list<QWidget *> widgets, const QFont &value)
{
    for (QWidget *widget : widgets)
        if (widget)
            widget->setFont(value);
}

// The parent owns the label. The object name makes it possible to find the widget by name or
// address it in a style sheet.
QLabel *label(const QString &title, QWidget *parent, const char *objectName)
{
    auto *result = new QLabel(title, parent);
    result->setObjectName(QString::fromLatin1(objectName));
    return result;
}

// A white rounded box that shows the current choice and opens its menu.
QPushButton *chooserButton(LayerView *box, QLabel *choice, const char *objectName)
{
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 0, 8, 0);
    // The stretch of 1 gives the text all the spare width, which keeps the arrow button at the
    // right end of the box.
    layout->addWidget(choice, 1);
    auto *button = new QPushButton(QStringLiteral("⌄"), box);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(24, 24);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #6E6E73; }"));
    layout->addWidget(button);
    box->setFixedHeight(36);
    // The hand cursor covers the whole box and not just the arrow, because eventFilter opens the
    // menu for a click anywhere on it.
    box->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The drop view's delegate: hands the form the files and the drag states.
class FeedbackViewController::DropTarget final : public DropViewDelegate {
public:
    // Holds the form without owning it. The form in turn keeps this object in m_dropTarget, so an
    // owning pointer here would make a cycle that never frees either.
    explicit DropTarget(FeedbackViewController &form) : m_form(&form) {}
    void didDragItemWith(const QUrl &url) override
    {
        if (m_form)
            m_form->addAttachment(url);
    }
    // Colours the box around the drop view, not the drop view itself, which setUpViews makes
    // transparent so that this colour shows through.
    void didStartDragSession() override
    {
        if (m_form && m_form->addImagesSourceView)
            m_form->addImagesSourceView->setBackgroundColor(kDropHighlight);
    }
    // White is also the resting colour setUpViews gives the box; change both together, or the box
    // looks different after its first drag.
    void didEndDragSession() override
    {
        if (m_form && m_form->addImagesSourceView)
            m_form->addImagesSourceView->setBackgroundColor(Qt::white);
    }

private:
    // Becomes null when the form is destroyed, so a drag callback that comes later does nothing.
    QPointer<FeedbackViewController> m_form;
};

// --- scene -------------------------------------------------------------------------------

namespace FeedbackScenes {

// Registering builds nothing yet. The maker is copied into the factory and called when a scene is
// made, so each window gets its own controller and form; with an empty maker the form gets a null
// service.
void registerScenes(UserApiServiceMaker makeUserApiService)
{
    Storyboard::registry(QString::fromLatin1(storyboardName))
        .registerScene(QString::fromLatin1(windowControllerIdentifier), [makeUserApiService] {
            auto controller = std::make_unique<WindowController>();
            controller->setContentViewController(std::make_unique<FeedbackViewController>(
                makeUserApiService ? makeUserApiService() : nullptr));
            // The flags name the title bar, close and minimize buttons and leave out maximize,
            // which fits a window whose size is set by its contents.
            auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                    Qt::WindowMinimizeButtonHint);
            window->setObjectName(QStringLiteral("FeedbackWindow"));
            new ScreenKeeper(window); // within a screen, also when the screens change
            window->setWindowTitle(Bundle::main().localizedString(QStringLiteral("Trov Support and Feedback")));
            // Has to come before the layout is asked for: the bare QWidget made above has no
            // layout of its own.
            controller->setWindow(window);
            // The window takes the form's size, which follows its choices.
            if (QLayout *layout = window->layout())
                layout->setSizeConstraint(QLayout::SetFixedSize);
            // Ownership passes to whoever asked for the scene. Deleting the controller through
            // QObject works because QObject has a virtual destructor.
            return std::unique_ptr<QObject>(controller.release());
        });
}

} // namespace FeedbackScenes

// --- form --------------------------------------------------------------------------------

FeedbackViewController::FeedbackViewController(std::shared_ptr<UserFeedbackServicing> userApi,
                                               std::shared_ptr<UnathorizedFeedbackServicing> unathorizedService,
                                               QObject *parent)
    : ViewController(parent), userApiService(std::move(userApi)), m_unathorizedService(std::move(unathorizedService))
{
    // Without a service of its own the form falls back on the shared one. The empty deleter makes
    // the shared_ptr a plain reference: the shared object is not the form's to delete, and the
    // default deleter would destroy it along with the form.
    if (!m_unathorizedService)
        m_unathorizedService = std::shared_ptr<UnathorizedFeedbackServicing>(&UnathorizedFeedbackService::shared(),
                                                                             [](UnathorizedFeedbackServicing *) {});
    // Made before there is any view; setUpViews later hands it to the drop view.
    m_dropTarget = std::make_shared<DropTarget>(*this);
}

FeedbackViewController::~FeedbackViewController()
{
    AppLogger::log(QStringLiteral("deinit feedback controller"), AppLogger::LIFECYCLE);
}

// Asks the session anew on each call and stores nothing, so the answer can change between two
// appearances of the form.
bool FeedbackViewController::isSignedIn() const
{
    return UserSession::current() != nullptr;
}

// Builds the tree from top to bottom in the order the user sees it. The returned view has no
// parent, so the caller must take it over; the other widgets belong to it through their parents.
// Fonts and most colours follow in setUpViews, and several labels and both buttons stay without
// text until later.
QWidget *FeedbackViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("FeedbackView"));
    // Without this a child widget does not paint its palette's window colour, and the grey set
    // below would not show.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(246, 246, 248));
    view->setPalette(palette);
    auto *root = new QVBoxLayout(view);
    root->setContentsMargins(kMargin, 20, kMargin, 20);
    root->setSpacing(0);
    // Ties the view's size to the layout's size hint. Hiding a row or changing a fixed height
    // therefore resizes the form at once, and the user cannot resize it by hand.
    root->setSizeConstraint(QLayout::SetFixedSize);
    // An item 472 wide and 0 high. With the two margins it keeps the form at no less than 520,
    // whichever rows are hidden.
    root->addSpacerItem(new QSpacerItem(kFormWidth - 2 * kMargin, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));

    // Where to look first.
    headLabel = label(QStringLiteral("Need help?"), view, "headLabel");
    label1 = label(QStringLiteral("Many answers are already in the user guide."), view, "label1");
    userGuideButton = makeTextButton(QStringLiteral("Open the user guide"), 11, kLinkColor, view);
    userGuideButton->setObjectName(QStringLiteral("userGuideButton"));
    label2 = label(QStringLiteral("It also explains every shortcut and output format."), view, "label2");
    root->addWidget(headLabel);
    root->addSpacing(6);
    auto *guideRow = new QHBoxLayout;
    guideRow->setSpacing(4);
    guideRow->addWidget(label1);
    guideRow->addWidget(userGuideButton);
    guideRow->addStretch();
    root->addLayout(guideRow);
    root->addWidget(label2);
    root->addSpacing(18);
    head2Label = label(QStringLiteral("Send us a message"), view, "head2Label");
    label11 = label(QStringLiteral("We read every message and answer by e-mail."), view, "label11");
    root->addWidget(head2Label);
    root->addSpacing(4);
    root->addWidget(label11);
    root->addSpacing(14);

    // Contact fields (signed out only).
    additionalInfoContainer = new QWidget(view);
    additionalInfoContainer->setObjectName(QStringLiteral("additionalInfoContainer"));
    auto *contact = new QGridLayout(additionalInfoContainer);
    contact->setContentsMargins(0, 0, 0, 12);
    contact->setHorizontalSpacing(12);
    contact->setVerticalSpacing(8);
    nameLabel = label(QString(), additionalInfoContainer, "nameLabel");
    emailLabel = label(QString(), additionalInfoContainer, "emailLabel");
    nameTextField = new QLineEdit(additionalInfoContainer);
    nameTextField->setObjectName(QStringLiteral("nameTextField"));
    emailTextField = new QLineEdit(additionalInfoContainer);
    emailTextField->setObjectName(QStringLiteral("emailTextField"));
    // Each field is named by its label for screen readers.
    nameLabel->setBuddy(nameTextField);
    emailLabel->setBuddy(emailTextField);
    emailDescriptionLabel = label(QStringLiteral("We answer to this address and use it for nothing else."),
                                  additionalInfoContainer, "emailDescriptionLabel");
    contact->addWidget(nameLabel, 0, 0);
    contact->addWidget(nameTextField, 0, 1);
    contact->addWidget(emailLabel, 1, 0);
    contact->addWidget(emailTextField, 1, 1);
    contact->addWidget(emailDescriptionLabel, 2, 1);
    root->addWidget(additionalInfoContainer);

    // Support type row.
    m_supportTypeRow = new QWidget(view);
    auto *typeRow = new QVBoxLayout(m_supportTypeRow);
    // The gap of 14 belongs to the row and not to the root layout, so it disappears with the row
    // when that is hidden.
    typeRow->setContentsMargins(0, 0, 0, 14);
    typeRow->setSpacing(6);
    supportTypeLabel = label(QStringLiteral("Support type"), m_supportTypeRow, "supportTypeLabel");
    selectedSupportTypeView = new LayerView(m_supportTypeRow);
    selectedSupportTypeView->setObjectName(QStringLiteral("selectedSupportTypeView"));
    selectedSupportTypeLabel = label(QString(), selectedSupportTypeView, "selectedSupportTypeLabel");
    selectSupportTypeButton = chooserButton(selectedSupportTypeView, selectedSupportTypeLabel, "selectSupportTypeButton");
    typeRow->addWidget(supportTypeLabel);
    typeRow->addWidget(selectedSupportTypeView);
    root->addWidget(m_supportTypeRow);

    // The options area: category row and description.
    m_optionsArea = new QWidget(view);
    m_optionsArea->setObjectName(QStringLiteral("optionsArea"));
    auto *options = new QVBoxLayout(m_optionsArea);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(0);
    m_categoryRow = new QWidget(m_optionsArea);
    m_categoryRow->setFixedHeight(categoryFieldHeight);
    auto *categoryRow = new QVBoxLayout(m_categoryRow);
    categoryRow->setContentsMargins(0, 0, 0, 0);
    categoryRow->setSpacing(6);
    categoryLabel = label(QString(), m_categoryRow, "categoryLabel");
    selectedCategoryView = new LayerView(m_categoryRow);
    selectedCategoryView->setObjectName(QStringLiteral("selectedCategoryView"));
    selectedCategoryLabel = label(QString(), selectedCategoryView, "selectedCategoryLabel");
    selectCategoryButton = chooserButton(selectedCategoryView, selectedCategoryLabel, "selectCategoryButton");
    categoryRow->addWidget(categoryLabel);
    categoryRow->addWidget(selectedCategoryView);
    // The row has a fixed height; the stretch takes what is left over and keeps the label and box
    // together at the top.
    categoryRow->addStretch();
    options->addWidget(m_categoryRow);
    m_descriptionBlock = new QWidget(m_optionsArea);
    m_descriptionBlock->setFixedHeight(descriptionFieldHeight);
    auto *description = new QVBoxLayout(m_descriptionBlock);
    description->setContentsMargins(0, 0, 0, 0);
    description->setSpacing(6);
    descriptionLabel = label(QString(), m_descriptionBlock, "descriptionLabel");
    textView = new PlaceholderTextView(m_descriptionBlock);
    textView->setObjectName(QStringLiteral("descriptionTextView"));
    // Tab moves on to the next control instead of putting a tab character into the message, so the
    // form can be used from the keyboard.
    textView->setTabChangesFocus(true);
    descriptionLabel->setBuddy(textView);
    textView->setFrameShape(QFrame::NoFrame);
    // A QPlainTextEdit is its own scroll area, so both members point to the same widget.
    scrollView = textView;
    description->addWidget(descriptionLabel);
    description->addWidget(textView, 1);
    options->addWidget(m_descriptionBlock);
    options->addStretch();
    root->addWidget(m_optionsArea);

    // The space between description and buttons, with the attachments area.
    m_spaceArea = new QWidget(view);
    m_spaceArea->setObjectName(QStringLiteral("attachmentsSpace"));
    auto *space = new QVBoxLayout(m_spaceArea);
    // The options area ends with the attachments space; the attachments
    // follow at once and the buttons 20 pt below them.
    space->setContentsMargins(0, 0, 0, 0);
    space->setSpacing(0);
    dragAndDropContainer = new QWidget(m_spaceArea);
    dragAndDropContainer->setObjectName(QStringLiteral("dragAndDropContainer"));
    auto *drop = new QVBoxLayout(dragAndDropContainer);
    drop->setContentsMargins(0, 0, 0, 0);
    drop->setSpacing(6);
    attachmentsLabel = label(QStringLiteral("Attachments"), dragAndDropContainer, "attachmentsLabel");
    drop->addWidget(attachmentsLabel);
    addImagesSourceView = new LayerView(dragAndDropContainer);
    addImagesSourceView->setObjectName(QStringLiteral("addImagesSourceView"));
    // The height is derived from the container's default height and fixed, so the box keeps its
    // size whatever happens to the picture list below it.
    addImagesSourceView->setFixedHeight(defaultAttachmentsContainerHeight - 6 - 20);
    // The drop view fills the source view and holds its contents, so a file
    // dropped anywhere on it (label and button included) reaches it.
    auto *sourceFill = new QHBoxLayout(addImagesSourceView);
    // The margin of 1 leaves the box's border, which setUpViews makes 1 wide, uncovered by the
    // drop view.
    sourceFill->setContentsMargins(1, 1, 1, 1);
    destinationView = new DropView(addImagesSourceView);
    destinationView->setObjectName(QStringLiteral("destinationView"));
    sourceFill->addWidget(destinationView);
    auto *source = new QHBoxLayout(destinationView);
    source->setContentsMargins(12, 8, 12, 8);
    source->setSpacing(12);
    addImageIconContainerView = new LayerView(destinationView);
    addImageIconContainerView->setObjectName(QStringLiteral("addImageIconContainerView"));
    addImageIconContainerView->setFixedSize(40, 40);
    auto *iconBox = new QHBoxLayout(addImageIconContainerView);
    iconBox->setContentsMargins(0, 0, 0, 0);
    addImageButton = new QPushButton(QStringLiteral("+"), addImageIconContainerView);
    addImageButton->setObjectName(QStringLiteral("addImageButton"));
    addImageButton->setFlat(true);
    addImageButton->setCursor(Qt::PointingHandCursor);
    addImageButton->setToolTip(QStringLiteral("Choose images"));
    // A style sheet replaces the native drawing of the button, so the disabled look needs its own
    // rule; otherwise the plus sign would stay blue when it cannot be clicked.
    addImageButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: #0093FF; font-size: 22px; }"
                       "QPushButton:disabled { color: #A0A0A8; }"));
    iconBox->addWidget(addImageButton);
    uploadDragDropImagesLabel = label(QStringLiteral("Drop PNG or JPEG images here, or click + to choose them"),
                                      destinationView, "uploadDragDropImagesLabel");
    source->addWidget(addImageIconContainerView);
    source->addWidget(uploadDragDropImagesLabel, 1);
    drop->addWidget(addImagesSourceView);
    // Stays empty until setUpCollectionView gives it its two callbacks.
    collectionView = new FeedbackAttachmentCollectionView(dragAndDropContainer);
    collectionView->setObjectName(QStringLiteral("collectionView"));
    collectionView->setFixedHeight(attachmentItemsFieldHeight);
    drop->addWidget(collectionView);
    drop->addStretch();
    space->addWidget(dragAndDropContainer);
    space->addStretch();
    root->addWidget(m_spaceArea);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    spinner = new ProgressIndicator(view);
    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setStyle(ProgressIndicator::Style::spinning);
    spinner->setControlSize(ProgressIndicator::ControlSize::small);
    // Lets the hidden spinner keep its place in the row, so its neighbours do not jump when it
    // appears. sizePolicy returns a copy, which is why the changed policy has to be set again.
    QSizePolicy keepSpace = spinner->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    spinner->setSizePolicy(keepSpace);
    spinner->hide();
    attachmentMessageLabel = label(QString(), view, "attachmentMessageLabel");
    // Wrapping at a fixed width of 250 makes a long message grow downwards. On one line it would
    // widen the row, and with it the whole form, since the layout follows its contents.
    attachmentMessageLabel->setWordWrap(true);
    attachmentMessageLabel->setFixedWidth(250);
    setTextColor(attachmentMessageLabel, QColor(200, 40, 40));
    attachmentMessageLabel->hide();
    cancelButton = new QPushButton(view);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    sendButton = new QPushButton(view);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setDefault(true);
    buttons->addWidget(spinner);
    buttons->addWidget(attachmentMessageLabel);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(sendButton);
    root->addLayout(buttons);

    // The signals are connected once all the widgets exist, so setting them up above triggers no
    // handler. Naming this as the context drops the connections when the controller is destroyed.
    connect(sendButton, &QPushButton::clicked, this, [this] { send(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(userGuideButton, &QPushButton::clicked, this, [this] { openUserGuide(); });
    connect(selectSupportTypeButton, &QPushButton::clicked, this,
            [this] { showSupportTypeMenu(selectedSupportTypeView); });
    connect(selectCategoryButton, &QPushButton::clicked, this, [this] { showCategoryMenu(selectedCategoryView); });
    connect(addImageButton, &QPushButton::clicked, this, [this] { chooseImages(); });
    // Typing in the message goes straight to updateSendButton, while both contact fields go
    // through readContactFields.
    connect(textView, &QPlainTextEdit::textChanged, this, [this] { updateSendButton(); });
    connect(nameTextField, &QLineEdit::textChanged, this, [this] { readContactFields(); });
    connect(emailTextField, &QLineEdit::textChanged, this, [this] { readContactFields(); });
    return view;
}

// Needs the widgets loadView has made, since setUpViews uses many of them without a null check.
// Visibility, heights and the send button are brought up to date again in viewWillAppear, because
// the session may have changed by then.
void FeedbackViewController::viewDidLoad()
{
    textViewButtonsSpaceConstraint = isSignedIn() ? loggedInSpaceValue : loggedOutSpaceValue;
    setUpViews();
    updateVisibility();
    updateHeights();
    setUpCollectionView();
    updateSendButton();
}

void FeedbackViewController::setUpViews()
{
    // Fonts go by role: 14 for headings, 11 for notes, 13 for fields, choices and buttons, and 12
    // for the drop hint.
    setFonts({headLabel, head2Label}, font("IBMPlexSans-SemiBold", 14));
    setFonts({label1, label2, label11, userGuideButton, emailDescriptionLabel, attachmentMessageLabel},
             font("IBMPlexSans-Regular", 11));
    setFonts({nameLabel, emailLabel, nameTextField, emailTextField, sendButton, cancelButton, textView,
              supportTypeLabel, selectedSupportTypeLabel, categoryLabel, selectedCategoryLabel, descriptionLabel,
              attachmentsLabel},
             font("IBMPlexSans-Regular", 13));
    setFonts({uploadDragDropImagesLabel}, font("IBMPlexSans-Regular", 12));
    for (QLabel *note : {label1.data(), label2.data(), label11.data(), emailDescriptionLabel.data(),
                         uploadDragDropImagesLabel.data()})
        if (note)
            setTextColor(note, kNoteText);
    for (LayerView *box : {selectedSupportTypeView.data(), selectedCategoryView.data()}) {
        box->setBackgroundColor(Qt::white);
        box->setCornerRadius(6);
        // Sends the box's events through eventFilter, which makes the whole box act as a button.
        box->installEventFilter(this);
    }
    // The choice's text lets the mouse through, so a click on it lands on the box that eventFilter
    // watches.
    for (QLabel *choice : {selectedSupportTypeLabel.data(), selectedCategoryLabel.data()})
        choice->setAttribute(Qt::WA_TransparentForMouseEvents);
    addImageIconContainerView->setBackgroundColor(Qt::white);
    addImageIconContainerView->setBorderWidth(1);
    addImageIconContainerView->setBorderColor(kDropHighlight);
    addImageIconContainerView->setCornerRadius(6);
    addImagesSourceView->setBackgroundColor(Qt::white);
    addImagesSourceView->setCornerRadius(6);
    addImagesSourceView->setBorderWidth(1);
    addImagesSourceView->setBorderColor(QColor(246, 246, 248));
    // These are file name extensions, whereas FeedbackAttachment::load goes by the contents of the
    // file.
    destinationView->expectedExt = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg")};
    // Both colours are transparent because the drop view covers the box behind it; the white and
    // the drag highlight are painted by that box.
    destinationView->backgroundColor = Qt::transparent;
    destinationView->activeColor = Qt::transparent;
    destinationView->delegate = m_dropTarget;
    // For a text edit the Base role is the background. The palette is copied, changed and set back
    // so that its other roles stay as they were.
    QPalette white = textView->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, kBodyText);
    textView->setPalette(white);
    // The edit has no frame, so this margin is what keeps the text off the edge of its white area.
    textView->document()->setDocumentMargin(8);
}

// Opens the matching menu when the mouse is released on a choice box, and returns true so that the
// event goes no further. While a report is being sent the boxes do not react here. The arrow
// buttons do not need this path; their clicked signals open the same menus.
bool FeedbackViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && !isSending) {
        if (watched == selectedSupportTypeView.data()) {
            showSupportTypeMenu(selectedSupportTypeView);
            return true;
        }
        if (watched == selectedCategoryView.data()) {
            showCategoryMenu(selectedCategoryView);
            return true;
        }
    }
    // Whatever is not handled above, including a release during sending, goes on to the base
    // class.
    return ViewController::eventFilter(watched, event);
}

void FeedbackViewController::setUpCollectionView()
{
    // The callbacks read the attachments at the time of the call and keep no copy, so the view
    // must be reloaded after the list changes.
    collectionView->numberOfItems = [this] { return int(attachments.size()); };
    collectionView->configureItem = [this](FeedbackAttachmentCollectionViewItem &item, int index) {
        item.delegate = this;
        // value gives an empty attachment for an index outside the list, where indexing with at or
        // [] would be an error.
        item.setAttachment(attachments.value(index));
    };
    // Comes last, because the reload relies on the callbacks set above.
    collectionView->reloadData();
}

// Fetches the session again, since a user may have signed in or out after viewDidLoad. When signed
// out, the e-mail field and email are left as they are, so an address already typed is kept.
void FeedbackViewController::viewWillAppear()
{
    localizeTexts();
    const auto session = UserSession::current();
    if (session) {
        // Setting a different text fires textChanged and so runs readContactFields; setting the
        // same text fires nothing. The assignment to email below holds in both cases.
        emailTextField->setText(session->credentials().email);
        email = session->credentials().email;
    }
    // With a session the address comes from the account, so the contact fields are hidden; without
    // one they are shown.
    additionalInfoContainer->setHidden(session != nullptr);
    updateVisibility();
    updateHeights();
    updateSendButton();
}

// Relies on viewWillAppear having run: signed in, the name field lies in a hidden container and
// could not take the typing.
void FeedbackViewController::viewDidAppear()
{
    // Typing starts where the user writes first: the name when signed out,
    // the description otherwise.
    if (isSignedIn())
        textView->setFocus(Qt::OtherFocusReason);
    else
        nameTextField->setFocus(Qt::OtherFocusReason);
}

// Fills in the contact labels, placeholders and button titles that loadView left empty. Runs at
// each viewWillAppear, so the texts are looked up again whenever the form is shown.
void FeedbackViewController::localizeTexts()
{
    // A view that is not inside a window is its own window() in Qt. The second test skips that
    // case, so the title is set on a real enclosing window and not on the form.
    if (QWidget *window = view()->window(); window && window != view())
        window->setWindowTitle(Bundle::main().localizedString(QStringLiteral("Trov Support and Feedback")));
    nameLabel->setText(text("feedback.labels.name"));
    emailLabel->setText(text("feedback.labels.email"));
    nameTextField->setPlaceholderText(text("feedback.labels.namePlaceholder"));
    emailTextField->setPlaceholderText(text("feedback.labels.emailPlaceholder"));
    // Uses the same font and size as setUpViews gives the text view, so hint and typed text look
    // alike except for the lighter grey.
    textView->setPlaceholderAttributedString(PlaceholderTextView::AttributedText{
        text("feedback.labels.bodyPlaceholder"), QColor(170, 170, 176), font("IBMPlexSans-Regular", 13)});
    sendButton->setText(text("feedback.buttons.send.title"));
    cancelButton->setText(text("feedback.buttons.cancel.title"));
}

} // namespace vtt
