// The inspector acting as a user: presentations, menus, focus, hover, drops, shortcuts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/RoleButton.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;

namespace {

// Two sheets and an alert hang on the same stack, each with its own state, so opening one must not
// show another. The log is shared with the test, which reads there what the closures did.
struct Presenter {
    std::shared_ptr<std::vector<std::string>> log;
    Element body(Context& cx) const {
        auto showSheet = cx.state<bool>("sheet", false);
        // Starts empty, which keeps the item sheet closed. The value is both the flag and the
        // payload: setting 7 opens the sheet and hands 7 to its builder.
        auto item = cx.state<std::optional<int>>("item");
        auto showAlert = cx.state<bool>("alert", false);
        // A lambda cannot capture a member by name, so the pointer is copied to a local first. The
        // stored actions then share ownership of the log and do not point into this view value.
        auto log = this->log;
        return VStack({
            Button("Open", [showSheet] { showSheet.set(true); }),
            Button("Show 7", [item] { item.set(7); }),
            Button("Delete", [showAlert] { showAlert.set(true); }),
        })
            .sheet(showSheet.binding(),
                   [] { return Element(SheetContent{}); },
                   [log] { log->push_back("sheet dismissed"); })
            .sheet(item.binding(), [](int v) { return Text("Item " + std::to_string(v)); })
            .alert("Delete Item?", showAlert.binding(),
                   {Button("Delete", [log] { log->push_back("deleted"); }, ButtonRole::destructive),
                    Button("Cancel", [log] { log->push_back("cancelled"); }, ButtonRole::cancel)},
                   Text("This cannot be undone."));
    }
    // Knows nothing of the presenter's state. It closes itself through the dismiss action of its
    // environment, which has to be the one for the sheet it stands in.
    struct SheetContent {
        Element body(Context& cx) const {
            auto dismiss = cx.environment(env::dismiss);
            return VStack({Text("In the sheet"), Button("Done", [dismiss] { dismiss(); })});
        }
    };
};

TEST(Presentation, SheetByFlagClosesThroughDismissAction) {
    auto log = std::make_shared<std::vector<std::string>>();
    Inspector ui(Presenter{log});
    EXPECT_FALSE(ui.sheet().exists());
    ASSERT_TRUE(ui.byText("Open").press());
    ASSERT_TRUE(ui.sheet().exists());
    EXPECT_TRUE(ui.sheet().byText("In the sheet").exists());
    // The press happens inside the sheet but must end in the presenter: the sheet goes, and the
    // handler given with it runs exactly once.
    ASSERT_TRUE(ui.sheet().byText("Done").press());
    EXPECT_FALSE(ui.sheet().exists());
    EXPECT_EQ(*log, std::vector<std::string>{"sheet dismissed"});
}

TEST(Presentation, SheetByItemShowsTheItemAndClearsItOnDismiss) {
    Inspector ui(Presenter{std::make_shared<std::vector<std::string>>()});
    ASSERT_TRUE(ui.byText("Show 7").press());
    EXPECT_TRUE(ui.sheet().byText("Item 7").exists());
    // Closes the sheet from outside, as a user would, without a button in its content.
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(ui.sheet().exists());
}

TEST(Presentation, AlertButtonsRunTheirActionAndClose) {
    struct Case {
        const char* button;
        const char* logged;
    };
    // Each case gets a new log and a new inspector, because an alert closes with its first button
    // and the log is compared whole.
    for (const Case& c : {Case{"Delete", "deleted"}, Case{"Cancel", "cancelled"}}) {
        auto log = std::make_shared<std::vector<std::string>>();
        Inspector ui(Presenter{log});
        // While the alert is closed, "Delete" names only the view's own button. Once it is open a
        // second button has that text, so the alert's buttons are then taken from their slot.
        ASSERT_TRUE(ui.byText("Delete").press());
        ASSERT_TRUE(ui.alert().exists());
        EXPECT_EQ(ui.alertTitle(), "Delete Item?");
        // The alert's buttons are found among the presented nodes.
        NodeRef holder = ui.root();
        auto buttons = holder.slot(Slot::alert);
        // The slot keeps the buttons in the order they were given. The size is asserted first
        // because the next lines index into it.
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0].text(), "Delete");
        EXPECT_EQ(buttons[1].text(), "Cancel");
        EXPECT_EQ(ui.root().slot(Slot::alertMessage).at(0).text(), "This cannot be undone.");
        // Neither action touches the alert's flag, so the closing checked below comes from the
        // alert itself, whatever the role of the button.
        ASSERT_TRUE((std::string(c.button) == "Delete" ? buttons[0] : buttons[1]).press()) << c.button;
        EXPECT_EQ(*log, std::vector<std::string>{c.logged});
        EXPECT_FALSE(ui.alert().exists()) << c.button;
    }
}

// Dialogs presented from inside a view that gives an icon, one inside it that takes it back,
// and one beside it.
struct IconDialogs {
    Element body(Context& cx) const {
        auto inner = cx.state<bool>("inner", false);
        auto confirm = cx.state<bool>("confirm", false);
        auto plain = cx.state<bool>("plain", false);
        auto beside = cx.state<bool>("beside", false);
        // Nesting decides the icon. The one set on the outer stack reaches the alert a level
        // further in and the confirmation dialog. On "Plain" the nullopt is applied after the
        // alert and so encloses it, while "Beside" stands outside the stack altogether.
        return VStack({
            VStack({
                VStack({Button("Inner", [inner] { inner.set(true); }).alert("Inner?", inner.binding(), {Button("OK", [] {})})}),
                Button("Confirm", [confirm] { confirm.set(true); })
                    .confirmationDialog("Confirm?", confirm.binding(), {Button("Yes", [] {}), Button("No", [] {})}),
                // An alert without buttons, from a view that sets the default back.
                Button("Plain", [plain] { plain.set(true); }).alert("Plain?", plain.binding(), {}).dialogIcon(std::nullopt),
            })
                .dialogIcon("file:/icons/app.png"),
            Button("Beside", [beside] { beside.set(true); }).alert("Beside?", beside.binding(), {Button("OK", [] {})}),
        });
    }
};

