// The group manager and the groups provider of two people connected to one record server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Lockwell/Model/Tests/GroupPeopleSupport.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Vaultring/Vaultring.h"

using outside::lockwell::RecordServerSharingGroups;
using outside::nimbra::testing::InProcessFixture;
using Level = VXGroupMember::PermissionLevel;

namespace {

VXGroupMember invitee(const std::string& handle, Level level) {
    VXGroupMember m;
    m.handle = VXUserHandle{handle};
    m.permissionLevel = level;
    return m;
}

// Runs the main queue until the manager's completion arrives, at most a minute.
template <typename T>
T awaitOnMain(const std::function<void(std::function<void(T)>)>& start) {
    std::optional<T> result;
    auto waiting = std::make_shared<std::atomic<bool>>(true);
    start([&, waiting](T value) {
        result = std::move(value);
        waiting->store(false);
        outside::dispatch::stopMain();
    });
    outside::dispatch::Queue::global()->after(std::chrono::seconds(60), [waiting] {
        if (waiting->exchange(false)) outside::dispatch::stopMain(1);
    });
    outside::dispatch::runMain();
    waiting->store(false);
    EXPECT_TRUE(result.has_value()) << "the manager answered in time";
    return result ? std::move(*result) : T(outside::Error("test", 0));
}

// One person's group manager as that person's app runs it: before each call, their server's
// group service and their groups as the core library's provider answers them are installed (the
// tests play two people in one process; each call is awaited before the next).
class PersonsGroupManager {
public:
    PersonsGroupManager(std::shared_ptr<RecordServerSharingGroups> server, std::shared_ptr<KRTSavedAccountStore> store = nullptr,
                        std::filesystem::path stateFile = {})
        : server_(std::move(server)), store_(std::move(store)), stateFile_(std::move(stateFile)) {}

    void createGroup(std::string name, std::vector<VXGroupMember> members, VXGroupManager::GroupCompletion done) {
        install();
        manager_.createGroup(std::move(name), std::move(members), std::move(done));
    }
    void updateGroup(KRTSavedAccount::GroupID id, std::string name, std::vector<VXGroupMember> members, VXGroupManager::GroupCompletion done) {
        install();
        manager_.updateGroup(std::move(id), std::move(name), std::move(members), std::move(done));
    }
    void leaveGroup(KRTSavedAccount::GroupID id, VXGroupManager::Completion done) {
        install();
        manager_.leaveGroup(std::move(id), std::move(done));
    }
    void deleteGroup(KRTSavedAccount::GroupID id, VXGroupManager::Completion done) {
        install();
        manager_.deleteGroup(std::move(id), std::move(done));
    }
    void acceptInvitation(const KRTSavedAccount::GroupID& id, VXGroupManager::Completion done) {
        install();
        manager_.acceptInvitation(id, std::move(done));
    }
    void declineInvitation(const KRTSavedAccount::GroupID& id, VXGroupManager::Completion done) {
        install();
        manager_.declineInvitation(id, std::move(done));
    }
    bool canChangePermission(const VXUserHandle& handle, Level level, const KRTSavedAccount::GroupID& id) {
        install();
        return manager_.canChangePermission(handle, level, id);
    }
    // What the app installs; the fixtures take it down after each test.
    static void uninstall() {
        VaultringSharingGroupManager::setGroupService({});
        KRTOngoingSharingGroupProvider::sharedProvider()->setSource({});
    }

private:
    void install() {
        VaultringSharingGroupManager::setGroupService(RecordServerSharingGroups::groupService(server_, store_, stateFile_));
        outside::lockwell::installRecordServerGroupsAsMemberDataSource(server_);
    }
    std::shared_ptr<RecordServerSharingGroups> server_;
    std::shared_ptr<KRTSavedAccountStore> store_;
    std::filesystem::path stateFile_;
    VXGroupManagerMain manager_;
};

class GroupManagerRecordServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fx.ok());
        for (auto [account, device] : {std::pair{"alice", "alice/phone"}, {"bob", "bob/tablet"}}) {
            auto person = outside::lockwell::testing::personOnServer(fx, account, fx.container(device));
            ASSERT_TRUE(person);
            servers[account] = std::make_shared<RecordServerSharingGroups>(person, std::string(account) + "@example.org");
        }
    }

    void TearDown() override { PersonsGroupManager::uninstall(); }

    PersonsGroupManager manager(const std::string& who) { return PersonsGroupManager(servers.at(who)); }
    outside::Result<VXSharingGroup> create(const std::string& who, std::string name, std::vector<VXGroupMember> members) {
        auto m = manager(who);
        return awaitOnMain<outside::Result<VXSharingGroup>>([&](auto done) { m.createGroup(std::move(name), std::move(members), done); });
    }
    outside::Status answer(const std::string& who, const KRTSavedAccount::GroupID& id, bool accept) {
        auto m = manager(who);
        return awaitOnMain<outside::Status>([&](auto done) { accept ? m.acceptInvitation(id, done) : m.declineInvitation(id, done); });
    }
    VXSharingGroupsSnapshot snapshot(const std::string& who) {
        auto s = servers.at(who)->snapshot();
        EXPECT_TRUE(s.ok()) << s.error().debugDescription();
        return s ? *s : VXSharingGroupsSnapshot{};
    }

    InProcessFixture fx;
    std::map<std::string, std::shared_ptr<RecordServerSharingGroups>> servers;
};

}  // namespace

