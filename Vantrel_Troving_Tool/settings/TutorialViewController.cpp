/*
 * Runs a tutorial window that steps through six pages and slides a small arrow window up under the
 * status item while the second page is shown. The page control holds the current page: the buttons
 * write it through selectKnob, the control's own action reports it, and both paths end in
 * updatePage, which derives the button states, the visible page and the arrow from it. Pages and
 * arrow controller are made in viewDidLoad, so the page logic needs a loaded view. Fade and slide
 * are repeating timers that work out progress from elapsed time.
 */
#include "settings/TutorialViewController.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/AppSettings.h"
#include "platform/Bundle.h"
#include "platform/Images.h"
#include "platform/Scheduler.h"
#include "platform/ScreenPlaces.h"
#include "platform/Storyboard.h"
#include "platform/Workspace.h"
#include "settings/MBPageControlView.h"
#include "ui/Fonts.h"

namespace vtt {

namespace {

const QString kStoryboard = QStringLiteral("Tutorial");

QString tutorialText(const QString &key) { return Bundle::main().localizedString(key); }

// The platform's ease-in-ease-out timing curve.
QEasingCurve easeInEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0) by itself; the last point has to be (1, 1) so that full progress
    // gives the full value.
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

// Both points share one x, so the slide is purely vertical. A 30 wide button at x 1000, y 0,
// height 24 with a 48 wide arrow gives x = 1000 - (48 - 30) / 2 = 991, a start at (991, 184) and
// an end at (991, 24).
ArrowSlidePath arrowSlidePath(const QRect &statusItemFrame, const QSize &arrowWindowSize)
{
    // The half difference is taken as a double and rounded once below; it turns negative, moving
    // the arrow right, when the button is wider than the arrow.
    const double x = statusItemFrame.x() - (arrowWindowSize.width() - statusItemFrame.width()) * 0.5;
    const int endTop = statusItemFrame.y() + statusItemFrame.height();
    const int left = qRound(x);
    return {QPoint(left, endTop + TutorialViewController::kArrowSlideDistance), QPoint(left, endTop)};
}

// --- pages ----------------------------------------------------------------------

TutorialPageViewController::TutorialPageViewController(QString textKey, QObject *parent)
    : ViewController(parent), m_textKey(std::move(textKey))
{
}

QWidget *TutorialPageViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("TutorialPage"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(40, 28, 40, 12);
    m_textField = new QLabel(view);
    m_textField->setObjectName(QStringLiteral("textField"));
    m_textField->setWordWrap(true);
    m_textField->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_textField);
    return view;
}

// The label made in loadView stays empty until here, where the key is looked up in the string
// table.
void TutorialPageViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_textField->setText(tutorialText(m_textKey));
    m_textField->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 22));
}

// --- arrow window ---------------------------------------------------------------

