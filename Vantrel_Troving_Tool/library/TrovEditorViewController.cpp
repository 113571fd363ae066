/*
 * Edits a stored item in the shared text editor and keeps the user's typing when that item changes
 * or disappears elsewhere. Loading records the item and the text it came with; comparing that text
 * with the editor's shows whether there is unsaved typing. The elsewhere state, set by the two
 * keepTyping methods and reset by loading or clearing, drives the notice line, the read-only state
 * and whether save does anything. Saving applies the text to a copy of the item, reports it to the
 * delegate and clears the editor.
 */
#include "library/TrovEditorViewController.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "foundation/AppLogger.h"
#include "foundation/ApplicationController.h"
#include "foundation/VantrelLocalization.h"
#include "platform/NotificationCenter.h"
#include "foundation/Color.h"
#include "rendering/FormatSettingsStorage.h"
#include "ui/Fonts.h"
#include "ui/LayerView.h"
#include "ui/RoundedColoredButton.h"

namespace vtt {

namespace {

// The inline delimiters of the user's text format, which an edited LaTeX
// text is wrapped in for the item's text.
std::optional<LatexDelimiters::DelimiterType> textRowDelimiter()
{
    // Without a text row format in the current settings, no delimiter is given to
    // applyEditedContent.
    if (const auto format = currentFormatSettings().textRowFormat())
        return format->delimiters.type();
    return std::nullopt;
}

} // namespace

TrovEditorViewController::TrovEditorViewController(QObject *parent)
    : TrovTextEditorController(minRenderedContentHeight, parent)
{
}

TrovEditorViewController::~TrovEditorViewController()
{
    // The observation is removed with the controller; its callback also holds the controller
    // weakly and checks it before use.
    if (m_elsewhereLanguageObservation)
        NotificationCenter::defaultCenter().removeObserver(m_elsewhereLanguageObservation);
    AppLogger::log(QStringLiteral("Deinit TrovEditorViewController"), AppLogger::LIFECYCLE);
}

void TrovEditorViewController::viewDidLoad()
{
    TrovTextEditorController::viewDidLoad();
    // The line stands left of the Save button, in the row under the preview.
    m_elsewhereLabel = new QLabel(view());
    m_elsewhereLabel->setObjectName(QStringLiteral("elsewhereLabel"));
    m_elsewhereLabel->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 13));
    m_elsewhereLabel->setWordWrap(true);
    m_elsewhereLabel->setStyleSheet(QStringLiteral("QLabel { color: rgb(70, 70, 71); background: transparent; }"));
    m_elsewhereLabel->hide();
    auto *column = qobject_cast<QBoxLayout *>(view()->layout());
    // The button row is taken to be the last entry of the view's column. If the layout is of
    // another kind, the label is left outside it.
    auto *buttons = column ? qobject_cast<QBoxLayout *>(column->itemAt(column->count() - 1)->layout()) : nullptr;
    if (buttons) {
        // The label takes index 0 and the space index 1, so what stood first in the row, the Save
        // button, is now at index 2.
        buttons->insertWidget(0, m_elsewhereLabel, 1);
        buttons->insertSpacing(1, 16);
        buttons->setStretch(2, 0); // the line takes the room left of the button
    }
    const QPointer<TrovEditorViewController> self(this);
    m_elsewhereLanguageObservation = NotificationCenter::defaultCenter().addObserver(
        VantrelLocalization::didChangeLanguageNotificationName,
        [self](const Notification &) {
            // Setting the same state again fetches its text anew, now in the changed language.
            if (self)
                self->setElsewhere(self->m_elsewhere);
        },
        {}, NotificationCenter::Delivery::MainQueue);
}

QString TrovEditorViewController::elsewhereText(Elsewhere what)
{
    switch (what) {
    case Elsewhere::changed:
        return ApplicationController::localization().localized(
            QStringLiteral("editor_changed_elsewhere"),
            QStringLiteral("This item was changed on another device. Save replaces its text with yours."));
    case Elsewhere::deleted:
        return ApplicationController::localization().localized(QStringLiteral("editor_deleted_elsewhere"),
                                                               QStringLiteral("This item was deleted on another device."));
    case Elsewhere::nothing: break;
    }
    return {};
}

void TrovEditorViewController::setElsewhere(Elsewhere what)
{
    // The state is stored before the label is checked, because save and updateControls depend on
    // it even when there is no label.
    m_elsewhere = what;
    if (!m_elsewhereLabel)
        return;
    m_elsewhereLabel->setText(elsewhereText(what));
    m_elsewhereLabel->setVisible(what != Elsewhere::nothing);
}

void TrovEditorViewController::applyLooks()
{
    editorBoundsContainer()->setBorderColor(ColorPalette::vantrelDark2Alpha30());
    saveButton()->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
}

// The first match decides: chemistry gives 8 even if the text also holds a table, a table alone
// gives 12, and anything else, including no item, gives 16.
int TrovEditorViewController::fontSizeFor(const std::optional<Trov> &trov)
{
    if (!trov)
        return 16;
    if (trov->isChemistry())
        return 8;
    if (trov->text().value_or(QString()).contains(QStringLiteral("begin{tabular}")))
        return 12;
    return 16;
}

bool TrovEditorViewController::isEditable(const Trov &trov)
{
    if (trov.status() == PdfStatus::deleted)
        return false;
    // An item is locked when it has a localId equal to its id; without a localId, or with a
    // different one, it can be edited.
    return !(trov.localId && *trov.localId == trov.id);
}

