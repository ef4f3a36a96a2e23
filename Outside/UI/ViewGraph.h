// ViewGraph: evaluates a root element into a tree of Nodes and keeps it current. State
// changes, observed model changes and focus changes mark views dirty; update() evaluates
// again only what is dirty: a user-defined view whose value, environment reads and state are
// unchanged keeps its subtree without running its body, and children are matched by identity.
//
// After each update it runs appearance and change handlers and starts the tasks of views
// that appeared, and cancels those of views that went away.
//
// Main queue only. One graph per window (or per test).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/Node.h"

namespace outside::ui {

class ViewGraph {
public:
    explicit ViewGraph(Element root, EnvironmentValues environment = {});
    ~ViewGraph();
    ViewGraph(const ViewGraph&) = delete;
    ViewGraph& operator=(const ViewGraph&) = delete;

    // Evaluates what is dirty (everything the first time). Returns the number of view bodies
    // that ran.
    std::size_t update();
    bool needsUpdate() const { return needsUpdate_; }
    // Called (once per batch) when something marks the graph dirty; a renderer schedules an
    // update from it.
    void setUpdateRequestHandler(std::function<void()> handler) { onNeedsUpdate_ = std::move(handler); }

    // The content leaves the screen for good (its window closes): every view disappears and
    // the disappear actions run now. For a graph that is about to be destroyed.
    void removeFromScreen();

    const std::shared_ptr<Node>& root() const { return root_; }
    void setRoot(Element root);
    // Whether the changes the last update that had work showed were made, at least in part,
    // inside withAnimation (Transaction::animation() standard): a renderer animates what they
    // removed. Work such a change only started (a main-queue item, a store's answer) changes
    // things outside it, and is not animated.
    bool lastUpdateWasAnimated() const { return lastUpdateAnimated_; }
    // Replaces the environment the root is given and asks for an update.
    void setEnvironment(EnvironmentValues env);
    const EnvironmentValues& environment() const { return rootEnv_; }

    // Keyboard focus: the node whose `.focused` binding is true, or the one given here. A
    // `.focused` binding on a view that holds other focusable views reads true while the focus
    // is within it, and setting it true focuses the first of them (a field a composite view
    // wraps); setting it false takes the focus away from what is inside.
    std::shared_ptr<Node> focusedNode() const { return focused_.lock(); }
    void setFocus(const std::shared_ptr<Node>& node);
    // Looks a focused value up for `reader` (records the read when reader is not null).
    const void* focusedValue(const char* key, Node* reader);
    // Another graph whose focus answers focused-value reads (a menu bar reading the focused
    // window).
    void setFocusSource(ViewGraph* source) { focusSource_ = source; }

    void markDirty(Node& node);
    std::size_t bodyCount() const { return bodyCount_; }

    // The node's context menus that are made when they open (Element::contextMenu with a
    // maker): makeContextMenus makes their items now, as the menu opening shows them; they are
    // kept, and made again whenever the node is evaluated, until releaseContextMenus (the
    // menu closed and its command, if any, has run). Neither runs during an update.
    void makeContextMenus(Node& node);
    void releaseContextMenus(Node& node);

    // Long lists cost what is in view. The rows of a ForEach in a list (directly or through
    // sections and groups) are realised only from `listRowMargin` rows before the list's
    // first visible row to as many after its last; the others have no nodes until scrolled
    // to. A host sets each list's viewport as it scrolls; a list without one shows
    // `defaultVisibleListRows` rows from its top, and with no default (headless, the first
    // state of a graph) every row is realised.
    static constexpr std::size_t listRowMargin = 8;
    void setDefaultVisibleListRows(std::optional<std::size_t> rows);
    std::optional<std::size_t> defaultVisibleListRows() const { return defaultVisibleRows_; }
    // A lazy grid (Node::lazyGridColumns) in a scrolling area builds its cells the same way,
    // its viewport counted in its rows.
    // `list` is a node of kind list or a lazy grid in this graph; `visibleRows` none: every row.
    void setListViewport(Node& list, std::size_t firstVisibleRow, std::optional<std::size_t> visibleRows);
    // Moves the viewport of the list holding the ForEach row with this key (realised or not)
    // so that the row is in view, and brings the graph up to date; false when no list has it.
    bool scrollListToRow(const AnyTag& key);
    // The index in its list of the first row of a ForEach of that list (0 otherwise).
    static std::size_t listRowOffset(const Node& forEach);

private:
    friend class Context;
    struct Pending;

    std::shared_ptr<Node> reconcile(Node* parent, std::shared_ptr<Node> old, const Element& e,
                                    const ChildKey& key, const EnvironmentValues& env);
    void reconcileChildren(Node& node, std::vector<std::shared_ptr<Node>>& slot,
                           const std::vector<Element>& elements, const std::vector<AnyTag>* keys,
                           const EnvironmentValues& env, std::size_t from = 0,
                           std::size_t to = static_cast<std::size_t>(-1));
    void markRowsDirty(Node& container);
    void evaluateAttachments(Node& node);
    void refreshFocus();
    // Gives the focus to `to` (none: nobody), telling the bindings of the views it left and of
    // those it is now within.
    void moveFocus(Node* from, const std::shared_ptr<Node>& to);
    long long timelineTick(std::chrono::nanoseconds period) const;
    void scheduleTimeline(Node& node, std::chrono::nanoseconds period);
    void disappear(Node& node);
    void dismissSheets();
    void offerSheetDismissal();
    void runPending();
    std::shared_ptr<Node> makeNode(Node* parent, Kind kind, std::type_index type, const ChildKey& key);
    const FocusedValueEntry* lookUpFocused(const char* key) const;

    Element rootElement_;
    EnvironmentValues rootEnv_;
    std::shared_ptr<Node> root_;
    std::weak_ptr<Node> focused_;
    std::vector<Node*> sheetPresenters_;  // nodes presenting a sheet; env::isSheetPresented follows
    bool presentsSheet_ = false;          // whether sheetPresenters_ was last seen non-empty
    std::vector<Node*> publishers_;   // nodes publishing focused values; removed when they go
    std::vector<Node*> focusReaders_; // nodes whose body read focused values
    std::vector<Node*> focusables_;   // nodes with a `.focused` binding
    ViewGraph* focusSource_ = nullptr;
    std::unique_ptr<Pending> pending_;
    std::shared_ptr<ViewGraph*> self_;  // env::dismissSheets reaches the graph through it while it lives
    std::function<void()> onNeedsUpdate_;
    std::size_t bodyCount_ = 0;
    std::optional<std::size_t> defaultVisibleRows_;
    std::uint64_t revision_ = 0;  // of the pass running now
    bool needsUpdate_ = true;
    bool animatedChanges_ = false;     // a change since the last update was made inside withAnimation
    bool lastUpdateAnimated_ = false;
    bool rootChanged_ = true;
    bool updating_ = false;
};

}  // namespace outside::ui
