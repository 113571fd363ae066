#pragma once

#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "capture/KeyMonitorWrapper.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgressIndicator.h"
#include "platform/ViewController.h"
#include "rendering/FormatsContentController.h"
#include "rendering/FormatsTableView.h"
#include "result/tabs/ResultTabViews.h"
#include "result/tabs/TabHelpPopover.h"
#include "result/tabs/TrovPresentable.h"
#include "ui/DraggableButton.h"
#include "ui/TitledButton.h"

class QLabel;

namespace vtt {

class DataFormatsViewController;
class LayerView;
class Popover;

// The tab of the recognised result ("OCR"): the item's original image in an
// area that opens and closes (the choice carries over to the next item),
// the rendered result (the container's shared web view placed into its
// rendering area) with buttons to copy or open it as an image, copy buttons
// for the table as TSV and the formula as MathML for Word, the CSV export
// (a click exports, a drag carries the CSV out), the DOCX and XLSX exports
// (disabled while one of the item runs) with the DOCX help, the recognition
// confidence, and the item's output formats, where selecting a row copies
// it. Every copy and export leaves as a result action through the
// container. Main thread only.
class TrovOCRResultViewController final : public ViewController,
                                          public TrovPresentable,
                                          public FormatsControllerDelegate,
                                          public KeyMonitorWrapperDelegate,
                                          public DraggableButtonDelegate {
    Q_OBJECT
public:
    // The copy targets above the list, top to bottom.
    enum class CopyTarget { tsv, mathMLWord, renderedImage };

    static constexpr double kRestingRenderedWidth = 700;
    static constexpr double kRestingRenderedHeight = 80;

    // Without services the original images never load (the retry shows),
    // the process-wide export coordinator tells the running exports, and
    // the rendered image's buttons say PNG.
    explicit TrovOCRResultViewController(ResultTabServices services = {}, QObject *parent = nullptr);
    ~TrovOCRResultViewController() override;

    // --- TrovPresentable
    QWidget *tabView() override { return view(); }
    bool isSelectable() const override { return true; }
    void present(const Trov &trov) override;
    void updateDataFormats(const Trov &trov) override;
    void updateRenderedImage(const Trov &trov) override;
    TrovPresentable *setContentView(QWidget *view) override;
    void layoutContentView(QWidget *) override {}
    void removeContentView() override;
    void selectPreferredFormat() override;
    void reset() override;
    void selectFormatOfType(TrovOutputFormatV2::FormatType) override {}
    void selectFirstRow() override;
    void selectLastRow() override;

    // --- FormatsControllerDelegate
    void willUpdateLayoutWith(const QSizeF &size) override;
    void didUpdateLayout() override;
    void didSelectCellAt(const IndexPath &indexPath, bool isUserInitiated) override;
    void didClickEditCellAt(const IndexPath &indexPath) override;
    void didClickFindSimilarCellAt(const IndexPath &indexPath) override;
    void didSelectNextOverLastRow() override;
    void didSelectPreviousBeforeFirstRow() override;

    // --- KeyMonitorWrapperDelegate: the arrows between the copy targets
    QKeyEvent *upArrowDidPressWithEvent(QKeyEvent *event) override;
    QKeyEvent *downArrowDidPressWithEvent(QKeyEvent *event) override;

    // --- DraggableButtonDelegate: a click on the CSV button
    void exportCSV() override;

    // --- the buttons' actions
    void copyRenderedImage();
    void copyTSV();
    void copyMathMLWord();
    void openRenderedImage();
    void openImageExportSettings();
    void onShowHideOriginal();
    void onRetryDownloadOriginImage();
    void onOpenExportDocx();
    void onOpenExportXLSX();
    void onHelp();

    // --- texts and looks
    void updateButtonsTitles();
    void localize();
    void resetButtonImages();
    // The pointer entered or left a button whose tracking area carries this
    // user info.
    void mouseEntered(const QVariantMap &userInfo);
    void mouseExited(const QVariantMap &userInfo);

    // Whether the edit control of the rows shows; it opens the result
    // window's editor mode.
    static constexpr bool kEditingAvailable = true;

    // --- state, for the container and tests
    const std::optional<Trov> &trov() const { return m_trov; }
    QWidget *contentView() const { return m_contentView; }
    std::optional<CopyTarget> copiedTarget() const;
    bool isCoverShown() const;
    bool isOriginalHidden() const { return m_original.isHidden(); }
    const std::optional<Trov> &downloadedOriginTrov() const { return m_original.requested(); }
    // The screen height the layout rules use; the real screen's unless set.
    void setScreenHeightForLayout(std::optional<double> height) { m_screenHeight = height; }
    double originContainerHeight() const { return m_original.areaHeight(); }
    double originImageViewHeight() const { return m_original.imageHeight(); }
    double originSeparatorHeight() const { return m_original.separatorHeight(); }
    double renderedContainerWidth() const { return m_renderedContainerWidth; }
    double renderedContainerHeight() const { return m_renderedContainerHeight; }
    bool isKeyMonitorRunning() const { return m_keyMonitor.isStarted(); }
    // The help popover while it is open.
    Popover *helpPopover() const;
    TitledButton *copyTSVButton() { view(); return m_copyTSVButton; }
    TitledButton *copyMathMLWordButton() { view(); return m_copyMathMLWordButton; }
    TitledButton *copyRenderedButton() { view(); return m_copyRenderedButton; }
    TitledButton *openRenderedButton() { view(); return m_openRenderedButton; }
    TitledButton *showOriginalButton() { view(); return m_showOriginalButton; }
    TitledButton *retryOriginButton() { view(); return m_original.retryButton(); }
    TitledButton *exportDocxButton() { view(); return m_exportDocxButton; }
    TitledButton *exportXLSXButton() { view(); return m_exportXLSXButton; }
    TitledButton *helpExportDocxButton() { view(); return m_helpExportDocxButton; }
    TitledButton *exportImageSettingsButton() { view(); return m_exportImageSettingsButton; }
    DraggableButton *exportCSVButton() { view(); return m_exportCSVButton; }
    ProgressIndicator *originSpinner() { view(); return m_original.spinner(); }
    TabImageView *originImageView() { view(); return m_original.imageView(); }
    QWidget *renderingContainer() { view(); return m_renderingContainer; }
    QLabel *tooLargeLabel() { view(); return m_tooLargeLabel; }
    TabLevelIndicator *confidenceIndicator() { view(); return m_confidenceLevelIndicator; }
    DataFormatsViewController *formatsViewController() { view(); return m_formatsViewController.get(); }
    const std::shared_ptr<FormatsContentController> &contentController() const { return m_contentController; }
    // The button names of the hover table, in the order the tracking areas
    // are added, and the buttons they belong to.
    QList<QPair<QString, TitledButton *>> trackedButtons();

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidDisappear() override;
    void viewDidLayout() override;

private:
    void setTrov(std::optional<Trov> trov);
    void presentTrov(const Trov &trov);
    void resetRenderedControls();
    void layoutRenderedArea(const Trov &trov);
    void layoutFormats(const Trov &trov);
    void selectFormat(const TrovOutputFormatV2 &format);
    void showCopied(std::optional<CopyTarget> target);
    void copyThroughDataTab(TrovOutputFormatV2::FormatType type, CopyTarget target);
    std::optional<TrovOutputFormatV2> rowFormat(int row) const;
    bool hasDataFormat(TrovOutputFormatV2::FormatType type) const;
    std::optional<TrovOutputFormatV2> firstCSVFormat() const;
    void previousTab();
    void selectFirstListRow();
    // Up from the rendered image: the Word or TSV copy before it, else the previous tab.
    void stepUpFromRenderedImage();
    void setupLook();
    void setupButtons();
    void addTrackingAreas();
    void applyTitles();
    void showOriginal();
    void hideOriginal();
    void applySizes();
    void downloadOriginImage();
    void updateExportButtons();
    void handleExportNotification(const Notification &notification, TitledButton *button, bool enable);
    void hover(const QVariantMap &userInfo, bool entered);
    void closeHelp();
    TrovExportCoordinating &exports() const;
    double screenHeight() const;
    double contentLimit() const;
    double listLimit() const;

    ResultTabServices m_services;
    QPointer<LayerView> m_root;
    QPointer<LayerView> m_contentCoverView;
    QPointer<LayerView> m_separatorView1;
    QPointer<LayerView> m_separatorView2;
    QPointer<LayerView> m_separatorView22;
    QPointer<LayerView> m_separatorView3;
    QPointer<TitledButton> m_showOriginalButton;
    OriginalImageStrip m_original;
    QPointer<QWidget> m_renderingContainer;
    QPointer<TabImageView> m_renderingImageView;
    QPointer<TitledButton> m_renderingRetryButton;
    QPointer<ProgressIndicator> m_renderingSpinner;
    QPointer<QLabel> m_tooLargeLabel;
    QPointer<LayerView> m_formatsContainer;
    QPointer<FormatsListHost> m_formatsControllerContainer;
    QPointer<TabLevelIndicator> m_confidenceLevelIndicator;
    QPointer<QLabel> m_confidenceLabel;
    QPointer<TitledButton> m_copyTSVButton;
    QPointer<DraggableButton> m_exportCSVButton;
    QPointer<TitledButton> m_copyMathMLWordButton;
    QPointer<TitledButton> m_openRenderedButton;
    QPointer<TitledButton> m_copyRenderedButton;
    QPointer<TitledButton> m_exportDocxButton;
    QPointer<TitledButton> m_exportXLSXButton;
    QPointer<TitledButton> m_helpExportDocxButton;
    QPointer<TitledButton> m_exportImageSettingsButton;
    QPointer<QLabel> m_mathMLWordCopiedLabel;
    QPointer<QLabel> m_tsvCopiedLabel;
    QPointer<QLabel> m_originCopiedLabel;
    QPointer<QWidget> m_contentView;
    KeyMonitorWrapper m_keyMonitor;
    std::unique_ptr<DataFormatsViewController> m_formatsViewController;
    std::shared_ptr<FormatsContentController> m_contentController;
    std::optional<Trov> m_trov;
    std::optional<double> m_screenHeight;
    double m_renderedContainerWidth = kRestingRenderedWidth;
    double m_renderedContainerHeight = kRestingRenderedHeight;
    double m_formatsHeight = 0;
    TabHelpPopover m_help;
    QList<NotificationCenter::Token> m_observers;
};

} // namespace vtt