TEST_F(GroupManagerRecordServerTest, AGroupInvitesByAddressAndTheInviteeSeesAndAcceptsIt) {
    auto group = create("alice", "  Family ", {invitee("bob@example.org", Level::owner)});
    ASSERT_TRUE(group.ok()) << group.error().debugDescription();
    EXPECT_EQ(group->name, "Family");
    ASSERT_EQ(group->members.size(), 2u);
    EXPECT_TRUE(group->members[0].isCurrentUser);
    EXPECT_EQ(group->members[0].permissionLevel, Level::owner);
    EXPECT_EQ(group->members[1].permissionLevel, Level::readWrite) << "nobody but the creator owns a new group";
    EXPECT_EQ(group->members[1].inviteStatus, VXGroupMember::InviteState::pending);
    EXPECT_EQ(group->subtitle, "Shared with 1 person") << "bob is not a contact";

    auto bobs = snapshot("bob");
    ASSERT_EQ(bobs.invitations.size(), 1u);
    EXPECT_EQ(bobs.invitations[0].id, group->id);
    EXPECT_EQ(bobs.invitations[0].name, "Family");
    EXPECT_TRUE(bobs.groups.empty());

    ASSERT_TRUE(answer("bob", group->id, true).ok());
    bobs = snapshot("bob");
    EXPECT_TRUE(bobs.invitations.empty());
    ASSERT_EQ(bobs.groups.size(), 1u);
    ASSERT_EQ(bobs.groups[0].members.size(), 2u);
    EXPECT_TRUE(bobs.groups[0].members[1].isCurrentUser);
    EXPECT_EQ(bobs.groups[0].members[1].inviteStatus, VXGroupMember::InviteState::accepted);

    // Only the owner changes permissions, and never its own or to owner.
    snapshot("alice");
    EXPECT_TRUE(manager("alice").canChangePermission(VXUserHandle{"bob@example.org"}, Level::readOnly, group->id));
    EXPECT_FALSE(manager("alice").canChangePermission(VXUserHandle{"alice@example.org"}, Level::readWrite, group->id));
    EXPECT_FALSE(manager("bob").canChangePermission(VXUserHandle{"bob@example.org"}, Level::readOnly, group->id));
}

