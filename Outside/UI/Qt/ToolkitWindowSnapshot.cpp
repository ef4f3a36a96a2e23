/*
 * Builds a detached tree of toolkit views from live widgets, turning Qt's downward y axis upwards
 * at each level. toolkitWindowOf() fills in the screen and the content frame in desktop
 * coordinates, then viewOf() walks down the content's widgets, passing each one's height on as the
 * space its children are turned in. Only geometry is copied, so later layout changes do not show
 * in a snapshot.
 */
#include "Outside/UI/Qt/_ToolkitWindowSnapshot.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace outside::ui::qt {

namespace {

double primaryScreenHeight() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

// A rectangle of Qt's, inside a space `height` high, with y growing upwards.
ViewRect upwards(const QRect& rect, double height) {
    // The result's y is the distance from the space's bottom to the rectangle's bottom edge: y 10
    // and height 20 in a space 100 high give 70.
    return {double(rect.x()), height - rect.y() - rect.height(), double(rect.width()), double(rect.height())};
}

std::shared_ptr<View> viewOf(const QWidget& widget, double parentHeight) {
    std::shared_ptr<View> view;
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(&widget)) {
        auto scrollView = std::make_shared<ToolkitScrollView>();
        const auto* scrollArea = qobject_cast<const QScrollArea*>(area);
        if (scrollArea && scrollArea->widget()) {
            scrollView->documentView = std::make_shared<View>();
            scrollView->documentView->frame = {0, 0, double(scrollArea->widget()->width()), double(scrollArea->widget()->height())};
        } else if (!scrollArea) {
            // What it scrolls: the part in view and the rest below it.
            scrollView->documentView = std::make_shared<View>();
            // The scroll bar's maximum counts what lies beyond the viewport: a viewport 300 high
            // with a maximum of 500 gives a document 800 high.
            scrollView->documentView->frame = {0, 0, double(area->viewport()->width()),
                                               double(area->viewport()->height() + area->verticalScrollBar()->maximum())};
        }
        view = scrollView;
    } else {
        view = std::make_shared<View>();
    }
    view->frame = upwards(widget.geometry(), parentHeight);
    // What a scroll area scrolls is its document view, not a subview.
    if (qobject_cast<const QAbstractScrollArea*>(&widget)) return view;
    for (const QObject* child : widget.children()) {
        const auto* subwidget = qobject_cast<const QWidget*>(child);
        // children() also holds layouts and other plain objects, and dialogs are child objects too
        // though they stand on their own; neither belongs in the content.
        if (!subwidget || subwidget->isWindow() || !subwidget->isVisible()) continue;
        view->addSubview(viewOf(*subwidget, widget.height()));
    }
    return view;
}

}  // namespace

std::shared_ptr<const ToolkitWindow> toolkitWindowOf(const QWidget* window, const QWidget* content) {
    if (!window) return nullptr;
    auto snapshot = std::make_shared<ToolkitWindow>();
    const double desktopHeight = primaryScreenHeight();
    if (window->isVisible())
        if (const QScreen* screen = window->screen()) snapshot->screen = Screen{upwards(screen->geometry(), desktopHeight)};
    if (!content) return snapshot;
    snapshot->frame = upwards(QRect(content->mapToGlobal(QPoint(0, 0)), content->size()), desktopHeight);
    snapshot->contentView = viewOf(*content, content->height());
    // viewOf() set a frame from the widget's place in its parent; the content view is the root
    // here, so its frame starts at the origin instead.
    snapshot->contentView->frame = {0, 0, double(content->width()), double(content->height())};
    return snapshot;
}

}  // namespace outside::ui::qt
