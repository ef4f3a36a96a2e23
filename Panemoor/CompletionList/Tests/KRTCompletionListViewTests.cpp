#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/PreferredFont.h"
#include "Panemoor/CompletionList/KRTCompletionListCellView.h"
#include "Panemoor/CompletionList/KRTCompletionListView.h"
#include "Panemoor/CompletionList/Tests/Helpers/KRTCompletionListTestItems.h"

namespace {

using namespace outside::ui;
using Item = KRTCompletionListItem;
using Content = Item::CompletionContent;
using Types = KRTFetchingSuggestionTypes;
using SectionType = KRTCompletionListSection::SectionType;

struct RecordingDelegate final : KRTCompletionListDelegate {
    void completionListDidUpdateContentHeight(KRTCompletionList&, double height) override { heights.push_back(height); }
    void completionListDidSelect(KRTCompletionList&, const Item& item) override { chosen.push_back(item); }
    std::vector<double> heights;
    std::vector<Item> chosen;
};

Item listHistory(const std::string& title, std::optional<std::string> leading, std::optional<std::string> trailing) {
    return completionHistoryItem(completionContent(title, std::move(leading), std::move(trailing)));
}

struct KRTCompletionListViewTest : ::testing::Test {
    void SetUp() override {
        list = KRTCompletionList::make({context});
        delegate = std::make_shared<RecordingDelegate>();
        list->setDelegate(delegate);
    }
    // Shows `items` as the list's search engine suggestion fetcher's answer.
    void show(std::vector<Item> items) {
        list->generateCompletionList(KRTCompletionQuery::initWithQueryString(""));
        list->fetcherDidReceiveSuggestions(*list->test_searchEngineSuggestionFetcher(), items, context);
    }

