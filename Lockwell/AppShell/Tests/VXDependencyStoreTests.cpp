/*
 * Checks how the dependency store makes, keeps and replaces its members, and how scoped overrides
 * are found ahead of it. A read through a VXDependency looks for an override of its exact key path
 * in the current proxy, and falls back to a store: the one handed to getFrom, or the shared one
 * for a plain get(). Some members are made with the store, in a set order, and others at the first
 * read. The later tests cover things around the store: the lifecycle monitor, the date formatters
 * and the review controller, which counts accounts through an overridden store.
 */
#include <gmock/gmock.h>

#include "Lockwell/AppState/VXAppLifecycleMonitor.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Lockwell/Tests/Support/VXDependencyStoreTestAccess.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/GroupManagement/VXGroupMemberImageCache.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SetupFlows/VXTipsProviderMain.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"
#include "Lockwell/SharedComponents/Tests/Helpers/ScriptedTouchIconClasses.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXSignInWithZanticIconController.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkForgetConfirmationDialog.h"
#include "Lockwell/Tests/Support/VXAutomaticPasswordChangeManagerTestAccess.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/ReviewStore.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCache.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using DependencyStoreTest = AppInfrastructureFixture;

TEST_F(DependencyStoreTest, MembersAreMadeOnceAndTheStoresLiveInsideTheItemStoreManager) {
    // Reading twice has to give the same object; a member made anew at each read would split the
    // app's state.
    EXPECT_EQ(store->itemStoreManager(), store->itemStoreManager());
    EXPECT_EQ(store->accountStore(), store->itemStoreManager()->accountStore());
    EXPECT_EQ(store->wifiStore(), store->itemStoreManager()->wifiStore());
    EXPECT_EQ(store->accountStore()->savedAccountStore(), saved);
    EXPECT_EQ(store->reviewController(), nullptr);  // no review store on this platform
    // The two managers know each other: the store's manager wraps the outside one and is also its
    // delegate, which is how opened notifications reach it.
    EXPECT_EQ(store->notificationManager()->notificationManager(), outsideNotificationManager);
    EXPECT_EQ(outsideNotificationManager->delegate(), store->notificationManager());

    EXPECT_EQ(enforcersMade, 0);  // lazy: made at the first read only
    auto enforcer = store->lockPolicyEnforcer();
    EXPECT_EQ(store->lockPolicyEnforcer(), enforcer);
    EXPECT_EQ(enforcersMade, 1);
}

// Having been made is tracked apart from the value. If null meant "not made yet", this read would
// call the maker and bring back the enforcer that was just taken away.
TEST_F(DependencyStoreTest, AReplacedLazyMemberIsNeverMadeAgainEvenWhenNull) {
    store->setLockPolicyEnforcer(nullptr);
    EXPECT_EQ(store->lockPolicyEnforcer(), nullptr);
    EXPECT_EQ(enforcersMade, 0);
}

TEST_F(DependencyStoreTest, AProxyOverridesExactlyItsKeyPathWithinItsScope) {
    auto other = VXAccountStore::make(saved);
    // Work queued by making the extra store is done here, so the later run() is left with the read
    // queued inside the scope.
    run();
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    const VXDependency<std::shared_ptr<VXItemStoreManager>> itemStoreManager{VXDependencyKeyPaths::itemStoreManager};
    std::shared_ptr<VXAccountStore> readLater;
    {
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, other));
        // getFrom takes the store to fall back to, so the test can use the fixture's store without
        // putting it in the shared one's place.
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(accountStore, *store), other);
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(itemStoreManager, *store), store->itemStoreManager());
        // Work handed on from inside the scope keeps its overrides.
        outside::dispatch::Queue::main()->async(
            VXDependencyStoreProxy::carryingCurrent([&] { readLater = VXDependencyStoreTestAccess::getFrom(accountStore, *store); }));
    }
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(accountStore, *store), store->accountStore());
    run();
    EXPECT_EQ(readLater, other);
}

