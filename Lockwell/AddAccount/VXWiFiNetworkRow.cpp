#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"

#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/SharedComponents/VXHighlightedSearchText.h"
#include "Lockwell/SharedComponents/VXWiFiIcon.h"

#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

namespace {

// Word-prefix matching, as the account rows highlight their search matches.
constexpr KRTSavedAccountMatchingType kWordPrefix = 4;

Element highlighted(const std::string& text, const std::string& pattern, std::optional<int> lineLimit) {
    return Element(VXHighlightedSearchText{text, pattern, kWordPrefix}).lineLimit(lineLimit);
}

}  // namespace

Element VXWiFiNetworkRow::body(Context& cx) const {
    // At accessibility sizes the texts wrap to as many lines as they need.
    const std::optional<int> lineLimit = isAccessibilitySize(cx.environment(env::dynamicTypeSize)) ? std::nullopt : std::optional<int>(1);
    // The shared tile, 30 points square on corners of 6, its symbol four sevenths of the side.
    Element icon = Element(VXWiFiIcon{{6, {30, 30}, 120.0 / 7.0}, network, isActive});
    // The title's leading edge is the account rows' title guide, so titles of both kinds line up.
    Element title = VXAccountRowTitleAlignmentGuide::stated(highlighted(network.ssid, searchPattern, lineLimit)).accessibilityIdentifier("WiFiNetworkTitle");
    if (KRTFeatureAvailability::isVitrelleEnabled()) {
        Font semibold;
        semibold.weight = Font::Weight::semibold;
        title = std::move(title).font(semibold);
    }
    Element texts = VStack({title,
                            highlighted(network.userVisibleType(isActive), searchPattern, lineLimit)
                                .foregroundStyle(Color::secondary())
                                .accessibilityIdentifier("WiFiNetworkSubtitle")},
                           std::nullopt, HorizontalAlignment::leading);
    Frame frame;
    frame.minHeight = KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42;
    return VXAccountRowLabelStyle{VerticalAlignment::center}
        .makeBody(cx, std::move(icon), std::move(texts))
        .frame(frame)
        .style("accessibilityElement", std::string("combine"));
}