TEST(Presentation, DialogsCarryTheIconOfTheViewsTheyArePresentedFrom) {
    struct Case {
        const char* button;
        const char* title;
        std::optional<std::string> icon;
    };
    const Case cases[] = {
        {"Inner", "Inner?", "file:/icons/app.png"},
        {"Confirm", "Confirm?", "file:/icons/app.png"},
        {"Plain", "Plain?", std::nullopt},
        {"Beside", "Beside?", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Inspector ui(IconDialogs{});
        EXPECT_EQ(ui.alertIcon(), std::nullopt);  // nothing shown
        ASSERT_TRUE(ui.byText(c.button).press());
        // The title is asserted before the icon because a missing icon alone proves nothing:
        // nullopt is also what alertIcon() gives while no dialog is open.
        ASSERT_EQ(ui.alertTitle(), c.title);
        EXPECT_EQ(ui.alertIcon(), c.icon);
    }
}

// Puts a context menu, a swipe action, a menu and a keyboard shortcut into one view, each logging
// a word of its own. The `enabled` state decides whether "Large Type" is in the context menu at
// all; an empty Element takes its place and leaves no entry.
struct Menus {
    std::shared_ptr<std::vector<std::string>> log;
    Element body(Context& cx) const {
        auto enabled = cx.state<bool>("enabled", true);
        auto log = this->log;
        return VStack({
            Text("Row")
                .accessibilityIdentifier("row")
                .contextMenu({Button(Label("Copy", "doc.on.doc"), [log] { log->push_back("copy"); }),
                              enabled.get() ? Button("Large Type", [log] { log->push_back("large"); }) : Element()})
                .swipeActions({Button("Remove", [log] { log->push_back("remove"); }, ButtonRole::destructive)}),
            Menu(Text("Sort"), {Button("By Title", [log] { log->push_back("title"); }),
                                Button("By Date", [log] { log->push_back("date"); }).disabled(true)})
                .accessibilityIdentifier("sort"),
            Button("New", [log] { log->push_back("new"); })
                .keyboardShortcut({"n", EventModifiers::command})
                .help("Make a new item"),
            Button("Toggle", [enabled] { enabled.set(!enabled.get()); }),
        });
    }
};

// The order of the presses matters, since the log is compared as a whole further down. The refused
// press on "By Date" and the shortcut with the extra modifier must add nothing to it.
TEST(Menus, ContextMenuSwipeActionsMenuItemsAndShortcuts) {
    auto log = std::make_shared<std::vector<std::string>>();
    Inspector ui(Menus{log});
    auto menu = ui.byId("row").contextMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].text(), "Copy");
    EXPECT_EQ(menu[0].symbol(), "doc.on.doc");
    ASSERT_TRUE(menu[1].press());
    ASSERT_TRUE(ui.byId("row").swipeActions().at(0).press());

    ASSERT_TRUE(ui.byId("sort").byText("By Title").press());
    // A disabled item can still be found, but press() reports false and its action does not run.
    EXPECT_FALSE(ui.byId("sort").byText("By Date").isEnabled());
    EXPECT_FALSE(ui.byId("sort").byText("By Date").press());

    EXPECT_EQ(ui.byText("New").help(), "Make a new item");
    EXPECT_TRUE(ui.shortcut({"n", EventModifiers::command}));
    // Modifiers have to match exactly: Command with Shift does not reach a button that asks for
    // Command alone.
    EXPECT_FALSE(ui.shortcut({"n", EventModifiers::command | EventModifiers::shift}));
    EXPECT_EQ(*log, (std::vector<std::string>{"large", "remove", "title", "new"}));

    // An entry left out of the menu is absent, not disabled.
    ASSERT_TRUE(ui.byText("Toggle").press());
    EXPECT_EQ(ui.byId("row").contextMenu().size(), 1u);
}

// A menu made when it opens costs nothing until then; once made (open, or read here) it is made
// again at each evaluation of its view, its items keeping their nodes, until it is let go.
struct MadeOnOpen {
    // Counts the runs of the menu closure below. It is shared with the test, so the count carries
    // on from one evaluation of the view to the next.
    std::shared_ptr<int> made;
    std::shared_ptr<std::vector<std::string>> log;
    Element body(Context& cx) const {
        auto name = cx.state<std::string>("name", "a");
        auto made = this->made;
        auto log = this->log;
        // Read once per evaluation, so the closure holds a plain string. The entry's label and
        // what it logs therefore agree, and both belong to the evaluation that made the closure.
        const std::string shown = name.get();
        return VStack({
            Text("Row " + shown).accessibilityIdentifier("row").contextMenu([made, log, shown] {
                ++*made;
                return std::vector<Element>{Button("Copy " + shown, [log, shown] { log->push_back(shown); })};
            }),
            Button("Rename", [name] { name.set(name.get() + "a"); }),
        });
    }
};

// Goes down from the given node through first children until it meets the one that carries the
// context menu, since the node found by identifier need not be that one. A menu must exist on this
// path: at a node without children, at(0) throws. The const_cast is needed because a NodeRef gives
// const access, while releasing menus takes a mutable node.
Node& withContextMenu(const NodeRef& ref) {
    const Node* n = &ref.node();
    while (!n->attachment(Slot::contextMenu)) n = n->children.at(0).get();
    return const_cast<Node&>(*n);
}

TEST(Menus, AContextMenuMadeWhenItOpens) {
    auto made = std::make_shared<int>(0);
    auto log = std::make_shared<std::vector<std::string>>();
    Inspector ui(MadeOnOpen{made, log});
    ASSERT_TRUE(ui.byText("Rename").press());
    // The view has been evaluated twice by now, at the start and after the rename, and each time
    // only handed over its closure.
    EXPECT_EQ(*made, 0) << "made before it opened";

    // Reading the menu counts as opening it, so the closure runs here for the first time, with the
    // name "aa" left by the rename.
    auto menu = ui.byId("row").contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text(), "Copy aa");
    EXPECT_EQ(*made, 1);

    // Evaluated again while open: made again from the new evaluation, the same item node.
    ASSERT_TRUE(ui.byText("Rename").press());
    EXPECT_EQ(*made, 2);
    ASSERT_TRUE(menu[0].exists());
    EXPECT_EQ(menu[0].text(), "Copy aaa");
    // Pressing through the reference taken before the second rename logs the new name, so the kept
    // node has received the new action as well as the new label.
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(*log, std::vector<std::string>{"aaa"});

    // Let go: its items are gone and later evaluations make nothing.
    ui.graph().releaseContextMenus(withContextMenu(ui.byId("row")));
    // The test still holds this reference, but holding it does not keep the item in the menu.
    EXPECT_FALSE(menu[0].exists());
    ASSERT_TRUE(ui.byText("Rename").press());
    EXPECT_EQ(*made, 2);
    // Reading opens the menu again, from the latest evaluation: three renames have turned "a" into
    // "aaaa".
    EXPECT_EQ(ui.byId("row").contextMenu().at(0).text(), "Copy aaaa");
}

// --- Focus and focused values --------------------------------------------------------------

struct DocumentModel {
    std::string name;
};
// This key comes without a default, unlike an environment key, so a reader gets an empty optional
// when nothing around the focus sets it.
const FocusedValueKey<std::string> selectionKey{"test.selection"};

// Shows the focused object and the focused value in one line, with a fixed word for whichever is
// absent. A text such as "second / none" thus tells the test about both at once.
struct FocusedReader {
    Element body(Context& cx) const {
        auto model = cx.focusedObject<DocumentModel>();
        auto selection = cx.focusedValue(selectionKey);
        return Text((model ? model->name : std::string("no model")) + " / " + selection.value_or("none"))
            .accessibilityIdentifier("reader");
    }
};

