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

#include "foundation/AppLogger.h"
#include "foundation/UserSession.h"
#include "platform/Bundle.h"
#include "platform/OpenPanel.h"
#include "platform/ProgressIndicator.h"
#include "platform/Storyboard.h"
#include "platform/WindowController.h"
#include "ui/DropView.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/TextFields.h"

namespace vtt {

namespace {

constexpr int kFormWidth = 520;
constexpr int kMargin = 24;
const QColor kLinkColor(0, 147, 255);
const QColor kDropHighlight(228, 228, 235);
const QColor kBodyText(70, 70, 71);
const QColor kNoteText(110, 110, 115);

QFont font(const char *face, int points)
{
    return namedFont(QString::fromLatin1(face), points);
}

void setFonts(std::initializer_list<QWidget *> widgets, const QFont &value)
{
    for (QWidget *widget : widgets)
        if (widget)
            widget->setFont(value);
}

void setShown(std::initializer_list<QWidget *> widgets, bool shown)
{
    for (QWidget *widget : widgets)
        if (widget)
            widget->setVisible(shown);
}

QString text(const char *key)
{
    return Bundle::main().localizedString(QString::fromLatin1(key));
}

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
    layout->addWidget(choice, 1);
    auto *button = new QPushButton(QStringLiteral("⌄"), box);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(24, 24);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #6E6E73; }"));
    layout->addWidget(button);
    box->setFixedHeight(36);
    box->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The drop view's delegate: hands the form the files and the drag states.
class FeedbackViewController::DropTarget final : public DropViewDelegate {
public:
    explicit DropTarget(FeedbackViewController &form) : m_form(&form) {}
    void didDragItemWith(const QUrl &url) override
    {
        if (m_form)
            m_form->addAttachment(url);
    }
    void didStartDragSession() override
    {
        if (m_form && m_form->addImagesSourceView)
            m_form->addImagesSourceView->setBackgroundColor(kDropHighlight);
    }
    void didEndDragSession() override
    {
        if (m_form && m_form->addImagesSourceView)
            m_form->addImagesSourceView->setBackgroundColor(Qt::white);
    }

private:
    QPointer<FeedbackViewController> m_form;
};

// --- scene -------------------------------------------------------------------------------

namespace FeedbackScenes {

void registerScenes(UserApiServiceMaker makeUserApiService)
{
    Storyboard::registry(QString::fromLatin1(storyboardName))
        .registerScene(QString::fromLatin1(windowControllerIdentifier), [makeUserApiService] {
            auto controller = std::make_unique<WindowController>();
            controller->setContentViewController(std::make_unique<FeedbackViewController>(
                makeUserApiService ? makeUserApiService() : nullptr));
            auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                    Qt::WindowMinimizeButtonHint);
            window->setObjectName(QStringLiteral("FeedbackWindow"));
            window->setWindowTitle(Bundle::main().localizedString(QStringLiteral("Trov Support and Feedback")));
            controller->setWindow(window);
            // The window takes the form's size, which follows its choices.
            if (QLayout *layout = window->layout())
                layout->setSizeConstraint(QLayout::SetFixedSize);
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
    if (!m_unathorizedService)
        m_unathorizedService = std::shared_ptr<UnathorizedFeedbackServicing>(&UnathorizedFeedbackService::shared(),
                                                                             [](UnathorizedFeedbackServicing *) {});
    m_dropTarget = std::make_shared<DropTarget>(*this);
}

FeedbackViewController::~FeedbackViewController()
{
    AppLogger::log(QStringLiteral("deinit feedback controller"), AppLogger::LIFECYCLE);
}

bool FeedbackViewController::isSignedIn() const
{
    return UserSession::current() != nullptr;
}

QWidget *FeedbackViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("FeedbackView"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(246, 246, 248));
    view->setPalette(palette);
    auto *root = new QVBoxLayout(view);
    root->setContentsMargins(kMargin, 20, kMargin, 20);
    root->setSpacing(0);
    root->setSizeConstraint(QLayout::SetFixedSize);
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
    textView->setTabChangesFocus(true);
    textView->setFrameShape(QFrame::NoFrame);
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
    addImagesSourceView->setFixedHeight(defaultAttachmentsContainerHeight - 6 - 20);
    // The drop view fills the source view and holds its contents, so a file
    // dropped anywhere on it (label and button included) reaches it.
    auto *sourceFill = new QHBoxLayout(addImagesSourceView);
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
    addImageButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: #0093FF; font-size: 22px; }"
                       "QPushButton:disabled { color: #A0A0A8; }"));
    iconBox->addWidget(addImageButton);
    uploadDragDropImagesLabel = label(QStringLiteral("Drop PNG or JPEG images here, or click + to choose them"),
                                      destinationView, "uploadDragDropImagesLabel");
    source->addWidget(addImageIconContainerView);
    source->addWidget(uploadDragDropImagesLabel, 1);
    drop->addWidget(addImagesSourceView);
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
    QSizePolicy keepSpace = spinner->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    spinner->setSizePolicy(keepSpace);
    spinner->hide();
    attachmentMessageLabel = label(QString(), view, "attachmentMessageLabel");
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

