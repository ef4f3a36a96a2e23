// A recently deleted list over a real account store in a private home, with a groups store
// whose groups the test sets; both are the dependencies' stores for the test's length (a test
// may put another account store in their place with usingStore()). Deleted accounts are either published straight into the
// store's lists (for what the list shows) or saved and deleted for real (for what recovery
// and permanent deletion change).
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

struct DeletedAccount {
    std::string user;
    std::optional<std::string> group = std::nullopt;
    bool contributed = true;
    // An account of the sign-in service, which the user cannot edit.
    bool signInWithService = false;
};

// The process's sharing-group provider caches these groups (identifier, display name) while
// the value lives, and none afterwards.
struct CachedSharingGroups {
    explicit CachedSharingGroups(const std::vector<std::pair<std::string, std::optional<std::string>>>& idsAndNames) {
        std::vector<KRTOngoingSharingGroup> groups;
        for (const auto& [id, name] : idsAndNames) groups.push_back(KRTOngoingSharingGroup{id, name});
        KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups(groups);
    }
    ~CachedSharingGroups() { KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({}); }
    CachedSharingGroups(const CachedSharingGroups&) = delete;
    CachedSharingGroups& operator=(const CachedSharingGroups&) = delete;
};

class RecentlyDeletedFixture : public ::testing::Test {
protected:
    RecentlyDeletedFixture() {
        saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        store = VXAccountStore::make(saved);
        scheduler.runUntilIdle();
        stores.emplace(dependencies(store));
    }
    ~RecentlyDeletedFixture() override {
        stores.reset();
        store.reset();
        saved.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    static VXAccount deletedAccount(const DeletedAccount& wanted) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "unique-" + wanted.user;
        f.user = wanted.user;
        f.password = "pw-" + wanted.user;
        outside::marrowin::ProtectionSpace space;
        space.host = wanted.user + ".example";
        f.protectionSpaces = {space};
        if (wanted.group) f.sharedGroupID = KRTSavedAccount::GroupID{*wanted.group};
        if (!wanted.contributed) f.originalContributorParticipantID = "someone-else";
        if (wanted.signInWithService) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Service"};
        f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    }

    VXDependencyStoreProxy dependencies(std::shared_ptr<VXAccountStore> accounts) {
        VXDependencyStoreProxy proxy;
        proxy.overriding(VXDependencyKeyPaths::accountStore, std::move(accounts)).overriding(VXDependencyKeyPaths::groupsStore, groups);
        return proxy;
    }
    // The given account store in place of the fixture's while the scope lasts.
    std::unique_ptr<VXDependencyStoreProxy::Scope> usingStore(std::shared_ptr<VXAccountStore> accounts) {
        return std::make_unique<VXDependencyStoreProxy::Scope>(dependencies(std::move(accounts)));
    }

    // Publishes the accounts as the store's three recently deleted lists, in the store's own
    // order (everything first, then the personal list and the lists by group), as a reload would.
    void publish(const std::vector<VXAccount>& accounts) {
        std::vector<VXAccount> personal;
        VXAccountStore::AccountsByGroup byGroup;
        for (const auto& a : accounts) {
            if (auto group = a.groupID()) byGroup[*group].push_back(a);
            else personal.push_back(a);
        }
        store->recentlyDeletedAccounts.set(accounts);
        store->recentlyDeletedAccountsInPersonalVaultring.set(personal);
        store->recentlyDeletedAccountsByGroupID.set(byGroup);
        store->hasLoadedAccounts.set(true);
    }

    void setGroups(std::vector<std::pair<std::string, std::string>> idsAndNames) {
        std::vector<VXSharingGroup> list;
        for (auto& [id, name] : idsAndNames) list.push_back(VXSharingGroup{KRTSavedAccount::GroupID{id}, name, ""});
        groups->groups.set(std::move(list));
    }

    std::shared_ptr<VXRecentlyDeletedAccountsViewModel> makeModel(VXRecentlyDeletedAccountsSource source = VXRecentlyDeletedAccountsSource::all()) {
        return VXRecentlyDeletedAccountsViewModel::make(std::move(source));
    }

    // Saves an account for real and moves it to Recently Deleted.
    VXAccount saveAndDelete(const std::string& user) {
        const VXSaveAccountRequest request{.username = user, .password = "Horse-" + user + "-Battery-7", .userTypedWebsite = user + ".example"};
        std::optional<VXAccount> savedAccount;
        store->saveAccount(request, [&](std::optional<VXAccount> a) { savedAccount = std::move(a); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(savedAccount);
        store->deleteAccounts({*savedAccount}, nullptr);
        scheduler.runUntilIdle();
        for (const auto& a : store->recentlyDeletedAccounts.get())
            if (a.userName() == user) return a;
        ADD_FAILURE() << "not in Recently Deleted: " << user;
        return *savedAccount;
    }

    static std::vector<std::string> users(const std::vector<VXAccount>& accounts) {
        std::vector<std::string> out;
        for (const auto& a : accounts) out.push_back(a.userName().value_or(""));
        return out;
    }

    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<VXAccountStore> store;
    std::shared_ptr<VXGroupsStore> groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    std::optional<VXDependencyStoreProxy::Scope> stores;
};
