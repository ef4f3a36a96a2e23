// Node: one element of the evaluated view tree. The ViewGraph keeps nodes across
// evaluations: a node keeps its identity (and the state and tasks of a user-defined view)
// for as long as an element of the same kind and type appears at the same place with the
// same id. The inspector and the renderer read nodes; only the graph changes them.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/UI/ElementData.h"
#include "Outside/UI/State.h"
#include "Outside/UI/TaskHandle.h"

namespace outside::ui {

// Where an element that is not plain content hangs off its node.
enum class Slot : std::uint8_t {
    label, header, footer, description, menuItems, contextMenu, swipeLeading, swipeTrailing,
    toolbar, background, overlay, sheet, popover, alert, confirmationDialog, alertMessage, currentValueLabel, textInputSuggestions,
    toolbarTitleMenu, editMenu, reverseMask, childWindow,
};
const char* slotName(Slot s);
class Node;

// A row of a list with a delete command: the list and the row's offset among its rows.
struct DeleteCommandTarget {
    const Node* list = nullptr;
    std::size_t offset = 0;
};
// The list around `row` whose delete command would take it, and where; none when no list
// around it has one or the row's delete is disabled ("deleteDisabled").
std::optional<DeleteCommandTarget> deleteCommandTarget(const Node& row);
// Runs `list`'s delete command for the rows at `offsets`.
void runDeleteCommand(const Node& list, const std::vector<std::size_t>& offsets);

// The identity of a child among its siblings: its position (or its ForEach key) and the
// explicit `.id` when one is given.
struct ChildKey {
    std::size_t index = 0;
    AnyTag id;
    AnyTag explicitId;
    bool operator==(const ChildKey&) const = default;
};

class Node {
public:
    struct Attachment {
        Slot slot;
        const Presentation* presentation = nullptr;  // for sheets, popovers, alerts
        std::vector<std::shared_ptr<Node>> nodes;
        // For a context menu made when it opens: what makes its items. `nodes` is empty until
        // the graph makes them (ViewGraph::makeContextMenus).
        std::function<std::vector<Element>()> make;
    };

    std::uint64_t serial = 0;  // unique for the life of the process; never reused
    Kind kind = Kind::empty;
    std::type_index viewType = typeid(void);
    Node* parent = nullptr;
    ChildKey key;
    std::vector<std::shared_ptr<Node>> children;
    std::vector<Attachment> attachments;

    // The element as last given (with modifiers) and its unmodified inner element.
    std::shared_ptr<const ElementData> source;
    std::shared_ptr<const ElementData> element;
    EnvironmentValues incomingEnv;  // as the parent handed it down
    EnvironmentValues env;          // after this node's own environment modifiers
    std::string text;               // resolved text of a text, the title of a label or control

    // --- Reading the node ------------------------------------------------------------
    const std::vector<Modifier>& modifiers() const;
    // The innermost modifier of a kind (the one closest to the content), or null.
    const Modifier* modifier(ModKind k) const;
    const ControlData* control() const { return element ? element->control.get() : nullptr; }
    std::string identifier() const;
    // Its own label, else that of the view or group around it whose body it alone is, else
    // its text.
    std::string accessibilityLabel() const;
    std::string help() const;
    std::string symbol() const;
    std::string navigationTitle() const;
    bool isHidden() const;     // hidden here or by an ancestor
    bool isEnabled() const;    // the enabled flag of its environment (disabled by itself or an ancestor)
    // Whether its search field takes input: the enabled flag where `.searchable` stands.
    bool isSearchFieldEnabled() const { return searchFieldEnabled_; }
    AnyTag tag() const;        // `.tag`, else the ForEach key
    std::optional<std::int64_t> lineLimit() const;
    std::optional<Font> font() const;
    std::optional<Color> foreground() const;
    std::optional<Frame> frame() const;
    const Attachment* attachment(Slot slot) const;
    // A picker's options, grouped as its menu shows them: each section among its children is
    // a group of its own (with a separator between groups), options outside sections group
    // with their neighbours; ForEach rows and groups stand for the options they hold.
    std::vector<std::vector<Node*>> optionSections() const;
    // The same options in order, without the grouping.
    std::vector<Node*> options() const;
    // Text of the first text node in this subtree (the title of a button or row).
    std::string firstText() const;
    // A readable one-line-per-node dump of the subtree, for test failure messages.
    std::string dump(int depth = 0) const;
    bool isAlive() const { return alive_; }
    // The tasks of its `.task` modifiers that run now, in modifier order.
    const std::vector<std::pair<AnyTag, TaskHandle>>& tasks() const { return tasks_; }
    // Grows whenever an update changes this node or anything under it; equal revisions mean
    // the subtree is as it was (a renderer keeps what it built for it).
    std::uint64_t revision() const { return revision_; }
    std::shared_ptr<Node> self() const { return self_.lock(); }

