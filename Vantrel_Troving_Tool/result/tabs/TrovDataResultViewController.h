#pragma once

#include <QPointer>
#include <memory>
#include <optional>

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
class QVBoxLayout;

namespace vtt {


// The "Data" tab of the result window: the shown item's rendered content
// (the window's shared web view, placed in the tab's rendering area), an
// original-image strip under a show/hide switch remembered across items,
// the item's confidence, and its data formats (MathML, AsciiMath, SVG,
// HTML, TSV, CSV and the DOCX and XLSX entries) in a DataFormatsViewController.
// A selected row is copied, Return or a double click on a DOCX, XLSX or CSV
// row exports it, and a format the user picks becomes the tab's preferred
// one. Everything outside the tab goes out as a TrovResultAction through the
// delegate. Until the item's data formats arrive a white cover hides the
// content. Main thread only.
class TrovDataResultViewController : public ViewController,
                                     public TrovPresentable,
                                     public FormatsControllerDelegate {
    Q_OBJECT
public:
    static inline const QString showHideOriginalButtonName = QStringLiteral("showHideOriginalButtonName");
    static constexpr double kRestingRenderedWidth = 700;
    static constexpr double kRestingRenderedHeight = 80;
    static constexpr double kNoFormatsHeight = 228;
    static constexpr double kRowHeight = 38;

    // The view is made on first use of tabView(); `parent` owns the
    // controller.
    explicit TrovDataResultViewController(QWidget *parent, ResultTabServices services);
    ~TrovDataResultViewController() override;

    // --- TrovPresentable
    QWidget *tabView() override { return view(); }
    bool isSelectable() const override { return true; }
    void present(const Trov &trov) override;
    void updateDataFormats(const Trov &trov) override;
    void updateRenderedImage(const Trov &trov) override;
    TrovPresentable *setContentView(QWidget *view) override;
    void layoutContentView(QWidget *view) override;
    void removeContentView() override;
    void selectPreferredFormat() override;
    void reset() override;
    void selectFormatOfType(TrovOutputFormatV2::FormatType type) override;
    void selectFirstRow() override;
    void selectLastRow() override;

    // --- FormatsControllerDelegate
    void willUpdateLayoutWith(const QSizeF &size) override;
    void didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated) override;
    void didDoubleClickCellAt(const IndexPath &indexPath) override;
    void didHitEnterOnCellAt(const IndexPath &indexPath) override;
    void didSelectNextOverLastRow() override;
    void didSelectPreviousBeforeFirstRow() override;

    // --- actions
    void onShowHideOriginal();
    void onRetryDownloadOriginImage();
    void localize();
    void updateButtonsTitles();

    // --- state, for the window and tests
    const std::optional<Trov> &trov() const { return m_trov; }
    bool isOriginalHidden() const { return m_original.isHidden(); }
    const std::optional<Trov> &downloadedOriginTrov() const { return m_original.requested(); }
    QWidget *contentView() const { return m_contentView; }
    DataFormatsViewController &formatsViewController() { return *m_formatsViewController; }
    const std::shared_ptr<FormatsContentController> &contentController() const { return m_contentController; }
    // The screen height the layout rules use; the real screen's unless set.
    void setScreenHeightForLayout(std::optional<double> height) { m_screenHeight = height; }
    double screenHeight() const;
    // The content height the rendered area may take on that screen.
    static double contentHeight(double screenHeight);

    // The sizes the layout rules set (the constraints of the tab).
    double renderedContainerWidth() const { return m_renderedWidth; }
    double renderedContainerHeight() const { return m_renderedHeight; }
    double renderedImageViewHeight() const { return m_renderedImageHeight; }
    double formatsContainerHeight() const { return m_formatsHeight; }
    double originContainerHeight() const { return m_original.areaHeight(); }
    double originImageViewHeight() const { return m_original.imageHeight(); }
    double originSeparatorHeight() const { return m_original.separatorHeight(); }
    bool isCovered() const;
    double confidenceLevel() const;

    // The parts a person sees (valid once the view exists).
    TitledButton *showOriginalButton() const { return m_showOriginalButton; }
    TitledButton *retryOriginButton() const { return m_original.retryButton(); }
    ProgressIndicator *originSpinner() const { return m_original.spinner(); }
    ProgressIndicator *renderingSpinner() const { return m_renderingSpinner; }
    TabImageView *originImageView() const { return m_original.imageView(); }
    QWidget *renderingContainer() const { return m_renderingContainer; }
    QWidget *contentCoverView() const { return m_contentCoverView; }

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void viewDidLayout() override;

private:
    void setTrov(std::optional<Trov> trov);
    void rebuildList();
    void renderedLayout(const Trov &trov);
    void formatsLayout(const Trov &trov);
    void showOriginal();
    void hideOriginal();
    void downloadOriginal();
    void exportRow(const IndexPath &indexPath);
    void hoverShowHide(bool entered);
    std::optional<TrovOutputFormatV2> formatAt(const IndexPath &indexPath) const;
    ContainerTabsCarrier &carrier() const;
    QSizeF contentSize(const Trov &trov) const;
    void applySizes();

    ResultTabServices m_services;
    std::shared_ptr<FormatsContentController> m_contentController;
    std::unique_ptr<DataFormatsViewController> m_formatsViewController;
    std::optional<Trov> m_trov;
    OriginalImageStrip m_original;
    QPointer<QWidget> m_contentView;
    std::optional<double> m_screenHeight;
    double m_renderedWidth = kRestingRenderedWidth;
    double m_renderedHeight = kRestingRenderedHeight;
    double m_renderedImageHeight = kRestingRenderedHeight;
    double m_formatsHeight = kNoFormatsHeight;
    NotificationCenter::Token m_languageObservation = 0;

    QPointer<LayerView> m_root;
    QPointer<LayerView> m_separatorView1;
    QPointer<LayerView> m_separatorView3;
    QPointer<LayerView> m_separatorView22;
    QPointer<TitledButton> m_showOriginalButton;
    QPointer<QWidget> m_renderingContainer;
    QPointer<TabImageView> m_renderingImageView;
    QPointer<TitledButton> m_renderingRetryButton;
    QPointer<ProgressIndicator> m_renderingSpinner;
    QPointer<QLabel> m_tooLargeLabel;
    QPointer<LayerView> m_contentCoverView;
    QPointer<LayerView> m_formatsContainer;
    QPointer<FormatsListHost> m_formatsControllerContainer;
    QPointer<LayerView> m_confidenceContainer;
    QPointer<TabLevelIndicator> m_confidenceLevelIndicator;
    QPointer<QLabel> m_confidenceLabel;
    QPointer<TrackingArea> m_showHideTracking;
};

} // namespace vtt
