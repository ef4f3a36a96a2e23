// Evaluation: identity and state, environment propagation, bindings, memoised re-evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/PreferredFont.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;

namespace {

// A counter whose count is view-local state.
struct Counter {
    // The name prefixes both identifiers and the shown text, so two counters in one tree need
    // different names for `byId` to tell them apart.
    std::string name;
    bool operator==(const Counter&) const = default;
    Element body(Context& cx) const {
        // The state handle is captured by value in the button's closure, so a press after `body`
        // has returned still reads and writes the same stored count.
        auto count = cx.state<int>("count", 0);
        return VStack({
            Text(name + ": " + std::to_string(count.get())).accessibilityIdentifier(name + "-value"),
            Button("Add", [count] { count.set(count.get() + 1); }).accessibilityIdentifier(name + "-add"),
        });
    }
};

// A parent whose own state picks the identity and presence of its children.
struct Parent {
    Element body(Context& cx) const {
        // `generation` is the explicit id of child "a", so raising it gives that child a new
        // identity; `showB` swaps child "b" for an empty element, which takes its identity out of
        // the tree.
        auto generation = cx.state<int>("generation", 0);
        auto showB = cx.state<bool>("showB", true);
        return VStack({
            Element(Counter{"a"}).id(generation.get()),
            showB.get() ? Element(Counter{"b"}) : Element(),
            Button("Renew", [generation] { generation.set(generation.get() + 1); }).accessibilityIdentifier("renew"),
            Button("Toggle B", [showB] { showB.set(!showB.get()); }).accessibilityIdentifier("toggleB"),
        });
    }
};

// Three ways a child's count can go are told apart here: the parent is evaluated again (kept), the
// child leaves and returns (reset), and its id changes (reset). The steps build on each other, so
// their order matters.
TEST(ViewGraphState, SurvivesReevaluationAndResetsWithIdentity) {
    Inspector ui(Parent{});
    ASSERT_TRUE(ui.byId("a-add").press());
    ASSERT_TRUE(ui.byId("a-add").press());
    ASSERT_TRUE(ui.byId("b-add").press());
    EXPECT_EQ(ui.byId("a-value").text(), "a: 2");
    EXPECT_EQ(ui.byId("b-value").text(), "b: 1");

    // Re-evaluating the parent keeps the children's state.
    ASSERT_TRUE(ui.byId("toggleB").press());
    // Hiding "b" also evaluates the parent again, so "a: 2" on the next line shows that a
    // sibling's removal does not shift or reset the state of "a".
    EXPECT_FALSE(ui.byId("b-value").exists());
    EXPECT_EQ(ui.byId("a-value").text(), "a: 2");

    // A child that went away and comes back starts afresh.
    ASSERT_TRUE(ui.byId("toggleB").press());
    EXPECT_EQ(ui.byId("b-value").text(), "b: 0");

    // A new explicit id is a new identity.
    ASSERT_TRUE(ui.byId("renew").press());
    // "Renew" moves the id from 0 to 1. The count of 2 belonged to id 0, so the counter under id 1
    // reads its default, 0.
    EXPECT_EQ(ui.byId("a-value").text(), "a: 0");
}

// Equality covers `id` and `title` only. The taps live in view state, so a press changes what the
// row shows without making the row value unequal to an earlier one.
struct Row {
    int id;
    std::string title;
    bool operator==(const Row&) const = default;
    Element body(Context& cx) const {
        auto taps = cx.state<int>("taps", 0);
        return Button(title + " " + std::to_string(taps.get()), [taps] { taps.set(taps.get() + 1); })
            .accessibilityIdentifier("row-" + std::to_string(id));
    }
};

// The list holds its rows through a shared pointer, so a test can edit the vector in place. A
// plain vector tells nobody of the change; the edit is seen once the list's body runs again.
struct Rows {
    std::shared_ptr<std::vector<Row>> rows;
    Element body(Context&) const {
        // The first function gives each row's key and the second its view. State follows the key,
        // so ids must be unique within the list and stay with their row when it moves.
        return List({ForEach(*rows, [](const Row& r) { return r.id; }, [](const Row& r) { return Element(r); })});
    }
};

TEST(ViewGraphState, ForEachRowsKeepStateByKeyWhenReordered) {
    auto rows = std::make_shared<std::vector<Row>>(std::vector<Row>{{1, "one"}, {2, "two"}, {3, "three"}});
    Inspector ui(Rows{rows});
    ASSERT_TRUE(ui.byId("row-2").press());
    EXPECT_EQ(ui.byId("row-2").text(), "two 1");

    // The order goes from 1, 2, 3 to 3, 2, 1, and erasing the front leaves 2, 1. Row 2 moves from
    // the second place to the first, so state kept by position would hand its tap to another row.
    std::reverse(rows->begin(), rows->end());
    rows->erase(rows->begin());  // drops row 3
    // Setting the root again and updating makes the graph read the edited vector; without both
    // calls the lookups below would have no reason to show the new order.
    ui.graph().setRoot(Rows{rows});
    ui.update();
    EXPECT_EQ(ui.byId("row-2").text(), "two 1");
    EXPECT_EQ(ui.byId("row-1").text(), "one 0");
    EXPECT_FALSE(ui.byId("row-3").exists());
}

// `update()` returns how many bodies it ran, which makes the saving measurable: equal rows must
// add nothing to the count.
TEST(ViewGraphMemo, UnchangedRowsAreNotEvaluatedAgain) {
    auto rows = std::make_shared<std::vector<Row>>();
    for (int i = 0; i < 100; ++i) rows->push_back({i, "row"});
    ViewGraph graph(Rows{rows});
    EXPECT_EQ(graph.update(), 101u);  // the list and every row

    (*rows)[42].title = "changed";
    // The pointer in `Rows` is the same as before, yet the list's body runs again and meets the
    // new title. The 99 rows with an equal id and title are skipped, which leaves 1 + 1 = 2.
    graph.setRoot(Rows{rows});
    EXPECT_EQ(graph.update(), 2u);  // the list and the one changed row

    // A state change inside one row evaluates that row only.
    Inspector ui(Rows{rows});
    // The inspector has a graph of its own, whose first evaluation is already in `bodyCount()`.
    // That count is a running total, so the press is measured as a difference from here.
    const std::size_t before = ui.graph().bodyCount();
    ASSERT_TRUE(ui.byId("row-7").press());
    EXPECT_EQ(ui.graph().bodyCount() - before, 1u);
}

// A long list whose rows each follow their own selected state: the list binds the selection
// without observing it.
struct Catalogue {
    // The list observes the ids, so setting them evaluates its body again.
    outside::Observable<std::vector<int>> ids;
    // The rows follow this set through a watch, each asking only about its own id; the list binds
    // it without observing, so a selection change leaves the list's body alone.
    outside::Observable<std::set<int>> selected;
};
using CatalogueWatch = MembershipWatch<std::set<int>>;

// The defaulted equality compares `selection` by pointer, so a row counts as unchanged only if it
// is given the very same watch object again, not one with equal content.
struct CatalogueRow {
    int id;
    std::shared_ptr<CatalogueWatch> selection;
    bool operator==(const CatalogueRow&) const = default;
    Element body(Context& cx) const {
        // Asking `contains` with the context is what ties this row to its own membership: it is
        // evaluated again when its id enters or leaves the set, and not when other ids do.
        return Text((selection->contains(cx, id) ? "* Row " : "Row ") + std::to_string(id));
    }
};

struct CatalogueList {
    std::shared_ptr<Catalogue> model;
    // The box lets a test reach the watch made inside `body`, which is const. Copies of the list
    // share the box, so the test's copy sees what the graph's copy stored. The inner pointer is
    // weak, so looking on does not keep the watch alive.
    std::shared_ptr<std::weak_ptr<CatalogueWatch>> watchSeen = std::make_shared<std::weak_ptr<CatalogueWatch>>();
    bool operator==(const CatalogueList&) const = default;
    Element body(Context& cx) const {
        // The watch must be the same object at every evaluation of this list, or every row would
        // compare unequal and be evaluated again.
        auto watch = observeMembership(cx, model, &Catalogue::selected);
        *watchSeen = watch;
        // Two kinds of access meet here: the selection binding can be read and written without
        // making the list depend on it, while `observe` on the ids does make it depend on them.
        return List(unobservedBinding(model, &Catalogue::selected),
                    {ForEach(observe(cx, model->ids), [](int id) { return id; }, [&watch](int id) { return CatalogueRow{id, watch}; })});
    }
};

// A table of selection changes is run first, then the ids are set again unchanged, then most rows
// are removed. Each phase starts from the state the one before it left.
TEST(ViewGraphMemo, RowsFollowTheirOwnMembershipAndAChangeEvaluatesOnlyTheRowsItMoves) {
    auto model = std::make_shared<Catalogue>();
    std::vector<int> ids(1000);
    for (int i = 0; i < 1000; ++i) ids[std::size_t(i)] = i;
    model->ids.set(ids);
    CatalogueList list{model};
    Inspector ui(list);
    // One body for the list and 1000 for its rows.
    EXPECT_EQ(ui.graph().bodyCount(), 1001u);
    // The revision belongs to the node above the text. Row 500 is never selected in this test, so
    // the number must still be the same after all the steps.
    const std::uint64_t quietRevision = ui.byText("Row 500")->parent->revision();

    struct Step {
        const char* name;
        std::function<void()> act;
        std::set<int> selected;
        // This equals the number of ids that differ between the old set and the new one: going
        // from {3} to {7} takes 3 out and puts 7 in, so two rows are evaluated.
        std::size_t bodies;  // the rows whose state changed, and not the list
    };
    // The steps are a sequence, not separate cases: each count assumes the selection left by the
    // step above, so reordering or inserting one changes the numbers after it. {7} to {9} gives 2,
    // {9} to {9, 11} gives 1, and {9, 11} to {} gives 2.
    const std::vector<Step> steps = {
        {"select one", [&] { model->selected.set({3}); }, {3}, 1},
        {"move the selection", [&] { model->selected.set({7}); }, {7}, 2},
        {"a click on a row", [&] { ASSERT_TRUE(ui.byText("Row 9").select()); }, {9}, 2},
        {"extend by a click", [&] { ASSERT_TRUE(ui.byText("Row 11").select(true)); }, {9, 11}, 1},
        {"the same set again", [&] { model->selected.set({9, 11}); }, {9, 11}, 0},
        {"clear", [&] { model->selected.set({}); }, {}, 2},
    };
    for (const Step& step : steps) {
        const std::size_t before = ui.graph().bodyCount();
        step.act();
        // The model is changed directly in some steps, so the pending evaluation is run here
        // before anything is counted or looked up.
        ui.update();
        EXPECT_EQ(ui.graph().bodyCount() - before, step.bodies) << step.name;
        EXPECT_EQ(model->selected.get(), step.selected) << step.name;
        // The star shows that the row itself followed the model. The check above covers only the
        // model, which would hold even if no row had been redrawn.
        for (int id : step.selected) EXPECT_TRUE(ui.byText("* Row " + std::to_string(id))) << step.name;
    }
    // A row nobody touched is as it was, down to its revision.
    EXPECT_EQ(ui.byText("Row 500")->parent->revision(), quietRevision);

    // The list evaluated again over the same rows compares them and keeps them.
    const std::size_t before = ui.graph().bodyCount();
    // Both changes come before one `update()`, so the list is evaluated once, with the full ids.
    // The rows then match the earlier ones in id and in watch pointer, and none of the 1000 bodies
    // runs.
    model->ids.set({});
    model->ids.set(ids);
    ui.update();
    EXPECT_EQ(ui.graph().bodyCount() - before, 1u) << "only the list's own body";
    EXPECT_EQ(ui.byText("Row 500")->parent->revision(), quietRevision);

    // Rows that go stop watching.
    auto watch = list.watchSeen->lock();
    // The weak pointer still locks because something in the live tree owns the watch. The strong
    // pointer taken here keeps it readable while rows are removed.
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->watcherCount(), 1000u);
    // Ids 1, 2 and 3 stay and the other 997 rows go. The watcher count must fall with them, or a
    // long-lived list would gather entries for rows that are no longer there.
    model->ids.set({1, 2, 3});
    ui.update();
    EXPECT_EQ(watch->watcherCount(), 3u);
}

