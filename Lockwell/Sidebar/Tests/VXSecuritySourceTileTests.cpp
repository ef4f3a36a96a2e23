// The sidebar's security tile and the accounts list's navigation cell label, as views.
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/Sidebar/VXAccountsListNavigationCellLabelStyle.h"
#include "Lockwell/Sidebar/VXSecuritySourceTile.h"
#include "Lockwell/Sidebar/VXSourceRowStyle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Checks two sidebar views by building them in an Inspector and reading back the nodes they draw.
// The tile tests share a selection flag and one defaults key, which is cleared before a test
// starts, and they read the tile's look through lookOf. Order matters: a test changes the store,
// lets pending work run, updates the inspector and then looks, because the nodes show a change
// after an update. The navigation cell test needs neither a store nor defaults and draws the same
// label under two row styles.
constexpr const char* kKey = "SecurityTileLastShowedZeroRecommendations";

class SecurityTileTest : public AccountStoreFixture {
protected:
    void SetUp() override {
        AccountStoreFixture::SetUp();
        // A remembered value makes the tile start with a check mark while it loads, so one left by
        // another test would break the test that expects the warning look.
        vx_defaults()->removeObject(kKey);
    }

    struct Look {
        std::string symbol;
        bool spinner;
        std::string count;
        bool grey;
    };
    // A missing fill, or one that is not a Color, gives a null pointer and so counts as not grey.
    // A tile without a text node gives an empty count instead of failing.
    static Look lookOf(Inspector& ui) {
        auto tile = ui.byId("SecurityTile");
        auto symbolNode = tile.byKind(Kind::image);
        auto circle = symbolNode.style("circleFill");
        const auto* colour = circle.get<Color>();
        auto count = tile.byKind(Kind::text);
        return {symbolNode.symbol(), tile.byId("SecurityTileLoading").exists(), count.exists() ? count.text() : "",
                colour && colour->kind == Color::Kind::gray};
    }

    bool selected = false;
    // Both lambdas capture the fixture and touch selected when they are called, so a press on the
    // tile shows up in the field at once.
    Binding<bool> isSelected{[this] { return selected; }, [this](bool v) { selected = v; }};
};

}  // namespace

TEST_F(SecurityTileTest, AFreshInstallationWarnsUntilLoadedThenRemembersZero) {
    auto loading = VXAccountStore::make(saved);  // not run: nothing loaded yet
    Inspector ui(Element(VXSecuritySourceTile{isSelected, loading}));
    auto before = lookOf(ui);
    // With nothing remembered and nothing loaded, the tile falls back to the warning look instead
    // of claiming that all is well.
    EXPECT_EQ(before.symbol, "exclamationmark");
    EXPECT_TRUE(before.spinner);
    EXPECT_FALSE(before.grey);
    // The warning look's red is given in Display P3: 225, 69, 53 of 255, opaque.
    const auto* red = ui.byId("SecurityTile").byKind(Kind::image).style("circleFill").get<Color>();
    ASSERT_TRUE(red);
    EXPECT_EQ(red->kind, Color::Kind::custom);
    EXPECT_EQ(red->space, Color::Space::displayP3);
    // The channels in hex are 225 = E1, 69 = 45 and 53 = 35, followed by FF for full opacity.
    EXPECT_EQ(red->rgba(), 0xE14535FFu);
    EXPECT_EQ(ui.byId("SecurityTile").byText("Security").exists(), true);

    run();
    ui.update();
    auto after = lookOf(ui);
    EXPECT_EQ(after.symbol, "checkmark");
    EXPECT_FALSE(after.spinner);
    EXPECT_EQ(after.count, "0");
    EXPECT_TRUE(after.grey);
    EXPECT_FALSE(vx_defaults()->objectForKey(kKey)) << "loading alone, the count staying 0, remembers nothing";

    EXPECT_TRUE(ui.byId("SecurityTile").press());
    EXPECT_TRUE(selected);
}

// What gets remembered is the step from 1 to 0 in a loaded store. A count that was 0 from the
// start leaves the key unset, as the test above shows.
TEST_F(SecurityTileTest, ACountDroppingToZeroWhileLoadedIsRemembered) {
    Inspector ui(Element(VXSecuritySourceTile{isSelected, store}));
    auto weak = save("ola", "ola.example", "password");
    ui.update();
    EXPECT_EQ(lookOf(ui).symbol, "exclamationmark");
    EXPECT_EQ(lookOf(ui).count, "1");
    EXPECT_FALSE(vx_defaults()->objectForKey(kKey)) << "it did not show zero before either";

    // The account is looked up again by its id and dereferenced, so it must still be in the store
    // here. The callback does nothing; the test waits for the deletion through run().
    store->deleteCredentialTypes(3, *store->account(weak.id()), [] {});
    run();
    ui.update();
    ui.update();  // the remembered value changed during the first
    EXPECT_EQ(lookOf(ui).symbol, "checkmark");
    EXPECT_TRUE(lookOf(ui).grey);
    EXPECT_EQ(vx_defaults()->objectForKey(kKey), outside::Value(true));

    // The next launch starts grey with a check mark while loading.
    auto nextLaunch = VXAccountStore::make(saved);
    // This store has loaded nothing, so the check mark can come only from the remembered value,
    // while the spinner shows that loading goes on.
    Inspector again(Element(VXSecuritySourceTile{isSelected, nextLaunch}));
    EXPECT_EQ(lookOf(again).symbol, "checkmark");
    EXPECT_TRUE(lookOf(again).spinner);
    // Lets the loading finish while nextLaunch and its inspector are still in scope.
    run();
}

namespace {

// makeBody needs a Context, which a view receives in body(), so this small view exists to call the
// style. It has no fields, hence two cells are equal.
struct NavigationCell {
    bool operator==(const NavigationCell&) const { return true; }
    Element body(Context& cx) const {
        return VXAccountsListNavigationCellLabelStyle{}.makeBody(cx, {Image("key"), Text(std::string("All"))});
    }
};

}  // namespace

TEST(AccountsListNavigationCellLabel, LaysOutItsIconOnlyInANavigationList) {
    // No row style is set here, and the label then gives its icon a frame, colour and font of its
    // own.
    Inspector navigation(Element(NavigationCell{}));
    auto icon = navigation.byKind(Kind::image);
    ASSERT_TRUE(icon.exists());
    EXPECT_EQ(icon->frame()->width, 26);
    EXPECT_EQ(icon->frame()->height, 20);
    EXPECT_EQ(icon->foreground(), Color::accent());
    EXPECT_EQ(icon->font()->style, Font::Style::title3);

    // In the source list the sidebar's row style draws it: a chiclet in a 24-point square.
    Inspector sidebar(Element(NavigationCell{}).environment(sourceRowStyle, VXSourceRowStyle::sourceList));
    auto square = sidebar.byId("SourceListRowIcon");
    ASSERT_TRUE(square.exists());
    EXPECT_EQ(square->frame()->width, 24);
    EXPECT_EQ(square->frame()->height, 24);
    EXPECT_TRUE(sidebar.byId("ChicletBase").exists());
    EXPECT_TRUE(sidebar.byId("ChicletGlyph").exists());
    EXPECT_TRUE(sidebar.byText("All").exists());
}