TEST_F(GroupManagerRecordServerTest, RemovingLeavingAndDecliningEndTheInviteesPart) {
    auto first = create("alice", "Family", {invitee("bob@example.org", Level::readWrite)});
    auto second = create("alice", "Travel", {invitee("bob@example.org", Level::readOnly)});
    auto third = create("alice", "Work", {invitee("bob@example.org", Level::readOnly)});
    ASSERT_TRUE(first.ok() && second.ok() && third.ok());
    ASSERT_TRUE(answer("bob", first->id, true).ok());
    ASSERT_TRUE(answer("bob", second->id, true).ok());
    ASSERT_TRUE(answer("bob", third->id, false).ok());
    EXPECT_FALSE(answer("bob", third->id, true).ok()) << "a declined invitation is not accepted later";

    auto alice = manager("alice");
    snapshot("alice");  // the groups this device knows, as the groups provider reads them
    auto updated = awaitOnMain<outside::Result<VXSharingGroup>>([&](auto done) { alice.updateGroup(first->id, "Family", {}, done); });
    ASSERT_TRUE(updated.ok()) << updated.error().debugDescription();
    EXPECT_EQ(updated->members.size(), 1u);
    auto bob = manager("bob");
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) { bob.leaveGroup(second->id, done); }).ok());

    auto alices = snapshot("alice");  // the owner's pass acts on bob's departure
    ASSERT_EQ(alices.groups.size(), 3u);
    for (const auto& g : alices.groups) EXPECT_EQ(g.members.size(), g.id == third->id ? 2u : 1u) << g.name;
    auto bobs = snapshot("bob");
    EXPECT_TRUE(bobs.groups.empty());
    EXPECT_TRUE(bobs.invitations.empty());

    auto unknown = awaitOnMain<outside::Result<VXSharingGroup>>(
        [&](auto done) { alice.updateGroup(KRTSavedAccount::GroupID{"group.unknown"}, "x", {}, done); });
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(unknown.error().is(VXGroupManagerErrorDomain, static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup)));

    // A group on the server that this device has not read yet is not known here: nothing is sent.
    auto late = create("alice", "Late", {invitee("bob@example.org", Level::readWrite)});
    ASSERT_TRUE(late.ok());
    auto unread = awaitOnMain<outside::Result<VXSharingGroup>>([&](auto done) { alice.updateGroup(late->id, "Renamed", {}, done); });
    ASSERT_FALSE(unread.ok());
    EXPECT_TRUE(unread.error().is(VXGroupManagerErrorDomain, static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup)));
    for (const auto& g : snapshot("alice").groups)
        if (g.id == late->id) EXPECT_EQ(g.name, "Late") << "the update never reached the server";

    // A group gone from the server since the last snapshot: the request was sent, and the
    // server's answer comes back as it is.
    {
        std::unique_lock lock(servers.at("alice")->serviceLock());
        ASSERT_TRUE(servers.at("alice")->service().deleteGroup(late->id.rawValue).ok());
    }
    auto gone = awaitOnMain<outside::Result<VXSharingGroup>>([&](auto done) { alice.updateGroup(late->id, "Renamed", {}, done); });
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(gone.error().is(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::UnknownItem))) << gone.error().debugDescription();
}

