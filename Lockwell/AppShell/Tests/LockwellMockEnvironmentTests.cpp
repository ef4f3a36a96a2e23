// The mock environment of the list scenarios: the generated accounts, the stores it installs,
// the mock account store's answers, its defaults suite and its private home.
#include <gtest/gtest.h>

#include <map>

#include "Lockwell/AppShell/Tests/MockEnvironmentFixture.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Tests/Support/VXSecurityRecommendationTestAccess.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXGeneratedVorerodiDtoreTestAccess.h"
#include "Lockwell/Tests/Support/VXAccountsListScrollTestModel.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"

using MockEnvironmentTest = MockEnvironmentFixture;

TEST_F(MockEnvironmentTest, PreparingInstallsEightHundredGeneratedAccountsAndEmptyStores) {
    VXAccountsListScrollTestModel model;
    model.prepareEnvironment("NoSuchScenario");
    scheduler.runUntilIdle();
    const auto& env = *model.environment();

    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    ASSERT_EQ(accountStore.get(), env.accountStore());
    const auto accounts = env.accountStore()->accounts.get();
    ASSERT_EQ(accounts.size(), 800u);

    // The loop order: number, then domain, then "foo" before no group.
    EXPECT_EQ(accounts[0].userName(), "user 1 foo");
    EXPECT_EQ(accounts[0].highLevelDomain(), std::string(LockwellMockEnvironment::firstDomain));
    EXPECT_EQ(accounts[1].userName(), "user 1 ");  // no group leaves the trailing blank
    EXPECT_EQ(accounts[2].highLevelDomain(), std::string(LockwellMockEnvironment::secondDomain));
    EXPECT_EQ(accounts[4].userName(), "user 2 foo");

    std::map<std::string, int> perDomain, perNumber;
    int inFoo = 0;
    for (const auto& account : accounts) {
        ++perDomain[*account.highLevelDomain()];
        const auto user = *account.userName();
        ++perNumber[user.substr(5, user.find(' ', 5) - 5)];
        if (account.groupID() == KRTSavedAccount::GroupID{"foo"}) ++inFoo;
        EXPECT_TRUE(account.isOneTimeSharable());
        EXPECT_EQ(account.password(), std::string(LockwellMockEnvironment::mockPassword));
        EXPECT_EQ(account.sites(), std::vector<std::string>{*account.highLevelDomain()});
        EXPECT_FALSE(account.totpGenerator());
        EXPECT_FALSE(account.notesEntry());
    }
    EXPECT_EQ(inFoo, 400);
    EXPECT_EQ(perDomain.size(), 2u);
    for (const auto& [domain, count] : perDomain) EXPECT_EQ(count, 400) << domain;
    EXPECT_EQ(perNumber.size(), 200u);
    for (const auto& [number, count] : perNumber) EXPECT_EQ(count, 4) << number;

    // The other stores: nothing ever arrives.
    EXPECT_EQ(store->itemStoreManager(), env.itemStoreManager());
    EXPECT_EQ(store->tipsStore(), env.tipsStore());
    EXPECT_TRUE(env.tipsStore()->isObservingTips());
    EXPECT_FALSE(env.tipsStore()->tip.get());
    EXPECT_EQ(store->groupsStore(), env.groupsStore());
    EXPECT_TRUE(env.groupsStore()->groups.get().empty());
    EXPECT_TRUE(env.groupsStore()->invitations.get().empty());
    ASSERT_EQ(store->generatedVorerodiDtore(), env.generatedVorerodiDtore());
    EXPECT_TRUE(VXGeneratedVorerodiDtoreTestAccess::isMock(*env.generatedVorerodiDtore()));
    EXPECT_TRUE(env.generatedVorerodiDtore()->generatedVorerodid.get().empty());
    ASSERT_EQ(store->appDefaults(), env.appDefaults());
    EXPECT_TRUE(env.appDefaults()->dictionaryRepresentation().empty());
    EXPECT_EQ(env.appDefaults()->domain(), LockwellMockEnvironment::defaultsSuiteName(env.appDefaults()->domain()));
    EXPECT_NE(env.appDefaults()->domain().find("VXAccountsListScrollTestModel.cpp"), std::string::npos);

    // An unknown name leaves what is shown as it was.
    EXPECT_TRUE(std::holds_alternative<VXAccountsListScrollTestModel::State::Normal>(model.state.get().value));
}

TEST_F(MockEnvironmentTest, ASecondPreparationInstallsAFreshEnvironmentNotTwiceTheAccounts) {
    VXAccountsListScrollTestModel model;
    model.prepareEnvironment("NoSuchScenario");
    std::weak_ptr<VXAccountStoreMock> first = model.environment()->accountStore();
    std::weak_ptr<VXTipsStore> firstTips = model.environment()->tipsStore();
    const auto firstHome = model.environment()->home();
    model.prepareEnvironment("NoSuchScenario");
    scheduler.runUntilIdle();

    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(firstTips.expired());  // its observation held it only weakly
    EXPECT_EQ(model.environment()->accountStore()->accounts.get().size(), 800u);
    EXPECT_EQ(store->accountStore(), model.environment()->accountStore());
    EXPECT_NE(model.environment()->home(), firstHome);
    EXPECT_EQ(outside::xdg::homeOverrideForTesting(), model.environment()->home());
}

