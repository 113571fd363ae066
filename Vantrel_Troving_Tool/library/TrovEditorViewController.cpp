#include "library/TrovEditorViewController.h"

#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "foundation/AppLogger.h"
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
    AppLogger::log(QStringLiteral("Deinit TrovEditorViewController"), AppLogger::LIFECYCLE);
}

void TrovEditorViewController::applyLooks()
{
    editorBoundsContainer()->setBorderColor(ColorPalette::vantrelDark2Alpha30());
    saveButton()->setFont(namedFont(QStringLiteral("IBMPlexSans-Regular"), 14));
}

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
    return !(trov.localId && *trov.localId == trov.id);
}

void TrovEditorViewController::loadTrov(const Trov &trov, bool markdown, double width)
{
    loadTrov(std::optional<Trov>(trov), markdown ? WebRenderingMode::markdown : WebRenderingMode::latex, width);
}

void TrovEditorViewController::loadTrov(const std::optional<Trov> &trov, WebRenderingMode mode, double width)
{
    m_trov = trov;
    m_mainViewWidth = width;
    if (width > 0)
        view()->setFixedWidth(static_cast<int>(std::lround(width)));
    if (!m_trov)
        return;
    setRenderingMode(mode);
    const QString newText = (mode == WebRenderingMode::markdown ? m_trov->text() : m_trov->latex()).value_or(QString());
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
    const bool editable = isEditable(*m_trov);
    saveButton()->setEnabled(editable);
    textView()->setReadOnly(!editable);
}

void TrovEditorViewController::save()
{
    const auto content = contentToSave(text(), renderingMode());
    if (!content)
        return;
    if (!m_trov) {
        createTrov(*content);
        return;
    }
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
    return std::min(content, screenHeight - (editorContainerHeight + maxRenderedContentContainerHeight));
}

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
    const double content =
        std::clamp(size.height() + bottomContentbViewInset, minRenderedContentHeight, maxRenderedContentHeight);
    AppLogger::log(QStringLiteral("new editor rendered content height : ") + QString::number(content),
                   AppLogger::EDITOR);
    setPreviewHeight(previewHeightFor(size.height(), editorContainer()->height(), screenHeight()), false);
}

} // namespace vtt