    // Lists realise only the rows around their viewport (ViewGraph::setListViewport); the
    // rows outside have no nodes. A ForEach's `children` are its realised rows in order:
    // rowCount() rows in all, the first of them at firstRealisedRow().
    std::size_t rowCount() const { return kind == Kind::forEach ? rowCount_ : children.size(); }
    std::size_t firstRealisedRow() const { return firstRealised_; }
    bool isPartlyRealised() const { return kind == Kind::forEach && children.size() < rowCount_; }
    // A list: how many rows it has (each row of a ForEach, a section's header and any other
    // child count one), the first row in view and how many are in view (none: all).
    std::size_t listRowCount() const { return listRowCount_; }
    std::size_t firstVisibleRow() const { return firstVisibleRow_; }
    std::optional<std::size_t> visibleRowCount() const { return visibleRows_; }
    // A lazy grid (LazyVGrid) builds only the cells of the rows around its viewport, as a list
    // does: its rows are counted as above (a section's header takes a row, its cells start
    // on a new one). Its number of columns (0: not a lazy grid), and where its child at an
    // index stands (row, column; a section: its first row).
    std::size_t lazyGridColumns() const { return gridColumns_; }
    std::optional<std::pair<std::size_t, std::size_t>> gridPlace(std::size_t childIndex) const {
        if (childIndex >= gridPlaces_.size()) return std::nullopt;
        return gridPlaces_[childIndex];
    }

private:
    friend class ViewGraph;
    friend class Context;

    // User-defined views.
    std::shared_ptr<const ViewBox> view_;
    Element body_;
    std::vector<const char*> environmentReads_;
    std::vector<FocusedValueEntry> focusReads_;  // what each focused read saw (value null: none)
    std::vector<std::pair<std::string, std::shared_ptr<detail::StateBoxBase>>> states_;
    std::vector<std::pair<const void*, std::shared_ptr<void>>> kept_;
    // Lifecycle.
    std::vector<std::pair<AnyTag, TaskHandle>> tasks_;  // by modifier order
    std::vector<AnyTag> changeValues_;
    std::weak_ptr<Node> self_;
    std::uint64_t revision_ = 0;
    // ForEach: all rows and the index of the first realised one.
    std::size_t rowCount_ = 0;
    std::size_t firstRealised_ = 0;
    // List: its rows, its viewport (set by the host; no count: the graph's default).
    std::size_t listRowCount_ = 0;
    std::size_t firstVisibleRow_ = 0;
    std::optional<std::size_t> visibleRows_;
    bool ownViewport_ = false;
    // Lazy grid: its columns and where its children stand.
    std::size_t gridColumns_ = 0;
    std::vector<std::pair<std::size_t, std::size_t>> gridPlaces_;
    bool searchFieldEnabled_ = true;
    bool dirty_ = false;
    bool dirtyDescendants_ = false;
    bool alive_ = true;
};

}  // namespace outside::ui
