// The relay address manager with a stand-in account service, the user name suggestion, and
// the reading-aid availability labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include "Outside/Base/Bundle.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

#include "Panemoor/InPageScripting/AutoFill/KRTBrowsingAssistantAvailabilityLabels.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Velloway/AutoFill/KRTFormDataController.h"
#include "Panemoor/InPageScripting/AutoFill/FormDataControllerUsernameSuggestion.h"
#include "Panemoor/InPageScripting/AutoFill/KRTMaskmailManager.h"
#include "Outside/Marrowin/Support/KRTPrimaryZanticAccountObserver.h"
#include "Outside/Velloway/Privacy/KRTCloudSubscriptionFeatureAvailabilityObserver.h"

namespace {

// The three collaborators of the manager in one: the account observer, the availability
// observer and the private e-mail controller.
struct RelayServiceStub : KRTPrimaryZanticAccountObserver, KRTCloudSubscriptionFeatureAvailabilityObserver, KRTPrivateEmailController {
    // The optional passes through as set, so the tests can say "no account" in two ways: an empty
    // string in the case tables and no value at all through account.reset().
    std::optional<std::string> primaryAccountAlternateIdentifier() const override { return account; }
    // The completion runs before this call returns, and relayRecord relies on that. The key is
    // logged before the map is consulted, so misses show up in asked as well as hits.
    void lookUpAddress(const std::string& key, AddressCompletion completion) override {
        asked.push_back(key);
        auto it = addresses.find(key);
        if (it != addresses.end()) return completion(it->second);
        // A missing key gives "no such address", which the manager takes as a reason to try the
        // next key or report that none exists. Setting failure replaces that with an error the
        // manager has to pass on.
        completion(failure ? *failure : outside::Error(std::string(KRTPrivateEmailErrorDomain), KRTPrivateEmailErrorNoSuchAddress));
    }
    // Ignores both addresses and failure, so provisioning succeeds even on a stub whose lookups
    // fail. The new address carries the key, which lets a test see which host was asked for.
    void fetchOrCreateAddress(const std::string& key, AddressCompletion completion) override {
        asked.push_back("create:" + key);
        completion("new-" + key + "@relay.example");
    }
    void getFeatureEligibilityWithCompletionHandler(std::function<void(bool)> completion) override { completion(mayCreate); }
    // Writes to the same log as the address requests, so a single comparison proves the order of
    // window and request. A missing window is logged as "window:none", which keeps it apart from
    // no call at all.
    void installInterfaceProvider(std::optional<std::string> hostWindow) override { asked.push_back("window:" + hostWindow.value_or("none")); }

