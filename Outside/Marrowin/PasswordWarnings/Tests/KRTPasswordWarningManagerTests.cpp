/*
 * Runs KRTPasswordWarningManager over a saved account store in a temporary home directory, with a
 * TestScheduler that carries out queued work when a test tells it to. Tests save accounts, let the
 * scheduler go idle and then compare the warnings or change-password addresses the manager gives.
 * The fixture's verdict store is shared by that manager and the website managers some tests build,
 * so what one of them keeps the other can read. Small services defined here answer in place of
 * websites, and a recording logger takes the analytics events. Results arrive through callbacks
 * that write to local variables, so the scheduler has to run before those are read.
 */
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Crypto/Sha1.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordEvaluationsCacheStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

class PasswordWarningTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The override comes first, so that home paths worked out while the store, defaults and
        // manager are made fall in the temporary directory.
        outside::xdg::setHomeOverrideForTesting(home.path());
        KRTSavedAccountStore::Options options;
        options.directory = home / "store";
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        store = *KRTSavedAccountStore::makeWithOptions(options);
        defaults = *outside::Defaults::makeUnshared("warnings.test", home / "defaults");
        // The manager gets the same verdicts object that tests hand to other managers, which is
        // how findings made elsewhere reach it.
        manager = KRTPasswordWarningManager::make(store, nullptr, defaults, nullptr, verdicts);
    }
    // The shared logger and the home override belong to the process rather than to the fixture, so
    // they would carry over into the next test if they were left set.
    void TearDown() override {
        KRTAnalyticsLogger::setSharedLogger(nullptr);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    KRTSavedAccountPtr save(const std::string& user, const std::string& password, const std::string& site) {
        KRTSavedAccountPtr saved;
        // The callback stores the account through a reference to a local, so the scheduler has to
        // run before this method returns. If the callback is not reached, the result is null,
        // which callers can test for.
        store->saveUser(user, password, site, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        [&](KRTSavedAccountPtr a) { saved = std::move(a); });
        scheduler.runUntilIdle();
        return saved;
    }

    // (user, issue types, severity, hidden) of every warning, in the manager's order.
    std::vector<std::tuple<std::string, KRTPasswordWarningIssueTypes, KRTPasswordWarningSeverity, bool>> warnings(bool force = true) {
        std::vector<std::tuple<std::string, KRTPasswordWarningIssueTypes, KRTPasswordWarningSeverity, bool>> out;
        // With force set the warnings are computed anew; without it the manager may answer from
        // what it has cached. Tests pass false when they want to see whether a change elsewhere
        // made the cache refresh.
        manager->getAllWarningsForcingUpdate(force, [&](auto list, auto error) {
            EXPECT_FALSE(error);
            // The user name is dereferenced unchecked, which holds because save gives each account
            // one.
            for (const auto& w : *list) out.emplace_back(*w->savedAccount()->user(), w->issueTypes(), w->severity(), w->hasBeenHidden());
        });
        scheduler.runUntilIdle();
        return out;
    }

    // Members are destroyed in reverse order, so the scheduler and the temporary directory,
    // declared first, outlast the store, the defaults and the manager that use them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<outside::Defaults> defaults;
    // The website metadata store the manager reads the website checks' verdicts from.
    std::shared_ptr<KRTWebsiteVerdictStore> verdicts = KRTWebsiteVerdictStore::makeInMemory();
    std::shared_ptr<KRTPasswordWarningManager> manager;
};

}  // namespace

TEST_F(PasswordWarningTest, TheChangePasswordPageIsTheWellKnownOneOfTheSiteAsSaved) {
    // A site saved as a bare host gets https, while a scheme or port that was saved is kept, as
    // with http and 8123 in the last case.
    const struct {
        const char* site;
        const char* page;
    } cases[] = {
        {"shop.example", "https://shop.example/.well-known/change-password"},
        {"https://mail.example", "https://mail.example/.well-known/change-password"},
        {"http://account.localhost:8123", "http://account.localhost:8123/.well-known/change-password"},
    };
    for (const auto& c : cases) {
        const auto saved = save("ann", "Some-Long-Pass-1", c.site);
        ASSERT_TRUE(saved) << c.site;
        const auto page = manager->debugChangePasswordURLForSavedAccount(saved);
        ASSERT_TRUE(page) << c.site;
        EXPECT_EQ(page->absoluteString(), c.page);
    }
    // Without an account there is no address, and asking is not an error.
    EXPECT_FALSE(manager->debugChangePasswordURLForSavedAccount(nullptr));
}

