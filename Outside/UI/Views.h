// The built-in views: containers, controls and text, as functions that return Elements.
// Together with Element.h, Context.h and State.h this is what a view's source includes
// (through Outside/UI/UI.h).
//
// Texts: a string literal is a key looked up in the string table of the environment's
// localizer (the key itself when none is found); a std::string is shown verbatim.
// Build on the main queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/UI/Element.h"

namespace outside::ui {

// One variable of a localised text: a text or a number.
struct TextArgument {
    enum class Kind : std::uint8_t { text, integer, real };
    Kind kind = Kind::text;
    std::string text;
    long long integer = 0;
    double real = 0;
    bool operator==(const TextArgument&) const = default;
};

// A text localised by key, with optional variables ("%@", "%lld", "%1$@") and a plural count.
struct LocalizedStringKey {
    LocalizedStringKey(const char* k) : key(k) {}
    explicit LocalizedStringKey(std::string k, std::string t = {}) : key(std::move(k)), table(std::move(t)) {}
    LocalizedStringKey arg(std::string value) const { return with({TextArgument::Kind::text, std::move(value), 0, 0}); }
    LocalizedStringKey arg(const char* value) const { return arg(std::string(value)); }
    LocalizedStringKey arg(long long value) const { return with({TextArgument::Kind::integer, {}, value, 0}); }
    LocalizedStringKey arg(int value) const { return arg(static_cast<long long>(value)); }
    LocalizedStringKey arg(double value) const { return with({TextArgument::Kind::real, {}, 0, value}); }
    // A variable that also picks the plural form of the entry.
    LocalizedStringKey count(long long n) const { auto c = arg(n); c.pluralCount = n; return c; }
    std::string key, table;
    std::vector<TextArgument> args;
    std::optional<long long> pluralCount;

private:
    LocalizedStringKey with(TextArgument a) const { auto c = *this; c.args.push_back(std::move(a)); return c; }
};

Element EmptyView();
Element Text(LocalizedStringKey key);
Element Text(const char* key);
Element Text(std::string verbatim);
Element Image(std::string symbolName);
Element AppIcon(std::string bundleIdentifier);
// A bitmap drawn at its point size (pixels / scale); `.style("resizable", ...)` and a frame
// draw it at the frame's size, aspect ratio kept with `.style("aspectRatio", "fit")`.
Element Image(BitmapImage bitmap);
Element Label(LocalizedStringKey title, std::string symbolName);
Element Label(const char* titleKey, std::string symbolName);
Element Label(std::string verbatimTitle, std::string symbolName);
// A label of any two views: a title and an icon. Drawn by the label style where it stands
// (Element::labelStyle), else by the "labelStyle" hint (the title alone, the icon alone),
// else as the icon before the title in a row.
Element Label(Element title, Element icon);

Element Button(Element label, std::function<void()> action, ButtonRole role = ButtonRole::none);
Element Button(const char* key, std::function<void()> action, ButtonRole role = ButtonRole::none);
Element Button(std::string verbatimTitle, std::function<void()> action, ButtonRole role = ButtonRole::none);
Element Link(std::string verbatimTitle, std::string url);
Element Toggle(Element label, Binding<bool> isOn);
// A radio button: on or off as `isOn` reads, and a click sets it on (also when it is on).
Element RadioButton(Element label, Binding<bool> isOn);
Element TextField(std::string prompt, Binding<std::string> text);
Element SecureField(std::string prompt, Binding<std::string> text);
// A bar (none: indeterminate) with its label above it and, below it, the label of its current
// value ("3 of 10").
Element ProgressView(std::optional<double> fraction = std::nullopt, Element label = {}, Element currentValueLabel = {});
// A value in [minimum, maximum], moved in steps of `step` (none: continuously). `editingChanged`
// is told true when a drag begins and false when it ends.
Element Slider(Binding<double> value, double minimum, double maximum, std::optional<double> step = std::nullopt, Element label = {},
               std::function<void(bool editing)> editingChanged = {});
Element Menu(Element label, std::vector<Element> items);
// A menu with a primary action: a click on the menu itself runs `primaryAction`, its indicator
// opens the items. The action travels as the style hint "menuPrimaryAction" (a
// MenuPrimaryAction, SelectionPrimaryAction.h).
Element Menu(Element label, std::vector<Element> items, std::function<void()> primaryAction);
// Re-evaluates its content every `period` while it is shown; the content gets a tick count.
Element TimelineView(std::chrono::nanoseconds period, std::function<Element(long long tick)> content);

// `currentValueLabel`, when given, is what the closed picker shows for its value in place of
// the chosen option (an empty one: the chosen option).
Element PickerAny(Element label, Binding<AnyTag> selection, std::vector<Element> options, Element currentValueLabel = {});
// Options carry `.tag(value)`; the selection is the tag of the chosen option.
template <class T>
Element Picker(Element label, Binding<T> selection, std::vector<Element> options, Element currentValueLabel = {}) {
    Binding<AnyTag> any([selection] { return AnyTag(selection.get()); },
                        [selection](AnyTag t) {
                            if (const T* v = t.get<T>()) selection.set(*v);
                        });
    return PickerAny(std::move(label), std::move(any), std::move(options), std::move(currentValueLabel));
}

Element Group(std::vector<Element> children);
Element VStack(std::vector<Element> children, std::optional<double> spacing = std::nullopt,
               HorizontalAlignment alignment = HorizontalAlignment::center);
// A column whose views line up their guides for a custom alignment (leading edges for views
// that set no guide of their own, save the alignment's own default).
Element VStack(std::vector<Element> children, std::optional<double> spacing, const CustomHorizontalAlignment& alignment);
// A label group: a title and the subtitles that follow it, shown as one unit, the title first
// and leading-aligned, the subtitles in the secondary style.
Element LabelGroup(Element title, std::vector<Element> subtitles);
Element HStack(std::vector<Element> children, std::optional<double> spacing = std::nullopt,
               VerticalAlignment alignment = VerticalAlignment::center);
Element ZStack(std::vector<Element> children, Alignment alignment = {});
Element Spacer();
// Fills the room it is given and builds its content for that size: evaluated again whenever
// the size changes (the renderer reports it; a size of 0 by 0 until then). The content sits
// at its top leading corner.
Element GeometryReader(std::function<Element(GeometryProxy)> content);
Element Divider();
Element ScrollView(Element content, Axis axis = Axis::vertical);
Element Form(std::vector<Element> children);
Element Section(std::vector<Element> children, Element header = {}, Element footer = {});
// A section with actions of its own (an "Add" button of a list, say): drawn after its rows,
// each marked as a section action (style "sectionAction").
Element Section(std::vector<Element> children, Element header, Element footer, std::vector<Element> actions);
Element Section(std::vector<Element> children, Element header, Binding<bool> isExpanded);
Element LabeledContent(Element label, Element content);
// Cells that cannot fill their place sit in it by `alignment`; the spacings are between
// columns and between rows (the toolkit's own when absent).
Element Grid(std::vector<Element> rows, Alignment alignment = Alignment::center(), std::optional<double> horizontalSpacing = std::nullopt,
             std::optional<double> verticalSpacing = std::nullopt);
Element GridRow(std::vector<Element> cells);
Element NavigationStack(Element root);
// Two or three columns (sidebar, [content,] detail).
Element NavigationSplitView(std::vector<Element> columns);
// Which columns of a split view are shown: the toolkit's choice, all, the last two (the
// sidebar hidden) or the detail column alone.
enum class NavigationSplitViewVisibility : std::uint8_t { automatic, all, doubleColumn, detailOnly };
const char* navigationSplitViewVisibilityName(NavigationSplitViewVisibility visibility);
std::optional<NavigationSplitViewVisibility> navigationSplitViewVisibilityNamed(std::string_view name);
// A split view whose shown columns follow `columnVisibility`; hiding or showing a column
// through the split view's own controls writes it back.
Element NavigationSplitView(Binding<NavigationSplitViewVisibility> columnVisibility, std::vector<Element> columns);
Element ContentUnavailableView(Element label, Element description = {}, std::vector<Element> actions = {});
// The platform's standard view for a search that found nothing: "No Results for “text”" with
// a magnifying glass (plain "No Results" for an empty text), and the advice to check the
// spelling or search again. It carries the "contentUnavailableSearch" hint, the text searched.
Element ContentUnavailableSearchView(std::string text);

Element List(std::vector<Element> rows);
Element ListSelectingAny(Binding<AnyTag> selection, std::vector<Element> rows);
Element ListSelectingMany(Binding<std::vector<AnyTag>> selection, std::vector<Element> rows);
// Single selection: rows carry `.tag(value)` (rows of a ForEach are tagged with their id).
template <class T>
Element List(Binding<std::optional<T>> selection, std::vector<Element> rows) {
    Binding<AnyTag> any([selection] { auto v = selection.get(); return v ? AnyTag(*v) : AnyTag(); },
                        [selection](AnyTag t) {
                            const T* v = t.get<T>();
                            selection.set(v ? std::optional<T>(*v) : std::nullopt);
                        });
    return ListSelectingAny(std::move(any), std::move(rows));
}
// Multiple selection over any set type (std::set, std::unordered_set).
template <class Set>
    requires requires(Set s) { s.insert(*s.begin()); }
Element List(Binding<Set> selection, std::vector<Element> rows) {
    using T = std::decay_t<decltype(*std::declval<Set>().begin())>;
    Binding<std::vector<AnyTag>> any(
        [selection] {
            std::vector<AnyTag> out;
            for (const auto& v : selection.get()) out.emplace_back(v);
            return out;
        },
        [selection](std::vector<AnyTag> tags) {
            Set s;
            for (const auto& t : tags)
                if (const T* v = t.get<T>()) s.insert(*v);
            selection.set(std::move(s));
        });
    return ListSelectingMany(std::move(any), std::move(rows));
}

Element ForEachAny(std::vector<AnyTag> keys, std::vector<Element> rows);
// One child per element of `data`, identified (and tagged) by `id(element)`.
template <class C, class IdF, class RowF>
Element ForEach(const C& data, IdF id, RowF row) {
    std::vector<AnyTag> keys;
    std::vector<Element> rows;
    keys.reserve(std::size(data));
    rows.reserve(std::size(data));
    for (const auto& item : data) {
        keys.emplace_back(id(item));
        rows.emplace_back(row(item));
    }
    return ForEachAny(std::move(keys), std::move(rows));
}

// The rows of a ForEach made on demand: a list with a viewport asks only for the rows around
// it, so a long list costs what is in view (and what its keys cost when a row is looked for).
class ForEachRows {
public:
    virtual ~ForEachRows() = default;
    virtual std::size_t size() const = 0;
    virtual AnyTag key(std::size_t index) const = 0;
    virtual Element row(std::size_t index) const = 0;
};
Element ForEachOnDemand(std::shared_ptr<const ForEachRows> rows);

// One child per element of the shared, unchanging `data` (indexable), identified (and tagged)
// by `id(element)`; the data is kept, not copied, and `row` is called only for the rows a list
// realises. `id` and `row` are kept too, so they capture by value.
template <class C, class IdF, class RowF>
Element ForEach(std::shared_ptr<const C> data, IdF id, RowF row) {
    struct Rows final : ForEachRows {
        std::shared_ptr<const C> data_;
        IdF id_;
        RowF make_;
        Rows(std::shared_ptr<const C> d, IdF i, RowF r) : data_(std::move(d)), id_(std::move(i)), make_(std::move(r)) {}
        std::size_t size() const override { return data_ ? std::size(*data_) : 0; }
        AnyTag key(std::size_t index) const override { return AnyTag(id_((*data_)[index])); }
        Element row(std::size_t index) const override { return Element(make_((*data_)[index])); }
    };
    return ForEachOnDemand(std::make_shared<const Rows>(std::move(data), std::move(id), std::move(row)));
}

}  // namespace outside::ui