namespace {

using outside::lockwell::testing::awaitStore;

// Accounts a pass brings into the store in one write here: a group of a few hundred accounts
// comes in more than one.
constexpr std::size_t kAccountsPerStoreWrite = 250;

// Two people, each with a saved-account store and a record server connection, on SQLite and on
// PostgreSQL.
class GroupAccountsRoadTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!fx.ok()) GTEST_SKIP() << GetParam() << " storage cannot run here";
        for (auto [account, device] : {std::pair{"alice", "alice/phone"}, {"bob", "bob/tablet"}}) {
            const std::string address = std::string(account) + "@example.org";
            const auto home = fx.home.path() / account;
            auto service = outside::lockwell::testing::personOnServer(fx, account, fx.container(device));
            ASSERT_TRUE(service);
            services[account] = service;
            servers[account] = std::make_shared<RecordServerSharingGroups>(service, address);
            KRTSavedAccountStore::Options storeOptions;
            storeOptions.directory = home / "store";
            storeOptions.externalChangePollInterval = outside::dispatch::Duration(0);
            auto store = KRTSavedAccountStore::makeWithOptions(storeOptions);
            ASSERT_TRUE(store.ok());
            stores[account] = *store;
            syncs.emplace(account, outside::lockwell::GroupAccountSync({.store = *store,
                                                                         .groups = service,
                                                                         .handle = address,
                                                                         .stateFile = home / "shared-accounts",
                                                                         .accountsPerStoreWrite = kAccountsPerStoreWrite}));
        }
    }

    void TearDown() override { PersonsGroupManager::uninstall(); }

    // Bob's accounts are those of the process's shared saved-account store, as in the app's
    // windows (the group manager records a departure for exit clean-up there). Only for a test
    // that runs in a process of its own, so that the shared store is its alone.
    void bobsStoreIsTheSharedStore() {
        auto shared = KRTSavedAccountStore::sharedStore();
        ASSERT_FALSE(shared->openError());
        stores["bob"] = shared;
        storeDirectories["bob"] = outside::vaultring::Vaultring::defaultDirectory();
        syncs.erase("bob");
        syncs.emplace("bob", outside::lockwell::GroupAccountSync({.store = shared,
                                                                  .groups = services.at("bob"),
                                                                  .handle = "bob@example.org",
                                                                  .stateFile = fx.home.path() / "bob" / "shared-accounts",
                                                                  .accountsPerStoreWrite = kAccountsPerStoreWrite}));
    }

    PersonsGroupManager manager(const std::string& who) {
        return PersonsGroupManager(servers.at(who), stores.at(who), fx.home.path() / who / "shared-accounts");
    }
    // The identifier of a group "Family" of alice's with bob a writer in it (empty when it failed).
    std::string aliceGroupWithBob() {
        auto alice = manager("alice");
        auto bob = manager("bob");
        auto created = shareWithBob(alice, bob, "Family");
        EXPECT_TRUE(created.ok()) << created.error().debugDescription();
        return created ? created->id.rawValue : std::string();
    }
    // A group of alice's with bob invited as a writer and accepted.
    outside::Result<VXSharingGroup> shareWithBob(PersonsGroupManager& alice, PersonsGroupManager& bob, const std::string& name) {
        auto created = awaitOnMain<outside::Result<VXSharingGroup>>(
            [&](auto done) { alice.createGroup(name, {invitee("bob@example.org", Level::readWrite)}, done); });
        if (!created) return created;
        auto accepted = awaitOnMain<outside::Status>([&](auto done) { bob.acceptInvitation(created->id, done); });
        if (!accepted) return accepted.error();
        return created;
    }
    // Alice's group "Family" with bob a writer in it and her account "ana.shop" at shop.example
    // in it.
    outside::Result<VXSharingGroup> familyWithAlicesShop(PersonsGroupManager& alice, PersonsGroupManager& bob) {
        auto created = shareWithBob(alice, bob, "Family");
        if (!created) return created;
        auto saved = awaitStore<KRTSavedAccountPtr>([&](auto done) {
            stores.at("alice")->saveUser("ana.shop", "Pw-Shop-1", "shop.example", std::nullopt, std::nullopt, created->id.rawValue,
                                         std::nullopt, done);
        });
        EXPECT_TRUE(saved && *saved);
        return created;
    }
    // familyWithAlicesShop with both passes run: bob holds his copy of alice's account.
    outside::Result<VXSharingGroup> familyBobHasCopied(PersonsGroupManager& alice, PersonsGroupManager& bob) {
        auto created = familyWithAlicesShop(alice, bob);
        if (!created) return created;
        synchronize("alice");
        synchronize("bob");
        EXPECT_EQ(inGroup("bob", created->id.rawValue).size(), 1u);
        return created;
    }
    // Bob's own account "ben.trips" at trips.example, saved into `group` (null when it failed).
    KRTSavedAccountPtr bobSharesTrips(const std::string& group) {
        auto saved = awaitStore<KRTSavedAccountPtr>([&](auto done) {
            stores.at("bob")->saveUser("ben.trips", "Pw-Bens-3", "trips.example", std::nullopt, std::nullopt, group, std::nullopt, done);
        });
        return saved.value_or(nullptr);
    }
    // A store of its own on `who`'s file, as the command line opens it, and a pass over it with
    // the profile's state file.
    std::shared_ptr<KRTSavedAccountStore> commandLineStore(const std::string& who) {
        KRTSavedAccountStore::Options options;
        options.directory = storeDirectories.count(who) ? storeDirectories.at(who) : fx.home.path() / who / "store";
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        EXPECT_TRUE(store.ok());
        return store ? *store : nullptr;
    }
    outside::Status commandLinePass(const std::string& who, const std::shared_ptr<KRTSavedAccountStore>& store) {
        return outside::lockwell::GroupAccountSync({.store = store,
                                                    .groups = services.at(who),
                                                    .handle = who + "@example.org",
                                                    .stateFile = fx.home.path() / who / "shared-accounts"})
            .synchronize();
    }
    // `count` accounts of alice's in `group` ("user<i>" at "site<i>.example"), sent by her pass.
    void aliceSharesMany(const std::string& group, std::size_t count) {
        std::vector<KRTSavedAccountStore::AccountWrite> accounts;
        for (std::size_t i = 0; i < count; ++i) {
            accounts.push_back({.login = KRTSavedAccountStore::NewLogin{.user = "user" + std::to_string(i), .password = "Pw-Many-" + std::to_string(i),
                                                                        .userTypedSite = "site" + std::to_string(i) + ".example", .groupID = group}});
        }
        auto written = awaitStore<outside::Result<KRTSavedAccountStore::AccountWriteAnswers>>(
            [&](auto done) { stores.at("alice")->writeSavedAccounts(std::move(accounts), done); });
        ASSERT_TRUE(written && *written);
        synchronize("alice");
    }
    void synchronize(const std::string& who) {
        ASSERT_TRUE(servers.at(who)->snapshot().ok());
        auto done = syncs.at(who).synchronize();
        ASSERT_TRUE(done.ok()) << who << ": " << done.error().debugDescription();
    }
    std::vector<KRTSavedAccountPtr> inGroup(const std::string& who, const std::string& group) {
        return stores.at(who)->savedAccountsForGroupID({group});
    }

    outside::nimbra::testing::InProcessFixture fx{{}, GetParam()};
    std::map<std::string, std::shared_ptr<outside::sealedrecords::SharedGroups>> services;
    std::map<std::string, std::shared_ptr<RecordServerSharingGroups>> servers;
    std::map<std::string, std::shared_ptr<KRTSavedAccountStore>> stores;
    std::map<std::string, outside::lockwell::GroupAccountSync> syncs;
    // Where a person's store is when it is not <home>/<person>/store.
    std::map<std::string, std::filesystem::path> storeDirectories;
};

}  // namespace