namespace {

// Answers from a table of verdicts by site, counting what it was asked.
class TableReliabilityService : public KRTWebsitePasswordChangeURLReliabilityService {
public:
    // The keys are full change-password addresses, not bare hosts. An address without an entry is
    // answered as notSure.
    std::map<std::string, KRTWellKnownURLResponseCodeReliability> verdicts;
    // Addresses in the order they were asked, repeats included, so a test can tell both which
    // sites were asked and how often.
    std::vector<std::string> asked;
    // By the site's change-password address, as the real service judges it.
    void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) override {
        // A site that has no well-known address is looked up and recorded under its own address.
        const auto address = lumora_wellKnownChangePasswordURL(site).value_or(site).absoluteString();
        asked.push_back(address);
        const auto found = verdicts.find(address);
        // The answer goes through the main queue, so it reaches the manager only after this call
        // has returned. The verdict is copied into the closure, so changing the table later does
        // not alter an answer already queued.
        outside::dispatch::Queue::main()->async([completion, verdict = found == verdicts.end() ? KRTWellKnownURLResponseCodeReliability::notSure : found->second] {
            completion(verdict);
        });
    }
};

}  // namespace

TEST_F(PasswordWarningTest, AChangePasswordPageIsReliableOnlyOnceACheckFoundItSo) {
    using R = KRTWellKnownURLResponseCodeReliability;
    auto service = std::make_shared<TableReliabilityService>();
    service->verdicts = {{"https://good.example/.well-known/change-password", R::reliable},
                         {"https://bad.example/.well-known/change-password", R::unreliable},
                         {"http://unsure.example:8080/.well-known/change-password", R::notSure}};
    const auto good = save("ann", "Some-Long-Pass-1", "good.example");
    // Shares its site with ann's account, so the four accounts come to three addresses.
    const auto alsoGood = save("bob", "Some-Long-Pass-2", "good.example");
    const auto bad = save("cy", "Some-Long-Pass-3", "bad.example");
    const auto unsure = save("di", "Some-Long-Pass-4", "http://unsure.example:8080");
    // Before any check there is no verdict, so no page is offered even though its address could be
    // worked out.
    EXPECT_FALSE(manager->reliableChangePasswordURLForSavedAccount(good));

    auto check = [&] {
        // Starts empty, so a comparison with true or false also proves that the completion ran.
        std::optional<bool> changed;
        manager->checkPasswordChangeURLs({good, alsoGood, bad, unsure}, service, [&](bool c) { changed = c; });
        scheduler.runUntilIdle();
        return changed;
    };
    EXPECT_EQ(check(), std::optional<bool>(true));
    EXPECT_EQ(service->asked.size(), 3u) << "each site is asked once";
    ASSERT_TRUE(manager->reliableChangePasswordURLForSavedAccount(good));
    // bob's account gets the page from the verdict that was asked once for the site the two
    // accounts share.
    EXPECT_EQ(manager->reliableChangePasswordURLForSavedAccount(alsoGood)->absoluteString(), "https://good.example/.well-known/change-password");
    EXPECT_FALSE(manager->reliableChangePasswordURLForSavedAccount(bad));
    EXPECT_FALSE(manager->reliableChangePasswordURLForSavedAccount(unsure));

    // Within the refresh interval only the site left unsure is asked again.
    service->asked.clear();
    // The unsure site is asked and is unsure again, so nothing differs from before and the check
    // reports no change.
    EXPECT_EQ(check(), std::optional<bool>(false));
    EXPECT_EQ(service->asked, std::vector<std::string>{"http://unsure.example:8080/.well-known/change-password"});

    // Past it every site is asked again, and a verdict that turned counts as a change.
    scheduler.advance(std::chrono::seconds(static_cast<long>(KRTPasswordWarningManager::kChangePasswordURLRefreshInterval) + 1));
    service->asked.clear();
    service->verdicts["https://good.example/.well-known/change-password"] = R::unreliable;
    EXPECT_EQ(check(), std::optional<bool>(true));
    EXPECT_EQ(service->asked.size(), 3u);
    // A newer unreliable verdict replaces the reliable one, so the page is no longer offered.
    EXPECT_FALSE(manager->reliableChangePasswordURLForSavedAccount(good));
}

