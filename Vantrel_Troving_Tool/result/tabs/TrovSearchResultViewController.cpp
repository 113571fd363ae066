/*
 * Runs the shown item's text through the service's search and lays out the item's rendered image
 * above the answer. The base class drives the question and calls the overrides here. The answer
 * page is embedded once, when the view loads, so a new question or a reset only clears its
 * content. Image sizing is a static calculation whose result layoutRendered applies.
 */
#include "result/tabs/TrovSearchResultViewController.h"

#include <QLabel>
#include <algorithm>

#include "foundation/AppLogger.h"
#include "result/WebContentLayout.h"

namespace vtt {

TrovSearchResultViewController::TrovSearchResultViewController(AnswerTabServices services, QObject *parent)
    : TrovAnswerResultViewController(std::move(services), parent)
{
}

TrovSearchResultViewController::~TrovSearchResultViewController()
{
    AppLogger::log(QStringLiteral("deinit TrovSearchResultViewController"), AppLogger::LIFECYCLE);
}

AnswerTabServices::Request TrovSearchResultViewController::defaultRequest() const
{
    return [](const Trov &trov, TrovDataProvider::ServiceCompletion completion) {
        TrovDataProvider::shared()->search(trov, std::move(completion));
    };
}

void TrovSearchResultViewController::viewDidLoad()
{
    TrovAnswerResultViewController::viewDidLoad();
    setRetryTitles(QStringLiteral("Retry"));
    animatingLabel()->setText(QStringLiteral("Searching..."));
    embedWebController(WebLayoutType::withInset, WebBundleType::search, true);
}

// The passed view is ignored, but the call still matters: it reaches the selected tab, so this is
// where the search gets asked.
TrovPresentable *TrovSearchResultViewController::setContentView(QWidget *)
{
    askIfNeeded();
    return this;
}

void TrovSearchResultViewController::prepareQuestion()
{
    webController()->clearContent();
}

void TrovSearchResultViewController::resetAnswerView()
{
    renderingImageView()->setImage(QImage());
    webController()->clearContent();
}

void TrovSearchResultViewController::webViewDidRequestWithOpen(const QUrl &url)
{
    if (TrovPresentableDelegate *container = delegate())
        container->openLink(url.toString(QUrl::FullyEncoded));
}

double TrovSearchResultViewController::answerHeightFor(double reportedHeight, double screenHeight) const
{
    // With a 900 high screen and a 320 high image area, a reported 1000 becomes 426. The minimum
    // is applied last, so it wins on a small screen.
    return std::max(kAnswerMinimumHeight, std::min(reportedHeight, screenHeight - 154 - renderedContainerHeight()));
}

TrovSearchResultViewController::RenderedLayout TrovSearchResultViewController::renderedLayout(const Trov &trov,
                                                                                            double available)
{
    double w = trov.renderedResultImageSize.width();
    double h = trov.renderedResultImageSize.height();
    if (w <= 0 || h <= 0) {
        // The full-size image counts at a quarter of its pixels: 2000 x 800 gives 500 x 200.
        const TrovImage fullsize = TrovImage::init(trov.renderedFullsizeImage());
        w = fullsize.size.width() * 0.25;
        h = fullsize.size.height() * 0.25;
    }
    if (w <= 0 || h <= 0) {
        const TrovImage thumbnail = TrovImage::init(trov.renderedThumbnailImage());
        w = thumbnail.size.width();
        h = thumbnail.size.height();
    }
    if (w <= 0 || h <= 0) {
        h = 200;
        w = available < 200 ? 400 * available / 200 : 400;
    } else if (w > kMaxImageWidth) {
        h = h * kMaxImageWidth / w;
    } else if (h > available) {
        w = w * available / h;
    }
    // The available height outranks the minimum of 60. A 1600 x 800 image with 300 available is
    // first scaled to a height of 600, then cut to 300, giving {320, 300, 1200}.
    const double imageHeight = std::min(available, std::max(60.0, h));
    return {20 + imageHeight, imageHeight, std::min(kMaxImageWidth, std::max(700.0, w))};
}

void TrovSearchResultViewController::layoutRendered(const Trov &trov)
{
    if (!hasRenderableContent(trov))
        return;
    const RenderedLayout layout = renderedLayout(trov, webContentHeightLimit(visibleScreenHeight(view())));
    setRenderedSize(layout.containerHeight, layout.imageHeight, layout.width);
    renderingImageView()->setFixedHeight(int(layout.imageHeight));
}

void TrovSearchResultViewController::renderedImageDidArrive(const Trov &trov)
{
    renderingImageView()->setImage(trov.renderedResultImage);
    // Applies the new geometry at once instead of on a later event loop pass.
    if (QLayout *layout = view()->layout())
        layout->activate();
}

} // namespace vtt