// --- Environment -------------------------------------------------------------------------

enum class Style { sheet, detail };
// The second value is what a reader gets when no ancestor sets the key, so "default" below reads
// `sheet`.
const EnvironmentKey<Style> presentationStyle{"test.presentationStyle", Style::sheet};
// The default is a null pointer, so a reader has to test it before use, as `ModelReader` does.
const EnvironmentKey<std::shared_ptr<int>> modelKey{"test.model", nullptr};

struct StyleReader {
    std::string name;
    bool operator==(const StyleReader&) const = default;
    Element body(Context& cx) const {
        // Both values are folded into one string, so a single text comparison checks the style and
        // the inherited enabled flag: "sheet disabled" means the default style under a disabled
        // ancestor.
        const Style s = cx.environment(presentationStyle);
        const bool enabled = cx.environment(env::isEnabled);
        return Text(std::string(s == Style::sheet ? "sheet" : "detail") + (enabled ? "" : " disabled"))
            .accessibilityIdentifier(name);
    }
};

// "set" and "inner" are under the same `detail` ancestor, but "inner" has a modifier of its own
// that sets `sheet` again. The third reader checks that `disabled` reaches a view through the
// environment too.
TEST(Environment, DefaultsAndValuesSetByAncestors) {
    Inspector ui(VStack({
        StyleReader{"default"},
        Element(VStack({StyleReader{"set"}, Element(StyleReader{"inner"}).environment(presentationStyle, Style::sheet)}))
            .environment(presentationStyle, Style::detail),
        Element(StyleReader{"disabled"}).disabled(true),
    }));
    EXPECT_EQ(ui.byId("default").text(), "sheet");
    EXPECT_EQ(ui.byId("set").text(), "detail");
    EXPECT_EQ(ui.byId("inner").text(), "sheet");  // the nearest ancestor wins
    EXPECT_EQ(ui.byId("disabled").text(), "sheet disabled");
    // The text shows what the body read; this asks the inspector, so the view and the tool that
    // drives it must agree.
    EXPECT_FALSE(ui.byId("disabled").isEnabled());
}

