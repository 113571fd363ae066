/*
 * Builds the navigation bar with a container under it, and shows one embedded screen at a time
 * according to the navigation state. Loading the view creates the controls, then the child
 * screens, and then applies the list state. After that setNavigationState() is the way in: it
 * stores the state, and applyState() updates the buttons and swaps the screen. Clicks do not
 * change the state here; most are raised as actions to a completion, whose owner may answer with a
 * new state. The child screens are kept and reused, while a usage notice is made anew each time
 * and dropped afterwards.
 */
#include "result/TrovNavigationViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Bundle.h"
#include "platform/Images.h"
#include "platform/Storyboard.h"
#include "result/TrovNavigationShared.h"
#include "store/TrovRemoteDataSource.h"
#include "ui/ButtonImages.h"
#include "ui/Fonts.h"
#include "ui/FocusRing.h"
#include "ui/LayerView.h"
#include "ui/SearchField.h"
#include "ui/SettingsControls.h"

namespace vtt {

using namespace trovnavigation;

namespace {

// A QIcon cannot tell which image name it came from, so setImage() keeps the name on the button
// under this property and imageNameOf() reads it back.
const char *const kImageNameProperty = "imageName";

QString navigationText(const char *key, const char *defaultText)
{
    // The key is plain Latin-1, while the default text is read as UTF-8 and may hold other
    // characters.
    return ApplicationController::localization().localized(QString::fromLatin1(key), QString::fromUtf8(defaultText));
}

// The parent owns the button. The fixed 32 pixel square leaves 5 pixels on each side of the 22
// pixel icon, and the dot on the list button is placed by that size.
QPushButton *makeIconButton(QWidget *parent, const char *objectName)
{
    auto *button = new FocusRingButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

QString navigationBundleText(const char *key, const char *english)
{
    // Reads from the main bundle, not from the app's own localization that navigationText() uses,
    // so localize() does not refresh these texts.
    return Bundle::main().localizedString(key, english);
}

// The short view in the place of a screen that this build has not got yet.
class UnavailableScreen final : public ViewController {
public:
    explicit UnavailableScreen(QString what) : m_what(std::move(what)) {}

protected:
    // The two equal stretches keep the label in the middle at any height. With "This part" as the
    // name, the label reads "This part is not available yet."
    QWidget *loadView() override
    {
        auto *view = new QWidget();
        view->setObjectName(QStringLiteral("unavailableScreen"));
        auto *column = new QVBoxLayout(view);
        auto *label = new QLabel(navigationBundleText("notice.notAvailableYet.format", "%1 is not available yet.").arg(m_what), view);
        label->setObjectName(QStringLiteral("unavailableLabel"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
        label->setStyleSheet(QStringLiteral("color: #464647;"));
        column->addStretch(1);
        column->addWidget(label);
        column->addStretch(1);
        return view;
    }

private:
    QString m_what;
};

QString part(const char *key)
{
    // A part without a translated name is called "This part", so the sentence built from it still
    // reads well.
    return navigationBundleText(key, "This part");
}

} // namespace

// Makes no widgets: the parts are only stored here and used by setupChildControllers() once the
// view loads.
TrovNavigationViewController::TrovNavigationViewController(NavigationBarParts parts, QObject *parent)
    : ViewController(parent), m_parts(std::move(parts))
{
}

TrovNavigationViewController::~TrovNavigationViewController()
{
    *m_alive = false;
    // The timer and the observers go first, so that neither calls into a half destroyed object.
    // The embedded view then leaves the container, because Qt deletes a widget's children with it
    // and the screen has its own hold on that view.
    invalidateSearchTimer();
    NotificationCenter::defaultCenter().removeObservers(this);
    removeEmbeddedController();
}

// --- view -------------------------------------------------------------------------------------

QWidget *TrovNavigationViewController::loadView()
{
    // Has to stay a LayerView, since setupViews() casts view() back to that type without a check.
    auto *root = new LayerView();
    root->setObjectName(QStringLiteral("navigationView"));
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_topView = new QWidget(root);
    m_topView->setObjectName(QStringLiteral("topView"));
    // The margins of 8 above and below leave 36 pixels, enough for the 32 pixel buttons.
    m_topView->setFixedHeight(52);
    auto *row = new QHBoxLayout(m_topView);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);
    m_takeScreenshotButton = makeIconButton(m_topView, "takeScreenshotButton");
    m_uploadImageButton = makeIconButton(m_topView, "uploadImageButton");
    m_editorButton = makeIconButton(m_topView, "editorButton");
    m_canvasButton = makeIconButton(m_topView, "canvasButton");
    m_listButton = makeIconButton(m_topView, "listButton");
    m_pdfButton = makeIconButton(m_topView, "pdfButton");
    for (QPushButton *button : {m_takeScreenshotButton.data(), m_uploadImageButton.data(), m_editorButton.data(),
                                m_canvasButton.data(), m_listButton.data(), m_pdfButton.data()})
        row->addWidget(button);
    // The dot sits on the list button's top right corner.
    m_newTrovsNotificationView = new LayerView(m_listButton);
    m_newTrovsNotificationView->setObjectName(QStringLiteral("newTrovsNotificationView"));
    // The dot is a plain child of the button and in no layout, so its place is fixed: it ends at
    // 24 + 6 = 30 of the button's 32 pixels.
    m_newTrovsNotificationView->setGeometry(24, 3, 6, 6);
    row->addSpacing(12);

    m_searchField = new SearchField(m_topView);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setFixedHeight(28);
    m_searchField->setMinimumWidth(260);
    row->addWidget(m_searchField, 1);
    m_editorRenderingModeSegmentedControl = new SegmentedControl(m_topView);
    m_editorRenderingModeSegmentedControl->setObjectName(QStringLiteral("editorRenderingModeSegmentedControl"));
    // The order matters: segment 0 is Markdown and segment 1 is LaTeX in applyState(),
    // applyEditorRenderingMode() and localize() too.
    m_editorRenderingModeSegmentedControl->setSegments({QStringLiteral("Markdown"), QStringLiteral("LaTeX")});
    row->addWidget(m_editorRenderingModeSegmentedControl);
    // The clear button is an action, not a third mode: round, frameless and
    // set apart from the switch.
    auto *clearEditorButton = new FocusRingButton(m_topView);
    // Half of the 28 pixel side, so the focus ring follows the round shape that the style sheet
    // gives the button.
    clearEditorButton->setFocusRingRadius(14);
    m_clearEditorButton = clearEditorButton;
    m_clearEditorButton->setObjectName(QStringLiteral("clearEditorButton"));
    // Stays disabled until updateClearEditorButton() is told of some text.
    m_clearEditorButton->setEnabled(false);
    m_clearEditorButton->setFlat(true);
    m_clearEditorButton->setFixedSize(28, 28);
    m_clearEditorButton->setCursor(Qt::PointingHandCursor);
    m_clearEditorButton->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; border-radius: 14px; background: transparent; color: #7D829C; font-size: 15px; }"
        "QPushButton:hover { background: rgb(236, 236, 240); color: #464647; }"
        "QPushButton:pressed { background: rgb(222, 222, 228); }"
        "QPushButton:disabled { color: rgb(200, 201, 210); }"));
    row->addSpacing(12);
    row->addWidget(m_clearEditorButton);
    // While the search field is visible, its stretch of 1 takes the spare width and this spacer
    // gets none. In states that hide the field, the spacer takes over and keeps the following
    // buttons at the right edge.
    row->addStretch(0);
    row->addSpacing(12);

