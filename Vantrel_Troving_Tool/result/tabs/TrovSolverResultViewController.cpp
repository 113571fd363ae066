/*
 * Has the service solve the shown item's LaTeX and adds copying, a help popover and localized
 * texts to the base class's question flow. Selecting the tab hands it the shared web view and asks
 * the question; the answer then enables the copy button and completes a copy requested earlier.
 * The answer page is embedded for each question and removed on reset, unlike the shared view,
 * which is only borrowed. Copies and links leave through the container delegate.
 */
#include "result/tabs/TrovSolverResultViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/ContainerTabsCarrier.h"
#include "foundation/VantrelLocalization.h"
#include "platform/Images.h"
#include "platform/Storyboard.h"
#include "result/WebContentLayout.h"
#include "result/tabs/ResultTabSupport.h"
#include "ui/ButtonImages.h"

namespace vtt {

TrovSolverResultViewController::TrovSolverResultViewController(AnswerTabServices services, QObject *parent)
    : TrovAnswerResultViewController(std::move(services), parent)
{
}

TrovSolverResultViewController::~TrovSolverResultViewController()
{
    // The help page holds this tab as its delegate, so the popover is closed while the tab still
    // exists.
    m_help.close();
    if (m_languageObservation)
        NotificationCenter::defaultCenter().removeObserver(m_languageObservation);
    AppLogger::log(QStringLiteral("deinit SolverResultViewController"), AppLogger::LIFECYCLE);
}

// Scheduling a copy, storing the preferred format and sending the copy action all take their
// format from here, so the three agree.
TrovOutputFormatV2 TrovSolverResultViewController::copyFormat()
{
    return ResultTabSupport::defaultFormat(TrovOutputFormatV2::FormatType::resolve);
}

AnswerTabServices::Request TrovSolverResultViewController::defaultRequest() const
{
    return [](const Trov &trov, TrovDataProvider::ServiceCompletion completion) {
        TrovDataProvider::shared()->solve(trov, std::move(completion));
    };
}

// --- view ------------------------------------------------------------------------------

void TrovSolverResultViewController::addControls(QBoxLayout *column, QWidget *parent)
{
    column->addWidget(makeTabSeparator(parent));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(14, 4, 14, 4);
    row->setSpacing(10);
    m_solvingCopiedContainer = ResultTabSupport::makeCopiedBadge(parent);
    // The badge is kept under two pointers to one widget: the container pointer shows and hides
    // it, the label pointer sets its text. localize() relies on the badge being a QLabel.
    m_solvingCopiedLabel = qobject_cast<QLabel *>(m_solvingCopiedContainer.data());
    m_copyResolveButton = ResultTabSupport::makeImageButton(QStringLiteral("copy_normal"), parent);
    m_helpButton = ResultTabSupport::makeImageButton(QStringLiteral("question_mark"), parent);
    // The leading stretch pushes the badge and both buttons to the far end of the row.
    row->addStretch();
    row->addWidget(m_solvingCopiedContainer);
    row->addWidget(m_copyResolveButton);
    row->addWidget(m_helpButton);
    column->addLayout(row);
    column->addWidget(makeTabSeparator(parent));
}

void TrovSolverResultViewController::viewDidLoad()
{
    TrovAnswerResultViewController::viewDidLoad();
    // There is nothing to copy yet; setAnswerActionsEnabled switches the button on later. The
    // buttons used from here on were created in addControls, which therefore has to run first.
    m_copyResolveButton->setEnabled(false);
    connect(m_copyResolveButton, &QPushButton::clicked, this, [this] { onCopyResolver(); });
    connect(m_helpButton, &QPushButton::clicked, this, [this] { onHelp(); });
    for (const auto &[name, button] : {std::pair{copyResolveButtonName, m_copyResolveButton.data()},
                                       std::pair{helpSolverButtonName, m_helpButton.data()}})
        addTrackingArea(button, buttonTrackingUserInfo(name), this, [this](const QVariantMap &userInfo, bool entered) {
            if (const std::optional<QString> name = trackedButtonName(userInfo))
                applyHover(*name, entered);
        });
    // The observer below reports only later language changes, so the first texts are set here.
    localize();
    // The notification center does not tie the callback to this object's lifetime as a Qt
    // connection would. The guarded pointer turns a late call into a no-op, and the destructor
    // removes the observer.
    const QPointer<TrovSolverResultViewController> self(this);
    m_languageObservation = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName, [self](const Notification &) {
            if (self)
                self->localize();
        });
}

