// The account picker: its configuration's default texts and equality, what the model lists,
// suggests and reports, and the view's buttons.
#include <gtest/gtest.h>
#include <unordered_set>

#include "Lockwell/BrowserPanels/VXAccountLockablePickerView.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/ShownDetailsModel.h"
#include "Lockwell/Tests/Support/PasswordManagerInstallation.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Lockwell/Tests/Support/VXAccountStoreMock.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Passkeys/KRTKeystileAgentProxy.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

using Persona = VXAccountPickerConfiguration::Persona;
using RowTag = VXAccountPickerRow::RowTag;
using namespace outside::ui;
using lockwell::testing::savedAccountRecord;

// A history entry of `account` for a record of the saved-account store.
VXAccountPickerHistoryItemPtr historyEntry(const VXAccount& account, KRTSavedAccountPasswordHistoryItem record) {
    // The record is moved into a const object of its own and the entry gets a fresh object too, so
    // two calls with equal records make two entries that differ. Tests that need one record under
    // two entries build the entries by hand instead.
    return std::make_shared<VXAccountPickerHistoryItem>(account, std::make_shared<const KRTSavedAccountPasswordHistoryItem>(std::move(record)));
}

// The credential mask changes the wording only for the autoFill persona: 1 alone speaks of a
// password, while 3 and 7 speak of an account. The other two personas keep one wording whatever
// the mask.
TEST(AccountPickerConfiguration, DefaultTextsDependOnPersonaAndCredentialTypes) {
    struct Case {
        Persona persona;
        KRTSavedAccountCredentialTypes types;
        const char* title;
        const char* prompt;
        // Empty for universal AutoFill, the persona whose confirmation button also has an empty
        // identifier in the identifier test further down.
        const char* confirmation;
    };
    const Case cases[] = {
        {Persona::autoFill, 1, "AutoFill Password", "Choose a password", "Choose Password"},
        {Persona::autoFill, 3, "AutoFill Password", "Choose an account", "Choose Account"},
        {Persona::autoFill, 7, "AutoFill Password", "Choose an account", "Choose Account"},
        {Persona::universalAutoFill, 1, "AutoFill Password", "Choose a password to AutoFill.", ""},
        {Persona::universalAutoFill, 7, "AutoFill Password", "Choose a password to AutoFill.", ""},
        {Persona::addVerificationCode, 7, "Add Verification Code", "Choose a password to add this verification code", "Add Code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(VXAccountPickerConfiguration::defaultTitle(c.persona), c.title);
        EXPECT_EQ(VXAccountPickerConfiguration::defaultPromptString(c.persona, c.types), c.prompt);
        EXPECT_EQ(VXAccountPickerConfiguration::defaultConfirmationButtonLabel(c.persona, c.types), c.confirmation);
    }
}

TEST(AccountPickerConfiguration, EqualityIsFieldByFieldWithHintsAsSets) {
    VXAccountPickerConfiguration a;
    // The two hints go into a and b in opposite orders, so the first comparison shows that
    // insertion order has no influence on equality.
    a.serviceNameHintStrings.insert("Example");
    a.serviceNameHintStrings.insert("Bank");
    VXAccountPickerConfiguration b;
    b.serviceNameHintStrings.insert("Bank");
    b.serviceNameHintStrings.insert("Example");
    EXPECT_EQ(a, b);

    a._connectedAppAuditToken = VXAuditToken{};
    EXPECT_FALSE(a == b);  // a present token never equals an absent one
    b._connectedAppAuditToken = VXAuditToken{};
    EXPECT_EQ(a, b);
    // Both tokens are present here and differ in a single element, so this inequality can only
    // come from comparing what the tokens hold, not just whether they are there.
    b._connectedAppAuditToken->rawToken[7] = 1;
    EXPECT_FALSE(a == b);

    // Starting again from a copy before each change leaves exactly one differing field per check.
    // Without the reset, a field that equality ignored would be hidden by the difference left over
    // from the step before.
    b = a;
    b.savedAccountContext = KRTSavedAccountContext::defaultContext();
    EXPECT_FALSE(a == b);
    b = a;
    b.persona = Persona::addVerificationCode;
    EXPECT_FALSE(a == b);

    // The account to show first is compared by its contents: two objects holding the same
    // account are equal, another account is not, and none equals only none.
    const KRTSavedAccountPtr alice = savedAccountRecord("alice", "example.com").savedAccount();
    // The account is set on a first and then copied to b, so both sides hold the same pointer
    // until the next line replaces b's with a second object built from the same fields.
    a.savedAccountToInitiallyShowDetailsFor = alice;
    b = a;
    b.savedAccountToInitiallyShowDetailsFor = KRTSavedAccount::make(alice->fields());
    // Guards the check that follows: if make() gave back the same object, equal pointers alone
    // would satisfy it and the comparison by contents would go untested.
    ASSERT_NE(a.savedAccountToInitiallyShowDetailsFor, b.savedAccountToInitiallyShowDetailsFor);
    EXPECT_EQ(a, b);
    b.savedAccountToInitiallyShowDetailsFor = savedAccountRecord("bob", "example.com").savedAccount();
    EXPECT_FALSE(a == b);
    b.savedAccountToInitiallyShowDetailsFor = nullptr;
    EXPECT_FALSE(a == b);
}

// The mock account store keeping the sites it was asked to add ("site to account-id"), with
// an item store over it: the picker's stores, in the home of a mock environment.
class SiteRecordingAccountStore final : public VXAccountStoreMock {
public:
    // Callers get the store already started, wrapped around the saved-account store they pass in
    // and with a quirks manager built from default tables. It is started here, so no test has to
    // remember to do it.
    static std::shared_ptr<SiteRecordingAccountStore> make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore) {
        std::shared_ptr<SiteRecordingAccountStore> store(new SiteRecordingAccountStore(
            std::move(savedAccountStore), std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{})));
        store->start();
        return store;
    }
    // The call is recorded before it is forwarded. The mock's own version still does the work and
    // receives the completion, so a picker that waits for the site to be added before it reports
    // goes on as with the plain mock.
    void addAdditionalSite(const std::string& site, const VXAccount& account, Done completion) override {
        addedSites.push_back(site + " to " + account.id());
        VXAccountStoreMock::addAdditionalSite(site, account, std::move(completion));
    }
    // Kept in call order with repeats: adding the same site to the same account twice leaves two
    // equal entries, which the prompt test counts on when it expects "example.org to" the same
    // account two times.
    std::vector<std::string> addedSites;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

struct SiteRecordingEnvironment {
    // The recording store takes over the mock's saved-account store, and the item store combines
    // that recording store with the mock's Wi-Fi store. Accounts set on accountStore() and
    // networks set on wifiStore() therefore meet in the one item index that the picker reads.
    SiteRecordingEnvironment()
        : mock(0),
          store(SiteRecordingAccountStore::make(mock.accountStore()->savedAccountStore())),
          items(VXItemStoreManager::make(store, mock.itemStoreManager()->wifiStore())) {}
    const std::shared_ptr<SiteRecordingAccountStore>& accountStore() const { return store; }
    const std::shared_ptr<VXItemStoreManager>& itemStoreManager() const { return items; }

    // The order of these three members matters. They are initialised in declaration order, and
    // store is made from mock, then items from both; moving mock down would have the other two
    // read an object that does not exist yet.
    LockwellMockEnvironment mock;
    std::shared_ptr<SiteRecordingAccountStore> store;
    std::shared_ptr<VXItemStoreManager> items;
};

// Shared ground for the picker tests: stores with three accounts and one network, registered as
// dependencies for as long as the fixture lives, and a scheduler that decides when queued work
// runs. Tests make pickers through the two helpers and read the outcomes from reports. A test that
// needs another store opens a further scope and must make its picker after that.
class AccountPickerTest : public ::testing::Test {
protected:
    AccountPickerTest()
        : environment(),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                    .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())) {
        run();  // the Wi-Fi store has published its (empty) start
        // The three accounts cover the combinations the tests turn on: alice has a password, bob a
        // password and a passkey, carol a passkey alone. Their order here is the order the
        // unfiltered listings are expected in.
        environment.accountStore()->accounts.set({alice, bob, passkeyOnly});
        VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(), {bankWiFi});
    }

    // Title and confirmation label are derived from the persona and mask as a host would do; no
    // prompt text is set. Hints default to empty, which means no suggestions and so one section in
    // the view.
    std::shared_ptr<VXAccountPickerModel> makePicker(Persona persona, KRTSavedAccountCredentialTypes types,
                                                     std::set<std::string> serviceHints = {}, std::set<std::string> domainHints = {}) {
        VXAccountPickerConfiguration configuration;
        configuration.persona = persona;
        configuration.title = VXAccountPickerConfiguration::defaultTitle(persona);
        configuration.confirmationButtonLabel = VXAccountPickerConfiguration::defaultConfirmationButtonLabel(persona, types);
        configuration.suggestedAccountsHeaderString = "Suggested";
        configuration.otherAccountsHeaderString = "Other";
        configuration.credentialTypes = types;
        configuration.serviceNameHintStrings = std::move(serviceHints);
        configuration.domainNameHintStrings = std::move(domainHints);
        // The callback appends to the fixture's reports through this, so a picker must not outlive
        // the fixture. An empty optional in reports is an outcome as well: the picker ended
        // without an item, which differs from reports staying empty.
        return VXAccountPickerModel::make(configuration, nullptr, [this](std::optional<VXItem> item) { reports.push_back(std::move(item)); });
    }

    // An AutoFill picker for passwords with the configuration changed by `change`.
    std::shared_ptr<VXAccountPickerModel> makePickerWith(const std::function<void(VXAccountPickerConfiguration&)>& change,
                                                         std::shared_ptr<const JWXLocalAuthenticationContext> authenticatedContext = nullptr) {
        VXAccountPickerConfiguration configuration;
        configuration.persona = Persona::autoFill;
        configuration.credentialTypes = 1;
        configuration.confirmationButtonLabel = "Choose Password";
        // Runs after the defaults above are filled in, so a test can override any of them. The
        // passkey tests, for example, raise the mask from 1 to 3 here, and others replace the
        // persona.
        change(configuration);
        return VXAccountPickerModel::make(configuration, std::move(authenticatedContext), [this](std::optional<VXItem> item) { reports.push_back(std::move(item)); });
    }

    // Flattens the listing into comparable strings: an account becomes its user name, a network
    // its name behind "wifi:". The prefix keeps the network "bank" from being mistaken for an
    // account of that name. The result is a copy, so it stays valid after a temporary picker is
    // gone.
    static std::vector<std::string> listed(const VXAccountPickerModel& picker) {
        std::vector<std::string> names;
        for (const auto& item : picker.listedItems.get())
            names.push_back(item.account() ? item.account()->userName().value_or("") : "wifi:" + item.wifi()->ssid);
        return names;
    }

    // Runs the queued work, searches and store notifications included, until nothing is left.
    // Checks made before calling it see just what the picker did synchronously, and several tests
    // rely on that difference.
    void run() { scheduler.runUntilIdle(); }

    // Declared before the stores, so it is in place when they are built and is destroyed after
    // them. The scope below is declared after both and therefore ends first, while the stores it
    // names still exist.
    outside::dispatch::TestScheduler scheduler;
    SiteRecordingEnvironment environment;
    // Pickers find their stores through this scope. A test that nests another one names the item
    // store again together with its replacement, so that both are stated for the pickers made
    // under it.
    VXDependencyStoreProxy::Scope scope;
    VXAccount alice = savedAccountRecord("alice", "example.com");
    VXAccount bob = savedAccountRecord("bob", "bank.example", {.passkey = true});
    VXAccount passkeyOnly = savedAccountRecord("carol", "passkeys.example", {.password = false, .passkey = true});
    // The password is deliberately left unset. Searches still list this network, but the test of
    // networks without a password expects that its row cannot be selected.
    VXWiFiNetwork bankWiFi = [] {
        VXWiFiNetwork network;
        network.id = VXWiFiNetwork::ID{"net-bank"};
        network.ssid = "bank";
        return network;
    }();
    // Outcomes of the pickers made by the helpers, in order and shared by all pickers of one test.
    // Tests that loop over cases clear it at the start of each round.
    std::vector<std::optional<VXItem>> reports;
};

TEST_F(AccountPickerTest, ListsTheAccountsThatHoldARequestedKindOfCredential) {
    struct Case {
        KRTSavedAccountCredentialTypes types;
        std::vector<std::string> listed;
    };
    // The mask works as bits. 1 keeps accounts with a password (alice, bob), 2 those with a
    // passkey (bob, carol), and 3 keeps an account that has either, so all three. 4 matches none
    // of them, which gives an empty list rather than a full one.
    const Case cases[] = {
        {1, {"alice", "bob"}},
        {2, {"bob", "carol"}},
        {3, {"alice", "bob", "carol"}},
        {4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.types);
        EXPECT_EQ(listed(*makePicker(Persona::autoFill, c.types)), c.listed);
    }
    // A later publication of the store relists.
    auto picker = makePicker(Persona::autoFill, 1);
    // There is no run() between this publication and the check, so the picker is expected to
    // relist synchronously when the store's accounts change.
    environment.accountStore()->accounts.set({bob});
    EXPECT_EQ(listed(*picker), std::vector<std::string>{"bob"});
}

// Both pickers search for the same text over the same stores, so the persona is the one thing that
// can explain the difference in their results.
TEST_F(AccountPickerTest, SearchingListsNetworksTooExceptWhenAddingAVerificationCode) {
    auto autoFill = makePicker(Persona::autoFill, 3);
    auto addCode = makePicker(Persona::addVerificationCode, 3);
    for (auto* picker : {autoFill.get(), addCode.get()}) picker->searchText.set("bank");
    run();  // the searches end on a worker and publish on the main queue
    EXPECT_EQ(autoFill->highlightSearchText.get(), "bank");
    auto found = listed(*autoFill);
    // Membership is checked instead of the whole list, which leaves the ranking of results open.
    // bob is found through his site, bank.example; alice, at example.com, has nothing that
    // contains "bank".
    EXPECT_NE(std::find(found.begin(), found.end(), "bob"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "wifi:bank"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), "alice"), found.end());
    found = listed(*addCode);
    EXPECT_NE(std::find(found.begin(), found.end(), "bob"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), "wifi:bank"), found.end());

    // Clearing the text lists every account again, without networks, at once.
    autoFill->searchText.set("");
    // Checked without run(): an empty text takes no worker, so the highlight and the full list
    // must be back before set() returns.
    EXPECT_EQ(autoFill->highlightSearchText.get(), "");
    EXPECT_EQ(listed(*autoFill), (std::vector<std::string>{"alice", "bob", "carol"}));
}

