#include "Lockwell/SecurityRecommendations/VXAutomaticPasswordChangeDebugSite.h"

#include <cstdlib>
#include <utility>

namespace {

struct Names {
    std::string_view raw;
    std::string_view display;
};

// In declaration order of the cases.
constexpr std::array<Names, VXAutomaticPasswordChangeDebugSite::kCount> kNames = {{
    {"abercrombie", "Abercrombie"}, {"amazon", "Amazon"}, {"bestbuy", "Best Buy"}, {"cbssports", "CBS Sports"},
    {"chase", "Chase"}, {"chess", "Chess"}, {"cnbc", "CNBC"}, {"coursera", "Coursera"},
    {"dailymotion", "Dailymotion"}, {"docusign", "DocuSign"}, {"dropbox", "Dropbox"}, {"etsy", "Etsy"},
    {"hulu", "Hulu"}, {"ign", "IGN"}, {"instagram", "Instagram"}, {"kaiser-permanente", "Kaiser Permanente"},
    {"linkedin", "LinkedIn"}, {"nba", "NBA"}, {"netflix", "Netflix"}, {"nytimes", "New York Times"},
    {"nextdoor", "Nextdoor"}, {"nhl", "NHL"}, {"notion", "Notion"}, {"quora", "Quora"},
    {"reddit", "Reddit"}, {"roblox", "Roblox"}, {"sephora", "Sephora"}, {"shein", "SHEIN"},
    {"shopify", "Shopify"}, {"snapchat", "Snapchat"}, {"spotify", "Spotify"}, {"squarespace", "Squarespace"},
    {"stackoverflow", "Stack Overflow"}, {"surveymonkey", "SurveyMonkey"}, {"target", "Target"}, {"theguardian", "The Guardian"},
    {"ticketmaster", "Ticketmaster"}, {"twitch", "Twitch"}, {"vimeo", "Vimeo"}, {"wattpad", "Wattpad"},
    {"weather", "Weather"}, {"wikipedia", "Wikipedia"}, {"twitter", "X"}, {"xero", "Xero"},
    {"yahoo", "Yahoo"}, {"yelp", "Yelp"}, {"zara", "Zara"}, {"zillow", "Zillow"},
}};

const Names& namesOf(VXAutomaticPasswordChangeDebugSite::Case c) { return kNames[static_cast<std::size_t>(c)]; }

}  // namespace

std::optional<VXAutomaticPasswordChangeDebugSite> VXAutomaticPasswordChangeDebugSite::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i].raw == rawValue) return VXAutomaticPasswordChangeDebugSite(static_cast<Case>(i));
    return std::nullopt;
}

const std::array<VXAutomaticPasswordChangeDebugSite, VXAutomaticPasswordChangeDebugSite::kCount>& VXAutomaticPasswordChangeDebugSite::allCases() {
    static const auto all = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<VXAutomaticPasswordChangeDebugSite, kCount>{VXAutomaticPasswordChangeDebugSite(static_cast<Case>(I))...};
    }(std::make_index_sequence<kCount>{});
    return all;
}

std::string_view VXAutomaticPasswordChangeDebugSite::rawValue() const { return namesOf(case_).raw; }

std::string_view VXAutomaticPasswordChangeDebugSite::displayName() const { return namesOf(case_).display; }

std::string VXAutomaticPasswordChangeDebugSite::baseURL() const { return std::string(kTestSiteBase) + std::string(rawValue()); }

outside::URL VXAutomaticPasswordChangeDebugSite::url(bool shouldRequestOneTimeCode, bool shouldEnableHardMode, bool shouldEnableObstacle) const {
    const auto flag = [](bool on) { return on ? "1" : "0"; };
    const std::string text = baseURL() + "_onetimecode=" + flag(shouldRequestOneTimeCode) + "_hardmode=" + flag(shouldEnableHardMode) +
                             "_obstacle=" + flag(shouldEnableObstacle);
    // Raw values and switches are letters, digits, "-", "_" and "=": the text always parses.
    auto parsed = outside::URL::parse(text);
    if (!parsed) std::abort();
    return *parsed;
}

const std::array<KRTAutomaticPasswordChangeRecommendationSiteSetting, 5>& VXAllRecommendationSiteSettings() {
    using S = KRTAutomaticPasswordChangeRecommendationSiteSetting;
    static constexpr std::array<S, 5> all = {S::allWebsites, S::onlyDebugWebsites, S::noDebugWebsites, S::allowlistOnly,
                                             S::customDebugWebsitesListOnly};
    return all;
}

std::string_view VXDisplayName(KRTAutomaticPasswordChangeRecommendationSiteSetting setting) {
    using S = KRTAutomaticPasswordChangeRecommendationSiteSetting;
    switch (setting) {
    case S::allWebsites: return "All Websites";
    case S::onlyDebugWebsites: return "Only Debug Websites";
    case S::noDebugWebsites: return "No Debug Websites";
    case S::allowlistOnly: return "Allowlist Only";
    case S::customDebugWebsitesListOnly: return "Custom Debug Websites List Only";
    }
    return "Unknown";
}