struct TypeSizeReader {
    bool operator==(const TypeSizeReader&) const = default;
    // The enumerator is shown as its number, which the test compares with the number of the size
    // it expects.
    Element body(Context& cx) const { return Text(std::to_string(static_cast<int>(cx.environment(env::dynamicTypeSize)))).accessibilityIdentifier("size"); }
};

// A graph starts from the dynamic type size nearest to the desktop's body text size, unless its
// host gives one.
TEST(Environment, TheDynamicTypeSizeFollowsTheDesktopsTextSize) {
    struct Case {
        // The desktop's body text size in points. A size of 0 gives `large`, just as 13 does, and
        // 60 ends at `accessibility5`.
        double desktopBody;
        // A size the host gives wins over the desktop: 26 points alone gives `accessibility2`, but
        // with `small` given the reader sees `small`.
        std::optional<DynamicTypeSize> given;
        DynamicTypeSize seen;
    } cases[] = {
        {13, std::nullopt, DynamicTypeSize::large},       {0, std::nullopt, DynamicTypeSize::large},
        {11, std::nullopt, DynamicTypeSize::xSmall},      {15, std::nullopt, DynamicTypeSize::xLarge},
        {26, std::nullopt, DynamicTypeSize::accessibility2}, {60, std::nullopt, DynamicTypeSize::accessibility5},
        {26, DynamicTypeSize::small, DynamicTypeSize::small},
    };
    for (const auto& c : cases) {
        setPreferredBodyFontPointSize(c.desktopBody);
        EnvironmentValues environment;
        // `with` returns a new set of values, so the result has to be assigned back.
        if (c.given) environment = environment.with(env::dynamicTypeSize, *c.given);
        Inspector ui(TypeSizeReader{}, environment);
        // The preferred size is set outside any graph, so it is put back before the check and
        // cannot leak into later tests. The text read next must therefore come from the size in
        // force when the inspector was built.
        setPreferredBodyFontPointSize(0);
        EXPECT_EQ(ui.byId("size").text(), std::to_string(static_cast<int>(c.seen))) << c.desktopBody;
    }
}