// Reads without an override fall back to the shared store alone; a test that keeps its own
// puts it in the shared store's place, and overrides still win over it.
TEST_F(DependencyStoreTest, AReadWithoutAnOverrideAsksTheSharedStoreWhateverTakesItsPlace) {
    auto other = VXAccountStore::make(saved);
    run();
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    const VXDependency<std::shared_ptr<VXItemStoreManager>> itemStoreManager{VXDependencyKeyPaths::itemStoreManager};
    {
        // The empty deleter makes this a pointer that doesn't own: the fixture keeps the store and
        // frees it, and giving up the replacement leaves it alone.
        lockwell::testing::ReplacedDependencyStore replaced(std::shared_ptr<VXDependencyStore>(store.get(), [](VXDependencyStore*) {}));
        EXPECT_EQ(&VXDependencyStore::shared(), store.get());
        EXPECT_EQ(VXDependencyStoreTestAccess::sharedIfMade(), store.get());
        // A plain get() has no store argument, so this result can only come from the shared store
        // now in place.
        EXPECT_EQ(itemStoreManager.get(), store->itemStoreManager());
        {
            VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, other));
            EXPECT_EQ(accountStore.get(), other);
            EXPECT_EQ(itemStoreManager.get(), store->itemStoreManager());
        }
        EXPECT_EQ(accountStore.get(), store->accountStore());
    }
    // The inner block has ended and ReplacedDependencyStore has undone its change, so the process
    // is back to its former shared store, or to none at all.
    EXPECT_NE(VXDependencyStoreTestAccess::sharedIfMade(), store.get()) << "the place goes back to the process's own store";
}

// The forget confirmation reads the dependency store's Wi-Fi networks store: an override of the
// item store manager, whose Wi-Fi store is a longer path to the same kind of object, is not one
// of it.
TEST_F(DependencyStoreTest, AnOverrideOfALongerPathToTheWiFiStoreDoesNotApply) {
    run();
    lockwell::testing::ReplacedDependencyStore replaced(std::shared_ptr<VXDependencyStore>(store.get(), [](VXDependencyStore*) {}));
    // Made before the overrides and never made again: its dependency is looked up at the time of
    // the read, so it sees each scope come and go.
    const VXWiFiNetworkForgetConfirmationDialog dialog;
    auto other = VXWiFiNetworksStoreTestAccess::make();
    {
        VXDependencyStoreProxy::Scope scope(
            VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::itemStoreManager, VXItemStoreManager::make(VXAccountStore::make(saved), other)));
        // The overriding manager does hold other as its Wi-Fi store, yet the read gives the
        // fixture's. Lookup goes by the key path and doesn't search inside other overridden
        // members.
        EXPECT_EQ(dialog.wifiStore.get(), store->wifiStore());
    }
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::wifiStore, other));
    EXPECT_EQ(dialog.wifiStore.get(), other) << "the exact key path";
}

TEST_F(DependencyStoreTest, AnOverrideOfTheWrongTypeIsIgnored) {
    VXDependencyStoreProxy proxy;
    // Written into the map by name, which lets a string sit where an account store is expected.
    // The read finds the entry, sees that the type doesn't fit and goes on to the store, instead
    // of throwing or giving null.
    proxy.overriddenMembers["accountStore"] = std::string("not a store");
    VXDependencyStoreProxy::Scope scope(std::move(proxy));
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(accountStore, *store), store->accountStore());
}