// The first group offers an object and a selection, the second only an object. Moving the focus
// from a to b must therefore replace one and drop the other, and a selection left over from a
// would show in the reader.
struct Window {
    std::shared_ptr<DocumentModel> a, b;
    Element body(Context& cx) const {
        auto focusA = cx.state<bool>("focusA", false);
        auto focusB = cx.state<bool>("focusB", false);
        return VStack({
            VStack({TextField("A", Binding<std::string>::constant("")).focused(focusA.binding()).accessibilityIdentifier("a")})
                .focusedObject(a)
                .focusedValue(selectionKey, std::string("row 1")),
            VStack({TextField("B", Binding<std::string>::constant("")).focused(focusB.binding()).accessibilityIdentifier("b")})
                .focusedObject(b),
            FocusedReader{},
            Text(focusA.get() ? "A focused" : "A not focused").accessibilityIdentifier("flagA"),
            Button("Focus B", [focusB] { focusB.set(true); }),
        });
    }
};

TEST(Focus, FocusedValuesFollowTheFocusedView) {
    Inspector ui(Window{std::make_shared<DocumentModel>(DocumentModel{"first"}),
                        std::make_shared<DocumentModel>(DocumentModel{"second"})});
    // Before any field has the focus neither group counts, although both have already set their
    // values.
    EXPECT_EQ(ui.byId("reader").text(), "no model / none");

    ASSERT_TRUE(ui.byId("a").focus());
    // Only the `.focused` binding writes focusA, so this text shows that focus moved from outside
    // is written back into the view's state.
    EXPECT_EQ(ui.byId("flagA").text(), "A focused");
    EXPECT_EQ(ui.byId("reader").text(), "first / row 1");

    // Focus moved by the view's own state (a `.focused` binding set to true).
    ASSERT_TRUE(ui.byText("Focus B").press());
    EXPECT_EQ(ui.byId("reader").text(), "second / none");
    // Compares the node itself, not its text, so the focus must be on the field and not on the
    // group around it.
    EXPECT_EQ(ui.graph().focusedNode(), ui.byId("b").shared());
}

// A composite view whose field keeps its own focus flag, with the caller's `.focused` on the
// composite and another field beside it.
struct WrappedField {
    // Without members any two of these are equal, so a new evaluation of the form is no reason to
    // evaluate this view. The "own" text has to change through the view's own state.
    bool operator==(const WrappedField&) const = default;
    Element body(Context& cx) const {
        auto own = cx.state<bool>("own", false);
        return VStack({TextField("Inner", Binding<std::string>::constant("")).focused(own.binding()).accessibilityIdentifier("inner"),
                       Text(own.get() ? "own on" : "own off").accessibilityIdentifier("own")});
    }
};
// The binding is on the composite, which is no field itself. Setting it true must find the field
// inside, and setting it false must take the focus from that field.
struct WrappingForm {
    Element body(Context& cx) const {
        auto wrapped = cx.state<bool>("wrapped", false);
        return VStack({Element(WrappedField{}).focused(wrapped.binding()),
                       TextField("Other", Binding<std::string>::constant("")).accessibilityIdentifier("other"),
                       Text(wrapped.get() ? "wrapped on" : "wrapped off").accessibilityIdentifier("wrapped"),
                       Button("Focus Wrapped", [wrapped] { wrapped.set(true); }),
                       Button("Release Wrapped", [wrapped] { wrapped.set(false); })});
    }
};

TEST(Focus, AFocusBindingOnACompositeViewFollowsAndMovesTheFocusOfTheFieldInside) {
    Inspector ui(WrappingForm{});
    // One step of a single sequence. The steps share an inspector, so each starts from the focus
    // that the one before it left.
    struct Step {
        const char* what;
        std::function<bool(Inspector&)> act;
        const char* focusedId;  // null: nobody
        const char* wrapped;
        const char* own;
    };
    // The order carries the test. "other" takes the focus while both flags are on, so both must
    // fall; the third step puts it back inside, because clearing the caller's binding says
    // something only while the inner field is focused.
    const Step steps[] = {
        {"the caller's binding set", [](Inspector& u) { return u.byText("Focus Wrapped").press(); }, "inner", "wrapped on", "own on"},
        {"another field focused", [](Inspector& u) { return u.byId("other").focus(); }, "other", "wrapped off", "own off"},
        {"the inner field focused", [](Inspector& u) { return u.byId("inner").focus(); }, "inner", "wrapped on", "own on"},
        {"the caller's binding cleared", [](Inspector& u) { return u.byText("Release Wrapped").press(); }, nullptr, "wrapped off", "own off"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.act(ui));
        // Brings the tree up to date before the texts are read, as a step can change the flags
        // along with the focus.
        ui.update();
        EXPECT_EQ(ui.graph().focusedNode(), step.focusedId ? ui.byId(step.focusedId).shared() : nullptr);
        EXPECT_EQ(ui.byId("wrapped").text(), step.wrapped);
        EXPECT_EQ(ui.byId("own").text(), step.own);
    }
}

// A focused field in a group that goes, with a reader evaluated again in the same pass.
struct GoingField {
    Element body(Context& cx) const {
        auto shown = cx.state<bool>("shown", true);
        std::vector<Element> rows;
        // The field is not a direct row: it leaves because the group around it does, two levels
        // above the node that holds the focus.
        if (shown.get())
            rows.push_back(Group({VStack({TextField("Field", Binding<std::string>::constant("")).accessibilityIdentifier("field")})
                                      .focusedValue(selectionKey, std::string("in the field"))}));
        rows.push_back(Button("Remove", [shown] { shown.set(false); }));
        // The id depends on `shown`, so the press that removes the field also gives the reader a
        // new identity. A new reader is then evaluated in the pass in which the field goes, and
        // must not find the field's value any more.
        rows.push_back(Element(FocusedReader{}).id(AnyTag(shown.get())));
        return VStack(std::move(rows));
    }
};

TEST(Focus, AFocusedViewThatLeavesHoldsTheFocusNoLongerEvenWhileSomeoneKeepsItsNode) {
    Inspector ui(GoingField{});
    ASSERT_TRUE(ui.byId("field").focus());
    EXPECT_EQ(ui.byId("reader").text(), "no model / in the field");
    // A test (or a renderer) still holds the field's node; its group goes with the press.
    const std::shared_ptr<Node> kept = ui.byId("field").shared();
    ASSERT_TRUE(ui.byText("Remove").press());
    EXPECT_EQ(ui.byId("reader").text(), "no model / none") << "the focus went with the field";
    EXPECT_EQ(ui.graph().focusedNode(), nullptr);
    // Using the pointer here keeps the node alive up to this line. The focus was therefore cleared
    // because the node left the tree, not because it was destroyed.
    EXPECT_TRUE(kept);
}