TEST_P(GroupAccountsRoadTest, AnAccountMovedIntoAGroupReachesTheMemberBothEditsCrossAndARemovedMembersCopyGoes) {
    auto alice = manager("alice");
    auto bob = manager("bob");
    auto created = shareWithBob(alice, bob, "Family");
    ASSERT_TRUE(created.ok()) << created.error().debugDescription();
    const std::string group = created->id.rawValue;

    auto& alices = *stores.at("alice");
    auto saved = awaitStore<KRTSavedAccountPtr>([&](auto done) {
        alices.saveUser("ana.login", "Pw-Shared-1", "shop.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
    });
    ASSERT_TRUE(saved && *saved);
    auto moved = awaitStore<bool>([&](auto done) { alices.moveSavedAccount(*saved, group, done); });
    ASSERT_TRUE(moved && *moved);
    synchronize("alice");
    synchronize("bob");

    auto copies = inGroup("bob", group);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->user(), std::optional<std::string>("ana.login"));
    EXPECT_EQ(copies[0]->password(), std::optional<std::string>("Pw-Shared-1"));
    EXPECT_EQ(copies[0]->sites(), std::vector<std::string>{"shop.example"});
    EXPECT_EQ(copies[0]->originalContributorParticipantID(), std::optional<std::string>("alice@example.org"));
    EXPECT_EQ(copies[0]->revision(), 0u) << "the copy came in whole in one store write, not saved and then changed";

    // Bob's edit reaches alice; alice's reaches bob.
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(copies[0]);
    request->password = "Pw-Edited-By-Bob-2";
    ASSERT_TRUE(awaitStore<KRTSavedAccountPtr>([&](auto done) { stores.at("bob")->changeSavedAccountWithRequest(request, done); }).value_or(nullptr));
    synchronize("bob");
    synchronize("alice");
    auto originals = inGroup("alice", group);
    ASSERT_EQ(originals.size(), 1u);
    EXPECT_EQ(originals[0]->uniqueIdentifier(), (*saved)->uniqueIdentifier());
    EXPECT_EQ(originals[0]->password(), std::optional<std::string>("Pw-Edited-By-Bob-2"));
    EXPECT_TRUE(originals[0]->isCurrentUserOriginalContributor());

    auto notes = std::make_shared<KRTSavedAccountChangeRequest>();
    notes->setSavedAccount(originals[0]);
    notes->notesEntry = "gate code on the back";
    ASSERT_TRUE(awaitStore<KRTSavedAccountPtr>([&](auto done) { alices.changeSavedAccountWithRequest(notes, done); }).value_or(nullptr));
    synchronize("alice");
    synchronize("bob");
    copies = inGroup("bob", group);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->notesEntry(), std::optional<std::string>("gate code on the back"));
    EXPECT_EQ(copies[0]->password(), std::optional<std::string>("Pw-Edited-By-Bob-2"));
    EXPECT_EQ(stores.at("bob")->savedAccounts().size(), 1u) << "an edit changes the copy, never adds one";

    // Removed, bob's copy goes; alice keeps her account in the group.
    auto updated = awaitOnMain<outside::Result<VXSharingGroup>>([&](auto done) { alice.updateGroup(created->id, "Family", {}, done); });
    ASSERT_TRUE(updated.ok()) << updated.error().debugDescription();
    synchronize("bob");
    synchronize("alice");
    EXPECT_TRUE(stores.at("bob")->savedAccounts().empty());
    ASSERT_EQ(inGroup("alice", group).size(), 1u);

    // When the owner deletes a group her account moves back to her own passwords.
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) { alice.deleteGroup(created->id, done); }).ok());
    synchronize("alice");
    auto own = alices.savedAccountForUniqueIdentifier((*saved)->uniqueIdentifier());
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->sharedGroupID().has_value());
    EXPECT_EQ(own->password(), std::optional<std::string>("Pw-Edited-By-Bob-2"));

    // In a second group bob shares one of his own and leaves: alice's account leaves his store,
    // his own comes back to his passwords, and alice keeps what he shared.
    auto travel = shareWithBob(alice, bob, "Travel");
    ASSERT_TRUE(travel.ok()) << travel.error().debugDescription();
    const std::string second = travel->id.rawValue;
    auto bobsOwn = awaitStore<KRTSavedAccountPtr>([&](auto done) {
        stores.at("bob")->saveUser("ben.trips", "Pw-Bens-3", "trips.example", std::nullopt, std::nullopt, second, std::nullopt, done);
    });
    ASSERT_TRUE(bobsOwn && *bobsOwn);
    auto back = awaitStore<bool>([&](auto done) { alices.moveSavedAccount(own, second, done); });
    ASSERT_TRUE(back && *back);
    synchronize("alice");
    synchronize("bob");
    synchronize("alice");
    ASSERT_EQ(inGroup("bob", second).size(), 2u);
    ASSERT_EQ(inGroup("alice", second).size(), 2u);
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) { bob.leaveGroup(travel->id, done); }).ok());
    synchronize("bob");
    synchronize("alice");
    ASSERT_EQ(stores.at("bob")->savedAccounts().size(), 1u);
    EXPECT_EQ(stores.at("bob")->savedAccounts()[0]->uniqueIdentifier(), (*bobsOwn)->uniqueIdentifier());
    EXPECT_FALSE(stores.at("bob")->savedAccounts()[0]->sharedGroupID().has_value());
    auto kept = inGroup("alice", second);
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& a : kept) {
        EXPECT_EQ(a->isCurrentUserOriginalContributor(), a->uniqueIdentifier() == (*saved)->uniqueIdentifier()) << *a->user();
    }
}