UpArrowWindowController::UpArrowWindowController(QObject *parent) : WindowController(parent)
{
    // The window has no parent, so it can float outside the tutorial's window. It takes no focus,
    // which leaves the keyboard with whatever window had it.
    auto *window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                            Qt::WindowDoesNotAcceptFocus);
    window->setObjectName(QStringLiteral("UpArrowWindow"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    // Without a translucent window the corners outside the label's rounded border would be painted
    // as an opaque square.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setFixedSize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *arrow = new QLabel(window);
    arrow->setObjectName(QStringLiteral("arrow"));
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setPixmap(Images::named(QStringLiteral("up_arrow_icon")).pixmap(QSize(36, 36)));
    arrow->setStyleSheet(QStringLiteral("QLabel#arrow { background: #F3F2F7; border: 1px solid #D0D0D5;"
                                        " border-radius: 10px; }"));
    layout->addWidget(arrow);
    setWindow(window);
}

// --- tutorial -------------------------------------------------------------------

TutorialViewController::TutorialViewController(TutorialEnvironment environment, QObject *parent)
    : ViewController(parent), m_environment(std::move(environment))
{
}

// The timers are stopped before the members go, so no step runs for a tutorial that is gone. The
// arrow is a window of its own and would not close along with the tutorial's view.
TutorialViewController::~TutorialViewController()
{
    if (m_pageFade)
        m_pageFade->invalidate();
    stopArrowSlide();
    if (m_arrowWindowController)
        m_arrowWindowController->close();
}

// Takes a page number counted from 1, while the array counts from 0. A number outside the array
// gives null, and so does slot 7, which viewDidLoad never fills.
ViewController *TutorialViewController::pageController(int n) const
{
    return n >= 1 && n <= int(m_pages.size()) ? m_pages[std::size_t(n - 1)].get() : nullptr;
}

// Builds the widgets and their connections only; texts, fonts and pages follow in viewDidLoad.
QWidget *TutorialViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("TutorialView"));
    view->setMinimumSize(520, 320);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(10);

    m_pageArea = new QWidget(view);
    m_pageArea->setObjectName(QStringLiteral("pageArea"));
    m_pageStack = new QStackedLayout(m_pageArea);
    m_pageStack->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives the page area all the spare height, so the button row keeps its own.
    layout->addWidget(m_pageArea, 1);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    m_previousButton = new QPushButton(view);
    m_previousButton->setObjectName(QStringLiteral("previousButton"));
    m_nextButton = new QPushButton(view);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setDefault(true);
    // The hosting scene's page control: one knob per page.
    m_pageControl = new MBPageControlView(QRect(0, 0, 168, 24), view);
    m_pageControl->setFixedSize(168, 24);
    // The properties are set before awakeFromNib, the order in which a nib load would do it.
    m_pageControl->setProperty("numberOfPages", kPageCount);
    m_pageControl->setProperty("distributeHorizontaly", false);
    m_pageControl->setProperty("distanceBetweenKnobs", 8.0);
    m_pageControl->setProperty("viewCornerRadius", 12.0);
    m_pageControl->awakeFromNib();
    m_pageControl->setAction([this](MBPageControlView &) { pageControlAction(); });
    // The previous button keeps its place in the row while hidden.
    QSizePolicy keepPlace = m_previousButton->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_previousButton->setSizePolicy(keepPlace);
    row->addWidget(m_previousButton);
    // The equal stretches on both sides of the page control share out the free width of the row.
    row->addStretch(1);
    row->addWidget(m_pageControl);
    row->addStretch(1);
    row->addWidget(m_nextButton);
    layout->addLayout(row);

    m_tryExamplesButton = new QPushButton(view);
    m_tryExamplesButton->setObjectName(QStringLiteral("tryExamplesButton"));
    m_tryExamplesButton->setFlat(true);
    m_tryExamplesButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_tryExamplesButton, 0, Qt::AlignHCenter);

    connect(m_nextButton, &QPushButton::clicked, this, [this] { nextButtonClicked(); });
    connect(m_previousButton, &QPushButton::clicked, this, [this] { previousButtonClicked(); });
    connect(m_tryExamplesButton, &QPushButton::clicked, this, [this] { tryExamplesClicked(); });
    return view;
}

void TutorialViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    applyTexts();
    // Without the storyboard every page slot and the arrow controller stay null; transition and
    // showArrow then do nothing, and the buttons still work.
    if (Storyboard *board = Storyboard::named(kStoryboard)) {
        for (int n = 1; n <= kPageCount; ++n)
            m_pages[std::size_t(n - 1)] =
                board->instantiateAs<ViewController>(QStringLiteral("TutorialPage%1ViewController").arg(n));
        m_arrowWindowController = board->instantiateAs<WindowController>(QStringLiteral("UpArrowWindowController"));
    }
    // The first page is put in place before updatePage runs, so with the control on page 0
    // transition finds nothing to change and the tutorial opens without a fade.
    if (ViewController *first = pageController(1)) {
        m_pageStack->addWidget(first->view());
        m_pageStack->setCurrentWidget(first->view());
        m_previousController = first;
    }
    updatePage();
    m_nextButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 11));
    m_previousButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Bold"), 11));
    m_tryExamplesButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 12));
}

void TutorialViewController::viewWillAppear()
{
    ViewController::viewWillAppear();
    applyTexts();
}

void TutorialViewController::viewWillDisappear()
{
    ViewController::viewWillDisappear();
    // The arrow is a separate top-level window and would otherwise stay on the screen after the
    // tutorial has gone.
    closeArrow();
}