namespace outside::ui {

// A navigation stack over a path of values: the root, then one destination per value, the
// last one shown (the others are kept, hidden, with their state). A NavigationLink inside
// appends its value; a dismiss action in a destination goes back to the level below it.
Element NavigationStackAny(Binding<std::vector<AnyTag>> path, Element root,
                           std::function<Element(const AnyTag&)> destination);
template <class T, class F>
Element NavigationStack(Binding<std::vector<T>> path, Element root, F destination) {
    Binding<std::vector<AnyTag>> any(
        [path] {
            std::vector<AnyTag> out;
            for (const auto& v : path.get()) out.emplace_back(v);
            return out;
        },
        [path](std::vector<AnyTag> tags) {
            std::vector<T> values;
            for (const auto& t : tags)
                if (const T* v = t.get<T>()) values.push_back(*v);
            path.set(std::move(values));
        });
    return NavigationStackAny(std::move(any), std::move(root), [destination](const AnyTag& t) -> Element {
        const T* v = t.get<T>();
        return v ? Element(destination(*v)) : Element();
    });
}
// A button that pushes `value` onto the enclosing navigation stack's path.
Element NavigationLink(Element label, AnyTag value);
// A button that pushes the page `destination` makes onto the enclosing navigation stack: the
// stack shows that page for it, whatever its own destinations are. `identity` tells two such
// pages apart on the path. Works in a stack over any values (NavigationStackAny); a stack over
// values of one type keeps only values of that type.
Element NavigationLink(Element label, std::string identity, std::function<Element()> destination);
// What such a link puts on the path.
struct NavigationViewDestination {
    std::string identity;
    std::function<Element()> make;
    friend bool operator==(const NavigationViewDestination& a, const NavigationViewDestination& b) { return a.identity == b.identity; }
};

}  // namespace outside::ui

template <>
struct std::hash<outside::ui::NavigationViewDestination> {
    std::size_t operator()(const outside::ui::NavigationViewDestination& d) const noexcept { return std::hash<std::string>()(d.identity); }
};

namespace outside::ui {

// Gives its content a proxy that scrolls the enclosing list or scroll view to a row.
struct ScrollProxy {
    std::function<void(const AnyTag&, std::optional<Alignment>)> handler;
    void scrollTo(const AnyTag& id, std::optional<Alignment> anchor = std::nullopt) const {
        if (handler) handler(id, anchor);
    }
};
Element ScrollViewReader(std::function<Element(ScrollProxy)> content);

}  // namespace outside::ui
