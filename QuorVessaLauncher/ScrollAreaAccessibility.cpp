/*
 * Puts a bounds-checked accessible interface in place of Qt's own for scroll areas. The factory
 * decides which objects get it, and install() registers that factory with Qt. The child count, the
 * lookup by index and the reverse lookup all rebuild the same list of parts when asked, so nothing
 * is cached that a hidden scroll bar could leave stale.
 */
#include "ScrollAreaAccessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace {

class ScrollAreaAccessible final : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return int(parts().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList list = parts();
        // The index may come from an earlier count: with both bars shown there are three parts,
        // and after one hides, index 2 is out of range.
        if (index < 0 || index >= list.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(list.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // The cast below is unchecked, so objects that are no widgets must be turned away first.
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(parts().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    // The parts a user can reach: the viewport and the scroll bars and corner widget on screen.
    QWidgetList parts() const {
        const auto* area = static_cast<const QAbstractScrollArea*>(widget());
        QWidgetList list;
        if (!area)
            return list;
        for (QWidget* part : {area->viewport(), static_cast<QWidget*>(area->horizontalScrollBar()),
                              static_cast<QWidget*>(area->verticalScrollBar()), area->cornerWidget()})
            if (part && (part == area->viewport() || part->isVisible()))
                list.append(part);
        return list;
    }
};

// A null result leaves the object to Qt's other accessibility factories.
QAccessibleInterface* scrollAreaFactory(const QString&, QObject* object) {
    // Text views keep Qt's own face, which gives their text to readers.
    if (!object || !object->isWidgetType() || object->inherits("QTextEdit") || object->inherits("QPlainTextEdit"))
        return nullptr;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(object))
        return new ScrollAreaAccessible(area);
    return nullptr;
}

} // namespace

void ScrollAreaAccessibility::install() {
    QAccessible::installFactory(scrollAreaFactory);
}
