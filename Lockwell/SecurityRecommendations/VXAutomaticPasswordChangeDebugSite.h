// The test websites automatic password changes are tried against, on the debug test host: each
// named by its raw value in the address's fragment, with three test switches (a one-time code,
// hard mode, an obstacle) after it. The debug settings list them by display name; the change
// manager sends debug accounts' changes to them. Plain values.
//
// Also the display names of the recommendation site setting.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeRecommendationSiteSetting.h"

class VXAutomaticPasswordChangeDebugSite {
public:
    enum class Case {
        abercrombie, amazon, bestBuy, cbsSports, chase, chess, cnbc, coursera, dailymotion, docusign, dropbox, etsy,
        hulu, ign, instagram, kaiserPermanente, linkedIn, nba, netflix, newYorkTimes, nextdoor, nhl, notion, quora,
        reddit, roblox, sephora, shein, shopify, snapchat, spotify, squarespace, stackOverflow, surveyMonkey, target, theGuardian,
        ticketmaster, twitch, vimeo, wattpad, weather, wikipedia, x, xero, yahoo, yelp, zara, zillow,
    };
    static constexpr std::size_t kCount = 48;

    // Every address starts so: scheme, host and path are the same for all sites.
    static constexpr std::string_view kTestSiteBase = KRTSavedAccount::automaticPasswordChangeTestSiteBase;

    constexpr VXAutomaticPasswordChangeDebugSite(Case c) : case_(c) {}
    // The site with exactly this raw value (letter case counts), or none.
    static std::optional<VXAutomaticPasswordChangeDebugSite> fromRawValue(std::string_view rawValue);
    // All 48, in declaration order.
    static const std::array<VXAutomaticPasswordChangeDebugSite, kCount>& allCases();

    Case value() const { return case_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view displayName() const;
    std::string baseURL() const;
    outside::URL url(bool shouldRequestOneTimeCode, bool shouldEnableHardMode, bool shouldEnableObstacle) const;

    bool operator==(const VXAutomaticPasswordChangeDebugSite&) const = default;

private:
    Case case_;
};

template <>
struct std::hash<VXAutomaticPasswordChangeDebugSite> {
    std::size_t operator()(const VXAutomaticPasswordChangeDebugSite& site) const noexcept { return std::hash<std::string_view>{}(site.rawValue()); }
};

// The recommendation site setting's values in order, and the name the debug settings show.
const std::array<KRTAutomaticPasswordChangeRecommendationSiteSetting, 5>& VXAllRecommendationSiteSettings();
std::string_view VXDisplayName(KRTAutomaticPasswordChangeRecommendationSiteSetting setting);