    // The defaults describe a signed-in account with no addresses that may create one; a test
    // changes just what its case needs.
    std::optional<std::string> account = "alt-1";
    std::map<std::string, std::string> addresses;
    std::optional<outside::Error> failure;
    bool mayCreate = true;
    std::vector<std::string> asked;
};

// The same stub fills the three roles, so the caller can change its fields after the manager is
// built and read one log for the whole exchange.
KRTMaskmailManager managerOver(const std::shared_ptr<RelayServiceStub>& service) { return KRTMaskmailManager(service, service, service); }

outside::Result<KRTMaskmailRecord> relayRecord(KRTMaskmailManager& manager, const std::string& url, bool provision = false,
                                               std::optional<std::string> hostWindow = std::nullopt) {
    // Empty until the completion runs. It is dereferenced right after the call, so the helper
    // works just with a service that answers synchronously, as the stub does.
    std::optional<outside::Result<KRTMaskmailRecord>> out;
    auto done = [&](outside::Result<KRTMaskmailRecord> r) { out = std::move(r); };
    // The window matters for provisioning alone; a plain lookup drops it.
    provision ? manager.provisionRecordForURL(url, std::move(hostWindow), done) : manager.getRecordForURL(url, done);
    return std::move(*out);
}

TEST(Maskmail, RecordStatesFollowTheAccountAndTheService) {
    struct Case {
        const char* name;
        std::function<void(RelayServiceStub&)> setUp;
        const char* url;
        KRTMaskmailRecordState state;
        std::optional<std::string> address;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"no account", [](RelayServiceStub& s) { s.account = ""; }, "https://shop.example.com/login", KRTMaskmailRecordState::NoPrimaryAccount,
         std::nullopt, {}},
        {"the vendor's mail domain", [](RelayServiceStub&) {}, "https://www.zanticmail.com/", KRTMaskmailRecordState::CannotCreate, std::nullopt, {}},
        {"found by host", [](RelayServiceStub& s) { s.addresses["shop.example.com"] = "a1@relay.example"; }, "https://shop.example.com/login",
         KRTMaskmailRecordState::Exists, "a1@relay.example", {"shop.example.com"}},
        {"found by registrable domain", [](RelayServiceStub& s) { s.addresses["example.com"] = "a2@relay.example"; },
         "https://shop.example.com/login", KRTMaskmailRecordState::Exists, "a2@relay.example", {"shop.example.com", "example.com"}},
        {"none, may create", [](RelayServiceStub&) {}, "https://shop.example.com/", KRTMaskmailRecordState::CanCreate, std::nullopt,
         {"shop.example.com", "example.com"}},
        {"none, may not create", [](RelayServiceStub& s) { s.mayCreate = false; }, "https://example.com/", KRTMaskmailRecordState::CannotCreate,
         std::nullopt, {"example.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh stub for each case keeps the log and the addresses of one case out of the next.
        auto service = std::make_shared<RelayServiceStub>();
        c.setUp(*service);
        auto manager = managerOver(service);
        auto record = relayRecord(manager, c.url);
        // States without an address, such as CanCreate or NoPrimaryAccount, are still successful
        // results; an error is kept for a lookup that failed.
        ASSERT_TRUE(record.ok());
        EXPECT_EQ(record->state, c.state);
        EXPECT_EQ(record->privateEmailAddress, c.address);
        EXPECT_EQ(service->asked, c.asked);
    }

    auto service = std::make_shared<RelayServiceStub>();
    // An error from another domain must not be read as "no such address", or a network failure
    // would look like permission to create a new address.
    service->failure = outside::Error("com.zantic.Network", 5);
    auto failing = managerOver(service);
    EXPECT_FALSE(relayRecord(failing, "https://example.com/").ok()) << "other service errors reach the caller";
    // The same failing stub is used on purpose: provisioning goes through fetchOrCreateAddress, so
    // the lookup error does not get in its way.
    auto created = relayRecord(failing, "https://example.com/", true);
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created->privateEmailAddress, "new-example.com@relay.example");

    // Without a private e-mail service: no one signed in is still told apart, a signed-in
    // account's lookup fails.
    auto signedIn = std::make_shared<RelayServiceStub>();
    KRTMaskmailManager withoutController(signedIn, signedIn, nullptr);
    EXPECT_FALSE(relayRecord(withoutController, "https://example.com/").ok());
    // The account changes after the manager was built, and the next call has to see it, so the
    // manager must ask the observer anew rather than keep its first answer.
    signedIn->account.reset();
    EXPECT_EQ(relayRecord(withoutController, "https://example.com/")->state, KRTMaskmailRecordState::NoPrimaryAccount);
}

// Creating an address may need the user, so the service learns the window to ask over before
// it is asked for the address; a lookup never shows anything.
TEST(Maskmail, ProvisioningInstallsTheHostWindowBeforeAskingForTheAddress) {
    struct Case {
        const char* name;
        std::optional<std::string> account;
        const char* url;
        std::optional<std::string> window;
        KRTMaskmailRecordState state;
        std::vector<std::string> asked;
    };
    // Creation uses the page's full host, shop.example.com, with no step down to example.com.
    // Without an account the window is still installed first, but no address is requested.
    const Case cases[] = {
        {"a window", "alt-1", "https://shop.example.com/", "0x2a00007", KRTMaskmailRecordState::Exists,
         {"window:0x2a00007", "create:shop.example.com"}},
        {"no window", "alt-1", "https://example.com/", std::nullopt, KRTMaskmailRecordState::Exists, {"window:none", "create:example.com"}},
        {"no account", "", "https://example.com/", "0x11", KRTMaskmailRecordState::NoPrimaryAccount, {"window:0x11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<RelayServiceStub>();
        service->account = c.account;
        auto manager = managerOver(service);
        auto record = relayRecord(manager, c.url, true, c.window);
        ASSERT_TRUE(record.ok());
        EXPECT_EQ(record->state, c.state);
        EXPECT_EQ(service->asked, c.asked);
    }
    auto service = std::make_shared<RelayServiceStub>();
    auto manager = managerOver(service);
    ASSERT_TRUE(relayRecord(manager, "https://example.com/").ok());
    EXPECT_EQ(service->asked, (std::vector<std::string>{"example.com"})) << "a lookup installs no window";
}

TEST(Maskmail, TheUserNameSuggestionPrefersTheRelayAddressThenTheLastUserNameSavedWithAPassword) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    KRTSavedAccountStore::Options options;
    options.directory = directory.path();
    options.externalChangePollInterval = std::chrono::nanoseconds(0);
    auto store = KRTSavedAccountStore::makeWithOptions(options);
    ASSERT_TRUE(store) << store.error().debugDescription();
    const struct {
        const char* user;
        const char* password;
        const char* site;
    } saved[] = {
        {"alice", "pw-1", "other.org"},          // the page's own host
        {"carol", "pw-2", "login.other.org"},    // another host of the site: after the page's own
        {"dave", "pw-3", "third.net"},           // the only account of its site
        {"", "pw-4", "blank.example"},           // no user name to suggest
    };
    for (const auto& a : saved) {
        // The callback holds a reference to this iteration's flag, so the loop must wait for the
        // answer before moving on. Waiting also makes the logins land in the order of the table.
        bool done = false;
        (*store)->saveLogin({.user = a.user, .password = a.password, .userTypedSite = a.site}, [&](outside::Result<KRTSavedAccountPtr> r) {
            EXPECT_TRUE(r.ok()) << a.site;
            done = true;
        });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return done; }, std::chrono::seconds(10)));
    }
    const KRTFormDataController controller(*store);

    auto service = std::make_shared<RelayServiceStub>();
    service->addresses["example.com"] = "relay@relay.example";
    // The suggestion function is given no manager, so the stub has to be placed in the
    // process-wide shared one.
    KRTMaskmailManager::sharedManager().setCollaborators(service, service, service);
    // Restores the shared manager on every way out of the test, including an early return from a
    // failed ASSERT, so later tests in the process do not meet this stub.
    struct Unset {
        ~Unset() {
            KRTMaskmailManager::sharedManager().setCollaborators(
                KRTPrimaryZanticAccountObserver::sharedObserver(),
                KRTCloudSubscriptionFeatureAvailabilityObserver::provisionNewMaskmailAvailabilityObserver(), nullptr);
        }
    } unset;
    const struct {
        const char* url;
        std::optional<std::string> suggestion;
        std::optional<std::string> lastUsed;
    } cases[] = {
        {"https://example.com/signup", "relay@relay.example", std::nullopt},
        {"https://other.org/join", "alice", "alice"},
        {"https://login.other.org/", "carol", "carol"},
        {"https://www.third.net/register", "dave", "dave"},
        {"https://blank.example/", std::nullopt, std::nullopt},
        {"https://fourth.example/", std::nullopt, std::nullopt},
        {"not a url", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // A marker that no case expects, needed because an empty optional is itself a valid
        // answer.
        std::optional<std::string> out = "unset";
        lumora_bestUsernameSuggestionForUsernamePromptOnURL(controller, c.url, KRTSavedAccountContext::defaultContext(),
                                                            [&](std::optional<std::string> s) { out = s; });
        // The answer comes on the main queue, never from within the relay service's own answer.
        EXPECT_EQ(out, "unset") << c.url;
        // Runs the queued answer while out is still in scope, since the callback writes to it by
        // reference.
        scheduler.runUntilIdle();
        EXPECT_EQ(out, c.suggestion) << c.url;
        // This query returns its result directly and knows nothing of relay addresses, so it
        // checks the saved-login half of the suggestion by itself.
        EXPECT_EQ(controller.lastUsedUsernameWithPasswordForURL(c.url, KRTSavedAccountContext::defaultContext()), c.lastUsed) << c.url;
    }
}

