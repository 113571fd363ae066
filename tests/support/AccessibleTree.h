#pragma once

// The accessibility tree of a window as a screen reader walks it (Qt's
// QAccessible interfaces, which the AT-SPI bridge exports as they are): the
// controls a person can act on, and those of them that have no name.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QMenu>
#include <QMetaEnum>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace vtt::test {

// Roles of controls a person acts on (pressed, toggled, typed into, chosen).
inline bool isActionableRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::MenuItem: return true;
    default: return false;
    }
}

// Calls `visit` for every shown interface under `root` (root included).
inline void walkAccessibleTree(QAccessibleInterface *root, const std::function<void(QAccessibleInterface *)> &visit)
{
    if (!root || !root->isValid() || root->state().invisible)
        return;
    visit(root);
    for (int index = 0; index < root->childCount(); ++index)
        walkAccessibleTree(root->child(index), visit);
}

inline QString describeAccessible(QAccessibleInterface *iface)
{
    const QString role = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role()));
    QObject *object = iface->object();
    return role + QLatin1Char(' ') + (object ? QString::fromLatin1(object->metaObject()->className()) : QString()) +
           QLatin1Char(' ') + (object ? object->objectName() : QString()) +
           (object && object->isWidgetType() ? QStringLiteral(" tip=") + static_cast<QWidget *>(object)->toolTip() : QString());
}

// The shown controls a person can act on under `root`, as "Role Class name".
inline QStringList actionableControls(QWidget *root, bool unnamedOnly)
{
    QStringList found;
    walkAccessibleTree(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface *iface) {
        const bool editable = iface->state().editable && !iface->state().readOnly;
        if (!isActionableRole(iface->role()) && !editable)
            return;
        if (unnamedOnly && !iface->text(QAccessible::Name).trimmed().isEmpty())
            return;
        found << describeAccessible(iface);
    });
    return found;
}

inline QStringList unnamedControls(QWidget *root) { return actionableControls(root, true); }

// Pops the menu up and reads its entries as a screen reader walking from
// the application's node finds them: the names of the menu's items, or
// nothing when the open menu is not among the application's children (or
// does not name the application as its parent).
inline QStringList entriesOfOpenMenuOnTheTree(QMenu *menu)
{
    QStringList names;
    menu->popup(QPoint(40, 40));
    QApplication::processEvents();
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    for (int index = 0; application && index < application->childCount(); ++index) {
        QAccessibleInterface *child = application->child(index);
        if (!child || child->object() != menu || child->parent() != application ||
            application->indexOfChild(child) != index)
            continue;
        for (int item = 0; item < child->childCount(); ++item)
            if (QAccessibleInterface *entry = child->child(item); entry && entry->role() == QAccessible::MenuItem)
                names << entry->text(QAccessible::Name);
    }
    menu->hide();
    return names;
}

} // namespace vtt::test