TEST_F(DependencyStoreTest, GroupsAndTipsStoresAreMadeOnceInOrderAfterTheItemStoreManager) {
    // Filled by the makers in the order they are called, which turns the order of construction
    // into something that can be compared. The makers capture it by reference, so it is declared
    // before the store that calls them.
    std::vector<std::string> made;
    VXDependencyStore::Makers makers;
    makers.itemStoreManager = [&] {
        made.push_back("itemStoreManager");
        return VXItemStoreManager::make(VXAccountStore::make(saved), VXWiFiNetworksStoreTestAccess::make());
    };
    makers.groupsStore = [&] {
        made.push_back("groupsStore");
        return VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    };
    makers.tipsStore = [&] {
        made.push_back("tipsStore");
        return VXTipsStore::make(std::make_shared<VXTipsProviderMock>());
    };
    makers.appDefaults = [&] {
        made.push_back("appDefaults");
        // A maker may give null; the sequence goes on with the next member all the same.
        return std::shared_ptr<outside::Defaults>();
    };
    makers.debugSettingsManager = [&] {
        made.push_back("debugSettingsManager");
        return std::make_shared<VXDebugSettingsManager>();
    };
    // Kept outside the store because the manager has to be released by hand after the store is
    // gone.
    std::shared_ptr<VXAutomaticPasswordChangeManager> madeManager;
    makers.automaticPasswordChangeManager = [&] {
        made.push_back("automaticPasswordChangeManager");
        madeManager = VXAutomaticPasswordChangeManager::make();
        return madeManager;
    };
    // Set but expected not to run: the icon controller waits for its first read, so its name is
    // missing from the list of six below.
    makers.accountIconController = [&](std::function<bool()>) {
        made.push_back("accountIconController");
        return std::shared_ptr<_HZPasswordManagerIconController>();
    };
    auto own = std::make_unique<VXDependencyStore>(makers);
    run();
    EXPECT_THAT(made, ::testing::ElementsAre("itemStoreManager", "groupsStore", "tipsStore", "appDefaults", "debugSettingsManager",
                                             "automaticPasswordChangeManager"));
    EXPECT_EQ(own->groupsStore(), own->groupsStore());
    EXPECT_EQ(own->tipsStore(), own->tipsStore());
    EXPECT_EQ(made.size(), 6u);  // reading them makes nothing again
    // The store goes first, so that it no longer holds the manager when release() is called on it.
    own.reset();
    VXAutomaticPasswordChangeManagerTestAccess::release(madeManager);
    run();
}

TEST_F(DependencyStoreTest, WithNoGroupsOnTheDeviceTheGroupsStayEmptyAndTheTipManagerChoosesTheTip) {
    // As the app does at start, before its groups store is made: the core library's group
    // provider answers from the device's groups. Made without a provider, the store follows the
    // app's.
    outside::lockwell::installSharingGroupsAsMemberDataSource();
    store->setGroupsStore(VXGroupsStore::make());
    auto groups = store->groupsStore();
    // Shows that make() without an argument picked the app's own provider and not an empty one.
    EXPECT_TRUE(std::dynamic_pointer_cast<VXSharingGroupsProviderMain>(groups->provider()));
    auto tips = store->tipsStore();
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(tips, nullptr);
    run();
    EXPECT_TRUE(groups->groups.get().empty());
    EXPECT_TRUE(groups->invitations.get().empty());
    // The device's groups were read: none.
    EXPECT_TRUE(groups->hasLoadedGroups.get());
    // Nothing saved yet: importing is the tip due first.
    EXPECT_EQ(tips->tip.get(), VXTip::make(HZAccountManagerTipTypeImportVorerodid));
    // The source belongs to a process-wide provider, so it is emptied again for the tests that
    // follow.
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource({});
}

