// The non-scrolling detail page: a grouped form holding only a clear colour, the content over it.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXAppNonScrollableViewWithSeamlessToolbar.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

// The content is looked for in two places: it must be missing from the form's only section and
// present in the form's overlay slot.
TEST(AppNonScrollableView, TheContentLiesOverAnEmptyGroupedFormAndNeverInsideIt) {
    Inspector ui(VXAppNonScrollableViewWithSeamlessToolbar{Text(std::string("Nothing Selected"))});
    ui.update();
    NodeRef form = ui.byId("NonScrollableDetailPage");
    ASSERT_TRUE(form.exists());
    EXPECT_EQ(form.kind(), Kind::form);
    // A style is read through a pointer, which is checked before it is dereferenced, so a missing
    // style ends the test instead of reading null.
    const std::string* style = form.style("formStyle").get<std::string>();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(*style, "grouped");
    const std::string* bounce = form.style("scrollBounceBehavior").get<std::string>();
    ASSERT_NE(bounce, nullptr);
    EXPECT_EQ(*bounce, "basedOnSize");
    const auto rows = form.children();
    ASSERT_EQ(rows.size(), 1u) << "the form holds one section and nothing of the content";
    NodeRef section = rows.front();
    EXPECT_EQ(section.kind(), Kind::section);
    // One row alone would not prove this, because the text could still be nested inside that row.
    EXPECT_FALSE(section.byText("Nothing Selected").exists());
    const std::string* background = section.style("sectionBackground").get<std::string>();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(*background, "hidden");

    const auto overlay = form.slot(Slot::overlay);
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_TRUE(overlay.front().byText("Nothing Selected").exists());
    // The search covers the whole tree, so a scroll view around the form or in the overlay would
    // fail here as well.
    EXPECT_FALSE(ui.byKind(Kind::scrollView).exists());
}
