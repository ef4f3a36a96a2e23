// Element: one description of a piece of interface, as a view's body returns it: a control
// (text, button, field), a container with children, a user-defined view (any type with
// `Element body(Context&) const`), or one of those wrapped in modifiers.
//
// Elements are immutable values that share their data; building one is cheap. Modifiers
// return a new element and never change the one they are called on. The evaluator
// (ViewGraph) turns elements into the node tree that the inspector and the renderer read.
// Build elements on the main queue (they capture bindings to user-interface state).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "Outside/Desktop/UserActivity.h"
#include "Outside/UI/Binding.h"
#include "Outside/UI/Environment.h"
#include "Outside/UI/Style.h"
#include "Outside/UI/Tag.h"
#include "Outside/UI/TaskHandle.h"

namespace outside::ui {

class Context;
class Element;
struct ElementData;

// Where a search field goes: where the toolkit puts it, at the top of the navigation
// (sidebar) column, or nowhere (the field stays attached to its text but is never shown).
enum class SearchFieldPlacement { automatic, navigationColumn, hidden };

// What a node is. Custom views are `view`; `modified` wraps an element in modifiers.
enum class Kind : std::uint8_t {
    empty, view, modified, group, forEach,
    vstack, hstack, zstack, spacer, divider,
    list, section, form, labeledContent, grid, gridRow, scrollView,
    navigationStack, splitView, contentUnavailable,
    text, image, label, button, link, toggle, picker, menu,
    textField, secureField, progress, timeline,
    commandGroup, commandMenu,
    slider,
};
const char* kindName(Kind k);

template <class V>
concept ViewType = requires(const V& v, Context& cx) {
    { v.body(cx) } -> std::convertible_to<Element>;
};

// The type-erased holder of a user-defined view value.
class ViewBox {
public:
    virtual ~ViewBox() = default;
    virtual Element body(Context& cx) const = 0;
    // True when the other view is of the same type and equal (types without `==` never are,
    // so they are evaluated every time their parent is).
    virtual bool equals(const ViewBox& other) const = 0;
    virtual std::type_index type() const = 0;
};

template <class V>
class ViewBoxOf final : public ViewBox {
public:
    explicit ViewBoxOf(V v) : view_(std::move(v)) {}
    Element body(Context& cx) const override;
    bool equals(const ViewBox& other) const override {
        if constexpr (detail::Equatable<V>) {
            return other.type() == type() && static_cast<const ViewBoxOf&>(other).view_ == view_;
        } else {
            return false;
        }
    }
    std::type_index type() const override { return typeid(V); }
    const V& view() const { return view_; }

private:
    V view_;
};

// A value published to readers of the focused window by a view (`.focusedValue`).
template <class T>
struct FocusedValueKey {
    const char* name;
};

enum class Edge : std::uint8_t { leading, trailing, top, bottom };
// How a popover shows: `arrowEdge` is the edge of the view presenting it that its arrow points
// at, the popover standing beyond that edge (on the other side when the screen has no room
// there); a `detachable` one may be dragged away by the person, and then stays as a window of
// its own until closed.
struct PopoverOptions {
    Edge arrowEdge = Edge::top;
    bool detachable = false;
    bool operator==(const PopoverOptions&) const = default;
};
// Where a child window stands: its frame in the desktop's points, the vertical axis pointing up
// from the primary screen's bottom edge (`y` is its bottom edge), as a toolkit window's frame.
struct ChildWindowFrame {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ChildWindowFrame&) const = default;
};
// What a drop destination states it does with what is dropped on it: copy or move it.
enum class DropOperation : std::uint8_t { copy, move };

class Element;

struct LabeledContentStyleConfiguration;
struct ButtonStyleConfiguration;
struct LabelStyleConfiguration;

// A style of one kind of view, set on a view for every view of that kind inside it: it makes
// the body of each from that view's configuration. A style compares by its value, so an equal
// style set again changes nothing below it. Inside a styled body the style no longer applies:
// a view of the same kind that the body builds is drawn as the toolkit draws it (a button
// style's new button takes whatever string button style surrounds it).
template <class Configuration>
class ViewStyle {
public:
    ViewStyle() = default;
    template <class S>
        requires(!std::is_same_v<std::decay_t<S>, ViewStyle>)
    ViewStyle(S style) : style_(std::move(style)), make_(&ViewStyle::template invoke<std::decay_t<S>>) {}