TEST_F(DependencyStoreTest, GroupsAndTipsStoresResolveThroughTheirKeyPathsAndCanBeReplaced) {
    const VXDependency<std::shared_ptr<VXGroupsStore>> groupsStore{VXDependencyKeyPaths::groupsStore};
    const VXDependency<std::shared_ptr<VXTipsStore>> tipsStore{VXDependencyKeyPaths::tipsStore};
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(groupsStore, *store), store->groupsStore());
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(tipsStore, *store), store->tipsStore());

    // A replaced member is what every later read finds.
    auto groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    auto tips = VXTipsStore::make(std::make_shared<VXTipsProviderMock>());
    store->setGroupsStore(groups);
    // Set through the test access, unlike the groups store, which is replaced through the store
    // itself.
    VXDependencyStoreTestAccess::setTipsStore(*store, tips);
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(groupsStore, *store), groups);
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(tipsStore, *store), tips);

    // An override wins within its scope, for its own key path only.
    auto otherGroups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    // A tips store without a provider will do: the test only compares pointers.
    auto otherTips = VXTipsStore::make(nullptr);
    {
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::groupsStore, otherGroups));
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(groupsStore, *store), otherGroups);
        // The override of the groups leaves the tips alone. The next scope checks the same the
        // other way round, so neither key path can be matching too much.
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(tipsStore, *store), tips);
    }
    {
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::tipsStore, otherTips));
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(tipsStore, *store), otherTips);
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(groupsStore, *store), groups);
    }
    // Both scopes have ended, and the replaced members are back in view: an override hides the
    // store's member and doesn't write to it.
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(groupsStore, *store), groups);
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(tipsStore, *store), tips);
}

// The lazy members: made at the first read only, once; a replacement (null included) counts as
// made; a controller that could not be made stays null and is not tried again.
TEST_F(DependencyStoreTest, TheIconControllersAreMadeAtTheFirstReadOnlyOnce) {
    struct Case {
        const char* name;
        bool replaceFirst;
        bool makingFails;
        int made;
        bool present;
    };
    // In the first two cases the maker runs once, and in the second it gives null, so the second
    // read must accept that null instead of trying again. In the third a null is set before any
    // read, so the count stays 0.
    const Case cases[] = {
        {"made at the first read", false, false, 1, true},
        {"cannot be made", false, true, 1, false},
        {"replaced by none before the first read", true, false, 0, false},
    };
    // The controller's touch icon cache keeps nothing on disk here.
    scriptedtouchicons::answerSharedCacheWith(KRTTouchIconCache::make(std::nullopt));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int made = 0;
        VXDependencyStore::Makers makers;
        makers.itemStoreManager = [&] { return VXItemStoreManager::make(VXAccountStore::make(saved), VXWiFiNetworksStoreTestAccess::make()); };
        makers.accountIconController = [&](std::function<bool()> allow) {
            ++made;
            // The failing case gives null, the same value that the third case sets by hand; only
            // the count tells the two apart.
            return c.makingFails ? nullptr : _HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock(allow);
        };
        auto own = std::make_unique<VXDependencyStore>(makers);
        EXPECT_EQ(made, 0) << "nothing is made before the first read";
        if (c.replaceFirst) own->setAccountIconController(nullptr);
        const VXDependency<std::shared_ptr<_HZPasswordManagerIconController>> controller{VXDependencyKeyPaths::accountIconController};
        auto first = VXDependencyStoreTestAccess::getFrom(controller, *own);
        // The second read is what proves the rule. With a maker that gave null, a retry would show
        // as made being 2.
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(controller, *own), first);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(first != nullptr, c.present);
        // Gone before run(), so work left over by the store is finished within the round that
        // caused it.
        own.reset();
        run();
    }
    scriptedtouchicons::answerSharedCacheAsUsual();

    const VXDependency<std::shared_ptr<VXSignInWithZanticIconController>> signIn{VXDependencyKeyPaths::signInWithZanticIconController};
    auto icons = VXDependencyStoreTestAccess::getFrom(signIn, *store);
    ASSERT_NE(icons, nullptr);
    // The sign-in controller is also kept after the first read; its cache starts without an icon.
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(signIn, *store), icons);
    ASSERT_NE(icons->signInWithZanticController, nullptr);
    ASSERT_NE(icons->appIconCache, nullptr);
    EXPECT_EQ(icons->appIconCache->count(), 0u);
}