// Keeps the labels in index order, so the comparisons below check the order as well as the
// wording.
std::vector<std::string> availabilityTexts(const KRTBrowsingAssistantAvailabilityLabels& labels) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < labels.count(); ++i) texts.push_back(labels.textForOptionsAtIndex(i));
    return texts;
}

TEST(AvailabilityLabels, ReaderSummaryAndTranslationGiveThreeWaysToLabel) {
    namespace O = KRTBrowsingAssistantContentOption;
    // The sets run from most merged to least: one label for the three options, then two labels,
    // then one label per option.
    auto sets = KRTBrowsingAssistantAvailabilityLabels::possibleLabelsForContentOptions(O::Reader | O::Summary | O::Translation);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(availabilityTexts(sets[0]), (std::vector<std::string>{"Reader, Summary, and Translation Available"}));
    EXPECT_EQ(availabilityTexts(sets[1]), (std::vector<std::string>{"Reader with Summary Available", "Translation Available"}));
    EXPECT_EQ(availabilityTexts(sets[2]), (std::vector<std::string>{"Summary Available", "Reader Available", "Translation Available"}));
    // The question is whether the given options are covered, not whether they match exactly:
    // Reader and Translation fit within the three options of sets[0], VideoViewer does not.
    EXPECT_TRUE(sets[0].representsSupersetOfContentOptions(O::Reader | O::Translation));
    EXPECT_FALSE(sets[0].representsSupersetOfContentOptions(O::VideoViewer));

    auto video = KRTBrowsingAssistantAvailabilityLabels::possibleLabelsForContentOptions(O::Reader | O::VideoViewer | O::Summary);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(availabilityTexts(video[0]), (std::vector<std::string>{"Video Viewer and Summary Available"}));
    EXPECT_EQ(video[0].previousOptions(), O::Reader) << "the reader is left out and reported as shown before";
    // Reader counts as covered although no label names it, because previous options are included
    // in the test.
    EXPECT_TRUE(video[0].representsSupersetOfContentOptions(O::Reader | O::VideoViewer | O::Summary));

    EXPECT_EQ(KRTBrowsingAssistantAvailabilityLabels::possibleLabelsForContentOptions(O::Reader).size(), 1u);
    // No options give no sets, rather than one set without labels, so callers must check before
    // taking the first.
    EXPECT_TRUE(KRTBrowsingAssistantAvailabilityLabels::possibleLabelsForContentOptions(0).empty());

    // sets[2] reads Summary, Reader, Translation. With index 1, the Summary label before it
    // becomes a previous option, and Translation, still to come, is merged with the new Video
    // Viewer. Reader appears neither in the new text nor among the previous options.
    auto grown = sets[2].possibleLabelsByIncorporatingContentOptions(O::VideoViewer, 1);
    ASSERT_FALSE(grown.empty());
    EXPECT_EQ(grown[0].previousOptions(), O::Summary);
    EXPECT_EQ(availabilityTexts(grown[0]), (std::vector<std::string>{"Video Viewer and Translation Available"}));
    EXPECT_EQ(sets[0].debugDescription(), "\"Reader, Summary, and Translation Available\"");

    EXPECT_EQ(KRTAnnotationStringForHardlockModeStatus(1), "Hardlock Enabled");
    // A status without a text gives no value rather than an empty string.
    EXPECT_EQ(KRTAnnotationStringForHardlockModeStatus(3), std::nullopt);
}