void TrovEditorViewController::loadTrov(const Trov &trov, bool markdown, double width)
{
    loadTrov(std::optional<Trov>(trov), markdown ? WebRenderingMode::markdown : WebRenderingMode::latex, width);
}

// Without an item only the stored item and the width change, and the editor's text is left alone.
// A width of zero or less leaves the view's width as it is.
void TrovEditorViewController::loadTrov(const std::optional<Trov> &trov, WebRenderingMode mode, double width)
{
    m_trov = trov;
    m_mainViewWidth = width;
    if (width > 0)
        view()->setFixedWidth(static_cast<int>(std::lround(width)));
    if (!m_trov)
        return;
    // The reset must come before the controls are updated, or a deletion noted for the previous
    // item would make this one read-only too.
    setElsewhere(Elsewhere::nothing);
    setRenderingMode(mode);
    const QString newText = (mode == WebRenderingMode::markdown ? m_trov->text() : m_trov->latex()).value_or(QString());
    // This is the baseline for hasUnsavedTyping, so it has to change together with the item.
    m_loadedText = newText;
    // With equal text there is nothing to replace or render, but the new item may differ in being
    // editable, so the controls are still updated.
    if (newText == text()) {
        updateControls();
        return;
    }
    replaceText(newText);
    refreshPreview();
}

void TrovEditorViewController::updateControls()
{
    if (!saveButton() || !textView())
        return;
    applyEmptinessRule();
    if (!m_trov) {
        textView()->setReadOnly(false);
        return;
    }
    // For a loaded item this result replaces what the emptiness rule set on the Save button;
    // without an item that rule stands.
    const bool editable = isEditable(*m_trov) && m_elsewhere != Elsewhere::deleted;
    saveButton()->setEnabled(editable);
    // Setting read-only resets the text interaction flags, so the selection flags for a deleted
    // item have to be set after it.
    textView()->setReadOnly(!editable);
    // What was typed over an item deleted elsewhere can still be taken
    // away, by the keyboard too.
    if (m_elsewhere == Elsewhere::deleted)
        textView()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TrovEditorViewController::clearEditor()
{
    // The baseline is emptied along with the text, so a cleared editor does not count as unsaved
    // typing.
    m_loadedText.clear();
    setElsewhere(Elsewhere::nothing);
    TrovTextEditorController::clearEditor();
}

bool TrovEditorViewController::hasUnsavedTyping() const
{
    return m_trov && textView() && text() != m_loadedText;
}

// Takes the newer copy as the item to save into but leaves the editor's text and the baseline
// alone, so the typing still counts as unsaved. A deletion already noted is not downgraded to a
// change.
void TrovEditorViewController::keepTypingForChangedTrov(const Trov &copy)
{
    m_trov = copy;
    if (m_elsewhere != Elsewhere::deleted)
        setElsewhere(Elsewhere::changed);
    // The preview's size follows the item, which may have become another kind.
    refreshPreview();
}

void TrovEditorViewController::keepTypingForDeletedTrov()
{
    setElsewhere(Elsewhere::deleted);
    // The new state makes the editor read-only and turns Save off.
    updateControls();
}

void TrovEditorViewController::save()
{
    // Nothing is left to save into (the keys save as the button does).
    if (m_elsewhere == Elsewhere::deleted)
        return;
    const auto content = contentToSave(text(), renderingMode());
    if (!content)
        return;
    if (!m_trov) {
        createTrov(*content);
        return;
    }
    // The edit goes into a copy, so m_trov itself stays as it was loaded.
    Trov changed = *m_trov;
    changed.applyEditedContent(content->latex, content->text, textRowDelimiter());
    if (TrovEditorViewControllerDelegate *d = m_delegate.get())
        d->didUpdate(changed);
    clearEditor();
}

double TrovEditorViewController::previewHeightFor(double renderedHeight, double editorContainerHeight,
                                                  double screenHeight)
{
    const double content =
        std::clamp(renderedHeight + bottomContentbViewInset, minRenderedContentHeight, maxRenderedContentHeight);
    // The screen limit is applied last, so on a low screen or with a tall editor it can push the
    // height below the minimum content height.
    return std::min(content, screenHeight - (editorContainerHeight + maxRenderedContentContainerHeight));
}

// Falls back to defaultScreenHeight while the view is not loaded, or while its window has no
// native handle or screen yet.
double TrovEditorViewController::screenHeight() const
{
    if (!isViewLoaded())
        return defaultScreenHeight;
    const QWidget *window = const_cast<TrovEditorViewController *>(this)->view()->window();
    const QWindow *handle = window ? window->windowHandle() : nullptr;
    const QScreen *screen = handle ? handle->screen() : nullptr;
    return screen ? screen->geometry().height() : defaultScreenHeight;
}

void TrovEditorViewController::webViewDidUpdateLayoutWith(const QSizeF &size)
{
    // This value is only logged. The height that is set comes from previewHeightFor and can be
    // smaller because of the screen limit.
    const double content =
        std::clamp(size.height() + bottomContentbViewInset, minRenderedContentHeight, maxRenderedContentHeight);
    AppLogger::log(QStringLiteral("new editor rendered content height : ") + QString::number(content),
                   AppLogger::EDITOR);
    setPreviewHeight(previewHeightFor(size.height(), editorContainer()->height(), screenHeight()), false);
}

} // namespace vtt
