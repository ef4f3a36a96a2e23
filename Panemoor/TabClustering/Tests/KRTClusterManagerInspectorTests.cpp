/*
 * Renders the inspector over a real cluster engine and reads the resulting view tree: texts,
 * styles, context menus and the settings slider. The fixture fills the engine with seven tabs,
 * rebuilds the clusters and runs the scheduler until idle, so each test starts from finished
 * clusters. Tests find their nodes by visible text or by identifier and act on them as a user
 * would, then look at the engine's item provider, the pasteboard or the shared configuration for
 * the effect. The locale and the saved distance belong to the whole process, so the tests that
 * change them restore them.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Panemoor/TabClustering/KRTClusterManagerInspector.h"

namespace {

using namespace outside::ui;

// Keeps the last selected item where a test can read it; the engine gets it as its item provider
// in place of a real tab list.
class Selection : public KRTClusterManager::ItemProviding {
public:
    KRTClusterManager::ItemPtr selected;
    KRTClusterManager::ItemPtr selectedItem() const override { return selected; }
    void select(const KRTClusterManager::ItemPtr& item) override { selected = item; }
};

class ClusteringInspectorTest : public ::testing::Test {
protected:
    // The titles are chosen for their outcome: three about pasta and two about guitar lessons
    // share words and form two topics, "Tide table" shares none and ends as noise, and `bare` has
    // neither title nor page context. Tab IDs are "tab-" plus the title, which the lookups by
    // identifier rely on.
    void SetUp() override {
        std::vector<KRTClusterManager::ItemPtr> items;
        for (const auto* title : {"Pasta recipe carbonara", "Pasta recipe pesto", "Pasta recipe baked", "Guitar lesson chords", "Guitar lesson scales", "Tide table"}) {
            items.push_back(std::make_shared<KRTClusterManager::Item>(std::string("tab-") + title, title,
                                                                      KRTPageContext::make(0, *outside::URL::parse("https://a.example/"), title, std::nullopt, std::nullopt)));
        }
        items.push_back(std::make_shared<KRTClusterManager::Item>("bare", std::nullopt, nullptr));
        engine->setItems(items);
        engine->setItemProvider(selection);
        engine->rebuildAllClustersNow();
        // Finishes the work queued by the rebuild. Without it a test could render the view before
        // there are any clusters.
        scheduler.runUntilIdle();
    }
    // Declared before the engine, so it is created first and destroyed last, and the engine has a
    // scheduler for its whole life.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTClusterManager> engine = KRTClusterManager::make();
    std::shared_ptr<Selection> selection = std::make_shared<Selection>();
};

TEST_F(ClusteringInspectorTest, TheStatusTabsAndClustersOfTheEngineAreShown) {
    Inspector ui(makeInspector(engine, {}));
    EXPECT_EQ(ui.byText("Clusters immediately:").kind(), Kind::text);
    EXPECT_EQ(ui.byText("no").kind(), Kind::text);
    // Six of the seven tabs carry a page context; `bare` is the seventh.
    EXPECT_EQ(ui.byText("6 / 7 tabs").kind(), Kind::text);
    EXPECT_EQ(ui.byText("available").kind(), Kind::text);
    EXPECT_EQ(ui.byText("0 seconds ago").kind(), Kind::text);
    // Badges: topics in green, noise, no page context.
    EXPECT_EQ(ui.byText("Pasta Recipe").kind(), Kind::text);
    EXPECT_EQ(ui.byText("Guitar Lesson").kind(), Kind::text);
    EXPECT_EQ(ui.byText("noise").kind(), Kind::text);
    EXPECT_EQ(ui.byText("no page context").kind(), Kind::text);
    // The number of the last row: rows count from 1, and the tab without a page context gets a
    // number too.
    EXPECT_EQ(ui.byText("7").kind(), Kind::text);
    // `at(0)` throws if the fixture produced no cluster, so the test fails there and doesn't go on
    // with a bad reference.
    const auto cluster = engine->currentResult().clusters.at(0);
    EXPECT_EQ(ui.byText("id: " + cluster.id.uuidString()).kind(), Kind::text);
}

TEST_F(ClusteringInspectorTest, LastLoadedIsToldInTheLocalesWords) {
    // The ICU default locale is shared by the process. It is put back at the end because other
    // tests look for the English words.
    const icu::Locale before = icu::Locale::getDefault();
    struct Case {
        const char* locale;
        const char* expected;
    };
    // Besides the translation the cases cover the plural form for 0: English and German use the
    // plural, French the singular "seconde".
    const Case cases[] = {{"en_US", "0 seconds ago"}, {"de_DE", "vor 0 Sekunden"}, {"fr_FR", "il y a 0 seconde"}};
    for (const auto& c : cases) {
        // A fresh status for each locale, since ICU skips a call that is handed a failed one and
        // the locale would silently stay the same.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(c.locale), status);
        Inspector ui(makeInspector(engine, {}));
        EXPECT_TRUE(ui.byText(c.expected).exists()) << c.locale;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

TEST_F(ClusteringInspectorTest, TabRowsLineUpUnderTheTitleAndTheToolbarStandsAtThePrimaryAction) {
    Inspector ui(makeInspector(engine, {}));
    // Gives no value when the style is missing or isn't a double. The tag is kept in a local
    // because `get` returns a pointer into it.
    auto number = [](const NodeRef& node, const char* style) -> std::optional<double> {
        const AnyTag value = node.style(style);
        const double* d = value.get<double>();
        return d ? std::optional<double>(*d) : std::nullopt;
    };
    struct Case {
        const char* text;
        const char* style;
        std::optional<double> expected;
    };
    // "No value" and 0 are different results here: the title must have no layout priority at all,
    // while its separator inset must be present and equal to 0.
    const Case cases[] = {
        {"7", "layoutPriority", 2},           // the number column
        {"noise", "layoutPriority", 1},       // the badge
        {"Tide table", "layoutPriority", std::nullopt},  // the title gives way
        {"Tide table", "listRowSeparatorLeading", 0},    // the separator starts under the title
    };
    for (const auto& c : cases) EXPECT_EQ(number(ui.byText(c.text), c.style), c.expected) << c.text << " " << c.style;
    for (const char* item : {"Recluster"}) {
        const AnyTag placement = ui.byText(item).style("toolbarPlacement");
        // The pointer is null if the style is absent or of another type, so this has to stop the
        // test before the next line dereferences it.
        ASSERT_TRUE(placement.get<std::string>()) << item;
        EXPECT_EQ(*placement.get<std::string>(), "primaryAction") << item;
    }
    const auto cluster = engine->currentResult().clusters.at(0);
    EXPECT_TRUE(ui.byId("disclosure " + cluster.id.uuidString()).exists()) << "a cluster is a disclosure row of the outline";
}

// A badge is its title on a capsule of its colour, the title cut out in the window's background.
TEST_F(ClusteringInspectorTest, EachBadgeIsItsTitleOnItsColourInTheBackgroundColour) {
    Inspector ui(makeInspector(engine, {}));
    struct Case {
        const char* title;
        Color fill;
    };
    // One badge for each kind the fixture produces: a topic, a tab with a context but no topic,
    // and a tab without a context.
    const Case cases[] = {{"Pasta Recipe", Color::green()}, {"noise", Color::blue()}, {"no page context", Color::red()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const NodeRef badge = ui.byText(c.title);
        ASSERT_TRUE(badge.exists());
        const AnyTag fill = badge.style("fill");
        ASSERT_TRUE(fill.get<Color>());
        EXPECT_EQ(*fill.get<Color>(), c.fill);
        EXPECT_EQ(badge.node().foreground(), Color::background());
    }
}

// The "All Tabs" list sets the form's detail column at its own leading edge.
TEST_F(ClusteringInspectorTest, TheTabListStartsTheFormsDetailColumnAtItsLeadingEdge) {
    Inspector ui(makeInspector(engine, {}));
    const HorizontalAlignmentGuide* found = nullptr;
    // Climbs from a tab's title through its ancestors and stops at the nearest one that carries a
    // guide for the form's detail column. Guides for other alignments are passed over, and
    // reaching the root without a match leaves `found` null.
    for (const Node* n = &ui.byText("Tide table").node(); n && !found; n = n->parent)
        for (const auto& m : n->modifiers())
            if (m.kind == ModKind::style && std::string_view(m.as<StyleHint>().name) == "horizontalAlignmentGuide")
                if (const auto* guide = m.as<StyleHint>().value.get<HorizontalAlignmentGuide>(); guide && guide->alignment == formDetailLeading()) found = guide;
    ASSERT_TRUE(found);
    // A guide computes its position from the view's size. Two different sizes show that 0 is the
    // leading edge itself and not a figure that happens to fit one width.
    for (const ViewDimensions size : {ViewDimensions{320, 200}, ViewDimensions{90, 40}}) EXPECT_EQ(found->at(size), 0.0);
}

TEST_F(ClusteringInspectorTest, AClickSelectsTheTabAndTheMenuCopiesItsIdentifiers) {
    Inspector ui(makeInspector(engine, {}));
    // Either way of activating the row will do; `press` is tried only when `tap` reports that
    // nothing took it.
    EXPECT_TRUE(ui.byText("Pasta recipe pesto").tap() || ui.byText("Pasta recipe pesto").press());
    ASSERT_TRUE(selection->selected);
    EXPECT_EQ(selection->selected->id(), "tab-Pasta recipe pesto");
    // Gives the pasteboard a known text, so a menu entry that copies nothing can't pass on what
    // was there before.
    Pasteboard::general().setString("before");
    const auto menu = ui.byId("tab-Pasta recipe pesto").contextMenu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text(), "Copy Tab ID");
    EXPECT_TRUE(menu[0].press());
    EXPECT_EQ(Pasteboard::general().string(), "tab-Pasta recipe pesto");
    EXPECT_TRUE(menu[2].press());
    // The last entry copies the ID of the tab's cluster. The pesto tab belongs to the pasta topic,
    // so `clusterID()` has a value to dereference.
    EXPECT_EQ(Pasteboard::general().string(), selection->selected->clusterID()->uuidString());
    // With no page context and no cluster, only one entry is left in the menu.
    EXPECT_EQ(ui.byId("bare").contextMenu().size(), 1u);
}

TEST_F(ClusteringInspectorTest, TheSnapshotChangesOnlyWhenTheEngineSaysSo) {
    Inspector ui(makeInspector(engine, {}));
    engine->setItems({});
    engine->rebuildAllClustersNow();
    scheduler.runUntilIdle();
    // The view has to be rendered again to show the state that the rebuild announced.
    ui.update();
    EXPECT_EQ(ui.byText("0 / 0 tabs").kind(), Kind::text);
    // This inspector is made while the engine still exists and is used after the fixture has let
    // go of it. The update notice must leave its state readable, and pressing Recluster must still
    // be accepted.
    auto inspector = makeInspector(engine, {});
    engine.reset();
    outside::NotificationCenter::defaultCenter().post(updateClusterManagerInspector);
    scheduler.runUntilIdle();
    EXPECT_EQ(inspector.model->state.get()->items.size(), 0u);
    Inspector orphan(inspector);
    EXPECT_TRUE(orphan.byText("Recluster").press());

    Inspector none(makeInspector(nullptr, {}));
    EXPECT_EQ(none.byText("0 / 0 tabs").kind(), Kind::text) << "no engine: an empty state";
    EXPECT_TRUE(none.byText("Recluster").press());
}

TEST_F(ClusteringInspectorTest, TheSettingsSliderSavesTheDistanceASecondAfterItsDragAndTellsTheHost) {
    // A destructor runs even when a failed ASSERT leaves the test early, so the changed distance
    // can't leak into later tests. Declared before the inspector, it also runs after the inspector
    // is gone.
    struct Restore {
        ~Restore() {
            KRTPageContextConfiguration::defaultConfiguration().setMaximumDistance(KRTPageContextConfiguration::kDefaultMaximumDistance);
            outside::Defaults::standard()->removeObject(KRTPageContextConfiguration::kMaximumDistanceKey);
        }
    } restore;
    int changed = 0;
    Inspector ui(makeInspector(engine, [&] { ++changed; }));
    // The slider is looked up only after this press, which opens the settings.
    ASSERT_TRUE(ui.byText("Settings").press());
    auto slider = ui.byId("maximumDistance");
    EXPECT_EQ(slider.sliderValue(), KRTPageContextConfiguration::kDefaultMaximumDistance);
    ASSERT_TRUE(slider.slide(2.5));
    // Looked up again after the slide so that the text comes from the current tree; 2.5 is shown
    // with two decimals at once, although the save is still a second away.
    EXPECT_EQ(ui.byId("maximumDistance").text(), "2.50") << "the label follows the value";
    scheduler.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(changed, 0);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(KRTPageContextConfiguration::defaultConfiguration().maximumDistance(), 2.5);
    // 40 lies beyond the slider's upper end, so the value that gets saved a second later is 10.0.
    ASSERT_TRUE(ui.byId("maximumDistance").slide(40));
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(KRTPageContextConfiguration::defaultConfiguration().maximumDistance(), 10.0) << "kept within the range";
}

}  // namespace