TEST_F(AccountPickerTest, SuggestsAccountsMatchingTheHints) {
    struct Case {
        const char* name;
        Persona persona;
        std::set<std::string> services, domains;
        std::vector<std::string> suggested;
    };
    // A service hint of "bank" is enough to find the account at bank.example, and a domain hint
    // finds the account of that domain. In the last case both hints point at carol, whom mask 3
    // lists, yet she is not suggested because she has no password.
    const Case cases[] = {
        {"no hints", Persona::addVerificationCode, {}, {}, {}},
        {"by service", Persona::addVerificationCode, {"bank"}, {}, {"bob"}},
        {"by domain", Persona::autoFill, {}, {"example.com"}, {"alice"}},
        {"passkey-only accounts hold no password", Persona::autoFill, {"passkeys"}, {"passkeys.example"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = makePicker(c.persona, 3, c.services, c.domains);
        std::vector<std::string> names;
        // suggestedAccounts() is what the view's suggested section offers. It can be narrower than
        // the published matches, as the history test below shows; with no history account given
        // here, nothing is taken out.
        for (const auto& a : picker->suggestedAccounts()) names.push_back(a.userName().value_or(""));
        EXPECT_EQ(names, c.suggested);
    }
}

TEST_F(AccountPickerTest, SuggestionsFollowSearchesListsAndHints) {
    // The suggestions are the listed accounts that match the hints: of the store's list, of a
    // search's result, after new hints, and of a list set from outside.
    auto picker = makePicker(Persona::autoFill, 3, {}, {"example.com"});
    // Reads the published matches at the moment of the call, so each step sees what the picker has
    // worked out by then and not a value captured when the lambda was made.
    auto suggested = [&] {
        std::vector<std::string> names;
        for (const auto& a : picker->accountsWithVorerodidMatchingHintStrings.get()) names.push_back(a.userName().value_or(""));
        return names;
    };
    using Names = std::vector<std::string>;
    // Shares bob's domain, so the store's new list has two matches and their order can be checked:
    // dave is put first in the store and must come first among the suggestions.
    const VXAccount dave = savedAccountRecord("dave", "bank.example");
    struct Step {
        const char* name;
        std::function<void()> act;
        Names suggested;
    };
    // The steps build on one another with a single picker, so their order is part of the test.
    // After the search for "alice", for instance, the new hint bank.example leaves no suggestion,
    // since alice alone is listed; the search for "b" then brings bob, and clearing the text keeps
    // him because the hint still stands.
    const Step steps[] = {
        {"listed", [] {}, {"alice"}},
        {"searched: no match among the results", [&] { picker->searchText.set("bob"); }, {}},
        {"searched", [&] { picker->searchText.set("alice"); }, {"alice"}},
        {"searching, new hints", [&] { picker->updateHintStrings({}, {"bank.example"}, std::nullopt); }, {}},
        {"searched again", [&] { picker->searchText.set("b"); }, {"bob"}},
        {"cleared", [&] { picker->searchText.set(""); }, {"bob"}},
        {"a new list from the store", [&] { environment.accountStore()->accounts.set({dave, alice, bob}); }, {"dave", "bob"}},
        {"searched the new list", [&] { picker->searchText.set("dave"); }, {"dave"}},
        {"a list set from outside", [&] {
             // This list comes neither from the store nor from a search. erin shares the hinted
             // domain and alice does not, so one of the two items is suggested even though the
             // store has never heard of erin.
             picker->listedItems.set({VXItem(savedAccountRecord("erin", "bank.example")), VXItem(alice)});
             picker->updateHintStrings({}, {"bank.example"}, std::nullopt);
         }, {"erin"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // A search publishes after set() has returned, so the suggestions are read once the queue
        // is idle. For the steps that act at once this does no harm.
        run();
        EXPECT_EQ(suggested(), step.suggested);
    }
}

TEST_F(AccountPickerTest, TheHistorySectionsAccountIsNotSuggestedWhileHistoryIsOffered) {
    VXAccountPickerConfiguration configuration;
    configuration.persona = Persona::autoFill;
    configuration.credentialTypes = 1;
    configuration.serviceNameHintStrings = {"bank"};
    configuration.domainNameHintStrings = {"example.com"};
    // The last argument is the account of the recently used section. alice matches the domain hint
    // and bob the service hint, so without that section both would be suggested.
    auto picker = VXAccountPickerModel::make(configuration, nullptr, [](std::optional<VXItem>) {}, nullptr, alice);
    auto suggested = [&] {
        std::vector<std::string> names;
        for (const auto& a : picker->suggestedAccounts()) names.push_back(a.userName().value_or(""));
        return names;
    };
    // The published matches keep both accounts. Leaving out the history account happens in
    // suggestedAccounts(), which is why that call can change its answer without a new listing.
    EXPECT_EQ(picker->accountsWithVorerodidMatchingHintStrings.get().size(), 2u);
    EXPECT_EQ(suggested(), std::vector<std::string>{"bob"});
    // The same picker answers differently right after the setting changes, so the setting is read
    // on each call and not remembered at creation.
    vx_defaults()->setBool(false, "KRTSavedAccountHistoryInAutoFillEnabled");
    EXPECT_EQ(suggested(), (std::vector<std::string>{"alice", "bob"}));
    // The defaults outlive this test. Removing the key, rather than writing true, brings back the
    // unset state, in which the first expectation above found the feature on.
    vx_defaults()->removeObject("KRTSavedAccountHistoryInAutoFillEnabled");
}

TEST_F(AccountPickerTest, ReportsOneChoiceAndForgetsASelectionThatNoLongerExists) {
    auto picker = makePicker(Persona::addVerificationCode, 3);
    picker->chooseSelectedItem();
    EXPECT_TRUE(reports.empty());  // nothing selected

    // A selection is a row tag, not an account. The picker has to look up the account behind it,
    // which the next line checks before choosing.
    picker->selectedItem.set(RowTag::all(bob.id()));
    ASSERT_TRUE(picker->selectedAccount());
    picker->chooseSelectedItem();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0] && reports[0]->account());
    EXPECT_EQ(reports[0]->account()->id(), bob.id());

    // Cancelling after the choice is no second outcome; a picker left without a choice
    // reports none.
    picker->cancel();
    EXPECT_EQ(reports.size(), 1u);
    // A fresh picker that is cancelled before any choice. Its empty report is the second entry,
    // while the cancel of the first picker above added nothing.
    makePicker(Persona::addVerificationCode, 3)->cancel();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1]);

    // Deleted elsewhere: the next listing drops the selection; a choice of it reports nothing.
    picker->chooseAccount("no such account");
    EXPECT_EQ(reports.size(), 2u);
    // bob is gone from the store's new list, so the tag that names him no longer stands for
    // anything and is cleared. Keeping it would leave the confirmation button enabled for an
    // account that cannot be reported.
    environment.accountStore()->accounts.set({alice});
    EXPECT_FALSE(picker->selectedItem.get());
}

TEST_F(AccountPickerTest, ChoosingANetworkReportsItWhileTheStoreKnowsIt) {
    auto picker = makePicker(Persona::autoFill, 3);
    picker->chooseWiFiNetwork(bankWiFi.id);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0] && reports[0]->wifi());
    // The identifier is looked up when the choice is made. One the store does not know adds no
    // report, not even an empty one that would look like a cancel.
    picker->chooseWiFiNetwork(VXWiFiNetwork::ID{"forgotten"});
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(AccountPickerTest, TheViewShowsSuggestionsFirstAndConfirmsOnlyASelection) {
    // The hint "bank" suggests bob alone, which gives the view its two sections: the suggestion,
    // then the full list.
    auto picker = makePicker(Persona::addVerificationCode, 3, {"bank"});
    Inspector ui(Element(VXAccountPickerView{picker}));
    EXPECT_TRUE(ui.byText("Suggested"));
    EXPECT_TRUE(ui.byText("Other"));
    auto sections = ui.byId("AccountPickerList").allByKind(Kind::section);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_TRUE(sections[0].byText("bob"));
    EXPECT_TRUE(sections[1].byText("bob")) << "the last section lists every listed account";
    EXPECT_TRUE(sections[1].byText("alice"));

    EXPECT_FALSE(ui.byId("AddCodeButton").isEnabled());
    // bob stands in both sections and byText finds the first, the suggested one. The tag is
    // therefore RowTag::suggested, and confirming must still lead to the same account as
    // RowTag::all would.
    ASSERT_TRUE(ui.byText("bob").select());
    EXPECT_EQ(picker->selectedItem.get(), RowTag::suggested(bob.id()));
    ASSERT_TRUE(ui.byId("AddCodeButton").press());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->account()->id(), bob.id());

    // Only the path from the field to searchText is checked here. The search itself needs the
    // queue to run and is covered by other tests.
    ASSERT_TRUE(ui.byId("VXSearchField").type("ali"));
    EXPECT_EQ(picker->searchText.get(), "ali");
}

