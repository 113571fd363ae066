#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <memory>
#include <optional>

#include "ui/FocusRing.h"

class QPainter;

namespace vtt {

class TitledButton;

// A button title with its looks: the text, its colour (none: the palette's
// button text), its font and its alignment (none: centred).
struct AttributedTitle {
    QString text;
    std::optional<QColor> color;
    QFont font;
    std::optional<Qt::Alignment> alignment;

    bool operator==(const AttributedTitle &) const = default;
};

// Draws a button's title. The base draws exactly the title it is given; the
// button hands it its title dimmed while it is disabled, as the desktop does.
class ButtonCell {
public:
    virtual ~ButtonCell() = default;
    // Draws `title` in `frame` and gives the rectangle it drew in.
    virtual QRectF drawTitle(QPainter &painter, const AttributedTitle &title, const QRectF &frame,
                             const TitledButton &view) const;
};

// A cell that shows a disabled button's title in the button's own colours:
// while the button is disabled it draws the button's attributed title
// instead of the dimmed one it was given.
class DisabledDimButtonCell : public ButtonCell {
public:
    QRectF drawTitle(QPainter &painter, const AttributedTitle &title, const QRectF &frame,
                     const TitledButton &view) const override;
};

// A flat icon button with a title drawn through its cell: the image on the
// left, the title beside it. The attributed title (and, while the button is
// down or checked, the alternate one) shows as long as its text is the
// button's text; a new text shows in the plain looks until the attributes
// are applied again.
class TitledButton : public FocusRingButton {
    Q_OBJECT
public:
    explicit TitledButton(QWidget *parent = nullptr);
    explicit TitledButton(const QString &text, QWidget *parent = nullptr);
    ~TitledButton() override;

    const ButtonCell &cell() const { return *m_cell; }
    void setCell(std::unique_ptr<ButtonCell> cell);

    // The title as it shows at rest: the attributed title, or the text in
    // the button's font without colour or alignment of its own.
    AttributedTitle attributedTitle() const;
    void setAttributedTitle(const AttributedTitle &title);
    std::optional<AttributedTitle> attributedAlternateTitle() const;
    void setAttributedAlternateTitle(const AttributedTitle &title);

    // The title this paint shows: the alternate one while down or checked
    // (when there is one), dimmed while disabled.
    AttributedTitle displayedTitle() const;

    // The image shown while the button is held down (none: its icon).
    QIcon alternateIcon() const { return m_alternateIcon; }
    void setAlternateIcon(const QIcon &icon);
    // The image this paint shows.
    QIcon displayedIcon() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<ButtonCell> m_cell;
    std::optional<AttributedTitle> m_title;
    std::optional<AttributedTitle> m_alternateTitle;
    QIcon m_alternateIcon;
};

// The button's title (its text, empty when it has none) in the button's own
// font, with the colour and the alignment when given, becomes its attributed
// title; with neither, only the font is fixed.
void applyTitleAttributes(TitledButton *button, std::optional<QColor> color = std::nullopt,
                          std::optional<Qt::Alignment> alignment = std::nullopt);
// The same, built from the same text, becomes the alternate title.
void applyAlternateTitleAttributes(TitledButton *button, std::optional<QColor> color = std::nullopt,
                                   std::optional<Qt::Alignment> alignment = std::nullopt);

} // namespace vtt
