/*
 * Checks the state object behind the popover and the menu-bar extra: which items it lists, which
 * accounts it suggests for the app in front, which codes it shows and which links it gives. A test
 * changes a store or one of the state's properties, lets the fixture's TestScheduler run until
 * idle, and reads the published properties. Reading before the scheduler runs shows what is done
 * at once and what is left to a task. Services are replaced by recording or holding substitutes,
 * and a test that needs a different one must set it before calling `make`.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Lockwell/ZadoDiroveroz/Tests/ZadoDiroverozTestAccounts.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/Error.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Desktop/WordList.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/FileManagerExtras.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace std::chrono_literals;

namespace {

using zadodiroveroz_testing::memoryAccount;

// Reduces accounts to their user names, so that a failed comparison prints a readable list and
// checks order as well as membership.
std::vector<std::string> users(const std::vector<VXAccount>& accounts) { return zadodiroveroz_testing::userNames(accounts); }

// Whole days from the moment at which the fixture's clock starts: day(0) is 800000000 and day(1)
// is 800086400. Larger numbers mean newer accounts.
outside::Date day(int n) { return outside::Date{800000000.0 + 86400.0 * n}; }

// The identifier doubles as the user name, so lists of user names tell the accounts apart. The two
// flags make the records that the lists must leave out: never-save markers, and recovery keys in
// the menu-bar extra.
VXAccount saved(const std::string& id, const std::string& host, std::optional<outside::Date> created = std::nullopt,
                std::optional<outside::Date> lastUsed = std::nullopt, bool neverSave = false, bool recoveryKey = false) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = id;
    fields.user = id;
    fields.password = "pw-" + id;
    outside::marrowin::ProtectionSpace space;
    space.host = host;
    fields.protectionSpaces = {space};
    fields.creationDate = created;
    fields.lastUsedDate = lastUsed;
    fields.userIsNeverSaveMarker = neverSave;
    fields.isDiskwardRecoveryKey = recoveryKey;
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// An account without a user name becomes an empty string and a network gets the prefix "wifi:", so
// a network cannot pass for an account of the same name.
std::vector<std::string> users(const std::vector<VXItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.account() ? item.account()->userName().value_or("") : "wifi:" + item.wifi()->ssid);
    return out;
}

// Stands in for the desktop's icon lookup. It records each request in order, which lets a test
// tell a cached answer from a new one.
class CountingIconService final : public outside::desktop::ApplicationIconService {
public:
    std::optional<outside::desktop::IconImage> prepareImage(std::string_view bundleIdentifier,
                                                            const outside::desktop::IconImageDescriptor&) const override {
        requests.emplace_back(bundleIdentifier);
        // The Messages app gets an image with a path and a size but no bitmap, the placeholder
        // case. Other apps get one with a single-pixel bitmap, which counts as a real icon.
        if (bundleIdentifier == KRTMessagesAppApplicationIdentifier) return outside::desktop::IconImage{"/icons/m.png", std::nullopt, 32, 32};
        return outside::desktop::IconImage{"/icons/mail.png", outside::desktop::IconBitmap{1, 1, {0xffffffffu}}, 32, 32};
    }
    // Mutable because the interface declares the lookup const, yet the substitute has to record
    // it.
    mutable std::vector<std::string> requests;
};

// Holds the world a state lives in: clock, stores, inbox and services. `scheduler` is declared
// first, so it is destroyed last and outlives everything that may have queued work on it.
class ZadoDiroverozStateTest : public ::testing::Test {
protected:
    ZadoDiroverozStateTest() {
        inbox = *outside::desktop::OneTimeCodeInbox::open({environment.home() / "inbox", 0ns});
        // The code provider reads a saved-account store of its own, in a separate directory.
        // Accounts given to `setAccounts` do not enter it, and the one the code test saves here
        // stays out of the lists.
        KRTSavedAccountStore::Options storeOptions;
        storeOptions.directory = environment.home() / "codes-vaultring";
        storeOptions.externalChangePollInterval = 0ns;
        XJAppAutoFillOneTimeCodeProvider::Environment env;
        env.inbox = inbox;
        codeStore = *KRTSavedAccountStore::makeWithOptions(storeOptions);
        env.savedAccountStore = codeStore;
        env.sharedDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", environment.home() / "defaults");
        // The registry is pointed at an empty applications directory inside the mock home, so the
        // applications installed on the test machine play no part.
        std::filesystem::create_directories(environment.home() / "apps");
        env.applicationRegistry = std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{environment.home() / "apps"}, environment.home() / "apps" / "elections.json");
        env.autoFillUsesSystemPasswordStore = [] { return true; };
        env.makeWordList = [](const std::string&) -> outside::Result<std::shared_ptr<const outside::desktop::WordList>> {
            return outside::desktop::WordList::withWords({"HELLO"});
        };
        env.localeIdentifier = "en_US";
        services.oneTimeCodeProvider = XJAppAutoFillOneTimeCodeProvider::initWithOptions(0, env);
        // Ties the app to shop.example, which is how a code generator saved for that site comes to
        // be offered when com.example.Shop is in front.
        services.oneTimeCodeProvider->setTestAssociatedDomainTable({{"com.example.Shop", {"shop.example"}}});
        // Each request is recorded before it is answered or held, so the number of requests tells
        // how many suggestion tasks have asked.
        services.approvedWebcredshareEntries = [this](const std::optional<std::string>& appID,
                                                      std::function<void(XJWebcredshareDatabaseEntryList)> completion) {
            entryRequests.push_back(appID);
            // With the switch on, the completion is stored and not called. The task that asked
            // stays unfinished until the test calls the stored function, which makes overlapping
            // updates reproducible.
            if (holdEntries) {
                heldEntries.push_back(completion);
                return;
            }
            completion(entries);
        };
        services.iconService = icons;
        scheduler.runUntilIdle();
    }
    ~ZadoDiroverozStateTest() override {
        // Dropping the services first releases the provider and the closures that capture the
        // fixture. The scheduler then runs what is left while the members still exist.
        services = {};
        scheduler.runUntilIdle();
    }

    // Returns after the state's initial work has run, so tests begin from a settled list. If
    // entries are being held, the first suggestion task is still waiting when this returns.
    std::shared_ptr<VXZadoDiroverozState> make(bool menuBarExtra) {
        auto state = VXZadoDiroverozState::make(menuBarExtra, services);
        scheduler.runUntilIdle();
        return state;
    }
    // Replaces the whole account list and lets observers finish. States that already exist are
    // refreshed too, as several tests rely on.
    void setAccounts(std::vector<VXAccount> accounts) {
        environment.accountStore()->accounts.set(std::move(accounts));
        scheduler.runUntilIdle();
    }
    // The service number decides whether an entry stands for app links or for web credentials, the
    // difference the vendor-app test turns on.
    static XJWebcredshareDatabaseEntry entry(const std::string& domain, std::int64_t service) {
        return *XJWebcredshareDatabaseEntry::_initWithDomain(domain, "TEAM.app", service, true);
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    LockwellMockEnvironment environment{0};
    // Declared after `environment`, whose stores it makes current, so it is undone before that
    // environment is destroyed.
    VXDependencyStoreProxy::Scope scope{environment.storesProxy()};
    std::shared_ptr<outside::desktop::OneTimeCodeInbox> inbox;
    std::shared_ptr<KRTSavedAccountStore> codeStore;
    std::shared_ptr<CountingIconService> icons = std::make_shared<CountingIconService>();
    VXZadoDiroverozState::Services services;
    XJWebcredshareDatabaseEntryList entries;
    std::vector<std::optional<std::string>> entryRequests;
    bool holdEntries = false;
    // Completions in the order in which they were asked for. The front one belongs to the oldest
    // task.
    std::vector<std::function<void(XJWebcredshareDatabaseEntryList)>> heldEntries;
};

// Follows one popover through its search: the full list, a finished search, a superseded one, a
// rerun after the networks change, and the return to the full list.
TEST_F(ZadoDiroverozStateTest, ThePopoverListsEveryAccountButNeverSaveMarkersAndSearchesAccountsAndNetworks) {
    setAccounts({memoryAccount("ann", "alpha.example"), saved("never", "never.example", std::nullopt, std::nullopt, true), memoryAccount("bob", "beta.example")});
    VXWiFiNetwork network;
    network.id = {"net-1"};
    network.ssid = "annex";
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {network});
    auto state = make(false);
    EXPECT_EQ(users(state->listedItems.get()), (std::vector<std::string>{"ann", "bob"})) << "the store's order, without the marker";

    state->searchText.set("ann");
    // Read before the scheduler runs. The highlight follows the results and not the typing, so a
    // row is not marked for text it was not found by.
    EXPECT_EQ(state->highlightSearchText.get(), "") << "results come from the search once it finishes";
    scheduler.runUntilIdle();
    std::vector<VXItem> candidates{VXItem(memoryAccount("ann", "alpha.example")), VXItem(memoryAccount("bob", "beta.example")), VXItem(network)};
    // The expectation comes from the same filter over hand-made candidates, so the order of
    // matches is left to the filter. The marker is missing from the candidates because it may not
    // be found either.
    EXPECT_EQ(state->listedItems.get(), environment.itemStoreManager()->filter(candidates, "ann"));
    EXPECT_EQ(state->highlightSearchText.get(), "ann");

    // A newer search supersedes a running one; a change of the networks re-runs the search.
    state->searchText.set("bob");
    // Both texts are set without running the scheduler in between, so the search for "bob" is
    // still pending when "annex" replaces it.
    state->searchText.set("annex");
    scheduler.runUntilIdle();
    EXPECT_EQ(state->highlightSearchText.get(), "annex");
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {});
    scheduler.runUntilIdle();
    // The query is unchanged and just the network is gone from the candidates, so the equality
    // shows that the search ran again on its own.
    EXPECT_EQ(state->listedItems.get(), environment.itemStoreManager()->filter({candidates[0], candidates[1]}, "annex"));

    state->searchText.set("");
    // No scheduler run comes before this check: clearing the text restores the list synchronously,
    // unlike setting one.
    EXPECT_EQ(state->highlightSearchText.get(), "") << "cleared at once";
    EXPECT_EQ(users(state->listedItems.get()), (std::vector<std::string>{"ann", "bob"}));
}

// The published properties announce every assignment, an equal value too: a refresh that
// empties an empty suggestion list is heard by the exported publisher. The search text's own
// action still relists only on a change.
TEST_F(ZadoDiroverozStateTest, EveryAssignmentOfAPublishedPropertyIsAnnounced) {
    setAccounts({memoryAccount("ann", "alpha.example")});
    auto state = make(false);
    scheduler.runUntilIdle();
    // The observers are attached after the state has settled, so the three counters start from
    // zero without the notifications of its creation.
    int suggestions = 0, lists = 0, searches = 0;
    auto heardSuggestions = state->suggestedAccounts.observe([&](const auto&, const auto&) { ++suggestions; });
    auto heardLists = state->listedItems.observe([&](const auto&, const auto&) { ++lists; });
    auto heardSearches = state->searchText.observe([&](const auto&, const auto&) { ++searches; });
    state->suggestedAccounts.set({});
    // The list is empty before either call, so both assign an equal value, and both must be heard.
    state->suggestedAccounts.set({});
    EXPECT_EQ(suggestions, 2);
    state->searchText.set("");
    scheduler.runUntilIdle();
    // Assigning "" over "" is announced once, yet the list count stays 0: the announcement and the
    // relisting are decided separately.
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(lists, 0) << "an unchanged search does not relist";
    setAccounts({memoryAccount("ann", "alpha.example")});
    scheduler.runUntilIdle();
    EXPECT_GE(lists, 1) << "the same accounts again are listed again";
    // Two came from the explicit assignments above, so a third must come from the refresh. A lower
    // bound is used because the number of refreshes is not part of the rule.
    EXPECT_GE(suggestions, 3) << "and the suggestions emptied again";

    // So is the served application's identity.
    int identities = 0;
    const auto count = [&identities](const auto&, const auto&) { ++identities; };
    const outside::Subscription heardIdentity[] = {state->appID.observe(count), state->localizedAppName.observe(count),
                                                   state->unlocalizedAppName.observe(count), state->associatedDomains.observe(count)};
    for (int round = 0; round < 2; ++round) {
        state->appID.set("com.example.Shop");
        state->localizedAppName.set("Shop");
        state->unlocalizedAppName.set("ShopApp");
        state->associatedDomains.set({"shop.example"});
    }
    scheduler.runUntilIdle();
    // Four properties in two rounds make 8. The second round repeats the values of the first, so
    // suppressing equal values would give 4.
    EXPECT_EQ(identities, 8);
}

// With no app to match, the short list holds at most five accounts, newest first.
TEST_F(ZadoDiroverozStateTest, TheMenuBarShortListTakesTheNewestAccountsUpToFive) {
    struct Case {
        const char* name;
        std::vector<VXAccount> accounts;
        std::vector<std::string> listed;
    };
    // The undated cases fit a repeated pick in which a later account replaces the current choice
    // only if both are dated and its date is newer. From undated, day 1, day 2 the first pick
    // stays undated, then day 2 beats day 1. From day 1, undated, day 2 the picks are day 2, day
    // 1, and undated last.
    const Case cases[] = {
        {"fewer than five: all of them, newest first",
         {memoryAccount("a", "a.example", day(1)), memoryAccount("b", "b.example", day(3)), memoryAccount("c", "c.example", day(2))}, {"b", "c", "a"}},
        {"five of seven",
         {memoryAccount("a", "a.example", day(1)), memoryAccount("b", "b.example", day(2)), memoryAccount("c", "c.example", day(3)), memoryAccount("d", "d.example", day(4)),
          memoryAccount("e", "e.example", day(5)), memoryAccount("f", "f.example", day(6)), memoryAccount("g", "g.example", day(7))},
         {"g", "f", "e", "d", "c"}},
        {"equal dates: the earlier in the store first", {memoryAccount("a", "a.example", day(1)), memoryAccount("b", "b.example", day(1))}, {"a", "b"}},
        {"an account without a date is taken only when it comes first",
         {memoryAccount("undated", "u.example"), memoryAccount("a", "a.example", day(1)), memoryAccount("b", "b.example", day(2))}, {"undated", "b", "a"}},
        {"a dated pick is not replaced by an undated account",
         {memoryAccount("a", "a.example", day(1)), memoryAccount("undated", "u.example"), memoryAccount("b", "b.example", day(2))}, {"b", "a", "undated"}},
        {"recovery keys never appear unless pinned",
         {saved("key", "disk.example", day(9), std::nullopt, false, true), memoryAccount("a", "a.example", day(1))}, {"a"}},
    };
    for (const auto& c : cases) {
        // The accounts are in place before the state is made, so each case tests the first listing
        // of a new state.
        setAccounts(c.accounts);
        auto state = make(true);
        EXPECT_EQ(users(state->listedItems.get()), c.listed) << c.name;
        // Without a search or matches, the visible list and the stored short list have to agree.
        EXPECT_EQ(users(state->menuBarExtraAccounts.get()), c.listed) << c.name;
    }
}

// The same matches are shown in two ways: the popover has a separate suggestions section, while
// the menu-bar extra puts them at the top of its one list.
TEST_F(ZadoDiroverozStateTest, TheAppsMatchesAreSuggestedInThePopoverAndPinnedAtTheHeadOfTheMenuBarList) {
    // Creation and last use are set to pull apart: "new" is the newest by creation but no match,
    // and "shop-often" was used on day 8 against day 3 for "shop-rare".
    setAccounts({memoryAccount("old", "other.example", day(1)), saved("shop-rare", "shop.example", day(2), day(3)),
                 saved("shop-often", "login.shop.example", day(3), day(8)), memoryAccount("shop-mock", "shop.example", day(4)),
                 memoryAccount("new", "new.example", day(9))});
    auto popover = make(false);
    // The host differs from both saved ones. That shop.example and login.shop.example are found
    // anyway shows that subdomains of one site match each other.
    popover->associatedDomains.set({"www.shop.example"});
    scheduler.runUntilIdle();
    // In the popover the matches keep the store's order, so last use does not move "shop-often" to
    // the front here.
    EXPECT_EQ(users(popover->suggestedAccounts.get()), (std::vector<std::string>{"shop-rare", "shop-often", "shop-mock"}));
    EXPECT_TRUE(popover->showsSuggestions());

    auto menuBar = make(true);
    menuBar->associatedDomains.set({"www.shop.example"});
    scheduler.runUntilIdle();
    EXPECT_TRUE(menuBar->suggestedAccounts.get().empty()) << "the menu-bar list shows the matches itself";
    EXPECT_EQ(users(menuBar->listedItems.get()), (std::vector<std::string>{"shop-often", "shop-rare", "shop-mock", "new", "old"}))
        << "matches by last use (never used last), then the newest others";

    // Seven matches: all seven and no others.
    std::vector<VXAccount> many;
    // m0 is the oldest and m6 the newest of the matches, and none has a last use. The expected
    // order m0 to m6 shows that such matches keep the store's order and are not sorted by
    // creation.
    for (int i = 0; i < 7; ++i) many.push_back(memoryAccount("m" + std::to_string(i), "shop.example", day(i)));
    many.push_back(memoryAccount("z", "z.example", day(20)));
    setAccounts(many);
    // The limit of five applies to filling up, not to matches. "z" is the newest account of all,
    // but with seven matches no place is left for others.
    EXPECT_EQ(users(menuBar->listedItems.get()), (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5", "m6"}));
}

// One entry is of the app-links kind and one of the web-credentials kind. The vendor's own app may
// use the second alone, while another app gets accounts for both.
TEST_F(ZadoDiroverozStateTest, VendorAppsMatchThroughTheirWebCredentialEntriesOnly) {
    entries = {entry("shop.example", XJWebcredshareDatabaseEntry::serviceAppLinks), entry("bank.example", XJWebcredshareDatabaseEntry::serviceWebCredentials)};
    setAccounts({memoryAccount("shopper", "shop.example"), memoryAccount("banker", "bank.example")});
    struct Case {
        const char* appID;
        std::vector<std::string> suggested;
    };
    for (const Case& c : {Case{"com.zantic.Notes", {"banker"}}, Case{"com.example.Other", {"shopper", "banker"}}}) {
        auto state = make(false);
        state->appID.set(c.appID);
        scheduler.runUntilIdle();
        EXPECT_EQ(users(state->suggestedAccounts.get()), c.suggested) << c.appID;
        // Checks that the entries were requested for the app now in front, not for the one of the
        // previous case.
        EXPECT_EQ(entryRequests.back(), std::optional<std::string>(c.appID));
    }
}

// Gives the state two sources of hints, the page open in the browser and the browser's own name,
// and an account for each, so the result shows which source was used.
TEST_F(ZadoDiroverozStateTest, ABrowserInFrontIsAskedForItsPageAndAFailedAnswerLeavesTheOtherHints) {
    setAccounts({memoryAccount("banker", "bank.example"), saved("chromer", "chrome.example")});
    std::vector<std::filesystem::path> asked;
    std::optional<outside::Result<outside::URL>> answer;
    // Installed before `make`. The function reads `answer` when called, so the test can change the
    // reply between two updates of the same state.
    services.currentActiveTabURL = [&](const std::filesystem::path& path, std::function<void(outside::Result<outside::URL>)> completion) {
        asked.push_back(path);
        completion(*answer);
    };
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { logged.push_back(record.message); });
    outside::desktop::RunningApplication browser{"com.google.Chrome", "Google Chrome", "/apps/chrome", false};

    answer = *outside::URL::parse("https://www.bank.example/sign-in");
    auto state = make(false);
    state->setRunningApplication(browser);
    scheduler.runUntilIdle();
    EXPECT_EQ(asked, (std::vector<std::filesystem::path>{"/apps/chrome"}));
    // "chromer" would match the browser's name. Its absence shows that a page address replaces the
    // name hints instead of adding to them.
    EXPECT_EQ(users(state->suggestedAccounts.get()), (std::vector<std::string>{"banker"})) << "the page's accounts, not the browser's";

    // The query now answers with an error. The suggestions must move from "banker" to "chromer",
    // so the result of the earlier page may not linger either.
    answer = outside::Result<outside::URL>(outside::Error::withDescription("test", 1, "no automation"));
    state->setRunningApplication(outside::desktop::RunningApplication{"com.google.Chrome", "Chrome", "/apps/chrome", false});
    scheduler.runUntilIdle();
    EXPECT_EQ(users(state->suggestedAccounts.get()), (std::vector<std::string>{"chromer"})) << "made from the app's names alone";
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Could not fetch URL for browser: no automation"), logged.end());

    // A terminated browser, or an app that is no browser, is not asked.
    asked.clear();
    // The last field marks the application as terminated. It is the same browser as before, so
    // that flag is what keeps it from being asked.
    state->setRunningApplication(outside::desktop::RunningApplication{"com.google.Chrome", "Chrome", "/apps/chrome", true});
    state->setRunningApplication(outside::desktop::RunningApplication{"com.example.Shop", "Shop", "/apps/shop", false});
    scheduler.runUntilIdle();
    EXPECT_TRUE(asked.empty());
    // The sink captures the local `logged`, so it has to be taken off before the test returns.
    outside::log::setSinkForTesting(nullptr);
}

// The counterpart of the test before: with no query supplied, the state falls back on its own,
// which asks through the desktop.
TEST_F(ZadoDiroverozStateTest, WithoutAQueryOfItsOwnTheStateAsksTheBrowserInFrontThroughTheDesktop) {
    // No browser publishes its page in this session: the state's own question fails, is
    // logged, and the hints are made from the app's names.
    outside::testing::TemporaryDirectory sockets;
    ::setenv("LUMORA_IPC_DIR", sockets.path().c_str(), 1);
    setAccounts({saved("chromer", "chrome.example")});
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { logged.push_back(record.message); });
    // An empty function selects the built-in query. The socket directory set above is new and
    // empty, so that query finds nobody to answer and fails predictably.
    services.currentActiveTabURL = nullptr;
    auto state = make(false);
    state->setRunningApplication(outside::desktop::RunningApplication{"com.google.Chrome", "Chrome", "/apps/chrome", false});
    scheduler.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    ::unsetenv("LUMORA_IPC_DIR");
    // Just the fixed beginning of the message is compared, because the rest comes from whichever
    // error the desktop query reports.
    EXPECT_NE(std::find_if(logged.begin(), logged.end(), [](const std::string& m) { return m.starts_with("Could not fetch URL for browser: "); }),
              logged.end())
        << "the browser was asked for its page";
    EXPECT_EQ(users(state->suggestedAccounts.get()), (std::vector<std::string>{"chromer"}));
}

// Holds the entries back to keep a suggestion task open, then checks what a second refresh does
// meanwhile, and finally what a real change of app clears.
TEST_F(ZadoDiroverozStateTest, OneSuggestionTaskRunsAtATimeAndAChangedIdentityResetsThePresentation) {
    setAccounts({memoryAccount("shopper", "shop.example")});
    auto state = make(false);
    // Switched on after `make`, so the first held request belongs to the domains set next and not
    // to the state's creation.
    holdEntries = true;
    state->associatedDomains.set({"shop.example"});
    scheduler.runUntilIdle();
    ASSERT_EQ(heldEntries.size(), 1u);
    EXPECT_TRUE(state->isUpdatingSuggestions());

    // Assigning the same domains again refreshes (emptying the suggestions) without a second
    // task and without resetting what is shown.
    state->presentedItem.set(VXItem(memoryAccount("shopper", "shop.example")));
    // The presented item and the search text serve as markers: they survive an assignment of equal
    // domains and are cleared by the new app identifier at the end.
    state->searchText.set("shop");
    state->associatedDomains.set({"shop.example"});
    scheduler.runUntilIdle();
    // Still one request: the second refresh is remembered while the first task runs and does not
    // start a task beside it.
    EXPECT_EQ(heldEntries.size(), 1u);
    EXPECT_TRUE(state->presentedItem.get().has_value());
    EXPECT_EQ(state->searchText.get(), "shop");

    // Ends the first task with no entries. The match on shop.example comes from the associated
    // domains, so "shopper" is found all the same.
    heldEntries.front()({});
    scheduler.runUntilIdle();
    EXPECT_EQ(users(state->suggestedAccounts.get()), (std::vector<std::string>{"shopper"})) << "the running task's result stands";
    // The refresh that came meanwhile runs once the task has ended, and only once.
    ASSERT_EQ(heldEntries.size(), 2u);
    EXPECT_TRUE(state->isUpdatingSuggestions());
    heldEntries.back()({});
    scheduler.runUntilIdle();
    EXPECT_FALSE(state->isUpdatingSuggestions());
    // No third request follows. However the refreshes fell together, they are worked off by one
    // further task.
    EXPECT_EQ(heldEntries.size(), 2u);
    EXPECT_EQ(users(state->suggestedAccounts.get()), (std::vector<std::string>{"shopper"}));

    // Turned off so that the task caused by the new app can finish at once instead of waiting for
    // a completion the test would have to call.
    holdEntries = false;
    state->presentAddAccount();
    state->appID.set("com.example.Shop");
    // Checked straight after the assignment, with no scheduler run: the open item, the
    // new-password page and the search text are cleared synchronously.
    EXPECT_FALSE(state->presentedItem.get().has_value());
    EXPECT_FALSE(state->addAccountModel.get());
    EXPECT_EQ(state->searchText.get(), "");
}

TEST_F(ZadoDiroverozStateTest, ReceivedCodesAreListedInTheProvidersOrderAndFollowDeliveries) {
    // A saved account of the app's site with a code generator: the provider offers its code,
    // the list does not.
    KRTSavedAccountPtr withGenerator;
    // The generator can be attached once the account has been saved, hence the nested completions.
    // `withGenerator` is filled when the scheduler runs below, and the assertion after it stops
    // the test if either step failed.
    codeStore->saveUser("ann", "pw", "shop.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, [&](KRTSavedAccountPtr a) {
        codeStore->saveTOTPGenerator(*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP"), a,
                                     [&](KRTSavedAccountPtr b) { withGenerator = std::move(b); });
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(withGenerator);
    auto state = make(false);
    state->appID.set("com.example.Shop");
    const auto offered = services.oneTimeCodeProvider->currentOneTimeCodesWithAppIdentifier("com.example.Shop", std::nullopt, std::nullopt, 2);
    ASSERT_EQ(offered.size(), 1u);
    // Source 2 is also what a code made from a TOTP generator reports in the icon test. The
    // provider does offer it, so the empty list below is the state's own choice.
    EXPECT_EQ(offered[0]->source(), 2);
    EXPECT_TRUE(state->oneTimeCodes.get().empty());

    // From here deliveries alone update the list; the app identifier is not set again. The
    // returned handle is kept so that the following can be ended later.
    auto following = state->observeDeliveredCodes();
    ASSERT_TRUE(inbox->deliverMessage("Code: 111111", "+15550100", outside::dispatch::wallNow()));
    scheduler.runUntilIdle();
    ASSERT_EQ(state->oneTimeCodes.get().size(), 1u) << "read again on the delivery";
    EXPECT_EQ(state->oneTimeCodes.get()[0].code->code(), "111111");

    // A second between deliveries gives the two codes different times, without which "newest
    // first" would not be decided.
    scheduler.advance(1s);
    ASSERT_TRUE(inbox->deliverMail("222222", outside::dispatch::wallNow()));
    scheduler.runUntilIdle();
    std::vector<std::string> codes;
    for (const auto& c : state->oneTimeCodes.get()) codes.push_back(c.code->code());
    EXPECT_EQ(codes, (std::vector<std::string>{"222222", "111111"})) << "the provider's order, newest first";

    following.cancel();
    scheduler.advance(1s);
    ASSERT_TRUE(inbox->deliverMessage("Code: 333333", "+15550100", outside::dispatch::wallNow()));
    scheduler.runUntilIdle();
    // Two and not three: after `cancel` the third message reaches the inbox, but the state does
    // not read the codes again.
    EXPECT_EQ(state->oneTimeCodes.get().size(), 2u) << "no longer followed";
}

// An icon is looked up by the app a code came from. A usable icon is kept, a placeholder is not,
// and a generated code causes no lookup at all.
TEST_F(ZadoDiroverozStateTest, CodeIconsComeFromTheSourceAppOnceAndPlaceholdersAreNotKept) {
    auto state = make(false);
    auto mail = XJAutoFillOneTimeCode::initWithMailOneTimeCode("123456", day(0), 7);
    ASSERT_TRUE(state->iconForOneTimeCodeSource(*mail));
    // The repeated call has to return the icon without adding a second entry to `requests`.
    ASSERT_TRUE(state->iconForOneTimeCodeSource(*mail));
    EXPECT_EQ(icons->requests, (std::vector<std::string>{"com.zantic.Mail"})) << "the second from the cache";
    auto message = XJAutoFillOneTimeCode::initWithMessagesOneTimeCode("654321", std::nullopt, std::nullopt, "guid-1", "+15550100",
                                                                      std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, day(0));
    ASSERT_TRUE(message);
    EXPECT_FALSE(state->iconForOneTimeCodeSource(*message)) << "an icon without a bitmap is no icon";
    // Asking twice shows that the failure is not remembered, so an icon that becomes available
    // later can still be picked up.
    EXPECT_FALSE(state->iconForOneTimeCodeSource(*message));
    EXPECT_EQ(icons->requests, (std::vector<std::string>{"com.zantic.Mail", "com.zantic.Messages", "com.zantic.Messages"}))
        << "and is asked for again";
    auto generated = XJAutoFillOneTimeCode::initWithTOTPGenerator(*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP"), "ann",
                                                                  "shop.example", std::nullopt);
    ASSERT_EQ(generated->source(), 2);
    EXPECT_FALSE(state->iconForOneTimeCodeSource(*generated)) << "a generated code has no source app";
    // Three requests so far, one for mail and two for messages. The generated code leaves the
    // count as it was, so the service was not even asked.
    EXPECT_EQ(icons->requests.size(), 3u);
}

TEST_F(ZadoDiroverozStateTest, LinksOpenThePresentedItemOrTheAppAndTheNewPasswordPage) {
    auto state = make(false);
    // The general address is the fallback whenever there is no item, or no identifier to put in
    // the link.
    const auto general = KRTPasswordManagerURL::passwordManagerURL();
    EXPECT_EQ(state->urlForPresentedItem(), general);
    state->presentedItem.set(VXItem(memoryAccount("ann", "a.example")));
    EXPECT_EQ(state->urlForPresentedItem(), general) << "an account without a saved record";

    const auto account = saved("acct-1", "a.example");
    state->presentedItem.set(VXItem(account));
    // Reads the value back out of the link instead of comparing the text, so the check holds
    // however the link encodes it.
    EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(state->urlForPresentedItem(), KRTPasswordManagerURLShowDetailsKey),
              account.savedAccount()->stableID().encoded());
    VXWiFiNetwork network;
    // The slash is deliberate in effect: it must come back unchanged, which it would not if it
    // were taken for a path separator.
    network.id = {"net/1"};
    state->presentedItem.set(VXItem(network));
    EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(state->urlForPresentedItem(), KRTPasswordManagerURLShowWiFiDetailsKey),
              "net/1");

    const auto newPassword = state->newPasswordURL();
    ASSERT_TRUE(newPassword);
    // The question mark is part of the fragment, because it follows the "#". The link therefore
    // has no query of its own.
    EXPECT_EQ(newPassword->fragment(), "?NewPassword");
    EXPECT_EQ(newPassword->absoluteString(), general.absoluteString() + "#?NewPassword");
}

// Gathers the yes-or-no questions the views ask of the state: whether single fields may be filled,
// whether a network is the active one, and whether there is anything to list.
TEST_F(ZadoDiroverozStateTest, TheViewsQuestions) {
    auto state = make(false);
    struct FillCase {
        std::optional<std::int64_t> mode;
        bool explicitMode;
        bool allowed;
    };
    // Mode 1 forbids filling single fields unless the mode was set explicitly. No mode, 0 and 2
    // allow it, and explicit mode 1 does too.
    for (const auto& c : {FillCase{std::nullopt, false, true}, FillCase{0, false, true}, FillCase{1, false, false},
                          FillCase{1, true, true}, FillCase{2, false, true}}) {
        state->autoFillMode.set(c.mode);
        state->isExplicitAutoFillMode.set(c.explicitMode);
        EXPECT_EQ(state->shouldAllowFillingIndividualAccountFields(), c.allowed) << c.mode.value_or(-1) << " " << c.explicitMode;
    }

    auto wifi = environment.itemStoreManager()->wifiStore();
    // The question compares two optionals: with no active network, "no identifier" is equal to it
    // and counts as active. Once net-1 is active, the same question gives false.
    EXPECT_TRUE(state->isActiveWiFiNetwork(std::nullopt));
    EXPECT_FALSE(state->isActiveWiFiNetwork("net-1"));
    VXWiFiNetwork active;
    active.id = {"net-1"};
    VXWiFiNetworksStoreTestAccess::setActiveWiFiNetwork(*wifi, active);
    EXPECT_TRUE(state->isActiveWiFiNetwork("net-1"));
    EXPECT_FALSE(state->isActiveWiFiNetwork("net-2"));
    EXPECT_FALSE(state->isActiveWiFiNetwork(std::nullopt));

    // No accounts have been set yet, so this is the empty popover. Adding one account changes the
    // answer without making a new state.
    EXPECT_TRUE(state->isListEmpty());
    EXPECT_FALSE(state->showsSuggestions());
    setAccounts({memoryAccount("ann", "a.example")});
    EXPECT_FALSE(state->isListEmpty());
}

TEST_F(ZadoDiroverozStateTest, TheNewPasswordPageClosesWhenItsModelCompletes) {
    auto state = make(true);
    state->presentAddAccount();
    auto model = state->addAccountModel.get();
    ASSERT_TRUE(model);
    // Opened from the list, the page starts from the default configuration, with nothing filled in
    // beforehand.
    EXPECT_EQ(model->configuration(), VXAddAccountModel::Configuration{});
    // Calls the completion as the page would. The state must react to it by letting go of the
    // model, which is what closes the page.
    model->completion(false);
    EXPECT_FALSE(state->addAccountModel.get());
}

// A stored number is taken as seconds, whole or fractional. A missing value gives 120, and so does
// the text "60", which is not converted to a number.
TEST(VXZadoDiroverozPopoverStateDuration, ANumberOfSecondsOrTwoMinutes) {
    outside::testing::TemporaryDirectory home;
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home.path() / "defaults");
    struct Case {
        std::optional<outside::Value> stored;
        double seconds;
    };
    for (const auto& c : {Case{std::nullopt, 120.0}, Case{outside::Value(30), 30.0}, Case{outside::Value(2.5), 2.5},
                          Case{outside::Value("60"), 120.0}}) {
        // All cases share one defaults store, so the case without a value has to remove the key
        // rather than rely on its being absent.
        if (c.stored) defaults->setObject(*c.stored, "VXSystemAutoFillPopoverStateDuration");
        else defaults->removeObject("VXSystemAutoFillPopoverStateDuration");
        EXPECT_EQ(VXZadoDiroverozPopoverStateDuration(defaults), c.seconds);
    }
}

}  // namespace

namespace {

// A running application that has not terminated, as the last field says. The identifier is what
// varies; the name and path are fixed.
outside::desktop::RunningApplication runningApp(const char* bundleID) { return {bundleID, "App", "/apps/app", false}; }

// Walks one state through the life of the tip: absent for other apps, shown for a known browser,
// silenced, shown again when the silence runs out, and gone once an extension is installed.
TEST_F(ZadoDiroverozStateTest, AKnownBrowserInFrontGetsTheExtensionTipUntilSilencedOrInstalled) {
    auto state = make(false);
    state->setRunningApplication(runningApp("com.example.Shop"));
    EXPECT_FALSE(state->webBrowserToShowExtensionTipFor.get()) << "not a known browser";

    state->setRunningApplication(runningApp("com.google.Chrome"));
    ASSERT_TRUE(state->webBrowserToShowExtensionTipFor.get()) << "installation cannot be told: the tip shows";
    const auto chrome = *state->webBrowserToShowExtensionTipFor.get();
    EXPECT_EQ(chrome.bundleIdentifier, "com.google.Chrome");

    state->silenceSuggestionToInstallTallykeepExtensionForWebBrowser(chrome);
    EXPECT_FALSE(state->webBrowserToShowExtensionTipFor.get());
    // Assigning the identifier makes the state decide about the tip again. Without this step the
    // previous check might merely show that the tip had been cleared, not that the silence is
    // remembered.
    state->appID.set("com.google.Chrome");
    EXPECT_FALSE(state->webBrowserToShowExtensionTipFor.get()) << "silenced for that browser";
    // Moves the test clock 91 days on. The silence is shown to hold straight away and to have
    // ended by then.
    scheduler.advance(std::chrono::hours(24 * 91));
    state->appID.set("com.google.Chrome");
    EXPECT_TRUE(state->webBrowserToShowExtensionTipFor.get()) << "the silence has passed";

    // Installed in that browser: no tip.
    std::filesystem::create_directories(lumora_lumoraLibraryDirectory() / *chrome.extensionsInstallPath / VXBrowserExtensionStoreIdentifiers[0]);
    // The directory just created carries a known store identifier inside the browser's extensions
    // path, and its presence, even empty, counts as installed. The assignment makes the state look
    // again.
    state->appID.set("com.google.Chrome");
    EXPECT_FALSE(state->webBrowserToShowExtensionTipFor.get());
}

}  // namespace

namespace {

// The enforcer is normally made when first needed. It must exist as soon as the state does when
// both hold, menu-bar extra and shared lock state, and must not be made otherwise.
TEST_F(ZadoDiroverozStateTest, TheMenuBarSharingItsLockStateMakesTheLockEnforcerAtOnce) {
    const struct {
        bool menuBar, shared;
        int made;
    } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        int made = 0;
        VXDependencyStore::Makers makers;
        // Counts how often the store has to build the enforcer. Nothing in the test asks for it,
        // so a count of 1 comes from making the state.
        makers.lockPolicyEnforcer = [&made] {
            ++made;
            return VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>());
        };
        VXDependencyStoreProxy::Scope stores{environment.storesProxy()};
        // Puts in a store whose enforcer has not been made yet. A new one for each case keeps an
        // enforcer from an earlier case from hiding the count.
        lockwell::testing::ReplacedDependencyStore lazyEnforcer{std::make_shared<VXDependencyStore>(makers)};
        // Copies the flag into the closure, because `services` belongs to the fixture and lives
        // longer than this round of the loop.
        services.isSharedLockStateEnabled = [shared = c.shared] { return shared; };
        auto state = make(c.menuBar);
        EXPECT_EQ(made, c.made) << (c.menuBar ? "menu-bar extra" : "popover") << (c.shared ? ", shared lock state" : "");
    }
}

}  // namespace

namespace {

// Two updates overlap here: one started with an empty store and one caused by the accounts that
// arrived. The result of the older must not overwrite that of the newer.
TEST_F(ZadoDiroverozStateTest, AccountsThatArriveWhileTheFirstSuggestionTaskWaitsReachTheMenuBarList) {
    // The list is made before the store has loaded; its first task waits for the app's entries.
    holdEntries = true;
    auto state = make(true);
    // Even with no accounts the new state asks for the app's entries, and that request is now
    // held.
    ASSERT_EQ(heldEntries.size(), 1u);
    setAccounts({memoryAccount("shopper", "shop.example"), memoryAccount("other", "other.example")});
    // Both accounts are listed while the first task is still waiting, so the short list does not
    // depend on that task ending.
    EXPECT_EQ(users(state->menuBarExtraAccounts.get()).size(), 2u);
    // The task begun with no accounts ends: the short list must not fall back to none.
    heldEntries.front()({});
    scheduler.runUntilIdle();
    EXPECT_EQ(state->listedItems.get().size(), 2u) << "the older task leaves the newer list alone";
    ASSERT_EQ(heldEntries.size(), 2u) << "one more task for the accounts that came";
    heldEntries.back()({});
    scheduler.runUntilIdle();
    // The follow-up task saw both accounts and leaves the same two, so the list is stable once no
    // task is left.
    EXPECT_EQ(users(state->menuBarExtraAccounts.get()).size(), 2u);
    EXPECT_EQ(state->listedItems.get().size(), 2u);
}

}  // namespace
