/*
 * Checks how a credential store picks the website domain that stands for an app, from scoring
 * single domains up to looking up installed apps. The first tests pass domain sets straight to the
 * scoring and ranking functions, so they need no registry. The fixture tests write app
 * declarations to a temporary folder, install them with quirk tables as process-wide shared state,
 * then query by app ID. Answers come back through handlers that fill locals captured by reference,
 * which are checked right after the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Outside/Base/Bundle.h"
#include "Outside/Desktop/AssociatedDomains.h"
#include "Plinthor/AppCredentials/Tests/AppCredentialsTestSupport.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"

namespace {

using Store = XJLumoraCredentialStore;
using Sets = XJLumoraCredentialStore::DomainSets;

// The defaults leave out name bonuses, so a caller that passes just sets and an app ID tests the
// ranking by set, domain shape and app ID alone. When `all` is given, it receives the full ranked
// list as well as the returned winner.
std::optional<std::string> best(const Sets& sets, const std::string& appID = "TEAM.com.example.app",
                                std::vector<std::string> names = {}, std::vector<std::string>* all = nullptr) {
    return Store::_bestDomainFromApprovedDomainsForWebCredentials(sets, appID, names, all);
}

// The sets are given in the order web credentials, app links, other services. The expected scores
// imply weights of 6, 2 and 1: shop.example.com is in the first two and gets 6 + 2 = 8. Names are
// compared without regard to case, and an exact match adds 3 where a match at the end adds 2. The
// last case matches both ways and still gets 1 + 3 = 4, not 6.
TEST(AppWebsiteAssociations, ScoresAddUpFromSetsAndNames) {
    Sets sets{{"shop.example.com", "mail.example.org"}, {"shop.example.com", "links.example.net"}, {"mail.example.org", "other.example.net"}};
    struct Case {
        const char* domain;
        std::vector<std::string> names;
        std::int64_t score;
    } cases[] = {
        {"shop.example.com", {}, 8},            // web credentials and app links
        {"mail.example.org", {}, 7},            // web credentials and another service
        {"links.example.net", {}, 2},
        {"other.example.net", {}, 1},
        {"unknown.example.net", {}, 0},
        {"shop.example.com", {"Shop.Example"}, 11},   // name equals the domain without its suffix
        {"shop.example.com", {"Example"}, 10},        // name ends the domain without its suffix
        {"other.example.net", {"OTHER.EXAMPLE", "example"}, 4},  // only one bonus
    };
    for (const auto& c : cases) EXPECT_EQ(Store::_scoreForDomain(c.domain, sets, c.names), c.score) << c.domain;
}

// Apart from the empty and the app-links-only cases, the domains of a case are all in the
// web-credentials set with no names given, so their scores tie and the later rules decide. The app
// ID is compared without its team prefix: "TEAM.org.bravo" becomes "org.bravo", which shares the
// run "bravo" with bravo.org. "TEAM.x" leaves just "x", which occurs in none of the competing
// names, so length and then string order settle those cases.
TEST(AppWebsiteAssociations, BestDomainBreaksTiesInItsOrder) {
    struct Case {
        Sets sets;
        std::string appID;
        std::optional<std::string> expected;
    } cases[] = {
        {{}, "TEAM.a", std::nullopt},
        {{{}, {"login.example.com"}, {}}, "TEAM.a", "example.com"},             // app links only: the registrable parent
        {{{"a.example.com", "example.com"}, {}, {}}, "TEAM.a", "example.com"},  // a domain beats its subdomain...
        {{{"example.com", "a.example.com"}, {}, {}}, "TEAM.a", "example.com"},  // ...whichever comes first
        {{{"shop.example.org", "www.example.com"}, {}, {}}, "TEAM.a", "example.com"},  // rank 2 beats 0
        {{{"example.org", "example.com"}, {}, {}}, "TEAM.a", "example.com"},           // rank 1 beats 0
        {{{"a.b.example.org", "example.net"}, {}, {}}, "TEAM.a", "example.net"},       // fewer dots
        {{{"alpha.org", "bravo.org"}, {}, {}}, "TEAM.org.bravo", "bravo.org"},         // longer run with the bundle id
        {{{"alpha.org", "bravo.org"}, {}, {}}, "xalphax", "alpha.org"},                // no dot: used whole
        {{{"abc.org", "ab.org"}, {}, {}}, "TEAM.x", "abc.org"},                        // the longer name
        {{{"bbb.org", "aaa.org"}, {}, {}}, "TEAM.x", "aaa.org"},                       // then string order
        {{{"shop.app.link", "example.org"}, {}, {}}, "TEAM.x", "example.org"},         // never a link router
        {{{"shop.app.link"}, {}, {}}, "TEAM.x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(best(c.sets, c.appID), c.expected) << c.appID << " " << (c.expected ? *c.expected : "-");
}

TEST(AppWebsiteAssociations, AllDomainsComeBestFirst) {
    std::vector<std::string> all;
    auto answer = best({{"mail.example.org"}, {"shop.example.com"}, {"www.example.net"}}, "TEAM.x", {}, &all);
    EXPECT_EQ(answer, "mail.example.org");
    // The web-credentials domain keeps its subdomain, while the app-link and other-service domains
    // are reduced to their registrable parents. The order follows the scores 6, 2 and 1.
    EXPECT_EQ(all, (std::vector<std::string>{"mail.example.org", "example.com", "example.net"}));
    EXPECT_EQ(Store::bestDomainForAutoFillFromDomains({"www.example.com", "example.org"}, "TEAM.x"), "example.com");
    // The shared run is ".example", dot included, hence 8.
    EXPECT_EQ(lengthOfLongestCommonSubstring("com.example", "org.example.app"), 8u);
    EXPECT_EQ(lengthOfLongestCommonSubstring("", "x"), 0u);
}

// Each test gets a fresh fixture, and so its own temporary folder and registry. The apps cover a
// mix of services, an entitled browser without domains, and more domains than the capped list
// holds.
class Associations : public ::testing::Test {
protected:
    void SetUp() override {
        // The declarations include a wildcard and one entry that is not approved, so that the
        // lookups have to strip the first and drop the second.
        registry.app("com.example.Mail", "Mail",
                     R"(["webcredentials:*.mail.example.com", "applinks:links.example.com", "activitycontinuation:mail.example.org",
                         {"service": "webcredentials", "domain": "pending.example.com", "approved": false}])");
        // The extra JSON must end in a comma, because `app` writes it directly before the
        // associatedDomains field.
        registry.app("com.example.Browser", "Browser", "[]", R"("entitlements": {"com.zantic.developer.web-browser": true}, )");
        std::string many = "[";
        // Declares s0 to s13 as app links; s3 is then declared twice more, giving 16 declarations
        // over 14 distinct domains.
        for (int i = 0; i < 14; ++i) many += std::string(i ? "," : "") + "\"applinks:s" + std::to_string(i) + ".example.net\"";
        many += ", \"webcredentials:s3.example.net\", \"applinks:s3.example.net\"]";
        registry.app("com.example.Many", "Many", many);
        KRTAutoFillQuirksManager::Tables quirks;
        quirks.appIDToDomains["TEAM.com.example.Mail"] = {"quirkshop.example"};
        quirks.associatedDomains = {{"example.com", "example-mail.example"}, {"browse.example", "browse-alias.example"}};
        registry.install(quirks);
    }
    // Returning `out` straight away relies on the handler having run before the store call
    // returns.
    XJWebcredshareDatabaseEntryList approved(const std::string& appID) {
        XJWebcredshareDatabaseEntryList out;
        Store::getApprovedWebcredshareEntriesForAppWithAppID(appID, [&](auto entries) { out = entries; });
        return out;
    }
    appcredtest::Registry registry;
};

TEST_F(Associations, ApprovedEntriesAreWidenedByTheQuirkTables) {
    std::vector<std::string> seen;
    for (const auto& e : approved("TEAM.com.example.Mail")) seen.push_back(e.domain() + "/" + std::to_string(e.service()));
    // The "*." prefix is gone, the unapproved pending.example.com is missing, and the domain from
    // the app's quirk table comes last with the same service value, 7, as a web-credentials entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"mail.example.com/7", "links.example.com/5", "mail.example.org/4", "quirkshop.example/7"}));

    std::vector<std::string> quirkDomains;
    Store::_approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID("TEAM.com.example.Mail", false, std::nullopt,
                                                                      [&](auto, auto q) { quirkDomains = q; });
    // mail.example.com falls under example.com, so the other member of that group is returned,
    // without example.com itself.
    EXPECT_EQ(quirkDomains, std::vector<std::string>{"example-mail.example"});

    // An entitled browser asking for a page's domain gets only that domain's associates.
    XJWebcredshareDatabaseEntryList entries{*XJWebcredshareDatabaseEntry::_initWithDomain("x.example", "y", 7, true)};
    // `entries` starts with a placeholder and `quirkDomains` still holds the previous answer, so
    // the checks below fail if the handler is never called.
    Store::_approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID("TEAM.com.example.Browser", true, "browse.example",
                                                                      [&](auto e, auto q) { entries = e; quirkDomains = q; });
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(quirkDomains, std::vector<std::string>{"browse-alias.example"});
    EXPECT_TRUE(Store::appIsEntitledWebBrowser("TEAM.com.example.Browser"));
    EXPECT_FALSE(Store::appIsEntitledWebBrowser("TEAM.com.example.Mail"));
}

TEST_F(Associations, DeveloperModeAddsNoQuirks) {
    ::setenv("LUMORA_ASSOCIATED_DOMAINS_DEVELOPER_MODE", "1", 1);
    // Read while the variable is set and compared after it is cleared, since the environment is
    // shared with the other tests in the process.
    const auto entries = approved("TEAM.com.example.Mail");
    ::unsetenv("LUMORA_ASSOCIATED_DOMAINS_DEVELOPER_MODE");
    // The quirk tables from `SetUp` are still installed; the count is the four entries of the
    // previous test less quirkshop.example.
    EXPECT_EQ(entries.size(), 3u);
}

TEST_F(Associations, BestDomainOfAnApp) {
    std::optional<std::string> domain;
    Store::bestDomainForAppID("TEAM.com.example.Mail", [&](auto d) { domain = d; });
    EXPECT_EQ(domain, "mail.example.com");
    // The expectations sit inside the handler, so without this flag the test would pass even if a
    // missing app ID meant no call at all.
    bool called = false;
    Store::bestDomainAndAllApprovedDatabaseEntriesForAppID(std::nullopt, [&](auto d, auto e) {
        called = true;
        EXPECT_FALSE(d || e);
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(Store::appNamesForAppID("TEAM.com.example.Mail"), std::vector<std::string>{"Mail"});
}

// An app's names are its names in the user's languages, then its English one, each once; a
// name in the user's languages gives a domain of that name the name bonus.
TEST_F(Associations, AppNamesFollowTheUsersLanguages) {
    registry.app("com.example.Post", "Mail", "[]", R"("localizedNames": {"de": "Post", "fr": "Courrier", "en": "Mail"}, )");
    // Makes a new shared registry over the folder that now also holds this app, and replaces the
    // fixture's quirk tables with empty ones.
    registry.install();
    struct Case {
        std::vector<std::string> languages;
        std::vector<std::string> names;
    };
    // "de-CH" has no name of its own and is matched to "de". Italian has none either, which leaves
    // the English name, as does an empty language list.
    const Case cases[] = {
        {{"de-CH", "fr"}, {"Post", "Courrier", "Mail"}},
        {{"it"}, {"Mail"}},
        {{}, {"Mail"}},
    };
    for (const auto& c : cases) {
        outside::Bundle::setPreferredLanguages(c.languages);
        EXPECT_EQ(Store::appNamesForAppID("TEAM.com.example.Post"), c.names);
    }
    outside::Bundle::setPreferredLanguages({{"de"}});
    const auto names = *Store::appNamesForAppID("TEAM.com.example.Post");
    // The domain is in no set, so the 3 is purely the bonus for "Post" equalling "post.example"
    // without its suffix.
    EXPECT_EQ(Store::_scoreForDomain("post.example", {}, names), 3);
    // Drops the override, which would otherwise stay in force for tests that run later in the
    // process.
    outside::Bundle::setPreferredLanguages(std::nullopt);
}

TEST_F(Associations, SortedEntriesAreCappedAndUniqueByDomain) {
    XJWebcredshareDatabaseEntryList sorted, all;
    Store::getApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID("TEAM.com.example.Many", [&](auto e) { sorted = e; });
    Store::getAllApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID("TEAM.com.example.Many", [&](auto e) { all = e; });
    // Stops the test here on a wrong size, because `front()` below must not be called on an empty
    // list. The cap is 10, while the uncapped list holds all 14 distinct domains.
    ASSERT_EQ(sorted.size(), 10u);
    EXPECT_EQ(all.size(), 14u);
    EXPECT_EQ(sorted.front().domain(), "s3.example.net");  // the web-credentials kind first
    // s3 was declared as an app link first, yet its single remaining entry carries the
    // web-credentials value 7 rather than the app-link value 5.
    EXPECT_EQ(sorted.front().service(), 7);
    std::set<std::string> domains;
    for (const auto& e : all) EXPECT_TRUE(domains.insert(e.domain()).second) << e.domain();
}

}  // namespace