void TutorialViewController::applyTexts()
{
    m_nextButton->setText(tutorialText(QStringLiteral("tutorial.buttons.next.title")));
    m_previousButton->setText(tutorialText(QStringLiteral("tutorial.buttons.previous.title")));
    m_tryExamplesButton->setText(tutorialText(QStringLiteral("tutorial.buttons.tryexamples.title")));
    // A widget without a host is its own window. The title is set only on a real host, not on the
    // bare view.
    if (QWidget *window = view()->window(); window != view())
        window->setWindowTitle(tutorialText(QStringLiteral("tutorial.labels.welcome")));
}

void TutorialViewController::pageControlAction() { updatePage(); }

// Brings everything that depends on the current page into line with the control, and may be called
// again without a page change. The control counts pages from 0, so page 5 of 6 is the last one and
// turns the next button into the done button.
void TutorialViewController::updatePage()
{
    const int page = m_pageControl->currentPage();
    m_nextButton->setText(tutorialText(page == m_pageControl->numberOfPages() - 1 ? QStringLiteral("tutorial.buttons.done.title")
                                                                          : QStringLiteral("tutorial.buttons.next.title")));
    m_previousButton->setHidden(page == 0);
    // The page comes from the control, so a value outside the six pages is stopped here before it
    // can pick a page or move the arrow.
    if (page < 0 || page >= kPageCount)
        return;
    // The control's page 0 is page 1 for pageController.
    transition(pageController(page + 1));
    // Page 1 is the second page, the only one with the arrow. Coming back to it starts the slide
    // again from below.
    if (page == 1)
        showArrow();
    else
        closeArrow();
}

// Shows a page, adding its view to the stack on the first visit and keeping it there for later
// ones. Only a real change of page starts the fade, so a repeated updatePage does not make the
// page blink.
void TutorialViewController::transition(ViewController *to)
{
    if (!to)
        return;
    QWidget *page = to->view();
    if (m_pageStack->indexOf(page) < 0)
        m_pageStack->addWidget(page);
    const bool changes = m_pageStack->currentWidget() != page;
    m_pageStack->setCurrentWidget(page);
    m_previousController = to;
    if (!changes)
        return;
    // The new page fades in, stepped on the scheduler's clock; input
    // reaches it all along.
    if (m_pageFade)
        m_pageFade->invalidate();
    // A fade cut short leaves its page partly transparent. Every page is cleared, so that one is
    // opaque when it is shown next; setting a null effect also deletes the old one.
    for (int i = 0; i < m_pageStack->count(); ++i)
        m_pageStack->widget(i)->setGraphicsEffect(nullptr);
    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    const double start = Scheduler::current().now();
    // The timer holds a guarded pointer and not this, so a page deleted during the fade ends the
    // timer instead of being touched.
    QPointer<QWidget> target(page);
    m_pageFade = Timer::scheduled(1.0 / 60.0, true, [target, start](Timer &timer) {
        if (!target) {
            timer.invalidate();
            return;
        }
        // Progress follows the clock and not the number of ticks, so late ticks do not lengthen
        // the fade: 0.1 s after the start the opacity is 0.1 / 0.25 = 0.4. The clamp holds the
        // last step at 1.
        const double progress = std::clamp((Scheduler::current().now() - start) / kPageFadeDuration, 0.0, 1.0);
        if (progress >= 1.0) {
            // At the end the effect is removed rather than left at full opacity, so the page
            // paints directly again.
            target->setGraphicsEffect(nullptr);
            timer.invalidate();
        } else if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(target->graphicsEffect())) {
            fade->setOpacity(progress);
        }
    });
}

// Moves the control to a page from code, as the buttons need. Each knob's status is set by
// comparing its id with the page, which leaves exactly the matching ones selected. updatePage
// comes last because it reads the page back from the control.
void TutorialViewController::selectKnob(int page)
{
    m_pageControl->setSelectedPage(page);
    for (MBPageControlKnobView *knob : m_pageControl->pages()) {
        knob->setCurrentStatus(knob->id() == page ? MBPageControlKnobView::Status::selected
                                                  : MBPageControlKnobView::Status::inactive);
        knob->update();
    }
    updatePage();
}

void TutorialViewController::nextButtonClicked()
{
    const int current = m_pageControl->currentPage();
    // On the last of six pages current is 5, and 5 + 1 equals the page count: the button then
    // closes the host window and the page stays as it is.
    if (current + 1 == m_pageControl->numberOfPages()) {
        if (QWidget *window = view()->window(); window != view())
            window->close();
        return;
    }
    selectKnob(current + 1);
}

