/*
 * Checks a site enumeration used for password-change debugging: parsing sites from raw strings,
 * their display names, and the address built from a site and three switches. A raw string goes in
 * through `fromRawValue` and comes back out of `rawValue`, and the same string opens the fragment
 * of the address. A changed raw value therefore fails both the parsing test and the address test.
 * The last test covers the separate setting that chooses which websites are recommended.
 */
#include "Lockwell/SecurityRecommendations/VXAutomaticPasswordChangeDebugSite.h"

#include <gtest/gtest.h>

#include <set>

using Site = VXAutomaticPasswordChangeDebugSite;

TEST(VXAutomaticPasswordChangeDebugSite, RawValuesNameExactlyOneSiteEach) {
    struct Case {
        const char* raw;
        std::optional<Site::Case> site;
    };
    // Matching is exact. "twitter" parses to the case named `x`, while "x" itself is refused, so a
    // case name is no substitute for its raw value. Letter case counts too: "Amazon" is refused.
    const Case cases[] = {
        {"twitter", Site::Case::x},
        {"x", std::nullopt},
        {"kaiser-permanente", Site::Case::kaiserPermanente},
        {"kaiserpermanente", std::nullopt},
        {"nytimes", Site::Case::newYorkTimes},
        {"newYorkTimes", std::nullopt},
        {"bestbuy", Site::Case::bestBuy},
        {"Best Buy", std::nullopt},
        {"Amazon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto site = Site::fromRawValue(c.raw);
        EXPECT_EQ(site ? std::optional(site->value()) : std::nullopt, c.site) << c.raw;
    }
    std::set<std::string_view> raws;
    for (const auto& site : Site::allCases()) {
        // The round trip catches a case whose raw value is missing from the parser or leads to
        // another case.
        EXPECT_EQ(Site::fromRawValue(site.rawValue()), site) << site.rawValue();
        raws.insert(site.id());
    }
    // The set drops duplicates, so 48 means 48 different ids. Adding or removing a site means
    // changing this number, and the two lines below if it becomes the first or last.
    EXPECT_EQ(raws.size(), 48u);
    EXPECT_EQ(Site::allCases().front().value(), Site::Case::abercrombie);
    EXPECT_EQ(Site::allCases().back().value(), Site::Case::zillow);
}

TEST(VXAutomaticPasswordChangeDebugSite, DisplayNamesFollowTheCaseNameOrTheirOwnSpelling) {
    struct Case {
        Site::Case site;
        const char* name;
    };
    // "Coursera" is the case name with a capital first letter. Names such as "SHEIN" or "The
    // Guardian" can't be had that way and need their own spelling.
    const Case cases[] = {{Site::Case::coursera, "Coursera"},     {Site::Case::linkedIn, "LinkedIn"},   {Site::Case::surveyMonkey, "SurveyMonkey"},
                          {Site::Case::x, "X"},                   {Site::Case::bestBuy, "Best Buy"},    {Site::Case::newYorkTimes, "New York Times"},
                          {Site::Case::theGuardian, "The Guardian"}, {Site::Case::shein, "SHEIN"}, {Site::Case::kaiserPermanente, "Kaiser Permanente"}};
    for (const auto& c : cases) EXPECT_EQ(Site(c.site).displayName(), c.name);
}

TEST(VXAutomaticPasswordChangeDebugSite, TheAddressNamesTheSiteAndAllThreeSwitchesInItsFragment) {
    const Site amazon(Site::Case::amazon);
    EXPECT_EQ(amazon.url(true, false, false).fragment(), "amazon_onetimecode=1_hardmode=0_obstacle=0");
    EXPECT_EQ(Site(Site::Case::x).url(true, true, true).fragment(), "twitter_onetimecode=1_hardmode=1_obstacle=1");
    EXPECT_EQ(Site(Site::Case::kaiserPermanente).url(false, false, false).fragment(), "kaiser-permanente_onetimecode=0_hardmode=0_obstacle=0");
    // Two sites with the same switches must share host and path, which leaves the fragment to tell
    // them apart.
    const auto a = amazon.url(false, true, false), z = Site(Site::Case::zillow).url(false, true, false);
    EXPECT_EQ(a.scheme(), "https");
    EXPECT_EQ(a.host(), z.host());
    EXPECT_EQ(a.path(), z.path());
    EXPECT_EQ(amazon.baseURL(), std::string(Site::kTestSiteBase) + "amazon");
}

TEST(VXAutomaticPasswordChangeDebugSite, RecommendationSiteSettingsHaveTheirNames) {
    using S = KRTAutomaticPasswordChangeRecommendationSiteSetting;
    std::vector<std::string_view> names;
    for (auto s : VXAllRecommendationSiteSettings()) names.push_back(VXDisplayName(s));
    // Comparing whole vectors pins the order of the settings as well as their names.
    EXPECT_EQ(names, (std::vector<std::string_view>{"All Websites", "Only Debug Websites", "No Debug Websites", "Allowlist Only",
                                                    "Custom Debug Websites List Only"}));
    // A number outside the listed settings still gets a printable name.
    EXPECT_EQ(VXDisplayName(static_cast<S>(5)), "Unknown");
    EXPECT_EQ(KRTAutomaticPasswordChangeRecommendationSiteSettingDefault, S::allowlistOnly);
}
