#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/ViewThatFits.h"

using namespace outside::ui;

namespace {

TEST(AccountRowLabelStyle, TheIconLinesUpByTypeSizeAndWhetherTheAppIsInstalled) {
    using T = DynamicTypeSize;
    using V = VerticalAlignment;
    using A = VXAccountRowLabelStyle::Arrangement;
    const struct {
        V asked;
        T size;
        bool installed;
        A expected;
    } cases[] = {
        {V::center, T::large, true, {V::center, 0, 4, 6}},
        {V::top, T::large, true, {V::top, 4, 4, 6}},
        {V::center, T::accessibility2, true, {V::top, 4, 4, 6}},
        {V::center, T::accessibility3, true, {V::firstTextBaseline, 4, 4, 6}},
        {V::center, T::large, false, {V::top, 0, 0, 0}},
        {V::top, T::accessibility5, false, {V::firstTextBaseline, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(VXAccountRowLabelStyle{c.asked}.arrangement(c.size, c.installed), c.expected);
}

TEST(DetailViewLayout, TheFormAsksForItsWidthAndTheButtonsStackWhenTheWindowIsNarrow) {
    Inspector form(Element(VXDetailViewForm{{Text("Name")}}));
    ASSERT_TRUE(form.byKind(Kind::form));
    auto frame = form.byKind(Kind::form).shared()->frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->idealWidth, VXDetailViewForm::idealWidth);
    EXPECT_FALSE(frame->minWidth);
    EXPECT_FALSE(frame->maxWidth);

    // The buttons side by side first, then one above the other: the first that fits shows.
    Inspector ui(Element(VXAccountDetailsButtonStack{{Button("Edit", [] {}), Button("Share", [] {})}}));
    const auto fits = ui.byId("DetailsButtonStackHorizontal").shared()->parent;
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->kind, Kind::zstack);
    const auto* axes = NodeRef(&ui.graph(), fits->self()).style(viewThatFitsStyle).get<std::string>();
    ASSERT_NE(axes, nullptr);
    EXPECT_EQ(*axes, "both") << "measured along both axes";
    ASSERT_EQ(fits->children.size(), 2u);
    EXPECT_EQ(fits->children[0]->kind, Kind::hstack);
    EXPECT_EQ(fits->children[1]->kind, Kind::vstack);
    EXPECT_EQ(fits->children[1]->element->alignment.horizontal, HorizontalAlignment::trailing);
    for (const auto& alternative : fits->children) EXPECT_EQ(NodeRef(&ui.graph(), alternative).allByKind(Kind::button).size(), 2u);
    const auto fitsFrame = fits->frame();
    ASSERT_TRUE(fitsFrame);
    EXPECT_EQ(fitsFrame->maxWidth, Frame::infinity);
    EXPECT_EQ(fitsFrame->alignment.horizontal, HorizontalAlignment::trailing);
}

}  // namespace
