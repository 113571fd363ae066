/*
 * Drives a tab that sends an item's question to a service and shows the reply in a web page.
 * present() stores the item and, if the view is visible, calls askIfNeeded(), which leads to
 * ask(); the reply returns through handleAnswer(), which renders it or hands the error to
 * showError(). The page reports its size to webViewDidUpdateLayoutWith(), which sets the height of
 * the answer area. m_trov, m_askedQuestion and m_generation together decide whether to ask and
 * whether a reply still counts. The page exists only once embedWebController() has run.
 */
#include "result/tabs/TrovAnswerResultViewController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/AppLogger.h"
#include "foundation/ContainerTabsCarrier.h"
#include "platform/Storyboard.h"
#include "result/WebContentLayout.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"

namespace vtt {

TrovAnswerResultViewController::TrovAnswerResultViewController(AnswerTabServices services, QObject *parent)
    : ViewController(parent), m_services(std::move(services))
{
}

TrovAnswerResultViewController::~TrovAnswerResultViewController()
{
    m_keyMonitor.stop();
    // The answer's page goes before the tab's view it sits in.
    removeWebController();
}

ContainerTabsCarrier &TrovAnswerResultViewController::carrier() const
{
    return m_services.tab.carrier ? *m_services.tab.carrier : ContainerTabsCarrier::shared();
}

// --- view ------------------------------------------------------------------------------

QWidget *TrovAnswerResultViewController::loadView()
{
    auto *root = new LayerView;
    root->setBackgroundColor(Qt::white);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_renderingArea = addRenderingArea(column, root);
    m_renderingContainer = m_renderingArea.container;
    // Runs before the answer's widgets exist, so an override of addControls() must not use them.
    addControls(column, root);

    // The answer: its page under the working indicator and the failure.
    m_answerContainer = new QWidget(root);
    m_answerGrid = new QGridLayout(m_answerContainer);
    m_answerGrid->setContentsMargins(0, 0, 0, 0);
    m_webHost = new QWidget(m_answerContainer);
    m_webHostLayout = new QVBoxLayout(m_webHost);
    m_webHostLayout->setContentsMargins(0, 0, 0, 0);

    m_animatingView = new LayerView(m_answerContainer);
    auto *working = new QHBoxLayout(m_animatingView);
    working->setSpacing(10);
    m_animatingSpinner = new ProgressIndicator(m_animatingView);
    m_animatingSpinner->setStyle(ProgressIndicator::Style::spinning);
    m_animatingLabel = new QLabel(m_animatingView);
    setTextColor(m_animatingLabel, kTabTitleColor);
    working->addStretch();
    working->addWidget(m_animatingSpinner);
    working->addWidget(m_animatingLabel);
    working->addStretch();

    m_errorView = new LayerView(m_answerContainer);
    auto *failure = new QVBoxLayout(m_errorView);
    failure->setSpacing(8);
    m_errorLabel = new QLabel(m_errorView);
    m_errorDescriptionLabel = new QLabel(m_errorView);
    for (QLabel *label : {m_errorLabel.data(), m_errorDescriptionLabel.data()}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        // Text from the service is shown as it is, never as markup.
        label->setTextFormat(Qt::PlainText);
        setTextColor(label, kTabTitleColor);
    }
    m_retryButton = makeTabButton(m_errorView, 13);
    failure->addStretch();
    failure->addWidget(m_errorLabel);
    failure->addWidget(m_errorDescriptionLabel);
    failure->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    failure->addStretch();

    // All three share one cell and so lie on top of each other; show(), hide() and raise() pick
    // the one that is seen.
    m_answerGrid->addWidget(m_webHost, 0, 0);
    m_answerGrid->addWidget(m_animatingView, 0, 0);
    m_answerGrid->addWidget(m_errorView, 0, 0);
    column->addWidget(m_answerContainer);
    column->addStretch(1);
    return root;
}

void TrovAnswerResultViewController::addControls(QBoxLayout *column, QWidget *parent)
{
    column->addWidget(makeTabSeparator(parent));
}

void TrovAnswerResultViewController::viewDidLoad()
{
    setKeyDelegate(m_keyMonitor, this);
    // An opaque ground lets either view cover the web page that shares its cell.
    m_animatingView->setBackgroundColor(Qt::white);
    m_errorView->setBackgroundColor(Qt::white);
    m_animatingSpinner->startAnimation();
    m_renderingArea.retryButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_retryButton->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_animatingLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 16));
    m_errorLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 17));
    m_errorDescriptionLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 15));
    m_renderingArea.retryButton->hide();
    m_renderingArea.spinner->hide();
    m_animatingView->hide();
    m_errorView->hide();
    m_retryButton->hide();
    m_errorDescriptionLabel->hide();
    connect(m_retryButton, &QPushButton::clicked, this, [this] { onRetry(); });
    setAnswerHeight(kAnswerMinimumHeight);
    setRenderedResting();
}