// A group of more accounts than one store write takes comes in batch by batch (a notification
// each); an account the store refuses (bob has one of his own with the same user name and site in
// the group) fails the pass by its reason while every other account comes in, and comes in itself
// at a pass after the conflict is gone.
TEST_P(GroupAccountsRoadTest, AGroupOfManyAccountsComesInBatchByBatchAndARefusedAccountHoldsBackNoOther) {
    const std::string group = aliceGroupWithBob();
    ASSERT_FALSE(group.empty());

    constexpr std::size_t kCount = 300;
    aliceSharesMany(group, kCount);
    if (HasFatalFailure()) return;

    auto& bobs = *stores.at("bob");
    auto clash = awaitStore<KRTSavedAccountPtr>([&](auto done) {
        bobs.saveUser("user7", "Pw-Bobs-Own", "site7.example", std::nullopt, std::nullopt, group, std::nullopt, done);
    });
    ASSERT_TRUE(clash && *clash);
    std::atomic<int> announced = 0;
    auto token = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTSavedAccountStoreDidChangeNotification), &bobs, nullptr,
                                                                          [&](const outside::Notification&) { ++announced; });
    ASSERT_TRUE(servers.at("bob")->snapshot().ok());
    auto refused = syncs.at("bob").synchronize();
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(KRTSavedAccountStoreSaveUserErrorDomain,
                                   static_cast<std::int64_t>(KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount)))
        << refused.error().debugDescription();
    EXPECT_EQ(inGroup("bob", group).size(), kCount) << "every other account came in beside bob's own";
    EXPECT_EQ(announced.load(), 2) << "two store writes of at most 250 accounts";

    ASSERT_TRUE(awaitStore<bool>([&](auto done) { bobs.removeCredentialTypes((*clash)->credentialTypes(), *clash, [done] { done(true); }); }));
    synchronize("bob");
    auto copies = inGroup("bob", group);
    ASSERT_EQ(copies.size(), kCount);
    for (const auto& copy : copies) {
        EXPECT_EQ(copy->originalContributorParticipantID(), std::optional<std::string>("alice@example.org"));
        EXPECT_EQ(copy->password(), "Pw-Many-" + copy->user()->substr(4));
    }
}

// A pass as the apps make it brings a group of a few hundred accounts in one store write.
TEST_P(GroupAccountsRoadTest, APassBringsAGroupOfSomeHundredsOfAccountsInOneStoreWrite) {
    const std::string group = aliceGroupWithBob();
    ASSERT_FALSE(group.empty());
    constexpr std::size_t kCount = kAccountsPerStoreWrite + 10;
    aliceSharesMany(group, kCount);
    if (HasFatalFailure()) return;

    auto& bobs = *stores.at("bob");
    outside::lockwell::GroupAccountSync pass({.store = stores.at("bob"),
                                              .groups = services.at("bob"),
                                              .handle = "bob@example.org",
                                              .stateFile = fx.home.path() / "bob" / "default-pass-state"});
    std::atomic<int> announced = 0;
    auto token = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTSavedAccountStoreDidChangeNotification), &bobs, nullptr,
                                                                          [&](const outside::Notification&) { ++announced; });
    auto done = pass.synchronize();
    ASSERT_TRUE(done.ok()) << done.error().debugDescription();
    EXPECT_EQ(inGroup("bob", group).size(), kCount);
    EXPECT_EQ(announced.load(), 1) << "one store write";
}

