// The Wi-Fi network row and the new verification code button, headless.
#include <gtest/gtest.h>

#include "Lockwell/AddAccount/VXNewVerificationCodeButton.h"
#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

VXWiFiNetwork rowNetwork(std::string ssid, bool hotspot = false) {
    VXWiFiNetwork n;
    n.id = {ssid};
    n.ssid = std::move(ssid);
    n.isPersonalHotspot = hotspot;
    return n;
}

std::string highlight(const NodeRef& node) {
    const std::string* marked = node.style("searchHighlight").get<std::string>();
    return marked ? *marked : std::string();
}

TEST(WiFiNetworkRow, SearchMatchesAreMarkedInTitleAndSubtitle) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        std::string pattern;
        bool title, subtitle;
    };
    const Case cases[] = {{"", false, false}, {"home", true, false}, {"wi", false, true}, {"net", true, true}, {"xyz", false, false}};
    for (const auto& c : cases) {
        Inspector ui(Element(VXWiFiNetworkRow{rowNetwork("Home Net"), c.pattern, false}));
        EXPECT_EQ(!highlight(ui.byId("WiFiNetworkTitle")).empty(), c.title) << c.pattern;
        EXPECT_EQ(!highlight(ui.byId("WiFiNetworkSubtitle")).empty(), c.subtitle) << c.pattern;
    }
}

TEST(WiFiNetworkRow, SubtitleAndLineLimits) {
    outside::dispatch::TestScheduler scheduler;
    Inspector regular(Element(VXWiFiNetworkRow{rowNetwork("Cafe", true), "", true}));
    EXPECT_EQ(regular.byId("WiFiNetworkSubtitle").text(), "Personal Hotspot, Connected");
    EXPECT_EQ(regular.byId("WiFiNetworkTitle").lineLimit(), 1);

    Inspector large(Element(VXWiFiNetworkRow{rowNetwork("Cafe"), "", false}).environment(env::dynamicTypeSize, DynamicTypeSize::accessibility2));
    EXPECT_EQ(large.byId("WiFiNetworkSubtitle").text(), "Wi-Fi Network");
    EXPECT_EQ(large.byId("WiFiNetworkTitle").lineLimit(), std::nullopt);
    EXPECT_EQ(large.byId("WiFiNetworkSubtitle").lineLimit(), std::nullopt);
}

TEST(NewVerificationCodeButton, RunsItsActionOrIsDisabledWithout) {
    outside::dispatch::TestScheduler scheduler;
    int pressed = 0;
    Inspector with(Element(VXNewVerificationCodeButton{[&] { ++pressed; }}));
    auto button = with.byKind(Kind::button);
    EXPECT_EQ(button.help(), "New Verification Code");
    ASSERT_TRUE(button.press());
    EXPECT_EQ(pressed, 1);

    Inspector without(Element(VXNewVerificationCodeButton{}));
    EXPECT_FALSE(without.byKind(Kind::button).isEnabled());
    EXPECT_EQ(without.byKind(Kind::button).help(), "New Verification Code");
}

}  // namespace