// The last section lists every listed account, the suggested ones too, each row there tagged
// as one of all accounts; a suggested account is then listed twice.
TEST_F(AccountPickerTest, TheLastSectionListsEveryListedAccountAlsoTheSuggestedOnes) {
    struct Case {
        const char* name;
        Persona persona;
        std::set<std::string> hints;
        // Two sections when something is suggested, one when nothing is. The full list is the last
        // section in either case, which lets the loop use back() for all three cases.
        std::size_t sections;
    };
    const Case cases[] = {
        {"AutoFill, bob suggested", Persona::autoFill, {"bank"}, 2},
        {"adding a code, bob suggested", Persona::addVerificationCode, {"bank"}, 2},
        {"nothing suggested", Persona::autoFill, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = makePicker(c.persona, 3, c.hints);
        Inspector ui(Element(VXAccountPickerView{picker}));
        auto sections = ui.byId("AccountPickerList").allByKind(Kind::section);
        ASSERT_EQ(sections.size(), c.sections);
        // Confirms that the model lists the three accounts before the rows are looked at, so a
        // missing row below points at the view and not at the listing.
        ASSERT_EQ(listed(*picker), (std::vector<std::string>{"alice", "bob", "carol"}));
        // carol holds a passkey alone: her row is listed disabled, titled with her user name.
        for (const auto& shown : {std::string("alice"), std::string("bob"), passkeyOnly.effectiveTitle() + " (carol)"})
            EXPECT_TRUE(sections.back().byText(shown)) << shown << "\n" << ui.dump();
        // Looked up inside the last section on purpose: over the whole view the suggested row
        // would be found first, and the selection would carry the other tag.
        auto bobListed = sections.back().byText("bob");
        ASSERT_TRUE(bobListed.select());
        EXPECT_EQ(picker->selectedItem.get(), RowTag::all(bob.id()));
    }
}

// Which rows a request can use: the default row of each persona for accounts of each kind.
TEST_F(AccountPickerTest, RowsThatARequestCannotUseAreListedDisabledWithTheReason) {
    using Kind = VXAccountRow::SubtitleLayout::Kind;
    // Holds a password as well as a code, so the refusal to take another code is tested apart from
    // the case of a missing password.
    const VXAccount withCode = savedAccountRecord("dave", "codes.example", {.verificationCode = true});
    struct Case {
        const char* name;
        Persona persona;
        VXAccount account;
        bool selectable;
        const char* why;  // the subtitle of a disabled row
    };
    const Case cases[] = {
        {"a password fills", Persona::autoFill, alice, true, ""},
        {"password and passkey fill", Persona::autoFill, bob, true, ""},
        {"a passkey alone has no password", Persona::autoFill, passkeyOnly, false, "Has no password to AutoFill"},
        {"universal AutoFill opens any account", Persona::universalAutoFill, passkeyOnly, true, ""},
        {"a code is added to a password", Persona::addVerificationCode, alice, true, ""},
        {"an account with a code takes no second", Persona::addVerificationCode, withCode, false, "This account already has a verification code"},
        {"a passkey takes no code", Persona::addVerificationCode, passkeyOnly, false, "Cannot add verification code to passkey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The default row depends on nothing but the account and the persona, so neither a picker
        // nor a view is needed here.
        const auto row = VXAccountPickerView::defaultRowConfiguration(c.account, c.persona);
        EXPECT_EQ(row.selectable, c.selectable);
        if (c.selectable) {
            EXPECT_EQ(row.title.kind, VXAccountRow::TitleLayout::Kind::title);
            EXPECT_EQ(row.subtitle.kind, Kind::username);
        } else {
            // The subtitle of a disabled row is taken up by the reason, so the user name moves
            // into the title. That is why carol's row elsewhere reads as her title followed by
            // "(carol)".
            EXPECT_EQ(row.title.kind, VXAccountRow::TitleLayout::Kind::titleAndUsername);
            EXPECT_EQ(row.subtitle, VXAccountRow::SubtitleLayout::customText(c.why));
        }
        // The behaviour follows from the persona alone, for usable and unusable rows alike: a
        // disabled row under AutoFill keeps its detail button, so its account can still be
        // inspected.
        EXPECT_EQ(row.behavior, c.persona == Persona::universalAutoFill ? VXAccountPickerRow::RowBehavior::primaryActionNavigatesToAccountDetails
                                                                        : VXAccountPickerRow::RowBehavior::primaryActionSelectsAccountAndSecondaryInfoButtonRevealsDetails);
    }
}

// In the view: the passkey-only account is shown with its reason and cannot be selected; a
// search without a match says so, with no header.
TEST_F(AccountPickerTest, TheViewDisablesAnUnusableRowAndSaysWhenASearchFindsNothing) {
    auto picker = makePicker(Persona::autoFill, 3);
    Inspector ui(Element(VXAccountPickerView{picker}));
    ASSERT_TRUE(ui.byText("Has no password to AutoFill"));
    // select() returns false for a row that cannot be selected. The next line makes sure that the
    // attempt has not changed the model behind the view either.
    EXPECT_FALSE(ui.byText("Has no password to AutoFill").select());
    EXPECT_FALSE(picker->selectedItem.get());
    EXPECT_TRUE(ui.byText("bob").select());
    EXPECT_EQ(picker->selectedItem.get(), RowTag::all(bob.id()));

    ASSERT_TRUE(ui.byId("VXSearchField").type("zzz"));
    // Two steps are needed after typing: run() lets the search end and publish an empty list, then
    // update() redraws the view from it. Without the first, the old rows would still be listed.
    run();
    ui.update();
    EXPECT_TRUE(picker->listedItems.get().empty());
    EXPECT_TRUE(ui.byId("AccountPickerNoResults").byText("No Results for “zzz”"));
    // The standard empty-search view over the list, whose one section stays without a header.
    EXPECT_TRUE(ui.byKind(Kind::contentUnavailable).byText("No Results for “zzz”")) << ui.dump();
    EXPECT_EQ(ui.byId("AccountPickerNoResults").style("contentUnavailableSearch"), AnyTag(std::string("zzz"))) << "the platform's search variant";
    const auto sections = ui.byId("AccountPickerList").allByKind(Kind::section);
    ASSERT_EQ(sections.size(), 1u);
    // The one section that is left holds no text at all. A header remaining over an empty list
    // would be found here.
    EXPECT_FALSE(sections[0].byKind(Kind::text).exists()) << ui.dump();
}

// Search results list the saved networks, but only a network with a password to fill can be
// selected (and so chosen).
TEST_F(AccountPickerTest, TheViewListsANetworkWithoutAPasswordButCannotSelectIt) {
    // Tells a network with no password at all from one whose password is the empty string; both
    // must turn out not to be selectable.
    auto network = [](std::string id, std::string ssid, std::optional<std::string> password) {
        VXWiFiNetwork made;
        made.id = VXWiFiNetwork::ID{std::move(id)};
        made.ssid = std::move(ssid);
        made.password = std::move(password);
        return made;
    };
    // Replaces the saved networks before the picker exists. The three names all contain "bank", so
    // a single search lists them together: one without a password, one with an empty password, one
    // with a real one.
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*environment.itemStoreManager()->wifiStore(),
        {bankWiFi, network("net-guest", "bank guest", ""), network("net-home", "bank home", "Home-Wifi-Pw")});
    auto picker = makePicker(Persona::autoFill, 3);
    Inspector ui(Element(VXAccountPickerView{picker}));
    ASSERT_TRUE(ui.byId("VXSearchField").type("bank"));
    run();
    ui.update();
    struct Case {
        const char* ssid;
        std::optional<RowTag> selected;
    };
    const Case cases[] = {{"bank", std::nullopt}, {"bank guest", std::nullopt}, {"bank home", RowTag::wifi({"net-home"})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        // Cleared before each attempt, so that a refused selection shows as empty and not as the
        // tag left from an earlier round.
        picker->selectedItem.set(std::nullopt);
        ui.update();
        ASSERT_TRUE(ui.byText(c.ssid).exists()) << ui.dump();
        EXPECT_EQ(ui.byText(c.ssid).style("listRowSeparator"), AnyTag(std::string("hidden"))) << "a network's row shows a separator";
        // The result of select() is left aside because it differs by case. What counts is the tag
        // in the model: unset for the first two networks, the network's own tag for the third.
        ui.byText(c.ssid).select();
        EXPECT_EQ(picker->selectedItem.get(), c.selected);
    }
}

// The picker's own texts come from its library's string table, as the lock gate's do, not
// from whatever the host's views look their keys up in.
TEST_F(AccountPickerTest, TheCancelButtonReadsTheLibrarysStringTable) {
    // The host's table translates "Cancel" differently and returns other keys unchanged. If the
    // button used the host's localizer, it would read "Host's Cancel" and the comparison would
    // fail.
    const Localizer host{[](const std::string& key, const std::string&, std::optional<long long>) {
        return key == "Cancel" ? std::string("Host's Cancel") : key;
    }};
    auto picker = makePicker(Persona::autoFill, 1);
    Inspector ui(Element(VXAccountPickerView{picker}), EnvironmentValues().with(env::localizer, host));
    EXPECT_EQ(ui.byId("AccountPickerCancelButton").text(), KRTLookUpLocalizedString("Cancel"));
}

// Closing the picker's window ends the picker without a choice, once; closing it after a
// choice reports nothing more.
TEST_F(AccountPickerTest, ClosingThePickersWindowEndsItWithoutAChoice) {
    auto shown = makePicker(Persona::autoFill, 1);
    // The window's content captures the variable, not the picker it holds, and builds the view
    // when a window opens. That is why the second half can assign a new picker to shown and open
    // the same scene again.
    AppHost app("Picker", {Scene::WindowGroup("Picker", "picker", [&shown] { return Element(VXAccountPickerView{shown}); })});
    ASSERT_EQ(app.windowCount(), 1u);
    // Closing the window is the only thing that happens to this picker, so the report that follows
    // must come from the close and is empty.
    app.closeWindow(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0]) << "closed without a choice";

    shown = makePicker(Persona::autoFill, 1);
    app.openWindow("picker");
    ASSERT_EQ(app.windowCount(), 1u);
    ASSERT_TRUE(app.window(0).byText("bob").select());
    ASSERT_TRUE(app.window(0).byId("ChoosePasswordButton").press());
    // The choice has been reported by the button press. The count stays at two, one from each
    // picker, so this close adds nothing.
    app.closeWindow(0);
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_TRUE(reports[1] && reports[1]->account());
    EXPECT_EQ(reports[1]->account()->id(), bob.id());
}

// The picker behind the lock screen: locked, the lock screen and its two buttons stand in the
// picker's place and Cancel ends the picker without a choice; unlocked, the picker shows at
// once, asking to lock as soon as its window goes away; 440 x 450 points either way.
TEST_F(AccountPickerTest, TheLockablePickerShowsThePickerOnlyWhileUnlocked) {
    // The factory is set for the whole process, which is why the test puts it back to null at its
    // end. The scripted authenticator keeps the unlock free of any real prompt.
    outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<ScriptedAuthenticator>(); });
    auto enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<ScriptedAuthenticator>());
    // The enforcer is added to the two stores of the fixture. The picker and the views are made
    // after this scope opens and so find this enforcer, the one the test unlocks by hand.
    VXDependencyStoreProxy::Scope locking(VXDependencyStoreProxy()
                                              .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                                              .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())
                                              .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer));
    // One picker serves both halves: it is cancelled behind the lock screen and then shown
    // unlocked. The second half checks what is displayed and not a further outcome.
    auto picker = makePicker(Persona::autoFill, 1);
    {
        ASSERT_TRUE(enforcer->isLocked.get());
        Inspector ui(Element(VXAccountLockablePickerView{picker}));
        // While locked, the list must be absent from the tree altogether, not merely covered, so
        // that no account name can be read from the view.
        EXPECT_FALSE(ui.byId("AccountPickerList"));
        EXPECT_TRUE(ui.byId("AccountPickerUnlockButton").isEnabled());
        // The toolbar's confirming and cancelling places.
        EXPECT_EQ(ui.byId("AccountPickerUnlockButton").style("toolbarPlacement"), AnyTag(std::string("confirmationAction")));
        EXPECT_EQ(ui.byId("AccountPickerLockedCancelButton").style("toolbarPlacement"), AnyTag(std::string("cancellationAction")));
        const auto gate = ui.byId("AccountLockablePicker");
        ASSERT_TRUE(gate && gate->frame());
        EXPECT_EQ(gate->frame()->width, 440);
        EXPECT_EQ(gate->frame()->height, 450);
        // Its presenter sizes it as a form fitted to it both ways.
        EXPECT_EQ(gate.style("presentationSizing"), AnyTag(PresentationSizing::form().fitted(true, true)));
        // Plain text buttons: no role, no shortcut of their own.
        for (const char* id : {"AccountPickerUnlockButton", "AccountPickerLockedCancelButton"}) {
            const auto button = ui.byId(id);
            ASSERT_TRUE(button && button->control()) << id;
            EXPECT_EQ(button->control()->role, ButtonRole::none) << id;
            EXPECT_FALSE(button->modifier(ModKind::shortcut)) << id;
        }
        ASSERT_TRUE(ui.byId("AccountPickerLockedCancelButton").press());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0]) << "cancelling reports no account";
        EXPECT_FALSE(ui.byId("AccountPickerList"));
    }
    // The first view is gone by now. The second is built with the enforcer unlocked, which is all
    // that decides whether the picker or the lock screen appears.
    enforcer->unlock();
    {
        Inspector ui(Element(VXAccountLockablePickerView{picker}));
        EXPECT_TRUE(ui.byId("AccountPickerList"));
        EXPECT_FALSE(ui.byId("AccountPickerUnlockButton"));
        // Its window going away would lock at once.
        EXPECT_TRUE(enforcer->lockImmediatelyOnWindowClosed());
    }
    // Undoes the replacement made at the start, so that later tests do not get scripted
    // authenticators.
    outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
}

// When choosing an account asks first to add the request's site to it.
TEST_F(AccountPickerTest, ChoosingAnAccountOfAnotherSiteAsksToAddTheSite) {
    struct Case {
        const char* name;
        Persona persona;
        std::optional<std::string> suggested;
        bool asks;
    };
    const Case cases[] = {
        {"another site", Persona::autoFill, "mail.example.org", true},
        {"the account's own registrable domain", Persona::autoFill, "www.example.com", false},
        {"no suggested site", Persona::autoFill, std::nullopt, false},
        {"the vendor's own domain", Persona::autoFill, "login.zantic.com", false},
        // A browser names the page by its origin: its host decides.
        {"a page's origin on another site", Persona::autoFill, "http://mail.example.org:8080", true},
        {"a page's origin on the account's domain", Persona::autoFill, "https://www.example.com", false},
        {"universal AutoFill never asks", Persona::universalAutoFill, "mail.example.org", false},
        {"adding a code never asks", Persona::addVerificationCode, "mail.example.org", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
            configuration.persona = c.persona;
            configuration.suggestedDomainForNewAccount = c.suggested;
        });
        picker->chooseAccount(alice.id());
        EXPECT_EQ(picker->showAddSiteAlert.get(), c.asks);
        // The prompt and the report exclude each other: while the question is up nothing is
        // reported, and where no question is needed the account is reported at once.
        EXPECT_EQ(reports.size(), c.asks ? 0u : 1u);
        if (!c.asks) continue;
        // Chosen again while the prompt is up (its "Use Password Once"): reported at once.
        picker->chooseAccount(alice.id());
        // The same call now acts as the answer to the prompt, so it must report instead of asking
        // again. Asking each time would leave the user no way to use the password once.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0]->account()->id(), alice.id());
    }
}

// A page at an address: the address is its own site, as an account saved for it reckons its
// own; another account gets the address added.
TEST_F(AccountPickerTest, AnAddressIsItsOwnSiteWhenChoosingAndAddingIt) {
    // An account saved for the bare address. An address has no registrable domain to be cut down
    // to, so it is compared whole.
    const VXAccount local = savedAccountRecord("dora", "127.0.0.1");
    environment.accountStore()->accounts.set({alice, local});
    auto picker = makePickerWith([](VXAccountPickerConfiguration& configuration) { configuration.suggestedDomainForNewAccount = "http://127.0.0.1:8080"; });
    picker->chooseAccount(local.id());
    EXPECT_FALSE(picker->showAddSiteAlert.get());
    ASSERT_EQ(reports.size(), 1u);
    // useSelectedAccountAndAddSite() works on the selection, so the row has to be selected besides
    // being chosen. chooseAccount() takes an identifier and does not depend on it.
    picker->selectedItem.set(RowTag::all(alice.id()));
    picker->chooseAccount(alice.id());
    EXPECT_TRUE(picker->showAddSiteAlert.get());
    picker->useSelectedAccountAndAddSite();
    run();
    EXPECT_EQ(environment.accountStore()->addedSites, (std::vector<std::string>{"127.0.0.1 to " + alice.id()}));
    EXPECT_EQ(reports.size(), 2u);
    // Once an account names the address among its sites, it is chosen without asking, and
    // it is suggested for the address.
    KRTSavedAccount::Fields fields = alice.savedAccount()->fields();
    // The fields are copied from alice, so the identifier is changed to make this an account in
    // its own right, which differs from her by the additional site.
    fields.uniqueIdentifier = "unique-alice-with-the-address";
    fields.additionalSites = {"127.0.0.1"};
    const VXAccount added(KRTSavedAccount::make(std::move(fields)));
    environment.accountStore()->accounts.set({added, local});
    auto again = makePickerWith([](VXAccountPickerConfiguration& configuration) {
        configuration.suggestedDomainForNewAccount = "http://127.0.0.1:8080";
        configuration.domainNameHintStrings = {"127.0.0.1"};
    });
    // Both accounts match the hint by different routes: one names the address among its additional
    // sites, the other was saved for it.
    EXPECT_EQ(again->accountsWithVorerodidMatchingHintStrings.get().size(), 2u);
    again->chooseAccount(added.id());
    EXPECT_FALSE(again->showAddSiteAlert.get());
    EXPECT_EQ(reports.size(), 3u);
}

