#pragma once

#include <QScrollArea>

namespace vtt {

// A scroll view whose wheel and trackpad scrolling can be switched off
// (also over its scroll bars). Switched off, a turn either goes on to the
// enclosing view or is dropped, as the subclass decides.
class SwitchableScrollView : public QScrollArea {
    Q_OBJECT
public:
    bool isScrollEnabled() const { return m_enabled; }
    void setScrollEnabled(bool enabled) { m_enabled = enabled; }

protected:
    enum class WhenDisabled { passOn, drop };
    SwitchableScrollView(bool enabled, WhenDisabled whenDisabled, QWidget *parent);

    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_enabled;
    WhenDisabled m_whenDisabled;
};

// While disabled (its default) the wheel and the trackpad scroll whatever
// encloses it instead of itself. The flag is the property "isEnabled"
// (QWidget's own enabled state is left alone).
class DisablableScrollView : public SwitchableScrollView {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isScrollEnabled WRITE setScrollEnabled)
public:
    explicit DisablableScrollView(QWidget *parent = nullptr);
};

// Can be frozen: while disabled the wheel and the trackpad scroll neither it
// nor anything enclosing it. Enabled at first.
class CustomScrollView : public SwitchableScrollView {
    Q_OBJECT
public:
    explicit CustomScrollView(QWidget *parent = nullptr);
};

// A scroll view, and a clip view (the viewport of a scroll view), that act
// on the first click into an inactive window.
class FirstEventAcceptableScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit FirstEventAcceptableScrollView(QWidget *parent = nullptr);
    bool acceptsFirstMouse() const { return true; }
};

class FirstEventAcceptableClipView : public QWidget {
    Q_OBJECT
public:
    explicit FirstEventAcceptableClipView(QWidget *parent = nullptr);
    bool acceptsFirstMouse() const { return true; }
};

} // namespace vtt