// Relies on updatePage hiding the button on page 0, so a click comes from page 1 or later.
void TutorialViewController::previousButtonClicked() { selectKnob(m_pageControl->currentPage() - 1); }

void TutorialViewController::tryExamplesClicked()
{
    const QUrl url(AppSettings::selectedString(QStringLiteral("WebsiteURL")) + QStringLiteral("/examples.pdf"),
                   QUrl::StrictMode);
    // An empty setting leaves just the path, which has no scheme and counts as relative. Such an
    // address, a malformed one or one without a host is dropped silently and nothing opens.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return;
    Workspace::openUrl(url);
}

bool TutorialViewController::isArrowShown() const
{
    return m_arrowWindowController && m_arrowWindowController->window() &&
           m_arrowWindowController->window()->isVisible();
}

// Starts the slide only while the signed-in flow is active and the status item's frame can be
// asked for; either callback may be unset, and then no arrow appears.
void TutorialViewController::showArrow()
{
    if (!m_environment.isSignedInFlowActive || !m_environment.isSignedInFlowActive())
        return;
    if (!m_arrowWindowController || !m_arrowWindowController->window() || !m_environment.statusItemButtonScreenFrame)
        return;
    QWidget *arrow = m_arrowWindowController->window();
    const ArrowSlidePath path = arrowSlidePath(m_environment.statusItemButtonScreenFrame(), arrow->frameGeometry().size());
    // An earlier slide has to stop first, or its timer would keep moving the window along the old
    // path. The window is moved before it is ordered front, so it does not flash at its former
    // place.
    stopArrowSlide();
    arrow->move(path.start);
    m_arrowWindowController->orderFront();
    // The slide is stepped on the scheduler's clock, so it follows the
    // manual clock in tests.
    const double start = Scheduler::current().now();
    QPointer<QWidget> target(arrow);
    const QEasingCurve curve = easeInEaseOut();
    m_arrowSlide = Timer::scheduled(1.0 / 60.0, true, [target, path, start, curve](Timer &timer) {
        if (!target) {
            timer.invalidate();
            return;
        }
        const double progress = std::clamp((Scheduler::current().now() - start) / kArrowSlideDuration, 0.0, 1.0);
        const double eased = curve.valueForProgress(progress);
        // Only y changes. With a start at 184 and an end at 24, half the time gives half the way
        // on this symmetric curve, so the top edge is at 104.
        target->move(path.start.x(), qRound(path.start.y() + (path.end.y() - path.start.y()) * eased));
        if (progress >= 1.0)
            timer.invalidate();
    });
}

// Stops the slide before hiding, so that no timer goes on moving a hidden window. Calling it with
// no arrow on show does no harm, which updatePage counts on for the other pages.
void TutorialViewController::closeArrow()
{
    stopArrowSlide();
    if (m_arrowWindowController && m_arrowWindowController->window())
        m_arrowWindowController->window()->hide();
}

void TutorialViewController::stopArrowSlide()
{
    if (m_arrowSlide) {
        m_arrowSlide->invalidate();
        m_arrowSlide.reset();
    }
}

// --- window ---------------------------------------------------------------------

TutorialWindowController::TutorialWindowController(TutorialEnvironment environment, QObject *parent)
    : WindowController(parent)
{
    setContentViewController(std::make_unique<TutorialViewController>(std::move(environment)));
    // CustomizeWindowHint turns off the default title bar buttons; only the title and the close
    // button are asked for, so there is no minimise or maximise.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("TutorialWindow"));
    // Kept within a screen when it shows and when the screens change.
    new ScreenKeeper(window);
    setWindow(window);
    window->setWindowTitle(tutorialText(QStringLiteral("tutorial.labels.welcome")));
    // The size is the larger of hint and minimum in each direction: a hint of 480 by 360 gives 520
    // by 360. It is fixed, so the user cannot resize the window.
    window->setFixedSize(window->sizeHint().expandedTo(QSize(520, 320)));
}

TutorialViewController *TutorialWindowController::tutorial() const
{
    // Gives null if the content controller is missing or of another type.
    return qobject_cast<TutorialViewController *>(contentViewController());
}

} // namespace vtt