    connect(sendButton, &QPushButton::clicked, this, [this] { send(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(userGuideButton, &QPushButton::clicked, this, [this] { openUserGuide(); });
    connect(selectSupportTypeButton, &QPushButton::clicked, this,
            [this] { showSupportTypeMenu(selectedSupportTypeView); });
    connect(selectCategoryButton, &QPushButton::clicked, this, [this] { showCategoryMenu(selectedCategoryView); });
    connect(addImageButton, &QPushButton::clicked, this, [this] { chooseImages(); });
    connect(textView, &QPlainTextEdit::textChanged, this, [this] { updateSendButton(); });
    connect(nameTextField, &QLineEdit::textChanged, this, [this] { readContactFields(); });
    connect(emailTextField, &QLineEdit::textChanged, this, [this] { readContactFields(); });
    return view;
}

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
        box->installEventFilter(this);
    }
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
    destinationView->expectedExt = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg")};
    destinationView->backgroundColor = Qt::transparent;
    destinationView->activeColor = Qt::transparent;
    destinationView->delegate = m_dropTarget;
    QPalette white = textView->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, kBodyText);
    textView->setPalette(white);
    textView->document()->setDocumentMargin(8);
}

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
    return ViewController::eventFilter(watched, event);
}

void FeedbackViewController::setUpCollectionView()
{
    collectionView->numberOfItems = [this] { return int(attachments.size()); };
    collectionView->configureItem = [this](FeedbackAttachmentCollectionViewItem &item, int index) {
        item.delegate = this;
        item.setAttachment(attachments.value(index));
    };
    collectionView->reloadData();
}

void FeedbackViewController::viewWillAppear()
{
    localizeTexts();
    const auto session = UserSession::current();
    if (session) {
        emailTextField->setText(session->credentials().email);
        email = session->credentials().email;
    }
    additionalInfoContainer->setHidden(session != nullptr);
    updateVisibility();
    updateHeights();
    updateSendButton();
}

void FeedbackViewController::viewDidAppear()
{
    // Typing starts where the user writes first: the name when signed out,
    // the description otherwise.
    if (isSignedIn())
        textView->setFocus(Qt::OtherFocusReason);
    else
        nameTextField->setFocus(Qt::OtherFocusReason);
}

void FeedbackViewController::localizeTexts()
{
    if (QWidget *window = view()->window(); window && window != view())
        window->setWindowTitle(Bundle::main().localizedString(QStringLiteral("Trov Support and Feedback")));
    nameLabel->setText(text("feedback.labels.name"));
    emailLabel->setText(text("feedback.labels.email"));
    nameTextField->setPlaceholderText(text("feedback.labels.namePlaceholder"));
    emailTextField->setPlaceholderText(text("feedback.labels.emailPlaceholder"));
    textView->setPlaceholderAttributedString(PlaceholderTextView::AttributedText{
        text("feedback.labels.bodyPlaceholder"), QColor(170, 170, 176), font("IBMPlexSans-Regular", 13)});
    sendButton->setText(text("feedback.buttons.send.title"));
    cancelButton->setText(text("feedback.buttons.cancel.title"));
}

// --- support type and category --------------------------------------------------------