    m_openTrovWebButton = makeIconButton(m_topView, "openTrovWebButton");
    m_deleteAllButton = makeIconButton(m_topView, "deleteAllButton");
    m_attachWindowButton = makeIconButton(m_topView, "attachWindowButton");
    m_closePDFTabButton = makeIconButton(m_topView, "closePDFTabButton");
    m_moreForPDFTabButton = makeIconButton(m_topView, "moreForPDFTabButton");
    m_moreButton = makeIconButton(m_topView, "moreButton");
    for (QPushButton *button : {m_openTrovWebButton.data(), m_deleteAllButton.data(), m_attachWindowButton.data(),
                                m_closePDFTabButton.data(), m_moreForPDFTabButton.data(), m_moreButton.data()})
        row->addWidget(button);
    column->addWidget(m_topView);

    m_separatorView = new LayerView(root);
    m_separatorView->setObjectName(QStringLiteral("separatorView"));
    m_separatorView->setFixedHeight(1);
    column->addWidget(m_separatorView);

    m_containerView = new QWidget(root);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_containerView->setMinimumHeight(480);
    m_containerLayout = new QVBoxLayout(m_containerView);
    m_containerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_containerView, 1);

    // Images the buttons start with; the state gives its own ones.
    setImage(m_takeScreenshotButton, QStringLiteral("take_scrennshot_icon"));
    setImage(m_uploadImageButton, QStringLiteral("upload_image_icon"));
    setImage(m_editorButton, QStringLiteral("type_trov_icon"));
    setImage(m_canvasButton, QStringLiteral("draw_canvas_icon"));
    setImage(m_listButton, QStringLiteral("list_icon"));
    setImage(m_pdfButton, QStringLiteral("pdf_conversion_icon"));
    // updateControls() does not set the images of this button, the delete button or the close
    // button. What they get here stays until a hover changes it.
    setImage(m_openTrovWebButton, NavigationButton(NavigationButton::openTrovWeb).normalImageName());
    setImage(m_deleteAllButton, NavigationButton(NavigationButton::deleteAll).normalImageName());
    setImage(m_attachWindowButton, QStringLiteral("StatusBarButtonImage2"));
    setImage(m_closePDFTabButton, NavigationButton(NavigationButton::closePDFTab).normalImageName());
    setImage(m_moreForPDFTabButton, QStringLiteral("more_icon"));
    setImage(m_moreButton, QStringLiteral("more_icon"));
    m_clearEditorButton->setText(QStringLiteral("\u2715"));