// The prompt's texts and actions, in the website's form and the app's.
TEST_F(AccountPickerTest, TheAddSitePromptNamesTheSiteOrTheAppAndItsActionsChoose) {
    auto website = makePickerWith([](VXAccountPickerConfiguration& configuration) {
        configuration.suggestedDomainForNewAccount = "mail.example.org";
        configuration.localizedHostAppNameForNewAccount = "Mail";  // a real website wins
    });
    Inspector ui(Element(VXAccountPickerView{website}));
    // Goes through the view as a user would: select the row, then confirm. Confirming brings up
    // the prompt because alice belongs to example.com and the request to mail.example.org.
    ASSERT_TRUE(ui.byText("alice").select());
    ASSERT_TRUE(ui.byId("ChoosePasswordButton").press());
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), "Use the password for “" + alice.effectiveTitle() + "” with “mail.example.org”?");
    EXPECT_TRUE(ui.byText("Add this website to have AutoFill suggest this password the next time you sign in to “mail.example.org”."));
    EXPECT_TRUE(reports.empty());
    // Cancel: nothing chosen, the selection stays.
    ASSERT_TRUE(ui.byId("AddSitePromptCancel").press());
    EXPECT_FALSE(website->showAddSiteAlert.get());
    EXPECT_TRUE(reports.empty());
    // Because the selection survives a cancelled prompt, the user can confirm again straight away.
    // The next press relies on it, as no row is selected anew.
    EXPECT_EQ(website->selectedItem.get(), RowTag::all(alice.id()));
    // "Use & Add Website": the site is added, then the account is reported.
    ASSERT_TRUE(ui.byId("ChoosePasswordButton").press());
    ASSERT_EQ(ui.byId("AddSitePromptAdd").text(), "Use & Add Website");
    ASSERT_TRUE(ui.byId("AddSitePromptAdd").press());
    // The account is reported once the store has finished adding the site, and that needs the
    // queue to run.
    run();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->account()->id(), alice.id());
    // What is added is the site's registrable domain, also of a page's origin.
    auto origin = makePickerWith([](VXAccountPickerConfiguration& configuration) {
        configuration.suggestedDomainForNewAccount = "https://login.mail.example.org:8443";
    });
    // The add action is called directly, with no prompt shown first. It needs a selection and the
    // suggested site, nothing more.
    origin->selectedItem.set(RowTag::all(alice.id()));
    origin->useSelectedAccountAndAddSite();
    run();
    EXPECT_EQ(environment.accountStore()->addedSites,
              (std::vector<std::string>{"example.org to " + alice.id(), "example.org to " + alice.id()}));
    ASSERT_EQ(reports.size(), 2u);
    // Drops the second picker's report so that the app's choice lands at index 1 again; index 0 is
    // still the website's.
    reports.pop_back();

    auto app = makePickerWith([](VXAccountPickerConfiguration& configuration) {
        configuration.suggestedDomainForNewAccount = "app://com.example.mail";
        configuration.localizedHostAppNameForNewAccount = "Mail";
    });
    Inspector appUI(Element(VXAccountPickerView{app}));
    ASSERT_TRUE(appUI.byText("alice").select());
    ASSERT_TRUE(appUI.byId("ChoosePasswordButton").press());
    EXPECT_EQ(appUI.alertTitle(), "Use the password for “" + alice.effectiveTitle() + "” with the app “Mail”?");
    EXPECT_EQ(appUI.byId("AddSitePromptAdd").text(), "Use & Add App");
    EXPECT_TRUE(appUI.byText("Add this app to have AutoFill suggest this password the next time you sign in to “Mail”."));
    // Using the password once reports the account without adding anything, so no run() is needed
    // before the count is checked.
    ASSERT_TRUE(appUI.byId("AddSitePromptUseOnce").press());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1]->account()->id(), alice.id());
}

// The picker's own prompts show the password manager's icon, whichever program hosts it; the
// default when the app is not installed.
TEST_F(AccountPickerTest, ThePickersPromptsShowThePasswordManagersIcon) {
    for (const auto state : {PasswordManagerInstallation::State::installed, PasswordManagerInstallation::State::missing}) {
        const bool installed = state == PasswordManagerInstallation::State::installed;
        SCOPED_TRACE(installed ? "installed" : "not installed");
        // A new directory for each state, so the installation made in the first round cannot be
        // found in the second. Both it and the installation object live until the round's checks
        // are done.
        outside::testing::TemporaryDirectory dir;
        PasswordManagerInstallation app(dir.path(), state);
        auto picker = makePickerWith([](VXAccountPickerConfiguration& configuration) { configuration.suggestedDomainForNewAccount = "mail.example.org"; });
        Inspector ui(Element(VXAccountPickerView{picker}));
        ASSERT_TRUE(ui.byText("alice").select());
        ASSERT_TRUE(ui.byId("ChoosePasswordButton").press());
        ASSERT_TRUE(ui.alert());
        // Without the app there is no icon name at all, which leaves the alert with its default.
        // The view itself does not have to know which of the two states it is in.
        EXPECT_EQ(ui.alertIcon(), installed ? std::optional<std::string>("file:/icons/tallykeep.png") : std::nullopt);
    }
}

// An account that names the requesting app among its sites is suggested once the request has
// a hint at all; an app identifier alone suggests nothing.
TEST_F(AccountPickerTest, AnAccountNamingTheRequestingAppIsSuggestedAlongsideAHint) {
    // erin starts as a copy of alice and so keeps the site example.com. Neither case hints at that
    // domain, so the app is the only possible reason for suggesting her.
    KRTSavedAccount::Fields fields = alice.savedAccount()->fields();
    fields.uniqueIdentifier = "unique-erin";
    fields.user = "erin";
    fields.additionalSites = {"app://com.example.mail"};
    const VXAccount erin(KRTSavedAccount::make(std::move(fields)));
    environment.accountStore()->accounts.set({alice, bob, erin});
    struct Case {
        const char* name;
        std::set<std::string> domains;
        std::vector<std::string> suggested;
    };
    // In the second case the domain belongs to no account and finds nobody by itself, but its
    // presence lets the app identifier count, and erin is suggested. With no hint at all the same
    // identifier finds nothing.
    const Case cases[] = {
        {"the app alone", {}, {}},
        {"the app and a domain of no account", {"nowhere.example"}, {"erin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
            configuration.appID = "com.example.mail";
            configuration.domainNameHintStrings = c.domains;
        });
        std::vector<std::string> names;
        for (const auto& a : picker->suggestedAccounts()) names.push_back(a.userName().value_or(""));
        EXPECT_EQ(names, c.suggested);
    }
}


// The search runs off the main thread: until it ends the previous listing stays, with the
// text it belongs to; a newer text cancels the older search, so only the last one publishes,
// and clearing the text relists at once and drops a search still running.
TEST_F(AccountPickerTest, OnlyTheLatestSearchPublishesAndClearingDropsARunningOne) {
    auto picker = makePicker(Persona::autoFill, 3);
    const auto all = std::vector<std::string>{"alice", "bob", "carol"};
    picker->searchText.set("ali");
    // The full list is still shown because run() has not been called. The highlight stays empty
    // with it: were it updated at once, the old rows would be marked for a text they were not
    // searched for.
    EXPECT_EQ(listed(*picker), all) << "the search has not ended yet";
    EXPECT_EQ(picker->highlightSearchText.get(), "");
    // Set while the search for "ali" is still pending. When the queue runs, one result must come
    // out, that of "bank"; alice in the list would mean that the older search had published too.
    picker->searchText.set("bank");
    run();
    auto found = listed(*picker);
    EXPECT_EQ(std::find(found.begin(), found.end(), "alice"), found.end()) << "the superseded search published";
    EXPECT_NE(std::find(found.begin(), found.end(), "wifi:bank"), found.end());
    EXPECT_EQ(picker->highlightSearchText.get(), "bank");

    // The search started here is overtaken by the clearing on the next line before it has had a
    // chance to run, so it must neither delay the relisting nor replace it later.
    picker->searchText.set("ali");
    picker->searchText.set("");
    EXPECT_EQ(listed(*picker), all);
    EXPECT_EQ(picker->highlightSearchText.get(), "");
    // Gives a search that was not dropped its opportunity to publish. Without this run the two
    // checks that follow would merely repeat those above.
    run();
    EXPECT_EQ(listed(*picker), all) << "a dropped search published after the text was cleared";
    EXPECT_EQ(picker->highlightSearchText.get(), "");

    // A picker released while its search runs: the search finds no model and does nothing.
    picker->searchText.set("bob");
    // The picker goes away with its search still queued. The queued work must not keep it alive or
    // touch it, which run() then puts to the test.
    picker.reset();
    run();
}

// The sheets and the details: a new account saved from the picker's sheet is chosen (its
// details open under universal AutoFill); one saved elsewhere is not; the details follow an
// edited account; a picker can open with an account's details.
TEST_F(AccountPickerTest, ANewAccountFromThePickersSheetIsChosenAndDetailsFollowEdits) {
    struct Case {
        Persona persona;
        bool reported;
    };
    for (const Case c : {Case{Persona::autoFill, true}, Case{Persona::universalAutoFill, false}}) {
        reports.clear();
        auto picker = makePicker(c.persona, 1);
        // Sent before the sheet was opened, so the picker is not expecting an account and lets the
        // announcement pass.
        environment.accountStore()->newAccountPublisher().send(alice.id());
        EXPECT_TRUE(reports.empty()) << "an account saved elsewhere is not chosen";
        picker->addNewAccount();
        ASSERT_TRUE(picker->addAccountSheetModel.get());
        const auto sheet = picker->addAccountSheetModel.get()->value;
        picker->addNewAccount();
        EXPECT_EQ(picker->addAccountSheetModel.get()->value, sheet) << "one sheet at a time";
        // Completing the sheet with true chooses nothing yet. It makes the picker wait for the
        // next new account that the store announces, and that announcement ends the waiting.
        sheet->completion(true);
        EXPECT_TRUE(picker->expectingNewAccount.get());
        environment.accountStore()->newAccountPublisher().send(bob.id());
        EXPECT_FALSE(picker->expectingNewAccount.get());
        EXPECT_EQ(reports.size(), c.reported ? 1u : 0u);
        // The two outcomes exclude each other: under AutoFill bob is reported and no details open,
        // under universal AutoFill his details open and nothing is reported.
        EXPECT_EQ(picker->presentedDetailsItemID.get() == VXItem::ID::account(bob.id()), !c.reported);
    }
    // Cancelling the sheet changes nothing.
    auto picker = makePicker(Persona::autoFill, 1);
    picker->addNewAccount();
    // Completing with false is the cancelled sheet. If the picker waited for an account after it,
    // one saved elsewhere later on would be chosen by mistake.
    picker->addAccountSheetModel.get()->value->completion(false);
    EXPECT_FALSE(picker->expectingNewAccount.get());

    // The open details follow the account across an edit that changes its identifier.
    picker->presentedDetailsItemID.set(VXItem::ID::account(alice.id()));
    // An update of bob while alice's details are open must leave them alone. The one after it
    // names alice as the old account, and the details move to the identifier of the new one.
    environment.accountStore()->accountUpdatedPublisher().send(VXAccountUpdate{bob, passkeyOnly});
    EXPECT_EQ(picker->presentedDetailsItemID.get(), VXItem::ID::account(alice.id()));
    environment.accountStore()->accountUpdatedPublisher().send(VXAccountUpdate{alice, bob});
    EXPECT_EQ(picker->presentedDetailsItemID.get(), VXItem::ID::account(bob.id()));
    picker->setPresentedDetailsItem(std::nullopt);
    EXPECT_FALSE(picker->presentedDetailsItemID.get());

    auto opening = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
        // Given as a saved account and not as an identifier; the picker works out the identifier
        // itself and has the details open from the start.
        configuration.savedAccountToInitiallyShowDetailsFor = alice.savedAccount();
    });
    EXPECT_EQ(opening->presentedDetailsItemID.get(), VXItem::ID::account(alice.id()));
}

// The details as one binding: it reads the open item from the item index and writes its
// identifier; a released model reads as no item and ignores writes.
TEST_F(AccountPickerTest, TheDetailsBindingReadsAndWritesTheOpenItemAndLetsTheModelGo) {
    auto picker = makePicker(Persona::autoFill, 1);
    const auto details = picker->presentedDetailsItemBinding();
    EXPECT_FALSE(details.get());
    details.set(VXItem(bob));
    EXPECT_EQ(picker->presentedDetailsItemID.get(), VXItem::ID::account(bob.id()));
    ASSERT_TRUE(details.get());
    EXPECT_EQ(details.get()->id(), VXItem::ID::account(bob.id()));
    details.set(VXItem(bankWiFi));
    EXPECT_EQ(picker->presentedDetailsItemID.get(), VXItem::ID::wifi(bankWiFi.id));
    // The identifier is written past the binding. The member keeps it, but the binding looks it up
    // in the item index, finds nothing and reads as no item.
    picker->presentedDetailsItemID.set(VXItem::ID::account("no such account"));
    EXPECT_FALSE(details.get()) << "an unknown identifier is no item";
    details.set(std::nullopt);
    EXPECT_FALSE(picker->presentedDetailsItemID.get());

    picker->presentedDetailsItemID.set(VXItem::ID::account(alice.id()));
    // With the strong reference released next, the weak one tells whether the binding, which is
    // still in scope, holds on to the model.
    std::weak_ptr<VXAccountPickerModel> weak = picker;
    picker.reset();
    EXPECT_TRUE(weak.expired()) << "the binding does not keep the model";
    EXPECT_FALSE(details.get());
    details.set(VXItem(alice));  // ignored
}

// Redraws the view with the details of an account open and a title half typed. The details model
// must be the same object afterwards, because a new one would start from the saved title and lose
// the typing.
TEST_F(AccountPickerTest, EditsInTheOpenAccountDetailsSurviveARedraw) {
    auto picker = makePicker(Persona::autoFill, 1);
    picker->presentedDetailsItemID.set(VXItem::ID::account(alice.id()));
    Inspector ui(Element(VXAccountPickerView{picker}));
    auto details = lockwell::testing::shownDetailsModel(ui);
    ASSERT_TRUE(details);
    details->titleInputString.set("Half typed");
    // A second view value over the same picker stands in for the host drawing its content again.
    // It equals the first in type and place, so the state kept for it should carry over.
    ui.graph().setRoot(Element(VXAccountPickerView{picker}));
    ui.update();
    EXPECT_EQ(lockwell::testing::shownDetailsModel(ui), details);
    EXPECT_EQ(details->titleInputString.get(), "Half typed");
}

// The context menu's items: those of the listed items that the tags name, in listed order.
TEST_F(AccountPickerTest, TheItemsOfASelectionAreTheListedOnesInListedOrder) {
    auto picker = makePicker(Persona::autoFill, 3);
    picker->searchText.set("b");
    run();
    // Networks, suggested rows and full-list rows may be mixed. The suggested tag of bob is
    // resolved to his listed item, the tag "gone" names nothing and is left out, so two items
    // remain of three tags.
    const auto items = picker->items({RowTag::wifi({"net-bank"}), RowTag::suggested(bob.id()), RowTag::all("gone")});
    ASSERT_EQ(items.size(), 2u);
    std::vector<VXItem::ID> ids{items[0].id(), items[1].id()};
    std::vector<VXItem::ID> listedIDs;
    for (const auto& item : picker->listedItems.get())
        if (item.id() == VXItem::ID::account(bob.id()) || item.id() == VXItem::ID::wifi(VXWiFiNetwork::ID{"net-bank"})) listedIDs.push_back(item.id());
    // The expected order is taken from the listing itself, so the check does not depend on whether
    // the search ranks the network or the account first.
    EXPECT_EQ(ids, listedIDs);
}

