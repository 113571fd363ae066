#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QRectF>
#include <memory>

class QPainter;

namespace vtt {

class SearchField;

// The cell of the navigation bar's search box: its magnifier shows the image
// "search_field_empty" while the field is empty and "search_field_filled"
// once it holds text, at the image's own size (no scaling, image only),
// chosen anew at every redraw.
class ColoredSearchFieldCell {
public:
    ColoredSearchFieldCell();

    // The square of the magnifier for bounds of height h: x 2, y 3, h - 4
    // wide and high (the bounds' origin is not added).
    QRectF searchButtonRectForBounds(const QRectF &bounds) const;
    // The text's rectangle for bounds w by h: x h, y 2, w - 45 by h - 3.
    QRectF searchTextRectForBounds(const QRectF &bounds) const;

    // The image the magnifier shows now, and its resource name.
    const QString &searchButtonImageName() const { return m_imageName; }
    QIcon searchButtonImage() const { return m_image; }

    // After the field has drawn itself: picks the magnifier image from the
    // field's text (only when the view is a search field) and draws it.
    void drawWithFrame(QPainter &painter, const QRectF &frame, QWidget *controlView);

private:
    void setSearchButtonImage(const QString &name);

    QString m_imageName;
    QIcon m_image;
    QSize m_imageSize;
};

// A single-line search box drawn through a ColoredSearchFieldCell: the text
// keeps to the cell's text rectangle, the magnifier to its button square.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(QWidget *parent = nullptr);
    ~SearchField() override;

    ColoredSearchFieldCell &cell() { return *m_cell; }
    const ColoredSearchFieldCell &cell() const { return *m_cell; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTextMargins();
    std::unique_ptr<ColoredSearchFieldCell> m_cell;
};

} // namespace vtt