    connect(m_takeScreenshotButton, &QPushButton::clicked, this, [this] { onTakeScreenshot(); });
    connect(m_uploadImageButton, &QPushButton::clicked, this, [this] { onUploadImage(); });
    connect(m_editorButton, &QPushButton::clicked, this, [this] { onEditor(); });
    connect(m_canvasButton, &QPushButton::clicked, this, [this] { onCanvas(); });
    connect(m_listButton, &QPushButton::clicked, this, [this] { onList(); });
    connect(m_pdfButton, &QPushButton::clicked, this, [this] { onPDFList(); });
    connect(m_openTrovWebButton, &QPushButton::clicked, this, [this] { onOpenTrovWeb(); });
    connect(m_closePDFTabButton, &QPushButton::clicked, this, [this] { onClosePDFTab(); });
    connect(m_attachWindowButton, &QPushButton::clicked, this, [this] { onAttachWindow(); });
    connect(m_deleteAllButton, &QPushButton::clicked, this, [this] { onDeleteAll(); });
    connect(m_clearEditorButton, &QPushButton::clicked, this, [this] { onClearEditor(); });
    connect(m_moreButton, &QPushButton::clicked, this, [this] { menuDidClick(m_moreButton); });
    connect(m_moreForPDFTabButton, &QPushButton::clicked, this, [this] { menuDidClick(m_moreForPDFTabButton); });
    connect(m_editorRenderingModeSegmentedControl, &SegmentedControl::activated, this,
            [this](int) { onChangeEditorType(); });
    // textEdited reports the user's typing and not setText(), so the query that applyState()
    // writes into the field does not start another search.
    connect(m_searchField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { onSearch(); });
    // eventFilter() needs both: the field for Escape, and the root for the resizes that the
    // confirmation overlays follow.
    m_searchField->installEventFilter(this);
    root->installEventFilter(this);
    return root;
}

void TrovNavigationViewController::viewDidLoad()
{
    // The order counts. The controls come from loadView, and the child screens must exist before
    // the list state, which embeds one of them and resets another.
    setupViews();
    setupTrackingAreas();
    setupChildControllers();
    localize();
    setNavigationState(TrovNavigationState::list());
    // Hidden until a notification about the count lets updateNewTrovsNotificationView() decide.
    m_newTrovsNotificationView->hide();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The handlers touch widgets, which Qt allows only on the main thread, while a notification
    // may be posted from another one.
    const auto onMain = NotificationCenter::Delivery::MainQueue;
    const std::weak_ptr<bool> alive = m_alive;
    // Wraps a method so that a notification still waiting in the main queue does not reach a
    // controller that is gone: the weak pointer no longer locks once the flag has no owner, and
    // the method is not called.
    auto guarded = [this, alive](void (TrovNavigationViewController::*method)()) {
        return [this, alive, method](const Notification &) {
            if (alive.lock())
                (this->*method)();
        };
    };
    // The last argument names the observer's owner, by which the destructor removes them all in
    // one call.
    center.addObserver(TrovSyncProgress::didFinishSyncronizationTaskNotification, guarded(&TrovNavigationViewController::stopSyncingAnimation),
                       {}, onMain, this);
    center.addObserver(TrovSyncProgress::didStartFirstSyncronizationTaskNotificationName,
                       guarded(&TrovNavigationViewController::startSyncingAnimation), {}, onMain, this);
    // Items that arrive while the user is looking at the list count as seen at once, so they leave
    // no dot behind.
    center.addObserver(TrovRemoteDataSource::didGetNewTrovsNotificationName,
                       guarded(&TrovNavigationViewController::resetNewTrovsNotificationViewToDefaultIfVisible), {},
                       onMain, this);
    center.addObserver(QString::fromLatin1(ApplicationController::didUpdateNewUnpresentedTrovsCountNotificationName),
                       guarded(&TrovNavigationViewController::updateNewTrovsNotificationView), {}, onMain, this);
    center.addObserver(VantrelLocalization::didChangeLanguageNotificationName,
                       guarded(&TrovNavigationViewController::localize), {}, onMain, this);
}