// The agent's maintenance judges the sites with a reliability manager of its own, keeping its
// verdicts in the website metadata store; the warning manager answers by those verdicts, and a later check of the warning
// manager within the refresh interval asks none of those sites again.
TEST_F(PasswordWarningTest, TheVerdictsTheMaintenanceKeptDecideWhichChangePasswordPagesAreReliable) {
    using R = KRTWellKnownURLResponseCodeReliability;
    struct Case {
        const char* site;
        // Empty means that the table gets no entry for the site, which the service then answers as
        // notSure.
        std::optional<R> maintenanceVerdict;
        bool reliable;
    };
    const Case cases[] = {
        {"good.example", R::reliable, true},
        {"bad.example", R::unreliable, false},
        {"unsure.example", R::notSure, false},
        {"unjudged.example", std::nullopt, false},
    };
    auto maintenance = std::make_shared<TableReliabilityService>();
    std::vector<KRTSavedAccountPtr> accounts;
    for (const auto& c : cases) {
        accounts.push_back(save(std::string("user-") + c.site, "Some-Long-Pass-9", c.site));
        if (c.maintenanceVerdict) maintenance->verdicts[std::string("https://") + c.site + "/.well-known/change-password"] = *c.maintenanceVerdict;
    }
    // The maintenance asks every site; the one it has no table entry for it is not sure about.
    auto agent = KRTWebsitePasswordChangeURLReliabilityManager::make(store, nullptr, verdicts, maintenance, true, 50, 2592000);
    bool checked = false;
    agent->checkPasswordChangeURLs(nullptr, [&] { checked = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return checked; }));
    // Accounts were added in the order of the cases, so one index stands for the same site in
    // both.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(manager->reliableChangePasswordURLForSavedAccount(accounts[i]).has_value(), cases[i].reliable) << cases[i].site;

    auto own = std::make_shared<TableReliabilityService>();
    bool ownChecked = false;
    manager->checkPasswordChangeURLs(accounts, own, [&](bool) { ownChecked = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return ownChecked; }));
    // The reliable and the unreliable verdict both count as settled and are not asked again. The
    // two sites that ended up unsure are asked, in the order their accounts were passed.
    EXPECT_EQ(own->asked, (std::vector<std::string>{"https://unsure.example/.well-known/change-password",
                                                    "https://unjudged.example/.well-known/change-password"}));
}

TEST(KRTPasswordWarningManagerStrength, WeakPasswords) {
    struct Case {
        const char* password;
        bool weak;
    };
    // Length alone does not decide. A long run of one letter and 14 digits in sequence are weak,
    // while 19 lower-case letters forming words pass, as do mixed passwords of 12 characters.
    // Common words remain weak with a digit swapped in or added, as in Passw0rd and password123.
    const Case cases[] = {
        {"", true},           {"abc", true},          {"Passw0rd", true},      {"password123", true},
        {"aaaaaaaaaaaaaaaa", true}, {"12345678901234", true}, {"correcthorsebattery", false},
        {"Tr0ub4dor&3x", false}, {"kX9#mQ2$vL7!", false}, {"abcdefghij", true},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTPasswordWarningManager::isWeakPassword(c.password), c.weak) << c.password;
}

