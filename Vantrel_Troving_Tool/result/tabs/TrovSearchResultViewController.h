#pragma once

#include "result/tabs/TrovAnswerResultViewController.h"

namespace vtt {

// The search-result tab of the result window: the shown item's text goes
// to the service's search and the answer, in the markdown dialect, is
// rendered on the search variant of the renderer page under the item's
// rendered image. A link clicked in the answer goes to the window, which
// opens it. An item without text, and an empty answer, show "Search did
// not yield results."; network failures offer "Retry". Main thread only.
class TrovSearchResultViewController final : public TrovAnswerResultViewController {
    Q_OBJECT
public:
    static constexpr double kMaxImageWidth = 1200;

    explicit TrovSearchResultViewController(AnswerTabServices services = {}, QObject *parent = nullptr);
    ~TrovSearchResultViewController() override;

    // --- TrovPresentable
    // The tab shows its own rendered image: the window's view is not taken.
    TrovPresentable *setContentView(QWidget *view) override;
    void removeContentView() override {}

    // --- WebViewControllerDelegate
    void webViewDidRequestWithOpen(const QUrl &url) override;

    // The rendered image's area for an item within the available height:
    // (container height, image height, container width).
    struct RenderedLayout {
        double containerHeight = 0;
        double imageHeight = 0;
        double width = 0;
        bool operator==(const RenderedLayout &) const = default;
    };
    static RenderedLayout renderedLayout(const Trov &trov, double availableHeight);

    TabImageView *renderingImageView() const { return renderingArea().imageView; }

protected:
    std::optional<QString> questionOf(const Trov &trov) const override { return trov.text(); }
    std::optional<QString> answerOf(const Trov &trov) const override { return trov.searchResult; }
    void setAnswerOf(Trov &trov, const std::optional<QString> &answer) const override { trov.searchResult = answer; }
    QString failureText() const override { return QStringLiteral("Search did not yield results."); }
    WebAlignment answerAlignment() const override { return WebAlignment::left; }
    QString logPrefix() const override { return QStringLiteral("Research: "); }
    double answerHeightFor(double reportedHeight, double screenHeight) const override;
    void layoutRendered(const Trov &trov) override;
    AnswerTabServices::Request defaultRequest() const override;
    void prepareQuestion() override;
    void resetAnswerView() override;
    void renderedImageDidArrive(const Trov &trov) override;

    void viewDidLoad() override;
};

} // namespace vtt