void TrovNavigationViewController::setupViews()
{
    auto *root = static_cast<LayerView *>(view());
    root->setBackgroundColor(Qt::white);
    static_cast<LayerView *>(m_separatorView.data())->setBackgroundColor(ColorPalette::vantrelDark2Alpha10());
    // The control does not hand out its segments, so they are found as its child buttons. Equal
    // widths keep the switch from changing size with the language.
    for (QAbstractButton *segment : m_editorRenderingModeSegmentedControl->findChildren<QAbstractButton *>())
        segment->setFixedWidth(90);
    auto *dot = static_cast<LayerView *>(m_newTrovsNotificationView.data());
    dot->setBackgroundColor(QColor(0, 147, 255));
    // Half of the dot's 6 pixels, which turns the square into a circle.
    dot->setCornerRadius(3);
    m_searchField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_searchField->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_editorRenderingModeSegmentedControl->setSegmentFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_editorRenderingModeSegmentedControl->setSelectedSegmentFill(QColor(0, 147, 255));
    // One fixed width for whichever screen is embedded, so that the bar does not change its width
    // with the state.
    m_containerView->setFixedWidth(kContainerWidth);
}

// Runs once at loading and again after each change of language, so a text that depends on the
// language has to be set here and not just in loadView.
void TrovNavigationViewController::localize()
{
    m_searchField->setPlaceholderText(navigationText("search_by_content", "Search by content"));
    m_searchField->setAccessibleName(m_searchField->placeholderText());
    m_takeScreenshotButton->setToolTip(navigationText("placeholder_value", "Create Trov from screenshot"));
    m_moreButton->setToolTip(navigationText("settings", "Settings"));
    m_moreForPDFTabButton->setToolTip(navigationText("settings", "Settings"));
    m_closePDFTabButton->setToolTip(navigationText("placeholder_value", "Close"));
    m_openTrovWebButton->setToolTip(navigationText("placeholder_value", "Open in Trov Web"));
    m_deleteAllButton->setToolTip(navigationText("placeholder_value", "Delete all Trovs"));
    m_uploadImageButton->setToolTip(navigationText("create_trov_by_image_upload", "Create Trov from images"));
    m_editorButton->setToolTip(navigationText("create_trov_from_text", "Create Trov from text"));
    m_canvasButton->setToolTip(navigationText("placeholder_value", "Create Trov from drawing"));
    // Only the second word is translated; with the default text the tip reads "Trovs Gallery".
    m_listButton->setToolTip(QStringLiteral("Trovs ") + navigationText("gallery", "Gallery"));
    m_pdfButton->setToolTip(navigationText("placeholder_value", "Convert PDF"));
    m_attachWindowButton->setToolTip(navigationText("placeholder_value", "Attach window to status bar"));
    m_clearEditorButton->setToolTip(navigationText("placeholder_value", "Clear"));
    const QList<QAbstractButton *> segments = m_editorRenderingModeSegmentedControl->findChildren<QAbstractButton *>();
    // The texts go by position, Markdown first, so they are set only if exactly two buttons are
    // found.
    if (segments.size() == 2) {
        segments.at(0)->setText(navigationText("markdown", "Markdown"));
        segments.at(1)->setText(navigationText("latex", "LaTeX"));
    }
}

// --- child screens -----------------------------------------------------------------------------