TEST_F(PasswordWarningTest, WeakReusedAndCompromisedInPriorityOrder) {
    auto weak = save("weak", "abc", "a.example");
    save("reuse1", "Shared-Long-Pass-77", "b.example");
    save("reuse2", "Shared-Long-Pass-77", "c.example");
    save("same-site", "Site-Only-Pass-88", "login.d.example");
    save("same-site2", "Site-Only-Pass-88", "www.d.example");
    // Strong and used once, so the breach record added below is the only reason this account gets
    // a warning.
    save("fine", "Unique-Strong-Pass-99", "e.example");
    // One account on two websites of its own, its password nowhere else: not reuse.
    auto twoSites = save("two-sites", "Own-Two-Sites-Pass-55", "g.example");
    store->addAdditionalSite("m.example", twoSites, nullptr);
    scheduler.runUntilIdle();
    bool added = false;
    // The record is made for a password and names no account; the manager connects it with the
    // account called fine through the password they share.
    manager->debug_addPasswordBreachResultRecord("Unique-Strong-Pass-99", [&](bool ok) { added = ok; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(added);

    using W = std::tuple<std::string, KRTPasswordWarningIssueTypes, KRTPasswordWarningSeverity, bool>;
    // The compromised warning comes first with severity 1. The others share severity 2, and there
    // the weak one stands before the reused ones.
    EXPECT_EQ(warnings(), (std::vector<W>{
                              {"fine", KRTPasswordWarningIssueTypeCompromised, 1, false},
                              {"weak", KRTPasswordWarningIssueTypeWeak, 2, false},
                              {"reuse1", KRTPasswordWarningIssueTypeReused, 2, false},
                              {"reuse2", KRTPasswordWarningIssueTypeReused, 2, false},
                          }))
        << "the same password on two sites of one domain, or on one account's two websites, is not reuse";

    EXPECT_TRUE(manager->hasUnacknowledgedHighPriorityWarnings());
    // Acknowledging clears the flag but leaves the warnings themselves in place, as the lookups
    // below show.
    manager->acknowledgeHighPriorityWarnings();
    EXPECT_FALSE(manager->hasUnacknowledgedHighPriorityWarnings());

    // Hiding does not remove a warning: the weak one stays at index 1 of the list and only its
    // hidden flag turns true.
    store->saveHideMarker(KRTPasswordWarningHideMarker(KRTPasswordWarningIssueTypeWeak), weak, nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(std::get<3>(warnings(false)[1]), true) << "the store's change refreshes the cache";

    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(false);
    // Of the four warnings the weak one and the two reused ones remain.
    EXPECT_EQ(warnings().size(), 3u) << "no compromised warnings while breach detection is off";
    // Switched back on so that the setting is not left off for whatever runs next.
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(true);
}

// A password on an account's own two websites and on a second account at one of them: the
// second account has it on another domain too, the first none beyond its own.
TEST_F(PasswordWarningTest, ReuseCountsOnlyDomainsBeyondTheAccountsOwn) {
    auto twoSites = save("two-sites", "Own-Two-Sites-Pass-55", "h.example");
    store->addAdditionalSite("n.example", twoSites, nullptr);
    scheduler.runUntilIdle();
    save("other", "Own-Two-Sites-Pass-55", "login.n.example");
    save("alone", "Unique-Strong-Pass-99", "q.example");
    using W = std::tuple<std::string, KRTPasswordWarningIssueTypes, KRTPasswordWarningSeverity, bool>;
    // The account called other belongs to n.example, and its password is also used at h.example, a
    // domain it does not have, so it is reused. For two-sites the only other use is at n.example,
    // which is one of its own domains, so it gets no warning.
    EXPECT_EQ(warnings(), (std::vector<W>{{"other", KRTPasswordWarningIssueTypeReused, 2, false}}));
}

namespace {

struct RecordingAnalytics : KRTAnalyticsLogger {
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    // The payload function is called at once and its result kept, so an event holds the counts as
    // they were when it was reported.
    void sendEvent(std::string_view name, const std::function<outside::Value::Dictionary()>& makePayload) override {
        events.emplace_back(std::string(name), outside::Value(makePayload()));
    }
    std::vector<std::pair<std::string, outside::Value>> events;
};

}  // namespace

TEST_F(PasswordWarningTest, AnalyticsTellTheCountsOfEachComputationOnceAndNeverComputeThemselves) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    KRTAnalyticsLogger::setSharedLogger(analytics);
    save("weak", "abc", "a.example");
    save("reuse1", "Shared-Long-Pass-77", "b.example");
    save("reuse2", "Shared-Long-Pass-77", "c.example");
    // Nothing has been computed yet, so there is nothing to tell, and reporting must not start a
    // computation to find out.
    manager->reportAnalyticsIfNecessary();
    EXPECT_TRUE(analytics->events.empty());

    bool warmed = false;
    // Pre-warming computes the warnings without handing them over, which is enough for a report to
    // follow.
    manager->preWarmWarningsWithCompletionHandler([&] { warmed = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(warmed);
    manager->reportAnalyticsIfNecessary();
    // The second call adds no event, because the counts of this computation have already been
    // told.
    manager->reportAnalyticsIfNecessary();
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].first, KRTPasswordWarningManager::kAnalyticsEventName);
    EXPECT_EQ(analytics->events[0].second,
              outside::Value(outside::Value::Dictionary{{"numberOfWarnings", std::int64_t(3)}, {"numberOfWeakPasswords", std::int64_t(1)},
                                                        {"numberOfReusedPasswords", std::int64_t(2)},
                                                        {"numberOfCompromisedPasswords", std::int64_t(0)}}));

    save("weak2", "xyz", "d.example");
    // The forced request is a new computation with a second weak account, so the counts rise from
    // 3 to 4 and may be reported again.
    EXPECT_EQ(warnings().size(), 4u);
    manager->reportAnalyticsIfNecessary();
    ASSERT_EQ(analytics->events.size(), 2u);
    EXPECT_EQ(*analytics->events[1].second.asDictionary()->at("numberOfWarnings").asInt64(), 4);
}

TEST_F(PasswordWarningTest, AWarningTellsWhetherItsAccountIsTheOnlyOneOfItsDomain) {
    save("alone", "abc", "a.example");
    save("first", "abd", "login.b.example");
    // This password is strong and unique, so the account gets no warning, yet it shares the domain
    // b.example with first.
    save("second", "Unique-Strong-Pass-98", "www.b.example");
    // The host b.example.org contains the text b.example but lies in another domain, so this
    // account is the only one of its own.
    save("other", "abe", "b.example.org");
    std::map<std::string, bool> onlyOfDomain;
    manager->getAllWarningsForcingUpdate(true, [&](auto list, auto) {
        for (const auto& w : *list) onlyOfDomain[*w->savedAccount()->user()] = w->savedAccountIsOnlySavedAccountForHighLevelDomain();
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(onlyOfDomain, (std::map<std::string, bool>{{"alone", true}, {"first", false}, {"other", true}}))
        << "an account without a warning still counts for its domain";
}

namespace {

// Answers the endpoints of one site, at once.
class OneSiteEndpointsService final : public KRTWebsitePasskeyEndpointsService {
public:
    // The base class needs a session configuration and limits, but the fetch is overridden below,
    // so the answers here do not come from a request.
    OneSiteEndpointsService() : KRTWebsitePasskeyEndpointsService(outside::URLSessionConfiguration::ephemeral(), 2048, 65536, std::chrono::seconds(6)) {}
    void fetchPasskeyEndpoints(const outside::URL& site, Completion completion) override {
        // The host is compared as an optional, so a site without a host also gets the empty
        // answer.
        completion(site.host() == std::optional<std::string>("keys.example")
                       ? std::optional(KRTWebsitePasskeyEndpoints{outside::URL::parse("https://keys.example/new"), outside::URL::parse("https://keys.example/all")})
                       : std::nullopt);
    }
};

}  // namespace

TEST_F(PasswordWarningTest, WarningsCarryWhatTheirSitesNamedOfTheirPasskeysOnceAManagerTellsIt) {
    save("ann", "abc", "keys.example");
    save("bob", "abd", "plain.example");
    // The availability manager keeps what it finds in the shared verdict store, but the warning
    // manager does not use it until it is given this manager.
    auto availability = KRTWebsitePasskeyAvailabilityManager::make(store, verdicts, std::make_shared<OneSiteEndpointsService>(), 10, 3600);
    bool checked = false;
    availability->checkWebsitePasskeyAvailability(nullptr, [&] { checked = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(checked);

    auto enrolmentPages = [&](bool force) {
        std::map<std::string, std::string> pages;
        manager->getAllWarningsForcingUpdate(force, [&](auto list, auto) {
            for (const auto& w : *list) {
                const auto& info = w->websitePasskeyAvailabilityInfo();
                // Tells apart a site about which nothing is known, a site with information but no
                // enrolment address, and a site that named one.
                pages[*w->savedAccount()->user()] = !info ? "none" : info->enrollURL ? info->enrollURL->absoluteString() : "no enrolment";
            }
        });
        scheduler.runUntilIdle();
        return pages;
    };
    // The forced request leaves warnings without passkey information in the cache, which the
    // unforced request below would return if setting the availability manager did not discard
    // them.
    EXPECT_EQ(enrolmentPages(true), (std::map<std::string, std::string>{{"ann", "none"}, {"bob", "none"}}));
    manager->setWebsitePasskeyAvailabilityManager(availability);
    EXPECT_EQ(enrolmentPages(false), (std::map<std::string, std::string>{{"ann", "https://keys.example/new"}, {"bob", "none"}}))
        << "the cached warnings are made again";
}

TEST_F(PasswordWarningTest, PasswordsInTheChosenBreachedListAreCompromised) {
    save("listed", "Listed-Strong-Pass-41", "a.example");
    save("unlisted", "Unlisted-Strong-Pass-42", "b.example");
    // Builds one line of a breached password list: the upper-case SHA-1 hash, a colon, the count
    // and a newline.
    const auto sha1Line = [](std::string_view password, int count) {
        std::string hex = outside::hexEncode(outside::crypto::sha1(outside::crypto::asBytes(password)));
        for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return hex + ":" + std::to_string(count) + "\n";
    };
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the manager reads the file.
        std::ofstream(home / "breached.txt") << sha1Line("Listed-Strong-Pass-41", 3);
    }
    EXPECT_TRUE(warnings().empty()) << "no list is chosen";
    EXPECT_TRUE(KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled());
    EXPECT_FALSE(KRTPasswordBreachSettings::isCheckingPasswordsAgainstBreaches()) << "on, but nothing to check against";

    KRTPasswordBreachSettings::setBreachedPasswordListPath(home / "breached.txt");
    // Checking needs both the setting and a chosen list; the setting alone was not enough above.
    EXPECT_TRUE(KRTPasswordBreachSettings::isCheckingPasswordsAgainstBreaches());
    using W = std::tuple<std::string, KRTPasswordWarningIssueTypes, KRTPasswordWarningSeverity, bool>;
    EXPECT_EQ(warnings(), (std::vector<W>{{"listed", KRTPasswordWarningIssueTypeCompromised, 1, false}}));

    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(false);
    // The list is still chosen here, so it is the setting alone that removes the warning.
    EXPECT_TRUE(warnings().empty()) << "breach detection is off";
    EXPECT_FALSE(KRTPasswordBreachSettings::isCheckingPasswordsAgainstBreaches());
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(true);

    // The list replaced in place: what it says now counts, not what was found in the old one.
    {
        // Opening the same path again replaces its content, so the list now names only the other
        // password while the chosen path stays the same.
        std::ofstream(home / "breached.txt") << sha1Line("Unlisted-Strong-Pass-42", 1234);
    }
    EXPECT_EQ(warnings(), (std::vector<W>{{"unlisted", KRTPasswordWarningIssueTypeCompromised, 1, false}}));

    KRTPasswordBreachSettings::setBreachedPasswordListPath(home / "missing.txt");
    // The request still succeeds with an empty list, since the helper expects no error from the
    // manager.
    EXPECT_TRUE(warnings().empty()) << "a list that cannot be read finds nothing";
    // Passing no path withdraws the choice, which reads back as empty.
    KRTPasswordBreachSettings::setBreachedPasswordListPath(std::nullopt);
    EXPECT_FALSE(KRTPasswordBreachSettings::breachedPasswordListPath());
}

TEST_F(PasswordWarningTest, ClearingTheProcesssEvaluationsCacheMakesTheManagerWorkItsWarningsOutAfresh) {
    save("weak", "abc", "a.example");
    auto firstWarning = [&] {
        KRTPasswordWarningPtr first;
        // Asks without forcing, so the manager may hand out what it kept. A missing or empty list
        // gives null.
        manager->getAllWarningsForcingUpdate(false, [&](auto list, auto) { first = list && !list->empty() ? list->front() : nullptr; });
        scheduler.runUntilIdle();
        return first;
    };
    const auto kept = firstWarning();
    ASSERT_TRUE(kept);
    // Warnings are compared by pointer: the same object means the kept result was used, while a
    // recomputation would give another object with equal content.
    ASSERT_EQ(firstWarning(), kept) << "the evaluations are kept between requests";

    const struct {
        bool forTesting;
        bool keptAfter;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forTesting);
        const auto before = firstWarning();
        bool cleared = false;
        KRTPasswordEvaluationsCacheStore(c.forTesting, outside::dispatch::Queue::makeSerial("evaluations.test")).clearAllPasswordEvaluations([&] {
            cleared = true;
        });
        // The completion sets a local flag, so the scheduler must run within the same pass of the
        // loop.
        scheduler.runUntilIdle();
        EXPECT_TRUE(cleared);
        const auto after = firstWarning();
        ASSERT_TRUE(after);
        EXPECT_EQ(after == before, c.keptAfter);
        // Whether it was kept or computed again, the finding itself is the same, since the account
        // did not change.
        EXPECT_EQ(after->issueTypes(), KRTPasswordWarningIssueTypeWeak);
    }
}

TEST_F(PasswordWarningTest, GroupPasswordCheck) {
    auto a = save("a", "Pass-One-Long-1", "a.example");
    auto b = save("b", "Pass-Two-Long-2", "b.example");
    auto c = save("c", "Pass-One-Long-1", "c.example");
    // Account c has the password of a, so a group containing c matches. With b alone, or with an
    // empty group, no member shares it.
    EXPECT_TRUE(manager->savedAccountsFromGroup({b, c}, a));
    EXPECT_FALSE(manager->savedAccountsFromGroup({b}, a));
    EXPECT_FALSE(manager->savedAccountsFromGroup({}, a));
}

TEST(KRTPasswordWarning, AWrongSavedPasswordSupersedesItsStrengthAndReuseFindings) {
    using Info = KRTAutomaticSecurityUpgradeInfo;
    using Code = KRTAutomaticPasswordChangeErrorCode;
    // This record and the next differ only in their error code, so differing results come from the
    // code and not from the date or the flag.
    const Info wrong{true, Code{Code::invalidSavedCredentialsRawValue}, outside::Date{5}};
    const Info otherError{true, Code{101}, outside::Date{5}};
    constexpr auto weak = KRTPasswordWarningIssueTypeWeak;
    constexpr auto reused = KRTPasswordWarningIssueTypeReused;
    constexpr auto compromised = KRTPasswordWarningIssueTypeCompromised;
    struct Case {
        const char* what;
        std::optional<Info> info;
        KRTPasswordWarningIssueTypes issues;
        KRTPasswordWarningIssueTypes surviving;
        bool superseded;
    };
    // A record of wrong credentials takes away weak and reused but leaves compromised. The warning
    // is superseded only when nothing is left: compromised with weak keeps compromised, so it
    // still stands. An error with another code changes nothing.
    const Case cases[] = {
        {"nothing recorded", std::nullopt, weak | reused, weak | reused, false},
        {"another error", otherError, weak, weak, false},
        {"wrong password, weak", wrong, weak, 0, true},
        {"wrong password, reused", wrong, reused, 0, true},
        {"wrong password, compromised", wrong, compromised, compromised, false},
        {"wrong password, compromised and weak", wrong, compromised | weak, compromised, false},
    };
    for (const auto& c : cases) {
        // The account is built directly, without a store, and the findings are passed to the
        // warning, so the password's real strength plays no part.
        KRTSavedAccount::Fields f;
        f.user = "ann";
        f.password = "abc";
        f.uniqueIdentifier = "00000000-0000-0000-0000-000000000001";
        f.automaticSecurityUpgradeInfo = c.info;
        const KRTPasswordWarning warning(KRTSavedAccount::make(std::move(f)), c.issues);
        EXPECT_EQ(warning.issueTypesSurvivingInvalidSavedCredentials(), c.surviving) << c.what;
        EXPECT_EQ(warning.isSupersededByInvalidSavedCredentials(), c.superseded) << c.what;
        // The findings as given stay readable; only the surviving set is reduced.
        EXPECT_EQ(warning.issueTypes(), c.issues) << c.what;
    }
}
