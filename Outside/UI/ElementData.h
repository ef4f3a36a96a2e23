// The data behind an Element: what kind of node it makes, its texts, children, control
// bindings and (for a modified element) its modifiers, outermost first.
//
// Read by the evaluator, the inspector and the renderer; views never need this header.
// Immutable once built.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/Element.h"
#include "Outside/UI/Views.h"

namespace outside::ui {

// A text as built: localised by key (with variables filled in order) or verbatim.
struct TextContent {
    std::string key;
    std::string table;
    std::vector<TextArgument> args;
    std::optional<long long> pluralCount;
    bool verbatim = true;
};

enum class ModKind : std::uint8_t {
    font, foreground, frame, padding, lineLimit, opacity, hidden, disabled, background, overlay,
    help, accessibilityLabel, accessibilityIdentifier, accessibilityAction, id, tag, navigationTitle,
    hover, tap, shortcut, draggable, drop, contextMenu, swipeActions, toolbar, submit, searchable,
    sheet, popover, alert, confirmationDialog, childWindow,
    environment, focused, focusedValue,
    appear, disappear, task, change, style, openURL, continueUserActivity, deleteCommand, textInputSuggestions,
    toolbarTitleMenu, editMenu, reverseMask,
};

// What `reverseMask` leaves on its node: the mask view and where it stands.
struct ReverseMask {
    Alignment alignment;
    Element mask;
};

// What `overlay` leaves on its node: the layer, and the alignment it is placed by over the view
// (none: it covers the view's whole area).
struct OverlayLayer {
    Element content;
    std::optional<Alignment> alignment;
};

// What `onContinueUserActivity` leaves on its node.
struct ContinueUserActivityHandler {
    std::string activityType;
    std::function<void(const desktop::UserActivity&)> action;
};

struct Modifier {
    ModKind kind;
    std::shared_ptr<const void> payload;
    template <class P>
    const P& as() const { return *static_cast<const P*>(payload.get()); }
};

struct Presentation {
    std::string title;
    Binding<bool> isPresented;
    std::function<Element()> content;
    std::vector<Element> actions;
    Element message;
    std::function<void()> onDismiss;
    PopoverOptions popover;  // for a popover
    ChildWindowFrame childWindow;  // for a child window
};
struct StyleHint {
    const char* name;
    AnyTag value;
};
struct NamedAction {
    std::string name;
    std::function<void()> action;
};
struct DropTarget {
    std::function<bool(const std::vector<AnyTag>&)> action;
    bool isEnabled = true;
    std::function<void(bool)> isTargeted;  // told true when a drag enters, false when it leaves
    std::optional<DropOperation> operation;  // the operation proposed to the drag; absent: the drag's own
};
struct ElementList {
    std::vector<Element> items;
    Edge edge = Edge::trailing;
    // A context menu made when it opens: makes the items in place of `items`.
    std::function<std::vector<Element>()> make;
};
struct SearchOptions {
    Binding<std::string> text;
    std::string prompt;
    std::optional<Binding<bool>> isFocused;
    std::optional<Binding<bool>> isPresented;
    SearchFieldPlacement placement = SearchFieldPlacement::automatic;
};
struct TaskInfo {
    std::function<void(TaskHandle)> body;
    AnyTag id;
    TaskPriority priority = TaskPriority::medium;
};
struct ChangeHandler {
    AnyTag value;
    std::function<void(const AnyTag&, const AnyTag&)> action;
    bool initial = false;
};
struct FocusedValueEntry {
    const char* key;
    std::shared_ptr<const void> value;
    bool scene = false;
    bool (*equal)(const void*, const void*) = nullptr;
};
// The "geometryReader" hint of a geometry reader's box: the renderer hands it the size the box
// was given. The same reader keeps the same report (compared by identity).
struct GeometryReport {
    std::shared_ptr<const std::function<void(GeometryProxy)>> report;
    void operator()(GeometryProxy size) const {
        if (report) (*report)(size);
    }
    bool operator==(const GeometryReport&) const = default;
};
using EnvironmentTransform = std::function<EnvironmentValues(const EnvironmentValues&)>;

// Kind-specific data of controls and containers.
struct ControlData {
    std::function<void()> action;                 // button, link
    ButtonRole role = ButtonRole::none;
    std::string url;                              // link
    std::optional<Binding<bool>> isOn;            // toggle; expansion of a section
    bool isRadio = false;                         // toggle: a radio button, which a click turns on
    std::optional<Binding<std::string>> textValue;  // fields
    std::optional<Binding<AnyTag>> selection;     // picker, single-selection list
    std::optional<Binding<std::vector<AnyTag>>> multiSelection;  // multiple-selection list
    std::optional<Binding<NavigationSplitViewVisibility>> columnVisibility;  // split view
    std::optional<double> progressValue;          // progress: fraction 0...1, none = indeterminate
    std::chrono::nanoseconds period{0};           // timeline
    std::function<Element(long long tick)> timelineContent;
    // slider: the value, its closed range, the step (none: continuous) and what is told when
    // editing begins (true) and ends (false)
    std::optional<Binding<double>> sliderValue;
    double minimum = 0, maximum = 1;
    std::optional<double> step;
    std::function<void(bool editing)> editingChanged;
};

struct ElementData {
    Kind kind = Kind::empty;
    TextContent text;         // text, label and button titles, field prompts, section headers
    std::string symbol;       // image or label symbol name; "app:<id>" for an app icon
    std::vector<Element> children;  // container content; for `modified`, the one inner element
    std::vector<AnyTag> keys;       // forEach: the identity of each child, parallel to children
    std::shared_ptr<const ForEachRows> rowSource;  // forEach made on demand (children and keys empty)
    Element header, footer;   // sections, labeled content (header = label), content-unavailable,
                              // pickers (footer = the current value label)
    std::shared_ptr<const ViewBox> view;  // Kind::view
    std::vector<Modifier> modifiers;      // Kind::modified, outermost first
    std::shared_ptr<const ControlData> control;
    std::optional<double> spacing;          // stacks; grids: between columns
    std::optional<double> verticalSpacing;  // grids: between rows
    Alignment alignment;
    Axis axis = Axis::vertical;
    int position = 0;         // command groups: before, after or replacing their placement
    int placement = 0;        // command groups: the standard group they are placed by
};

}  // namespace outside::ui
