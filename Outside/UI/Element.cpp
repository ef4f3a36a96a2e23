/*
 * Turns each modifier call on an element into data: the arguments are packed into a typed payload,
 * paired with a ModKind and put on a new element. mod makes the payload and wrap adds it, and
 * every modifier method ends there, directly or by way of another one such as style or
 * transformEnvironment. No action, content closure or environment function runs here; they are
 * stored for whatever reads the ElementData later. An ElementData is filled only while the
 * function creating it holds the sole pointer, and is then kept behind a pointer to const, so
 * elements can share it freely.
 */
#include "Outside/UI/Element.h"

#include "Outside/UI/ElementData.h"

namespace outside::ui {

namespace {


// P is deduced from the argument, so the stored type is exactly the type of the expression passed:
// font stores a std::optional<Font>, even when it holds no font. The kind is what tells a reader
// which payload type to expect, so changing an argument's type at a call means changing the
// readers of that kind too.
template <class P>
Modifier mod(ModKind kind, P payload) {
    return Modifier{kind, std::make_shared<const P>(std::move(payload))};
}

}  // namespace

const char* kindName(Kind k) {
    // Indexed by the numeric value of Kind, so the entries must stay in the order of the
    // enumerators: Kind::vstack is 5 and finds "VStack". A kind added in the middle of the enum
    // needs its name at the same place here.
    static const char* const names[] = {
        "Empty", "View", "Modified", "Group", "ForEach",
        "VStack", "HStack", "ZStack", "Spacer", "Divider",
        "List", "Section", "Form", "LabeledContent", "Grid", "GridRow", "ScrollView",
        "NavigationStack", "NavigationSplitView", "ContentUnavailableView",
        "Text", "Image", "Label", "Button", "Link", "Toggle", "Picker", "Menu",
        "TextField", "SecureField", "ProgressView", "TimelineView",
        "CommandGroup", "CommandMenu",
        "Slider",
    };
    // The index is not checked, so k must be one of the declared enumerators.
    return names[static_cast<std::size_t>(k)];
}

Element::Element() = default;

// Stands in for the null pointer of an empty element, so data() can return a reference in every
// case. One instance is built on first use and shared by all empty elements, which therefore need
// no allocation.
const ElementData& Element::emptyData() {
    static const ElementData empty;
    return empty;
}

Element::Element(std::shared_ptr<const ViewBox> view) {
    // Filled through a pointer to non-const, then moved into data_, which only gives const access;
    // after that the data can no longer change under elements that share it.
    auto d = std::make_shared<ElementData>();
    d->kind = Kind::view;
    d->view = std::move(view);
    data_ = std::move(d);
}

bool Element::isEmpty() const {
    // A modified empty view is still empty; its inner element may itself hold no data.
    const ElementData& d = data();
    // One step inward is enough for what wrap builds, since it never nests one modified element in
    // another and always stores exactly one child. Only the kind counts: a group without children,
    // or a view whose body would return nothing, is not empty here.
    const ElementData& inner = d.kind == Kind::modified ? d.children.front().data() : d;
    return inner.kind == Kind::empty;
}

// Modifiers fold into one wrapper: wrapping an already modified element copies its (short)
// list and adds the new modifier outermost, so the inner element is shared, never copied.
static Element wrap(const Element& e, Modifier m) {
    auto d = std::make_shared<ElementData>();
    d->kind = Kind::modified;
    // Borrowed from e, which outlives this call. For an empty element this is the shared empty
    // data, so the branch below that adds a child is taken and the result holds data while isEmpty
    // still answers true.
    const ElementData& src = e.data();
    if (src.kind == Kind::modified) {
        d->modifiers.reserve(src.modifiers.size() + 1);
        // The list runs from outermost to innermost. For a text with padding and then opacity, the
        // list [padding] becomes [opacity, padding] and the child is still the text. Entries of
        // the same kind are neither merged nor replaced, so two padding calls leave two entries.
        d->modifiers.push_back(std::move(m));
        d->modifiers.insert(d->modifiers.end(), src.modifiers.begin(), src.modifiers.end());
        d->children = src.children;
    } else {
        d->modifiers.push_back(std::move(m));
        // Copies the element's shared pointer, not the data behind it.
        d->children.push_back(e);
    }
    return Element(std::shared_ptr<const ElementData>(std::move(d)));
}

Element Element::font(std::optional<Font> f) const {
    return wrap(*this, mod(ModKind::font, f));
}
Element Element::foregroundStyle(Color c) const { return wrap(*this, mod(ModKind::foreground, c)); }
Element Element::frame(Frame f) const { return wrap(*this, mod(ModKind::frame, f)); }
// Only width and height are set; the other fields of Frame keep their defaults.
Element Element::frame(std::optional<double> width, std::optional<double> height) const {
    Frame f;
    f.width = width;
    f.height = height;
    return frame(f);
}
Element Element::padding(EdgeInsets insets) const { return wrap(*this, mod(ModKind::padding, insets)); }
// The limit is stored as given, in 64 bits and without clamping; narrowing it is left to the
// reader of the payload.
Element Element::lineLimit(std::optional<std::int64_t> lines) const { return wrap(*this, mod(ModKind::lineLimit, lines)); }
Element Element::opacity(double v) const { return wrap(*this, mod(ModKind::opacity, v)); }
// hidden(false) still adds an entry carrying false, as disabled(false) does; neither call removes
// an earlier entry.
Element Element::hidden(bool h) const { return wrap(*this, mod(ModKind::hidden, h)); }
Element Element::disabled(bool d) const { return wrap(*this, mod(ModKind::disabled, d)); }
// The content travels as a list of one element, so a background has the same payload type as the
// menus and toolbars. An empty content still makes a list of one.
Element Element::background(Element content) const {
    return wrap(*this, mod(ModKind::background, ElementList{{std::move(content)}, Edge::leading, {}}));
}
// Without an alignment the layer covers the whole view; the overload below sets one, which makes
// the layer keep its own size. The optional is what tells the two apart.
Element Element::overlay(Element content) const { return wrap(*this, mod(ModKind::overlay, OverlayLayer{std::move(content), std::nullopt})); }
Element Element::overlay(Element content, Alignment alignment) const {
    return wrap(*this, mod(ModKind::overlay, OverlayLayer{std::move(content), alignment}));
}
Element Element::labeledContentStyle(LabeledContentStyle style) const {
    // Records the style twice: as a hint, and in the environment as the outer of the two entries.
    // The hint takes a copy, which is made before the move because the object a member is called
    // on is evaluated before the call's arguments. this-> is needed since the parameter hides the
    // method style.
    return this->style("labeledContentStyle", AnyTag(style)).environment(env::labeledContentStyle, std::move(style));
}

Element Element::primitiveButtonStyle(PrimitiveButtonStyle style) const { return environment(env::primitiveButtonStyle, std::move(style)); }
// Sets only the environment value. The "labelStyle" hint, which names one of the toolkit's own
// styles, is a separate setting and is left alone.
Element Element::labelStyle(LabelStyle style) const { return environment(env::labelStyle, std::move(style)); }
// Exactly one of the guide's two alignments is set: the horizontal one here, the vertical one in
// the next overload. They use different hint names, so a view can carry a guide for each axis.
// Copies of the guide share one function object through the pointer.
Element Element::alignmentGuide(HorizontalAlignment alignment, std::function<double(ViewDimensions)> value) const {
    return style("horizontalStandardGuide",
                 StandardAlignmentGuide{std::make_shared<const std::function<double(ViewDimensions)>>(std::move(value)), alignment, std::nullopt});
}
Element Element::alignmentGuide(VerticalAlignment alignment, std::function<double(ViewDimensions)> value) const {
    return style("verticalStandardGuide",
                 StandardAlignmentGuide{std::make_shared<const std::function<double(ViewDimensions)>>(std::move(value)), std::nullopt, alignment});
}
Element Element::alignmentGuide(const CustomHorizontalAlignment& alignment, std::function<double(ViewDimensions)> value) const {
    return style("horizontalAlignmentGuide",
                 HorizontalAlignmentGuide{alignment, std::make_shared<const std::function<double(ViewDimensions)>>(std::move(value))});
}
Element Element::editMenu(std::vector<Element> items) const {
    return wrap(*this, mod(ModKind::editMenu, ElementList{std::move(items), Edge::trailing, {}}));
}
Element Element::reverseMask(Alignment alignment, Element mask) const {
    return wrap(*this, mod(ModKind::reverseMask, ReverseMask{alignment, std::move(mask)}));
}

Element Element::style(const char* name, AnyTag value) const {
    return wrap(*this, mod(ModKind::style, StyleHint{name, std::move(value)}));
}
Element Element::help(std::string text) const { return wrap(*this, mod(ModKind::help, std::move(text))); }
Element Element::accessibilityLabel(std::string text) const {
    return wrap(*this, mod(ModKind::accessibilityLabel, std::move(text)));
}
Element Element::accessibilityIdentifier(std::string identifier) const {
    return wrap(*this, mod(ModKind::accessibilityIdentifier, std::move(identifier)));
}
Element Element::accessibilityAction(std::string name, std::function<void()> action) const {
    return wrap(*this, mod(ModKind::accessibilityAction, NamedAction{std::move(name), std::move(action)}));
}
Element Element::id(AnyTag identity) const { return wrap(*this, mod(ModKind::id, std::move(identity))); }
Element Element::tag(AnyTag t) const { return wrap(*this, mod(ModKind::tag, std::move(t))); }
Element Element::navigationTitle(std::string title) const {
    return wrap(*this, mod(ModKind::navigationTitle, std::move(title)));
}
Element Element::onHover(std::function<void(bool)> action) const {
    return wrap(*this, mod(ModKind::hover, std::move(action)));
}
// The tap count is carried as decimal text in the name of a NamedAction, so a double tap is stored
// as "2" and a reader has to turn it back into a number. In accessibilityAction the same field
// holds a real name.
Element Element::onTapGesture(std::function<void()> action, int count) const {
    return wrap(*this, mod(ModKind::tap, NamedAction{std::to_string(count), std::move(action)}));
}
Element Element::keyboardShortcut(KeyboardShortcut s) const { return wrap(*this, mod(ModKind::shortcut, std::move(s))); }
Element Element::draggable(AnyTag payload) const { return wrap(*this, mod(ModKind::draggable, std::move(payload))); }
// With isEnabled false the modifier is still added and carries the flag, so the reader of the
// payload has to check it.
Element Element::dropDestination(std::function<bool(const std::vector<AnyTag>&)> action, bool isEnabled,
                                 std::function<void(bool)> isTargeted, std::optional<DropOperation> operation) const {
    return wrap(*this, mod(ModKind::drop, DropTarget{std::move(action), isEnabled, std::move(isTargeted), operation}));
}
Element Element::onDeleteCommand(std::function<void(const std::vector<std::size_t>&)> action) const {
    return wrap(*this, mod(ModKind::deleteCommand, std::move(action)));
}
Element Element::textInputSuggestions(std::vector<Element> suggestions) const {
    return wrap(*this, mod(ModKind::textInputSuggestions, ElementList{std::move(suggestions), Edge::trailing, {}}));
}
Element Element::contextMenu(std::vector<Element> items) const {
    return wrap(*this, mod(ModKind::contextMenu, ElementList{std::move(items), Edge::trailing, {}}));
}
Element Element::contextMenu(std::function<std::vector<Element>()> makeItems) const {
    // The item list stays empty and make is set instead, in the same payload type as the overload
    // taking items. A reader must therefore look at make before taking an empty list for an empty
    // menu.
    ElementList list{{}, Edge::trailing, {}};
    list.make = std::move(makeItems);
    return wrap(*this, mod(ModKind::contextMenu, std::move(list)));
}
// The one list modifier here whose edge comes from the caller; the others pass a fixed one.
Element Element::swipeActions(std::vector<Element> buttons, Edge edge) const {
    return wrap(*this, mod(ModKind::swipeActions, ElementList{std::move(buttons), edge, {}}));
}
Element Element::toolbar(std::vector<Element> items) const {
    return wrap(*this, mod(ModKind::toolbar, ElementList{std::move(items), Edge::top, {}}));
}
Element Element::toolbarTitleMenu(std::vector<Element> items) const {
    return wrap(*this, mod(ModKind::toolbarTitleMenu, ElementList{std::move(items), Edge::top, {}}));
}
Element Element::onSubmit(std::function<void()> action) const { return wrap(*this, mod(ModKind::submit, std::move(action))); }
// The bindings are stored without being read, so the text is not captured at this point. A missing
// focus or presentation binding stays nullopt.
Element Element::searchable(Binding<std::string> text, std::string prompt, std::optional<Binding<bool>> isFocused,
                            std::optional<Binding<bool>> isPresented, SearchFieldPlacement placement) const {
    return wrap(*this, mod(ModKind::searchable, SearchOptions{std::move(text), std::move(prompt), std::move(isFocused),
                                                              std::move(isPresented), placement}));
}
Element Element::sheet(Binding<bool> isPresented, std::function<Element()> content, std::function<void()> onDismiss) const {
    // Presentation is filled by position, in the order title, flag, content, actions, message,
    // dismiss action, popover options, child window frame. The five presenting methods all rely on
    // that order, so a field added in the middle shifts the arguments of each.
    return wrap(*this, mod(ModKind::sheet, Presentation{{}, std::move(isPresented), std::move(content), {}, {}, std::move(onDismiss), {}, {}}));
}
Element Element::popover(Binding<bool> isPresented, std::function<Element()> content, PopoverOptions options) const {
    return wrap(*this, mod(ModKind::popover, Presentation{{}, std::move(isPresented), std::move(content), {}, {}, {}, options, {}}));
}
Element Element::childWindow(Binding<bool> isPresented, std::function<Element()> content, ChildWindowFrame frame) const {
    return wrap(*this, mod(ModKind::childWindow, Presentation{{}, std::move(isPresented), std::move(content), {}, {}, {}, {}, frame}));
}
Element Element::alert(std::string title, Binding<bool> isPresented, std::vector<Element> actions, Element message) const {
    // Actions and message are elements already built when the alert is described, whereas sheet,
    // popover and childWindow store a function that makes their content later.
    return wrap(*this, mod(ModKind::alert, Presentation{std::move(title), std::move(isPresented), {}, std::move(actions), std::move(message), {}, {}, {}}));
}
Element Element::confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<Element> actions,
                                    Element message) const {
    return wrap(*this, mod(ModKind::confirmationDialog,
                           Presentation{std::move(title), std::move(isPresented), {}, std::move(actions), std::move(message), {}, {}, {}}));
}
// environment() comes through here with a function that keeps the address of its key, not a copy,
// so a key must outlive every element that sets it, as the namespace-level keys in env do.
Element Element::transformEnvironment(std::function<EnvironmentValues(const EnvironmentValues&)> fn) const {
    return wrap(*this, mod(ModKind::environment, EnvironmentTransform(std::move(fn))));
}
Element Element::focused(Binding<bool> isFocused) const { return wrap(*this, mod(ModKind::focused, std::move(isFocused))); }
// The value has lost its type, so equal must be the comparison for the type it was made from;
// focusedValue pairs the two. For a type without == that comparison is by address, so a value
// published again by a new focusedValue call counts as different.
Element Element::publishFocused(const char* key, std::shared_ptr<const void> value, bool scene,
                                bool (*equal)(const void*, const void*)) const {
    return wrap(*this, mod(ModKind::focusedValue, FocusedValueEntry{key, std::move(value), scene, equal}));
}
Element Element::onAppear(std::function<void()> action) const { return wrap(*this, mod(ModKind::appear, std::move(action))); }
Element Element::onOpenURL(std::function<void(const std::string& url)> action) const {
    return wrap(*this, mod(ModKind::openURL, std::move(action)));
}
Element Element::onContinueUserActivity(std::string activityType, std::function<void(const desktop::UserActivity&)> action) const {
    return wrap(*this, mod(ModKind::continueUserActivity, ContinueUserActivityHandler{std::move(activityType), std::move(action)}));
}
Element Element::onDisappear(std::function<void()> action) const {
    return wrap(*this, mod(ModKind::disappear, std::move(action)));
}
Element Element::task(std::function<void(TaskHandle)> body, AnyTag taskId, TaskPriority priority) const {
    return wrap(*this, mod(ModKind::task, TaskInfo{std::move(body), std::move(taskId), priority}));
}
// The typed onChange arrives here with its action wrapped to unpack both values; if either does
// not hold the expected type, the wrapper skips the action. The value is the one seen when the
// element was built.
Element Element::onChangeAny(AnyTag value, std::function<void(const AnyTag&, const AnyTag&)> action, bool initial) const {
    return wrap(*this, mod(ModKind::change, ChangeHandler{std::move(value), std::move(action), initial}));
}

}  // namespace outside::ui
