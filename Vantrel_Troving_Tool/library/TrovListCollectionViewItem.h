#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include "foundation/GalleryListType.h"
#include "foundation/Trov.h"
#include "platform/NotificationCenter.h"
#include "platform/WeakDelegate.h"
#include "ui/CollectionView.h"

class QLabel;
class QPushButton;

namespace vtt {

class ProgressIndicator;
class TrovListImageLoading;

// The age of an item as the history shows it ("a moment ago", "3 mins ago",
// "Last week", ...); empty for a date a second or more in the future.
QString relativeDateText(const QDateTime &date, const QDateTime &now = QDateTime::currentDateTimeUtc());

// Receives what a history cell's buttons ask for.
class TrovListCollectionViewItemDelegate {
public:
    virtual ~TrovListCollectionViewItemDelegate() = default;
    virtual void userDidChooseOpenTrovWebWith(const QUrl &url) = 0;
    virtual void userDidChooseRemoveWithTrovID(const QString &trovID) = 0;
};

// An image slot of a cell: the image scaled proportionally into the slot (or
// at its own size, centred, when not scaling), over a background, with an
// optional rounded border. The scaled image is made once per image and size.
class ListImageView final : public QWidget {
    Q_OBJECT
public:
    explicit ListImageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void setIcon(const QPixmap &pixmap); // the template image, drawn as it is
    void clear();
    const QImage &image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull() || !m_icon.isNull(); }
    bool showsIcon() const { return !m_icon.isNull(); }
    void setScalesProportionally(bool scales);
    bool scalesProportionally() const { return m_scales; }
    void setBackground(const QColor &color) { m_background = color; update(); }
    void setBorder(const QColor &color, double width, double radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_image;
    QPixmap m_icon;
    QImage m_scaled;
    bool m_scales = true;
    QColor m_background = Qt::transparent;
    QColor m_border = Qt::transparent;
    double m_borderWidth = 0;
    double m_radius = 0;
};

// The recognition confidence as a small filled bar (value 0 ... 10).
class ConfidenceLevelIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit ConfidenceLevelIndicator(QWidget *parent = nullptr);
    double value() const { return m_value; }
    void setValue(double value);
    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor &color);
    QSize sizeHint() const override { return QSize(36, 6); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    QColor m_fill;
};

// One cell of the history grid: the item's origin thumbnail, its rendered
// list image or both (by list type), a confidence bar, the item's age, a
// button that opens it in the web application, a delete button, and a retry
// button over each image that could not be loaded. Images arrive late: a
// result is applied only while the cell still shows the same item.
class TrovListCollectionViewItem final : public CollectionViewItem {
    Q_OBJECT
public:
    static inline const QString itemIdentifier = QStringLiteral("TrovListCollectionViewItem");
    static constexpr int cellWidth = 334;
    static constexpr int imageHeight = 131;

    // `images` null: sharedTrovListImages().
    explicit TrovListCollectionViewItem(std::shared_ptr<TrovListImageLoading> images = nullptr,
                                        QWidget *parent = nullptr);
    ~TrovListCollectionViewItem() override;

    void setDelegate(TrovListCollectionViewItemDelegate *delegate) { m_delegate.set(delegate); }
    TrovListCollectionViewItemDelegate *delegate() const { return m_delegate.get(); }

    bool isRecent = false;
    GalleryListType listType = GalleryListType::both;

    const std::optional<Trov> &trov() const { return m_trov; }
    void setTrov(std::optional<Trov> trov);
    // Its item's service id and local id: the same item shows in the cell
    // that shares either.
    QStringList representedKeys() const override;

    void localize();
    void applyDateStyle();
    void configure(const Trov &trov);
    void applyConfidenceColor(double confidence);
    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }
    void loadRenderedImage(ListImageView *imageView, QPushButton *retryButton, ProgressIndicator *spinner);
    void loadOriginImage();

    void onRetryOrigin();
    void onRetryRendering();
    void onOpenTrovWeb();
    void onRemove();

    void prepareForReuse() override;
    void viewDidDisappear() override;

    // The pointer over one of the tracked areas (the cell: empty name).
    void mouseEntered(const QString &buttonName);
    void mouseExited(const QString &buttonName);

    // --- views
    QWidget *imagesContainer() const { return m_imagesContainer; }
    ListImageView *originImageView() const { return m_originImageView; }
    ListImageView *renderedImageView() const { return m_renderedImageView; }
    ProgressIndicator *originSpin() const { return m_originSpin; }
    ProgressIndicator *renderingSpin() const { return m_renderingSpin; }
    ConfidenceLevelIndicator *confidenceLevelIndicator() const { return m_confidenceLevelIndicator; }
    QLabel *dateLabel() const { return m_dateLabel; }
    QPushButton *openTrovWebButton() const { return m_openTrovWebButton; }
    QPushButton *removeButton() const { return m_removeButton; }
    QPushButton *retryRenderingButton() const { return m_retryRenderingButton; }
    QPushButton *retryOriginButton() const { return m_retryOriginButton; }
    int originImageViewHeight() const { return m_originHeight; }
    int renderedImageViewHeight() const { return m_renderedHeight; }
    QColor borderColor() const { return m_borderColor; }
    // Image names the two buttons show now.
    QString openTrovWebImageName() const { return m_webImageName; }
    QString removeImageName() const { return m_removeImageName; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setUpAppearance();
    void addTrackingAreas();
    void layoutSubviews();
    void setButtonImage(QPushButton *button, QString &slot, const QString &name);
    void applyListImage(const Trov &result, ListImageView *imageView, QPushButton *retryButton,
                        ProgressIndicator *spinner, bool retryForEveryType);
    bool showsSameItem(const Trov &other) const;
    QSize shownSize(const ListImageView *view) const;

    std::shared_ptr<TrovListImageLoading> m_images;
    WeakDelegate<TrovListCollectionViewItemDelegate> m_delegate;
    std::optional<Trov> m_trov;
    bool m_hovered = false;
    QColor m_borderColor;
    QString m_webImageName;
    QString m_removeImageName;
    int m_originHeight = imageHeight;
    int m_renderedHeight = imageHeight;

    QWidget *m_imagesContainer = nullptr;
    ListImageView *m_originImageView = nullptr;
    ListImageView *m_renderedImageView = nullptr;
    ProgressIndicator *m_originSpin = nullptr;
    ProgressIndicator *m_renderingSpin = nullptr;
    ConfidenceLevelIndicator *m_confidenceLevelIndicator = nullptr;
    QLabel *m_dateLabel = nullptr;
    QPushButton *m_openTrovWebButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_retryRenderingButton = nullptr;
    QPushButton *m_retryOriginButton = nullptr;
    NotificationCenter::Token m_languageObservation;
};

} // namespace vtt