struct ModelReader {
    // The counter is behind a shared pointer so that counting does not disturb the comparison:
    // equality looks at the pointer, which stays the same while the number grows.
    std::shared_ptr<int> evaluations;
    bool operator==(const ModelReader&) const = default;
    Element body(Context& cx) const {
        ++*evaluations;
        // This read is what makes the view depend on `modelKey`; the key's default is null, hence
        // the "none" text.
        auto m = cx.environment(modelKey);
        return Text(m ? std::to_string(*m) : std::string("none"));
    }
};

TEST(Environment, ReaderIsEvaluatedAgainOnlyWhenItsValueChanges) {
    auto evaluations = std::make_shared<int>(0);
    auto model = std::make_shared<int>(1);
    // Both objects hold 1, so only their identity can tell them apart.
    auto otherModel = std::make_shared<int>(1);
    ViewGraph graph(Element(ModelReader{evaluations}).environment(modelKey, model));
    graph.update();
    EXPECT_EQ(*evaluations, 1);

    // Same object again: shared pointers compare by identity, so no change.
    graph.setRoot(Element(ModelReader{evaluations}).environment(modelKey, model));
    graph.update();
    EXPECT_EQ(*evaluations, 1);

    // A different object with equal content is a change.
    graph.setRoot(Element(ModelReader{evaluations}).environment(modelKey, otherModel));
    graph.update();
    // The reader itself is equal to the last one; the new pointer in the environment is the only
    // reason for the second evaluation.
    EXPECT_EQ(*evaluations, 2);

    // An unrelated key changing does not evaluate the reader again.
    graph.setRoot(Element(ModelReader{evaluations}).environment(modelKey, otherModel).environment(presentationStyle, Style::detail));
    graph.update();
    // The body never reads `presentationStyle`, so a new value for it leaves the count at 2.
    EXPECT_EQ(*evaluations, 2);
}