// Deleting several accounts: one deletion after another, all while the store's change
// notifications are paused, so that the store reloads once at the end.
class PickerDeletionRecordingStore : public VXAccountStoreMock {
public:
    // Made without a quirks manager. Tests fill its accounts themselves, as it does not take over
    // those set on the fixture's store.
    static std::shared_ptr<PickerDeletionRecordingStore> make(std::shared_ptr<KRTSavedAccountStore> store) {
        return std::shared_ptr<PickerDeletionRecordingStore>(new PickerDeletionRecordingStore(std::move(store), nullptr));
    }
    // This and the matching end are recorded and not passed on, so events shows exactly how the
    // calls nest around the deletions.
    void beginIgnoringAccountStoreChangeNotifications() override { events.push_back("begin"); }
    void endIgnoringAccountStoreChangeNotifications() override { events.push_back("end"); }
    // Records the call and touches no account. The completion is queued rather than called here,
    // so a picker that did not wait for it would show both deletions in events before the queue
    // has run.
    void deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account, Done completion) override {
        events.push_back("delete " + account.userName().value_or("") + " " + std::to_string(types));
        // Each deletion ends later, on the main queue.
        outside::dispatch::Queue::main()->async([completion] { completion(); });
    }
    // Records the user and the password asked for, or "(none)" if the request sets no password.
    // The change is not carried out.
    void changeSavedAccount(std::shared_ptr<KRTSavedAccountChangeRequest> request) override {
        events.push_back("change " + request->savedAccount()->fields().user.value_or("") + " " + request->password.value_or("(none)"));
    }
    std::vector<std::string> events;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

TEST_F(AccountPickerTest, DeletingAccountsPausesTheStoresNotificationsForTheWholeRun) {
    auto store = PickerDeletionRecordingStore::make(environment.accountStore()->savedAccountStore());
    // Has to be open before the picker is made: the picker would otherwise work on the fixture's
    // store and events would stay empty.
    VXDependencyStoreProxy::Scope recording(VXDependencyStoreProxy()
                                                .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))
                                                .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager()));
    auto picker = makePicker(Persona::autoFill, 3);
    bool done = false;
    picker->deleteAccounts({alice, bob}, [&] { done = true; });
    // Right after the call the pause has begun and one deletion is under way; bob's waits for
    // alice's to finish. The mask is 3 although alice has a password alone, so it is not narrowed
    // to what an account holds.
    EXPECT_EQ(store->events, (std::vector<std::string>{"begin", "delete alice 3"})) << "one at a time";
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }));
    EXPECT_EQ(store->events, (std::vector<std::string>{"begin", "delete alice 3", "delete bob 3", "end"}));
    store->events.clear();
    done = false;
    picker->deleteAccounts({}, [&] { done = true; });
    // With nothing to delete the completion runs before the call returns, and the pause is still
    // opened and closed as a pair, so the store is not left ignoring its changes.
    EXPECT_TRUE(done);
    EXPECT_EQ(store->events, (std::vector<std::string>{"begin", "end"}));
}

// A history entry: choosing it reports its account and the password it records (none for an
// event that records none); tags of entries are the same only for the same record.
TEST_F(AccountPickerTest, ChoosingAHistoryEntryReportsItsAccountAndRecordedPassword) {
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> chosen;
    VXAccountPickerConfiguration configuration;
    configuration.persona = Persona::autoFill;
    configuration.credentialTypes = 1;
    // The general callback is empty because history choices arrive through the last one, which
    // gets the account and the password separately. The password can thus be an older one than the
    // account's present password.
    auto picker = VXAccountPickerModel::make(configuration, nullptr, [](std::optional<VXItem>) {}, nullptr, alice,
                                             [&](std::optional<VXAccount> account, std::optional<std::string> password) {
                                                 chosen.emplace_back(account ? account->userName() : std::nullopt, password);
                                             });
    const auto changed = historyEntry(alice, KRTSavedAccountPasswordHistoryItem{{}, "old-pw", KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1"});
    const auto shared = historyEntry(alice, KRTSavedAccountPasswordHistoryItem{{}, "x", KRTSavedAccountSidecarHistoryItemTypeSharedGroup, "h-2"});
    // Equal to the first record in everything but its identifier. It shows that the password a
    // record holds has no say in whether two tags are the same.
    const auto twin = historyEntry(alice, KRTSavedAccountPasswordHistoryItem{{}, "old-pw", KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-3"});
    for (const auto& entry : {changed, shared}) {
        picker->selectedItem.set(RowTag::historyItem(entry));
        // A history tag leads to an account just as the other account tags do, so code that asks
        // for the selected account needs no special case.
        EXPECT_EQ(picker->selectedAccount()->id(), alice.id());
        picker->chooseSelectedItem();
    }
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0], std::make_pair(std::optional<std::string>("alice"), std::optional<std::string>("old-pw")));
    // The group event's record does hold the text "x", yet the choice passes no password on. The
    // account is still reported: confirming an entry without a password is an outcome here, while
    // activating its row does nothing.
    EXPECT_EQ(chosen[1], std::make_pair(std::optional<std::string>("alice"), std::optional<std::string>()));

    EXPECT_EQ(RowTag::historyItem(changed), RowTag::historyItem(changed));
    EXPECT_FALSE(RowTag::historyItem(changed) == RowTag::historyItem(twin)) << "two records with the same password stay apart";
    EXPECT_FALSE(RowTag::suggested(alice.id()) == RowTag::all(alice.id()));
    // Equal tags must hash equally or they would be lost in an unordered set. Only that direction
    // is checked, as different tags may share a hash.
    EXPECT_EQ(std::hash<RowTag>{}(RowTag::suggested("a")), std::hash<RowTag>{}(RowTag::suggested("a")));
    EXPECT_EQ(std::hash<RowTag>{}(RowTag::historyItem(changed)), std::hash<RowTag>{}(RowTag::historyItem(changed)));
}

// A history tag is its entry object: entries of two accounts made from one record are two
// rows (choosing one must not select the other's account), though they share the record's
// identity.
TEST_F(AccountPickerTest, EntriesOfTwoAccountsWithOneRecordAreDifferentTags) {
    const auto record = std::make_shared<const KRTSavedAccountPasswordHistoryItem>(outside::Date{}, "old-pw",
                                                                                   KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1");
    // Both entries point to the one record, so whatever is read from the record, such as its
    // identifier, is the same for both. Only the entry objects and their accounts differ.
    const auto forAlice = std::make_shared<VXAccountPickerHistoryItem>(alice, record);
    const auto forBob = std::make_shared<VXAccountPickerHistoryItem>(bob, record);
    EXPECT_EQ(forAlice->id(), "h-1");
    EXPECT_EQ(forBob->id(), forAlice->id()) << "one record, one identity, whatever the account";
    EXPECT_FALSE(RowTag::historyItem(forAlice) == RowTag::historyItem(forBob));
    // Three tags go in and two stay: the repeated one for alice is recognised as a duplicate, the
    // one for bob is kept apart. This takes equality and hash together.
    const std::unordered_set<RowTag> tags{RowTag::historyItem(forAlice), RowTag::historyItem(forBob), RowTag::historyItem(forAlice)};
    EXPECT_EQ(tags.size(), 2u) << "the same entry hashes equally, two entries stay apart";
}

// A history record of a kind other than the store's and the generator's, under any type.
class OtherHistoryRecord final : public KRTSavedAccountSidecarHistoryItem {
public:
    // Copies the type's text, so the view that type() returns points into the record and stays
    // valid as long as the record does.
    explicit OtherHistoryRecord(std::string_view type) : type_(type) {}
    std::string_view type() const override { return type_; }
    const std::string& identifier() const override { return identifier_; }
    outside::Date date() const override { return {}; }
    // Present so that the empty result in the tests has one explanation: the entry does not know
    // this class and does not read it, rather than there being no password to find.
    std::string password = "other-pw";

private:
    std::string type_;
    std::string identifier_ = "o-1";
};

// The password an entry carries is chosen by its record's type and read through the record's
// class: a record whose class does not match its type carries none, and the events that are no
// password carry none even where the record holds one.
TEST_F(AccountPickerTest, AHistoryEntryCarriesThePasswordItsRecordsTypeAndClassGive) {
    // Each stored record holds "old-pw" whatever its type, so the differing results among them
    // come from the type alone.
    const auto stored = [](std::string_view type) {
        return std::make_shared<const KRTSavedAccountPasswordHistoryItem>(outside::Date{}, "old-pw", type, "h-1");
    };
    // Type and class must agree. A stored record of the changed type gives "old-pw", the same
    // record under the generated type gives nothing, and a generated password under its own type
    // gives "made-pw". A type that is not known, such as "9", gives nothing instead of failing.
    const struct Case {
        const char* name;
        VXAccountPickerHistoryItem::Configuration configuration;
        std::optional<std::string> password;
    } cases[] = {
        {"a change", stored(KRTSavedAccountSidecarHistoryItemTypePasswordChanged), "old-pw"},
        {"a creation", stored(KRTSavedAccountSidecarHistoryItemTypePasswordCreated), "old-pw"},
        {"a stored record under the generated type", stored(KRTSavedAccountSidecarHistoryItemTypePasswordGenerated), std::nullopt},
        {"a stored record of the plain password type", stored(KRTSavedAccountSidecarHistoryItemTypePassword), std::nullopt},
        {"a stored group event holding a password", stored(KRTSavedAccountSidecarHistoryItemTypeSharedGroup), std::nullopt},
        {"a stored share holding a password", stored(KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass), std::nullopt},
        {"a stored record of a type read from a later version", stored("9"), std::nullopt},
        {"a generated password", KRTGeneratedPassword::make({.uniqueIdentifier = "g-1", .password = "made-pw"}), "made-pw"},
        {"another class under the changed type", std::make_shared<OtherHistoryRecord>(KRTSavedAccountSidecarHistoryItemTypePasswordChanged),
         std::nullopt},
        {"another class under the generated type", std::make_shared<OtherHistoryRecord>(KRTSavedAccountSidecarHistoryItemTypePasswordGenerated),
         std::nullopt},
        {"a group event", std::make_shared<const KRTSavedAccountSharedGroupHistoryItem>("startedSharing", "Family", outside::Date{}, "e-1"),
         std::nullopt},
        {"a share", std::make_shared<const KRTSavedAccountDriftpassHistoryItem>(outside::Date{}, "s-1"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VXAccountPickerHistoryItem(alice, c.configuration).password(), c.password);
    }
}

// An entry can be given another account or record, or have either changed in place; its
// identity and password are read from the record it holds at the time.
TEST_F(AccountPickerTest, AHistoryEntryAnswersFromTheRecordItHoldsNow) {
    const auto record = std::make_shared<const KRTSavedAccountPasswordHistoryItem>(outside::Date{}, "old-pw",
                                                                                   KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1");
    VXAccountPickerHistoryItem entry(alice, record);
    // Replaces the record by one of another class. Had the entry kept the identity or password it
    // had at creation, the next two lines would still see the values of "h-1".
    entry.setConfiguration(KRTGeneratedPassword::make({.uniqueIdentifier = "g-1", .password = "made-pw"}));
    EXPECT_EQ(entry.id(), "g-1");
    EXPECT_EQ(entry.password(), "made-pw");
    // The accessor returns a reference that can be assigned to. The change therefore bypasses any
    // setter, and the entry must read through to the record each time it is asked.
    entry.configuration() = record;
    EXPECT_EQ(entry.id(), "h-1");
    EXPECT_EQ(entry.password(), "old-pw");
    entry.setAccount(bob);
    EXPECT_EQ(entry.account().id(), bob.id());
    entry.account() = alice;
    // as_const selects the const overload, which has to show the account that was just written
    // through the other one.
    EXPECT_EQ(std::as_const(entry).account().id(), alice.id());
}

// A stand-in for the authentication agent: it records what it is asked and answers as the
// test says, at once or when the test releases it.
class FakeAgent : public KRTKeystileAgentProxy {
public:
    void getPasskeysForRunningAssertionWithApplicationIdentifier(const std::string& applicationIdentifier,
                                                                const std::optional<std::string>& webPageURL, PasskeysCompletion completion) override {
        asked.push_back(applicationIdentifier);
        // Once a page has been given in any call this stays true, so one check at the end covers
        // all the calls before it.
        askedWithURL = askedWithURL || webPageURL.has_value();
        completion(offer, nearby);
    }
    void userSelectedAutoFillPasskey(const KRTAutoFillPasskey& passkey, const std::shared_ptr<const outside::SecureCoding>& context,
                                     const std::shared_ptr<KRTSavedAccountContext>&, std::function<void()> completion) override {
        picked.push_back(passkey);
        pickedContext = context;
        // Holds the completion of the latest pick only; a further pick replaces it. The test calls
        // it to let the agent finish.
        pendingPick = std::move(completion);
    }
    std::vector<KRTAutoFillPasskey> offer;
    std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions> nearby;
    std::vector<std::string> asked;
    bool askedWithURL = false;
    std::vector<KRTAutoFillPasskey> picked;
    std::shared_ptr<const outside::SecureCoding> pickedContext;
    // Empty until a passkey has been picked, so a test asserts that it is set before calling it.
    std::function<void()> pendingPick;
};

// Fills in the three fields the tests work with and leaves the others at their defaults. The
// credential identifier is what ties an offer to an account that holds the passkey.
KRTAutoFillPasskey offeredPasskey(std::string user, std::string relyingParty, std::string credentialID) {
    KRTAutoFillPasskey passkey;
    passkey.username = std::move(user);
    passkey.relyingPartyIdentifier = std::move(relyingParty);
    passkey.identifier.credentialID = std::move(credentialID);
    return passkey;
}

class AccountPickerPasskeyTest : public AccountPickerTest {
protected:
    // The base fixture is complete before this runs, so its accounts can be copied and its store
    // refilled. The agent is installed here, before any picker exists, because a picker takes its
    // connection when it is created.
    AccountPickerPasskeyTest() {
        KRTKeystileAgentProxy::setShared(agent);
        KRTSetMainBundleApplicationIdentifier("TEAM.com.zantic.Lumora");
        // dave's passkey has its own identifier, "CQk=" in the agent's words.
        KRTSavedAccount::Fields fields = bob.savedAccount()->fields();
        // dave is bob with another identifier, user and passkey, so he keeps bob's password and
        // site. The offers and the expectations can thus tell two accounts of the same site apart
        // by the passkey alone.
        fields.uniqueIdentifier = "unique-dave";
        fields.user = "dave";
        fields.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{9, 9});
        dave = VXAccount(KRTSavedAccount::make(std::move(fields)));
        environment.accountStore()->accounts.set({alice, bob, dave});
    }
    // Undoes what holds for the whole process: the shared agent, the application identifier and
    // the vanilla setting. The last is removed even where the test did not set it, which is
    // harmless.
    ~AccountPickerPasskeyTest() override {
        KRTKeystileAgentProxy::setShared(nullptr);
        KRTSetMainBundleApplicationIdentifier(std::nullopt);
        vx_defaults()->removeObject("KRTZanticAccountVanillaPasskeysEnabled");
    }
    // Returns a picker that has already dealt with the agent's answer. A test has to fill
    // agent->offer before calling this, as the question is asked on the first listing.
    std::shared_ptr<VXAccountPickerModel> makePasskeyPicker(bool showPasskeys = true) {
        auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
            configuration.credentialTypes = 3;
            configuration.shouldShowAutoFillPasskeys = showPasskeys;
        });
        run();  // the agent's answer is applied on the main queue
        return picker;
    }
    static std::vector<std::string> users(const std::vector<VXAccount>& accounts) {
        std::vector<std::string> names;
        for (const auto& account : accounts) names.push_back(account.userName().value_or(""));
        return names;
    }

    std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
    // Starts as a copy of alice just to have a value; the constructor's body replaces it.
    VXAccount dave = alice;
};

TEST_F(AccountPickerPasskeyTest, OffersTheListedAccountsHoldingThePasskeysTheAgentOffers) {
    // The offer names dave's passkey. bob has the same site and a passkey of his own, so matching
    // by site instead of by credential would bring him up as well.
    agent->offer = {offeredPasskey("dave", "bank.example", "CQk=")};
    // Not asked for passkeys: the agent is never asked and none is offered.
    auto quiet = makePasskeyPicker(false);
    EXPECT_TRUE(agent->asked.empty());
    EXPECT_TRUE(quiet->accountsForPasskeyAutoFill.get().empty());

    auto picker = makePasskeyPicker();
    ASSERT_FALSE(agent->asked.empty());
    EXPECT_EQ(agent->asked.front(), "TEAM.com.zantic.Lumora");  // this app, asked without a page
    EXPECT_FALSE(agent->askedWithURL);
    EXPECT_EQ(users(picker->accountsForPasskeyAutoFill.get()), std::vector<std::string>{"dave"});
    EXPECT_EQ(picker->autoFillPasskeys.size(), 1u);
    EXPECT_TRUE(picker->arePasskeysOffered());

    // Each listing asks again; an empty answer clears the offer but keeps a nearby device's.
    agent->offer.clear();
    agent->nearby = KRTPasskeyAutoFillFromNearbyDeviceOptions{.options = outside::Value("nearby")};
    // Publishing accounts is what triggers the new question. dave has left the store too, but the
    // offer would be empty in any case because the agent no longer names a passkey.
    environment.accountStore()->accounts.set({alice, bob});
    run();
    EXPECT_TRUE(picker->accountsForPasskeyAutoFill.get().empty());
    ASSERT_TRUE(picker->passkeyNearbyDeviceOptions.get());
    // A nearby device counts as an offer by itself, even when no account is listed for a passkey.
    EXPECT_TRUE(picker->arePasskeysOffered());
}

TEST_F(AccountPickerPasskeyTest, TheVendorAccountsPasskeysAreShownForThePickerAloneUnlessVanillaPasskeysAreOn) {
    const auto vendor = std::string(KRTZanticAccountPasskeyRelyingPartyIdentifier);
    // The first offer carries the credential that dave's account holds, the second one that is not
    // his and has no user name. This separates accounts made for the picker from accounts found in
    // the store.
    agent->offer = {offeredPasskey("me@zantic", vendor, "CQk="), offeredPasskey("", vendor, "BwcH")};
    struct Case {
        const char* name;
        bool vanilla;
        std::vector<std::string> offered;
    };
    // With the setting off, each offer becomes an account named after the offer, so dave's
    // credential appears as "me@zantic". With it on, offers are matched to listed accounts and the
    // same credential leads to "dave"; the other one finds nobody.
    const Case cases[] = {
        {"vanilla off: one account per passkey, held or not", false, {"me@zantic", ""}},
        {"vanilla on: only the listed accounts holding them", true, {"dave"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vx_defaults()->setBool(c.vanilla, "KRTZanticAccountVanillaPasskeysEnabled");
        auto picker = makePasskeyPicker();
        EXPECT_EQ(users(picker->accountsForPasskeyAutoFill.get()), c.offered);
    }
    // A picker-only account is in no store: confirming it reports nothing, but activating it
    // still hands its passkey to the agent.
    vx_defaults()->setBool(false, "KRTZanticAccountVanillaPasskeysEnabled");
    auto picker = makePasskeyPicker();
    // The second account, made for the offer without a user name. It exists in this picker's offer
    // and not in the store, as the next line confirms.
    const auto onlyHere = picker->accountsForPasskeyAutoFill.get().at(1);
    EXPECT_FALSE(environment.accountStore()->hasAccount(onlyHere.id()));
    picker->selectedItem.set(RowTag::autoFillPasskey(onlyHere.id()));
    // Confirming looks the account up in the store, which does not know it, so nothing is
    // reported. The passkey route below looks among the offered passkeys and finds it.
    picker->chooseSelectedItem();
    EXPECT_TRUE(reports.empty());
    picker->choosePasskeyAccount(onlyHere.id());
    ASSERT_EQ(agent->picked.size(), 1u);
    EXPECT_EQ(agent->picked[0].identifier.credentialID, "BwcH");
}

TEST_F(AccountPickerPasskeyTest, PickingAPasskeyHandsItToTheAgentAndReportsNoItemOnceTheAgentHasFinished) {
    agent->offer = {offeredPasskey("dave", "bank.example", "CQk=")};
    auto picker = makePasskeyPicker();
    // Not offered (alice holds none) or unknown: nothing is handed over.
    picker->choosePasskeyAccount(alice.id());
    picker->choosePasskeyAccount("no such account");
    EXPECT_TRUE(agent->picked.empty());

    auto first = std::make_shared<JWXLocalAuthenticationContext>(outside::Data{1});
    auto later = std::make_shared<JWXLocalAuthenticationContext>(outside::Data{2});
    picker->authenticatedContext = first;
    picker->authenticatedContext = later;  // the host's latest context is the one handed on
    picker->choosePasskeyAccount(dave.id());
    ASSERT_EQ(agent->picked.size(), 1u);
    EXPECT_EQ(agent->picked[0].identifier.credentialID, "CQk=");
    EXPECT_EQ(agent->pickedContext, later);
    run();
    // The passkey has been handed on, but the picker must not end before the agent is done, since
    // its host may take the report as the moment to close.
    EXPECT_TRUE(reports.empty()) << "the agent has not finished yet";
    ASSERT_TRUE(agent->pendingPick);
    // Lets the agent finish. The report that follows is empty, because the passkey reaches its
    // destination through the agent and there is no item for the host to fill.
    agent->pendingPick();
    run();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0]);
}

// Each picker makes its own connection to the agent, unless a host or a test set one.
TEST_F(AccountPickerTest, EachPickerHasAConnectionToTheAgentOfItsOwn) {
    // Makes sure that no shared connection is set, so that each of the two pickers has to make one
    // for itself.
    KRTKeystileAgentProxy::setShared(nullptr);
    auto first = makePicker(Persona::autoFill, 1);
    auto second = makePicker(Persona::autoFill, 1);
    ASSERT_TRUE(first->keystileAgentProxy);
    ASSERT_TRUE(second->keystileAgentProxy);
    EXPECT_NE(first->keystileAgentProxy, second->keystileAgentProxy);
    auto installed = std::make_shared<FakeAgent>();
    KRTKeystileAgentProxy::setShared(installed);
    // A connection that has been set is taken by pickers made from then on. The two earlier ones
    // keep those they made at creation.
    EXPECT_EQ(makePicker(Persona::autoFill, 1)->keystileAgentProxy, installed);
    KRTKeystileAgentProxy::setShared(nullptr);
}

// The context a host hands in at creation is the one a picked passkey goes with.
TEST_F(AccountPickerPasskeyTest, TheContextGivenAtCreationGoesWithAPickedPasskey) {
    agent->offer = {offeredPasskey("dave", "bank.example", "CQk=")};
    auto given = std::make_shared<JWXLocalAuthenticationContext>(outside::Data{3});
    // Uses the helper's second argument, which the other passkey tests leave out, to pass the
    // context in at creation instead of assigning it to the picker afterwards.
    auto picker = makePickerWith(
        [&](VXAccountPickerConfiguration& configuration) {
            configuration.credentialTypes = 3;
            configuration.shouldShowAutoFillPasskeys = true;
        },
        given);
    run();
    EXPECT_EQ(picker->authenticatedContext, given);
    picker->choosePasskeyAccount(dave.id());
    ASSERT_EQ(agent->picked.size(), 1u);
    EXPECT_EQ(agent->pickedContext, given);
}

TEST_F(AccountPickerPasskeyTest, WithoutAnApplicationIdentifierTheAgentIsNotAsked) {
    agent->offer = {offeredPasskey("dave", "bank.example", "CQk=")};
    auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
        configuration.credentialTypes = 3;
        configuration.shouldShowAutoFillPasskeys = true;
        // The fixture has set this app's own identifier, so a picker without a token would ask.
        // With a token the question would be put on behalf of the connected app, and as no
        // identifier comes of it, the agent must not be asked under this app's name instead.
        configuration._connectedAppAuditToken = VXAuditToken{};  // names no process
    });
    run();
    EXPECT_TRUE(agent->asked.empty());
    EXPECT_TRUE(picker->accountsForPasskeyAutoFill.get().empty());
}