void TrovSolverResultViewController::localize()
{
    setRetryTitles(tabLocalized(QStringLiteral("Retry")));
    m_solvingCopiedLabel->setText(tabLocalized(QStringLiteral("copied")).toUpper());
    animatingLabel()->setText(tabLocalized(QStringLiteral("Solving...")));
    m_copyResolveButton->setText(tabLocalized(QStringLiteral("Copy")));
}

// Hover images and the badge are cleared on leaving, so the tab does not come back with a stale
// highlight or an old "COPIED".
void TrovSolverResultViewController::viewDidDisappear()
{
    setNormalButtonImages();
    hideBadge();
    TrovAnswerResultViewController::viewDidDisappear();
}

void TrovSolverResultViewController::setNormalButtonImages()
{
    m_copyResolveButton->setIcon(Images::named(QStringLiteral("copy_normal")));
    m_helpButton->setIcon(Images::named(QStringLiteral("question_mark")));
}

void TrovSolverResultViewController::applyHover(const QString &buttonName, bool entered)
{
    const std::optional<ToolbarButton> kind = ToolbarButton::initFromButtonName(buttonName);
    // A name that matches no toolbar button is ignored, and so is a toolbar button of another kind
    // further down.
    if (!kind)
        return;
    if (kind->kind() == ToolbarButton::helpSolver)
        m_helpButton->setIcon(entered ? kind->hoverImage() : kind->normalImage());
    else if (kind->kind() == ToolbarButton::copyResolve)
        m_copyResolveButton->setIcon(entered && m_copyResolveButton->isEnabled() ? kind->hoverImage()
                                                                                 : kind->normalImage());
}

bool TrovSolverResultViewController::isCopiedBadgeVisible() const
{
    return m_solvingCopiedContainer && !m_solvingCopiedContainer->isHidden();
}

void TrovSolverResultViewController::hideBadge()
{
    if (m_solvingCopiedContainer)
        m_solvingCopiedContainer->hide();
}

// --- the tab's part of a question -----------------------------------------------------

QString TrovSolverResultViewController::failureText() const
{
    return tabLocalized(QStringLiteral("No solution available."));
}

// Gives a text only when all three hold: the staging service is in use, the error is an API error,
// and it carries a message. Otherwise the result is empty.
std::optional<QString> TrovSolverResultViewController::failureDescription(const TrovServiceError &error) const
{
    // The service's own reason is shown on the staging service only.
    const auto *api = std::get_if<VantrelApiError>(&error);
    if (!ApplicationController::useStagingApi() || !api || !api->message)
        return std::nullopt;
    return QStringLiteral("Error: ") + *api->message;
}

double TrovSolverResultViewController::answerHeightFor(double reportedHeight, double screenHeight) const
{
    const bool graph = trov().has_value() &&
                       trov()->resolve.value_or(QString()).contains(QStringLiteral("### Graph"));
    // An answer with a "### Graph" heading gets 360 extra, since the reported height alone is not
    // taken as enough for it. A reported 500 becomes 900 with a graph and 540 without.
    const double wanted = reportedHeight + (graph ? kGraphExtraHeight : 0) + 40;
    // On a 1000 high screen with 200 of rendered content the cap is 580, so the 900 above is cut
    // to 580 while 540 stays. The minimum is applied last and wins over the cap.
    return std::max(kAnswerMinimumHeight, std::min(wanted, screenHeight - 220 - renderedContainerHeight()));
}

void TrovSolverResultViewController::layoutRendered(const Trov &trov)
{
    // An item with nothing to render leaves the current size untouched.
    if (!hasRenderableContent(trov))
        return;
    const WebContentLayout layout = webContentLayout(trov, webContentHeightLimit(visibleScreenHeight(view())));
    const QSizeF size = layout.containerSize;
    setRenderedSize(size.height() - 10, size.height(), size.width());
}

void TrovSolverResultViewController::prepareQuestion()
{
    // Pairs with removeWebController in resetAnswerView: the page is embedded when a question is
    // prepared, not when the view loads.
    embedWebController(WebLayoutType::withoutInset, WebBundleType::default_, true);
}

void TrovSolverResultViewController::setAnswerActionsEnabled(bool enabled)
{
    m_copyResolveButton->setEnabled(enabled);
    // The pointer may still be over the button when it is disabled, so a hover image is replaced
    // here rather than on leaving.
    if (!enabled)
        m_copyResolveButton->setIcon(Images::named(QStringLiteral("copy_normal")));
}