TEST_F(DependencyStoreTest, TheAccountIconControllerAsksTheNetworkSettingAtEachFetch) {
    // Takes a copy of the block the store hands to the maker, so the test can ask it directly
    // without a controller or a fetch.
    std::function<bool()> allow;
    VXDependencyStore::Makers makers;
    makers.itemStoreManager = [&] { return VXItemStoreManager::make(VXAccountStore::make(saved), VXWiFiNetworksStoreTestAccess::make()); };
    makers.accountIconController = [&](std::function<bool()> block) {
        allow = block;
        return std::shared_ptr<_HZPasswordManagerIconController>();
    };
    auto own = std::make_unique<VXDependencyStore>(makers);
    // Read only for its effect: the maker is called at the first read, and without this allow
    // would stay empty.
    own->accountIconController();
    ASSERT_TRUE(allow);
    const bool before = KRTFeatureAvailability::isNetworkFetchingForTallykeepEnabled();
    // Switches off, on and off again while using the same block. A block that had kept the setting
    // from the time it was made would give one answer three times and fail.
    for (bool on : {false, true, false}) {
        KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(on);
        EXPECT_EQ(allow(), on);
    }
    // The setting outlasts the test, so the value found at the start is put back.
    KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(before);
    own.reset();
    run();
}

TEST_F(DependencyStoreTest, TheMembersMadeAtInitAreTheAppsOwn) {
    ASSERT_NE(store->groupMemberImageCache(), nullptr);
    EXPECT_EQ(store->groupMemberImageCache()->count(), 0u);
    // The cast finds the app's own provider class behind the interface; any other provider would
    // give null.
    EXPECT_NE(std::dynamic_pointer_cast<const VXGroupMemberImageProviderMain>(store->groupMemberImageCache()->imageProvider()), nullptr);
    const VXDependency<std::shared_ptr<VXGroupMemberImageCache>> imageCache{VXDependencyKeyPaths::groupMemberImageCache};
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(imageCache, *store), store->groupMemberImageCache());

    auto provider = std::dynamic_pointer_cast<VXTipsProviderMain>(store->tipsStore()->provider());
    ASSERT_NE(provider, nullptr);
    EXPECT_TRUE(store->tipsStore()->isObservingTips());
    // One subscription, made with the store and before anyone asks for a tip. A count of 2 would
    // mean the store had signed up twice.
    EXPECT_EQ(provider->subscriptionCount(), 1u) << "the tips store follows the provider from the start";

    // The automatic password change manager is the app's, and a host may put another in its place.
    const VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>> manager{VXDependencyKeyPaths::automaticPasswordChangeManager};
    auto made = VXDependencyStoreTestAccess::getFrom(manager, *store);
    EXPECT_NE(std::dynamic_pointer_cast<VXAutomaticPasswordChangeManager>(made), nullptr);
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(manager, *store), made);
    auto replacement = VXAutomaticPasswordChangeManager::make();
    store->setAutomaticPasswordChangeManager(replacement);
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(manager, *store), replacement);
    // The replacement is released by hand, as it is in the test of the makers' order.
    VXAutomaticPasswordChangeManagerTestAccess::release(replacement);
}

TEST_F(DependencyStoreTest, EachStoreMakesItsOwnImporterExporter) {
    ASSERT_NE(store->vorerodidImporterExporter(), nullptr);  // made with the store, not at the first read
    VXDependencyStore::Makers makers;
    // Only the item store manager gets a maker of its own here, so that the second store rests on
    // the fixture's saved accounts; the other makers stay as Makers provides them.
    makers.itemStoreManager = [&] { return VXItemStoreManager::make(VXAccountStore::make(saved), VXWiFiNetworksStoreTestAccess::make()); };
    auto second = std::make_unique<VXDependencyStore>(makers);
    ASSERT_NE(second->vorerodidImporterExporter(), nullptr);
    EXPECT_NE(second->vorerodidImporterExporter(), store->vorerodidImporterExporter());
    const VXDependency<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>> importerExporter{
        VXDependencyKeyPaths::vorerodidImporterExporter};
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(importerExporter, *store), store->vorerodidImporterExporter());
    // Read with the same dependency object as the line above, so the difference comes from the
    // store passed in and not from something kept in the dependency.
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(importerExporter, *second), second->vorerodidImporterExporter());
    second.reset();
    run();
}