// A passkey saved meanwhile: the store's notification relists, which asks the agent again.
TEST_F(AccountPickerPasskeyTest, ANewlySavedPasskeyIsOfferedWithoutReopeningThePicker) {
    auto picker = makePasskeyPicker();
    EXPECT_TRUE(picker->accountsForPasskeyAutoFill.get().empty());
    // The count before the notification. The later check asks for more questions and not for an
    // exact number, since how often a listing asks is not the point here.
    const auto asked = agent->asked.size();
    agent->offer = {offeredPasskey("dave", "bank.example", "CQk=")};
    // The offer was changed on the line above without the picker noticing. It is this notification
    // that makes it list again and so ask the agent again.
    outside::NotificationCenter::defaultCenter().post(std::string(KRTSavedAccountStoreNewAutoFillablePasskeysAvailableNotification));
    run();
    EXPECT_GT(agent->asked.size(), asked);
    EXPECT_EQ(users(picker->accountsForPasskeyAutoFill.get()), std::vector<std::string>{"dave"});
}

// The list's passkeys: a nearby device's offer alone switches the prompt and shows the
// passkeys section; the suggested section is then headed "Vorerodid"; activating a passkey row
// hands its passkey to the agent.
TEST_F(AccountPickerPasskeyTest, TheViewShowsThePasskeysSectionAndSwitchesThePrompt) {
    auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
        configuration.credentialTypes = 3;
        configuration.shouldShowAutoFillPasskeys = true;
        configuration.promptString = "Choose a password";
        configuration.promptStringWhenPasskeysAreAvailable = "Choose a passkey or password";
        configuration.suggestedAccountsHeaderString = "Suggested";
        // Suggests alice, so that there is a suggested section whose heading can change when
        // passkeys come in.
        configuration.domainNameHintStrings = {"example.com"};
    });
    run();
    Inspector ui(Element(VXAccountPickerView{picker}));
    EXPECT_EQ(ui.byId("AccountPickerPrompt").text(), "Choose a password");
    EXPECT_FALSE(ui.byText("Passkeys"));
    EXPECT_TRUE(ui.byText("Suggested"));

    // Calls the handler directly with no passkeys and a nearby device, to show that the device
    // alone is enough. The same list then shows new headings and the other prompt without a new
    // picker.
    picker->handleAutoFillPasskeys({}, KRTPasskeyAutoFillFromNearbyDeviceOptions{.options = outside::Value("nearby")});
    ui.update();
    EXPECT_EQ(ui.byId("AccountPickerPrompt").text(), "Choose a passkey or password");
    EXPECT_TRUE(ui.byText("Passkeys"));
    EXPECT_TRUE(ui.byText("Vorerodid"));
    EXPECT_FALSE(ui.byText("Suggested"));

    agent->offer = {offeredPasskey("dave", "bank.example", "CQk=")};
    picker->handleAutoFillPasskeys(agent->offer, std::nullopt);
    ui.update();
    // The passkeys section comes first. dave also stands in the full list further down, and
    // activating him there would choose the account instead, so the row is looked up in the first
    // section.
    auto sections = ui.byId("AccountPickerList").allByKind(Kind::section);
    ASSERT_GE(sections.size(), 1u);
    auto daveRow = sections[0].byText("dave");
    ASSERT_TRUE(daveRow.exists()) << ui.dump();
    ASSERT_TRUE(daveRow.tap());  // the row's double click
    ASSERT_EQ(agent->picked.size(), 1u);
    EXPECT_EQ(agent->picked[0].identifier.credentialID, "CQk=");
}

