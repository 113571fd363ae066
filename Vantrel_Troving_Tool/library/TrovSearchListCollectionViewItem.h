#pragma once

#include <QPointer>
#include <functional>
#include <optional>

#include "foundation/Trov.h"
#include "platform/ProgressIndicator.h"
#include "platform/ViewController.h"
#include "rendering/RenderOperation.h"
#include "store/ImageDataSource.h"
#include "ui/LayerView.h"

class QLabel;
class QPushButton;

namespace vtt {


// Where the search-hit cell gets its images: the image cache for items the
// service has, the high-priority render queue for items made on this
// machine. Empty members fall back to the shared repository and data
// provider.
struct SearchHitImageServices {
    std::function<void(const Trov &, ImageDataSource::DownloadImageType, ImageDataSource::Completion)> loadImage;
    std::function<void(RendererTask)> renderLocally;
};

// A grid cell for one search hit: its original thumbnail and its rendered
// image in a rounded frame, each with a spinner while it loads and a retry
// button when it could not be had, a confidence indicator and a date label.
// The frame gets a blue border under the pointer. Late image answers for an
// item the cell no longer shows are dropped. No window of the application
// makes this cell: the search results use the history grid's cell.
// Main thread only.
class TrovSearchListCollectionViewItem final : public ViewController {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 6.0;
    static constexpr double kHighlightWidth = 2.0;

    explicit TrovSearchListCollectionViewItem(SearchHitImageServices services = {}, QObject *parent = nullptr);
    ~TrovSearchListCollectionViewItem() override;

    bool isRecent = false;
    const std::optional<Trov> &trov() const { return m_trov; }
    // Only stores the item: loading is the owner's call, as for every
    // collection item of this kind.
    void setTrov(std::optional<Trov> trov) { m_trov = std::move(trov); }

    void setHighlighted(bool on);
    void loadRenderedImage();
    void loadOriginImage();
    void prepareForReuse();
    void onRetryOrigin();
    void onRetryRendering();
    void mouseEntered() { setHighlighted(true); }
    void mouseExited() { setHighlighted(false); }

    // --- parts, for tests
    LayerView *imagesContainer() const { return m_imagesContainer; }
    QLabel *originImageView() const { return m_originImageView; }
    QLabel *renderedImageView() const { return m_renderedImageView; }
    ProgressIndicator *originSpin() const { return m_originSpin; }
    ProgressIndicator *renderingSpin() const { return m_renderingSpin; }
    LayerView *confidenceView() const { return m_confidenceView; }
    QLabel *dateLabel() const { return m_dateLabel; }
    QPushButton *retryRenderingButton() const { return m_retryRenderingButton; }
    QPushButton *retryOriginButton() const { return m_retryOriginButton; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear() override;

private:
    void setUpViews();
    void showRenderedImage(const Trov &received);
    void showOriginImage(const Trov &received);
    bool showsSameItem(const Trov &received) const;

    SearchHitImageServices m_services;
    QPointer<LayerView> m_imagesContainer;
    QPointer<QLabel> m_originImageView;
    QPointer<QLabel> m_renderedImageView;
    QPointer<ProgressIndicator> m_originSpin;
    QPointer<ProgressIndicator> m_renderingSpin;
    QPointer<LayerView> m_confidenceView;
    QPointer<QLabel> m_dateLabel;
    QPointer<QPushButton> m_retryRenderingButton;
    QPointer<QPushButton> m_retryOriginButton;
    std::optional<Trov> m_trov;
};

} // namespace vtt