// --- Bindings ------------------------------------------------------------------------------

struct Settings {
    bool enabled = false;
    std::string name;
};

// Each binding wraps a local variable, so a write can be checked at its source and not only by
// reading it back through the binding.
TEST(Binding, TwoWayConstantAndDerived) {
    Settings store;
    // The closures refer to the local `store`, so this binding and those derived from it must not
    // be used after the test returns.
    Binding<Settings> whole([&] { return store; }, [&](Settings s) { store = std::move(s); });
    Binding<bool> enabled = whole.member(&Settings::enabled);
    enabled.set(true);
    EXPECT_TRUE(store.enabled);

    // The first function shapes reads and the second shapes writes, and they undo each other:
    // writing "hello!" cuts the last character and stores "hello", and reading adds the mark
    // again.
    Binding<std::string> upper = whole.member(&Settings::name).map<std::string>(
        [](std::string s) { return s + "!"; }, [](std::string s) { return s.substr(0, s.size() - 1); });
    upper.set("hello!");
    EXPECT_EQ(store.name, "hello");
    EXPECT_EQ(upper.get(), "hello!");

    auto constant = Binding<int>::constant(4);
    // A constant binding accepts the write and drops it, so the value stays 4.
    constant.set(9);
    EXPECT_EQ(constant.get(), 4);

    std::optional<int> item = 3;
    Binding<std::optional<int>> itemBinding([&] { return item; }, [&](std::optional<int> v) { item = v; });
    // Presence is derived from the optional: it reads true while `item` holds 3, and writing false
    // empties `item`.
    auto shown = isPresent(itemBinding);
    EXPECT_TRUE(shown.get());
    shown.set(false);
    EXPECT_FALSE(item.has_value());
}

struct FieldForm {
    Element body(Context& cx) const {
        // The field and the greeting share `name`, so typing changes both at once. `submitted`
        // gets a copy only when the field is submitted, and `on` decides whether "Go" can be
        // pressed.
        auto name = cx.state<std::string>("name");
        auto submitted = cx.state<std::string>("submitted");
        auto on = cx.state<bool>("on", false);
        return VStack({
            TextField("Name", name.binding()).onSubmit([name, submitted] { submitted.set(name.get()); })
                .accessibilityIdentifier("field"),
            Text("Hello, " + name.get()).accessibilityIdentifier("greeting"),
            Text("Submitted " + submitted.get()).accessibilityIdentifier("submitted"),
            Toggle(Text("Enabled"), on.binding()).accessibilityIdentifier("toggle"),
            Button("Go", [] {}).disabled(!on.get()).accessibilityIdentifier("go"),
        });
    }
};

