#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"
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

}  // namespace
