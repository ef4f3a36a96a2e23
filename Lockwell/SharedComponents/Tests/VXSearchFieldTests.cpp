/*
 * Checks that a search field embedded from the toolkit and the text bound to it stay in step in
 * both directions. Typing goes from the field through its delegate, the coordinator, into the
 * binding, while a text changed outside reaches the field when the view updates and must not come
 * back as a write. To tell the two apart, the bindings here log what is written through them in a
 * shared vector that the test keeps. The field and its coordinator must survive updates, yet the
 * coordinator has to use the binding of the newest view.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// A text owned outside the view, with every write the field makes through its binding.
struct SearchedText {
    // Shared and not held by value, because the binding's closures copy the pointers: the test
    // then sees the same text and log that the field writes to.
    std::shared_ptr<std::string> text;
    std::shared_ptr<std::vector<std::string>> written = std::make_shared<std::vector<std::string>>();
    explicit SearchedText(std::string initial) : text(std::make_shared<std::string>(std::move(initial))) {}
    Binding<std::string> binding() const {
        return Binding<std::string>([text = text] { return *text; },
                                    [text = text, written = written](std::string value) {
                                        // The log takes its copy first, since the move on the next
                                        // line leaves `value` with unspecified contents.
                                        written->push_back(value);
                                        *text = std::move(value);
                                    });
    }
};

std::shared_ptr<SearchField> embeddedSearchFieldOf(Inspector& ui) {
    // Null both when the node embeds no toolkit view and when that view is not a search field, so
    // one assertion on the result covers both.
    const EmbeddedToolkitView* embedded = embeddedToolkitViewIn(ui.byId("VXSearchField").node());
    return embedded ? std::dynamic_pointer_cast<SearchField>(embedded->view) : nullptr;
}

// A view owning the searched text ("a" at first), with every write the field makes through
// its binding, the text it shows, and a button that sets the text to "mail".
struct SearchingPane {
    std::shared_ptr<std::vector<std::string>> written;
    Element body(Context& cx) const {
        // The button below sets this state directly and not through the binding, so its change
        // never enters the log; an entry for "mail" could only come from the field.
        auto text = cx.state<std::string>("text", "a");
        Binding<std::string> binding([text] { return text.get(); },
                                     [text, written = written](std::string value) {
                                         // Logged before the state is set, because the value is
                                         // moved away there.
                                         written->push_back(value);
                                         text.set(std::move(value));
                                     });
        return VStack({Element(VXSearchField{binding}), Text("Searching for " + text.get()).accessibilityIdentifier("searching"),
                       Button("Mail", [text] { text.set("mail"); }).accessibilityIdentifier("Mail")});
    }
};

// The field bound to the first text until the button moves it to the second.
struct SearchFieldOverTwoTexts {
    Binding<std::string> first, second;
    Element body(Context& cx) const {
        // Switching hands the field a different binding at the same place in the tree, so the
        // existing field is updated instead of a new one being made.
        auto useSecond = cx.state<bool>("useSecond", false);
        return VStack({Element(VXSearchField{useSecond.get() ? second : first}),
                       Button("Second", [useSecond] { useSecond.set(true); }).accessibilityIdentifier("Second")});
    }
};

}  // namespace

TEST(VXSearchField, EmbedsARoundedSearchFieldWhoseDelegateIsItsCoordinator) {
    auto written = std::make_shared<std::vector<std::string>>();
    Inspector ui(Element(SearchingPane{written}));
    const auto field = embeddedSearchFieldOf(ui);
    ASSERT_TRUE(field) << "the embedded view is the toolkit's search field";
    EXPECT_EQ(field->bezelStyle(), SearchField::BezelStyle::rounded);
    EXPECT_EQ(static_cast<int>(field->bezelStyle()), 1);
    EXPECT_EQ(field->stringValue(), "a") << "the first update gives it the bound text";
    // The cast also checks the type: a delegate of another class would give null and fail the
    // assertion below.
    const auto coordinator = std::dynamic_pointer_cast<VXSearchField::Coordinator>(field->delegate());
    ASSERT_TRUE(coordinator);

    ASSERT_TRUE(ui.byId("Mail").press());
    // Pointers are compared: a new field showing the same text would fail here, and in an app it
    // would lose the cursor and the selection.
    EXPECT_EQ(embeddedSearchFieldOf(ui), field) << "the field is kept across updates";
    EXPECT_EQ(field->delegate(), coordinator) << "and so is its coordinator";
    EXPECT_EQ(field->stringValue(), "mail");
}

TEST(VXSearchField, TypingWritesEveryChangeAndOutsideTextReplacesTheField) {
    auto written = std::make_shared<std::vector<std::string>>();
    Inspector ui(Element(SearchingPane{written}));
    ASSERT_TRUE(ui.byId("VXSearchField").type("ab"));
    ASSERT_TRUE(ui.byId("VXSearchField").type("abc"));
    // Each entry is the whole text after a change, not the characters added, so typing "ab" and
    // then "abc" logs both in full.
    EXPECT_EQ(*written, (std::vector<std::string>{"ab", "abc"}));
    EXPECT_EQ(ui.byId("searching").text(), "Searching for abc");

    ASSERT_TRUE(ui.byId("Mail").press());  // the embedding view changes its text
    EXPECT_EQ(ui.byId("VXSearchField").fieldValue(), "mail");
    // Still the two typed entries. If setting the field's text counted as typing, "mail" would be
    // a third and each outside change would be written back.
    EXPECT_EQ(written->size(), 2u) << "not reported back as typed";
}

TEST(VXSearchField, TheCoordinatorWritesThroughTheBindingOfTheLatestView) {
    SearchedText first("one"), second("two");
    Inspector ui(Element(SearchFieldOverTwoTexts{first.binding(), second.binding()}));
    // Both views share one coordinator, so it must take over the new view during this update. If
    // it kept the view it was made with, "typed" would land in the first text.
    ASSERT_TRUE(ui.byId("Second").press());
    EXPECT_EQ(ui.byId("VXSearchField").fieldValue(), "two");
    ASSERT_TRUE(ui.byId("VXSearchField").type("typed"));
    EXPECT_EQ(*second.text, "typed");
    EXPECT_TRUE(first.written->empty()) << "the first view's binding is no longer the field's";
}

TEST(VXSearchField, TheCoordinatorIgnoresNotificationsOfNoSearchField) {
    SearchedText bound("kept");
    // Made directly, without an inspector, so the test can hand it notifications that a real field
    // would not send.
    VXSearchField::Coordinator coordinator(VXSearchField{bound.binding()});
    const std::string name(kControlTextDidChangeNotification);
    // First no sender at all, then a view that is not a search field. Neither has a text to read,
    // so nothing may be written, not even an empty string.
    coordinator.controlTextDidChange({name, nullptr});
    coordinator.controlTextDidChange({name, std::make_shared<View>()});
    EXPECT_TRUE(bound.written->empty());

    // A real field through the same call does write, which shows that the two notifications above
    // were ignored because of their sender.
    auto field = SearchField::searchFieldWithString("from the field");
    coordinator.controlTextDidChange({name, field});
    EXPECT_EQ(*bound.written, (std::vector<std::string>{"from the field"}));
}
