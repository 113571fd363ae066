#pragma once

#include <QSizeF>
#include <QString>
#include <optional>

#include "contracts/NavigationScreens.h"
#include "foundation/Trov.h"
#include "library/TrovTextEditor.h"

namespace vtt {

// The result window's editor of a shown item: the item's LaTeX or its
// Markdown text with a live preview, saved back into a copy of the item
// (reported through didUpdate) or, with no item loaded, as a new item
// (didCreate). A deleted item, and one that exists only locally (its local
// id is its id), are shown read-only. Keyboard saving comes from the result
// window. Text typed over the loaded one outlives a change or a deletion of
// the item on another device: the line under the text says which.
class TrovEditorViewController final : public TrovTextEditorController, public TrovEditorScreen {
    Q_OBJECT
public:
    static inline const QString storyboardName = QStringLiteral("ResultSupport");
    static inline const QString sceneIdentifier = QStringLiteral("TrovEditorViewController");

    static constexpr double maxRenderedContentHeight = 250.0;
    static constexpr double minRenderedContentHeight = 50.0;
    static constexpr double bottomContentbViewInset = 25.0;
    static constexpr double maxRenderedContentContainerHeight = 300.0;
    static constexpr double defaultScreenHeight = 800.0;

    explicit TrovEditorViewController(QObject *parent = nullptr);
    ~TrovEditorViewController() override;

    // The preview height for a rendered content height, the editor area's
    // height and the screen's height.
    static double previewHeightFor(double renderedHeight, double editorContainerHeight, double screenHeight);
    // The preview's font size for the item: 8 for chemistry, 12 for a
    // tabular, else (and without an item) 16.
    static int fontSizeFor(const std::optional<Trov> &trov);
    // Whether the editor lets the item be changed.
    static bool isEditable(const Trov &trov);

    // Shows the item's text for the mode at the given width; without an
    // item only the stored item and the width change.
    void loadTrov(const std::optional<Trov> &trov, WebRenderingMode renderingMode, double width);
    const std::optional<Trov> &trov() const { return m_trov; }
    double mainViewWidth() const { return m_mainViewWidth; }

    // --- TrovEditorScreen
    void setDelegate(TrovEditorViewControllerDelegate *delegate) override { m_delegate.set(delegate); }
    void loadTrov(const Trov &trov, bool markdown, double width) override;
    // Also forgets what the loaded item met elsewhere: the empty text is now the loaded one.
    void clearEditor() override;
    void save() override;
    bool hasUnsavedTyping() const override;
    void keepTypingForChangedTrov(const Trov &copy) override;
    void keepTypingForDeletedTrov() override;

    void updateControls() override;

    // What happened to the loaded item on another device while it was
    // being typed over, and the line that says it (after the view is loaded).
    enum class Elsewhere { nothing, changed, deleted };
    Elsewhere elsewhere() const { return m_elsewhere; }
    QLabel *elsewhereLabel() const { return m_elsewhereLabel; }
    static QString elsewhereText(Elsewhere what);

    // --- WebViewControllerDelegate
    void webViewDidUpdateLayoutWith(const QSizeF &size) override;

protected:
    void viewDidLoad() override;
    void applyLooks() override;
    int previewFontSize() const override { return fontSizeFor(m_trov); }

private:
    double screenHeight() const;
    void setElsewhere(Elsewhere what);

    std::optional<Trov> m_trov;
    // The text the last load (or clear) put in; typing is what differs.
    QString m_loadedText;
    Elsewhere m_elsewhere = Elsewhere::nothing;
    QPointer<QLabel> m_elsewhereLabel;
    NotificationCenter::Token m_elsewhereLanguageObservation;
    double m_mainViewWidth = 0;
};

} // namespace vtt