void TrovAnswerResultViewController::viewDidAppear()
{
    startKeyMonitor();
}

void TrovAnswerResultViewController::viewDidDisappear()
{
    stopKeyMonitor();
}

void TrovAnswerResultViewController::setRetryTitles(const QString &title)
{
    for (TitledButton *button : {m_retryButton.data(), m_renderingArea.retryButton}) {
        button->setText(title);
        applyTitleAttributes(button, kTabAlternateTitleColor);
    }
}

// --- presentation ----------------------------------------------------------------------

void TrovAnswerResultViewController::present(const Trov &trov)
{
    view();
    if (m_trov && isSameTrov(*m_trov, trov) && m_trov->hasSameText(trov)) {
        // A newer copy with the same content keeps the answer on screen, and
        // keeps it for a later copy too.
        const std::optional<QString> answer = answerOf(*m_trov);
        m_trov = trov;
        // The new copy's own answer wins; the old one fills in only when the copy has none. The
        // page is not rendered again.
        if (!answerOf(*m_trov))
            setAnswerOf(*m_trov, answer);
        return;
    }
    // reset() clears m_trov and m_askedQuestion, so the new item is stored after it. It also
    // raises the generation, which shuts out replies to the old item.
    reset();
    willPresentAnotherItem();
    m_trov = trov;
    if (view()->isVisible())
        askIfNeeded();
}

void TrovAnswerResultViewController::reset()
{
    // Forces the view to load, because the widget pointers used below are null until then.
    view();
    m_trov.reset();
    m_askedQuestion.reset();
    // A question still on its way is no longer this tab's.
    ++m_generation;
    resetAnswerView();
    m_animatingView->hide();
    m_errorView->hide();
    setAnswerHeight(kAnswerMinimumHeight);
    setRenderedResting();
}

void TrovAnswerResultViewController::askIfNeeded()
{
    view();
    const std::optional<QString> question = m_trov ? questionOf(*m_trov) : std::nullopt;
    if (!question) {
        showNothingToAsk();
        return;
    }
    // A failed question stays recorded, so calling this again does not repeat it; onRetry() or
    // reset() clears the record.
    if (m_askedQuestion == question)
        return;
    layoutRendered(*m_trov);
    setAnswerHeight(kAnswerMinimumHeight);
    prepareQuestion();
    ask(*m_trov);
}

void TrovAnswerResultViewController::onRetry()
{
    if (!m_trov)
        return;
    // Goes straight to ask(), so layoutRendered() and prepareQuestion() are not run a second time.
    m_askedQuestion.reset();
    ask(*m_trov);
}

void TrovAnswerResultViewController::ask(const Trov &trov)
{
    // The page keeps its old content, so it stays hidden until handleAnswer() has a new answer to
    // show.
    if (m_webController)
        m_webController->view()->hide();
    setAnswerActionsEnabled(false);
    m_askedQuestion = questionOf(trov);
    m_animatingView->show();
    m_animatingView->raise();
    m_errorView->hide();
    m_retryButton->hide();
    m_errorDescriptionLabel->hide();
    // Each request keeps its own number. If this one takes 5 and reset() or another ask() raises
    // the counter to 6, the reply still carrying 5 no longer matches and is dropped.
    const quint64 generation = ++m_generation;
    AnswerTabServices::Request request = m_services.request ? m_services.request : defaultRequest();
    const QPointer<TrovAnswerResultViewController> self(this);
    request(trov, [self, generation](const Trov &answered, const std::optional<TrovServiceError> &error) {
        if (self && self->m_generation == generation)
            self->handleAnswer(answered, error);
    });
}