// Counts the label and annotation texts that do not come from a German string table (and
// says which); run once per process, as the lookup finds its bundle only once.
int wrongGermanAvailabilityTexts() {
    outside::testing::TemporaryDirectory bundle;
    std::filesystem::create_directories(bundle / "Resources" / "de.lproj");
    // The stream is a temporary that closes at the end of the statement, so the table is on disk
    // before the bundle is registered. Its keys are the English texts, and "Hardlock Enabled" is
    // left out to exercise the fallback.
    std::ofstream(bundle / "Resources" / "de.lproj" / "Localizable.json")
        << R"({"Reader with Summary Available": "Reader mit Zusammenfassung verfügbar",
              "Translation Available": "Übersetzung verfügbar",
              "Hardlock Off": "Hardlock aus"})";
    if (!outside::Bundle::registerNamed("Marrowin", bundle.path()).ok()) return 100;
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    namespace O = KRTBrowsingAssistantContentOption;
    // With 1 as the second argument these options give the same two labels as sets[1] in the test
    // above, Reader with Summary and then Translation.
    const KRTBrowsingAssistantAvailabilityLabels labels(O::Reader | O::Summary | O::Translation, 1);
    const std::pair<std::optional<std::string>, std::string> seen[] = {
        {labels.textForOptionsAtIndex(0), "Reader mit Zusammenfassung verfügbar"},
        {labels.textForOptionsAtIndex(1), "Übersetzung verfügbar"},
        {KRTAnnotationStringForHardlockModeStatus(2), "Hardlock aus"},
        {KRTAnnotationStringForHardlockModeStatus(1), "Hardlock Enabled"},  // not in the table: English
    };
    int wrong = 0;
    // A missing text compares unequal to any expected string, so it counts as wrong and is printed
    // as "(none)".
    for (const auto& [text, expected] : seen)
        if (text != expected) {
            std::cerr << "got \"" << text.value_or("(none)") << "\", expected \"" << expected << "\"\n";
            ++wrong;
        }
    return wrong;
}

// The label and annotation texts come from the string tables in the user's language; the
// check runs in a process of its own.
TEST(AvailabilityLabels, TextsAreLookedUpInTheUsersLanguage) {
    // The threadsafe style runs the test binary afresh for the child instead of continuing from a
    // fork, so bundle lookups made by earlier tests in this process do not carry over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The function returns before std::exit is called, so its temporary directory is destroyed
    // normally. The registered bundle and the German preference end with the child and do not
    // reach other tests.
    EXPECT_EXIT(std::exit(wrongGermanAvailabilityTexts()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