    explicit operator bool() const { return make_ != nullptr; }
    Element makeBody(const Configuration& configuration) const;
    // The style value, as given.
    const AnyTag& value() const { return style_; }
    friend bool operator==(const ViewStyle& a, const ViewStyle& b) { return a.style_ == b.style_; }

private:
    template <class S>
    static Element invoke(const AnyTag& style, const Configuration& configuration);

    AnyTag style_;
    Element (*make_)(const AnyTag&, const Configuration&) = nullptr;
};

// Labeled content's style: `S::makeBody(Element label, Element content)`.
using LabeledContentStyle = ViewStyle<LabeledContentStyleConfiguration>;
// A primitive button style: it builds the whole button from the button's label, role and the
// trigger that performs its action (`S::makeBody(const ButtonStyleConfiguration&)`).
using PrimitiveButtonStyle = ViewStyle<ButtonStyleConfiguration>;
// A label's style: `S::makeBody(const LabelStyleConfiguration&)`, from the label's title and
// icon parts.
using LabelStyle = ViewStyle<LabelStyleConfiguration>;

class Element {
public:
    Element();  // the empty element: contributes no node (an absent view)
    template <ViewType V>
        requires(!std::is_same_v<V, Element>)
    Element(V view) : Element(std::make_shared<const ViewBoxOf<V>>(std::move(view))) {}
    explicit Element(std::shared_ptr<const ViewBox> view);
    explicit Element(std::shared_ptr<const ElementData> data) : data_(std::move(data)) {}

    bool isEmpty() const;
    const ElementData& data() const { return data_ ? *data_ : emptyData(); }
    const std::shared_ptr<const ElementData>& shared() const { return data_; }

    // Appearance.
    Element font(std::optional<Font> font) const;
    Element foregroundStyle(Color color) const;
    Element frame(Frame frame) const;
    Element frame(std::optional<double> width, std::optional<double> height) const;
    Element padding(EdgeInsets insets) const;
    Element padding(double all = 8) const { return padding(EdgeInsets::all(all)); }
    // At most this many lines (none: as many as the text needs); a limit beyond what fits an
    // int is no limit in effect.
    Element lineLimit(std::optional<std::int64_t> lines) const;
    Element opacity(double value) const;
    // Hidden keeps the view's place but does not draw it; an absent view is an empty element.
    Element hidden(bool hidden = true) const;
    Element disabled(bool disabled) const;
    Element background(Element content) const;
    // A layer over the whole view; or one at its own size whose guide for `alignment` (its
    // edge or middle unless it sets one) meets the view's edge or middle, so that it may reach
    // past the view (a badge centred on a corner).
    Element overlay(Element content) const;
    Element overlay(Element content, Alignment alignment) const;