void TrovAnswerResultViewController::handleAnswer(const Trov &answered, const std::optional<TrovServiceError> &error)
{
    // The generation has matched by now; this also drops a reply about a different item, or one
    // that finds no item shown.
    if (!m_trov || !isSameTrov(*m_trov, answered))
        return;
    m_animatingView->hide();
    // The length only: the answer is the service's text.
    const std::optional<QString> answer = answerOf(answered);
    AppLogger::log(logPrefix() + (answer ? QStringLiteral("%1 characters").arg(answer->size()) : QString()),
                   AppLogger::RESULT);
    if (error) {
        showError(*error);
        return;
    }
    if (m_webController)
        m_webController->view()->show();
    // Only the answer is copied into the shown item, so an image that arrived during the wait is
    // kept.
    setAnswerOf(*m_trov, answer);
    setAnswerActionsEnabled(true);
    if (m_webController)
        m_webController->render(answer.value_or(QString()), answerFontSize(*m_trov), WebRenderingMode::markdown,
                                answerAlignment(), false);
    answerDidArrive();
}

// Expects the Retry button and the description to be hidden already, as ask() and
// showNothingToAsk() do, because it only shows them. Network errors get the button, other errors a
// failure text with an optional description. A cancelled request returns early and leaves the
// error view as it was.
void TrovAnswerResultViewController::showError(const TrovServiceError &error)
{
    if (const auto *network = std::get_if<NetworkError>(&error)) {
        if (network->kind() == NetworkError::Case::requestCanceled)
            return;
        m_retryButton->show();
        m_errorLabel->setText(tabLocalized(QStringLiteral("Check internet connection and try again")));
    } else {
        m_errorLabel->setText(failureText());
        if (const std::optional<QString> description = failureDescription(error)) {
            m_errorDescriptionLabel->setText(*description);
            m_errorDescriptionLabel->show();
        }
    }
    m_errorView->show();
    m_errorView->raise();
}

void TrovAnswerResultViewController::showNothingToAsk()
{
    setAnswerHeight(kAnswerMinimumHeight);
    m_askedQuestion.reset();
    setAnswerActionsEnabled(false);
    m_animatingView->hide();
    m_errorView->show();
    m_retryButton->hide();
    m_errorDescriptionLabel->hide();
    // This is not a service reply: an API error is built here to take the branch of showError()
    // that has no Retry button.
    showError(VantrelApiError(std::nullopt, std::nullopt, VantrelApiError::ErrorType::invalidSyntax));
}

void TrovAnswerResultViewController::updateRenderedImage(const Trov &trov)
{
    if (!m_trov || !isSameTrov(*m_trov, trov))
        return;
    if (trov.renderedResultImage.isNull()) {
        m_renderingArea.spinner->show();
        m_renderingArea.spinner->startAnimation();
        return;
    }
    m_renderingArea.spinner->stopAnimation();
    m_renderingArea.spinner->hide();
    // Just the image and its size are taken over; replacing the whole item could lose the answer
    // stored in m_trov.
    m_trov->renderedResultImage = trov.renderedResultImage;
    m_trov->renderedResultImageSize = trov.renderedResultImageSize;
    m_renderingArea.retryButton->hide();
    layoutRendered(trov);
    renderedImageDidArrive(trov);
}

// Chemistry is tested first, so a chemistry item that contains a table gets 8, not 12. The table
// test is a plain search for begin{tabular}; a missing text counts as empty and gives 16.
int TrovAnswerResultViewController::answerFontSize(const Trov &trov)
{
    if (trov.isChemistry())
        return 8;
    if (trov.text().value_or(QString()).contains(QStringLiteral("begin{tabular}")))
        return 12;
    return 16;
}

// --- web view ---------------------------------------------------------------------------

