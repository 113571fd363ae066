/*
 * Builds a fixed light palette and sets it on a view; a null view is ignored.
 */
#include "platform/Appearance.h"

#include <QWidget>

namespace vtt::Appearance {

QPalette aquaPalette()
{
    const QColor window(0xEC, 0xEC, 0xEC);
    // Derives the roles not set below, such as the bevel shades, from the window grey. Each
    // setColor() call covers the active, inactive and disabled groups alike.
    QPalette palette(window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    palette.setColor(QPalette::Text, QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, QColor(0x1D, 0x1D, 0x1F));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x7A, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
    return palette;
}

void applyAqua(QWidget *view)
{
    if (view)
        view->setPalette(aquaPalette());
}

} // namespace vtt::Appearance
