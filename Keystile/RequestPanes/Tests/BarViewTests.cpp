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
    auto bar = HZNavigationControllerBarView::initWithFrame();
    Inspector ui(Element(HZNavigationBar{bar}));
    EXPECT_EQ(column(ui), std::vector<std::string>{kRow});
    const auto inner = bar->innerView();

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
        {2, {kRow, kSeparator}},
    };
    std::shared_ptr<HZNavigationControllerBarView::Box> separator;
    for (const auto& step : steps) {
        const auto revision = bar->revision.get();
        const bool same = step.placement == bar->separatorPlacement();
        bar->setSeparatorPlacement(step.placement);
        EXPECT_EQ(bar->separatorPlacement(), step.placement);
        if (same) EXPECT_EQ(bar->revision.get(), revision) << "nothing changes the second time";
        if (!separator) separator = bar->separatorViewIfMade();
        if (step.placement == 0 && !separator) EXPECT_FALSE(bar->separatorViewIfMade()) << "none is made to be taken away";
        // One separator, made on first use, moved between the container's ends.
        if (separator) EXPECT_EQ(bar->separatorViewIfMade(), separator);
        std::vector<std::string> arranged;
        for (const auto& view : bar->containerStackView()->arrangedSubviews())
            arranged.push_back(view == inner ? kRow : view == separator ? kSeparator : "?");
        EXPECT_EQ(arranged, step.expected) << step.placement;
        ui.update();
        EXPECT_EQ(column(ui), step.expected) << step.placement;
    }
    ASSERT_TRUE(separator);
    EXPECT_EQ(separator->superview(), bar->containerStackView().get());
    EXPECT_FALSE(separator->translatesAutoresizingMaskIntoConstraints);
    EXPECT_EQ(separator->boxType, HZNavigationControllerBarView::Box::BoxType::separator);
    bar->setSeparatorPlacement(0);
    EXPECT_EQ(separator->superview(), nullptr);
    EXPECT_EQ(bar->containerStackView()->subviews().size(), 1u);
}

// The ten constraints of a bar and the row's place they give: 10 points lower in a top bar than
// in a bottom bar, whose row starts at the inner view's top edge.
TEST(NavigationControllerBar, ConstraintsPlaceTheRow) {
    using outside::ui::LayoutAttribute;
    using outside::ui::LayoutConstraint;
    using outside::ui::LayoutRelation;
    outside::dispatch::TestScheduler scheduler;
    auto top = HZNavigationControllerBarView::initWithFrame({0, 0, 320, 40});
    auto bottom = HZNavigationControllerBarView::initWithFrameForBottomBar();
    EXPECT_EQ(top->frame(), (HZNavigationControllerBarView::Rect{0, 0, 320, 40}));
    for (const auto& [bar, padding] : {std::pair{top, 10.0}, std::pair{bottom, 0.0}}) {
        const void* self = bar.get();
        const void* container = bar->containerStackView().get();
        const void* inner = bar->innerView().get();
        const void* row = bar->itemsStackView().get();
        auto eq = [](const void* a, LayoutAttribute x, const void* b, double constant = 0) {
            return LayoutConstraint{a, x, LayoutRelation::equal, b, x, 1, constant};
        };
        EXPECT_EQ(bar->constraints(), (std::vector<LayoutConstraint>{
                                          eq(container, LayoutAttribute::top, self),
                                          eq(container, LayoutAttribute::trailing, self),
                                          eq(container, LayoutAttribute::bottom, self),
                                          eq(container, LayoutAttribute::leading, self),
                                          eq(inner, LayoutAttribute::leading, container),
                                          eq(inner, LayoutAttribute::trailing, container),
                                          eq(row, LayoutAttribute::top, inner, padding),
                                          eq(row, LayoutAttribute::bottom, inner, -10),
                                          eq(row, LayoutAttribute::leading, inner, 10),
                                          eq(row, LayoutAttribute::trailing, inner, -10),
                                      }));
        const auto& stack = *bar->containerStackView();
        EXPECT_EQ(stack.orientation, HZNavigationControllerBarView::StackView::Orientation::vertical);
        EXPECT_EQ(stack.alignment, HZNavigationControllerBarView::StackView::Alignment::centerX);
        EXPECT_EQ(stack.spacing, 0);
        const auto& items = *bar->itemsStackView();
        EXPECT_EQ(items.orientation, HZNavigationControllerBarView::StackView::Orientation::horizontal);
        EXPECT_EQ(items.distribution, HZNavigationControllerBarView::StackView::Distribution::gravityAreas);
        EXPECT_TRUE(items.detachesHiddenViews);
        EXPECT_EQ(items.superview(), bar->innerView().get());
        EXPECT_TRUE(bar->innerView()->translatesAutoresizingMaskIntoConstraints);
        EXPECT_FALSE(items.translatesAutoresizingMaskIntoConstraints);
        EXPECT_FALSE(stack.translatesAutoresizingMaskIntoConstraints);

        Inspector ui(Element(HZNavigationBar{bar}));
        const Modifier* inset = ui.byId(kRow)->modifier(ModKind::padding);
        ASSERT_NE(inset, nullptr);
        EXPECT_EQ(inset->as<EdgeInsets>(), (EdgeInsets{padding, 10, 10, 10}));
    }
}

TEST(NavigationControllerBar, EachGroupIsReplacedAlone) {
    outside::dispatch::TestScheduler scheduler;
    auto top = HZNavigationControllerBarView::initWithFrame();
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

    top->setTrailingViews({});
    ui.update();
    EXPECT_EQ(top->leadingViews().size(), 1u);
    kinds.clear();
    for (const auto& child : ui.byKind(Kind::hstack).children()) kinds.push_back(child.kind());
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::text, Kind::spacer}));
}
