// Inspector: the headless host tests use. It evaluates a view in an environment, finds
// nodes (by accessibility identifier, text or view type), reads what they show, acts on
// them as a user would (press, hover, type, submit, toggle, select, drop, shortcuts,
// accessibility actions, answering sheets and alerts) and evaluates again after each act.
// Window, URL and dismiss requests made through the environment are recorded.
//
// Main queue (the test thread) only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "Outside/UI/ViewGraph.h"

namespace outside::ui {

class Inspector;

// A found node, or nothing (exists() is false and every act fails). Acts run the node's
// action as a user would and then bring the graph up to date; the Qt renderer acts through
// the same calls, so a click and a test press behave alike.
class NodeRef {
public:
    NodeRef() = default;
    NodeRef(ViewGraph* graph, std::shared_ptr<Node> node) : graph_(graph), node_(std::move(node)) {}

    bool exists() const { return node_ && node_->isAlive(); }
    explicit operator bool() const { return exists(); }
    const Node& node() const { return *node_; }
    const Node* operator->() const { return node_.get(); }
    const std::shared_ptr<Node>& shared() const { return node_; }

    // Searches inside this node (presented sheets and alerts included; context menus and
    // swipe actions only through their own accessors). byId, byText and byType also look
    // through the rows of lists that realise only the rows in view, scrolling the list to
    // the row they find; the other searches and children() see the realised rows.
    NodeRef byId(const std::string& identifier) const;
    NodeRef byText(const std::string& text) const;
    NodeRef byKind(Kind kind) const;
    NodeRef byType(std::type_index viewType) const;
    template <class V>
    NodeRef byType() const { return byType(typeid(V)); }
    std::vector<NodeRef> allByKind(Kind kind) const;

    // What the node shows.
    Kind kind() const { return node_ ? node_->kind : Kind::empty; }
    std::string text() const;       // its own text, else the first text inside it
    std::string symbol() const;
    bool isEnabled() const;
    bool isHidden() const;
    std::string help() const;
    std::string accessibilityLabel() const;
    std::string identifier() const;
    std::optional<std::int64_t> lineLimit() const;
    // The text of a text field, or of the toolkit search field embedded at or inside the node.
    std::string fieldValue() const;
    // The nearest style of that name set on this node or an ancestor (empty when none).
    AnyTag style(const char* name) const;
    bool isOn() const;               // toggle, expandable section
    std::optional<double> sliderValue() const;
    std::vector<NodeRef> children() const;
    std::vector<NodeRef> slot(Slot slot) const;
    std::vector<NodeRef> contextMenu() const { return slot(Slot::contextMenu); }
    std::vector<NodeRef> editMenu() const { return slot(Slot::editMenu); }
    // The view cut out of this one by `reverseMask`, when it has one.
    std::vector<NodeRef> reverseMask() const { return slot(Slot::reverseMask); }
    std::vector<NodeRef> swipeActions(Edge edge = Edge::trailing) const {
        return slot(edge == Edge::leading ? Slot::swipeLeading : Slot::swipeTrailing);
    }
    std::vector<NodeRef> toolbar() const { return slot(Slot::toolbar); }
    std::vector<NodeRef> toolbarTitleMenu() const { return slot(Slot::toolbarTitleMenu); }
    std::vector<NodeRef> textInputSuggestions() const { return slot(Slot::textInputSuggestions); }

    // Acts; each returns false (and changes nothing) when the act is not possible here: the
    // node is gone, hidden or disabled, or has no such action.
    bool press() const;
    bool tap() const;
    bool hover(bool inside) const;
    // Into a text field; into an embedded toolkit search field as the person's typing, which
    // the field reports to its delegate.
    bool type(const std::string& text) const;
    bool submit() const;
    bool toggle() const;
    // On a slider: one drag to `value` (kept in the slider's range and on its steps), editing
    // told as beginning before the move and as ending after it.
    bool slide(double value) const;
    // On a list row: selects it (extending a multiple selection when `extend`).
    bool select(bool extend = false) const;
    // On a picker: chooses the option with this tag (false when it has none, or its option is
    // disabled, as the drawn picker offers it).
    bool choose(const AnyTag& tag) const;
    // On a split view with a column-visibility binding: shows or hides columns as its own
    // controls do (columnVisibility() reads the binding; nothing without one).
    bool setColumnVisibility(NavigationSplitViewVisibility visibility) const;
    std::optional<NavigationSplitViewVisibility> columnVisibility() const;
    bool performAccessibilityAction(const std::string& name) const;
    bool drop(const std::vector<AnyTag>& payloads) const;
    // A drag entering (true) or leaving (false) the nearest enabled drop destination.
    bool dragHover(bool inside) const;
    // The drop operation the nearest drop destination states (none: the drag's own stands).
    std::optional<DropOperation> dropOperation() const;
    bool focus() const;
    // On a list row: the list's delete command for this row, as Delete on the row selected
    // alone would run it (false when the list has none or the row's delete is disabled).
    bool deleteCommand() const;
    // On a presented sheet, popover or alert, or on a page pushed onto a navigation stack:
    // closes it as the user would.
    bool dismiss() const;

private:
    ViewGraph* graph_ = nullptr;
    std::shared_ptr<Node> node_;
};

class Inspector {
public:
    struct ScrollRequest {
        AnyTag id;
        std::optional<Alignment> anchor;
        bool operator==(const ScrollRequest&) const = default;
    };
    struct WindowRequest {
        std::string id;
        std::string value;
        bool operator==(const WindowRequest&) const = default;
    };

    explicit Inspector(Element root, EnvironmentValues environment = {});
    ~Inspector();

    ViewGraph& graph() { return *graph_; }
    // Evaluates what is dirty (models changed, state written). Acts do it themselves.
    std::size_t update();

    NodeRef root();
    NodeRef byId(const std::string& identifier) { return root().byId(identifier); }
    NodeRef byText(const std::string& text) { return root().byText(text); }
    NodeRef byKind(Kind kind) { return root().byKind(kind); }
    template <class V>
    NodeRef byType() { return root().byType(typeid(V)); }

    // The innermost presentation of each kind currently shown (or nothing).
    NodeRef sheet();
    NodeRef alert();
    NodeRef confirmationDialog();
    NodeRef popover();
    // How the shown popover shows (its arrow's edge, whether it detaches); none without one.
    std::optional<PopoverOptions> popoverOptions();
    // The content of the shown child window, and the frame it stands at; none without one.
    NodeRef childWindow();
    std::optional<ChildWindowFrame> childWindowFrame();
    // The title of the shown alert or confirmation dialog.
    std::string alertTitle();
    // The icon of the shown alert or confirmation dialog (`.dialogIcon` where it is presented
    // from); none when it shows the toolkit's default or nothing is shown.
    std::optional<std::string> alertIcon();

    // Scrolls the list holding the ForEach row with this key so that the row is realised and
    // in view; false when no list has such a row.
    bool scrollTo(const AnyTag& rowKey);

    // Presses the enabled, visible control that carries this shortcut; the Delete key that no
    // control carries runs the Delete command the focus reaches (DeleteCommand.h).
    bool shortcut(const KeyboardShortcut& shortcut);

    const std::vector<WindowRequest>& openedWindows() const;
    const std::vector<std::string>& openedURLs() const;
    int dismissRequests() const;
    const std::vector<ScrollRequest>& scrollRequests() const;

    std::string dump();

private:
    friend class NodeRef;
    struct Records;
    NodeRef presented(Slot slot);
    std::shared_ptr<Records> records_;
    std::unique_ptr<ViewGraph> graph_;
};

}  // namespace outside::ui