std::unique_ptr<ViewController> TrovNavigationViewController::makeScreen(const NavigationBarParts::ScreenMaker &maker,
                                                                         const QString &storyboard,
                                                                         const QString &identifier,
                                                                         const QString &what) const
{
    // A maker that is set takes the place of the storyboard, even if it returns null. Whatever
    // fails, the placeholder steps in, so callers always get a screen and may use it without a
    // null check.
    std::unique_ptr<ViewController> screen;
    if (maker)
        screen = maker();
    else if (Storyboard *board = Storyboard::named(storyboard))
        screen = board->instantiateAs<ViewController>(identifier);
    if (!screen) {
        AppLogger::log(identifier + QStringLiteral(": not available yet"), AppLogger::NAVIGATION);
        // The placeholder has none of the screen interfaces. inputOf() gives null for it, and the
        // callers then leave out the delegate, the search or the rendering mode.
        screen = std::make_unique<UnavailableScreen>(what);
    }
    return screen;
}

void TrovNavigationViewController::setupChildControllers()
{
    m_listViewController = makeScreen(m_parts.list, QStringLiteral("List"), QStringLiteral("TrovListViewController"),
                                      part("notice.parts.history"));
    if (auto *list = inputOf<TrovListScreen>(m_listViewController.get()))
        list->setDelegate(this);
    m_searchListViewController = makeScreen(m_parts.searchList, QStringLiteral("List"),
                                            QStringLiteral("TrovSearchListViewController"), part("notice.parts.search"));
    if (auto *search = inputOf<TrovSearchListScreen>(m_searchListViewController.get()))
        search->setDelegate(this);
    m_editorViewController = makeScreen(m_parts.editor, QStringLiteral("Main"), QStringLiteral("TrovCreatorViewController"),
                                        part("notice.parts.editor"));
    if (auto *editor = inputOf<TrovCreatorScreen>(m_editorViewController.get()))
        editor->setDelegate(this);
    // Builds the editor's view ahead of time. The views of the other screens are not asked for
    // until embed() shows them.
    m_editorViewController->view();
    m_pdfConversionViewController =
        makeScreen(m_parts.pdfConversion, QStringLiteral("PDFConversion"), QStringLiteral("PDFConversionViewController"),
                   part("notice.parts.pdfConversion"));
    if (auto *pdf = inputOf<PDFConversionScreen>(m_pdfConversionViewController.get()))
        pdf->setDelegate(this);
    m_pdfListViewController = makeScreen(m_parts.pdfList, QStringLiteral("PDFList"), QStringLiteral("PDFListViewController"),
                                         part("notice.parts.pdfList"));
    if (auto *pdf = inputOf<PDFListScreen>(m_pdfListViewController.get()))
        pdf->setDelegate(this);
}

void TrovNavigationViewController::removeEmbeddedController()
{
    if (!m_embedded)
        return;
    // A view that was not loaded cannot be in the container, and asking for it would build it just
    // to take it out.
    if (m_embedded->isViewLoaded()) {
        QWidget *child = m_embedded->view();
        if (m_containerLayout)
            m_containerLayout->removeWidget(child);
        child->hide();
        // The view is only taken out and not deleted, since the same screen is shown again later.
        // Without a parent it also no longer depends on the life of the container.
        child->setParent(nullptr);
    }
    m_embedded = nullptr;
}

void TrovNavigationViewController::embed(ViewController *controller)
{
    // The old screen goes first even when the new one is null, which then leaves the container
    // empty. Embedding the screen that is already shown takes it out and puts it back.
    removeEmbeddedController();
    if (!controller)
        return;
    m_embedded = controller;
    QWidget *child = controller->view();
    child->setParent(m_containerView);
    m_containerLayout->addWidget(child);
    // Needed each time: removeEmbeddedController() has hidden the view, and a change of parent
    // hides a widget as well.
    child->show();
}

void TrovNavigationViewController::showList()
{
    embed(m_listViewController.get());
}

void TrovNavigationViewController::showSearchList()
{
    embed(m_searchListViewController.get());
}

void TrovNavigationViewController::showEditor()
{
    embed(m_editorViewController.get());
}

void TrovNavigationViewController::showPDFConversion()
{
    embed(m_pdfConversionViewController.get());
}

void TrovNavigationViewController::showPDFList()
{
    embed(m_pdfListViewController.get());
}

