#pragma once

#include <QObject>
#include <QPointer>

namespace vtt {

// Holds a delegate weakly when it is a QObject (dropped once destroyed);
// a delegate of another kind is held as given.
template <typename Delegate>
class WeakDelegate {
public:
    void set(Delegate *delegate)
    {
        m_delegate = delegate;
        m_guard = dynamic_cast<QObject *>(delegate);
        m_guarded = m_guard != nullptr;
    }
    Delegate *get() const { return (m_guarded && !m_guard) ? nullptr : m_delegate; }

private:
    Delegate *m_delegate = nullptr;
    QPointer<QObject> m_guard;
    bool m_guarded = false;
};

} // namespace vtt
