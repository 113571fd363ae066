#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include "ui/TCXStyle.h"

class QPainter;

namespace vtt {

// The strip's own cell: paints the strip's background through the style the
// strip gave it, and nothing before a style is given.
class TCXTabsControlCell {
public:
    TCXTabsControlCell() = default;

    TCXStylePtr style() const { return m_style; }
    void setStyle(TCXStylePtr style) { m_style = std::move(style); }

    // 36 by 0, whatever the bounds.
    QSizeF cellSizeForBounds(const QRectF &bounds) const;
    void drawWithFrame(QPainter &painter, const QRectF &frame) const;

private:
    TCXStylePtr m_style;
};

// Holds an interface weakly: it reads as gone as soon as the object behind it
// is destroyed. Only QObjects can be tracked, so anything else clears it.
template <typename Interface>
class TCXWeakInterface {
public:
    Interface *receiver() const
    {
        return m_object ? m_receiver : nullptr;
    }
    void setReceiver(Interface *receiver)
    {
        QObject *object = dynamic_cast<QObject *>(receiver);
        m_object = object;
        m_receiver = object ? receiver : nullptr;
    }

private:
    QPointer<QObject> m_object;
    Interface *m_receiver = nullptr;
};

} // namespace vtt