// A view that hands out a reader of its context and reads nothing itself.
const EnvironmentKey<std::string> readerNameKey{"test.readerName", "none"};
// Passes its reader out through `kept` for the test to call later. Its body uses neither the
// environment nor the focus, so a change of either does not call for a new evaluation, and the
// reader cannot rely on one for fresh values.
struct ReaderHolder {
    std::shared_ptr<std::optional<ContextReader>> kept;
    bool operator==(const ReaderHolder&) const = default;
    Element body(Context& cx) const {
        *kept = cx.reader();
        return Text("held");
    }
};
// "Hide" takes the holder out of the tree, while the reader it handed out stays with the test.
struct ReaderWindow {
    std::shared_ptr<std::optional<ContextReader>> kept;
    bool operator==(const ReaderWindow&) const = default;
    Element body(Context& cx) const {
        auto focusField = cx.state<bool>("focusField", false);
        auto shown = cx.state<bool>("shown", true);
        std::vector<Element> rows{VStack({TextField("F", Binding<std::string>::constant("")).focused(focusField.binding()).accessibilityIdentifier("f")})
                                      .focusedValue(selectionKey, std::string("in f")),
                                  Button("Hide", [shown] { shown.set(false); })};
        if (shown.get()) rows.push_back(Element(ReaderHolder{kept}));
        return VStack(std::move(rows));
    }
};

// A reader reads the environment and the focused values as they are when it is called, not as
// they were when its view was evaluated, and nothing once the view is gone.
TEST(Focus, AContextReaderReadsWhatHoldsWhenItIsCalled) {
    auto kept = std::make_shared<std::optional<ContextReader>>();
    Inspector ui(ReaderWindow{kept}, EnvironmentValues().with(readerNameKey, std::string("first")));
    ui.update();
    // Filled when the holder's body runs; the test has to stop here if it did not, because the
    // next line dereferences it.
    ASSERT_TRUE(*kept);
    // A copy, so all the calls below go to the reader of this evaluation even if a later one
    // stores another in `kept`.
    const ContextReader reader = **kept;
    EXPECT_EQ(reader.environment(readerNameKey), "first");
    EXPECT_EQ(reader.focusedValue(selectionKey), std::nullopt);

    ASSERT_TRUE(ui.byId("f").focus());
    EXPECT_EQ(reader.focusedValue(selectionKey), "in f") << "the focus moved after the view was evaluated";
    // Starts from the graph's current environment and changes one key, so that whatever else it
    // holds stays in place.
    ui.graph().setEnvironment(ui.graph().environment().with(readerNameKey, std::string("second")));
    ui.update();
    EXPECT_EQ(reader.environment(readerNameKey), "second");

    ASSERT_TRUE(ui.byText("Hide").press());
    ui.update();
    // The result is empty and not the key's default "none", which lets a caller tell a view that
    // is gone from a value that was never set.
    EXPECT_EQ(reader.environment(readerNameKey), std::nullopt) << "the view is gone";
    EXPECT_EQ(reader.focusedValue(selectionKey), std::nullopt);
}

// --- Hover, accessibility actions, drops, selection, pickers, window requests -------------

struct Gallery {
    // Puts many kinds of interaction into one view. Where an interaction changes state, a text
    // shows that state, so the test judges the effect by what is displayed; drops go to the log
    // instead.
    std::shared_ptr<std::vector<std::string>> log;
    Element body(Context& cx) const {
        auto hovering = cx.state<bool>("hovering", false);
        auto selection = cx.state<std::set<int>>("selection");
        auto single = cx.state<std::optional<std::string>>("single");
        auto choice = cx.state<int>("choice", 1);
        auto openWindow = cx.environment(env::openWindow);
        auto openURL = cx.environment(env::openURL);
        auto log = this->log;
        std::vector<int> ids{1, 2, 3};
        std::string selected;
        // A std::set is walked in ascending order, so the text does not depend on the order in
        // which rows were selected: 2 and 3 always read "23".
        for (int i : selection.get()) selected += std::to_string(i);
        // Rows made by ForEach are selected by their id, here the integers 1 to 3. The rows of the
        // second list and the picker's options carry tags instead, and these are given in the type
        // the selection holds, hence std::string("x") and not a literal.
        return VStack({
            Text(hovering.get() ? "secret" : "••••")
                .onHover([hovering](bool inside) { hovering.set(inside); })
                .accessibilityAction("Reveal", [hovering] { hovering.set(true); })
                .accessibilityIdentifier("value"),
            List(selection.binding(), {ForEach(ids, [](int i) { return i; },
                                               [](int i) { return Text("Item " + std::to_string(i)); })})
                .accessibilityIdentifier("list"),
            Text("Selected " + selected).accessibilityIdentifier("selected"),
            List(single.binding(), {Text("x").tag(std::string("x")), Text("y").tag(std::string("y"))}),
            Text("Single " + single.get().value_or("-")).accessibilityIdentifier("single"),
            Picker(Text("Order"), choice.binding(), {Text("Title").tag(1), Text("Date").tag(2)}).accessibilityIdentifier("picker"),
            Text("Choice " + std::to_string(choice.get())).accessibilityIdentifier("choice"),
            Text("Drop here")
                .dropDestination([log](const std::vector<AnyTag>& items) {
                    // An item of the drop that is not a string is passed over without an entry in
                    // the log; it still counts for the result below.
                    for (const auto& t : items)
                        if (auto s = t.get<std::string>()) log->push_back("dropped " + *s);
                    // What this returns is what drop() reports to the test, so an empty drop
                    // counts as refused.
                    return !items.empty();
                })
                .accessibilityIdentifier("drop"),
            Button("Details", [openWindow] { openWindow("itemDetails", "42"); }),
            Link("Help", "https://example.com/help"),
        });
    }
};

TEST(Interaction, HoverActionsDropsSelectionPickerAndRequests) {
    auto log = std::make_shared<std::vector<std::string>>();
    Inspector ui(Gallery{log});
    EXPECT_EQ(ui.byId("value").text(), "••••");
    ASSERT_TRUE(ui.byId("value").hover(true));
    EXPECT_EQ(ui.byId("value").text(), "secret");
    // The pointer has to leave first. Otherwise "secret" would still be showing from the hover,
    // and the check after the accessibility action would prove nothing.
    ASSERT_TRUE(ui.byId("value").hover(false));
    ASSERT_TRUE(ui.byId("value").performAccessibilityAction("Reveal"));
    EXPECT_EQ(ui.byId("value").text(), "secret");
    EXPECT_FALSE(ui.byId("value").performAccessibilityAction("Nothing"));

    ASSERT_TRUE(ui.byText("Item 2").select());
    // Extending adds to the selection, so {2} becomes {2, 3}. The plain select that follows
    // replaces the whole set with {1}.
    ASSERT_TRUE(ui.byText("Item 3").select(/*extend=*/true));
    EXPECT_EQ(ui.byId("selected").text(), "Selected 23");
    ASSERT_TRUE(ui.byText("Item 1").select());
    EXPECT_EQ(ui.byId("selected").text(), "Selected 1");
    ASSERT_TRUE(ui.byText("y").select());
    EXPECT_EQ(ui.byId("single").text(), "Single y");

    ASSERT_TRUE(ui.byId("picker").choose(2));
    EXPECT_EQ(ui.byId("choice").text(), "Choice 2");
    EXPECT_FALSE(ui.byId("picker").choose(9));  // not an option

    EXPECT_TRUE(ui.byId("drop").drop({AnyTag(std::string("a"))}));
    EXPECT_FALSE(ui.byId("drop").drop({}));
    EXPECT_EQ(*log, std::vector<std::string>{"dropped a"});

    ASSERT_TRUE(ui.byText("Details").press());
    ASSERT_TRUE(ui.byText("Help").press());
    // The inspector records requests for windows and addresses, so the test can compare the id and
    // value that the button passed on.
    EXPECT_EQ(ui.openedWindows(), (std::vector<Inspector::WindowRequest>{{"itemDetails", "42"}}));
    EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{"https://example.com/help"});
}

