#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

TEST(AccountDetailHeader, EditingSwapsTheTitleForItsFieldWithoutChangingWhatTheHeaderHolds) {
    std::string edited = "Shop";
    Binding<std::string> text([&] { return edited; }, [&](std::string v) { edited = std::move(v); });
    for (bool editing : {false, true})
        for (bool withSubtitle : {false, true}) {
            VXAccountDetailHeaderView header{"Shop", "Title", text, withSubtitle ? std::optional<std::string>("shop.example") : std::nullopt,
                                             editing, {}, {}, Image("key.fill")};
            Inspector ui{Element(header)};
            EXPECT_EQ(ui.byKind(Kind::vstack).children().size(), withSubtitle ? 3u : 2u);
            ASSERT_TRUE(ui.byId("TitleField"));
            EXPECT_EQ(ui.byId("TitleFieldInput").isEnabled(), editing);
            EXPECT_EQ(ui.byId("TitleFieldInput").type(" Market"), editing) << "only an editing header takes typing";
            if (withSubtitle) EXPECT_EQ(ui.byId("Subtitle").lineLimit(), 2);
        }
    EXPECT_EQ(edited, " Market") << "typing writes through the binding";
}

// Only one of the title and its field is seen at a time; the field takes three lines at the
// accessibility sizes and one otherwise.
TEST(AccountDetailHeader, TheTitleOrItsFieldIsSeenAndTheFieldGrowsAtTheAccessibilitySizes) {
    auto opacity = [](const NodeRef& node) {
        const auto* m = node.exists() ? node->modifier(ModKind::opacity) : nullptr;
        return m ? m->as<double>() : 1.0;
    };
    std::string edited = "Shop";
    Binding<std::string> text([&] { return edited; }, [&](std::string v) { edited = std::move(v); });
    for (bool editing : {false, true})
        for (bool large : {false, true}) {
            VXAccountDetailHeaderView header{"Shop", "Title", text, std::nullopt, editing, {}, {}, Image("key.fill")};
            Inspector ui{Element(header).environment(env::dynamicTypeSize, large ? DynamicTypeSize::accessibility2 : DynamicTypeSize::large)};
            EXPECT_EQ(opacity(ui.byId("TitleText")), editing ? 0.0 : 1.0);
            EXPECT_EQ(opacity(ui.byId("TitleFieldInput")), editing ? 1.0 : 0.0);
            EXPECT_EQ(ui.byId("TitleFieldInput").lineLimit(), large ? 3 : 1);
        }
}

// The title field takes part in the caller's own focus state, whatever its value type: it
// holds the focus while the state holds the header's value, and only while editing.
TEST(AccountDetailHeader, TheFieldTakesPartInTheCallersFocusStateOfAnyType) {
    enum class Field { title, notes };
    std::string edited = "Shop";
    Binding<std::string> text([&] { return edited; }, [&](std::string v) { edited = std::move(v); });
    std::optional<Field> focused;
    Binding<std::optional<Field>> state([&] { return focused; }, [&](std::optional<Field> v) { focused = v; });
    int numbered = -1;  // a caller's own "no field"
    Binding<int> numberedState([&] { return numbered; }, [&](int v) { numbered = v; });
    for (const bool editing : {true, false}) {
        SCOPED_TRACE(editing ? "editing" : "not editing");
        focused.reset();
        VXAccountDetailHeaderView header{"Shop", "Title", text, std::nullopt, editing, VXFocusStateBinding(state), std::optional(Field::title),
                                         Image("key.fill")};
        Inspector ui{Element(header)};
        EXPECT_EQ(ui.byId("TitleFieldInput").focus(), editing) << "a disabled field takes no focus";
        EXPECT_EQ(focused, editing ? std::optional(Field::title) : std::nullopt);
    }
    // Another field's focus is not the title's; the field gives its own up to "no focus".
    focused = Field::notes;
    VXAccountDetailHeaderView header{"Shop", "Title", text, std::nullopt, true, VXFocusStateBinding(state), std::optional(Field::title), Image("key.fill")};
    auto isFocused = header.focusBinding.isFocused(header.focusValue);
    ASSERT_TRUE(isFocused);
    EXPECT_FALSE(isFocused->get());
    isFocused->set(false);
    EXPECT_EQ(focused, Field::notes) << "losing a focus it does not hold changes nothing";
    isFocused->set(true);
    EXPECT_EQ(focused, Field::title);
    isFocused->set(false);
    EXPECT_EQ(focused, std::nullopt);

    auto numberedFocus = VXFocusStateBinding(numberedState, -1).isFocused(0);
    numberedFocus->set(true);
    EXPECT_EQ(numbered, 0);
    numberedFocus->set(false);
    EXPECT_EQ(numbered, -1) << "the caller's own \"no field\"";
    EXPECT_FALSE(VXFocusStateBinding().isFocused(0)) << "no state: the field follows no focus";
}

}  // namespace

namespace {

// The header hides the list's row separator above and below it, and states the separator's
// ends at its own leading and trailing edges (lengths of 0 from them).
TEST(AccountDetailHeader, TheHeaderRowHidesItsSeparatorsAndPutsTheirEndsAtItsOwnEdges) {
    Binding<std::string> text([] { return std::string(); }, [](std::string) {});
    Inspector ui{Element(VXAccountDetailHeaderView{"Shop", "Title", text, std::nullopt, false, {}, {}, Image("key.fill")})};
    NodeRef stack = ui.byKind(Kind::vstack);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack.style("listRowSeparator"), AnyTag(std::string("hidden")));
    EXPECT_EQ(stack.style("listRowSeparatorLeading"), AnyTag(0.0));
    EXPECT_EQ(stack.style("listRowSeparatorTrailing"), AnyTag(0.0));
}

}  // namespace
