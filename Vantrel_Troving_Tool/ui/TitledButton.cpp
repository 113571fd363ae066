/*
 * Draws a flat button's icon and title by hand and leaves the title's drawing to a replaceable
 * cell. A paint picks the title and icon for the current state, places the icon, then hands the
 * cell the title and the room left for it; the cell may ask the button for its undimmed title
 * instead. Stored titles keep a copy of the text they were made for and count only while the
 * button still has that text, so attributes have to be applied after the text is set.
 */
#include "ui/TitledButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vtt {
namespace {

constexpr double kImageTitleSpacing = 4;

// Copies the text and font as they are at the call; a later font change on the button does not
// reach a title already stored.
AttributedTitle titleAttributes(const TitledButton &button, std::optional<QColor> color,
                                std::optional<Qt::Alignment> alignment)
{
    return AttributedTitle{button.text(), color, button.font(), alignment};
}

} // namespace

QRectF ButtonCell::drawTitle(QPainter &painter, const AttributedTitle &title, const QRectF &frame,
                             const TitledButton &view) const
{
    painter.save();
    painter.setFont(title.font);
    // Without a colour the Active group is used even on a disabled button, so dimming has to
    // arrive in title.color, where displayedTitle() puts it.
    painter.setPen(title.color.value_or(view.palette().color(QPalette::Active, QPalette::ButtonText)));
    const Qt::Alignment horizontal = title.alignment.value_or(Qt::AlignHCenter) & Qt::AlignHorizontal_Mask;
    QRectF drawn;
    painter.drawText(frame, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), title.text, &drawn);
    painter.restore();
    return drawn;
}

QRectF DisabledDimButtonCell::drawTitle(QPainter &painter, const AttributedTitle &title, const QRectF &frame,
                                        const TitledButton &view) const
{
    if (view.isEnabled())
        return ButtonCell::drawTitle(painter, title, frame, view);
    // The given title already carries the disabled colour. attributedTitle() ignores the button's
    // state, so a disabled checked button also shows its resting title here, not the alternate
    // one.
    return ButtonCell::drawTitle(painter, view.attributedTitle(), frame, view);
}

TitledButton::TitledButton(QWidget *parent) : TitledButton(QString(), parent) {}

TitledButton::TitledButton(const QString &text, QWidget *parent)
    : FocusRingButton(text, parent), m_cell(std::make_unique<ButtonCell>())
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

TitledButton::~TitledButton() = default;

void TitledButton::setCell(std::unique_ptr<ButtonCell> cell)
{
    // A null cell brings back the base one, so m_cell is never null and paintEvent() can use it
    // unchecked.
    m_cell = cell ? std::move(cell) : std::make_unique<ButtonCell>();
    update();
}

AttributedTitle TitledButton::attributedTitle() const
{
    // A title that no longer matches is ignored, not erased: styled for "Copy", the button is
    // plain as "Copied" and styled again once its text returns to "Copy".
    if (m_title && m_title->text == text())
        return *m_title;
    return titleAttributes(*this, std::nullopt, std::nullopt);
}

void TitledButton::setAttributedTitle(const AttributedTitle &title)
{
    m_title = title;
    updateGeometry();
    update();
}

std::optional<AttributedTitle> TitledButton::attributedAlternateTitle() const
{
    if (m_alternateTitle && m_alternateTitle->text == text())
        return m_alternateTitle;
    return std::nullopt;
}

void TitledButton::setAttributedAlternateTitle(const AttributedTitle &title)
{
    // No updateGeometry() here: sizeHint() measures only the resting title.
    m_alternateTitle = title;
    update();
}

AttributedTitle TitledButton::displayedTitle() const
{
    AttributedTitle title = attributedTitle();
    if (isDown() || (isCheckable() && isChecked()))
        title = attributedAlternateTitle().value_or(title);
    // Comes last, so the disabled colour replaces that of whichever title was chosen.
    if (!isEnabled())
        title.color = palette().color(QPalette::Disabled, QPalette::ButtonText);
    return title;
}

void TitledButton::setAlternateIcon(const QIcon &icon)
{
    m_alternateIcon = icon;
    update();
}

QIcon TitledButton::displayedIcon() const
{
    return isDown() && !m_alternateIcon.isNull() ? m_alternateIcon : icon();
}

QSize TitledButton::sizeHint() const
{
    const AttributedTitle title = attributedTitle();
    const QFontMetricsF metrics(title.font);
    double width = metrics.horizontalAdvance(title.text);
    double height = metrics.height();
    if (!icon().isNull()) {
        width += iconSize().width() + (title.text.isEmpty() ? 0 : kImageTitleSpacing);
        height = std::max(height, double(iconSize().height()));
    }
    // A 16-pixel icon and a title 40.2 wide need 16 + 4 + 40.2 = 60.2, so 61 + 8 = 69; the 8 is
    // the 4-pixel inset paintEvent() takes at each side.
    return QSize(int(std::ceil(width)) + 8, int(std::ceil(height)) + 6);
}

void TitledButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = QRectF(rect()).adjusted(4, 0, -4, 0);
    const AttributedTitle title = displayedTitle();
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QFontMetricsF metrics(title.font);
        const double titleWidth = title.text.isEmpty() ? 0 : metrics.horizontalAdvance(title.text) + kImageTitleSpacing;
        // Image and title sit together, centred unless the title is aligned.
        const bool centred = !title.alignment || (*title.alignment & Qt::AlignHCenter);
        const double left = centred ? area.center().x() - (size.width() + titleWidth) / 2 : area.left();
        const QRectF imageRect(left, area.center().y() - size.height() / 2.0, size.width(), size.height());
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        displayedIcon().paint(&painter, imageRect.toAlignedRect(), Qt::AlignCenter, mode);
        area.setLeft(imageRect.right() + kImageTitleSpacing);
        // Shrinks the area to the title's width plus a spare pixel, or the cell would centre the
        // title in all the remaining room, away from the image.
        if (centred)
            area.setWidth(std::max(0.0, titleWidth - kImageTitleSpacing) + 1);
    }
    if (!title.text.isEmpty())
        m_cell->drawTitle(painter, title, area, *this);
}

void applyTitleAttributes(TitledButton *button, std::optional<QColor> color, std::optional<Qt::Alignment> alignment)
{
    if (button)
        button->setAttributedTitle(titleAttributes(*button, color, alignment));
}

void applyAlternateTitleAttributes(TitledButton *button, std::optional<QColor> color,
                                   std::optional<Qt::Alignment> alignment)
{
    if (button)
        button->setAttributedAlternateTitle(titleAttributes(*button, color, alignment));
}

} // namespace vtt
