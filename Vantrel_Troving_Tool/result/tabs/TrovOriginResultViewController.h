#pragma once

#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "capture/KeyMonitorWrapper.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "rendering/FormatsContentController.h"
#include "rendering/FormatsTableView.h"
#include "result/tabs/ResultTabViews.h"
#include "result/tabs/TrovPresentable.h"
#include "ui/TitledButton.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace vtt {

class DataFormatsViewController;
class LayerView;
class TrovImageLoading;

// The tab of the original image ("Original"): the image as it was captured,
// loaded from the image store with a retry when that failed, buttons to copy
// and open it, the recognition confidence, and the image's addresses (raw,
// markdown, HTML), where selecting a row copies it. Copies and the open
// request leave as result actions through the container. Main thread only.
class TrovOriginResultViewController final : public ViewController,
                                             public TrovPresentable,
                                             public FormatsControllerDelegate,
                                             public KeyMonitorWrapperDelegate {
    Q_OBJECT
public:
    // Without a loader the item repository's image store answers.
    explicit TrovOriginResultViewController(std::shared_ptr<TrovImageLoading> imageLoader = {},
                                            QObject *parent = nullptr);
    ~TrovOriginResultViewController() override;

    // --- TrovPresentable
    QWidget *tabView() override { return view(); }
    bool isSelectable() const override { return true; }
    void present(const Trov &trov) override;
    void updateDataFormats(const Trov &trov) override;
    void updateRenderedImage(const Trov &trov) override;
    TrovPresentable *setContentView(QWidget *view) override;
    void layoutContentView(QWidget *) override {}
    void removeContentView() override {}
    void selectPreferredFormat() override;
    void reset() override;
    void selectFormatOfType(TrovOutputFormatV2::FormatType) override {}
    void selectFirstRow() override;
    void selectLastRow() override;

    // --- FormatsControllerDelegate
    void willUpdateLayoutWith(const QSizeF &size) override;
    void didUpdateLayout() override;
    void didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated) override;
    void didSelectNextOverLastRow() override;
    void didSelectPreviousBeforeFirstRow() override;

    // --- KeyMonitorWrapperDelegate (runs while the image is the copied output)
    QKeyEvent *upArrowDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *downArrowDidPressWithEvent(QKeyEvent *event) override;

    // --- the buttons' actions
    void copyOriginImage();
    void openOriginImage();
    void retryDownloadOriginImage();
    // The copy button's press: the image is pressed in and out, then copied.
    void onCopyOriginButton();

    // --- the buttons' hover, by the user info of their tracking areas
    // ({"btnName": name}); names of other buttons are ignored.
    void mouseEntered(const QVariantMap &userInfo);
    void mouseExited(const QVariantMap &userInfo);
    // Both buttons back to their normal images and title colour.
    void resetButtonImages();
    // Presses the image in (0.6 alpha, 0.8 scale about its centre) over
    // 0.2 s and lets it back out over 0.1 s.
    void animateClick();

    // --- state, for the container and tests
    const std::optional<Trov> &trov() const { return m_trov; }
    bool isImageCopied() const;
    bool isRetryShown() const;
    bool isLoading() const;
    bool hasImage() const;
    TitledButton *copyOriginButton() { view(); return m_copyOriginButton; }
    TitledButton *openOriginButton() { view(); return m_openOriginButton; }
    TabImageView *originImageView() { view(); return m_originImageView; }
    QPushButton *retryOriginButton() { view(); return m_retryOriginButton; }
    QSize imageAreaSize() const { return QSize(int(m_renderedContainerWidth), int(m_renderedContainerHeight)); }
    DataFormatsViewController *formatsViewController() { view(); return m_formatsViewController.get(); }
    const std::shared_ptr<FormatsContentController> &contentController() const { return m_contentController; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear() override;
    void viewDidLayout() override;

private:
    void setTrov(std::optional<Trov> trov);
    void configureFormats();
    void ensureFormats();
    void layoutImageArea(const Trov &trov);
    void downloadOriginImage();
    void showImage(const QImage &image);
    void selectFormat(const TrovOutputFormatV2 &format);
    void localize();
    void setupButtons();
    void addTrackingAreas();
    void hover(const QVariantMap &userInfo, bool entered);
    TrovImageLoading &imageLoader();

    std::shared_ptr<TrovImageLoading> m_imageLoader;
    QPointer<LayerView> m_contentCoverView;
    QPointer<QWidget> m_renderingContainer;
    QPointer<TabImageView> m_originImageView;
    QPointer<FormatsListHost> m_formatsControllerContainer;
    QPointer<TitledButton> m_copyOriginButton;
    QPointer<TitledButton> m_openOriginButton;
    QPointer<QPushButton> m_retryOriginButton;
    QPointer<QLabel> m_renderingSpinner;
    QPointer<QLabel> m_originCopiedLabel;
    QPointer<QLabel> m_confidenceLabel;
    QPointer<QProgressBar> m_confidenceIndicator;
    KeyMonitorWrapper m_keyMonitor;
    std::optional<TrovOutputFormatV2> m_scheduledCopingFormat;
    std::unique_ptr<DataFormatsViewController> m_formatsViewController;
    std::shared_ptr<FormatsContentController> m_contentController;
    std::optional<Trov> m_downloadedTrov;
    std::optional<Trov> m_trov;
    bool m_formatsNeedConfiguring = false;
    double m_renderedContainerWidth = 700;
    double m_renderedContainerHeight = 80;
    QList<NotificationCenter::Token> m_observers;
};

} // namespace vtt
