#pragma once

#include <QPointer>
#include <memory>
#include <optional>

#include "capture/KeyMonitorWrapper.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewController.h"
#include "rendering/FormatsContentController.h"
#include "rendering/FormatsTableView.h"
#include "result/tabs/TrovPresentable.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace vtt {

class DataFormatsViewController;
class LayerView;

// The tab of the recognised result ("OCR"): the rendered result (the
// container's shared web view placed into its rendering area) with buttons
// to copy or open it as an image, copy buttons for the table as TSV and the
// formula as MathML for Word, the recognition confidence, and the item's
// output formats, where selecting a row copies it. Every copy leaves as a
// result action through the container. Main thread only.
class TrovOCRResultViewController final : public ViewController,
                                          public TrovPresentable,
                                          public FormatsControllerDelegate,
                                          public KeyMonitorWrapperDelegate {
    Q_OBJECT
public:
    // The copy targets above the list, top to bottom.
    enum class CopyTarget { tsv, mathMLWord, renderedImage };

    explicit TrovOCRResultViewController(QObject *parent = nullptr);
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

    // --- the buttons' actions
    void copyRenderedImage();
    void copyTSV();
    void copyMathMLWord();
    void openRenderedImage();
    void openImageExportSettings();

    // Whether the edit control of the rows shows: the editor mode comes
    // with a later window, until then the control is hidden.
    static constexpr bool kEditingAvailable = false;

    // --- state, for the container and tests
    const std::optional<Trov> &trov() const { return m_trov; }
    QWidget *contentView() const { return m_contentView; }
    std::optional<CopyTarget> copiedTarget() const;
    bool isCoverShown() const;
    QPushButton *copyTSVButton() { view(); return m_copyTSVButton; }
    QPushButton *copyMathMLWordButton() { view(); return m_copyMathMLWordButton; }
    QPushButton *copyRenderedButton() { view(); return m_copyRenderedButton; }
    QPushButton *openRenderedButton() { view(); return m_openRenderedButton; }
    QWidget *renderingContainer() { view(); return m_renderingContainer; }
    QProgressBar *confidenceIndicator() { view(); return m_confidenceIndicator; }
    DataFormatsViewController *formatsViewController() { view(); return m_formatsViewController.get(); }
    const std::shared_ptr<FormatsContentController> &contentController() const { return m_contentController; }
    bool isKeyMonitorRunning() const { return m_keyMonitor.isStarted(); }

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
    // The copy targets the shown item offers, top to bottom.
    QList<CopyTarget> availableTargets() const;
    void copyTarget(CopyTarget target);
    void animateClick(QWidget *view);
    void localize();
    double contentLimit() const;
    double listLimit() const;

    QPointer<LayerView> m_contentCoverView;
    QPointer<QWidget> m_renderingContainer;
    QPointer<QWidget> m_formatsControllerContainer;
    QPointer<QPushButton> m_copyTSVButton;
    QPointer<QPushButton> m_copyMathMLWordButton;
    QPointer<QPushButton> m_openRenderedButton;
    QPointer<QPushButton> m_copyRenderedButton;
    QPointer<QPushButton> m_exportImageSettingsButton;
    QPointer<QLabel> m_tsvCopiedLabel;
    QPointer<QLabel> m_mathMLWordCopiedLabel;
    QPointer<QLabel> m_renderedCopiedLabel;
    QPointer<QLabel> m_confidenceLabel;
    QPointer<QProgressBar> m_confidenceIndicator;
    QPointer<QLabel> m_renderingSpinner;
    QPointer<QWidget> m_contentView;
    KeyMonitorWrapper m_keyMonitor;
    std::unique_ptr<DataFormatsViewController> m_formatsViewController;
    std::shared_ptr<FormatsContentController> m_contentController;
    std::optional<Trov> m_trov;
    double m_renderedContainerWidth = 700;
    double m_renderedContainerHeight = 80;
    QList<NotificationCenter::Token> m_observers;
};

} // namespace vtt
