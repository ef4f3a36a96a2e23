#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"

#include "Outside/Marrowin/SavedAccounts/KRTStringQuery.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {

// Word-prefix matching, as the account rows highlight their search matches.
constexpr KRTSavedAccountMatchingType kWordPrefix = 4;

Element highlighted(const std::string& text, const std::string& pattern, std::optional<int> lineLimit) {
    const bool matches = !pattern.empty() && KRTStringQuery(pattern, kWordPrefix).matches(text);
    return Text(text).style("searchHighlight", matches ? pattern : std::string()).lineLimit(lineLimit);
}

}  // namespace

std::string VXWiFiNetworkRow::userVisibleType(const VXWiFiNetwork& network, bool isActive) {
    if (network.isPersonalHotspot) {
        return KRTLookUpLocalizedString(isActive ? "Personal Hotspot, Connected" : "Personal Hotspot");
    }
    return KRTLookUpLocalizedString(isActive ? "Wi-Fi Network, Connected" : "Wi-Fi Network");
}

Element VXWiFiNetworkRow::body(Context& cx) const {
    // At accessibility sizes the texts wrap to as many lines as they need.
    const std::optional<int> lineLimit = isAccessibilitySize(cx.environment(env::dynamicTypeSize)) ? std::nullopt : std::optional<int>(1);
    Element icon = Image(network.isPersonalHotspot ? "personalhotspot" : "wifi")
                       .opacity(isActive ? 1.0 : 0.6)
                       .frame(30, 30)
                       .accessibilityIdentifier("WiFiIcon");
    Element texts = VStack({highlighted(network.ssid, searchPattern, lineLimit).accessibilityIdentifier("WiFiNetworkTitle"),
                            highlighted(userVisibleType(network, isActive), searchPattern, lineLimit)
                                .foregroundStyle(Color::secondary())
                                .accessibilityIdentifier("WiFiNetworkSubtitle")},
                           std::nullopt, HorizontalAlignment::leading);
    Frame frame;
    frame.minHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
    return HStack({icon, texts}, std::nullopt, VerticalAlignment::center)
        .frame(frame)
        .style("accessibilityElement", std::string("combine"));
}
