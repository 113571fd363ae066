#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "capture/KeyMonitorWrapper.h"
#include "capture/TrovDataProvider.h"
#include "platform/ViewController.h"
#include "rendering/WebViewController.h"
#include "result/tabs/ResultTabViews.h"
#include "result/tabs/TrovPresentable.h"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace vtt {

// What the solver and search tabs are made with: how a question about an
// item reaches the service (the shared data provider's solve or search
// unless given), how their answer's web view is made (the scene
// "ResultSupport" / "WebViewController" unless given), and the tabs'
// shared services (the carrier of preferred formats).
struct AnswerTabServices {
    using Request = std::function<void(const Trov &, TrovDataProvider::ServiceCompletion)>;
    Request request;
    std::function<std::unique_ptr<WebViewController>()> webController;
    ResultTabServices tab;
};

// The frame of a result tab that asks the service one question about the
// shown item and renders the markdown answer in a web view under the
// item's rendered content: the question goes out when the tab is shown (a
// visible presentation, the window handing it the content view, or a
// retry), at most once per question text; the answer area shows the
// working indicator, the rendered answer, or a failure (with "Retry" for
// network failures only). An answer for an item that is no longer shown,
// or that arrives after the tab is gone, is dropped. The plain Up and Down
// arrows move to the neighbouring tab while the tab is on screen. The
// solver and the search-result tabs fill in what differs. Main thread only.
class TrovAnswerResultViewController : public ViewController,
                                       public TrovPresentable,
                                       public KeyMonitorWrapperDelegate,
                                       public WebViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr double kAnswerMinimumHeight = 210;
    static constexpr double kRestingRenderedHeight = 80;
    static constexpr double kRestingImageHeight = 60;
    static constexpr double kRestingRenderedWidth = 700;
    static constexpr int kAnswerBottomPadding = 30;

    ~TrovAnswerResultViewController() override;

    // --- TrovPresentable
    QWidget *tabView() override { return view(); }
    bool isSelectable() const override { return true; }
    void present(const Trov &trov) override;
    void updateDataFormats(const Trov &) override {}
    // The shown item's rendered image has arrived (else the spinner runs).
    void updateRenderedImage(const Trov &trov) override;
    void layoutContentView(QWidget *) override {}
    void selectPreferredFormat() override {}
    void reset() override;
    void selectFormatOfType(TrovOutputFormatV2::FormatType) override {}
    void selectFirstRow() override { startKeyMonitor(); }
    void selectLastRow() override { startKeyMonitor(); }

    // --- KeyMonitorWrapperDelegate (only while the monitor runs)
    QKeyEvent *upArrowDidPressWithEvent(QKeyEvent *) override;
    QKeyEvent *downArrowDidPressWithEvent(QKeyEvent *) override;

    // --- WebViewControllerDelegate
    void webViewDidUpdateLayoutWith(const QSizeF &size) override;

    // Asks the service about the shown item unless this question was asked
    // already; an item without a question shows the failure at once.
    void askIfNeeded();
    // "Retry": the same question again.
    void onRetry();

    // The font size of an answer about the item: 8 for chemistry, 12 for a
    // tabular text, else 16.
    static int answerFontSize(const Trov &trov);

    // --- state, for the window and tests
    const std::optional<Trov> &trov() const { return m_trov; }
    // The question last handed to the service (none after a reset, a
    // retry or a missing question).
    const std::optional<QString> &askedQuestion() const { return m_askedQuestion; }
    WebViewController *webController() const { return m_webController.get(); }
    bool isKeyMonitorStarted() const { return m_keyMonitor.isStarted(); }
    double answerContainerHeight() const { return m_answerHeight; }
    double renderedContainerHeight() const { return m_renderedHeight; }
    double renderedContainerWidth() const { return m_renderedWidth; }
    double renderedImageHeight() const { return m_imageHeight; }

    // The parts a person sees (valid once the view exists).
    QWidget *renderingContainer() const { return m_renderingContainer; }
    QWidget *answerContainer() const { return m_answerContainer; }
    LayerView *animatingView() const { return m_animatingView; }
    QLabel *animatingLabel() const { return m_animatingLabel; }
    LayerView *errorView() const { return m_errorView; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *errorDescriptionLabel() const { return m_errorDescriptionLabel; }
    TitledButton *retryButton() const { return m_retryButton; }
    TitledButton *renderingRetryButton() const { return m_renderingArea.retryButton; }
    ProgressIndicator *renderingSpinner() const { return m_renderingArea.spinner; }

protected:
    explicit TrovAnswerResultViewController(AnswerTabServices services, QObject *parent = nullptr);

    // --- what the tabs fill in
    // The text asked about (the LaTeX, the text); none: nothing to ask.
    virtual std::optional<QString> questionOf(const Trov &trov) const = 0;
    // The answer field of the item.
    virtual std::optional<QString> answerOf(const Trov &trov) const = 0;
    virtual void setAnswerOf(Trov &trov, const std::optional<QString> &answer) const = 0;
    // The failure text of an error that is shown.
    virtual QString failureText() const = 0;
    // A line under the failure text, or none.
    virtual std::optional<QString> failureDescription(const TrovServiceError &) const { return std::nullopt; }
    virtual WebAlignment answerAlignment() const = 0;
    // The log line's prefix ("Resolve: ").
    virtual QString logPrefix() const = 0;
    // The answer area's height for a reported page height on a screen of that height.
    virtual double answerHeightFor(double reportedHeight, double screenHeight) const = 0;
    // Sizes the rendered-content area for the item.
    virtual void layoutRendered(const Trov &trov) = 0;
    // How the question reaches the service when the services name no way.
    virtual AnswerTabServices::Request defaultRequest() const = 0;
    // Before a question goes out / once an answer has been shown.
    virtual void prepareQuestion() = 0;
    virtual void answerDidArrive() {}
    // Whether the actions on an answer (copying) can be used.
    virtual void setAnswerActionsEnabled(bool) {}
    // The shown item now carries its rendered image (after the layout).
    virtual void renderedImageDidArrive(const Trov &) {}
    // The rest of a reset and of a presentation of another item.
    virtual void resetAnswerView() = 0;
    virtual void willPresentAnotherItem() {}
    // The tab's views between the rendered content and the answer area.
    virtual void addControls(QBoxLayout *column, QWidget *parent);

    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    // The answer's web view, made from the services and kept; its view is
    // pinned into the answer area (with the bottom padding).
    WebViewController *embedWebController(WebLayoutType layout, WebBundleType bundle, bool selectable);
    void removeWebController();
    void setAnswerHeight(double height);
    void setRenderedSize(double containerHeight, double imageHeight, double width);
    void setRenderedResting();
    // The titles of the answer's and the rendered content's "Retry".
    void setRetryTitles(const QString &title);
    void startKeyMonitor();
    void stopKeyMonitor();
    std::optional<Trov> &shownTrov() { return m_trov; }
    ContainerTabsCarrier &carrier() const;
    QGridLayout *answerGrid() const { return m_answerGrid; }
    const TabRenderingArea &renderingArea() const { return m_renderingArea; }

private:
    void ask(const Trov &trov);
    void handleAnswer(const Trov &answered, const std::optional<TrovServiceError> &error);
    void showError(const TrovServiceError &error);
    void showNothingToAsk();
    QKeyEvent *moveToAdjacentTab(bool previous);

    AnswerTabServices m_services;
    std::unique_ptr<WebViewController> m_webController;
    KeyMonitorWrapper m_keyMonitor;
    std::optional<Trov> m_trov;
    std::optional<QString> m_askedQuestion;
    // Counts the questions asked; an answer to an earlier one is dropped.
    quint64 m_generation = 0;
    double m_answerHeight = kAnswerMinimumHeight;
    double m_renderedHeight = kRestingRenderedHeight;
    double m_imageHeight = kRestingImageHeight;
    double m_renderedWidth = kRestingRenderedWidth;

    TabRenderingArea m_renderingArea;
    QPointer<QWidget> m_renderingContainer;
    QPointer<QWidget> m_answerContainer;
    QPointer<QGridLayout> m_answerGrid;
    QPointer<QWidget> m_webHost;
    QPointer<QVBoxLayout> m_webHostLayout;
    QPointer<LayerView> m_animatingView;
    QPointer<ProgressIndicator> m_animatingSpinner;
    QPointer<QLabel> m_animatingLabel;
    QPointer<LayerView> m_errorView;
    QPointer<QLabel> m_errorLabel;
    QPointer<QLabel> m_errorDescriptionLabel;
    QPointer<TitledButton> m_retryButton;
};

} // namespace vtt
