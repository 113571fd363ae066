#include "rendering/FormatsTableView.h"

#include <QKeyEvent>

namespace vtt {

int FormatsTableView::keyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Down: return kDownArrowKeyCode;
    case Qt::Key_Up: return kUpArrowKeyCode;
    case Qt::Key_Return: return kReturnKeyCode;
    case Qt::Key_Enter: return kEnterKeyCode;
    default: return -1;
    }
}

void FormatsTableView::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    FormatsTableViewDelegate *delegate = formatsDelegate();
    switch (keyCode(event->key())) {
    case kDownArrowKeyCode:
        if (delegate)
            handled = delegate->userDidPressDownKey();
        break;
    case kUpArrowKeyCode:
        if (delegate)
            handled = delegate->userDidPressUpKey();
        break;
    case kReturnKeyCode:
    case kEnterKeyCode:
        if (delegate)
            delegate->userDidPressEnterKey();
        event->accept();
        return;
    default: break;
    }
    if (handled) {
        event->accept();
        return;
    }
    TableView::keyPressEvent(event);
}

} // namespace vtt