// Return activates the selected row as its double click does: under universal AutoFill an
// account opens its details, a passkey row hands the passkey to the agent, an account row under
// AutoFill is chosen; with no selection Return does nothing.
TEST_F(AccountPickerPasskeyTest, ReturnActivatesTheSelectedRowAsItsDoubleClickDoes) {
    agent->offer = {offeredPasskey("dave", "bank.example", "CQk=")};
    struct Case {
        const char* name;
        Persona persona;
        std::optional<RowTag> selection;
        std::optional<VXItem::ID> details;
        std::vector<std::string> handedToAgent;  // credential identifiers
        std::vector<std::string> reported;       // user names reported to the host
    };
    const Case cases[] = {
        {"universal: an account opens its details", Persona::universalAutoFill, RowTag::all(alice.id()), VXItem::ID::account(alice.id()), {}, {}},
        {"a passkey row goes to the agent", Persona::autoFill, RowTag::autoFillPasskey(dave.id()), std::nullopt, {"CQk="}, {}},
        {"AutoFill: an account row is chosen", Persona::autoFill, RowTag::all(alice.id()), std::nullopt, {}, {"alice"}},
        {"nothing selected", Persona::autoFill, std::nullopt, std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
            configuration.persona = c.persona;
            configuration.credentialTypes = 3;
            // Passkeys are requested for the autoFill cases only, so the universal picker has just
            // its account rows.
            configuration.shouldShowAutoFillPasskeys = c.persona == Persona::autoFill;
        });
        run();
        Inspector ui(Element(VXAccountPickerView{picker}));
        // Selected after run(), when the agent's offer is in place and the passkey tag names a row
        // that exists.
        picker->selectedItem.set(c.selection);
        ui.update();
        reports.clear();
        agent->picked.clear();
        // shortcut() tells whether anything took the key. With nothing selected it must go unused,
        // so the expected answer is simply whether there is a selection.
        EXPECT_EQ(ui.shortcut(KeyboardShortcut::defaultAction()), c.selection.has_value());
        run();
        EXPECT_EQ(picker->presentedDetailsItemID.get(), c.details);
        std::vector<std::string> handed;
        for (const auto& passkey : agent->picked) handed.push_back(passkey.identifier.credentialID);
        EXPECT_EQ(handed, c.handedToAgent);
        std::vector<std::string> reported;
        for (const auto& item : reports) reported.push_back(item && item->account() ? item->account()->userName().value_or("") : "no item");
        // The passkey case expects no report because the fake agent has not been told to finish.
        // An empty report would appear in this list as "no item" and so would not pass unseen.
        EXPECT_EQ(reported, c.reported);
    }
}

TEST_F(AccountPickerTest, TheConfirmationButtonIsIdentifiedByPersonaAndTheAddButtonBySymbolOrText) {
    struct Case {
        Persona persona;
        KRTSavedAccountCredentialTypes types;
        // Empty for universal AutoFill, which has no choice to confirm. Under autoFill the
        // identifier follows the mask just as the label does: 1 gives the password form, 3 the
        // account form.
        const char* identifier;
    };
    const Case cases[] = {
        {Persona::autoFill, 1, "ChoosePasswordButton"},
        {Persona::autoFill, 3, "ChooseAccountButton"},
        {Persona::universalAutoFill, 1, ""},
        {Persona::addVerificationCode, 1, "AddCodeButton"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        VXAccountPickerConfiguration configuration;
        configuration.persona = c.persona;
        configuration.credentialTypes = c.types;
        EXPECT_EQ(VXAccountPickerView::confirmationButtonIdentifier(configuration), c.identifier);

        auto picker = makePicker(c.persona, c.types);
        Inspector ui(Element(VXAccountPickerView{picker}));
        auto add = ui.byId("AccountPickerAddButton");
        ASSERT_TRUE(add.exists());
        EXPECT_EQ(add.accessibilityLabel(), "Add Account");
        // When adding a code the button is an icon alone, elsewhere it carries text. The
        // accessibility label checked above is the same in both forms.
        if (c.persona == Persona::addVerificationCode) EXPECT_EQ(add.byKind(Kind::image).symbol(), "plus");
        else EXPECT_EQ(add.text(), "New Password…");
        // The add button opens the new-password sheet.
        ASSERT_TRUE(add.press());
        EXPECT_TRUE(picker->addAccountSheetModel.get());
        EXPECT_TRUE(ui.byId("AccountPickerAddAccountSheet").exists());
        // Command-F puts the focus back into the search field.
        ui.graph().setFocus(nullptr);
        // The focus was cleared on purpose: a new view might already have it in the search field,
        // and then the shortcut could not be seen to do anything.
        EXPECT_TRUE(ui.shortcut({"F", EventModifiers::command}));
        ASSERT_TRUE(ui.graph().focusedNode());
        EXPECT_EQ(ui.graph().focusedNode()->identifier(), "VXSearchField");
    }
}

// The frame holds the content, which shows no title of its own: the prompt, the search row
// and the list, with the confirming button in the toolbar's primary action place and Cancel in
// its cancelling one.
TEST_F(AccountPickerTest, TheContentSitsInAFittedFrameWithItsButtonsInTheToolbar) {
    auto picker = makePicker(Persona::autoFill, 1);
    Inspector ui(Element(VXAccountPickerView{picker}));
    const auto content = ui.byType<VXAccountPickerViewContent>();
    ASSERT_TRUE(content);
    // The frame must sit on the content itself, not on some view around it, because the sizing
    // checked below is looked for at the same place.
    const Modifier* frame = content->modifier(ModKind::frame);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->as<Frame>().width, 440.0);
    EXPECT_EQ(frame->as<Frame>().height, 450.0);
    EXPECT_EQ(content.style("presentationSizing"), AnyTag(PresentationSizing::form().fitted(true, true)));
    EXPECT_FALSE(ui.byText(picker->configuration().title)) << "the window or sheet carries the title";
    ASSERT_TRUE(ui.byId("AccountPickerPrompt"));
    std::vector<std::pair<std::string, std::string>> items;
    // Gathers the toolbar items from the vertical stacks in the tree. An item without a placement
    // gets an empty string and would show up as a mismatch instead of being skipped.
    for (const auto& stack : ui.root().allByKind(Kind::vstack))
        for (const auto& item : stack.toolbar()) {
            const auto* placement = item.style("toolbarPlacement").get<std::string>();
            items.emplace_back(item.identifier(), placement ? *placement : std::string());
        }
    // Order and number count here too: the confirming button is declared first, and a third item
    // in the toolbar would make the comparison fail.
    EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{{"ChoosePasswordButton", "primaryAction"},
                                                                       {"AccountPickerCancelButton", "cancellationAction"}}));
    EXPECT_FALSE(ui.byId("ChoosePasswordButton").isEnabled()) << "nothing selected";
    EXPECT_TRUE(ui.byId("AccountPickerCancelButton").isEnabled());
}

TEST_F(AccountPickerTest, TheChangePasswordSheetShowsWhileItsModelIsSetAndClosingItClearsTheModel) {
    auto picker = makePicker(Persona::autoFill, 1);
    Inspector ui(Element(VXAccountPickerView{picker}));
    EXPECT_FALSE(ui.byId("AccountPickerChangePasswordSheet").exists());
    // Sets the model's member, redraws and returns the sheet's node. It can be called again after
    // a close, since each call wraps a new sheet model.
    auto present = [&](const VXAccount& account) {
        picker->changeAccountPasswordModel.set(VXIdentifiableObject<VXChangeAccountPasswordModel>{VXChangeAccountPasswordModel::make(account)});
        ui.update();
        return ui.byId("AccountPickerChangePasswordSheet");
    };
    auto sheet = present(alice);
    ASSERT_TRUE(sheet.exists());
    EXPECT_TRUE(sheet.byText("alice").exists());
    EXPECT_TRUE(sheet.byId("UpdateButton").exists());

    // Clearing the member closes the sheet; closing the sheet clears the member.
    picker->changeAccountPasswordModel.set(std::nullopt);
    ui.update();
    EXPECT_FALSE(ui.byId("AccountPickerChangePasswordSheet").exists());
    ASSERT_TRUE(present(bob).exists());
    // Dismissed from the view's side this time. The member has to be cleared as a result, or the
    // next redraw would bring the sheet back.
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(picker->changeAccountPasswordModel.get());
    EXPECT_FALSE(ui.byId("AccountPickerChangePasswordSheet").exists());
    // The sheet's Cancel dismisses its presentation, which clears the member too.
    ASSERT_TRUE(present(alice).exists());
    ASSERT_TRUE(ui.byId("AccountPickerChangePasswordSheet").byId("CancelButton").press());
    EXPECT_FALSE(picker->changeAccountPasswordModel.get());
    EXPECT_TRUE(reports.empty()) << "closing the sheet is no choice of the picker";
}

// Activating a row (double click): what each kind of row does under each persona.
TEST_F(AccountPickerTest, ActivatingARowChoosesOpensDetailsOrHandsOnTheHistoryEntry) {
    std::vector<std::optional<std::string>> historyPasswords;
    // Makes a picker with both callbacks: items go to the fixture's reports, history entries to
    // historyPasswords. Each activation below must arrive in one of the two lists, or in neither.
    auto makeWithHistory = [&](Persona persona) {
        VXAccountPickerConfiguration configuration;
        configuration.persona = persona;
        configuration.credentialTypes = 3;
        return VXAccountPickerModel::make(configuration, nullptr, [this](std::optional<VXItem> item) { reports.push_back(std::move(item)); }, nullptr, alice,
                                          [&](std::optional<VXAccount>, std::optional<std::string> password) { historyPasswords.push_back(password); });
    };
    auto autoFill = makeWithHistory(Persona::autoFill);
    VXAccountPickerView::activate(*autoFill, RowTag::all(bob.id()));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->account()->id(), bob.id());
    VXAccountPickerView::activate(*autoFill, RowTag::wifi({"net-bank"}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1]->wifi());
    // The record is of a type that carries no password, though it holds the text "x". A double
    // click on such a row has nothing to fill, so not even an empty entry may arrive.
    VXAccountPickerView::activate(*autoFill, RowTag::historyItem(historyEntry(alice, KRTSavedAccountPasswordHistoryItem{{}, "x", KRTSavedAccountSidecarHistoryItemTypeSharedGroup})));
    EXPECT_TRUE(historyPasswords.empty()) << "an entry recording no password does nothing";
    VXAccountPickerView::activate(*autoFill, RowTag::historyItem(historyEntry(alice, KRTSavedAccountPasswordHistoryItem{{}, "old", KRTSavedAccountSidecarHistoryItemTypePasswordCreated})));
    EXPECT_EQ(historyPasswords, std::vector<std::optional<std::string>>{std::string("old")});

    auto universal = makeWithHistory(Persona::universalAutoFill);
    VXAccountPickerView::activate(*universal, RowTag::suggested(bob.id()));
    EXPECT_EQ(universal->presentedDetailsItemID.get(), VXItem::ID::account(bob.id()));
    VXAccountPickerView::activate(*universal, RowTag::wifi({"net-bank"}));
    EXPECT_EQ(universal->presentedDetailsItemID.get(), VXItem::ID::wifi(VXWiFiNetwork::ID{"net-bank"}));
    // Still the two reports of the AutoFill picker. The universal one opened the details of an
    // account and then of a network, and the second replaced the first.
    EXPECT_EQ(reports.size(), 2u) << "universal AutoFill opens details instead of choosing";
}

// Activating a Wi-Fi row writes one line naming the persona by its case name.
TEST_F(AccountPickerTest, ActivatingAWiFiRowLogsThePersonaByName) {
    std::vector<outside::log::Record> lines;
    // The sink sees whatever is logged meanwhile, so lines are kept only if they begin with this
    // text; rfind with position 0 tests just the beginning. The lambda holds a reference to lines,
    // which is why the sink is removed at the end of the test.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.message.rfind("Selected a Wi-Fi row", 0) == 0) lines.push_back(record);
    });
    const std::pair<Persona, std::string> cases[] = {
        {Persona::autoFill, "autoFill"}, {Persona::universalAutoFill, "universalAutoFill"}, {Persona::addVerificationCode, "addVerificationCode"}};
    for (const auto& [persona, name] : cases) {
        lines.clear();
        auto picker = makePicker(persona, 1);
        VXAccountPickerView::activate(*picker, RowTag::wifi({"net-bank"}));
        // Exactly one line for each persona, whether the row is then chosen or opens its details.
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines[0].message, "Selected a Wi-Fi row in the picker. Persona: " + name);
        EXPECT_EQ(lines[0].level, outside::log::Level::Default);
        EXPECT_EQ(lines[0].category, "AutoFill");
    }
    outside::log::setSinkForTesting(nullptr);
}