TEST(Interaction, ASlideKeepsTheValueInTheRangeAndOnItsStepsBetweenTheStartAndTheEndOfEditing) {
    struct Case {
        std::optional<double> step;
        double to, expected;
    };
    // Steps count from the start of the range, 1, and not from 0. With step 0.5, 3.37 lies 4.74
    // steps in and rounds to 5, which is 3.5. With step 4 the stops are 1, 5 and 9: 9.9 is 2.225
    // steps in and the range's end 10 is 2.25, so both give 9. Without a step -4 and 12 are only
    // held to the range.
    for (const Case& c : {Case{std::nullopt, 3.37, 3.37}, Case{std::nullopt, -4, 1}, Case{std::nullopt, 12, 10}, Case{0.5, 3.37, 3.5},
                          Case{4.0, 9.9, 9}, Case{4.0, 10, 9}}) {
        // None of the cases expects 2, so a slide that wrote nothing would fail.
        auto value = std::make_shared<double>(2);
        auto log = std::make_shared<std::vector<std::string>>();
        // The setter logs as well as the editing callback. The log then shows that the value is
        // written once, after editing begins and before it ends.
        Binding<double> binding([value] { return *value; }, [value, log](double v) {
            *value = v;
            log->push_back("set");
        });
        Inspector ui(Slider(binding, 1, 10, c.step, Text("Level"), [log](bool begins) { log->push_back(begins ? "begin" : "end"); })
                         .accessibilityIdentifier("level"));
        ASSERT_TRUE(ui.byId("level").slide(c.to));
        EXPECT_DOUBLE_EQ(*value, c.expected) << c.to;
        EXPECT_EQ(*ui.byId("level").sliderValue(), c.expected);
        EXPECT_EQ(*log, (std::vector<std::string>{"begin", "set", "end"}));
        EXPECT_EQ(ui.byId("level").text(), "Level");
    }
    EXPECT_FALSE(Inspector(Text("Level").accessibilityIdentifier("level")).byId("level").slide(2)) << "not a slider";
}

TEST(Interaction, HiddenAndAbsentDiffer) {
    Inspector ui(VStack({Button("Shown", [] {}), Button("Hidden", [] {}).hidden(), EmptyView()}));
    EXPECT_TRUE(ui.byText("Hidden").exists());
    EXPECT_TRUE(ui.byText("Hidden").isHidden());
    EXPECT_FALSE(ui.byText("Hidden").press());
    EXPECT_EQ(ui.root().children().size(), 2u);  // the empty view leaves no node
}

// The search field belongs to what surrounds `.searchable`, not to the content it is applied to.
// In the second case the outside is disabled while the inside is enabled again: the field is off
// and the button works. In the third both are off.
TEST(Interaction, SearchFieldTakesItsEnabledFlagFromWhereItStands) {
    auto text = Binding<std::string>::constant("");
    auto presented = Binding<bool>::constant(true);
    struct Case {
        bool outerDisabled, innerEnabled;
        bool fieldEnabled, contentEnabled;
    };
    for (const Case c : {Case{false, true, true, true}, Case{true, true, false, true}, Case{true, false, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.outerDisabled << c.innerEnabled);
        // The order of these modifiers is what is tested: the environment value is set inside the
        // searchable, the disabling outside it.
        Inspector ui(VStack({Button("Inside", [] {})})
                         .environment(env::isEnabled, c.innerEnabled)
                         .searchable(text, "Find", std::nullopt, presented, SearchFieldPlacement::hidden)
                         .disabled(c.outerDisabled)
                         .accessibilityIdentifier("Searched"));
        const NodeRef searched = ui.byId("Searched");
        EXPECT_EQ(searched->isSearchFieldEnabled(), c.fieldEnabled);
        EXPECT_EQ(ui.byText("Inside").isEnabled(), c.contentEnabled);
        const auto& options = searched->modifier(ModKind::searchable)->as<SearchOptions>();
        EXPECT_EQ(options.placement, SearchFieldPlacement::hidden);
        // The binding is optional, so it is asserted before its value is read.
        ASSERT_TRUE(options.isPresented);
        EXPECT_TRUE(options.isPresented->get());
    }
}

}  // namespace

