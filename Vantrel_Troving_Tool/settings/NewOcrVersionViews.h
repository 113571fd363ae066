#pragma once

#include <QColor>
#include <QPointer>
#include <functional>

#include "ui/LayerView.h"

class QLabel;
class QPushButton;

namespace vtt {

// The accent of both announcements of a new recognition version.
QColor newOcrVersionBannerBlue();

// A notice of a new recognition version: its content and an OK button that
// removes the notice. Clicks elsewhere on it go nowhere.
class NewOcrVersionInfoView final : public LayerView {
    Q_OBJECT
public:
    explicit NewOcrVersionInfoView(QWidget *parent = nullptr);

    QWidget *contentView() const { return m_contentView; }
    QPushButton *okButton() const { return m_okButton; }
    // The OK button's action: the notice leaves its parent view.
    void onClose();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<QWidget> m_contentView;
    QPointer<QPushButton> m_okButton;
};

// A blue strip that reads "You are now using OCR 2.0! Click here to learn
// more", with a close button. A click on the strip runs tryItCompletion and
// then removes the banner; the close button removes it and then runs
// closeCompletion. A removed banner is deleted once control returns to the
// event loop.
class NewOcrVersionBannerView final : public LayerView {
    Q_OBJECT
public:
    static inline const QString kMessage = QStringLiteral("You are now using OCR 2.0! Click here to learn more");
    static inline const QString kLink = QStringLiteral("Click here to learn more");

    explicit NewOcrVersionBannerView(const QRect &frame, QWidget *parent = nullptr);
    ~NewOcrVersionBannerView() override;

    QLabel *label() const { return m_label; }
    QPushButton *closeButton() const { return m_closeButton; }
    std::function<void()> tryItCompletion;
    std::function<void()> closeCompletion;

    // The close button's action.
    void onClose();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void removeFromSuperview();
    QLabel *m_label;
    QPushButton *m_closeButton;
};

} // namespace vtt
