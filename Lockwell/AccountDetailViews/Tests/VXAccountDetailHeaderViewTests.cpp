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
                                             editing, std::nullopt, Image("key.fill")};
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
            VXAccountDetailHeaderView header{"Shop", "Title", text, std::nullopt, editing, std::nullopt, Image("key.fill")};
            Inspector ui{Element(header).environment(env::dynamicTypeSize, large ? DynamicTypeSize::accessibility2 : DynamicTypeSize::large)};
            EXPECT_EQ(opacity(ui.byId("TitleText")), editing ? 0.0 : 1.0);
            EXPECT_EQ(opacity(ui.byId("TitleFieldInput")), editing ? 1.0 : 0.0);
            EXPECT_EQ(ui.byId("TitleFieldInput").lineLimit(), large ? 3 : 1);
        }
}

}  // namespace