namespace {

// The path is state of this view and reaches the pages as a binding, which lets a page change the
// whole stack and not only leave it.
struct Browser {
    Element body(Context& cx) const {
        auto path = cx.state<std::vector<int>>("path");
        auto p = path.binding();
        // A link adds its value to the path, and the builder turns such a value into a page:
        // following "Go to 1" and then "Next from 1" gives the path {1, 2}.
        return NavigationStack(p, VStack({Text("Home"), NavigationLink(Text("Go to 1"), 1)}), [p](int n) {
            return Element(Page{n, p});
        });
    }
    // Texts and identifiers contain n because a covered page stays in the tree. Without the number
    // a lookup could find the page underneath instead of the one on top.
    struct Page {
        int n;
        Binding<std::vector<int>> path;
        Element body(Context& cx) const {
            auto visits = cx.state<int>("visits", 0);
            // Inside a pushed page, dismiss takes away that page alone. "Home" writes an empty
            // path instead and so leaves all levels at once.
            auto dismiss = cx.environment(env::dismiss);
            auto path = this->path;
            return VStack({Text("Page " + std::to_string(n)).accessibilityIdentifier("page" + std::to_string(n)),
                           Text("Taps " + std::to_string(visits.get())).accessibilityIdentifier("taps" + std::to_string(n)),
                           Button("Tap " + std::to_string(n), [visits] { visits.set(visits.get() + 1); }),
                           NavigationLink(Text("Next from " + std::to_string(n)), n + 1),
                           Button("Back from " + std::to_string(n), [dismiss] { dismiss(); }),
                           Button("Home from " + std::to_string(n), [path] { path.set({}); })});
        }
    };
};

// The path runs {}, {1}, {1, 2}, {1}, {} and then {1}, {1, 2}, {1}. A page covered by another is
// hidden but exists; one taken off the path no longer exists.
TEST(Navigation, LinksPushDestinationsAndDismissGoesBack) {
    Inspector ui(Browser{});
    EXPECT_FALSE(ui.byText("Home").isHidden());
    ASSERT_TRUE(ui.byText("Go to 1").press());
    EXPECT_TRUE(ui.byText("Home").isHidden());
    ASSERT_TRUE(ui.byText("Tap 1").press());
    ASSERT_TRUE(ui.byText("Next from 1").press());
    EXPECT_TRUE(ui.byId("page1").isHidden());
    EXPECT_FALSE(ui.byId("page2").isHidden());

    // Back to page 1: its state was kept while page 2 was on top.
    ASSERT_TRUE(ui.byText("Back from 2").press());
    EXPECT_FALSE(ui.byId("page2").exists());
    EXPECT_EQ(ui.byId("taps1").text(), "Taps 1");
    ASSERT_TRUE(ui.byText("Home from 1").press());
    EXPECT_FALSE(ui.byText("Home").isHidden());
    EXPECT_FALSE(ui.byId("page1").exists());

    // Closing a pushed page as the user would goes back one level; the root cannot be closed.
    EXPECT_FALSE(ui.byText("Home").dismiss());
    ASSERT_TRUE(ui.byText("Go to 1").press());
    ASSERT_TRUE(ui.byText("Next from 1").press());
    ASSERT_TRUE(ui.byId("page2").dismiss());
    EXPECT_FALSE(ui.byId("page2").exists());
    EXPECT_FALSE(ui.byId("page1").isHidden());
}

// A child window shows its content while its flag is true, at the frame it was given, and its
// content is not laid out among the presenting view's own.
TEST(Presentation, AChildWindowShowsItsContentAtItsFrameWhileItsFlagIsTrue) {
    struct View {
        Element body(Context& cx) const {
            auto shown = cx.state<bool>("shown", false);
            // The text in this column repeats the flag, so the test can see that closing the
            // window writes the binding and does not merely hide the content.
            return VStack({Button("Field", [shown] { shown.set(true); })
                               .childWindow(shown.binding(), [] { return Text("Ada Park").accessibilityIdentifier("row"); },
                                            ChildWindowFrame{40, 300, 280, 120}),
                           Text(shown.get() ? "shown" : "hidden").accessibilityIdentifier("state")})
                .accessibilityIdentifier("column");
        }
    };
    Inspector ui(View{});
    EXPECT_FALSE(ui.childWindow().exists());
    // The frame can be read only while the window is shown; it is empty before that and again
    // after closing.
    EXPECT_FALSE(ui.childWindowFrame());
    ASSERT_TRUE(ui.byText("Field").press());
    ASSERT_TRUE(ui.childWindow().exists());
    EXPECT_EQ(ui.childWindow().byId("row").text(), "Ada Park");
    EXPECT_EQ(ui.childWindowFrame(), (ChildWindowFrame{40, 300, 280, 120}));
    EXPECT_EQ(ui.byId("column").children().size(), 2u) << "the window adds no view to the column it hangs over";
    ASSERT_TRUE(ui.childWindow().dismiss());
    EXPECT_EQ(ui.byId("state").text(), "hidden") << "closing it writes false";
    EXPECT_FALSE(ui.childWindow().exists());
    EXPECT_FALSE(ui.childWindowFrame());
}

TEST(Presentation, PopoversAndConfirmationDialogsLikeSheetsAndAlerts) {
    struct View {
        Element body(Context& cx) const {
            auto popover = cx.state<bool>("popover", false);
            auto confirm = cx.state<bool>("confirm", false);
            auto result = cx.state<std::string>("result");
            return VStack({Button("Info", [popover] { popover.set(true); }),
                           Button("Remove", [confirm] { confirm.set(true); }),
                           Text("Result " + result.get()).accessibilityIdentifier("result")})
                .popover(popover.binding(), [] { return Text("More information"); })
                .confirmationDialog("Remove this item?", confirm.binding(),
                                    {Button("Remove", [result] { result.set("removed"); }, ButtonRole::destructive),
                                     Button("Cancel", [] {}, ButtonRole::cancel)});
        }
    };
    Inspector ui(View{});
    // Options belong to an open popover, so there are none yet, and none once it is closed.
    EXPECT_FALSE(ui.popoverOptions());
    ASSERT_TRUE(ui.byText("Info").press());
    EXPECT_EQ(ui.popover().text(), "More information");
    EXPECT_EQ(ui.popoverOptions(), (PopoverOptions{Edge::top, false})) << "by default its arrow at the top edge, not detachable";
    ASSERT_TRUE(ui.popover().dismiss());
    EXPECT_FALSE(ui.popover().exists());
    EXPECT_FALSE(ui.popoverOptions());

    // This popover is open from the start, because its binding reads a local that is already true.
    // The binding refers to the local by reference, so `shown` is declared before the inspector
    // that uses it and outlives it.
    bool shown = true;
    Inspector given(Text("Anchor").popover(Binding<bool>([&] { return shown; }, [&](bool v) { shown = v; }), [] { return Text("Beside"); },
                                           PopoverOptions{Edge::trailing, true}));
    EXPECT_EQ(given.popoverOptions(), (PopoverOptions{Edge::trailing, true}));

    // At this point "Remove" can only be the view's own button. The open dialog has a button of
    // the same name, which is why that one is taken from the slot below.
    ASSERT_TRUE(ui.byText("Remove").press());
    ASSERT_TRUE(ui.confirmationDialog().exists());
    EXPECT_EQ(ui.alertTitle(), "Remove this item?");
    auto buttons = ui.root().slot(Slot::confirmationDialog);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->control()->role, ButtonRole::destructive);
    ASSERT_TRUE(buttons[0].press());
    // The button's action only sets the result, so the dialog has closed by itself after the
    // press.
    EXPECT_FALSE(ui.confirmationDialog().exists());
    EXPECT_EQ(ui.byId("result").text(), "Result removed");
}

}  // namespace

