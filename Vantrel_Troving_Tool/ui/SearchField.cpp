/*
 * Paints a rounded search box around a plain line edit, with a magnifier image that follows the
 * text. SearchField owns the cell, takes its text margins from the cell's text rectangle at
 * construction and at each resize, and hands it the painter once the text is drawn. The image is
 * chosen during painting, so the cell's image accessors reflect the last paint.
 */
#include "ui/SearchField.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/Images.h"
#include "ui/FocusRing.h"

namespace vtt {

ColoredSearchFieldCell::ColoredSearchFieldCell()
{
    setSearchButtonImage(QStringLiteral("search_field_empty"));
}

QRectF ColoredSearchFieldCell::searchButtonRectForBounds(const QRectF &bounds) const
{
    const double h = bounds.height();
    return QRectF(2, 3, h - 4, h - 4);
}

QRectF ColoredSearchFieldCell::searchTextRectForBounds(const QRectF &bounds) const
{
    // A 200 by 28 field gives x 28 to 183 and y 2 to 27, so the margins come out as 28, 2, 17 and
    // 1.
    return QRectF(bounds.height(), 2, bounds.width() - 45, bounds.height() - 3);
}

void ColoredSearchFieldCell::setSearchButtonImage(const QString &name)
{
    // Runs at every paint; the image is looked up again only when the name changes.
    if (name == m_imageName)
        return;
    m_imageName = name;
    m_image = Images::named(name);
    m_imageSize = Images::naturalSize(name);
}

void ColoredSearchFieldCell::drawWithFrame(QPainter &painter, const QRectF &frame, QWidget *controlView)
{
    // For any other view the cast gives null and the last image stays.
    if (auto *field = qobject_cast<SearchField *>(controlView))
        setSearchButtonImage(field->text().isEmpty() ? QStringLiteral("search_field_empty")
                                                     : QStringLiteral("search_field_filled"));
    if (m_image.isNull())
        return;
    // Drawn at its own size, centred in the button's square.
    const QRectF square = searchButtonRectForBounds(frame);
    // Without a known size the image fills the button square.
    const QSize natural = m_imageSize.isValid() ? m_imageSize : square.size().toSize();
    const QRectF target(square.center().x() - natural.width() / 2.0, square.center().y() - natural.height() / 2.0,
                        natural.width(), natural.height());
    m_image.paint(&painter, target.toAlignedRect());
}

SearchField::SearchField(QWidget *parent) : QLineEdit(parent), m_cell(std::make_unique<ColoredSearchFieldCell>())
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    updateTextMargins();
}

SearchField::~SearchField() = default;

void SearchField::updateTextMargins()
{
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    const QRectF text = m_cell->searchTextRectForBounds(bounds);
    setTextMargins(int(text.left()), int(text.top()), int(bounds.width() - text.right()),
                   int(bounds.height() - text.bottom()));
}

void SearchField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    updateTextMargins();
}

void SearchField::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before the base class opens its own on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset puts the 1 wide outline on whole pixels inside the widget.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(box, QColor(0xF2, 0xF2, 0xF2));
        painter.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
        painter.drawPath(box);
    }
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_cell->drawWithFrame(painter, QRectF(rect()), this);
    if (showsFocusRing(*this))
        paintFocusRing(painter, QRectF(rect()), 6);
}

} // namespace vtt
