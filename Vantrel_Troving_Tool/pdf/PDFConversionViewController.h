#pragma once

#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "contracts/NavigationScreens.h"
#include "pdf/PDFApiServicing.h"
#include "pdf/PDFExportCoordinator.h"
#include "pdf/PDFItemsViewController.h"
#include "pdf/PDFPanels.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"

namespace vtt {

class DropView;
class DropViewDelegate;
class LayerView;
class RoundedColoredButton;
class TitledButton;

// Where the conversion screen stands; raw values 0 ... 6.
enum class PdfConversionControllerState { initial = 0, checking, prepare, processing, completed, error, blocked };
std::optional<PdfConversionControllerState> pdfConversionControllerStateFromRawValue(int rawValue);
QString pdfConversionControllerStateName(PdfConversionControllerState state);

// The three settings of the screen's controls.
enum class ControlsMode { disabled, enabled, enabledExceptConvert };

// The screen on which the user collects local PDF files, picks one output
// format and converts and downloads them all in one batch: files come from
// the open panel or a drop, each is checked against the service (1 GiB or
// more is refused without asking), the batch goes to the export
// coordinator, and a banner shows the batch's progress and outcome. Every
// request to the rest of the application leaves as a NavigationAction
// through the delegate. Main thread only; nothing here blocks it.
class PDFConversionViewController : public ViewController,
                                    public PDFConversionScreen,
                                    public PDFItemsControllerDelegate,
                                    public PDFWarningDelegate,
                                    public PDFErrorDelegate {
    Q_OBJECT
public:
    using State = PdfConversionControllerState;
    using CheckCompletion = std::function<void()>;

    static constexpr qint64 maxFileSize = PdfItem::maxFileLength;
    static constexpr double concludeDelay = 0.3;
    static constexpr int bannerHiddenOffset = -70;
    static constexpr int bannerResultOffset = -25;
    static constexpr int bannerProcessingOffset = 0;

    // With no service, a PDFApiService on the authenticated session; with
    // no coordinator, the shared one.
    explicit PDFConversionViewController(std::shared_ptr<PDFApiServicing> pdfApiService = nullptr,
                                         std::shared_ptr<PDFExportCoordinator> pdfExportCoordinator = nullptr,
                                         QObject *parent = nullptr);
    ~PDFConversionViewController() override;

    // PDFConversionScreen
    void setDelegate(PDFConversionViewControllerDelegate *delegate) override { m_delegate.set(delegate); }
    void resetIfFinished() override;

    // Actions.
    void onAddPdf();
    void addPdfItem(const QUrl &fileURL);
    void didStartDragSession();
    void didEndDragSession();
    void onSelectFormat();
    // The represented object of a format menu item.
    void didSelectFormat(const QVariant &representedObject);
    void onConvertAndDownload();
    void onCloseDownloadContainer();
    void onRemoveAllItems();
    void onBack();
    void localize();

    // Rows (PDFItemsControllerDelegate) and their panels.
    void didClickActionCellAt(int row, int action, QWidget *button) override;
    void didChooseUploadAnyway(PDFWarningViewController &panel, const QUuid &pdfUID) override;
    void didChooseUseExistingFile(PDFWarningViewController &panel, const QUuid &pdfUID) override;
    void dismissWarningPanel(PDFWarningViewController &panel) override;
    void dismissErrorPanel(PDFErrorViewController &panel) override;

    // Operations of the state machine.
    void refreshItemsTable();
    void replacePdfItem(const PdfItem &item);
    void updateItemsContainerHeight(bool animated);
    void updateStateAfterCheck();
    void applyState();
    void checkPdfItems(bool refreshFailedRows, const QList<State> &skipStates, const std::optional<QSet<QUuid>> &uids,
                       CheckCompletion completion);
    void concludeBatchIfReady();
    PDFExportDeliveryConfig makeDeliveryConfig();
    void setControlsMode(ControlsMode mode);

    // The height of the rows area for these rows (0 with none, at most 228).
    static int itemsContainerHeight(const QList<PdfItem> &items);
    // The format menu's entries, in order.
    static const QList<ConversionFormat> &menuFormats();
    QMenu *makeFormatMenu();

    QList<PdfItem> pdfItems;
    State state = State::initial;
    ConversionFormat selectedFormat = ConversionFormat::docx;
    ControlsMode controlsMode() const { return m_controlsMode; }
    int bannerOffset() const { return m_bannerOffset; }
    int itemsHeight() const { return m_itemsHeight; }
    PDFItemsViewController *pdfItemsViewController() const { return m_pdfItemsViewController.get(); }
    // The panel shown next to a row, if any, and its removal.
    QWidget *presentedPanelView() const;
    void dismissPanel();

    // Outlets.
    QPointer<QPushButton> backPDFListButton;
    QPointer<QLabel> uploadPdfTitleLabel;
    QPointer<QLabel> uploadDragDropPdfLabel;
    QPointer<QPushButton> addPdfButton;
    QPointer<LayerView> addPdfSourceView;
    QPointer<DropView> destinationView;
    QPointer<LayerView> addPdfIconContainerView;
    QPointer<QWidget> itemsContainer;
    QPointer<QWidget> itemsControllerContainer;
    QPointer<TitledButton> removeAllItemsButton;
    QPointer<LayerView> convertationContainer;
    QPointer<LayerView> selectedFormatView;
    QPointer<QLabel> selectFormatTitleLabel;
    QPointer<QLabel> selectedFormatLabel;
    QPointer<QPushButton> selectFormatButton;
    QPointer<RoundedColoredButton> convertButton;
    QPointer<LayerView> downloadContainer;
    QPointer<TitledButton> closeDownloadContainerButton;
    QPointer<QLabel> downloadCompletedLabel;
    QPointer<QLabel> downloadCompletedCheckmark;
    QPointer<QProgressBar> processingProgress;

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewDidAppear() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void send(const NavigationAction &action);
    void startExport();
    void exportSingleItem(int row);
    void retryItem(int row);
    void exportRows(const QList<PdfItem> &rows, ConversionFormat format, const QString &errorPrefix);
    void checkNewRow(const PdfItem &row);
    void setBannerOffset(int offset, bool animated);
    void hideDownloadBanner(bool animated);
    void setItemState(PDFWarningViewController &panel, const QUuid &pdfUID, PdfItemState newState);
    void presentPanel(ViewController *panel, QWidget *anchor);
    void hoverView(const QString &viewName, bool entered);
    void applyTexts();
    // How a batch's save ended: the end state waits for it.
    void batchSaveDidEnd(const PDFDeliveryOutcome &outcome);
    void saveDidProgress(double fraction);

    std::shared_ptr<PDFApiServicing> m_pdfApiService;
    std::shared_ptr<PDFExportCoordinator> m_pdfExportCoordinator;
    std::shared_ptr<DropViewDelegate> m_dropDelegate;
    std::unique_ptr<PDFItemsViewController> m_pdfItemsViewController;
    std::unique_ptr<ViewController> m_presentedPanel;
    WeakDelegate<PDFConversionViewControllerDelegate> m_delegate;
    NotificationCenter::Token m_languageObserver;
    ControlsMode m_controlsMode = ControlsMode::enabled;
    int m_bannerOffset = bannerHiddenOffset;
    int m_itemsHeight = 0;
    // Batches started whose save has not reported yet, and what the saves
    // of the current run reported.
    int m_pendingSaves = 0;
    bool m_runSaved = false;
    bool m_runSaveFailed = false;
    QPointer<QWidget> m_bannerSlot;
    QPointer<QWidget> m_itemsSlot;
};

} // namespace vtt
