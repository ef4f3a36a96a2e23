/*
 * Mounts the results view over an Owner, whose plain variables play the part of the creation
 * view's state. The view reads and writes them through bindings, so a test sets them, builds the
 * view, lets the scheduler go idle and then looks at both the element tree and the Owner.
 * Selection, focus, scrolling and taps come back through the Owner; the failure report comes back
 * through a bridge placed in the environment. Styles are read as hints on the nodes, not from
 * drawn pixels.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Bundle.h"
#include "Outside/Imaging/Image.h"

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsWareyardResultsView.h"

namespace wareyard_results_view_tests {

using namespace outside::ui;
using ResultsView = KRTVimbleExtensionsWareyardResultsView;
using Item = ResultsView::SelectableItem;

// The creation view's side: the values the results view binds to.
struct Owner {
    std::string prompt = "abc";
    std::vector<KRTWareyardLockupView> results;
    bool fetching = false, checking = false, focused = false, scrolled = false;
    outside::UUID rowID = outside::UUID::random();
    std::optional<std::string> errorMessage;
    std::optional<Item> selection;
    std::vector<Item> tapped;

    // The closures hold a reference to the variable, not a copy. An Owner must therefore stay in
    // place and outlive the views made from it.
    template <class T>
    static Binding<T> bind(T& value) {
        return Binding<T>([&value] { return value; }, [&value](T v) { value = std::move(v); });
    }
    // The arguments go by position, and four of them are bool bindings of one type. Swapping two
    // of those would still compile and would quietly connect the wrong flags.
    ResultsView view() {
        return ResultsView{bind(prompt), bind(results), bind(fetching), bind(checking), bind(rowID), bind(errorMessage), bind(selection), bind(scrolled), bind(focused),
                           [this](Item item) { tapped.push_back(item); }};
    }
};

TEST(WareyardResultsView, ASpinnerWhileEitherCheckRunsThenCreateExtensionSelectedAboveTheEmptyState) {
    outside::dispatch::TestScheduler scheduler;
    Owner owner;
    owner.checking = true;
    {
        // This tree is confined to its own scope, so it is gone before the flag changes and the
        // next one is mounted.
        Inspector ui{Element(owner.view())};
        EXPECT_TRUE(ui.byId("VimbleExtensionWareyardResultsProgressIndicator").exists());
        EXPECT_FALSE(ui.byId("VimbleExtensionWareyardResultsList").exists());
    }
    owner.checking = false;
    // The Owner's members are plain variables that announce no change, so a new tree is built to
    // show the new state.
    Inspector ui{Element(owner.view())};
    scheduler.runUntilIdle();
    EXPECT_TRUE(ui.byText("“abc”").exists()) << "the request between curly quotes";
    EXPECT_TRUE(ui.byId("VimbleExtensionWareyardEmptyState").exists());
    EXPECT_FALSE(ui.byText("Available on the Wareyard").exists());
    // Nothing in this test sets the selection; the view writes it through the binding when it
    // finds none, and takes the focus along with it.
    EXPECT_EQ(owner.selection, Item::customLockup()) << "first shown with nothing selected";
    EXPECT_TRUE(owner.focused);
    ASSERT_TRUE(ui.byId("VimbleExtensionCreateExtensionRow").press());
    EXPECT_EQ(owner.tapped, std::vector<Item>{Item::customLockup()});
}

TEST(WareyardResultsView, TheSpinnerStandsAloneWhileEitherFlagIsSet) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        bool fetching, checking, spinner;
    };
    // Covers all four combinations of the two flags. The spinner follows fetching OR checking, and
    // the list is expected exactly when the spinner is absent, so the two are never shown
    // together.
    for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{true, true, true}, Case{false, false, false}}) {
        Owner owner;
        owner.fetching = c.fetching;
        owner.checking = c.checking;
        Inspector ui{Element(owner.view())};
        EXPECT_EQ(ui.byId("VimbleExtensionWareyardResultsProgressIndicator").exists(), c.spinner) << c.fetching << c.checking;
        EXPECT_EQ(ui.byId("VimbleExtensionWareyardResultsList").exists(), !c.spinner) << c.fetching << c.checking;
    }
}

// The "Create Extension" tile shows the library's own image resource, which ships with it.
TEST(WareyardResultsView, TheCreateTileShowsTheLibrarysVimbleExtensionsImage) {
    outside::dispatch::TestScheduler scheduler;
    Owner owner;
    Inspector ui{Element(owner.view())};
    scheduler.runUntilIdle();
    auto images = ui.byId("VimbleExtensionCreateExtensionTile").allByKind(Kind::image);
    ASSERT_EQ(images.size(), 1u);
    // The pointer is null if the image is of some other kind, which is how a drawn symbol would be
    // caught.
    const auto* shown = images[0].style("bitmap").get<BitmapImage>();
    ASSERT_TRUE(shown) << "the resource, not a drawn stand-in";
    auto bundle = outside::Bundle::named("Panemoor");
    ASSERT_TRUE(bundle);
    auto data = bundle->dataForResource("vimble.extensions", "png", "Images");
    ASSERT_TRUE(data) << "vimble.extensions.png ships in the library's resources";
    // Decodes the shipped file independently and compares width and pixels, so another picture of
    // the same size would not pass.
    auto bitmap = outside::imaging::decodeBitmap(*data);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(shown->pixelWidth, bitmap->width);
    EXPECT_EQ(*shown->rgba, bitmap->rgba);
    // Pixels divided by scale give points: a bitmap 80 pixels wide would need scale 2 to come to
    // 40.
    EXPECT_EQ(shown->pixelWidth / shown->scale, 40) << "40 points wide";
}

// A store tile showing its app's title.
class TitleTile final : public KRTWareyardStoreLockupView {
public:
    explicit TitleTile(std::string title) : title_(std::move(title)) {}
    // Plain text as the content lets a test find a store row by its app title.
    Element content() const override { return Text(title_); }

private:
    std::string title_;
};

TEST(WareyardResultsView, StoreResultsFollowTheirHeaderAndOnlyTheSelectedRowIsFilled) {
    outside::dispatch::TestScheduler scheduler;
    Owner owner;
    owner.results = {KRTWareyardLockupView(std::make_shared<TitleTile>("Quiet Pages")), KRTWareyardLockupView(std::make_shared<TitleTile>("Comment Hider"))};
    // The item is made from the id of the lockup already stored in results, as the view does for
    // its rows; a selection with another id would fill neither row.
    const auto second = Item::wareyardResult(owner.results[1].id());
    owner.selection = second;
    Inspector ui{Element(owner.view())};
    scheduler.runUntilIdle();
    EXPECT_TRUE(ui.byText("Available on the Wareyard").exists());
    EXPECT_FALSE(ui.byId("VimbleExtensionWareyardEmptyState").exists());
    // A row without a fill hint comes back as primary, a colour no check below asks for, so a
    // missing fill cannot pass for a clear one.
    auto fill = [&](NodeRef row) {
        const auto* color = row.style("fill").get<Color>();
        return color ? *color : Color::primary();
    };
    EXPECT_EQ(fill(ui.byText("Comment Hider")), KRTVimbleExtensionsSystemColors::secondaryFill());
    EXPECT_EQ(fill(ui.byText("Quiet Pages")), Color::clear());
    EXPECT_EQ(fill(ui.byId("VimbleExtensionCreateExtensionRow")), Color::clear());
    // Pressing the unselected row must report that row's item, not the current selection.
    ASSERT_TRUE(ui.byText("Quiet Pages").press());
    EXPECT_EQ(owner.tapped, std::vector<Item>{Item::wareyardResult(owner.results[0].id())});
}

// The list draws its separator line only between store results: never at the "Create
// Extension" row, the message in its place or the header, nor below the empty state; the
// selected row's rounded background has continuous corners.
TEST(WareyardResultsView, OnlyStoreResultsAreSeparatedAndTheSelectionHasContinuousCorners) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        bool declined, withResults;
        std::string row;
        std::optional<std::string> separator;
    };
    const std::vector<Case> cases{
        {false, true, "VimbleExtensionCreateExtensionRow", "hidden"},
        {false, true, "VimbleExtensionWareyardResultsHeader", "hidden"},
        {false, true, "Quiet Pages", std::nullopt},
        {true, false, "VimbleExtensionErrorMessage", "hidden"},
        {false, false, "VimbleExtensionWareyardEmptyState", "hiddenBottom"},
    };
    for (const auto& c : cases) {
        Owner owner;
        if (c.declined) owner.errorMessage = "Declined.";
        if (c.withResults) owner.results = {KRTWareyardLockupView(std::make_shared<TitleTile>("Quiet Pages"))};
        Inspector ui{Element(owner.view())};
        scheduler.runUntilIdle();
        // The table mixes identifiers and titles: the identifier is tried first, and "Quiet Pages"
        // is then found by its text.
        auto row = ui.byId(c.row).exists() ? ui.byId(c.row) : ui.byText(c.row);
        ASSERT_TRUE(row.exists()) << c.row;
        // No hint at all becomes nullopt, which for a store result means the list's usual
        // separator is left on.
        const auto* separator = row.style("listRowSeparator").get<std::string>();
        EXPECT_EQ(separator ? std::optional(*separator) : std::nullopt, c.separator) << c.row;
    }
    Owner owner;
    Inspector ui{Element(owner.view())};
    scheduler.runUntilIdle();
    // The corners are checked on the selected row, so the default selection has to be in place
    // first.
    ASSERT_EQ(owner.selection, Item::customLockup());
    const auto* continuous = ui.byId("VimbleExtensionCreateExtensionRow").style("continuousCorners").get<bool>();
    ASSERT_TRUE(continuous);
    EXPECT_TRUE(*continuous);
}

TEST(WareyardResultsView, ADeclinedRequestShowsItsMessageAndTheLinkReportsThePromptAndMessage) {
    outside::dispatch::TestScheduler scheduler;
    Owner owner;
    owner.errorMessage = "This request can't be created.";
    auto bridge = std::make_shared<KRTVimbleExtensionsController::Bridge>();
    std::vector<std::pair<std::string, std::string>> reported;
    bridge->reportCreationFailureFeedbackBlock.set([&](std::string prompt, std::string message) { reported.emplace_back(prompt, message); });
    // The view is given its bridge through the environment, so the report arrives in this test's
    // block and not in a real controller.
    Inspector ui{Element(owner.view()).environment(kVimbleExtensionsBridgeKey, bridge)};
    scheduler.runUntilIdle();
    EXPECT_FALSE(ui.byId("VimbleExtensionCreateExtensionRow").exists());
    EXPECT_TRUE(ui.byText("This request can't be created.").exists());
    EXPECT_TRUE(ui.byId("VimbleExtensionWareyardEmptyState").exists()) << "the results still follow the message";
    // With the message in place of the "Create Extension" row and no store results, the default
    // selection has nothing to point at and stays empty.
    EXPECT_FALSE(owner.selection) << "no row to select";
    // The link lies inside the sentence, in its size and grey.
    auto sentence = ui.byText("If something isn’t right, you can report a concern.");
    ASSERT_TRUE(sentence.exists()) << "one text, the link inline";
    EXPECT_FALSE(ui.byText("report a concern.").exists()) << "no button of its own";
    const auto* font = sentence->modifier(ModKind::font);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->as<Font>().style, Font::Style::subheadline);
    const auto* tint = sentence->modifier(ModKind::foreground);
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->as<Color>(), Color::secondary());
    const auto runs = sentence.style("linkRuns");
    ASSERT_TRUE(runs.get<std::vector<outside::ui::TextLinkRun>>());
    const auto& link = runs.get<std::vector<outside::ui::TextLinkRun>>()->at(0);
    const std::string text = "If something isn’t right, you can report a concern.";
    // The run is cut out with byte offsets, not character counts. In UTF-8 the curly apostrophe
    // takes three bytes, so the link begins at byte 36, though only 34 characters precede it, and
    // ends at byte 53.
    EXPECT_EQ(text.substr(link.begin, link.end - link.begin), "report a concern.");
    EXPECT_EQ(link.url, "report-a-concern://");
    // Following it, whatever its address, reports the prompt and the message and opens nothing.
    for (const std::string url : {"report-a-concern://", "https://example.com/"}) sentence->env.get(outside::ui::env::openURL)(url);
    // Two addresses were followed, so the same pair is expected twice.
    EXPECT_EQ(reported, (std::vector<std::pair<std::string, std::string>>(2, {"abc", "This request can't be created."})));
}

TEST(WareyardResultsView, ASelectionAlreadyMadeIsKept) {
    outside::dispatch::TestScheduler scheduler;
    Owner owner;
    // The results are empty, so 42 matches no row; the view must still not replace it with the
    // default.
    owner.selection = Item::wareyardResult(42);
    Inspector ui{Element(owner.view())};
    scheduler.runUntilIdle();
    EXPECT_EQ(owner.selection, Item::wareyardResult(42));
    // Focus is taken together with the default selection, so keeping an existing selection leaves
    // it untouched.
    EXPECT_FALSE(owner.focused);
    EXPECT_TRUE(ResultsView::feedbackText());
}

TEST(WareyardResultsView, TheListIsScrolledOnlyBelowItsTopAndKeepsItsSafeAreaPadding) {
    outside::dispatch::TestScheduler scheduler;
    Owner owner;
    Inspector ui{Element(owner.view())};
    auto list = ui.byId("VimbleExtensionWareyardResultsList");
    ASSERT_TRUE(list.exists());
    const auto* padding = list.style("safeAreaPadding").get<EdgeInsets>();
    ASSERT_TRUE(padding);
    EXPECT_EQ(*padding, (EdgeInsets{12, 20, 12, 20}));
    using Report = std::shared_ptr<const std::function<void(double)>>;
    // The hint holds a shared pointer to the callback the list would call while scrolling. Calling
    // it by hand stands for a scroll without needing a real one.
    const auto* report = list.style("scrollOffsetReport").get<Report>();
    ASSERT_TRUE(report && *report);
    struct Case {
        double offset;
        bool scrolled;
    };
    // Any offset above zero counts as scrolled, even 0.5. The order matters too: 0 comes after
    // 240, so the flag must go back to false, and the negative offset of a list pulled past its
    // top is not scrolled either.
    for (const Case c : {Case{1, true}, Case{240, true}, Case{0, false}, Case{0.5, true}, Case{-8, false}}) {
        (**report)(c.offset);
        EXPECT_EQ(owner.scrolled, c.scrolled) << c.offset;
    }
}

}  // namespace wareyard_results_view_tests
