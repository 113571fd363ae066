#pragma once

#include <QPointer>
#include <memory>
#include <optional>

#include "capture/KeyMonitorWrapper.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgressIndicator.h"
#include "platform/ViewController.h"
#include "rendering/DataFormatsViewController.h"
#include "rendering/FormatsContentController.h"
#include "result/tabs/ResultTabViews.h"
#include "result/tabs/TrovPresentable.h"
#include "ui/ButtonImages.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"

class QLabel;
class QPushButton;

namespace vtt {


// The content of the result window for an item in which nothing was
// recognised: the message with a "Try again" button (a new capture), the
// item's original image with buttons to copy it as PNG, open it and retry
// its download, and the original image's addresses (raw, markdown image,
// HTML tag) copied on a click. Copying the image or a row remembers that
// format for the Original tab kind. The original image is requested when
// the window hands the tab its content view (the tab is selected); a copy
// asked for before it has loaded is carried out when it arrives. After a
// copy of the image, Up and Down lead back into the address list through a
// key monitor. Main thread only.
class TrovEmptyResultViewController : public ViewController,
                                      public TrovPresentable,
                                      public FormatsControllerDelegate,
                                      public KeyMonitorWrapperDelegate {
    Q_OBJECT
public:
    static inline const QString openOriginButtonName = QStringLiteral("openOriginButtonName");
    static inline const QString copyOriginButtonName = QStringLiteral("copyOriginButtonName");
    static constexpr double kOriginContainerWidth = 720;
    static constexpr double kOriginImageHeight = 200;
    static constexpr double kRowWidth = 600;
    static constexpr double kRowHeight = 38;

    // The view is made on first use of tabView(); `parent` owns the
    // controller. Of the services it uses the images and the carrier.
    explicit TrovEmptyResultViewController(QWidget *parent, ResultTabServices services);
    ~TrovEmptyResultViewController() override;

    // --- TrovPresentable
    QWidget *tabView() override { return view(); }
    bool isSelectable() const override { return false; }
    void present(const Trov &trov) override;
    void updateDataFormats(const Trov &trov) override;
    void updateRenderedImage(const Trov &) override {}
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
    void didSelectNextOverLastRow() override { copyOriginImage(); }
    void didSelectPreviousBeforeFirstRow() override { copyOriginImage(); }

    // --- KeyMonitorWrapperDelegate (only while the monitor runs)
    QKeyEvent *upArrowDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *downArrowDidPressWithEvent(QKeyEvent *event) override;

    // --- actions
    void onOpenOrigin();
    void onCopyOrigin();
    void onTryAgain();
    void onRetryDownloadImage();
    void copyOriginImage();
    void localize();
    void resetButtonImages();

    static TrovOutputFormatV2 originImageFormat() { return TrovOutputFormatV2(FormatType::originImage); }
    static TrovOutputFormatV2 rawAddressFormat() { return TrovOutputFormatV2(FormatType::urlRaw); }

    // --- state, for the window and tests
    const std::optional<Trov> &trov() const { return m_trov; }
    const std::optional<Trov> &downloadedTrov() const { return m_originRequest.requested(); }
    const std::optional<TrovOutputFormatV2> &scheduledCopingFormat() const { return m_scheduledCopingFormat; }
    bool isKeyMonitorStarted() const { return m_keyMonitor.isStarted(); }
    bool isCovered() const;
    bool isCopiedBadgeVisible() const;
    double formatsContainerHeight() const { return m_formatsHeight; }
    DataFormatsViewController &formatsViewController() { return *m_formatsViewController; }
    const std::shared_ptr<FormatsContentController> &contentController() const { return m_contentController; }

    // The parts a person sees (valid once the view exists).
    TitledButton *openOriginButton() const { return m_openOriginButton; }
    TitledButton *copyOriginButton() const { return m_copyOriginButton; }
    TitledButton *originRetryButton() const { return m_originRetryButton; }
    QPushButton *tryAgainButton() const { return m_tryAgainButton; }
    ProgressIndicator *originSpinner() const { return m_originSpinner; }
    TabImageView *originImageView() const { return m_originImageView; }
    QLabel *ocrErrorLabel() const { return m_ocrErrorLabel; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear() override;
    void viewDidLayout() override;

private:
    void setTrov(std::optional<Trov> trov);
    void clear();
    void addressRows();
    void downloadOriginal();
    void originDidLoad(const Trov &loaded);
    void hover(TitledButton *button, bool entered);
    void setupButton(TitledButton *button, const QString &name);
    void hideBadge();
    // Whether the shown item's picture has an address the rows can copy.
    bool hasPictureAddress() const;
    ContainerTabsCarrier &carrier() const;

    ResultTabServices m_services;
    std::shared_ptr<FormatsContentController> m_contentController;
    std::unique_ptr<DataFormatsViewController> m_formatsViewController;
    KeyMonitorWrapper m_keyMonitor;
    std::optional<Trov> m_trov;
    OriginImageRequest m_originRequest;
    std::optional<TrovOutputFormatV2> m_scheduledCopingFormat;
    double m_formatsHeight = 0;
    NotificationCenter::Token m_languageObservation = 0;

    QPointer<LayerView> m_root;
    QPointer<LayerView> m_contentCoverView;
    QPointer<LayerView> m_separatorView1;
    QPointer<LayerView> m_separatorView3;
    QPointer<LayerView> m_originContainer;
    QPointer<TabImageView> m_originImageView;
    QPointer<TitledButton> m_originRetryButton;
    QPointer<ProgressIndicator> m_originSpinner;
    QPointer<TitledButton> m_openOriginButton;
    QPointer<TitledButton> m_copyOriginButton;
    QPointer<LayerView> m_originCopiedContainer;
    QPointer<QLabel> m_originCopiedLabel;
    QPointer<LayerView> m_originCopiedLabelBackgroundView;
    QPointer<LayerView> m_formatsContainer;
    QPointer<FormatsListHost> m_formatsControllerContainer;
    QPointer<LayerView> m_messageContainer;
    QPointer<QLabel> m_ocrErrorLabel;
    QPointer<QPushButton> m_tryAgainButton;
};

} // namespace vtt