// Every action goes through the control and is checked in another view, so the value has to travel
// from the binding to the state and back through a new evaluation.
TEST(Binding, FieldsAndTogglesWriteThroughState) {
    Inspector ui(FieldForm{});
    ASSERT_TRUE(ui.byId("field").type("Ann"));
    EXPECT_EQ(ui.byId("field").fieldValue(), "Ann");
    EXPECT_EQ(ui.byId("greeting").text(), "Hello, Ann");
    ASSERT_TRUE(ui.byId("field").submit());
    EXPECT_EQ(ui.byId("submitted").text(), "Submitted Ann");

    EXPECT_FALSE(ui.byId("go").isEnabled());
    // Pressing a disabled button reports false; after the toggle the same call succeeds.
    EXPECT_FALSE(ui.byId("go").press());
    ASSERT_TRUE(ui.byId("toggle").toggle());
    EXPECT_TRUE(ui.byId("toggle").isOn());
    EXPECT_TRUE(ui.byId("go").press());
}

// --- Text ---------------------------------------------------------------------------------

TEST(Text, LocalisedByKeyWithVariablesOrVerbatim) {
    Localizer localizer{[](const std::string& key, const std::string&, std::optional<long long> count) -> std::string {
        if (key == "%lld accounts") return count && *count == 1 ? "%lld account" : "%lld accounts";
        if (key == "Hello %@") return "Bonjour %@";
        return key;
    }};
    // The argument's type decides the treatment: a string literal is a key to look up, as in "a",
    // while a `std::string` is verbatim, as in "e", though both spell the same characters.
    Inspector ui(VStack({
                     Text("Hello %@").accessibilityIdentifier("a"),
                     Text(LocalizedStringKey("Hello %@").arg("Ann")).accessibilityIdentifier("b"),
                     Text(LocalizedStringKey("%lld accounts").count(1)).accessibilityIdentifier("c"),
                     Text(LocalizedStringKey("%lld accounts").count(3)).accessibilityIdentifier("d"),
                     Text(std::string("Hello %@")).accessibilityIdentifier("e"),
                 }),
                 EnvironmentValues().with(env::localizer, localizer));
    EXPECT_EQ(ui.byId("a").text(), "Bonjour %@");  // a variable without its argument: shown as it stands
    EXPECT_EQ(ui.byId("b").text(), "Bonjour Ann");
    EXPECT_EQ(ui.byId("c").text(), "1 account");
    EXPECT_EQ(ui.byId("d").text(), "3 accounts");
    EXPECT_EQ(ui.byId("e").text(), "Hello %@");  // verbatim text is never looked up or filled
}

// An empty view with modifiers stays empty, and a section that gets one as its header or
// footer is drawn without it (a modified empty view once crashed the check).
TEST(EmptyView, ModifiedIsStillEmpty) {
    EXPECT_TRUE(EmptyView().isEmpty());
    EXPECT_TRUE(EmptyView().padding().isEmpty());
    EXPECT_TRUE(EmptyView().padding().opacity(0.5).isEmpty());
    EXPECT_FALSE(Text("x").padding().isEmpty());
    // Header and footer are both modified empty views; finding the row shows that the section
    // still builds its content around them.
    Inspector ui(List({Section({Text("Row").accessibilityIdentifier("row")}, EmptyView().padding(), EmptyView().padding())}));
    EXPECT_EQ(ui.byId("row").text(), "Row");
}

}  // namespace