TEST_F(DependencyStoreTest, AMakerMayLeaveTheGroupsStoreEmpty) {
    VXDependencyStore::Makers makers;
    makers.itemStoreManager = [&] { return VXItemStoreManager::make(VXAccountStore::make(saved), VXWiFiNetworksStoreTestAccess::make()); };
    // An empty pointer is a valid result: the store keeps it as its member, and a read through the
    // key path hands it on without putting another store there.
    makers.groupsStore = [] { return std::shared_ptr<VXGroupsStore>(); };
    auto own = std::make_unique<VXDependencyStore>(makers);
    const VXDependency<std::shared_ptr<VXGroupsStore>> groupsStore{VXDependencyKeyPaths::groupsStore};
    EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(groupsStore, *own), nullptr);  // readers treat this as a store without groups
    own.reset();
    run();
}

TEST_F(DependencyStoreTest, TheMockEnvironmentInstallsItsStores) {
    {
        LockwellMockEnvironment environment(1);
        // Replaces the members of the fixture's own store, unlike the proxy scopes above, so it
        // lasts until that store is gone and not just for this block.
        environment.installInto(*store);
        const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(accountStore, *store), environment.accountStore());
        EXPECT_EQ(VXDependencyStoreTestAccess::getFrom(accountStore, *store)->accounts.get().size(), 4u);
        EXPECT_EQ(store->tipsStore(), environment.tipsStore());
        EXPECT_EQ(store->groupsStore(), environment.groupsStore());
        EXPECT_EQ(store->tipsStore()->tip.get(), std::nullopt);
        EXPECT_TRUE(store->groupsStore()->groups.get().empty());
        EXPECT_TRUE(store->groupsStore()->invitations.get().empty());
        // Destroyed here, inside the block, because the environment leaves at the closing brace
        // and takes its home directory along. The fixture's store is empty from this point on.
        store.reset();  // the mock stores go before their private home does
        run();
    }
    // The mock environment had a home of its own, so the override is pointed back at the fixture's
    // directory for what is left of the test.
    outside::xdg::setHomeOverrideForTesting(home.path());
}

TEST(AppLifecycleMonitorTest, ActionsRunAtOnceWhenActiveAndOnEachReturn) {
    VXAppLifecycleMonitor monitor;
    std::vector<std::string> runs;
    monitor.addDidBecomeActiveAction([&] { runs.push_back("a"); });
    // The monitor starts out active, so an action runs while it is being added and is also kept
    // for later returns.
    EXPECT_THAT(runs, ::testing::ElementsAre("a"));  // active at start

    monitor.applicationDidResignActive();
    monitor.addDidBecomeActiveAction([&] { runs.push_back("b"); });  // inactive: waits
    monitor.addDidBecomeActiveAction([&] { runs.push_back("c"); });
    EXPECT_THAT(runs, ::testing::ElementsAre("a"));

    monitor.applicationDidBecomeActive();
    monitor.applicationDidBecomeActive();  // no resign in between: nothing again
    // The second "a" is the kept action running again. "b" and "c" run for the first time, in the
    // order they were added, and the repeated activation adds nothing.
    EXPECT_THAT(runs, ::testing::ElementsAre("a", "a", "b", "c"));
}

TEST(AppLifecycleMonitorTest, AnActionMayAddAnotherWhileActive) {
    VXAppLifecycleMonitor monitor;
    std::vector<std::string> runs;
    // The outer action (small enough to be kept inside the list itself) keeps using its
    // captures after adding: the list growing under it must not take the running action away.
    monitor.addDidBecomeActiveAction([&monitor, &runs] {
        monitor.addDidBecomeActiveAction([&runs] { runs.push_back("inner"); });
        runs.push_back("outer");
    });
    // The inner action is first because adding while active runs it at once, inside the call,
    // before the outer action gets to its own line.
    EXPECT_THAT(runs, ::testing::ElementsAre("inner", "outer"));
}