    // Styles and hints that change how a toolkit draws, not what a view is: "formStyle",
    // "listStyle", "buttonStyle", "labelStyle", "labeledContentStyle", "textSelection",
    // "animation", "contentTransition", "fixedSize", "listRowInsets", "contentShape",
    // "accessibilityElement", "accessibilityTraits", "speechSpellsOutCharacters",
    // "columnVisibility" and the like. They apply to the view and everything inside it (the
    // inspector reads the nearest one); the renderer uses those it knows.
    Element style(const char* name, AnyTag value) const;
    Element formStyle(std::string style) const { return this->style("formStyle", std::move(style)); }
    Element listStyle(std::string style) const { return this->style("listStyle", std::move(style)); }
    Element buttonStyle(std::string style) const { return this->style("buttonStyle", std::move(style)); }
    Element textSelection(bool enabled) const { return style("textSelection", enabled); }
    // The style of every LabeledContent inside (the "labeledContentStyle" hint): the innermost
    // one set applies.
    Element labeledContentStyle(LabeledContentStyle style) const;
    // The primitive button style of every Button inside: the innermost one set applies.
    Element primitiveButtonStyle(PrimitiveButtonStyle style) const;
    // The style of every Label inside: the innermost one set applies. The toolkit's own
    // styles are the "labelStyle" hint: "titleOnly", "iconOnly" and "titleAndIcon".
    Element labelStyle(LabelStyle style) const;
    // Where this view's guide for a custom horizontal alignment lies, from its leading edge,
    // for its size; a stack aligned on that alignment lines the guides of its views up.
    Element alignmentGuide(const CustomHorizontalAlignment& alignment, std::function<double(ViewDimensions)> value) const;
    // Where this view's guide for a standard alignment lies, from its leading (or top) edge, for
    // its size; a depth stack aligned on it lines its layers' guides up (a badge whose trailing
    // guide is 10 points inside its trailing edge reaches 10 points past the others).
    Element alignmentGuide(HorizontalAlignment alignment, std::function<double(ViewDimensions)> value) const;
    Element alignmentGuide(VerticalAlignment alignment, std::function<double(ViewDimensions)> value) const;
    // The background a list draws behind the whole row this view is (the "listRowBackground"
    // hint); only a list row has one.
    Element listRowBackground(ListRowBackground background) const { return style("listRowBackground", background); }
    // How a sheet or window presenting this content sizes itself (see PresentationSizing).
    Element presentationSizing(PresentationSizing sizing) const { return style("presentationSizing", sizing); }
    Element animation(AnyTag value) const { return style("animation", std::move(value)); }
    Element fixedSize(bool horizontal, bool vertical) const { return style("fixedSize", std::make_pair(horizontal, vertical)); }
    Element listRowInsets(EdgeInsets insets) const { return style("listRowInsets", insets); }
    Element accessibilityTraits(std::string traits) const { return style("accessibilityTraits", std::move(traits)); }
    // What assistive technologies say after the label about what using the view does (the
    // "accessibilityHint" hint, the view's own: an empty hint says nothing more).
    Element accessibilityHint(std::string hint) const { return style("accessibilityHint", std::move(hint)); }

    // Drawing effects: the view keeps its place in the layout and is drawn scaled about the
    // anchor, moved, above its siblings of lower `zIndex`, or with a shadow. Several scale
    // effects and offsets on one view add up; of several shadows the innermost is drawn.
    Element scaleEffect(double scale, UnitPoint anchor = UnitPoint::center()) const {
        return style("scaleEffect", ScaleEffect{scale, scale, anchor});
    }
    Element offset(double x, double y) const { return style("offset", ViewOffset{x, y}); }
    Element zIndex(double value) const { return style("zIndex", value); }
    Element shadow(Color color, double radius, double x = 0, double y = 0) const {
        return style("shadow", Shadow{color, radius, x, y});
    }

    // Accessibility, help and identity.
    Element help(std::string text) const;
    Element accessibilityLabel(std::string text) const;
    Element accessibilityIdentifier(std::string identifier) const;
    Element accessibilityAction(std::string name, std::function<void()> action) const;
    Element id(AnyTag identity) const;
    Element tag(AnyTag tag) const;
    Element navigationTitle(std::string title) const;