TEST(Environment, AWindowKnowsWhetherItPresentsASheet) {
    struct Screen {
        Element body(Context& cx) const {
            // Both flags belong to the screen, and the outer sheet's content captures the handle
            // of `inner`, so the nested sheet can be driven by a toggle that lies outside it.
            auto outer = cx.state<bool>("outer", false);
            auto inner = cx.state<bool>("inner", false);
            // The body reads the flag itself, so it has to be evaluated again whenever the window
            // starts or stops presenting.
            const bool presenting = cx.environment(env::isSheetPresented);
            return VStack({Text(presenting ? "presenting" : "not presenting"),
                           Toggle(Text("Outer"), outer.binding()).accessibilityIdentifier("outer"),
                           Toggle(Text("Inner"), inner.binding()).accessibilityIdentifier("inner")})
                .sheet(outer.binding(), [inner] {
                    return Text("Outer sheet").sheet(inner.binding(), [] { return Text("Inner sheet"); });
                });
        }
    };
    Inspector ui(Screen{});
    EXPECT_TRUE(ui.byText("not presenting"));
    ASSERT_TRUE(ui.byId("outer").toggle());
    ui.update();
    EXPECT_TRUE(ui.byText("Outer sheet"));
    EXPECT_TRUE(ui.byText("presenting"));
    // Two sheets are now up. Closing the inner one first checks that the flag does not drop while
    // another sheet remains; it falls only when the outer one closes.
    ASSERT_TRUE(ui.byId("inner").toggle());
    ui.update();
    EXPECT_TRUE(ui.byText("presenting"));
    ASSERT_TRUE(ui.byId("inner").toggle());
    ui.update();
    EXPECT_TRUE(ui.byText("presenting")) << "the outer sheet is still up";
    ASSERT_TRUE(ui.byId("outer").toggle());
    ui.update();
    EXPECT_FALSE(ui.byText("Outer sheet"));
    EXPECT_TRUE(ui.byText("not presenting"));
}

TEST(Environment, EndingTheWindowsSheetsClosesThemAtEveryDepth) {
    struct Screen {
        // The log is shared with the test, which reads it after the sheets have closed.
        std::shared_ptr<std::vector<std::string>> dismissed;
        Element body(Context& cx) const {
            // Both flags start true, so the nested sheets are up from the first evaluation.
            // `other` starts false, so its sheet is never shown and must not report a dismissal.
            auto outer = cx.state<bool>("outer", true);
            auto inner = cx.state<bool>("inner", true);
            auto other = cx.state<bool>("other", false);
            const DismissAction endSheets = cx.environment(env::dismissSheets);
            // The closures capture this copy of the pointer and not the screen, so they do not
            // depend on the screen value living on.
            auto log = dismissed;
            return VStack({Button("End sheets", [endSheets] { endSheets(); }),
                           Text("Beside").sheet(other.binding(), [] { return Text("Other sheet"); }, [log] { log->push_back("other"); })})
                .sheet(outer.binding(),
                       [inner, log] { return Text("Outer sheet").sheet(inner.binding(), [] { return Text("Inner sheet"); }, [log] { log->push_back("inner"); }); },
                       [log] { log->push_back("outer"); });
        }
    };
    auto dismissed = std::make_shared<std::vector<std::string>>();
    Inspector ui(Screen{dismissed});
    ASSERT_TRUE(ui.byText("Inner sheet"));
    ASSERT_TRUE(ui.byText("End sheets").press());
    ui.update();
    EXPECT_FALSE(ui.sheet());
    EXPECT_FALSE(ui.byText("Outer sheet"));
    // The test does not fix the order in which the two sheets report. Comparing the sorted list
    // still catches a missing, repeated or unwanted entry.
    std::sort(dismissed->begin(), dismissed->end());
    EXPECT_EQ(*dismissed, (std::vector<std::string>{"inner", "outer"})) << "each shown sheet ends once; a hidden one is left alone";
}

// A labeled-content style that stacks the label over the content, `gap` apart.
struct StackedLabeledContent {
    double gap = 0;
    bool operator==(const StackedLabeledContent&) const = default;
    // The identifier marks stacks built by this style, so they can be told from the screen's own
    // stacks.
    Element makeBody(Element label, Element content) const { return VStack({std::move(label), std::move(content)}, gap).accessibilityIdentifier("Stacked"); }
};