WebViewController *TrovAnswerResultViewController::embedWebController(WebLayoutType layout, WebBundleType bundle,
                                                                      bool selectable)
{
    // An existing controller is returned unchanged, and the arguments are then ignored.
    if (m_webController)
        return m_webController.get();
    // A factory from the services takes the place of the storyboard scene. If the one that is used
    // gives null, a plain WebViewController is made, so the result is never null.
    if (m_services.webController)
        m_webController = m_services.webController();
    else if (Storyboard *board = Storyboard::named(QStringLiteral("ResultSupport")))
        m_webController = board->instantiateAs<WebViewController>(QStringLiteral("WebViewController"));
    if (!m_webController)
        m_webController = std::make_unique<WebViewController>();
    m_webController->webLayoutType = layout;
    m_webController->bundle = bundle;
    m_webController->setIsSelectable(selectable);
    m_webHostLayout->addWidget(m_webController->view());
    m_webController->setDelegate(this);
    m_webHostLayout->setContentsMargins(0, 0, 0, kAnswerBottomPadding);
    return m_webController.get();
}

void TrovAnswerResultViewController::removeWebController()
{
    if (!m_webController)
        return;
    m_webController->setDelegate(nullptr);
    if (m_webController->isViewLoaded()) {
        if (m_webHostLayout)
            m_webHostLayout->removeWidget(m_webController->view());
        // Takes the view out of the web host, which would otherwise delete it as its child.
        m_webController->view()->setParent(nullptr);
    }
    m_webController.reset();
}

void TrovAnswerResultViewController::webViewDidUpdateLayoutWith(const QSizeF &size)
{
    const double screen = visibleScreenHeight(isViewLoaded() ? view() : nullptr);
    // When no screen height is known, 1000 is used: a page of 900 then gives answerHeightFor(900,
    // 1000), and the subclass decides the result.
    setAnswerHeight(answerHeightFor(size.height(), screen > 0 ? screen : 1000));
}

void TrovAnswerResultViewController::setAnswerHeight(double height)
{
    m_answerHeight = height;
    // The full value is kept while the widget gets whole pixels: 250.7 is stored and the container
    // becomes 250 high. Before the view exists, only the value is stored.
    if (m_answerContainer)
        m_answerContainer->setFixedHeight(int(height));
}

// The image height is only recorded here. A negative container height is stored as given, but the
// widget gets 0 instead.
void TrovAnswerResultViewController::setRenderedSize(double containerHeight, double imageHeight, double width)
{
    m_renderedHeight = containerHeight;
    m_imageHeight = imageHeight;
    m_renderedWidth = width;
    if (m_renderingContainer)
        m_renderingContainer->setFixedSize(int(width), int(std::max(0.0, containerHeight)));
}

void TrovAnswerResultViewController::setRenderedResting()
{
    setRenderedSize(kRestingRenderedHeight, kRestingImageHeight, kRestingRenderedWidth);
}

// --- keys -------------------------------------------------------------------------------

void TrovAnswerResultViewController::startKeyMonitor()
{
    // Several callers can ask for a start, so a running monitor is left alone; without a loaded
    // view there is nothing to attach it to.
    if (!m_keyMonitor.isStarted() && isViewLoaded())
        m_keyMonitor.start(view());
}

void TrovAnswerResultViewController::stopKeyMonitor()
{
    m_keyMonitor.stop();
}

QKeyEvent *TrovAnswerResultViewController::upArrowDidPressWithEvent(QKeyEvent *)
{
    return moveToAdjacentTab(true);
}

QKeyEvent *TrovAnswerResultViewController::downArrowDidPressWithEvent(QKeyEvent *)
{
    return moveToAdjacentTab(false);
}

QKeyEvent *TrovAnswerResultViewController::moveToAdjacentTab(bool previous)
{
    // Stopped first, even without a delegate, so this tab no longer reacts to the arrows when its
    // neighbour is selected. viewDidAppear(), selectFirstRow() or selectLastRow() starts it again.
    stopKeyMonitor();
    if (TrovPresentableDelegate *container = delegate()) {
        if (previous)
            container->selectPreviousTab();
        else
            container->selectNextTab();
    }
    return nullptr;
}

} // namespace vtt