// The environment's Wi-Fi store is the app's own kind, made new: in the password manager's
// test mode it shows the demo set, "Home Wi-Fi" joined, and the items include it.
TEST_F(MockEnvironmentTest, TheWiFiStoreIsANewStoreThatShowsTheDemoSetInTestMode) {
    KRTProcessInfo::setRunsInPasswordManagerTestMode(true);
    VXAccountsListScrollTestModel model;
    model.prepareEnvironment("NoSuchScenario");
    scheduler.runUntilIdle();
    KRTProcessInfo::setRunsInPasswordManagerTestMode(false);

    const auto& manager = model.environment()->itemStoreManager();
    const auto wifi = manager->wifiStore();
    ASSERT_TRUE(wifi);
    EXPECT_EQ(store->itemStoreManager(), manager);
    EXPECT_TRUE(wifi->loadedNetworks.get());
    std::vector<std::string> names;
    for (const auto& network : wifi->savedNetworks.get()) names.push_back(network.ssid);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Home Wi-Fi", "Caf\u00e9 Wi-Fi", "Work Wi-Fi"}));
    ASSERT_TRUE(wifi->activeWiFiNetwork.get());
    EXPECT_EQ(wifi->activeWiFiNetwork.get()->ssid, "Home Wi-Fi");
    EXPECT_TRUE(manager->item(VXItem::ID::wifi(VXWiFiNetwork::ID{"Home Wi-Fi"})));
}

TEST_F(MockEnvironmentTest, TheMockStoreAllowsEverythingChangesNothingAndFinishesBulkOperationsAtOnce) {
    LockwellMockEnvironment env(1);
    auto& mock = *env.accountStore();
    const auto accounts = mock.accounts.get();
    ASSERT_EQ(accounts.size(), 4u);

    for (const char* text : {"", "foo", "zzz"}) EXPECT_EQ(mock.filter(accounts, text), accounts) << text;
    // Quirk tables of its own, not the process's (which a user's file would fill).
    ASSERT_NE(mock.autoFillQuirksManager(), nullptr);
    EXPECT_NE(mock.autoFillQuirksManager(), KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(true));
    EXPECT_TRUE(mock.autoFillQuirksManager()->domainsWithAssociatedCredentialsForDomain("example.com").empty());
    EXPECT_TRUE(mock.canSaveAccount(VXSaveAccountRequest{}).ok());
    EXPECT_FALSE(mock.canChangeSavedAccount(KRTSavedAccountChangeRequest()));
    EXPECT_FALSE(mock.canMove(accounts[0], KRTSavedAccount::GroupID{"foo"}));
    EXPECT_FALSE(mock.groupContainsPassword({}, nullptr));
    EXPECT_FALSE(mock.accountForRecommendation(
        VXSecurityRecommendationTestAccess::withStatus(accounts[0].id(), nullptr, VXSecurityRecommendation::Status::standard)));

    // Every bulk operation: finished on return, its completion called once with no error.
    using Operation = VXBulkOperationProgress::Operation;
    struct Case {
        const char* name;
        Operation operation;
        std::function<VXBulkOperationProgressPtr(int&)> run;
    };
    const std::vector<Case> cases{
        {"delete", Operation::delete_, [&](int& calls) { return mock.deleteAccounts(accounts, [&](const auto& e) { calls += e ? 100 : 1; }); }},
        {"recover", Operation::recoverFromRecentlyDeleted, [&](int& calls) { return mock.recover(accounts, [&](const auto& f) { calls += f ? 100 : 1; }); }},
        {"recover and stop sharing", Operation::recoverFromRecentlyDeleted,
         [&](int& calls) { return mock.recoverAndStopSharing(accounts, [&](const auto& f) { calls += f ? 100 : 1; }); }},
        {"move", Operation::move, [&](int& calls) { return mock.moveAccounts(accounts, std::nullopt, [&](const auto& f) { calls += f ? 100 : 1; }); }},
        {"move reporting errors", Operation::move,
         [&](int& calls) { return mock.moveAccountsReportingProgressError(accounts, std::nullopt, [&](const auto& e) { calls += e ? 100 : 1; }); }},
    };
    for (const auto& c : cases) {
        int calls = 0;
        auto progress = c.run(calls);
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_TRUE(progress->isComplete.get()) << c.name;
        EXPECT_EQ(progress->operation(), c.operation) << c.name;
        EXPECT_EQ(progress->accounts(), accounts) << c.name;
        EXPECT_TRUE(progress->accountsProcessed.get().empty()) << c.name;
    }
    EXPECT_TRUE(mock.deleteAccounts(accounts, nullptr)->isComplete.get());  // no completion: nothing to call

    std::optional<std::optional<VXAccount>> saved;
    int done = 0;
    mock.saveAccount(VXSaveAccountRequest{"user", "pw", "example.com", "", "", std::nullopt, std::nullopt},
                     [&](std::optional<VXAccount> account) { saved = account; });
    mock.addAdditionalSite("example.org", accounts[0], [&] { ++done; });
    mock.moveAccount(accounts[0], std::nullopt, false, [&](outside::Status status) { done += status.ok() ? 1 : 100; });
    EXPECT_FALSE(saved);  // answers on the main queue
    scheduler.runUntilIdle();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(*saved);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(mock.accounts.get(), accounts);
}