TEST(LabeledContentStyles, EveryLabeledContentInsideIsDrawnByTheInnermostStyle) {
    struct Screen {
        Element body(Context&) const {
            return VStack({LabeledContent(Text("Name"), Text("Ada")),
                           Group({LabeledContent(Text("Code"), Text("123456"))}).labeledContentStyle(StackedLabeledContent{8})})
                .labeledContentStyle(StackedLabeledContent{4});
        }
    };
    Inspector ui(Screen{});
    // The screen's outer stack is among these too, which is why the loop filters by identifier.
    // The rest come in tree order: "Name" with the outer gap 4, then "Code" with the inner gap 8.
    const auto stacks = ui.root().allByKind(Kind::vstack);
    std::vector<std::optional<double>> gaps;
    for (const auto& stack : stacks)
        if (stack.identifier() == "Stacked") gaps.push_back(stack->element->spacing);
    EXPECT_EQ(gaps, (std::vector<std::optional<double>>{4.0, 8.0}));
    // The style's body holds the label and the content; the labeled content keeps no label of its own.
    NodeRef name = ui.byText("Name");
    ASSERT_TRUE(name.exists());
    // The parent of the label text must be the style's stack; a missing parent gives a null node
    // here instead of a crash.
    EXPECT_EQ(NodeRef(&ui.graph(), name->parent ? name->parent->self() : nullptr).kind(), Kind::vstack);
    for (const auto& labeled : ui.root().allByKind(Kind::labeledContent)) EXPECT_FALSE(labeled->attachment(Slot::label));
    EXPECT_TRUE(ui.byText("123456").exists());
}

// The counterpart of the styled case: with no style set, the label stays in the labeled content's
// own slot.
TEST(LabeledContentStyles, WithoutAStyleTheLabelIsTheLabeledContentsOwn) {
    Inspector ui(VStack({LabeledContent(Text("Name"), Text("Ada"))}));
    NodeRef labeled = ui.byKind(Kind::labeledContent);
    ASSERT_TRUE(labeled.exists());
    EXPECT_TRUE(labeled->attachment(Slot::label));
    EXPECT_TRUE(ui.byText("Ada").exists());
}

TEST(LabeledContentStyles, ALabeledContentInsideAStyledBodyIsNotStyledAgain) {
    struct Nesting {
        bool operator==(const Nesting&) const = default;
        Element makeBody(Element label, Element content) const {
            // The body uses a labeled content itself. If the style applied to that one as well,
            // each body would hold another to style, without end.
            return HStack({LabeledContent(std::move(label), Text("inner")), std::move(content)}).accessibilityIdentifier("Nesting");
        }
    };
    Inspector ui(LabeledContent(Text("Name"), Text("Ada")).labeledContentStyle(Nesting{}));
    EXPECT_TRUE(ui.byId("Nesting").exists());
    // The search starts inside the style's body, so it finds the labeled content made there and
    // not the styled one around it.
    NodeRef inner = ui.byId("Nesting").byKind(Kind::labeledContent);
    ASSERT_TRUE(inner.exists());
    EXPECT_TRUE(inner->attachment(Slot::label)) << "the body's own labeled content is drawn as the toolkit draws it";
}

// A button style that puts the label beside a mark, in a new button.
struct MarkedButton {
    bool operator==(const MarkedButton&) const = default;
    Element makeBody(const ButtonStyleConfiguration& c) const {
        // The new button takes over the trigger and the role, so pressing it runs the original
        // action; the mark and the old label become its label.
        return Button(HStack({Text("•"), c.label}).accessibilityIdentifier("Marked"), c.trigger, c.role);
    }
};

TEST(PrimitiveButtonStyles, EveryButtonInsideIsTheBodyTheStyleBuiltFromItsLabelRoleAndAction) {
    int presses = 0;
    Inspector ui(VStack({Button(Text("Remove"), [&] { ++presses; }, ButtonRole::destructive)}).primitiveButtonStyle(MarkedButton{}));
    NodeRef marked = ui.byId("Marked");
    ASSERT_TRUE(marked.exists());
    EXPECT_TRUE(marked.byText("Remove").exists());
    // "Marked" is on the label's stack, so the first step up reaches the button the style built,
    // and the next one up reaches the button that was styled.
    NodeRef built(&ui.graph(), marked->parent ? marked->parent->self() : nullptr);
    ASSERT_EQ(built.kind(), Kind::button);
    EXPECT_EQ(built->control()->role, ButtonRole::destructive);
    ASSERT_TRUE(built.press());
    // The two buttons are nested, yet one press must run the action exactly once.
    EXPECT_EQ(presses, 1);
    NodeRef styled(&ui.graph(), built->parent ? built->parent->self() : nullptr);
    EXPECT_EQ(styled.kind(), Kind::button) << "the styled button holds the body";
    EXPECT_FALSE(styled->attachment(Slot::label)) << "its label is in the body";
    EXPECT_EQ(ui.root().allByKind(Kind::button).size(), 2u) << "the body's own button is not styled again";
}