void TrovNavigationViewController::showUsageNotice(const TrovNavigationState &state)
{
    // The old notice may be what is embedded, so it leaves the container before a new one is made.
    removeEmbeddedController();
    // The notice comes set up: its delegate, the rate-limit message or the
    // item-limit error.
    std::unique_ptr<ViewController> notice = UsageLimitNotices::makeNotice(state, this, this);
    if (!notice)
        notice = std::make_unique<UnavailableScreen>(part("notice.parts.usageNotice"));
    embed(notice.get());
    // The old notice has to be dropped before the move below. Assigning over it would delete it on
    // the spot, perhaps in the middle of its own click.
    dropNotice();
    m_notice = std::move(notice);
}

// release() empties m_notice at once, while the object itself lives on until the event loop
// deletes it.
void TrovNavigationViewController::dropNotice()
{
    // A notice's own button may have led here: it goes once its click is over.
    if (m_notice)
        m_notice.release()->deleteLater();
}

// --- state ---------------------------------------------------------------------------------------

void TrovNavigationViewController::setNavigationState(const TrovNavigationState &state)
{
    view(); // a state needs the controls; loading applies `list` first
    // Kept before it is overwritten, because applyState() compares the two to see whether there is
    // anything to do.
    const TrovNavigationState previous = m_state;
    m_state = state;
    applyState(previous);
}

void TrovNavigationViewController::applyState(const TrovNavigationState &previous)
{
    if (m_state == previous)
        return;
    // Applying the list raises openList through clearSearch(), and the receiver may set a state in
    // answer. The flag keeps such a nested call from swapping screens in the middle of the switch
    // below.
    if (m_isUpdatingState)
        return;
    m_isUpdatingState = true;
    updateControls();
    // A copy, because a nested call can change m_state while this one is still at work. The switch
    // and the check after it must see the same state.
    const TrovNavigationState state = m_state;
    // Every state but the conversion itself lets the conversion screen reset if it has finished,
    // so the next visit does not open on an old result.
    if (state.kind() != Case::pdfConversion)
        if (auto *pdf = inputOf<PDFConversionScreen>(m_pdfConversionViewController.get()))
            pdf->resetIfFinished();
    auto *editor = inputOf<TrovCreatorScreen>(m_editorViewController.get());
    switch (state.kind()) {
    case Case::editorLatex:
    case Case::editorMarkdown: {
        const bool latex = state.kind() == Case::editorLatex;
        showEditor();
        if (editor) {
            // The mode is set before it is applied, and the editor lets go of its current item
            // last. For editorLatex the switch below then shows segment 1, for editorMarkdown
            // segment 0.
            editor->setRenderingMode(latex ? WebRenderingMode::latex : WebRenderingMode::markdown);
            editor->applyRenderingMode();
            editor->dropCurrentTrov();
        }
        m_editorRenderingModeSegmentedControl->setSelectedSegment(latex ? 1 : 0);
        break;
    }
    // Only shows the editor and leaves its mode and the switch as they were.
    case Case::editor: showEditor(); break;
    case Case::searchList:
        showSearchList();
        if (auto *search = inputOf<TrovSearchListScreen>(m_searchListViewController.get()))
            search->search(state.query());
        // Marks the text as set by code, so that controlTextDidChange() ignores it.
        m_settingSearchText = true;
        m_searchField->setText(state.query());
        m_settingSearchText = false;
        break;
    case Case::maxLimitPaywall:
    case Case::rateLimitWarning: showUsageNotice(state); break;
    case Case::list:
        showList();
        resetNewTrovsNotificationViewToDefaultIfVisible();
        // The plain list has no query, so the field, a waiting search and the old results are
        // cleared too.
        clearSearch();
        break;
    case Case::pdfConversion: showPDFConversion(); break;
    case Case::pdfList: showPDFList(); break;
    case Case::canvas:
    // Neither state has a screen of its own here, so the one embedded before stays, and
    // updateControls() leaves the buttons alone as well.
    case Case::initial: break;
    }
    // A notice goes once another screen has replaced it. From rateLimitWarning to list the
    // embedded screen is the list, so the notice is dropped; from rateLimitWarning to canvas the
    // notice is still the embedded one and must stay alive.
    if (state.kind() != Case::maxLimitPaywall && state.kind() != Case::rateLimitWarning && m_embedded != m_notice.get())
        dropNotice();
    m_isUpdatingState = false;
}

void TrovNavigationViewController::setImage(QPushButton *button, const QString &imageName)
{
    if (!button)
        return;
    button->setProperty(kImageNameProperty, imageName);
    button->setIcon(Images::named(imageName));
}

