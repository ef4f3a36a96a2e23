/*
 * Drives a VXAppRootModel with links, actions, user activities and staged items, then reads back
 * the selected source, the selected account, and the sheets and alerts raised. The fixture swaps
 * the app's stores and defaults for test ones through a dependency scope, and leaves the account
 * store unloaded until a test calls finishLoading(). Some effects show at once in observable
 * values, while others are queued on the test scheduler and appear after run(). A typical test
 * therefore opens a link, changes a store, and reads shownAccountID(), which drains the queue
 * first.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsModel.h"
#include "Lockwell/SetupFlows/VXAppTOTPMigrationModel.h"
#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/MigrationPayloadWriter.h"
#include "Lockwell/Tests/Support/NimbraAccountHome.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

using Source = VXAppSourceListModel::Source;
using Action = VXOpenURLHandler::Action;
using StagedItem = VXAppRootModel::StagedItem;

// Both identifiers come from the user alone: "bob" gives "unique-bob" and "persistent-bob",
// whatever the host. Accounts that must be told apart in one test therefore need different users.
VXAccount savedAccount(const std::string& user, const std::string& host) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique-" + user;
    fields.persistentIdentifier = "persistent-" + user;
    fields.user = user;
    fields.password = "correct horse";
    outside::marrowin::ProtectionSpace space;
    space.host = host;
    // The single protection space carries the host that the change-password links are matched
    // against.
    fields.protectionSpaces = {space};
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// Builds the link with the core library's own function, so the tests don't spell out the URL
// format. A pair such as {"search", "bob"} becomes one parameter of the link.
std::string deepLink(const std::vector<std::pair<std::string, std::string>>& parameters) {
    return KRTPasswordManagerURL::passwordManagerURLWithParameters(parameters).absoluteString();
}

// The value a showDetails link carries. The account must hold a saved account, because the result
// of savedAccount() is dereferenced unchecked.
std::string encodedStableID(const VXAccount& account) { return account.savedAccount()->stableID().encoded(); }

// Keeps each reported event as a row of numbers, so a test can compare the whole sequence,
// including its length, in one expectation.
class RecordingAnalyticsLogger : public KRTAnalyticsLogger {
public:
    void reportVorerodidActionEvent(std::int64_t event, bool highPriority, std::int64_t warning, std::int64_t method) override {
        // The row order is event, priority, warning, method, with the priority flag stored as 1 or
        // 0.
        events.push_back({event, highPriority ? 1 : 0, warning, method});
    }
    std::vector<std::vector<std::int64_t>> events;
};

// Members are initialised in declaration order, and several depend on earlier ones: defaults needs
// directory, wifi needs home, scope needs environment, wifi and defaults, and model needs the
// scope in place. Destruction runs the other way, so the model goes before the scope, the stores
// and the scheduler. Keep this order when adding members.
class RootModelTest : public ::testing::Test {
protected:
    // The body runs after the default member initialisers, so the model has been made and its
    // queued work run by the time the two store values are reset here.
    RootModelTest()
        : environment(1),
          defaults(*outside::Defaults::makeUnshared("test.rootmodel", directory.path())),
          wifi(VXWiFiNetworksStoreTestAccess::make({home})),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                    .overriding(VXDependencyKeyPaths::wifiStore, wifi)
                    .overriding(VXDependencyKeyPaths::appDefaults, defaults)
                    .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())) {
        // Nothing loaded yet: the window opens before the stores have read anything.
        store()->hasLoadedAccounts.set(false);
        store()->accounts.set({});
    }

    // An empty argument means alice and bob, so this helper cannot produce a loaded store with no
    // accounts.
    void finishLoading(std::vector<VXAccount> accounts = {}) {
        if (accounts.empty()) accounts = {alice, bob};
        // The accounts go in before the flag is raised, so an observer that reacts to the end of
        // loading finds the full list. In the other order it would see a loaded but empty store.
        store()->accounts.set(std::move(accounts));
        store()->hasLoadedAccounts.set(true);
        run();
    }
    void run() { scheduler.runUntilIdle(); }

    std::shared_ptr<VXAccountStore> store() const { return environment.accountStore(); }
    VXAppRootNavigationModel& navigation() const { return *model->navigationModel(); }
    std::optional<Source> selectedSource() const { return navigation().sourceListModel()->selectedSource.get(); }
    // The result is null when the content shown is not an accounts list, so tests check it before
    // relying on it.
    std::shared_ptr<VXAppAccountsListModel> shownList() const { return navigation().contentState.get().as<VXAppAccountsListModel>(); }
    // The account the shown list selected, once queued navigation has run.
    std::optional<std::string> shownAccountID() {
        // Selection is queued by navigation. Without draining the queue first, the list read below
        // could be the one from before the link.
        run();
        auto list = shownList();
        // No list, an empty selection and a selection of several items all come back as nullopt; a
        // test that must distinguish them has to look at shownList() itself.
        if (!list || list->selectedItemIDs.get().size() != 1) return std::nullopt;
        return accountID(std::optional<VXItem::ID>(*list->selectedItemIDs.get().begin()));
    }
    // Passes in nothing but the logger; the stores and defaults reach the model through the
    // dependency scope, which must be alive here. Draining the queue afterwards lets work started
    // during construction finish, such as the Wi-Fi store's loading.
    std::shared_ptr<VXAppRootModel> makeModel(std::shared_ptr<KRTAnalyticsLogger> logger = nullptr) {
        auto made = VXAppRootModel::make(std::move(logger));
        run();
        return made;
    }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<outside::Defaults> defaults;
    // Initialised in place because the constructor hands it to the Wi-Fi store, which is declared
    // further down.
    const VXWiFiNetwork home = [] {
        VXWiFiNetwork network;
        network.id = VXWiFiNetwork::ID{"net-home"};
        network.ssid = "Home";
        return network;
    }();
    std::shared_ptr<VXWiFiNetworksStore> wifi;
    VXDependencyStoreProxy::Scope scope;
    VXAccount alice = savedAccount("alice", "example.com");
    VXAccount bob = savedAccount("bob", "bank.example");
    // Declared last so that the scope and the stores already exist when it is made. Tests may
    // replace it, for example to supply a logger.
    std::shared_ptr<VXAppRootModel> model = makeModel();
};

TEST_F(RootModelTest, ASetUpLinkOpensTheAccountPickerAndShowsTheAccountItChose) {
    finishLoading();
    const std::string link = "otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example";
    model->handleOpenURL(link);
    auto picker = model->inboundOTPAuthModel->pickerModel.get();
    ASSERT_TRUE(picker);
    EXPECT_EQ(selectedSource(), Source::allVorerodid());

    // Bob is chosen although the link names alice, so the account shown must come from the choice
    // and not from the link's label.
    picker->value->chooseAccount(bob.id());
    EXPECT_FALSE(model->inboundOTPAuthModel->pickerModel.get()) << "the choice closes the picker";
    EXPECT_EQ(shownAccountID(), bob.id());

    // While the codes are listed, the list stays; closing the picker shows nothing.
    navigation().sourceListModel()->selectedSource.set(Source::verificationCodes());
    // The prefixed scheme opens the same picker as plain otpauth.
    model->handleOpenURL("zantic-otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ");
    EXPECT_EQ(selectedSource(), Source::verificationCodes());
    picker = model->inboundOTPAuthModel->pickerModel.get();
    ASSERT_TRUE(picker);
    picker->value->cancel();
    run();
    EXPECT_FALSE(model->inboundOTPAuthModel->pickerModel.get());
    EXPECT_EQ(selectedSource(), Source::verificationCodes());
}

TEST_F(RootModelTest, ASetUpLinkThatDoesNotParseOpensNoPicker) {
    finishLoading();
    // Performs the action directly instead of opening a URL, so the malformed text reaches the
    // set-up model as an OTPAuth action.
    model->perform(Action::OTPAuth{"not a url at all"});
    EXPECT_FALSE(model->inboundOTPAuthModel->pickerModel.get());
}

TEST_F(RootModelTest, AMigrationLinkOffersItsCodesAndMarksTheUnsupportedOnes) {
    // The last three numbers of a row are codes for algorithm, digit count and type. The first
    // row's 1, 2, 2 is SHA-1, 8 digits, time-based; the second row has type 1 and the third
    // algorithm 4, each enough to make the code unsupported.
    const std::string link = lockwell::testing::migrationLink({
        {"12345678901234567890", "ada@example.com", "Example", 1, 2, 2},  // SHA-1, 8 digits, time-based
        {"abcdefghij", "counter", "Example", 1, 1, 1},                    // counter-based
        {"abcdefghij", "md5", "Example", 4, 1, 2},                        // MD5
    });

    // Accounts are not loaded at this point, and the migration flow opens without waiting for
    // them.
    model->handleOpenURL(link);
    auto flow = model->inboundTOTPMigrationModel->migrationModel.get();
    ASSERT_TRUE(flow);
    const auto codes = flow->value->migrationModel()->codesToMigrate.get();
    // Fatal on a mismatch, because the lines below index three entries.
    ASSERT_EQ(codes.size(), 3u);
    ASSERT_TRUE(codes[0].generator);
    // With 30-second steps, second 59 falls in step 1 (59 / 30 rounded down), for which this
    // secret gives the expected 8-digit value.
    EXPECT_EQ(codes[0].generator->codeForDate(outside::Date::fromUnixSeconds(59)), "94287082");  // RFC 6238, SHA-1
    // An unsupported code stays in the list without a generator instead of being dropped, so the
    // user can be told about it.
    EXPECT_FALSE(codes[1].generator);
    EXPECT_FALSE(codes[2].generator);

    // A link without codes opens nothing and leaves the flow shown alone.
    model->handleOpenURL("otpauth-migration://offline?data=");
    ASSERT_TRUE(model->inboundTOTPMigrationModel->migrationModel.get());
    // Compares the flow itself and not just its presence: a freshly opened flow would also pass
    // the assertion above.
    EXPECT_EQ(model->inboundTOTPMigrationModel->migrationModel.get()->value, flow->value);
}

TEST_F(RootModelTest, ADeepLinkOpenedBeforeLoadingIsStagedAndShownOnceListed) {
    model->handleOpenURL(deepLink({{"showDetails", encodedStableID(bob)}}));
    // The staged item holds the stable ID and not an account, since the store has nothing to look
    // up yet.
    EXPECT_EQ(model->stagedItem.get(), StagedItem{StagedItem::SavedAccount{bob.savedAccount()->stableID()}});
    // The list is selected as soon as the link opens, even though its account is still unknown.
    EXPECT_EQ(selectedSource(), Source::allVorerodid());

    // The loaded flag stays false here, so this stands for a store caught halfway through reading.
    store()->accounts.set({alice});  // a first part of the list, without it
    EXPECT_TRUE(model->stagedItem.get());
    finishLoading();
    EXPECT_FALSE(model->stagedItem.get());
    EXPECT_EQ(shownAccountID(), bob.id());

    // Once loaded, a listed account is shown at once; nothing is staged.
    model->handleOpenURL(deepLink({{"showDetails", encodedStableID(alice)}}));
    EXPECT_FALSE(model->stagedItem.get());
    EXPECT_EQ(shownAccountID(), alice.id());
}

TEST_F(RootModelTest, OnlyAHandedOverWebPageOpensAsALink) {
    finishLoading();
    const auto link = outside::URL::parse(deepLink({{"showDetails", encodedStableID(bob)}}));
    ASSERT_TRUE(link);
    struct Case {
        const char* name;
        std::string type;
        std::optional<outside::URL> page;
        bool opened;
    };
    // The first case carries a valid link under the wrong type, so the type alone has to stop it.
    // The case that opens must stay last: the cases share one model, and bob would still be
    // selected when a later case expected nothing.
    const Case cases[] = {
        {"another kind of activity", "outside.desktop.activity.editing", link, false},
        {"a web page activity without a page", outside::desktop::browsingWebActivityType, std::nullopt, false},
        {"a web page activity with its page", outside::desktop::browsingWebActivityType, link, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::desktop::UserActivity activity;
        activity.activityType = c.type;
        activity.webpageURL = c.page;
        model->handleActivity(activity);
        // Both sides are booleans, so a rejected activity is checked by bob not being the selected
        // account.
        EXPECT_EQ(shownAccountID() == bob.id(), c.opened);
    }
}

TEST_F(RootModelTest, AStagedTargetWaitsPastLoadingUntilItIsListed) {
    // Not part of the default accounts, so finishLoading() completes without it.
    const VXAccount late = savedAccount("late", "late.example");
    model->handleOpenURL(deepLink({{"showDetails", encodedStableID(late)}}));
    ASSERT_TRUE(model->stagedItem.get());
    finishLoading();
    EXPECT_TRUE(model->stagedItem.get()) << "loading ended without it: it may still arrive";
    EXPECT_EQ(shownAccountID(), std::nullopt);

    // It reaches the store after loading (a sync, a save by another program): it is shown.
    store()->accounts.set({alice, bob, late});
    EXPECT_FALSE(model->stagedItem.get());
    EXPECT_EQ(shownAccountID(), late.id());

    // A newer link's target replaces a waiting one.
    const VXAccount first = savedAccount("first", "first.example");
    const VXAccount second = savedAccount("second", "second.example");
    model->handleOpenURL(deepLink({{"showDetails", encodedStableID(first)}}));
    model->handleOpenURL(deepLink({{"showDetails", encodedStableID(second)}}));
    // Lists the first target while the second is staged. The model holds one staged item, so
    // first's arrival must neither clear it nor change the selection.
    store()->accounts.set({alice, bob, first});
    EXPECT_TRUE(model->stagedItem.get());
    EXPECT_EQ(shownAccountID(), late.id()) << "the replaced target is not shown";
    store()->accounts.set({alice, bob, first, second});
    EXPECT_FALSE(model->stagedItem.get());
    EXPECT_EQ(shownAccountID(), second.id());

    // A link whose identifier does not decode only selects the list.
    navigation().sourceListModel()->selectedSource.set(Source::passkeys());
    // Passkeys was selected just before, so the move to the full list can be seen. The undecodable
    // text gives no target, hence nothing to stage.
    model->handleOpenURL(deepLink({{"showDetails", "not json"}}));
    EXPECT_EQ(selectedSource(), Source::allVorerodid());
    EXPECT_FALSE(model->stagedItem.get());
}

TEST_F(RootModelTest, ASearchLinkFillsTheSearchAndShowsTheOnlyMatch) {
    // The list searches as the app's lists do: on another queue, through the item store.
    VXDependencyStoreProxy::Scope searching(VXDependencyStoreProxy(VXDependencyStoreProxy::current()).overriding(
        VXDependencyKeyPaths::itemStoreManager, VXItemStoreManager::make(store(), wifi)));
    // The scope above must stay alive through the searches. It is laid over the current
    // dependencies, so the fixture's stores and defaults remain in effect.
    finishLoading();
    model->handleOpenURL(deepLink({{"search", "bob"}}));
    EXPECT_FALSE(model->stagedItem.get());
    EXPECT_EQ(selectedSource(), Source::allVorerodid());
    // The text is checked in two places, the navigation's search model and the shown list, because
    // the list filters by its own copy.
    EXPECT_EQ(navigation().searchModel().searchText.get(), "bob");
    ASSERT_TRUE(shownList());
    EXPECT_EQ(shownList()->searchText.get(), "bob");
    // Reading the account drains the queue, which is when the search results arrive and the single
    // match gets selected.
    EXPECT_EQ(shownAccountID(), bob.id());

    // Two matches: the search is shown with nothing selected.
    model->handleOpenURL(deepLink({{"search", "example"}}));
    // "example" occurs in both hosts, example.com and bank.example, so alice and bob both match.
    EXPECT_EQ(shownList()->searchText.get(), "example");
    EXPECT_EQ(shownAccountID(), std::nullopt);

    // With one account listed before the search, a search for another shows the other one,
    // not the account listed before.
    model->handleOpenURL(deepLink({{"search", "bob"}}));
    // Fatal because the next step is meaningful only if bob really is the listed account when the
    // new search starts.
    ASSERT_EQ(shownAccountID(), bob.id());
    model->handleOpenURL(deepLink({{"search", "alice"}}));
    EXPECT_EQ(shownAccountID(), alice.id());
    // A search that finds nothing leaves nothing selected.
    model->handleOpenURL(deepLink({{"search", "nobody-at-all"}}));
    EXPECT_EQ(shownAccountID(), std::nullopt);
}

TEST_F(RootModelTest, ChangePasswordMatchesTheExactHostAndUser) {
    VXAccount nameless = savedAccount("", "shop.example");
    finishLoading({alice, bob, nameless});
    struct LinkCase {
        const char* name;
        std::string domain, user;
        std::optional<std::string> shown;
    };
    const std::vector<LinkCase> cases = {
        {"exact", "bank.example", "bob", bob.id()},
        {"host differs", "www.bank.example", "bob", std::nullopt},
        {"user differs", "bank.example", "Bob", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from another source shows whether the link navigated: a match moves away from
        // Passkeys, while a link without a match leaves it selected.
        navigation().sourceListModel()->selectedSource.set(Source::passkeys());
        model->handleOpenURL(deepLink({{"changePasswordDomain", c.domain}, {"changePasswordUser", c.user}}));
        // Matched at once, or staged until a matching account is listed.
        EXPECT_EQ(model->stagedItem.get().has_value(), !c.shown.has_value());
        if (c.shown) EXPECT_EQ(shownAccountID(), c.shown);
        else EXPECT_EQ(selectedSource(), Source::passkeys());
    }
}

TEST_F(RootModelTest, AWiFiLinkWaitsForTheNetworksAndSelectsTheWiFiList) {
    model->handleOpenURL(deepLink({{"showWiFiDetails", "net-home"}}));
    EXPECT_EQ(selectedSource(), Source::wifi());
    // The store loads on a later turn; makeModel ran it, so the network is listed already.
    EXPECT_FALSE(model->stagedItem.get());
    // Nothing is staged any more, but the selection in the list is still queued until this call.
    run();
    ASSERT_TRUE(shownList());
    EXPECT_EQ(shownList()->selectedItemIDs.get(), VXAppAccountsListModel::ItemIDs{VXItem::ID::wifi(home.id)});

    // A network the loaded store does not list yet waits for it.
    model->handleOpenURL(deepLink({{"showWiFiDetails", "net-elsewhere"}}));
    EXPECT_TRUE(model->stagedItem.get());
    VXWiFiNetwork elsewhere;
    elsewhere.id = VXWiFiNetwork::ID{"net-elsewhere"};
    elsewhere.ssid = "Elsewhere";
    // Sets the complete list of saved networks, so home has to be passed again to stay in it.
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*wifi, {home, elsewhere});
    // The staged item clears as soon as the store changes, before the queue runs; the selection
    // checked below needs the run.
    EXPECT_FALSE(model->stagedItem.get());
    run();
    EXPECT_EQ(shownList()->selectedItemIDs.get(), VXAppAccountsListModel::ItemIDs{VXItem::ID::wifi(elsewhere.id)});
}

TEST_F(RootModelTest, ASharingGroupLinkSelectsItsGroupOrInvitationOrReportsItMissing) {
    auto groups = environment.groupsStore();
    const KRTSavedAccount::GroupID family{"family"}, invited{"invited"}, gone{"gone"};
    auto sharingGroup = [](KRTSavedAccount::GroupID id) {
        return Action{Action::SharingGroup{std::move(id)}};
    };

    model->perform(sharingGroup(family));
    EXPECT_EQ(model->sharingGroupIDToPresent.get(), family);  // waits for the groups
    // Listing the group is enough to resolve the waiting ID at once, without run() and while the
    // store has not yet been marked as loaded.
    groups->groups.set({VXSharingGroup{family, "Family", ""}});
    EXPECT_FALSE(model->sharingGroupIDToPresent.get());
    EXPECT_EQ(selectedSource(), Source::group(family));

    // Here the invitation is listed before the action, so the lookup succeeds immediately and
    // selects an invitation source instead of a group source.
    groups->invitations.set({VXSharingGroup{invited, "Invited", ""}});
    model->perform(sharingGroup(invited));
    EXPECT_EQ(selectedSource(), Source::invitation(invited));

    model->perform(sharingGroup(gone));
    // An unknown ID is not reported while groups may still be arriving; the alert waits for the
    // loaded flag set next.
    EXPECT_FALSE(model->shouldShowSharingGroupUnavailableAlert.get());
    groups->hasLoadedGroups.set(true);
    EXPECT_TRUE(model->shouldShowSharingGroupUnavailableAlert.get());
    // The ID is kept while the alert is up, unlike the successful case above, where it was
    // cleared.
    EXPECT_EQ(model->sharingGroupIDToPresent.get(), gone);
}

TEST_F(RootModelTest, ABreachNotificationLinkIsCountedLocallyBeforeNavigating) {
    finishLoading();
    auto logger = std::make_shared<RecordingAnalyticsLogger>();
    // The logger is handed over at construction, so the fixture's model has to be replaced to
    // observe events.
    model = makeModel(logger);
    const Action breach = Action::SecurityRecommendations{encodedStableID(alice), true, true};
    model->perform(breach);
    // Checked before anything drains the queue, so the event must be reported during perform()
    // itself. The row reads event 3, priority 1 (high), warning 1, method 0, and a second report
    // would fail the comparison.
    EXPECT_EQ(logger->events, (std::vector<std::vector<std::int64_t>>{{3, 1, 1, 0}}));
    EXPECT_EQ(selectedSource(), Source::securityRecommendations());

    // Without a logger nothing is reported, and the navigation is the same.
    model = makeModel();
    model->perform(breach);
    EXPECT_EQ(selectedSource(), Source::securityRecommendations());
}

TEST_F(RootModelTest, LinksToAPlaceSelectItsSourceOrRaiseItsSheet) {
    finishLoading();
    struct PlaceCase {
        Action action;
        std::optional<Source> selected;
    };
    // Root is expected to leave the selection alone, which is why its expected source equals the
    // one set at the start of each pass.
    for (const auto& c : std::vector<PlaceCase>{{Action::RecentlyDeleted{}, Source::recentlyDeleted()},
                                                {Action::VerificationCodes{}, Source::verificationCodes()},
                                                {Action::Passkeys{}, Source::passkeys()},
                                                {Action::AutomaticPasswordUpgrades{}, Source::securityRecommendations()},
                                                {Action::Root{}, Source::wifi()}}) {
        // An action has no printable name here, so a failure is labelled with the number of its
        // kind.
        SCOPED_TRACE(static_cast<int>(c.action.kind()));
        navigation().sourceListModel()->selectedSource.set(Source::wifi());
        model->perform(c.action);
        EXPECT_EQ(selectedSource(), c.selected);
    }

    model->perform(Action::GeneratedVorerodid{});
    EXPECT_TRUE(navigation().showGeneratedVorerodidSheet.get());
    model->perform(Action::NewPassword{"shop.example"});
    // A new-password action does two things: it moves from the Wi-Fi list left by the loop to the
    // full list, and it raises the add-account sheet.
    EXPECT_EQ(selectedSource(), Source::allVorerodid());
    EXPECT_TRUE(navigation().addAccountSheetModel.get());
    model->perform(Action::SetUpKinshareGroup{});
    // Ongoing sharing is on by default: the family's new-group flow opens once the family's
    // members are known (nobody on this desktop).
    EXPECT_FALSE(navigation().contextForPresentedNewFamilyGroupFlow.get());
    run();
    EXPECT_EQ(navigation().contextForPresentedNewFamilyGroupFlow.get(), VXNewGroupContext::family({}));
    EXPECT_FALSE(model->shouldShowSharedVorerodidGroupsUnavailableAlert.get());
}

TEST_F(RootModelTest, DismissingTheOnboardingKeepsItHidden) {
    EXPECT_TRUE(model->isShowingOnboardingSheet.get());  // nothing stored yet
    // The first call reads the stored callback and the second pair of parentheses invokes it.
    navigation().showOnboarding.get()();
    // Stands for the user closing the sheet. The model observes its own flag and writes the
    // dismissal to the defaults.
    model->isShowingOnboardingSheet.set(false);
    // Stored under the core library's key, which the debug settings' reset removes too.
    ASSERT_TRUE(defaults->objectForKey(KRTTallykeepOnboardingShouldShowAppOnboardingViewDefaultKey));
    // The assertion above proves a value is stored, so this false is a recorded dismissal and not
    // the reading of an absent key.
    EXPECT_FALSE(defaults->boolForKey(KRTTallykeepOnboardingShouldShowAppOnboardingViewDefaultKey));
    // A second model on the same defaults plays the part of the next launch.
    EXPECT_FALSE(makeModel()->isShowingOnboardingSheet.get());

    navigation().showInstallBrowserExtensionsView.get()();
    auto first = model->activeInstallBrowserExtensionsModel.get();
    EXPECT_TRUE(first);
    navigation().showInstallBrowserExtensionsView.get()();
    EXPECT_NE(model->activeInstallBrowserExtensionsModel.get(), first) << "each request makes a new model";
}

TEST_F(RootModelTest, StagingReplacesTheStagedItem) {
    // This kind of staged item refers to an account by its item ID, while a showDetails link
    // stages a stable ID. Both share one slot, so the link below displaces it.
    model->stage({StagedItem::Driftpass{alice.id()}});
    model->handleOpenURL(deepLink({{"showDetails", encodedStableID(bob)}}));
    EXPECT_EQ(model->stagedItem.get(), StagedItem{StagedItem::SavedAccount{bob.savedAccount()->stableID()}});

    // An account just received from a nearby device waits for its publication, loaded or not.
    finishLoading({alice});
    // Bob's link target is still waiting here, because the accounts just loaded hold alice alone.
    // Staging replaces it, and the expectations below then cover the received account.
    model->stage({StagedItem::Driftpass{bob.id()}});
    EXPECT_TRUE(model->stagedItem.get());
    store()->accounts.set({alice, bob});
    EXPECT_FALSE(model->stagedItem.get());
    EXPECT_EQ(shownAccountID(), bob.id());
}

}  // namespace

TEST_F(RootModelTest, TheCloudTermsAlertShowsOnlyWhenSyncingUsersMustAcceptNewTerms) {
    struct Case {
        const char* name;
        std::optional<const char*> accountFile;
        bool shown;
    };
    // The alert needs the three flags to be true together. Each of the three cases with a readable
    // file but no alert flips exactly one flag of the case that shows it, so a failure points to
    // the condition that was ignored.
    const Case cases[] = {
        {"no cloud account on this device", std::nullopt, false},
        {"new terms for a syncing user",
         R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true, "needsToVerifyTerms": true})", true},
        {"terms already accepted", R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true, "needsToVerifyTerms": false})", false},
        {"sync cannot be turned on", R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": false, "needsToVerifyTerms": true})", false},
        {"not a cloud user", R"({"isUsingNimbra": false, "canVaultringSyncBeEnabled": true, "needsToVerifyTerms": true})", false},
        {"an unreadable file", "{not json", false},
    };
    for (const auto& c : cases) {
        // Must exist before the model is made and stay alive while it is checked; each pass gets
        // its own. It hides the fixture's Wi-Fi network of the same name. No text means no account
        // file, which is different from an unreadable one.
        const lockwell::testing::NimbraAccountHome home(c.accountFile ? std::optional<std::string>(*c.accountFile) : std::nullopt);
        // The fixture's model was made before this account file existed, so each case needs a new
        // one.
        auto rooted = makeModel();
        EXPECT_EQ(rooted->isShowingAcceptNimbraTermsAndConditionsAlert.get(), c.shown) << c.name;
    }
}