namespace {

TEST(Interaction, ScrollRequestsAndStylesAreReadable) {
    struct View {
        Element body(Context& cx) const {
            // A scroll request travels through this state: the toolbar button writes 3, the change
            // handler scrolls to that row and then empties the state. Emptying it makes a second
            // request for the same row a change again.
            auto target = cx.state<std::optional<int>>("target");
            std::vector<int> rows{1, 2, 3};
            return ScrollViewReader([target, rows](ScrollProxy proxy) {
                       return List({ForEach(rows, [](int i) { return i; }, [](int i) { return Text("Row " + std::to_string(i)); })})
                           .onChange(target.get(), std::function<void(const std::optional<int>&, const std::optional<int>&)>(
                                                       [proxy, target](const std::optional<int>&, const std::optional<int>& v) {
                                                           // Emptying the target below is itself a change and
                                                           // can bring the handler back with nothing in v.
                                                           // Without this return it would then dereference an
                                                           // empty optional.
                                                           if (!v) return;
                                                           proxy.scrollTo(*v, Alignment::center());
                                                           target.set(std::nullopt);
                                                       }))
                           .toolbar({Button("Go to 3", [target] { target.set(3); })})
                           .formStyle("grouped")
                           .textSelection(false);
                   })
                .listStyle("sidebar");
        }
    };
    Inspector ui(View{});
    ASSERT_TRUE(ui.byKind(Kind::list).toolbar().at(0).press());
    // Exactly one request: emptying the target after the scroll must not add a second.
    ASSERT_EQ(ui.scrollRequests().size(), 1u);
    EXPECT_EQ(ui.scrollRequests()[0].id, AnyTag(3));
    EXPECT_EQ(ui.scrollRequests()[0].anchor, Alignment::center());

    NodeRef row = ui.byText("Row 2");
    // The hints were set further out, on the list or around the scroll reader, and are read here
    // from a row. A view thus sees the hints around it, and a hint nobody set reads as empty.
    EXPECT_EQ(row.style("formStyle"), AnyTag(std::string("grouped")));
    EXPECT_EQ(row.style("textSelection"), AnyTag(false));
    EXPECT_EQ(row.style("listStyle"), AnyTag(std::string("sidebar")));
    EXPECT_TRUE(row.style("buttonStyle").empty());
}

}  // namespace

namespace {

// Shows the size it was given as whole numbers, so that each new size shows up as a different
// text.
struct ReaderUser {
    Element body(Context&) const {
        return GeometryReader([](GeometryProxy size) {
            return Text("size " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
        });
    }
};

}  // namespace

TEST(DrawingEffects, EachModifierIsReadBackAsSet) {
    // Two pixels in one row at four bytes each, eight bytes in all.
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(2 * 1 * 4, 0xff);
    // `hint` is the name under which the modifier keeps its value. `expected` has to have the
    // stored type and not just the same number, hence 4.0 for zIndex(4). One scale factor fills
    // both directions, and without an anchor the centre {0.5, 0.5} is used.
    struct Case {
        const char* hint;
        Element view;
        AnyTag expected;
    } cases[] = {
        {"scaleEffect", Text("x").scaleEffect(0.7, UnitPoint::trailing()), ScaleEffect{0.7, 0.7, {1, 0.5}}},
        {"scaleEffect", Text("x").scaleEffect(1.225), ScaleEffect{1.225, 1.225, {0.5, 0.5}}},
        {"offset", Text("x").offset(0, -14.5), ViewOffset{0, -14.5}},
        {"zIndex", Text("x").zIndex(4), 4.0},
        {"shadow", Text("x").shadow(Color::custom(0x00000014), 3, 0, 1.5), Shadow{Color::custom(0x00000014), 3, 0, 1.5}},
        {"bitmap", Image(BitmapImage{2, 1, 2, pixels}), BitmapImage{2, 1, 2, pixels}},
    };
    for (const auto& c : cases) {
        Inspector ui(c.view.accessibilityIdentifier("drawn"));
        EXPECT_EQ(ui.byId("drawn").style(c.hint), c.expected) << c.hint;
    }
    EXPECT_TRUE((BitmapImage{2, 1, 2, pixels}).isValid());
    // Three pixels would need twelve bytes, and only eight are there.
    EXPECT_FALSE((BitmapImage{3, 1, 2, pixels}).isValid()) << "fewer pixels than its size says";
    EXPECT_FALSE((BitmapImage{2, 1, 0, pixels}).isValid()) << "no scale";
}

TEST(DrawingEffects, AGeometryReaderBuildsItsContentForTheSizeItIsGiven) {
    Inspector ui(ReaderUser{});
    EXPECT_TRUE(ui.byText("size 0x0").exists()) << "nothing reported yet";
    NodeRef box = ui.byKind(Kind::zstack);
    // Kept in a named variable because `report` points into it, and because it is compared again
    // at the end.
    const AnyTag hint = box.style("geometryReader");
    const auto* report = hint.get<GeometryReport>();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(box->frame()->maxWidth, Frame::infinity) << "the reader takes the room it is given";
    (*report)(GeometryProxy{300, 100});
    // The call above plays the part of a layout that reports its size; after this update the
    // content stands built for 300 by 100.
    ui.update();
    EXPECT_TRUE(ui.byText("size 300x100").exists());
    EXPECT_EQ(ui.byKind(Kind::zstack).style("geometryReader"), hint) << "the same reader keeps its report";
}

TEST(DrawingEffects, TheDisplayScaleComesFromTheEnvironment) {
    struct ScaleReader {
        // Ten times the scale as a whole number keeps one decimal visible: 1.0 reads 10 and 2.0
        // reads 20.
        Element body(Context& cx) const { return Text("scale " + std::to_string(int(cx.environment(env::displayScale) * 10))); }
    };
    EXPECT_TRUE(Inspector(ScaleReader{}).byText("scale 10").exists()) << "one pixel a point by default";
    EXPECT_TRUE(Inspector(ScaleReader{}, EnvironmentValues().with(env::displayScale, 2.0)).byText("scale 20").exists());
}

namespace {

// A menu item made by a view type of its own.
struct CopyItem {
    std::shared_ptr<int> copies;
    Element body(Context&) const {
        return Button("Copy Password", [copies = copies] { ++*copies; });
    }
};

// A label style that stacks the title over the icon.
struct StackedLabelStyle {
    // The style gets title and icon as finished views and decides only where they go. The
    // identifier marks its stack, so a test can tell that this body was used.
    Element makeBody(const LabelStyleConfiguration& c) const { return VStack({c.title, c.icon}).accessibilityIdentifier("Stacked"); }
    bool operator==(const StackedLabelStyle&) const = default;
};

// The type stands for the alignment. Its function gives the position for views that set no guide
// of their own, here 0 whatever their size.
struct GuideLeading {
    static double defaultValue(ViewDimensions) { return 0; }
};

}  // namespace

TEST(Menus, AViewTypeInAContextMenuPressesTheControlItIs) {
    auto copies = std::make_shared<int>(0);
    auto taps = std::make_shared<int>(0);
    // The row's own tap is not what its menu item presses.
    Inspector ui(Text("Row").contextMenu({Element(CopyItem{copies})}).onTapGesture([taps] { ++*taps; }));
    auto menu = ui.byText("Row").contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    // The entry's node is that of the view type, with the button below it. Text and press
    // therefore have to go through to the control inside.
    EXPECT_EQ(menu[0].kind(), Kind::view);
    EXPECT_EQ(menu[0].text(), "Copy Password");
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(*copies, 1);
    EXPECT_EQ(*taps, 0);
    // A disabled item is not pressed through its view either.
    Inspector disabled(Text("Row").contextMenu({Element(CopyItem{copies}).disabled(true)}));
    // The disabling was applied around the view type, and it has to reach the button that the
    // press would run.
    EXPECT_FALSE(disabled.byText("Row").contextMenu()[0].press());
    EXPECT_EQ(*copies, 1);
}

TEST(Menus, AnEditMenuHoldsItsCommandsAndTheyPress) {
    auto copies = std::make_shared<int>(0);
    Inspector ui(Text("Code").editMenu({Button("Copy", [copies] { ++*copies; })}));
    auto menu = ui.byText("Code").editMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text(), "Copy");
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(*copies, 1);
    EXPECT_TRUE(ui.byText("Code").contextMenu().empty()) << "an edit menu is not the context menu";
}