QString TrovNavigationViewController::imageNameOf(const QPushButton *button)
{
    return button ? button->property(kImageNameProperty).toString() : QString();
}

void TrovNavigationViewController::updateControls()
{
    // Without a view there are no controls to change; setNavigationState() loads it before it gets
    // here.
    if (!isViewLoaded())
        return;
    const Case kind = m_state.kind();
    // The flags below sort the states into groups. For searchList only search is true: the list
    // icon is active, the search field and the web button show, and the delete button is visible
    // but disabled.
    if (kind != Case::canvas && kind != Case::initial) {
        const bool editor = kind == Case::editor || kind == Case::editorLatex || kind == Case::editorMarkdown;
        const bool search = kind == Case::searchList;
        const bool notice = kind == Case::maxLimitPaywall || kind == Case::rateLimitWarning;
        const bool list = kind == Case::list;
        const bool pdf = kind == Case::pdfConversion || kind == Case::pdfList;
        setImage(m_editorButton, editor ? QStringLiteral("type_trov_icon_active") : QStringLiteral("type_trov_icon"));
        setImage(m_listButton, search || list ? QStringLiteral("list_active_icon") : QStringLiteral("list_icon"));
        setImage(m_takeScreenshotButton,
                 notice ? QStringLiteral("take_scrennshot_active_icon") : QStringLiteral("take_scrennshot_icon"));
        // Only the PDF list makes this button active. During a conversion it stays normal,
        // although both states show the same PDF controls.
        setImage(m_pdfButton, kind == Case::pdfList ? QStringLiteral("pdf_conversion_active_icon")
                                                    : QStringLiteral("pdf_conversion_icon"));
        setImage(m_uploadImageButton, QStringLiteral("upload_image_icon"));
        m_editorRenderingModeSegmentedControl->setVisible(editor);
        m_clearEditorButton->setVisible(editor);
        m_openTrovWebButton->setVisible(search || notice || list);
        m_deleteAllButton->setVisible(search || list);
        // Deleting everything is offered in the full list only, not for search results. In the
        // editor and notice states the button is hidden and its enabled flag stays as it was.
        if (search || list)
            m_deleteAllButton->setEnabled(list);
        else if (pdf)
            m_deleteAllButton->setEnabled(false);
        m_searchField->setVisible(search || list);
        m_closePDFTabButton->setVisible(pdf);
        m_moreForPDFTabButton->setVisible(pdf);
        m_moreButton->setVisible(!pdf);
    }
    // Stands outside the check above because it depends on the popover and not on the state, so it
    // holds for canvas and initial too.
    m_attachWindowButton->setHidden(!m_isPopoverDetached);
}

void TrovNavigationViewController::setPopoverDetached(bool detached)
{
    // Stored as well as applied: before loadView there is no button yet, and updateControls()
    // reads the flag later.
    m_isPopoverDetached = detached;
    if (m_attachWindowButton)
        m_attachWindowButton->setHidden(!detached);
}

void TrovNavigationViewController::applyEditorRenderingMode()
{
    auto *editor = inputOf<TrovCreatorScreen>(m_editorViewController.get());
    if (!editor)
        return;
    // Segment 0 means Markdown and any other answer means LaTeX, the reverse of what applyState()
    // selects. The mode has to be set before applyRenderingMode() uses it.
    editor->setRenderingMode(m_editorRenderingModeSegmentedControl->selectedSegment() == 0 ? WebRenderingMode::markdown
                                                                                            : WebRenderingMode::latex);
    editor->applyRenderingMode();
    editor->dropCurrentTrov();
}

// --- life cycle ------------------------------------------------------------------------------------

void TrovNavigationViewController::viewWillAppear()
{
    // Puts back the active images that resetButtonImages() took away when the view last
    // disappeared.
    updateControls();
    // With the list in view the user sees the new items, so they no longer count as new.
    if (m_state.kind() == Case::list)
        resetUnpresentedCount();
}

void TrovNavigationViewController::viewDidAppear()
{
    // Clears the focus the window gave to a control when it opened, so that typing does not land
    // in the search field unasked.
    if (QWidget *focused = view()->window()->focusWidget())
        focused->clearFocus();
}

void TrovNavigationViewController::viewDidDisappear()
{
    // A hover can be cut short when the view goes, without the pointer leaving the button first.
    // viewWillAppear() brings the images of the state back.
    resetButtonImages();
}

} // namespace vtt