void TrovSolverResultViewController::answerDidArrive()
{
    // Second half of a copy requested before the answer existed. copySolution now finds the answer
    // and clears the schedule, so the copy goes out once.
    if (m_scheduledCopingFormat && m_scheduledCopingFormat->type == TrovOutputFormatV2::FormatType::resolve)
        copySolution();
}

void TrovSolverResultViewController::resetAnswerView()
{
    removeWebController();
}

void TrovSolverResultViewController::willPresentAnotherItem()
{
    hideBadge();
    // A copy asked for belongs to the item it was asked for.
    m_scheduledCopingFormat.reset();
}

// --- rendered content ------------------------------------------------------------------

TrovPresentable *TrovSolverResultViewController::setContentView(QWidget *contentView)
{
    // Forces the view to load, because the rendering container used below belongs to it.
    view();
    if (contentView) {
        m_contentView = contentView;
        // Adding the view to the grid also takes it away from its previous parent, such as another
        // tab.
        if (auto *grid = qobject_cast<QGridLayout *>(renderingContainer()->layout()))
            grid->addWidget(contentView, 0, 0, Qt::AlignCenter);
        // A widget that was given a new parent is hidden until shown again, and it is stacked
        // above its siblings. Hence the show, and then the raise that keeps the spinner on top.
        contentView->show();
        renderingSpinner()->raise();
    }
    // Asked even when no view was passed, since solving does not depend on the rendered content.
    askIfNeeded();
    return this;
}

void TrovSolverResultViewController::removeContentView()
{
    // The shared view leaves with the tab, so no other tab finds it here.
    if (m_contentView && m_contentView->parentWidget() == renderingContainer())
        m_contentView->setParent(nullptr);
    m_contentView.clear();
}

// --- copying ---------------------------------------------------------------------------

void TrovSolverResultViewController::copySolution()
{
    // Works in two passes. With an answer present it copies at once; without one it records the
    // format and asks, and answerDidArrive calls back in here.
    const std::optional<Trov> &shown = trov();
    if (shown && shown->resolve) {
        // Cleared before the copy is sent, so a later answer does not trigger the same copy again.
        m_scheduledCopingFormat.reset();
        if (TrovPresentableDelegate *container = delegate()) {
            carrier().setPreferredFormat(ContainerTabItemType::solver, copyFormat());
            container->sendAction(TrovResultAction::copyToClipboard(copyFormat(), *shown));
        }
        m_solvingCopiedContainer->show();
        // From here the arrow keys are watched while the solution is the copied output.
        startKeyMonitor();
        return;
    }
    m_scheduledCopingFormat = copyFormat();
    askIfNeeded();
}

// --- help ------------------------------------------------------------------------------

void TrovSolverResultViewController::presentHelp()
{
    Storyboard *board = Storyboard::named(QStringLiteral("Supplementary"));
    std::unique_ptr<SolverHelpViewController> page =
        board ? board->instantiateAs<SolverHelpViewController>(QStringLiteral("SolverHelpViewController")) : nullptr;
    // Without the storyboard or its page, a directly constructed page keeps the help button
    // working.
    if (!page)
        page = std::make_unique<SolverHelpViewController>();
    // The delegate is set before ownership of the page moves to the popover; its links come back
    // through the three open methods below.
    page->setDelegate(this);
    m_help.show(std::move(page), m_helpButton);
}

SolverHelpViewController *TrovSolverResultViewController::helpViewController() const
{
    // The cast holds because presentHelp is the only place that shows a page in m_help, and it
    // shows this type.
    return helpPopover() ? static_cast<SolverHelpViewController *>(m_help.page()) : nullptr;
}

void TrovSolverResultViewController::linkTo(const QString &address)
{
    // Without a container the click has no effect.
    if (TrovPresentableDelegate *container = delegate())
        container->openLink(address);
}

void TrovSolverResultViewController::openMarkdownOverview()
{
    linkTo(solverHelpAddress(SolverHelpLink::markdownOverview));
}

void TrovSolverResultViewController::openTrovNotes()
{
    linkTo(solverHelpAddress(SolverHelpLink::trovNotes));
}

void TrovSolverResultViewController::openMarkdownGithub()
{
    linkTo(solverHelpAddress(SolverHelpLink::markdownGithub));
}

} // namespace vtt