TEST(AppLifecycleMonitorTest, FollowsTheApplicationNotifications) {
    // No application method is called in this test: the monitor listens to the default
    // notification center from the time it is made.
    VXAppLifecycleMonitor monitor;
    int runs = 0;
    monitor.addDidBecomeActiveAction([&] { ++runs; });
    auto& center = outside::NotificationCenter::defaultCenter();
    center.post(outside::ui::ApplicationDidResignActiveNotification);
    EXPECT_EQ(monitor.state(), VXAppLifecycleMonitor::State::inactive);
    center.post(outside::ui::ApplicationDidBecomeActiveNotification);
    EXPECT_EQ(monitor.state(), VXAppLifecycleMonitor::State::active);
    // One run when the action was added to an active monitor and one when the app became active
    // again; resigning runs nothing.
    EXPECT_EQ(runs, 2);
}

TEST(DateFormatterTest, StylesInAFixedLocaleAndZone) {
    const auto date = outside::Date::fromUnixSeconds(1700000000);  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(VXDateFormatter(VXDateFormatter::Style::shortStyle, VXDateFormatter::Style::none, false, "en_US", "UTC").format(date),
              "11/14/23");
    EXPECT_EQ(VXDateFormatter(VXDateFormatter::Style::medium, VXDateFormatter::Style::none, false, "en_US", "UTC").format(date),
              "Nov 14, 2023");
    // 22:13 UTC is 10:13 on the twelve-hour clock of en_US. Only parts are compared, so the
    // spacing before PM doesn't matter, and the missing year shows that no date was written.
    const auto time = VXDateFormatter(VXDateFormatter::Style::none, VXDateFormatter::Style::shortStyle, false, "en_US", "UTC").format(date);
    EXPECT_THAT(time, ::testing::HasSubstr("10:13"));
    EXPECT_THAT(time, ::testing::Not(::testing::HasSubstr("2023")));
    const VXDateFormatter relative(VXDateFormatter::Style::medium, VXDateFormatter::Style::none, true, "en_US", "UTC");
    // The relative form replaces today's date with a word, so this check holds on any day without
    // a fixed date.
    EXPECT_EQ(relative.format(outside::Date::now()), "Today");
    using Context = VXDateFormatter::Context;
    EXPECT_EQ(VXDateFormatter::sharedDateFormatter().context(), Context::dynamic);
    EXPECT_EQ(VXDateFormatter::relativeMediumDateFormatter().context(), Context::dynamic);
    EXPECT_EQ(VXDateFormatter::shortTimeFormatter().context(), Context::standard);
}

TEST_F(DependencyStoreTest, TheShortDateFormatterGivesADateWithoutTimeShortOrMediumByDesign) {
    // The list rows' and detail views' short date formatter is the library's one shared
    // formatter: no time, a short date, a medium one under the Vitrelle design generation.
    auto& formatter = VXDateFormatter::shortDateFormatter();
    EXPECT_EQ(&formatter, &VXDateFormatter::sharedDateFormatter());
    EXPECT_EQ(formatter.context(), VXDateFormatter::Context::dynamic);
    for (bool vitrelle : {false, true}) {
        SCOPED_TRACE(vitrelle);
        vx_defaults()->setBool(vitrelle, "KRTVitrelleEnabled");
        // Asked through the accessor in each round. The style follows the default at the time of
        // the call, so one shared formatter object can serve both designs.
        EXPECT_EQ(VXDateFormatter::shortDateFormatter().dateStyle(),
                  vitrelle ? VXDateFormatter::Style::medium : VXDateFormatter::Style::shortStyle);
    }
    // Removed and not set to false, so that the key is absent again, as it would be for a reader
    // that tells the two apart.
    vx_defaults()->removeObject("KRTVitrelleEnabled");
}

