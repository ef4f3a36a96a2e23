// Renderer: turns a ViewGraph's node tree into Qt widgets and keeps them current. Widgets
// are kept per node identity, so a field keeps its cursor and a list its scroll position
// while the graph re-evaluates around them; only what changed is touched. User input goes
// back through the same acts the inspector uses (press, type, select, hover, dismiss).
//
// Sheets, popovers, alerts and confirmation dialogs open as dialogs of the window.
//
// Qt's GUI thread only, which is the main queue of the process hosting it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "Outside/UI/Qt/Symbols.h"
#include "Outside/UI/ViewGraph.h"

class QWidget;
class QIcon;
class QKeySequence;
class QPixmap;

namespace outside::ui::qt {

class Renderer {
public:
    // How long a view removed by a change made inside withAnimation takes to fade out.
    static constexpr int removalFadeMilliseconds = 150;
    // The graph must outlive the renderer. `parent` becomes the parent of the root widget.
    explicit Renderer(ViewGraph& graph, QWidget* parent = nullptr);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The widget that holds the rendered tree. It belongs to the renderer and is deleted
    // with it, even when placed in another widget.
    QWidget* widget() const;
    // Brings the graph up to date and the widgets in line with it. Also scheduled on its own
    // (through the Qt event loop) whenever the graph is marked dirty.
    void render();
    // The widget showing a node (null for nodes drawn inside another widget).
    QWidget* widgetFor(const Node& node) const;
    // Scrolls the list or scroll view holding the row with this id (ForEach key, tag or
    // `.id`) so that the row is visible.
    void scrollTo(const AnyTag& id);
    // Top-level dialogs currently shown for presentations.
    std::size_t presentedDialogCount() const;
    QWidget* presentedDialog(std::size_t index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The style hints (`.style(name, value)`) the renderer draws; the others are listed, with the
// reason, in Outside/UI/DESIGN.md.
const std::set<std::string>& renderedStyleHints();

// The picture a drag shows for `w` when it stands for `items` dragged items under a pile
// formation: the view itself for one, else a pile of as many cards (three at most).
QPixmap dragPicture(QWidget* w, int items);

// The key sequence of a shortcut; the command key is Control on this desktop.
QKeySequence keySequenceFor(const KeyboardShortcut& shortcut);

}  // namespace outside::ui::qt
