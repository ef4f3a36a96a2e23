/*
 * Builds the built-in views as shared ElementData. A factory allocates the data for one kind,
 * fills in its text, children, header and footer, adds a ControlData where the view has bindings
 * or actions, and seals it all as const in an Element. Views that need state or the environment
 * are small structs with a body instead, evaluated against a Context. What has no field of its own
 * travels as a style hint. A navigation stack over a path publishes that path in the environment,
 * where the links inside it find it and push their values.
 */
#include "Outside/UI/Views.h"

#include <algorithm>

#include "Outside/UI/Context.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/RoleButton.h"
#include "Outside/UI/SelectionPrimaryAction.h"

namespace outside::ui {

namespace {

std::shared_ptr<ElementData> make(Kind kind) {
    auto d = std::make_shared<ElementData>();
    d->kind = kind;
    return d;
}
// From here on the data is reached through a pointer to const, so every field has to be set before
// this call.
Element done(std::shared_ptr<ElementData> d) { return Element(std::shared_ptr<const ElementData>(std::move(d))); }

// Clears the verbatim flag so that the key is looked up; verbatim() below leaves the flag alone
// and so relies on TextContent's default.
TextContent localized(LocalizedStringKey key) {
    TextContent t;
    t.key = std::move(key.key);
    t.table = std::move(key.table);
    t.args = std::move(key.args);
    t.pluralCount = key.pluralCount;
    t.verbatim = false;
    return t;
}
TextContent verbatim(std::string s) {
    TextContent t;
    t.key = std::move(s);
    return t;
}

Element container(Kind kind, std::vector<Element> children) {
    auto d = make(kind);
    d->children = std::move(children);
    return done(std::move(d));
}

// Attaches the control data and seals the element in one step, so both the data and `c` must be
// complete by now.
Element withControl(std::shared_ptr<ElementData> d, ControlData c) {
    d->control = std::make_shared<const ControlData>(std::move(c));
    return done(std::move(d));
}

}  // namespace

// The same value that optional headers, footers and labels default to, so passing EmptyView() for
// one equals leaving it out.
Element EmptyView() { return Element(); }

Element Text(LocalizedStringKey key) {
    auto d = make(Kind::text);
    d->text = localized(std::move(key));
    return done(std::move(d));
}
// Without this overload a string literal would convert equally well to LocalizedStringKey and to
// std::string, and the call would be ambiguous.
Element Text(const char* key) { return Text(LocalizedStringKey(key)); }
Element Text(std::string s) {
    auto d = make(Kind::text);
    d->text = verbatim(std::move(s));
    return done(std::move(d));
}
Element Image(std::string symbolName) {
    auto d = make(Kind::image);
    d->symbol = std::move(symbolName);
    return done(std::move(d));
}
// The prefix shares the symbol field with ordinary symbol names: "abc" is stored as "app:abc".
Element AppIcon(std::string bundleIdentifier) { return Image("app:" + bundleIdentifier); }
Element Image(BitmapImage bitmap) {
    auto d = make(Kind::image);
    // The symbol is only a marker here; the bitmap itself travels in the "bitmap" hint.
    d->symbol = "bitmap:";
    return done(std::move(d)).style("bitmap", std::move(bitmap));
}

namespace {

// The reader is a view of its own so that the size it was given is state of its identity.
struct GeometryReaderView {
    std::function<Element(GeometryProxy)> content;