    // Interaction.
    Element onHover(std::function<void(bool inside)> action) const;
    Element onTapGesture(std::function<void()> action, int count = 1) const;
    Element keyboardShortcut(KeyboardShortcut shortcut) const;
    Element draggable(AnyTag payload) const;
    // The action receives the dropped payloads and returns whether it took them. `isTargeted`
    // is told true when a drag the destination would take enters the view and false when it
    // leaves or drops. `operation`, when given, is the drop operation the destination
    // proposes to the drag (a move, say, where the drag offers a copy too); without one the
    // drag's own proposal stands.
    Element dropDestination(std::function<bool(const std::vector<AnyTag>&)> action, bool isEnabled = true,
                            std::function<void(bool)> isTargeted = {}, std::optional<DropOperation> operation = std::nullopt) const;
    Element contextMenu(std::vector<Element> items) const;
    // A context menu whose items are made when it opens (and when an inspector reads them), not
    // at each evaluation of the view: for the rows of long lists, whose menus are many and
    // seldom opened. `makeItems` runs on the main queue with the view's environment of its last
    // evaluation; it should read what it shows afresh, as a menu made then would.
    Element contextMenu(std::function<std::vector<Element>()> makeItems) const;
    Element swipeActions(std::vector<Element> buttons, Edge edge = Edge::trailing) const;
    // The view's edit menu: editing commands (buttons titled as the desktop's commands:
    // "Copy", "Cut", "Paste", "Select All") offered when the view is pressed and held, and
    // run by the command's standard keys while the view, or a view inside it, has the focus.
    Element editMenu(std::vector<Element> items) const;
    // Cuts the shape of another view out of this one: the mask view, placed inside this view
    // by `alignment`, erases it wherever the mask is opaque (drawn with the destination-out
    // blend), partly where the mask is partly transparent; an empty mask leaves it whole.
    Element reverseMask(Alignment alignment, Element mask) const;
    // On a list: the platform's delete command for its rows (Delete or Backspace on the selected
    // rows), told the offsets of the rows to delete among the list's rows. A row styled
    // "deleteDisabled" is never offered to it.
    Element onDeleteCommand(std::function<void(const std::vector<std::size_t>& offsets)> action) const;
    // On a text field: the completions offered under it (buttons that complete the field, and
    // sections of them), shown while the field has the focus.
    Element textInputSuggestions(std::vector<Element> suggestions) const;
    Element toolbar(std::vector<Element> items) const;
    // Makes the navigation title a menu of these items (buttons, sections of them): on this
    // desktop, a menu button leading the toolbar row, labelled with the navigation title (the
    // content's, else the nearest one around it).
    Element toolbarTitleMenu(std::vector<Element> items) const;
    Element onSubmit(std::function<void()> action) const;
    // A search field for the content: the text, whether the field has keyboard focus, whether
    // the search is presented (active) and where the field goes. The field is enabled by the
    // environment where this modifier stands, so `.disabled` outside it disables the field,
    // and an environment set inside it reaches only the content.
    Element searchable(Binding<std::string> text, std::string prompt = {},
                       std::optional<Binding<bool>> isFocused = std::nullopt,
                       std::optional<Binding<bool>> isPresented = std::nullopt,
                       SearchFieldPlacement placement = SearchFieldPlacement::automatic) const;

    // Presentations: shown while the flag is true; closing one writes false.
    Element sheet(Binding<bool> isPresented, std::function<Element()> content,
                  std::function<void()> onDismiss = {}) const;
    template <class T, class F>
    Element sheet(Binding<std::optional<T>> item, F content, std::function<void()> onDismiss = {}) const {
        return sheet(isPresent(item), [item, content]() -> Element {
            auto v = item.get();
            return v ? Element(content(*v)) : Element();
        }, std::move(onDismiss));
    }
    Element popover(Binding<bool> isPresented, std::function<Element()> content, PopoverOptions options = {}) const;
    // A window of its own, attached as a child of the window showing this view, at `frame`:
    // it hangs over that window's content without moving it, has no frame or title bar, and
    // leaves the keyboard focus where it is (like a completion list under a field). Shown in
    // front while the flag is true, ordered out when it turns false.
    Element childWindow(Binding<bool> isPresented, std::function<Element()> content, ChildWindowFrame frame) const;
    Element alert(std::string title, Binding<bool> isPresented, std::vector<Element> actions,
                  Element message = {}) const;
    Element confirmationDialog(std::string title, Binding<bool> isPresented,
                               std::vector<Element> actions, Element message = {}) const;

    // Data flow.
    template <class T>
    Element environment(const EnvironmentKey<T>& key, T value) const {
        const EnvironmentKey<T>* k = &key;
        auto shared = std::make_shared<const T>(std::move(value));
        return transformEnvironment([k, shared](const EnvironmentValues& e) { return e.with(*k, *shared); });
    }
    Element transformEnvironment(std::function<EnvironmentValues(const EnvironmentValues&)> fn) const;
    // The icon of every alert and confirmation dialog presented from inside this view (or
    // from this view itself); none leaves the toolkit's default. Sets `env::dialogIcon`.
    Element dialogIcon(std::optional<std::string> image) const { return environment(env::dialogIcon, std::move(image)); }
    Element focused(Binding<bool> isFocused) const;
    template <class T>
    Element focusedValue(const FocusedValueKey<T>& key, T value, bool scene = false) const {
        return publishFocused(key.name, std::make_shared<const T>(std::move(value)), scene, &equalValues<T>);
    }
    template <class T>
    Element focusedSceneValue(const FocusedValueKey<T>& key, T value) const {
        return focusedValue(key, std::move(value), true);
    }
    // Publishes a model as the focused value keyed by its own type.
    template <class T>
    Element focusedObject(std::shared_ptr<T> object, bool scene = false) const {
        return publishFocused(typeid(T).name(), std::make_shared<const std::shared_ptr<T>>(std::move(object)), scene,
                              &equalValues<std::shared_ptr<T>>);
    }
    Element publishFocused(const char* key, std::shared_ptr<const void> value, bool scene,
                           bool (*equal)(const void*, const void*)) const;
    template <class T>
    static bool equalValues(const void* a, const void* b) {
        if constexpr (detail::Equatable<T>) return *static_cast<const T*>(a) == *static_cast<const T*>(b);
        else return a == b;
    }