TEST_F(MockEnvironmentTest, TheDefaultsSuiteIsNamedAfterTheSourcePathAndStartsEmpty) {
    struct Case {
        std::string path, name;
    };
    const std::vector<Case> cases{
        {"/work/src/Lockwell/Scenarios.cpp", "work.src.Lockwell.Scenarios.cpp"},
        {"a b//c..d", "a.b.c.d"},
        {"///", ""},
        {"", ""},
        {"/" + std::string(300, 'x'), std::string(200, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(LockwellMockEnvironment::defaultsSuiteName(c.path), c.name) << c.path;
    for (const auto& c : cases) {
        if (!c.name.empty()) {
            EXPECT_TRUE(outside::Defaults::validateDomain(c.name).ok()) << c.name;
        }
    }

    // A value left in the suite by an earlier run is gone when the environment is made.
    LockwellMockEnvironment env(0, "/src/Scenarios.cpp");
    env.appDefaults()->setBool(true, "SecurityTileLastShowedZeroRecommendations");
    LockwellMockEnvironment again(0, "/src/Scenarios.cpp");
    EXPECT_EQ(again.appDefaults()->domain(), "src.Scenarios.cpp");
    EXPECT_FALSE(again.appDefaults()->objectForKey("SecurityTileLastShowedZeroRecommendations"));

    // A path that names no suite falls back to the standard defaults, untouched.
    LockwellMockEnvironment fallback(0, "///");
    EXPECT_EQ(fallback.appDefaults(), outside::Defaults::standard());
}

TEST_F(MockEnvironmentTest, ThePrivateHomeStaysUntilTheLastEnvironmentGoesThenTheEarlierHomeReturns) {
    const auto before = outside::xdg::homeOverrideForTesting();
    auto older = std::make_unique<LockwellMockEnvironment>(0);
    auto newer = std::make_unique<LockwellMockEnvironment>(0);
    const auto newerHome = newer->home();
    older.reset();
    EXPECT_EQ(outside::xdg::homeOverrideForTesting(), newerHome);
    EXPECT_TRUE(std::filesystem::exists(newerHome));
    newer.reset();
    EXPECT_EQ(outside::xdg::homeOverrideForTesting(), before);
}

// A mock environment made directly, outside any scenario and without a store of its own bound.
class MockEnvironmentAloneTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(MockEnvironmentAloneTest, HoldsTheGeneratedAccounts) {
    LockwellMockEnvironment env;
    auto accounts = env.accountStore()->accounts.get();
    ASSERT_EQ(accounts.size(), 800u);
    EXPECT_EQ(std::count_if(accounts.begin(), accounts.end(), [](const VXAccount& a) { return a.groupID().has_value(); }), 400);
    EXPECT_EQ(accounts[0].userName(), "user 1 foo");
    EXPECT_EQ(accounts[1].userName(), "user 1 ");
    EXPECT_EQ(accounts[2].userVisibleDomain(), std::string(LockwellMockEnvironment::secondDomain));
    EXPECT_TRUE(std::all_of(accounts.begin(), accounts.end(), [](const VXAccount& a) { return a.isOneTimeSharable(); }));
    EXPECT_EQ(env.accountStore()->accountsByID().size(), 800u);

    bool called = false;
    auto progress = env.accountStore()->deleteAccounts(accounts, [&](const auto& error) {
        EXPECT_FALSE(error);
        called = true;
    });
    EXPECT_TRUE(called);
    EXPECT_TRUE(progress->isComplete.get());
    EXPECT_FALSE(env.accountStore()->canMove(accounts[0], std::nullopt));
    EXPECT_EQ(env.itemStoreManager()->items.get().size(), 800u);

    // Its tips and groups providers never deliver: no tip, no group, no invitation.
    scheduler.runUntilIdle();
    EXPECT_TRUE(env.tipsStore()->isObservingTips());
    EXPECT_FALSE(env.tipsStore()->tip.get());
    EXPECT_TRUE(env.groupsStore()->groups.get().empty());
    EXPECT_TRUE(env.groupsStore()->invitations.get().empty());
    EXPECT_FALSE(env.groupsStore()->hasLoadedGroups.get());

    // A second environment is a fresh one: only its own accounts, none of the first's.
    LockwellMockEnvironment second(2);
    EXPECT_EQ(second.accountStore()->accounts.get().size(), 8u);
}