// A member removed and invited again gets the group's accounts back once, whichever of the
// profile's programs (the app, with its store open all along, and the command line, with a
// store of its own on the same file) passes first; later passes refuse nothing, and one that
// finds the state lost takes the copy it finds for the record's rather than adding another.
TEST_P(GroupAccountsRoadTest, AMemberRemovedAndInvitedAgainGetsOneCopyAndLaterPassesSucceed) {
    auto alice = manager("alice");
    auto bob = manager("bob");
    auto created = familyBobHasCopied(alice, bob);
    ASSERT_TRUE(created.ok()) << created.error().debugDescription();
    const std::string group = created->id.rawValue;

    auto removed = awaitOnMain<outside::Result<VXSharingGroup>>([&](auto done) { alice.updateGroup(created->id, "Family", {}, done); });
    ASSERT_TRUE(removed.ok()) << removed.error().debugDescription();
    synchronize("bob");
    ASSERT_TRUE(stores.at("bob")->savedAccounts().empty());

    auto invited = awaitOnMain<outside::Result<VXSharingGroup>>(
        [&](auto done) { alice.updateGroup(created->id, "Family", {invitee("bob@example.org", Level::readWrite)}, done); });
    ASSERT_TRUE(invited.ok()) << invited.error().debugDescription();
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) { bob.acceptInvitation(created->id, done); }).ok());
    ASSERT_TRUE(servers.at("bob")->snapshot().ok());
    EXPECT_FALSE(syncs.at("bob").synchronize().ok()) << "the key has not reached bob yet";
    synchronize("alice");

    // The command line's pass brings the copy in; the app's store has not looked since.
    auto otherStore = commandLineStore("bob");
    ASSERT_TRUE(otherStore);
    ASSERT_TRUE(commandLinePass("bob", otherStore).ok());
    ASSERT_EQ(otherStore->savedAccountsForGroupID({group}).size(), 1u);
    const auto expectOneCopy = [&] {
        auto copies = inGroup("bob", group);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0]->password(), std::optional<std::string>("Pw-Shop-1"));
        EXPECT_EQ(stores.at("bob")->savedAccounts().size(), 1u);
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        synchronize("bob");
        expectOneCopy();
    }

    std::filesystem::remove(fx.home.path() / "bob" / "shared-accounts");
    synchronize("bob");
    expectOneCopy();
    synchronize("bob");
    expectOneCopy();
    synchronize("alice");
    EXPECT_EQ(inGroup("alice", group).size(), 1u) << "the owner keeps her one account";
}

// Leaving takes the group's other accounts out of the store the windows show at once, and
// tells them: no pass need run first, nor in this program (a pass of the command line, on a
// store of its own, finds nothing left to take). The user's own accounts were moved back by the
// sheet before, and the pass that leaving runs takes their records off the server.
TEST_P(GroupAccountsRoadTest, LeavingTakesTheOthersAccountsFromTheShownStoreAtOnce) {
    bobsStoreIsTheSharedStore();
    auto alice = manager("alice");
    auto bob = manager("bob");
    auto created = familyWithAlicesShop(alice, bob);
    ASSERT_TRUE(created.ok()) << created.error().debugDescription();
    const std::string group = created->id.rawValue;
    const auto bobsOwn = bobSharesTrips(group);
    ASSERT_TRUE(bobsOwn);
    synchronize("alice");
    synchronize("bob");
    ASSERT_EQ(inGroup("bob", group).size(), 2u);

    auto& bobs = *stores.at("bob");
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) {
        bobs.moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(
            group, false, [done](bool moved) { done(moved ? outside::Status{} : outside::Status(outside::Error("test", 0))); });
    }).ok());
    std::atomic<int> announced = 0;
    auto token = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTSavedAccountStoreDidChangeNotification), &bobs, nullptr,
                                                                          [&](const outside::Notification&) { ++announced; });
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) { bob.leaveGroup(created->id, done); }).ok());
    EXPECT_TRUE(inGroup("bob", group).empty());
    ASSERT_EQ(bobs.savedAccounts().size(), 1u);
    EXPECT_EQ(bobs.savedAccounts()[0]->uniqueIdentifier(), bobsOwn->uniqueIdentifier());
    EXPECT_FALSE(bobs.savedAccounts()[0]->sharedGroupID().has_value());
    EXPECT_GE(announced.load(), 1) << "the removal was told";

    auto otherStore = commandLineStore("bob");
    ASSERT_TRUE(otherStore);
    EXPECT_EQ(otherStore->savedAccounts().size(), 1u) << "the file holds what the window shows";
    ASSERT_TRUE(commandLinePass("bob", otherStore).ok());
    EXPECT_EQ(otherStore->savedAccounts().size(), 1u);
    synchronize("bob");
    EXPECT_EQ(bobs.savedAccounts().size(), 1u);
}

