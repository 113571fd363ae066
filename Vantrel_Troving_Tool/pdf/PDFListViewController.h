#pragma once

#include <QLabel>
#include <QList>
#include <QMenu>
#include <QMetaType>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <memory>
#include <optional>

#include "contracts/NavigationScreens.h"
#include "pdf/PDFApiServicing.h"
#include "pdf/PDFExportDelivering.h"
#include "pdf/PDFListItemsViewController.h"
#include "pdf/PDFPanels.h"
#include "pdf/PdfItem.h"
#include "platform/ViewController.h"
#include "platform/WeakDelegate.h"

namespace vtt {

class PDFExportCoordinator;
struct PDFExportDeliveryConfig;
class ProgressIndicator;
class RoundedColoredButton;

// What an export menu item stands for: a PDF of the list and a format.
struct PdfListMenuChoice {
    PdfItem item;
    ConversionFormat format = ConversionFormat::unknown;
};

// The account's converted PDFs, page by page as the user scrolls: each can
// be downloaded in a chosen format, opened in the web application or
// deleted after a confirmation. While an export or a deletion runs the rows
// are veiled and disabled and a banner at the top reports progress, the
// end or the failure. Navigation requests go to the navigation bar.
class PDFListViewController final : public ViewController,
                                    public PDFListItemsControllerDelegate,
                                    public RemovePDFConfirmationViewDelegate,
                                    public PDFListScreen {
    Q_OBJECT
public:
    static inline const QString storyboardName = QStringLiteral("PDFList");
    static inline const QString sceneIdentifier = QStringLiteral("PDFListViewController");
    // The banner's top offset while shown and while hidden above the screen.
    static constexpr int bannerShown = 0;
    static constexpr int bannerHidden = -70;

    enum class PdfListState { ready = 0, removingItem = 1, processing = 2, errorProcessing = 3, errorRemoving = 4 };
    static std::optional<PdfListState> stateFromRawValue(int rawValue);

    // The formats of the export menu, in their order.
    static const QList<ConversionFormat> &exportFormats();
    // The text shown for a failed request.
    static QString errorText(const ApiError &error);
    static inline const QString genericErrorText = QStringLiteral(
        "Oops, something went wrong. Please check your network and try again. Contact us if you need support.");

    // Null arguments: a new PDFApiService on the authenticated session and
    // the shared export coordinator.
    explicit PDFListViewController(std::shared_ptr<PDFApiServicing> pdfApiService = nullptr,
                                   std::shared_ptr<PDFExportCoordinator> pdfExportCoordinator = nullptr,
                                   QObject *parent = nullptr);
    ~PDFListViewController() override;

    void setDelegate(PDFListViewControllerDelegate *delegate) override { m_delegate.set(delegate); }

    // --- outlets (after the view is loaded)
    QPointer<QPushButton> addPdfNewButton;
    QPointer<QPushButton> reloadListButton;
    QPointer<QWidget> addPdfNewSourceView;
    QPointer<QWidget> downloadContainer;
    QPointer<QToolButton> closeDownloadContainerButton;
    QPointer<QLabel> downloadCompletedLabel;
    QPointer<QLabel> processingErrorLabel;
    QPointer<QLabel> fetchingErrorLabel;
    QPointer<QLabel> downloadCompletedCheckmark;
    QPointer<QLabel> errorCheckmark;
    QPointer<QProgressBar> processingProgress;
    int topDowloadingContainer = bannerHidden;
    QPointer<ProgressIndicator> processingActivityIndicator;
    QPointer<ProgressIndicator> fetchingActivityIndicator;
    QPointer<QWidget> listItemsControllerContainer;
    QPointer<QWidget> listItemsCoverView;
    QPointer<RemovePDFConfirmationView> confirmView;
    PDFListItemsViewController *pdfListItemsViewController() const { return m_pdfListItemsViewController.get(); }
    // The export menu last built, while it exists.
    QMenu *exportMenu() const { return m_exportMenu; }

    const std::optional<PDFListPagination> &pagination() const { return m_pagination; }
    const QList<PdfItem> &pdfItems() const { return m_pdfItems; }
    bool isRequstedNextPage() const { return m_isRequstedNextPage; }
    PdfListState processingState() const { return m_processingState; }
    void setProcessingState(PdfListState state);

    // --- actions and callbacks
    void onUploadNewPdf();
    void onReloadList();
    void onCloseDownloadContainer();
    void didClickActionCellAt(int row, int action, QAbstractButton *button) override;
    void didSelectPDFMenuAction(QAction *sender);
    void menuWillOpen();
    void menuDidClose();
    void boundsChanged();
    void didConfirmRemove(const PdfItem &item) override;
    void didCloseConfirmation() override;

    void requestPage();
    void requestNextPageIfNeeded();
    void exportItem(const PdfItem &item, ConversionFormat format);

protected:
    QWidget *loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidLayout() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyProcessingState();
    void hideDownloadBanner(bool animated);
    void showConvertingBanner();
    void showDownloadCompletedBanner();
    void showProcessingErrorMessage(const QString &text);
    void showProcessingError(const ApiError &error);
    void showFetchingError(const ApiError &error);
    void reloadIfNeeded();
    void refreshRows();
    void showExportMenu(int row, QAbstractButton *button);
    PDFExportDeliveryConfig makeDeliveryConfig();
    void batchSaveDidEnd(const PDFDeliveryOutcome &outcome);
    void revealSavedFolder(const QString &folder);
    void openInWeb(const PdfItem &item);
    void showRemoveConfirmation(const PdfItem &item);
    void removeItem(const PdfItem &item);
    void layoutOverlays();
    void setRowsShown(bool shown);
    void send(const NavigationAction &action);

    WeakDelegate<PDFListViewControllerDelegate> m_delegate;
    std::unique_ptr<PDFListItemsViewController> m_pdfListItemsViewController;
    std::shared_ptr<PDFApiServicing> m_pdfApiService;
    std::shared_ptr<PDFExportCoordinator> m_pdfExportCoordinator;
    std::optional<PDFListPagination> m_pagination;
    QList<PdfItem> m_pdfItems;
    bool m_isRequstedNextPage = false;
    // Answers of page requests made before the list was last emptied are dropped.
    int m_pageGeneration = 0;
    PdfListState m_processingState = PdfListState::ready;
    QPointer<QMenu> m_exportMenu;
    bool m_rowsShown = true;
};

} // namespace vtt

Q_DECLARE_METATYPE(vtt::PdfListMenuChoice)
