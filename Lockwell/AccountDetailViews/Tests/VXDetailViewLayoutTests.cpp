#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/UI/Inspector.h"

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

    for (auto sizeClass : {UserInterfaceSizeClass::regular, UserInterfaceSizeClass::compact}) {
        Inspector ui(Element(VXAccountDetailsButtonStack{{Button("Edit", [] {}), Button("Share", [] {})}})
                         .environment(VXWindowHorizontalSizeClass, std::optional(sizeClass)));
        EXPECT_TRUE(ui.byId(sizeClass == UserInterfaceSizeClass::compact ? "DetailsButtonStackVertical" : "DetailsButtonStackHorizontal"));
        EXPECT_EQ(ui.root().allByKind(Kind::button).size(), 2u);
    }
}

}  // namespace