TEST_P(GroupAccountsRoadTest, TheOwnerDeletesAGroupForEveryoneAndKeepsHerAccountsAMemberLeavesInstead) {
    auto alice = manager("alice");
    auto bob = manager("bob");
    auto created = familyBobHasCopied(alice, bob);
    ASSERT_TRUE(created.ok()) << created.error().debugDescription();
    const std::string group = created->id.rawValue;
    auto snapshot = [&](const std::string& who) {
        auto s = servers.at(who)->snapshot();
        EXPECT_TRUE(s.ok()) << s.error().debugDescription();
        return s ? *s : VXSharingGroupsSnapshot{};
    };

    // Each may end the group only the way their part in it allows; a refusal changes nothing.
    auto refused = awaitOnMain<outside::Status>([&](auto done) { bob.deleteGroup(created->id, done); });
    EXPECT_FALSE(refused.ok()) << "only the owner deletes the group";
    refused = awaitOnMain<outside::Status>([&](auto done) { alice.leaveGroup(created->id, done); });
    EXPECT_FALSE(refused.ok()) << "the owner deletes instead of leaving";
    ASSERT_EQ(snapshot("bob").groups.size(), 1u);
    ASSERT_EQ(inGroup("alice", group).size(), 1u);

    // The sheet moves what alice put into the group back before it deletes the group.
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) {
        stores.at("alice")->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(
            group, false, [done](bool moved) { done(moved ? outside::Status{} : outside::Status(outside::Error("test", 0))); });
    }).ok());
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) { alice.deleteGroup(created->id, done); }).ok());
    EXPECT_TRUE(snapshot("alice").groups.empty());
    EXPECT_TRUE(inGroup("alice", group).empty());
    auto kept = stores.at("alice")->savedAccounts();
    ASSERT_EQ(kept.size(), 1u) << "what alice put into the group stays hers";
    EXPECT_EQ(kept[0]->user(), std::optional<std::string>("ana.shop"));
    EXPECT_FALSE(kept[0]->sharedGroupID().has_value()) << "back in My Vorerodid";

    // On bob's side the group is gone from the server, and his next pass takes his copy.
    const auto bobs = snapshot("bob");
    EXPECT_TRUE(bobs.groups.empty());
    EXPECT_TRUE(bobs.invitations.empty());
    synchronize("bob");
    EXPECT_TRUE(inGroup("bob", group).empty());
    EXPECT_TRUE(stores.at("bob")->savedAccounts().empty());
    synchronize("alice");
    EXPECT_EQ(stores.at("alice")->savedAccounts().size(), 1u) << "a later pass does not take back what stayed";
}

TEST_P(GroupAccountsRoadTest, WhatAMemberSharedLeavesTheGroupWithThem) {
    bobsStoreIsTheSharedStore();
    auto alice = manager("alice");
    auto bob = manager("bob");
    auto created = familyBobHasCopied(alice, bob);
    ASSERT_TRUE(created.ok()) << created.error().debugDescription();
    const std::string group = created->id.rawValue;
    const auto bobsOwn = bobSharesTrips(group);
    ASSERT_TRUE(bobsOwn);
    synchronize("bob");
    synchronize("alice");
    ASSERT_EQ(inGroup("alice", group).size(), 2u);

    // As the Manage sheet leaves: bob's own accounts back first, then the group manager, with
    // no pass of bob's in between.
    auto movedBack = awaitStore<bool>([&](auto done) {
        stores.at("bob")->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(group, false, done);
    });
    ASSERT_TRUE(movedBack && *movedBack);
    ASSERT_TRUE(awaitOnMain<outside::Status>([&](auto done) { bob.leaveGroup(created->id, done); }).ok());

    synchronize("alice");
    const auto left = inGroup("alice", group);
    ASSERT_EQ(left.size(), 1u) << "alice keeps no copy of what bob shared";
    EXPECT_EQ(left[0]->user(), std::optional<std::string>("ana.shop"));
    auto bobs = stores.at("bob")->savedAccounts();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0]->uniqueIdentifier(), bobsOwn->uniqueIdentifier());
    EXPECT_FALSE(bobs[0]->sharedGroupID().has_value());
}

INSTANTIATE_TEST_SUITE_P(Engines, GroupAccountsRoadTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
