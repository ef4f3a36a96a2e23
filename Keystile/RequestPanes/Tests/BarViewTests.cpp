// The panes' bar button items and navigation bars, evaluated headless.
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZBarButtonItem.h"
#include "Keystile/RequestPanes/HZNavigationControllerBarView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

TEST(BarButtonItem, ForwardsToItsButtonWhateverTheStyle) {
    outside::dispatch::TestScheduler scheduler;
    int pressed = 0;
    HZBarButtonItem plain("Continue", 0, [&] { ++pressed; }), done("Continue", 2, [&] { ++pressed; });
    for (const auto* item : {&plain, &done}) {
        EXPECT_EQ(item->button()->title.get(), "Continue");
        EXPECT_EQ(item->button()->borderShape, HZPushButton::roundedBorderShape);
        EXPECT_EQ(item->button()->controlSize, HZPushButton::regularControlSize);
        EXPECT_TRUE(item->button()->isEnabled.get());
    }

    plain.button()->accessibilityIdentifier.set("continue");
    Inspector ui(Element(HZBarButtonView{plain.button()}));
    ASSERT_TRUE(ui.byId("continue").press());
    EXPECT_EQ(pressed, 1);

    plain.setEnabled(false);
    plain.setTitle("Sign In");
    ui.update();
    EXPECT_FALSE(plain.button()->isEnabled.get());
    EXPECT_EQ(ui.byId("continue").text(), "Sign In");
    EXPECT_FALSE(ui.byId("continue").isEnabled());
    EXPECT_FALSE(ui.byId("continue").press());
    EXPECT_EQ(pressed, 1);

    plain.setEnabled(true);
    plain.button()->keyEquivalent.set(KeyboardShortcut::defaultAction());
    ui.update();
    EXPECT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_EQ(pressed, 2);
    plain.button()->isHidden.set(true);
    ui.update();
    EXPECT_TRUE(ui.byId("continue").isHidden());
}

namespace {

// The identifiers of the bar's column from top to bottom.
std::vector<std::string> column(Inspector& ui) {
    std::vector<std::string> ids;
    for (const auto& child : ui.byKind(Kind::vstack).children()) ids.push_back(child.identifier());
    return ids;
}

const std::string kRow = "HZNavigationControllerBarView.row", kSeparator = "HZNavigationControllerBarView.separator";

}  // namespace

TEST(NavigationControllerBar, SeparatorMovesAndGoes) {
    outside::dispatch::TestScheduler scheduler;
    auto bar = HZNavigationControllerBarView::make();
    Inspector ui(Element(HZNavigationBar{bar}));
    EXPECT_EQ(column(ui), std::vector<std::string>{kRow});

    struct Step {
        std::int64_t placement;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {0, {kRow}},                // a bar that never had a separator makes none
        {1, {kSeparator, kRow}},
        {1, {kSeparator, kRow}},    // the same placement again changes nothing
        {2, {kRow, kSeparator}},
        {7, {kRow, kSeparator}},    // kept, but the bar stays as it was
        {0, {kRow}},
    };
    for (const auto& step : steps) {
        if (step.placement == 0 && !bar->hasSeparator()) {
            bar->setSeparatorPlacement(step.placement);
            EXPECT_FALSE(bar->hasSeparator());
        } else {
            bar->setSeparatorPlacement(step.placement);
        }
        ui.update();
        EXPECT_EQ(column(ui), step.expected) << step.placement;
    }
    EXPECT_EQ(bar->separatorPlacement(), 0);
    EXPECT_TRUE(bar->hasSeparator());
}

TEST(NavigationControllerBar, RowInsetsAndGroups) {
    outside::dispatch::TestScheduler scheduler;
    auto top = HZNavigationControllerBarView::make();
    auto bottom = HZNavigationControllerBarView::initWithFrameForBottomBar();
    for (const auto& [bar, topInset] : {std::pair{top, 10.0}, std::pair{bottom, 0.0}}) {
        Inspector ui(Element(HZNavigationBar{bar}));
        const Modifier* padding = ui.byId(kRow)->modifier(ModKind::padding);
        ASSERT_NE(padding, nullptr);
        EXPECT_EQ(padding->as<EdgeInsets>(), (EdgeInsets{topInset, 10, 10, 10}));
    }

    top->setTrailingViews({Text(std::string("Cancel"))});
    top->setLeadingViews({Text(std::string("Back")), Text(std::string("Title"))});
    top->setLeadingViews({Text(std::string("Title"))});
    EXPECT_EQ(top->leadingViews().size(), 1u);
    EXPECT_EQ(top->trailingViews().size(), 1u);
    Inspector ui(Element(HZNavigationBar{top}));
    std::vector<Kind> kinds;
    std::vector<std::string> texts;
    for (const auto& child : ui.byKind(Kind::hstack).children()) {
        kinds.push_back(child.kind());
        if (child.kind() == Kind::text) texts.push_back(child.text());
    }
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::text, Kind::spacer, Kind::text}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Title", "Cancel"}));
}