TEST(Labels, ALabelOfTwoViewsIsDrawnByTheStyleWhereItStands) {
    // Makes a new label for each use. Its parts carry their own text and identifier, so each can
    // be looked for separately.
    auto label = [] { return Label(Text(std::string("Expiring")), Image("timer").accessibilityIdentifier("Icon")).accessibilityIdentifier("Label"); };
    struct Case {
        const char* name;
        Element view;
        bool title, icon;
        Kind body;
    };
    // The kind of the body shows what was drawn: with one part the label's only child is that text
    // or image itself, with both it is a stack. The hint works the same on the label as on a stack
    // around it.
    const Case cases[] = {
        {"no style: the icon before the title", label(), true, true, Kind::hstack},
        {"title only", label().style("labelStyle", std::string("titleOnly")), true, false, Kind::text},
        {"icon only", label().style("labelStyle", std::string("iconOnly")), false, true, Kind::image},
        {"title and icon", label().style("labelStyle", std::string("titleAndIcon")), true, true, Kind::hstack},
        {"a hint set around it", VStack({label()}).style("labelStyle", std::string("titleOnly")), true, false, Kind::text},
        {"a style of one's own", VStack({label()}).labelStyle(StackedLabelStyle{}), true, true, Kind::vstack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(c.view);
        const auto shown = ui.byId("Label");
        ASSERT_EQ(shown.kind(), Kind::label);
        EXPECT_EQ(static_cast<bool>(shown.byText("Expiring")), c.title);
        EXPECT_EQ(static_cast<bool>(shown.byId("Icon")), c.icon);
        // One child is expected in all cases, also when both parts are shown, since they then
        // share a stack. The next line relies on it when it indexes.
        ASSERT_EQ(shown.children().size(), 1u);
        EXPECT_EQ(shown.children()[0].kind(), c.body);
    }
    // Inside a style's body the style no longer applies: a label there is drawn as the toolkit's.
    Inspector nested(Label(label(), Text(std::string("outer icon"))).labelStyle(StackedLabelStyle{}));
    // The outer label's title is itself a label. The outer one is stacked by the style, while the
    // inner one, now within the style's body, gets the plain horizontal stack.
    EXPECT_TRUE(nested.byId("Stacked"));
    EXPECT_EQ(nested.byId("Label").children()[0].kind(), Kind::hstack);
}

TEST(Layout, ACustomAlignmentAndItsGuidesAreReadBack) {
    const CustomHorizontalAlignment& guide = CustomHorizontalAlignment::of<GuideLeading>();
    EXPECT_EQ(&guide, &CustomHorizontalAlignment::of<GuideLeading>()) << "made once for the life of the process";
    Inspector ui(VStack({Text(std::string("Title")).alignmentGuide(guide, [](ViewDimensions d) { return d.width / 2; }), Text(std::string("Sub"))}, 2, guide));
    const auto stack = ui.byKind(Kind::vstack);
    EXPECT_EQ(stack.style("horizontalAlignment"), AnyTag(guide));
    // Held in a variable of its own because `title` points into it.
    const AnyTag set = ui.byText("Title").style("horizontalAlignmentGuide");
    const auto* title = set.get<HorizontalAlignmentGuide>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->alignment, guide);
    // The guide is computed from the size of the view: width 40 gives 20, and the height plays no
    // part.
    EXPECT_EQ(title->at(ViewDimensions{40, 10}), 20);
    EXPECT_TRUE(ui.byText("Sub").style("horizontalAlignmentGuide").empty()) << "a view without a guide has the default";
}

// The largest 64-bit value would come back changed if the limit passed through a narrower type on
// its way to the node.
TEST(Appearance, ALineLimitHoldsAnySigned64BitCount) {
    Inspector ui(VStack({Text(std::string("long")).lineLimit(std::numeric_limits<std::int64_t>::max()), Text(std::string("one")).lineLimit(1)}));
    EXPECT_EQ(ui.byText("long").lineLimit(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(ui.byText("one").lineLimit(), 1);
}

TEST(DrawingEffects, AReverseMaskKeepsItsMaskViewAndAlignment) {
    Element view = Text(std::string("Image")).reverseMask(Alignment{HorizontalAlignment::trailing, VerticalAlignment::bottom},
                                                          Text(std::string("Hole")));
    Inspector ui(view);
    // The mask is kept apart from the text's own content, and its view can be read like any other
    // node.
    const auto masks = ui.byText("Image").reverseMask();
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].text(), "Hole");
    // The alignment is read from the element's list of modifiers. The pointer refers into `view`,
    // which therefore has to stay alive, and the loop would keep the last match if there were
    // several.
    const Modifier* m = nullptr;
    for (const Modifier& mod : view.data().modifiers)
        if (mod.kind == ModKind::reverseMask) m = &mod;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->as<ReverseMask>().alignment, (Alignment{HorizontalAlignment::trailing, VerticalAlignment::bottom}));
}

// A button of a role alone shows the desktop's label for that role and keeps its role.
TEST(RoleButton, ShowsTheDesktopsLabelForItsRoleAndPressesLikeAnyButton) {
    struct Case {
        ButtonRole role;
        const char* label;
    };
    // A button without a role is included on purpose: it has an empty label but must still exist
    // and react to a press.
    const Case cases[] = {{ButtonRole::cancel, "Cancel"}, {ButtonRole::destructive, "Delete"}, {ButtonRole::confirm, "OK"},
                          {ButtonRole::close, "Close"}, {ButtonRole::none, ""}};
    for (const auto& c : cases) {
        // Captured by reference, so it is declared before the inspector that holds the action.
        int presses = 0;
        Inspector ui(Button(c.role, [&presses] { ++presses; }));
        // Looked up by kind, because an empty label gives no text to search for.
        const NodeRef button = ui.byKind(Kind::button);
        ASSERT_TRUE(button.exists()) << c.label;
        EXPECT_EQ(button->control()->role, c.role) << c.label;
        EXPECT_EQ(button.text(), c.label);
        EXPECT_TRUE(button.press()) << c.label;
        EXPECT_EQ(presses, 1) << c.label;
    }
}