// The recently used section: the account and at most two of its history entries, only while
// the history feature is on.
TEST_F(AccountPickerTest, TheRecentlyUsedSectionShowsTheAccountAndTwoHistoryEntries) {
    KRTSavedAccount::Fields fields = alice.savedAccount()->fields();
    // Five records a day apart, "pw0" to "pw4". More than two are needed to see the limit, and the
    // differing dates let the rows be told apart by their subtitles.
    for (int i = 0; i < 5; ++i)
        fields.historyItems.push_back({outside::Date{1'700'000'000.0 + i * 86400.0}, "pw" + std::to_string(i), KRTSavedAccountSidecarHistoryItemTypePasswordChanged});
    const VXAccount recent(KRTSavedAccount::make(std::move(fields)));
    environment.accountStore()->accounts.set({recent, bob});
    VXAccountPickerConfiguration configuration;
    configuration.persona = Persona::autoFill;
    configuration.credentialTypes = 1;
    auto picker = VXAccountPickerModel::make(configuration, nullptr, [](std::optional<VXItem>) {}, nullptr, recent);
    // The limit is applied by the model, so the view gets two entries and does not have to cut the
    // list itself.
    EXPECT_EQ(picker->historySectionEntries().size(), 2u);
    {
        Inspector ui(Element(VXAccountPickerView{picker}));
        ASSERT_TRUE(ui.byText("Recently Used Account").exists()) << ui.dump();
        auto sections = ui.byId("AccountPickerList").allByKind(Kind::section);
        ASSERT_GE(sections.size(), 1u);
        std::size_t rows = 0;
        // Children that do not exist, such as rows left out by a condition, are not counted.
        for (const auto& child : sections[0].byKind(Kind::forEach).children()) rows += child.exists() ? 1 : 0;
        EXPECT_EQ(rows, 3u) << "the account and two entries";
        // Formats the date with the formatter the rows are expected to use, so the comparison
        // holds in whatever locale or time zone the test runs.
        const auto shown = [&](int day) {
            return ui.byText(VXDateFormatter::relativeMediumDateFormatter().format(outside::Date{1'700'000'000.0 + day * 86400.0})).exists();
        };
        // The two entries shown are the first two the account holds, days 0 and 1, which here are
        // the oldest. The account's own order decides, not the date.
        EXPECT_TRUE(shown(0) && shown(1)) << "each entry's row is subtitled with its record's date\n" << ui.dump();
        EXPECT_FALSE(shown(2));
    }
    vx_defaults()->setBool(false, "KRTSavedAccountHistoryInAutoFillEnabled");
    {
        Inspector ui(Element(VXAccountPickerView{picker}));
        EXPECT_FALSE(ui.byText("Recently Used Account").exists());
    }
    vx_defaults()->removeObject("KRTSavedAccountHistoryInAutoFillEnabled");
}

// Deleting from the list: an account row's swipe action asks first; the confirmation deletes
// the accounts among the items and drops networks.
TEST_F(AccountPickerTest, TheDeleteSwipeActionAsksAndTheConfirmationDeletesOnlyAccounts) {
    auto store = PickerDeletionRecordingStore::make(environment.accountStore()->savedAccountStore());
    // Filled separately because this store does not share the accounts set on the fixture's store.
    store->accounts.set({alice, bob});
    VXDependencyStoreProxy::Scope recording(VXDependencyStoreProxy()
                                                .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))
                                                .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager()));
    auto picker = makePicker(Persona::autoFill, 3);
    Inspector ui(Element(VXAccountPickerView{picker}));
    auto row = ui.byText("alice");
    ASSERT_TRUE(row.exists()) << ui.dump();
    std::vector<NodeRef> swipes;
    // Finds the row that holds the text and asks the row component for its actions, since the text
    // inside it has none. No hints are given, so alice has a single row.
    for (const auto& each : ui.byId("AccountPickerList").allByKind(Kind::forEach))
        for (const auto& child : each.children())
            if (child.byText("alice").exists()) swipes = child.byType<VXAccountPickerRow>().swipeActions();
    ASSERT_EQ(swipes.size(), 1u);
    // Tinted red, and a full swipe does not delete: the button must be pressed.
    EXPECT_EQ(swipes[0].style("allowsFullSwipe"), AnyTag(false));
    const Color* tint = swipes[0].style("tint").get<Color>();
    EXPECT_TRUE(tint && *tint == Color::red());
    ASSERT_TRUE(swipes[0].press());
    ASSERT_TRUE(picker->deleteItemAlertConfiguration.get());
    // The press has only put the question: the accounts to be deleted are noted in the
    // configuration, and nothing is deleted until the dialog's button is pressed.
    EXPECT_EQ(picker->deleteItemAlertConfiguration.get()->accounts.size(), 1u);

    // A confirmation over an account and a network deletes the account alone.
    picker->deleteItemAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(std::vector<VXItem>{VXItem(bob), VXItem(bankWiFi)}));
    ui.update();
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press()) << ui.dump();
    // The deletion ends on the main queue, so the test waits for the closing event as well: begin,
    // the deletion of bob, end.
    ASSERT_TRUE(scheduler.runUntil([&] { return store->events.size() >= 3; }));
    EXPECT_EQ(store->events, (std::vector<std::string>{"begin", "delete bob 3", "end"}));
}

// The picker's row: its height by whether the password manager app is installed, its
// disabled cell beside a detail button that still works, a navigation link to the account's
// details, or the cell alone.
TEST_F(AccountPickerTest, ARowIsAsHighAsTheAppAsksAndOffersTheSecondaryActionOfItsBehaviour) {
    using Behavior = VXAccountPickerRow::RowBehavior;
    for (const bool installed : {true, false}) {
        vx_defaults()->setBool(installed, "KRTTallykeepAppInstalled");
        // No action is given for the details and the configuration is the default one, as only the
        // height is of interest here.
        Inspector ui(Element(VXAccountPickerRow{alice, nullptr, {}, ""}));
        auto cell = ui.byType<VXAccountRow>();
        ASSERT_TRUE(cell.exists()) << ui.dump();
        std::optional<double> minimum;
        // Starts at the cell and goes up through its parents to the nearest frame with a minimum
        // height. The height may thus be set on any view around the cell, and the innermost one
        // counts.
        for (const Node* n = &cell.node(); n && !minimum; n = n->parent)
            if (auto frame = n->frame(); frame && frame->minHeight) minimum = frame->minHeight;
        EXPECT_EQ(minimum, installed ? 48.0 : 42.0);
    }
    vx_defaults()->removeObject("KRTTallykeepAppInstalled");

    struct Case {
        const char* name;
        Behavior behavior;
        bool detailButton;
        bool navigates;
    };
    const Case cases[] = {
        {"detail button", Behavior::primaryActionSelectsAccountAndSecondaryInfoButtonRevealsDetails, true, false},
        {"navigation link", Behavior::primaryActionNavigatesToAccountDetails, false, true},
        {"the cell alone", Behavior::primaryActionSelectsAccountButThereIsNoInfoButton, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int detailsRuns = 0;
        std::vector<VXItem::ID> path;
        VXAccountPickerRow::Configuration configuration;
        // The rows are disabled in all three cases, so what still works here works without the
        // cell: the detail button and the navigation link.
        configuration.selectable = false;
        configuration.behavior = c.behavior;
        // Ties the navigation stack to the local vector. A link that is followed appends to path,
        // where the test can read which item it leads to.
        Binding<std::vector<VXItem::ID>> pathBinding([&] { return path; }, [&](std::vector<VXItem::ID> p) { path = std::move(p); });
        Inspector ui(NavigationStack(pathBinding, Element(VXAccountPickerRow{alice, [&] { ++detailsRuns; }, configuration, ""}),
                                     [](const VXItem::ID&) { return Text("details"); }));
        EXPECT_FALSE(ui.byType<VXAccountRow>().isEnabled()) << "the cell is disabled";
        auto button = ui.byId("DetailButtonLinkButton");
        EXPECT_EQ(button.exists(), c.detailButton);
        if (c.detailButton) {
            EXPECT_TRUE(button.isEnabled()) << "the detail button lies outside the disabled cell";
            EXPECT_TRUE(button.press());
        }
        EXPECT_EQ(detailsRuns, c.detailButton ? 1 : 0);
        if (c.navigates) {
            // The link is the row's button. Pressing it must push the account's identifier, which
            // is what the details screen is built from.
            ui.byKind(Kind::button).press();
            EXPECT_EQ(path, std::vector<VXItem::ID>{VXItem::ID::account(alice.id())});
        } else {
            EXPECT_TRUE(path.empty());
        }
    }
}

// A site known to ask for other services' credentials when embedded is never offered as a site
// to add to the chosen account.
TEST_F(AccountPickerTest, NoAddSitePromptForASiteKnownToAskForOtherServicesCredentials) {
    // The known site is given in mixed case and the request in lower case, so the comparison has
    // to disregard case.
    auto known = std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{}, std::vector<std::string>{"Sign-In.Example.org"});
    VXDependencyStoreProxy::Scope quirks(VXDependencyStoreProxy()
                                             .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                                             .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())
                                             .overriding(VXDependencyKeyPaths::autoFillQuirksManager, known));
    for (const auto& c : {std::pair<std::string, bool>{"sign-in.example.org", false}, {"mail.example.org", true}}) {
        SCOPED_TRACE(c.first);
        auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) { configuration.suggestedDomainForNewAccount = c.first; });
        // Both hosts belong to example.org, but only the known one is held back. The list is
        // therefore matched by host; matched by registrable domain it would also silence the
        // prompt for mail.example.org.
        EXPECT_EQ(picker->shouldOfferToAddSite(alice), c.second);
    }
}
}  // namespace

namespace {

TEST(AccountPickerCredentialFilter, KeepsInOrderTheAccountsWithARequestedCredentialType) {
    // Builds accounts from mock data, which allows states such as an empty password beside those
    // of a saved record. A passkey is added only on request.
    auto mock = [](std::optional<std::string> password, bool passkey, std::string user) {
        VXAccount::MockData data;
        data.user = std::move(user);
        data.password = std::move(password);
        if (passkey) data.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{7});
        return VXAccount(data);
    };
    const VXAccount passwordOnly = savedAccountRecord("pw", "a.example");
    const VXAccount passkeyOnly = savedAccountRecord("pk", "b.example", {.password = false, .passkey = true});
    const VXAccount both = mock(std::string("secret"), true, "both");
    // An empty password counts as none: this account is expected under no mask at all, just like
    // the one that has nothing.
    const VXAccount emptyPassword = mock(std::string(""), false, "empty");
    const VXAccount nothing = mock(std::nullopt, false, "none");
    // The first account is there twice, at the beginning and at the end. Both copies must come
    // through in their places, so the filter neither merges equal accounts nor sorts them.
    const std::vector<VXAccount> accounts{passwordOnly, passkeyOnly, both, emptyPassword, nothing, passwordOnly};
    auto users = [](const std::vector<VXAccount>& kept) {
        std::vector<std::string> out;
        for (const auto& account : kept) out.push_back(account.userName().value_or(""));
        return out;
    };
    // An account is kept if it has at least one of the requested kinds; under 3 it need not have
    // both. Mask 0 requests nothing and so keeps nothing, rather than standing for no restriction.
    const std::pair<KRTSavedAccountCredentialTypes, std::vector<std::string>> cases[] = {
        {0, {}},
        {1, {"pw", "both", "pw"}},
        {2, {"pk", "both"}},
        {3, {"pw", "pk", "both", "pw"}},
        {4, {}},
    };
    for (const auto& [mask, expected] : cases)
        EXPECT_EQ(users(VXAccountPickerModel::accountsMatchingCredentialTypes(mask, accounts)), expected) << "mask " << mask;
    EXPECT_TRUE(VXAccountPickerModel::accountsMatchingCredentialTypes(3, {}).empty());
}

}  // namespace

// The way into the change-password sheet: with the debug setting "Enable Change Password from
// Pocket" on, an AutoFill row of an editable saved account with a password offers it as its
// leading swipe action; nowhere else, and not with the setting off.
TEST_F(AccountPickerTest, WithTheDebugSettingOnAnAutoFillRowOpensTheChangePasswordSheetWhichClosesAfterUpdate) {
    // Declared before the settings that write into it, so the directory is removed after they are
    // gone. The unshared defaults keep the debug setting out of the defaults that other tests
    // read.
    outside::testing::TemporaryDirectory directory;
    auto debugSettings = std::make_shared<VXDebugSettingsManager>(
        std::shared_ptr<outside::Defaults>(*outside::Defaults::makeUnshared("test.picker.debug", directory.path())));
    auto store = PickerDeletionRecordingStore::make(environment.accountStore()->savedAccountStore());
    store->accounts.set({alice, bob, passkeyOnly});
    VXDependencyStoreProxy::Scope recording(VXDependencyStoreProxy()
                                                .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))
                                                .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())
                                                .overriding(VXDependencyKeyPaths::debugSettingsManager, debugSettings));
    // The leading swipe actions of the first row whose texts name the user (none: no such row).
    auto leadingSwipes = [](Inspector& ui, const std::string& user) -> std::optional<std::vector<NodeRef>> {
        // Searches for the user as part of a text, because a disabled row shows the name inside
        // its title, as in carol's case. No row gives an empty optional, which differs from a row
        // without actions: otherwise a missing row would pass for one that offers nothing.
        for (const auto& each : ui.byId("AccountPickerList").allByKind(Kind::forEach))
            for (const auto& child : each.children())
                for (const auto& text : child.allByKind(Kind::text))
                    if (text.text().find(user) != std::string::npos) return child.byType<VXAccountPickerRow>().swipeActions(Edge::leading);
        return std::nullopt;
    };
    struct Case {
        const char* name;
        Persona persona;
        bool settingOn;
        const char* user;
        bool offered;
    };
    const Case cases[] = {
        {"AutoFill, setting on", Persona::autoFill, true, "alice", true},
        {"a password beside a passkey", Persona::autoFill, true, "bob", true},
        {"setting off", Persona::autoFill, false, "alice", false},
        {"no password", Persona::autoFill, true, "carol", false},
        {"universal AutoFill", Persona::universalAutoFill, true, "alice", false},
        {"adding a code", Persona::addVerificationCode, true, "alice", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the picker and the view are made, and in each round, so no case depends on
        // what the one before has left behind.
        debugSettings->setIsChangePasswordFromAutoFillPocketEnabled(c.settingOn);
        auto picker = makePicker(c.persona, 3);
        Inspector ui(Element(VXAccountPickerView{picker}));
        const auto swipes = leadingSwipes(ui, c.user);
        ASSERT_TRUE(swipes) << ui.dump();
        ASSERT_EQ(swipes->size(), c.offered ? 1u : 0u);
        if (c.offered) EXPECT_EQ(swipes->front().text(), "Change Password");
    }

    debugSettings->setIsChangePasswordFromAutoFillPocketEnabled(true);
    // The two domain hints suggest alice and bob. This provides the two accounts that the sheet is
    // expected to offer for switching.
    auto picker = makePicker(Persona::autoFill, 3, {}, {"example.com", "bank.example"});
    Inspector ui(Element(VXAccountPickerView{picker}));
    const auto swipes = leadingSwipes(ui, "alice");
    ASSERT_TRUE(swipes && swipes->size() == 1u);
    ASSERT_TRUE(swipes->front().press());
    ui.update();
    const auto shown = picker->changeAccountPasswordModel.get();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->value->account.get(), alice);
    // The sheet gets the published matches, the same accounts the picker suggests, so that the
    // user can move to another account of the request without closing it.
    EXPECT_EQ(shown->value->suggestedAccounts.get(), picker->accountsWithVorerodidMatchingHintStrings.get());
    EXPECT_EQ(shown->value->suggestedAccounts.get().size(), 2u) << "the accounts matching the request to switch to";
    auto sheet = ui.byId("AccountPickerChangePasswordSheet");
    ASSERT_TRUE(sheet.exists());
    EXPECT_TRUE(sheet.byId("ChangePasswordTitleMenu").exists());

    shown->value->newPassword.set("n3w pass");
    ASSERT_TRUE(sheet.byId("UpdateButton").press());
    // The press leads to one change request with the new password and to nothing else; in
    // particular no pause of notifications is recorded, as there is for deletions.
    EXPECT_EQ(store->events, (std::vector<std::string>{"change alice n3w pass"}));
    ui.update();
    // The store merely recorded the request, so the sheet does not wait for the stored account to
    // change before it closes.
    EXPECT_FALSE(picker->changeAccountPasswordModel.get()) << "the sheet closes once the change is handed over";
    EXPECT_FALSE(ui.byId("AccountPickerChangePasswordSheet").exists());
    EXPECT_TRUE(reports.empty()) << "changing a password is no choice of the picker";
}