// A review store that answers in the same call. answer decides the outcome: true allows a prompt,
// false refuses it, and an empty value reports an error in place of an answer.
class ScriptedReviewStore : public outside::desktop::ReviewStore {
public:
    void shouldAttemptReview(std::function<void(std::optional<bool>, std::optional<outside::Error>)> finish) override {
        ++checks;
        finish(answer, answer ? std::nullopt : std::optional(outside::Error("test", 9)));
    }
    void didAttemptPromptReview() override { ++attempts; }
    void applicationDidForeground() override { ++foregrounds; }

    std::optional<bool> answer = true;
    int checks = 0, attempts = 0, foregrounds = 0;
};

TEST_F(DependencyStoreTest, ReviewPromptNeedsMoreThanTwentyAccounts) {
    std::vector<std::string> logged;
    // The sink refers to logged, a local, so it has to be taken out again before the test returns.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    auto reviewStore = std::make_shared<ScriptedReviewStore>();
    auto accountStore = store->accountStore();
    // The controller reads the account store through the dependency store at every check.
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, accountStore));
    auto controller = VXWareyardReviewController::make(reviewStore);

    struct Case {
        std::size_t accounts;
        std::optional<bool> answer;
        int checks, attempts;
    };
    // Twenty accounts stop before the store is asked; with 21 it is asked once. Only the answer
    // true leads to an attempt, while false and an error both end at the check. Each round assigns
    // a new ScriptedReviewStore over the old one, which resets the counters but keeps the object
    // the controller holds.
    for (const Case& c : {Case{20, true, 0, 0}, Case{21, true, 1, 1}, Case{21, false, 1, 0}, Case{21, std::nullopt, 1, 0}}) {
        SCOPED_TRACE(c.accounts);
        *reviewStore = ScriptedReviewStore();
        reviewStore->answer = c.answer;
        // Copies of one blank mock account are enough, since the criterion is how many there are
        // and not what they contain.
        accountStore->accounts.set(std::vector<VXAccount>(c.accounts, VXAccount(VXAccount::MockData{})));
        logged.clear();
        controller->createdSharedGroup();
        run();
        EXPECT_EQ(reviewStore->checks, c.checks);
        EXPECT_EQ(reviewStore->attempts, c.attempts);
        EXPECT_EQ(logged.front(), "User created a shared group, trying to prompt for Wareyard rating.");
        if (c.accounts <= 20) {
            EXPECT_THAT(logged, ::testing::Contains("Criteria wasn't met to prompt for Wareyard rating."));
        }
        if (!c.answer) {
            // An error has its own single message, and the one about unmet criteria is not added
            // to it.
            EXPECT_EQ(logged.size(), 2u);  // the request, then the failed check
        }
    }
    controller->didEnterForeground();
    EXPECT_EQ(reviewStore->foregrounds, 1);
    // The 1 is still that of the last case, whose counters have not been reset since.
    EXPECT_EQ(reviewStore->checks, 1);  // the foreground never asks
    outside::log::setSinkForTesting(nullptr);
    // Without an argument the platform's review store is used; there is none here, so no
    // controller is made.
    EXPECT_EQ(VXWareyardReviewController::make(), nullptr);
}

TEST_F(DependencyStoreTest, AReviewControllerOverAReviewStoreCountsTheDependencyStoresAccounts) {
    auto reviewStore = std::make_shared<ScriptedReviewStore>();
    reviewStore->answer = true;
    auto accountStore = store->accountStore();
    accountStore->accounts.set(std::vector<VXAccount>(21, VXAccount(VXAccount::MockData{})));
    // Puts the 21 accounts where the controller looks for them. Without this scope it would count
    // those of the process's shared store.
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, accountStore));
    auto controller = VXWareyardReviewController::make(reviewStore);
    ASSERT_NE(controller, nullptr);
    controller->createdSharedGroup();
    run();
    EXPECT_EQ(reviewStore->checks, 1) << "more than twenty accounts: the store is asked";
    EXPECT_EQ(reviewStore->attempts, 1);
    // A controller can't exist without a review store, so callers of make() have to be ready for
    // null.
    EXPECT_EQ(VXWareyardReviewController::make(nullptr), nullptr);
}