    // Lifetime.
    Element onAppear(std::function<void()> action) const;
    Element onDisappear(std::function<void()> action) const;
    // A link opened from outside the app (AppHost::openURL) reaches the window holding this
    // view, when that window takes external events.
    Element onOpenURL(std::function<void(const std::string& url)> action) const;
    // An activity of `activityType` handed to the app (AppHost::continueUserActivity) reaches
    // the window holding this view, when that window takes external events.
    Element onContinueUserActivity(std::string activityType, std::function<void(const desktop::UserActivity&)> action) const;
    // Started when the view appears (and again whenever `id` changes); cancelled when it goes.
    // Of the tasks starting in one update, those of a higher `priority` start first.
    Element task(std::function<void(TaskHandle)> body, AnyTag id = {}, TaskPriority priority = TaskPriority::medium) const;
    template <class T>
    Element onChange(const T& value, std::function<void(const T& oldValue, const T& newValue)> action,
                     bool initial = false) const {
        return onChangeAny(AnyTag(value), [action](const AnyTag& o, const AnyTag& n) {
            const T* ov = o.get<T>();
            const T* nv = n.get<T>();
            if (ov && nv) action(*ov, *nv);
        }, initial);
    }
    Element onChangeAny(AnyTag value, std::function<void(const AnyTag&, const AnyTag&)> action, bool initial) const;

private:
    static const ElementData& emptyData();
    std::shared_ptr<const ElementData> data_;  // null for the empty element
};

struct LabeledContentStyleConfiguration {
    Element label;
    Element content;
};

struct ButtonStyleConfiguration {
    Element label;
    ButtonRole role = ButtonRole::none;
    // Performs the styled button's own action.
    std::function<void()> trigger;
};

struct LabelStyleConfiguration {
    Element title;
    Element icon;
};

template <class S>
Element makeStyledBody(const S& style, const LabelStyleConfiguration& c) {
    return style.makeBody(c);
}
template <class S>
Element makeStyledBody(const S& style, const LabeledContentStyleConfiguration& c) {
    return style.makeBody(c.label, c.content);
}
template <class S>
Element makeStyledBody(const S& style, const ButtonStyleConfiguration& c) {
    return style.makeBody(c);
}

template <class Configuration>
template <class S>
Element ViewStyle<Configuration>::invoke(const AnyTag& style, const Configuration& configuration) {
    return makeStyledBody(*style.get<S>(), configuration);
}

template <class Configuration>
Element ViewStyle<Configuration>::makeBody(const Configuration& configuration) const {
    return make_ ? make_(style_, configuration) : Element();
}

namespace env {
// The labeled-content style where the view stands (Element::labeledContentStyle); none: the
// toolkit's own drawing.
inline const EnvironmentKey<LabeledContentStyle> labeledContentStyle{"labeledContentStyle", {}};
// The primitive button style where the view stands (Element::primitiveButtonStyle); none: the
// toolkit's own buttons.
inline const EnvironmentKey<PrimitiveButtonStyle> primitiveButtonStyle{"primitiveButtonStyle", {}};
// The label style where the view stands (Element::labelStyle); none: the "labelStyle" hint,
// else the toolkit's own drawing.
inline const EnvironmentKey<LabelStyle> labelStyle{"labelStyle", {}};
}  // namespace env

template <class V>
Element ViewBoxOf<V>::body(Context& cx) const {
    return Element(view_.body(cx));
}

}  // namespace outside::ui