    // The fetcher's own tasks wait here and are never run.
    outside::dispatch::TestScheduler scheduler;
    const KRTCompletionListContext context{std::make_shared<const KRTTrialSearchParameters>(), "p", Types::recentSearches};
    std::shared_ptr<KRTCompletionList> list;
    std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(KRTCompletionListViewTest, ChoosingARowReportsItOnceAndLeavesNothingSelected) {
    show({completionSearchItem("alpha"), completionSearchItem("beta")});
    Inspector ui(Element(list->view()));
    ui.update();
    ASSERT_TRUE(ui.byText("beta"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ui.byText("beta").select());
        ui.update();
    }
    EXPECT_EQ(delegate->chosen, (std::vector<Item>{completionSearchItem("beta"), completionSearchItem("beta")}));
    EXPECT_FALSE(ui.byKind(Kind::list).node().tag().get<Item>());
}

// The section's delete action, from the delete command or from a row's swipe, hands the row's
// position in its section to the model, which then shows what is left.
TEST_F(KRTCompletionListViewTest, DeletingARowHandsItsPositionToTheModel) {
    struct Case {
        const char* way;
        std::function<bool(Inspector&, NodeRef)> remove;
    };
    const Case cases[] = {
        {"delete command", [](Inspector&, NodeRef row) { return row.deleteCommand(); }},
        {"swipe", [](Inspector& ui, NodeRef row) {
             while (row && row.swipeActions().empty()) row = NodeRef(&ui.graph(), row->parent ? row->parent->self() : nullptr);
             return row && row.swipeActions().front().press();
         }},
    };
    for (const auto& c : cases) {
        show({completionSearchItem("alpha"), completionSearchItem("beta"), completionSearchItem("gamma")});
        Inspector ui(Element(list->view()));
        ui.update();
        ASSERT_TRUE(c.remove(ui, ui.byText("beta"))) << c.way;
        ui.update();
        EXPECT_FALSE(ui.byText("beta")) << c.way;
        EXPECT_TRUE(ui.byText("gamma")) << c.way;
        ASSERT_EQ(list->displayingSections().size(), 1u);
        EXPECT_EQ(list->displayingSections()[0].items, (std::vector<Item>{completionSearchItem("alpha"), completionSearchItem("gamma")})) << c.way;
    }
}

// The height is the one the renderer lays the list's content out at, whatever the rows' minimum
// heights: a wrapped title or a grown row counts. Each new height is reported once.
TEST_F(KRTCompletionListViewTest, TheContentHeightIsTheLaidOutHeightReportedOncePerChange) {
    show({completionSearchItem("alpha")});
    Inspector ui(Element(list->view()));
    ui.update();
    using Report = std::shared_ptr<const std::function<void(double)>>;
    auto layOut = [&](double height) {
        const Report* report = ui.byKind(Kind::list).style("scrollContentHeightReport").get<Report>();
        ASSERT_TRUE(report && *report);
        (**report)(height);
        ui.update();
    };
    EXPECT_TRUE(delegate->heights.empty()) << "nothing before the first layout";
    for (double height : {52.0, 52.0, 71.0, 123.0, 123.0}) layOut(height);
    EXPECT_EQ(delegate->heights, (std::vector<double>{52, 71, 123}));
    list->setDelegate({});
    layOut(40);
    EXPECT_EQ(delegate->heights.size(), 3u) << "no delegate, no report";
}

TEST_F(KRTCompletionListViewTest, WithoutADelegateAChoiceIsStillCleared) {
    list->setDelegate({});
    show({completionSearchItem("alpha")});
    Inspector ui(Element(list->view()));
    ui.update();
    ASSERT_TRUE(ui.byText("alpha").select());
    ui.update();
    EXPECT_TRUE(delegate->chosen.empty());
    ASSERT_TRUE(ui.byText("alpha").select());
    ui.update();
    EXPECT_TRUE(delegate->chosen.empty());
}

}  // namespace

// Makes cells outside a list, as only the list view may otherwise.
struct KRTCompletionListCellViewTestAccess {
    static KRTCompletionListCellView cell(KRTCompletionListItem item) { return KRTCompletionListCellView(std::move(item)); }
};

namespace {

TEST(KRTCompletionListCellView, TitleLineLimitsFollowTheKindAndTheTextSize) {
    struct LimitCase {
        std::optional<Item> item;
        DynamicTypeSize size;
        std::optional<int> limit;
    };
    const LimitCase cases[] = {
        {listHistory("h", std::nullopt, std::nullopt), DynamicTypeSize::large, 1},
        {listHistory("h", std::nullopt, std::nullopt), DynamicTypeSize::accessibility2, 2},
        {completionSearchItem("s"), DynamicTypeSize::large, 2},
        {completionSearchItem("s"), DynamicTypeSize::accessibility1, std::nullopt},
        {std::nullopt, DynamicTypeSize::large, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTCompletionListCellView::titleLineLimit(c.item, c.size), c.limit);
}

TEST(KRTCompletionListCellView, SubtitlesAreJoinedOrSplitByPriorityAndTextSize) {
    using Priority = KRTCompletionListCellViewSubtitlePriority;
    struct SubtitleCase {
        std::optional<std::string> leading, trailing;
        Priority priority;
        DynamicTypeSize size;
        std::string shown;
    };
    const SubtitleCase cases[] = {
        {std::nullopt, "trail", Priority::trailing, DynamicTypeSize::large, "trail"},
        {"", "trail", Priority::trailing, DynamicTypeSize::large, "trail"},
        {"", "trail", Priority::leading, DynamicTypeSize::large, " \u2022 trail"},
        {"", "trail", Priority::trailing, DynamicTypeSize::accessibility1, " \u2022 trail"},
        {"lead", "trail", Priority::trailing, DynamicTypeSize::large, "lead \u2022 trail"},
        {std::nullopt, std::nullopt, Priority::leading, DynamicTypeSize::large, ""},
    };
    for (const auto& c : cases) {
        KRTCompletionListCellViewModel model;
        model.subtitlePriority.set(c.priority);
        model.setCompletionItem(listHistory("t", c.leading, c.trailing));
        Inspector ui(KRTCompletionListCellView::subtitleRow(model, c.size));
        std::string shown;
        for (const auto& node : ui.root().allByKind(Kind::text)) shown += node.text();
        EXPECT_EQ(shown, c.shown);
    }
}

// The lengths grow with the desktop's text size: at a 26 point body (the second accessibility
// size) by 1.94.
TEST(KRTCompletionListCellView, RowsHaveTheirMinimumHeightsAndAnIconColumnEvenWithoutAnIcon) {
    struct HeightCase {
        Item item;
        double desktopBody;
        double minimumHeight;
        double iconColumn;
    };
    for (const auto& c : {HeightCase{listHistory("h", std::nullopt, std::nullopt), 13, 57, 16},
                          HeightCase{Item::SuggestedSite{completionContent("s")}, 13, 52, 16},
                          HeightCase{listHistory("h", std::nullopt, std::nullopt), 26, 57 * 1.94, 16 * 1.94},
                          HeightCase{Item::SuggestedSite{completionContent("s")}, 26, 52 * 1.94, 16 * 1.94}}) {
        outside::ui::setPreferredBodyFontPointSize(c.desktopBody);
        Inspector ui(Element(KRTCompletionListCellViewTestAccess::cell(c.item)));
        ui.update();
        outside::ui::setPreferredBodyFontPointSize(0);
        auto column = ui.byId("completionIcon");
        ASSERT_TRUE(column);
        EXPECT_DOUBLE_EQ(*column->frame()->width, c.iconColumn) << c.desktopBody;
        std::optional<double> minimum;
        for (auto node = ui.byId("completionTitle"); node; node = NodeRef(&ui.graph(), node->parent ? node->parent->self() : nullptr)) {
            if (auto frame = node->frame(); frame && frame->minHeight) minimum = frame->minHeight;
        }
        ASSERT_TRUE(minimum);
        EXPECT_DOUBLE_EQ(*minimum, c.minimumHeight) << c.desktopBody;
    }
}

}  // namespace
