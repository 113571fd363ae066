#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QPointer>
#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Trov.h"
#include "platform/ProgressIndicator.h"
#include "ui/LayerView.h"
#include "ui/TitledButton.h"
#include "result/WebContentLayout.h" // screen and strip heights

class QLabel;

namespace vtt {

class ContainerTabsCarrier;
class DataFormatsViewController;
class FormatsContentController;
class FormatsControllerDelegate;
class LayerView;
class ActiveImageExportPresetProviding;
class TitledButton;
class TrovExportCoordinating;
class TrovImageLoading;

// Whether the item has something to render: LaTeX, text or the address of
// a rendered thumbnail.
bool hasRenderableContent(const Trov &trov);

// The colours of the tabs' flat buttons: at rest, pressed, under the pointer.
inline const QColor kTabTitleColor{0x46, 0x46, 0x47};
inline const QColor kTabAlternateTitleColor{0x00, 0x6F, 0xDB};
inline const QColor kTabHoverTitleColor{0x3A, 0xB5, 0xFF};

// A text of a tab without a key of its own: looked up under
// "placeholder_value" with the English text as default.
QString tabLocalized(const QString &english);
// A one-point separator line in the palette's light grey.
LayerView *makeTabSeparator(QWidget *parent);
// A flat title button in "IBMPlexSans-Regular" of that size.
TitledButton *makeTabButton(QWidget *parent, double points);

// A DataFormatsViewController showing `content`, reporting to `delegate`,
// its view pinned into `container`.
std::unique_ptr<DataFormatsViewController> embedFormatsList(QWidget *container,
                                                            std::shared_ptr<TrovExportCoordinating> exports,
                                                            FormatsControllerDelegate *delegate,
                                                            std::shared_ptr<FormatsContentController> content);

// The original image of a shown item, asked for once per item: `request`
// does nothing when the last request was for the same id and local id;
// otherwise it remembers the item, runs `willLoad` and asks the loader,
// handing the answer to `done` while `guard` lives (without a loader: at
// once, without image).
class OriginImageRequest {
public:
    bool request(const Trov &trov, TrovImageLoading *loader, QObject *guard, const std::function<void()> &willLoad,
                 std::function<void(const Trov &)> done);
    void forget() { m_requested.reset(); }
    const std::optional<Trov> &requested() const { return m_requested; }
    // Puts the loaded image and its size into the shown item; false when
    // the answer carries none.
    static bool take(Trov &shown, const Trov &loaded);

private:
    std::optional<Trov> m_requested;
};

// The size of a tab's rendered-content container for an item within a
// height limit (the result window's web-content layout).
using TabContentLayout = std::function<QSizeF(const Trov &trov, double heightLimit)>;

// What the further result tabs are built with; the result container
// passes its own. Absent members: the tab falls back as its class says.
struct ResultTabServices {
    // The original images of items (the item repository).
    std::shared_ptr<TrovImageLoading> images;
    // The exports whose running state greys DOCX and XLSX rows (the
    // process-wide coordinator when absent).
    std::shared_ptr<TrovExportCoordinating> exports;
    // The memory of preferred formats (ContainerTabsCarrier::shared() when null).
    ContainerTabsCarrier *carrier = nullptr;
    // The active image-export preset, whose file type names the rendered
    // image's buttons (PNG when absent).
    std::shared_ptr<const ActiveImageExportPresetProviding> presets;
    // The web-content layout; without it the rendering area keeps its
    // resting size.
    TabContentLayout contentLayout;
};

// An image drawn whole, scaled down to fit and centred; empty when it has
// no image.
class TabImageView : public QWidget {
    Q_OBJECT
    // 0 at rest, 1 fully pressed in: drawn at 0.6 alpha and 0.8 scale.
    Q_PROPERTY(double pulse READ pulse WRITE setPulse)
public:
    explicit TabImageView(QWidget *parent = nullptr);
    const QImage &image() const { return m_image; }
    void setImage(const QImage &image);
    double pulse() const { return m_pulse; }
    void setPulse(double pulse);
    // Presses the image in over 0.2 s and lets it back out over 0.1 s.
    void runPulse();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    double m_pulse = 0;
};

// A continuous level bar from 0 to `maximum`, with rounded ends; its fill
// turns from red to yellow to green as the value rises.
class TabLevelIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TabLevelIndicator(QWidget *parent = nullptr);
    double value() const { return m_value; }
    void setValue(double value);
    double maximum() const { return m_maximum; }
    void setMaximum(double maximum);
    QColor fillColor() const;
    QSize sizeHint() const override { return {100, 8}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    double m_maximum = 10;
};

// The original-image area of the OCR and Data tabs, closed unless opened:
// the image over its spinner and "Retry", and the separator under it. Open,
// it is at most 200 high (70 on a screen of 750 or less), the image 16 less,
// the separator 1; closed, or for an item with nothing to render, all 0.
// The image of an item is asked for once until forget().
class OriginalImageStrip {
public:
    // Makes the views, children of `parent`; the tab places area() and
    // separator() in its layout.
    void build(QWidget *parent);
    LayerView *area() const { return m_area; }
    LayerView *separator() const { return m_separator; }
    TabImageView *imageView() const { return m_imageView; }
    ProgressIndicator *spinner() const { return m_spinner; }
    TitledButton *retryButton() const { return m_retryButton; }