std::unique_ptr<QMenu> FeedbackViewController::makeSupportTypeMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("supportTypeMenu"));
    menu->setFont(font("IBMPlexSans-Regular", 13));
    menu->addSeparator();
    for (FeedbackSupportType type : Feedback::choosableSupportTypes()) {
        QAction *item = menu->addAction(Feedback::title(type) + QString(98, QLatin1Char(' ')));
        item->setData(QVariant::fromValue(int(type)));
        item->setProperty("feedbackChoice", QStringLiteral("supportType"));
        connect(item, &QAction::triggered, this, [this, item] { selectSupportType(item); });
    }
    return menu;
}

std::unique_ptr<QMenu> FeedbackViewController::makeCategoryMenu()
{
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
    selectedCategory.reset();
    categoryDidChange();
    attachments.clear();
    collectionView->reloadData();
    updateSendButton();
    updateHeights();
    updateVisibility();
    updateHeights();
}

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
    return selectedSupportType == FeedbackSupportType::general || selectedCategory.has_value();
}

void FeedbackViewController::updateVisibility()
{
    view();
    const bool categories = Feedback::hasCategories(selectedSupportType);
    setShown({categoryLabel, selectedCategoryView, selectCategoryButton, m_categoryRow}, categories);
    const bool description = isDescriptionShown();
    setShown({scrollView, descriptionLabel, dragAndDropContainer, m_descriptionBlock}, description);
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
    if (!isViewLoaded() || !m_optionsArea || !m_spaceArea)
        return;
    // The options height counts the attachments area too, which this layout
    // keeps in the space below the description; the options area itself
    // takes the rest.
    const int attachmentsArea = textViewButtonsSpaceConstraint - (isSignedIn() ? loggedInSpaceValue : 0);
    const int optionsArea = isSignedIn() ? supportTypeConstraint - std::max(0, attachmentsArea) : supportTypeConstraint;
    m_optionsArea->setFixedHeight(std::max(0, optionsArea));
    m_spaceArea->setFixedHeight(isSignedIn() ? textViewButtonsSpaceConstraint : loggedInSpaceValue);
    // The form (and the window around it) take their new size at once.
    view()->layout()->activate();
    if (QWidget *window = view()->window(); window != view() && window->layout())
        window->layout()->activate();
}

bool FeedbackViewController::isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromLatin1(emailPattern)));
    return !text.isEmpty() && pattern.match(text).hasMatch();
}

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

void FeedbackViewController::updateSendButton()
{
    if (sendButton)
        sendButton->setEnabled(!isSending && validate() == ValidationResult::valid);
}

void FeedbackViewController::readContactFields()
{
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
    for (const QUrl &url : result.urls)
        addAttachment(url);
}

void FeedbackViewController::addAttachment(const QUrl &url)
{
    if (isSending)
        return;
    view();
    const FeedbackAttachmentLoad loaded = FeedbackAttachment::load(url);
    if (!loaded.attachment) {
        showAttachmentMessage(FeedbackAttachment::refusalMessage(*loaded.refusal, url));
        return;
    }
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
    isSending = sending;
    if (sending) {
        spinner->show();
        spinner->startAnimation();
    } else {
        spinner->stopAnimation();
        spinner->hide();
    }
    textView->setReadOnly(sending);
    for (QWidget *control : {static_cast<QWidget *>(cancelButton), static_cast<QWidget *>(nameTextField),
                             static_cast<QWidget *>(emailTextField), static_cast<QWidget *>(selectSupportTypeButton),
                             static_cast<QWidget *>(selectCategoryButton), static_cast<QWidget *>(addImageButton)})
        if (control)
            control->setEnabled(!sending);
    destinationView->isEnabled = !sending;
    updateSendButton();
}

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
    if (isSending || validate() != ValidationResult::valid)
        return;
    setSending(true);
    const QPointer<FeedbackViewController> weakSelf(this);
    const QString description = textView->toPlainText();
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
    m_unathorizedService->sendFeedback(email, description, name,
                                       [weakSelf](bool success, const std::optional<QJsonObject> &,
                                                  const std::optional<ApiError> &error) {
                                           if (weakSelf)
                                               weakSelf->finishSending(success,
                                                                       success ? QString() : failureReason(error));
                                       });
}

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

void FeedbackViewController::cancel()
{
    if (QWidget *window = view()->window(); window && window != view())
        window->close();
    else
        view()->hide();
}

void FeedbackViewController::openUserGuide()
{
    if (actionCompletion)
        actionCompletion(NavigationAction::plain(NavigationAction::Case::openUserGuide));
}

} // namespace vtt
