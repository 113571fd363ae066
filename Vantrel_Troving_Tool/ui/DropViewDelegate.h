#pragma once

#include <QUrl>

namespace vtt {

// Told by a DropView about drag sessions and dropped files. Every operation
// is optional: the defaults do nothing.
class DropViewDelegate {
public:
    virtual ~DropViewDelegate() = default;
    // One accepted dropped file.
    virtual void didDragItemWith(const QUrl &url) { (void)url; }
    // An acceptable drag entered the view.
    virtual void didStartDragSession() {}
    // The drag left or ended, or a file was accepted.
    virtual void didEndDragSession() {}
};

} // namespace vtt