    Element body(Context& cx) const {
        auto size = cx.state<GeometryProxy>("size");
        // Kept as state, so later evaluations hand out the same callback. Calling it stores the
        // new size, which is what body reads through `size` when it builds the content.
        auto report = cx.lazyState<GeometryReport>("report", [size] {
            return GeometryReport{std::make_shared<const std::function<void(GeometryProxy)>>(
                [size](GeometryProxy given) { size.set(given); })};
        });
        // The frame takes all the room on offer, so the size reported is that of the room and not
        // of the content built from it.
        Frame fills;
        fills.maxWidth = Frame::infinity;
        fills.maxHeight = Frame::infinity;
        // An unset content function gives an empty element; calling it would throw.
        return ZStack({content ? content(size.get()) : Element()}, Alignment{HorizontalAlignment::leading, VerticalAlignment::top})
            .frame(fills)
            .style("geometryReader", report.get());
    }
};

}  // namespace

Element GeometryReader(std::function<Element(GeometryProxy)> content) {
    return Element(GeometryReaderView{std::move(content)});
}

Element Label(LocalizedStringKey title, std::string symbolName) {
    auto d = make(Kind::label);
    d->text = localized(std::move(title));
    d->symbol = std::move(symbolName);
    return done(std::move(d));
}
Element Label(const char* titleKey, std::string symbolName) {
    return Label(LocalizedStringKey(titleKey), std::move(symbolName));
}
Element Label(std::string title, std::string symbolName) {
    auto d = make(Kind::label);
    d->text = verbatim(std::move(title));
    d->symbol = std::move(symbolName);
    return done(std::move(d));
}

Element Label(Element title, Element icon) {
    // Its parts are its children, title first; the graph builds its body from them by the
    // label style where it stands.
    auto d = make(Kind::label);
    d->children = {std::move(title), std::move(icon)};
    return done(std::move(d));
}

// The label goes in the header, not among the children, and the other Button overloads all end up
// here.
Element Button(Element label, std::function<void()> action, ButtonRole role) {
    auto d = make(Kind::button);
    d->header = std::move(label);
    ControlData c;
    c.action = std::move(action);
    c.role = role;
    return withControl(std::move(d), std::move(c));
}
Element Button(const char* key, std::function<void()> action, ButtonRole role) {
    return Button(Text(key), std::move(action), role);
}
Element Button(std::string title, std::function<void()> action, ButtonRole role) {
    return Button(Text(std::move(title)), std::move(action), role);
}
// Returns a lookup key, not finished text: the role-only Button passes it to the const char*
// overload of Text, which localizes it.
const char* defaultButtonLabelKey(ButtonRole role) {
    switch (role) {
    case ButtonRole::cancel: return "Cancel";
    case ButtonRole::destructive: return "Delete";
    case ButtonRole::confirm: return "OK";
    case ButtonRole::close: return "Close";
    case ButtonRole::none: break;
    }
    return "";
}
Element Button(ButtonRole role, std::function<void()> action) {
    return Button(Text(defaultButtonLabelKey(role)), std::move(action), role);
}
Element Link(std::string title, std::string url) {
    auto d = make(Kind::link);
    d->header = Text(std::move(title));
    ControlData c;
    c.url = std::move(url);
    return withControl(std::move(d), std::move(c));
}
// Toggles and radio buttons share one kind and differ in isRadio alone, so code that switches on
// the kind must also test that flag.
static Element toggle(Element label, Binding<bool> isOn, bool isRadio) {
    auto d = make(Kind::toggle);
    d->header = std::move(label);
    ControlData c;
    c.isOn = std::move(isOn);
    c.isRadio = isRadio;
    return withControl(std::move(d), std::move(c));
}
Element Toggle(Element label, Binding<bool> isOn) { return toggle(std::move(label), std::move(isOn), false); }
Element RadioButton(Element label, Binding<bool> isOn) { return toggle(std::move(label), std::move(isOn), true); }
// The prompt is stored verbatim and is not looked up in a string table; the text being edited
// lives in the binding.
static Element field(Kind kind, std::string prompt, Binding<std::string> text) {
    auto d = make(kind);
    d->text = verbatim(std::move(prompt));
    ControlData c;
    c.textValue = std::move(text);
    return withControl(std::move(d), std::move(c));
}
Element TextField(std::string prompt, Binding<std::string> text) { return field(Kind::textField, std::move(prompt), std::move(text)); }
Element SecureField(std::string prompt, Binding<std::string> text) {
    return field(Kind::secureField, std::move(prompt), std::move(text));
}
// The two labels use the header and footer fields, and an absent fraction is passed on as absent,
// never turned into 0.
Element ProgressView(std::optional<double> fraction, Element label, Element currentValueLabel) {
    auto d = make(Kind::progress);
    d->header = std::move(label);
    d->footer = std::move(currentValueLabel);
    ControlData c;
    c.progressValue = fraction;
    return withControl(std::move(d), std::move(c));
}
Element Slider(Binding<double> value, double minimum, double maximum, std::optional<double> step, Element label,
               std::function<void(bool editing)> editingChanged) {
    auto d = make(Kind::slider);
    d->header = std::move(label);
    ControlData c;
    c.sliderValue = std::move(value);
    c.minimum = minimum;
    // An inverted range collapses to its minimum: 10 to 5 becomes 10 to 10, so maximum is not
    // below minimum.
    c.maximum = std::max(minimum, maximum);
    // A step of zero or less is dropped, which leaves the slider continuous as if no step had been
    // given.
    if (step && *step > 0) c.step = step;
    c.editingChanged = std::move(editingChanged);
    return withControl(std::move(d), std::move(c));
}
Element Menu(Element label, std::vector<Element> items) {
    auto d = make(Kind::menu);
    d->header = std::move(label);
    d->children = std::move(items);
    return done(std::move(d));
}
// The action sits in a hint, not in ControlData where a button keeps its own, so code that runs a
// click on a menu has to read the hint.
Element Menu(Element label, std::vector<Element> items, std::function<void()> primaryAction) {
    return Menu(std::move(label), std::move(items)).style("menuPrimaryAction", MenuPrimaryAction::make(std::move(primaryAction)));
}
// Only stores the function; the content is not built here.
Element TimelineView(std::chrono::nanoseconds period, std::function<Element(long long)> content) {
    auto d = make(Kind::timeline);
    ControlData c;
    c.period = period;
    c.timelineContent = std::move(content);
    return withControl(std::move(d), std::move(c));
}
// Works on type-erased tags. The Picker template wraps a typed binding around it and ignores a tag
// of another type, so the selection then keeps its value.
Element PickerAny(Element label, Binding<AnyTag> selection, std::vector<Element> options, Element currentValueLabel) {
    auto d = make(Kind::picker);
    d->header = std::move(label);
    d->footer = std::move(currentValueLabel);
    d->children = std::move(options);
    ControlData c;
    c.selection = std::move(selection);
    return withControl(std::move(d), std::move(c));
}

Element Group(std::vector<Element> children) { return container(Kind::group, std::move(children)); }
Element VStack(std::vector<Element> children, std::optional<double> spacing, HorizontalAlignment alignment) {
    auto d = make(Kind::vstack);
    d->children = std::move(children);
    d->spacing = spacing;
    d->alignment.horizontal = alignment;
    return done(std::move(d));
}
// The alignment field holds only the built-in alignments, so the custom one goes in a hint and the
// stack itself is built leading-aligned.
Element VStack(std::vector<Element> children, std::optional<double> spacing, const CustomHorizontalAlignment& alignment) {
    return VStack(std::move(children), spacing, HorizontalAlignment::leading).style("horizontalAlignment", alignment);
}
Element LabelGroup(Element title, std::vector<Element> subtitles) {
    std::vector<Element> parts{std::move(title)};
    for (auto& subtitle : subtitles) parts.push_back(std::move(subtitle).foregroundStyle(Color::secondary()));
    return VStack(std::move(parts), std::nullopt, HorizontalAlignment::leading).style("labelGroup", true);
}
Element HStack(std::vector<Element> children, std::optional<double> spacing, VerticalAlignment alignment) {
    auto d = make(Kind::hstack);
    d->children = std::move(children);
    d->spacing = spacing;
    d->alignment.vertical = alignment;
    // Set here because VStack leaves the axis at its default.
    d->axis = Axis::horizontal;
    return done(std::move(d));
}
Element ZStack(std::vector<Element> children, Alignment alignment) {
    auto d = make(Kind::zstack);
    d->children = std::move(children);
    d->alignment = alignment;
    return done(std::move(d));
}
Element Spacer() { return done(make(Kind::spacer)); }
Element Divider() { return done(make(Kind::divider)); }
Element ScrollView(Element content, Axis axis) {
    auto d = make(Kind::scrollView);
    d->children.push_back(std::move(content));
    d->axis = axis;
    return done(std::move(d));
}
Element Form(std::vector<Element> children) { return container(Kind::form, std::move(children)); }
Element Section(std::vector<Element> children, Element header, Element footer) {
    auto d = make(Kind::section);
    d->children = std::move(children);
    d->header = std::move(header);
    d->footer = std::move(footer);
    return done(std::move(d));
}
// Actions become ordinary children after the rows, told apart by the hint alone: three rows and
// one action give four children, so the number of children is not the number of rows.
Element Section(std::vector<Element> children, Element header, Element footer, std::vector<Element> actions) {
    for (auto& action : actions) children.push_back(std::move(action).style("sectionAction", true));
    return Section(std::move(children), std::move(header), std::move(footer));
}
// The isOn binding carries the expanded state here, so a section with control data is a
// collapsible one.
Element Section(std::vector<Element> children, Element header, Binding<bool> isExpanded) {
    auto d = make(Kind::section);
    d->children = std::move(children);
    d->header = std::move(header);
    ControlData c;
    c.isOn = std::move(isExpanded);
    return withControl(std::move(d), std::move(c));
}
Element LabeledContent(Element label, Element content) {
    auto d = make(Kind::labeledContent);
    d->header = std::move(label);
    d->children.push_back(std::move(content));
    return done(std::move(d));
}
Element Grid(std::vector<Element> rows, Alignment alignment, std::optional<double> horizontalSpacing,
             std::optional<double> verticalSpacing) {
    auto d = make(Kind::grid);
    d->children = std::move(rows);
    d->alignment = alignment;
    // The field stacks use for their single spacing holds the gap between columns; the gap between
    // rows has its own.
    d->spacing = horizontalSpacing;
    d->verticalSpacing = verticalSpacing;
    return done(std::move(d));
}
Element GridRow(std::vector<Element> cells) { return container(Kind::gridRow, std::move(cells)); }
// Sets no path in the environment, so a NavigationLink inside is disabled unless a stack further
// out provides one.
Element NavigationStack(Element root) { return container(Kind::navigationStack, {std::move(root)}); }
Element NavigationSplitView(std::vector<Element> columns) { return container(Kind::splitView, std::move(columns)); }

namespace {
// Both conversions below read this table, so a new enumerator needs one row here to work in both
// directions.
constexpr std::pair<NavigationSplitViewVisibility, const char*> kVisibilityNames[] = {
    {NavigationSplitViewVisibility::automatic, "automatic"},
    {NavigationSplitViewVisibility::all, "all"},
    {NavigationSplitViewVisibility::doubleColumn, "doubleColumn"},
    {NavigationSplitViewVisibility::detailOnly, "detailOnly"},
};
}  // namespace

// A value without a row reads as "automatic", whereas the reverse lookup returns nullopt for an
// unknown name so that the caller can tell.
const char* navigationSplitViewVisibilityName(NavigationSplitViewVisibility visibility) {
    for (const auto& [value, name] : kVisibilityNames)
        if (value == visibility) return name;
    return "automatic";
}

std::optional<NavigationSplitViewVisibility> navigationSplitViewVisibilityNamed(std::string_view name) {
    for (const auto& [value, n] : kVisibilityNames)
        if (name == n) return value;
    return std::nullopt;
}

Element NavigationSplitView(Binding<NavigationSplitViewVisibility> columnVisibility, std::vector<Element> columns) {
    auto d = make(Kind::splitView);
    d->children = std::move(columns);
    ControlData c;
    c.columnVisibility = std::move(columnVisibility);
    return withControl(std::move(d), std::move(c));
}
Element ContentUnavailableView(Element label, Element description, std::vector<Element> actions) {
    auto d = make(Kind::contentUnavailable);
    d->header = std::move(label);
    d->footer = std::move(description);
    d->children = std::move(actions);
    return done(std::move(d));
}

Element ContentUnavailableSearchView(std::string text) {
    // Searching for "abc" gives the title No Results for “abc”. As a std::string it is shown
    // verbatim, and it is built before `text` is moved into the hint.
    const std::string title = text.empty() ? std::string("No Results") : "No Results for \u201c" + text + "\u201d";
    return ContentUnavailableView(Label(title, "magnifyingglass"), Text(std::string("Check the spelling or try a new search.")))
        .style("contentUnavailableSearch", std::move(text));
}

Element List(std::vector<Element> rows) { return container(Kind::list, std::move(rows)); }
Element ListSelectingAny(Binding<AnyTag> selection, std::vector<Element> rows) {
    auto d = make(Kind::list);
    d->children = std::move(rows);
    ControlData c;
    c.selection = std::move(selection);
    return withControl(std::move(d), std::move(c));
}
// Sets multiSelection where ListSelectingAny sets selection; the kind is the same, so the field in
// use tells the selection mode.
Element ListSelectingMany(Binding<std::vector<AnyTag>> selection, std::vector<Element> rows) {
    auto d = make(Kind::list);
    d->children = std::move(rows);
    ControlData c;
    c.multiSelection = std::move(selection);
    return withControl(std::move(d), std::move(c));
}
// keys[i] identifies rows[i], so both vectors must have the same length and order; the ForEach
// template appends to both once per item.
Element ForEachAny(std::vector<AnyTag> keys, std::vector<Element> rows) {
    auto d = make(Kind::forEach);
    d->children = std::move(rows);
    d->keys = std::move(keys);
    return done(std::move(d));
}
// Fills in neither children nor keys: code that walks a forEach element must ask rowSource for
// them by index when it is set.
Element ForEachOnDemand(std::shared_ptr<const ForEachRows> rows) {
    auto d = make(Kind::forEach);
    d->rowSource = std::move(rows);
    return done(std::move(d));
}

namespace {

// Nullopt means that no stack with a path encloses the view. The key is local to this file, so
// only NavigationStackAny sets it and only NavigationLinkView reads it.
const EnvironmentKey<std::optional<Binding<std::vector<AnyTag>>>> navigationPath{"navigationPath", std::nullopt};

struct NavigationLinkView {
    Element label;
    AnyTag value;
    Element body(Context& cx) const {
        const auto path = cx.environment(navigationPath);
        // A local copy, because a lambda cannot capture a member by name; capturing `this` instead
        // would tie the action to the life of this struct.
        auto value = this->value;
        return Button(label, [path, value] {
                   if (!path) return;
                   // The path is read at the click, not when the button was built, so the value
                   // lands on top of whatever the path holds by then: [a] becomes [a, b].
                   auto p = path->get();
                   p.push_back(value);
                   path->set(std::move(p));
               })
            .disabled(!path);
    }
};

}  // namespace

Element NavigationStackAny(Binding<std::vector<AnyTag>> path, Element root, std::function<Element(const AnyTag&)> destination) {
    // One snapshot serves the whole build, so levels, keys and hidden flags agree with each other;
    // the dismiss actions read the path afresh.
    const auto values = path.get();
    std::vector<Element> levels;
    std::vector<AnyTag> keys;
    // The root stays in the tree, hidden, while anything is pushed, and its constant key keeps its
    // identity the same whatever the path holds.
    levels.push_back(root.hidden(!values.empty()));
    keys.emplace_back(std::string("root"));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Dismissing a destination goes back to the level below it.
        DismissAction back{[path, i] {
            auto p = path.get();
            // With [a, b, c], dismissing b (i = 1) leaves [a], so c goes too. Without the test, a
            // path that is already shorter would be padded with empty tags.
            if (p.size() > i) p.resize(i);
            path.set(std::move(p));
        }};
        // A page a link brought along is shown as it is; other values are the stack's to map.
        const auto* page = values[i].get<NavigationViewDestination>();
        // A page whose make function is unset also goes to `destination`.
        Element level = page && page->make ? page->make() : destination(values[i]);
        // Only the last level is visible: of two values, i = 0 is hidden and i = 1 shown. Each
        // level gets its own dismiss action, bound to its position.
        levels.push_back(level.hidden(i + 1 != values.size()).environment(env::dismiss, back));
        // The position keeps equal values apart, so [a, a] gets two keys, while the hash gives a
        // replaced value at the same position a new identity. A linked page hashes by its identity
        // string, so a new make function alone does not change its key.
        keys.push_back(AnyTag(std::make_pair(i, values[i].hash())));
    }
    auto d = std::make_shared<ElementData>();
    d->kind = Kind::navigationStack;
    d->children.push_back(ForEachAny(std::move(keys), std::move(levels)));
    // Set on the whole stack, so links in pushed pages reach the same path as links in the root.
    return Element(std::shared_ptr<const ElementData>(std::move(d))).environment(navigationPath, std::optional(path));
}

Element NavigationLink(Element label, AnyTag value) { return NavigationLinkView{std::move(label), std::move(value)}; }
// The page is not made here: `destination` travels inside the path value and runs each time
// NavigationStackAny builds that level.
Element NavigationLink(Element label, std::string identity, std::function<Element()> destination) {
    return NavigationLinkView{std::move(label), AnyTag(NavigationViewDestination{std::move(identity), std::move(destination)})};
}

namespace {

// A view of its own because the environment can be read only in a body, where the reader stands.
// `content` is called unconditionally and must be set; ScrollProxy tests its handler, so scrolling
// does nothing when that is empty.
struct ScrollViewReaderView {
    std::function<Element(ScrollProxy)> content;
    Element body(Context& cx) const { return content(ScrollProxy{cx.environment(env::scrollTo)}); }
};

}  // namespace

Element ScrollViewReader(std::function<Element(ScrollProxy)> content) { return ScrollViewReaderView{std::move(content)}; }

}  // namespace outside::ui