    bool isHidden() const { return m_hidden; }
    double areaHeight() const { return m_heights[0]; }
    double imageHeight() const { return m_heights[1]; }
    double separatorHeight() const { return m_heights[2]; }
    void hide();
    // Opens it for an item whose web content is `contentHeight` high.
    void show(bool hasContent, double contentHeight, double screenHeight);

    // Asks the loader for the item's image unless that was asked already;
    // `done` hears the answer while `guard` lives.
    void load(const Trov &trov, TrovImageLoading *loader, QObject *guard, std::function<void(const Trov &)> done);
    // The answer for the shown item: shows the image and puts it into
    // `shown`, or offers the retry when none came.
    void finish(Trov &shown, const Trov &loaded);
    // Forgets the request and the image.
    void forget();
    const std::optional<Trov> &requested() const { return m_request.requested(); }

private:
    void apply();

    QPointer<LayerView> m_area;
    QPointer<LayerView> m_separator;
    QPointer<TabImageView> m_imageView;
    QPointer<ProgressIndicator> m_spinner;
    QPointer<TitledButton> m_retryButton;
    OriginImageRequest m_request;
    bool m_hidden = true;
    double m_heights[3] = {0, 0, 0};
};

// The host of a tab's formats list. It asks for the height the tab gives
// the list (setListHeight) and takes no more; where the window has less
// room it gives way down to two rows, and the list scrolls.
class FormatsListHost : public QWidget {
public:
    // Two rows of the tallest list (38 each).
    static constexpr int kMinimumHeight = 76;

    explicit FormatsListHost(QWidget *parent = nullptr);
    // -1 until the tab sets one: the host then sizes like a plain view.
    int listHeight() const { return m_listHeight; }
    void setListHeight(double height);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_listHeight = -1;
};

// The rendered content of a tab, centred on its own row of `column`: the
// container the shared web view goes into, over an image view, a spinner
// and "Retry".
struct TabRenderingArea {
    QWidget *container = nullptr;
    TabImageView *imageView = nullptr;
    ProgressIndicator *spinner = nullptr;
    TitledButton *retryButton = nullptr;
    // "This formula is too large to draw." (or "This text ..."), hidden
    // until an item's is.
    QLabel *tooLargeLabel = nullptr;
};
TabRenderingArea addRenderingArea(QBoxLayout *column, QWidget *parent);
// The line of a rendering area whose item is too large to draw
// (`Trov::isTooLargeToDraw`), shown in place of the shared web view and the
// spinner, or taken away again for any other item or none.
void showTooLargeToDraw(QLabel *label, ProgressIndicator *spinner, QWidget *contentView,
                        const std::optional<Trov> &trov);
// The line's text for the item: the formula's or the text's.
void setTooLargeLine(QLabel *label, const std::optional<Trov> &trov);
// The tinted area of a tab's formats list, added to `column` with the
// stretch, and the host of the list's view inside it.
struct TabFormatsArea {
    LayerView *container = nullptr;
    FormatsListHost *host = nullptr;
};
TabFormatsArea addFormatsArea(QBoxLayout *column, QWidget *parent, int margins);

} // namespace vtt
