// The Wi-Fi network row and the new verification code button, headless.
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AddAccount/VXNewVerificationCodeButton.h"
#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"
#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Lockwell/Tests/Support/AccountRowTitleGuide.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// The id is made from the name, so it has to be set before ssid is moved from. In the other order
// the id would be built from a moved-from string.
VXWiFiNetwork rowNetwork(std::string ssid, bool hotspot = false) {
    VXWiFiNetwork n;
    n.id = {ssid};
    n.ssid = std::move(ssid);
    n.isPersonalHotspot = hotspot;
    return n;
}

// The bytes drawn in the primary colour, the search match painted over the secondary text.
std::string highlight(const NodeRef& line) {
    // Returns the marked parts joined without a separator, or an empty string when the text has no
    // colour runs at all or none in the primary colour. Callers can therefore use "" for "no
    // match" in both situations.
    const NodeRef node = line.byKind(Kind::text);
    const auto* runs = node.style("foregroundRuns").get<std::vector<TextForegroundRun>>();
    std::string marked;
    if (!runs) return marked;
    const std::string text = node.text();
    for (const auto& run : *runs)
        if (run.color == Color::primary()) marked += text.substr(run.begin, run.end - run.begin);
    // Each run covers the bytes from begin up to but not including end: a run from 0 to 4 over
    // "Home Personal" gives "Home".
    return marked;
}

// The row's icon is the shared tile, in the active colours only while the computer is joined.
TEST(WiFiNetworkRow, TheIconIsTheSharedTileInTheActiveColoursWhileJoined) {
    outside::dispatch::TestScheduler scheduler;
    for (const bool active : {true, false}) {
        Inspector ui(VXWiFiNetworkRow{rowNetwork("Meadow"), "", active});
        const NodeRef icon = ui.byId("WiFiIcon");
        ASSERT_TRUE(icon.exists());
        // The expected colour comes from the icon's own function, so a new palette does not break
        // this test. It checks that the row hands its active flag on to the icon.
        EXPECT_EQ(icon.style("fill"), AnyTag(VXWiFiIcon::plateColor(active, ColorScheme::light))) << active;
        EXPECT_EQ(icon.symbol(), "wifi");
    }
}

TEST(WiFiNetworkRow, SearchMatchesAreMarkedInTitleAndSubtitle) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        std::string pattern;
        std::string title, subtitle;
    };
    VXWiFiNetwork network = rowNetwork("Home Personal");
    network.strongestSupportedSecurityType = 16;  // "WPA2 Personal"
    // Matching ignores case, but the marked text keeps its own: "home" marks "Home". Only the
    // matched part is marked, so "wpa" gives "WPA" without the 2. "pers" occurs in both "Home
    // Personal" and "WPA2 Personal" and is marked in both lines, while an empty pattern marks
    // nothing.
    const Case cases[] = {{"", "", ""}, {"home", "Home", ""}, {"wpa", "", "WPA"}, {"pers", "Pers", "Pers"}, {"xyz", "", ""}};
    for (const auto& c : cases) {
        Inspector ui(Element(VXWiFiNetworkRow{network, c.pattern, false}));
        EXPECT_EQ(highlight(ui.byId("WiFiNetworkTitle")), c.title) << c.pattern;
        EXPECT_EQ(highlight(ui.byId("WiFiNetworkSubtitle")), c.subtitle) << c.pattern;
    }
}

TEST(WiFiNetworkRow, TheSubtitleIsTheNetworksOwnKindAndJoinedState) {
    outside::dispatch::TestScheduler scheduler;
    VXWiFiNetwork managed = rowNetwork("Office");
    managed.isManagedByProfile = true;
    VXWiFiNetwork secured = rowNetwork("Home");
    secured.strongestSupportedSecurityType = 16;
    struct Case {
        VXWiFiNetwork network;
        bool isActive;
        std::string subtitle;
    };
    // Covers three kinds of network, each joined and not joined. Joining only adds " (Connected)"
    // to the kind and never replaces it.
    const Case cases[] = {
        {rowNetwork("Cafe", true), true, "Personal Hotspot (Connected)"},
        {rowNetwork("Cafe", true), false, "Personal Hotspot"},
        {managed, true, "Managed (Connected)"},
        {managed, false, "Managed"},
        {secured, true, "WPA2 Personal (Connected)"},
        {secured, false, "WPA2 Personal"},
    };
    for (const auto& c : cases) {
        Inspector ui(Element(VXWiFiNetworkRow{c.network, "", c.isActive}));
        EXPECT_EQ(ui.byId("WiFiNetworkSubtitle").text(), c.subtitle);
        // The literal above fixes the wording, and this ties the row to the model's own text, so
        // the two cannot drift apart.
        EXPECT_EQ(ui.byId("WiFiNetworkSubtitle").text(), c.network.userVisibleType(c.isActive));
    }
}

TEST(WiFiNetworkRow, NameAndSubtitleWrapOnlyAtAccessibilitySizes) {
    outside::dispatch::TestScheduler scheduler;
    Inspector regular(Element(VXWiFiNetworkRow{rowNetwork("Cafe", true), "", true}));
    EXPECT_EQ(regular.byId("WiFiNetworkTitle").lineLimit(), 1);
    EXPECT_EQ(regular.byId("WiFiNetworkSubtitle").lineLimit(), 1);

    Inspector large(Element(VXWiFiNetworkRow{rowNetwork("Cafe"), "", false}).environment(env::dynamicTypeSize, DynamicTypeSize::accessibility2));
    // No value means no limit, so the line may wrap freely. At the regular size both lines are
    // held to one.
    EXPECT_EQ(large.byId("WiFiNetworkTitle").lineLimit(), std::nullopt);
    // Only the name states the account rows' title guide, so network and account titles line up.
    EXPECT_TRUE(lockwell::testing::statesAccountRowTitleGuide(regular.byId("WiFiNetworkTitle")));
    EXPECT_FALSE(lockwell::testing::statesAccountRowTitleGuide(regular.byId("WiFiNetworkSubtitle")));
    EXPECT_EQ(large.byId("WiFiNetworkSubtitle").lineLimit(), std::nullopt);
}

TEST(NewVerificationCodeButton, RunsItsActionOrIsDisabledWithout) {
    outside::dispatch::TestScheduler scheduler;
    // Counts the presses, so the check below fails both for an action that did not run and for one
    // that ran twice.
    int pressed = 0;
    Inspector with(Element(VXNewVerificationCodeButton{[&] { ++pressed; }}));
    auto button = with.byKind(Kind::button);
    EXPECT_EQ(button.help(), "New Verification Code");
    ASSERT_TRUE(button.press());
    EXPECT_EQ(pressed, 1);

    // Without an action the button is still there and keeps its help text. It is disabled, not
    // hidden.
    Inspector without(Element(VXNewVerificationCodeButton{}));
    EXPECT_FALSE(without.byKind(Kind::button).isEnabled());
    EXPECT_EQ(without.byKind(Kind::button).help(), "New Verification Code");
}

}  // namespace
