// The groups provider of a profile connected to a record server (the shared outside provider
// fed with the connection's snapshots): how its groups and invitations read, and other members'
// changes reaching a running instance.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/GroupAccountSyncRunner.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Lockwell/Model/Tests/GroupPeopleSupport.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using outside::lockwell::RecordServerSharingGroups;
using outside::sealedrecords::SharedGroups;

namespace {

// The addresses are these tests' own: the member data keeps the contacts it found per handle.
const std::string kAlicesAddress = "alice.m@example.net";
const std::string kBobsAddress = "bob.stone@example.net";

// What the consumer of a stream received, in order.
class ReceivedSnapshots {
public:
    // The handler captures the shared state and not this object, so a delivery that is still
    // running on the serial queue while the object is destroyed writes into memory that is alive.
    explicit ReceivedSnapshots(const VXSharingGroupsProvider::GroupsStream& stream) {
        subscription_ = stream.consume(
            outside::dispatch::Queue::makeSerial("test.received"),
            [state = state_](VXSharingGroupsSnapshot snapshot) {
                std::lock_guard lock(state->mutex);
                state->got.push_back(std::move(snapshot));
                state->changed.notify_all();
            },
            [](auto) {});
    }
    ~ReceivedSnapshots() { subscription_.cancel(); }

    // The first snapshot received (from the `from`th on) for which `condition` holds, waiting
    // at most a minute.
    std::optional<VXSharingGroupsSnapshot> waitFor(const std::function<bool(const VXSharingGroupsSnapshot&)>& condition, std::size_t from = 0) {
        std::unique_lock lock(state_->mutex);
        // The predicate below fills this in while the lock is held. It is a copy, so the caller
        // may keep it while later snapshots make the vector grow; after the timeout it is still
        // empty, which is what the tests' ASSERT_TRUE catches.
        std::optional<VXSharingGroupsSnapshot> found;
        // `condition` runs with the mutex held, so it must not call count() or waitFor() on the
        // same object, which would lock the mutex a second time.
        state_->changed.wait_for(lock, std::chrono::seconds(60), [&] {
            // Each wake scans again from `from`, and the predicate is also tested before the first
            // wait, so a snapshot that came before the call counts as well.
            for (std::size_t i = from; i < state_->got.size(); ++i)
                if (condition(state_->got[i])) return found = state_->got[i], true;
            return false;
        });
        return found;
    }
    // The count also serves as a starting point for waitFor: after 3 snapshots it is 3, and a
    // search from 3 skips indexes 0 to 2 and looks just at what arrives later.
    std::size_t count() const {
        std::lock_guard lock(state_->mutex);
        return state_->got.size();
    }

private:
    // The mutex guards `got`, which the stream's queue appends to and the test's thread reads;
    // `changed` is notified after each append.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<VXSharingGroupsSnapshot> got;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    outside::Subscription subscription_;
};

// The pointer leads into the vector passed in, so it holds only while that vector lives unchanged;
// callers keep the snapshot in a local variable. It is null when no group has the name, and with
// duplicate names the first one wins.
const VXSharingGroup* groupNamed(const std::vector<VXSharingGroup>& groups, const std::string& name) {
    for (const auto& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

// Gives each test its own in-process server with two people on it, alice and bob, and a connection
// for each, keyed by account name. The server fixture is declared before the connections, so the
// map of connections is destroyed first.
class RecordServerGroupsProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fx.ok());
        // Each person gets a container of their own device, so alice and bob share nothing but the
        // server. The check on `person` comes before the connection is built from it.
        for (auto [account, device, address] : {std::tuple{"alice", "alice/phone", kAlicesAddress}, {"bob", "bob/tablet", kBobsAddress}}) {
            auto person = outside::lockwell::testing::personOnServer(fx, account, fx.container(device), address);
            ASSERT_TRUE(person);
            connections[account] = std::make_shared<RecordServerSharingGroups>(person, address);
        }
    }
    // The provider belongs to the whole process, so a source left in place would go on answering
    // the next test from this test's connection.
    void TearDown() override { KRTOngoingSharingGroupProvider::sharedProvider()->setSource({}); }
    // Uses at(), so a mistyped name throws instead of adding an empty connection to the map and
    // dereferencing it.
    SharedGroups& service(const std::string& who) { return connections.at(who)->service(); }

    outside::nimbra::testing::InProcessFixture fx;
    std::map<std::string, std::shared_ptr<RecordServerSharingGroups>> connections;
};

}  // namespace

// Alice sees one group she owns and one she is invited to. The test compares what the stream
// delivers with the contacts, the primary account and the raw server snapshot, and then converts
// each member back to the server's form.
TEST_F(RecordServerGroupsProviderTest, GroupsAreNamedAsRecordsAreAndTheirMembersDescribedByTheMemberData) {
    outside::contacts::ContactList contacts;
    contacts.contacts = {{"c-bob", "Bob", "Stone", {kBobsAddress}, {}}};
    auto vendorAccounts = outside::vendoraccounts::VendorAccountStore::defaultStore();
    // The other tests of the program find no contacts and nobody signed in.
    struct Restore {
        std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts;
        // Done in a destructor so that it also happens when an ASSERT leaves the test early. The
        // object is declared before the provider and the stream's receiver, so both are gone
        // before the contacts and the account are cleared.
        ~Restore() {
            EXPECT_TRUE(accounts->setPrimaryAccount(std::nullopt));
            EXPECT_TRUE(outside::contacts::ContactStore::defaultStore()->save({}));
        }
    } restore{vendorAccounts};
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts));
    // The primary account has another address than the one the groups know the user by.
    ASSERT_TRUE(vendorAccounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alt-alice", "Alice Mirren", "alice@home.example"}));

    // Nobody accepts anything in this test: alice's own group therefore counts among her groups
    // with bob pending, while bob's Club stays among her invitations with herself pending.
    auto nameless = service("alice").createGroup("", {{kBobsAddress, SharedGroups::Permission::readOnly, {}, {}}});
    ASSERT_TRUE(nameless.ok()) << nameless.error().debugDescription();
    auto club = service("bob").createGroup("Club", {{kAlicesAddress, SharedGroups::Permission::readWrite, {}, {}}});
    ASSERT_TRUE(club.ok()) << club.error().debugDescription();

    outside::lockwell::installRecordServerGroupsAsMemberDataSource(connections.at("alice"));
    VXSharingGroupsProviderMain provider;
    ReceivedSnapshots received(provider.groupsStream());
    // The stream can start with an empty snapshot, before the server has been read, so the wait
    // passes over those. Both groups were made before the source was installed, so the first
    // snapshot with content is expected to hold both.
    auto got = received.waitFor([](const auto& s) { return !s.groups.empty() || !s.invitations.empty(); });
    auto raw = connections.at("alice")->snapshot();
    ASSERT_TRUE(got && raw.ok());
    ASSERT_EQ(got->groups.size(), 1u);
    ASSERT_EQ(got->invitations.size(), 1u);
    const auto& group = got->groups[0];
    const auto& invitation = got->invitations[0];

    // The expected name is taken from a group built without a name, so this test does not fix the
    // wording; it requires that a server group created with an empty name reads the same as one
    // with no name.
    EXPECT_EQ(group.name, VXSharingGroup::fromGroup(VaultringSharingGroup{"any", std::nullopt}).name) << "named as a record without a name is";
    EXPECT_EQ(invitation.name, "Club");
    EXPECT_EQ(group.subtitle, "Shared with Bob") << "the contact's short name";
    // Alice is the current user and is left out of both lines, whether she owns the group or is
    // invited to it, which leaves bob as the one person named.
    EXPECT_EQ(invitation.subtitle, "Shared with Bob");

    struct Row {
        const VXSharingGroup* group;
        std::size_t index;
        std::string handle;
        std::string displayName;
        bool isCurrentUser;
        VXGroupMember::PermissionLevel level;
        VXGroupMember::InviteState state;
        bool hasCard;
    };
    // The owner stands at index 0 as accepted, the invited member at index 1 as pending with the
    // permission given to createGroup. Alice takes her display name from the primary account
    // although its address differs from hers in the group, and she has no card because just bob is
    // among the contacts.
    const Row rows[] = {
        {&group, 0, kAlicesAddress, "Alice Mirren", true, VXGroupMember::PermissionLevel::owner, VXGroupMember::InviteState::accepted, false},
        {&group, 1, kBobsAddress, "Bob Stone", false, VXGroupMember::PermissionLevel::readOnly, VXGroupMember::InviteState::pending, true},
        {&invitation, 0, kBobsAddress, "Bob Stone", false, VXGroupMember::PermissionLevel::owner, VXGroupMember::InviteState::accepted, true},
        {&invitation, 1, kAlicesAddress, "Alice Mirren", true, VXGroupMember::PermissionLevel::readWrite, VXGroupMember::InviteState::pending, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.group->name + " #" + std::to_string(row.index));
        // Must stop the test on failure, because the indexing on the next line does no bounds
        // check.
        ASSERT_LT(row.index, row.group->members.size());
        const auto& m = row.group->members[row.index];
        EXPECT_EQ(m.handle.rawValue, row.handle) << "the group's own address, not the primary account's";
        EXPECT_EQ(m.handleForDisplay, row.handle);
        EXPECT_EQ(m.displayName, row.displayName);
        EXPECT_EQ(m.contactDisplayName, std::optional(row.displayName));
        EXPECT_EQ(m.isCurrentUser, row.isCurrentUser);
        EXPECT_EQ(m.permissionLevel, row.level);
        EXPECT_EQ(m.inviteStatus, row.state);
        EXPECT_EQ(m.contact != nullptr, row.hasCard);
        // Each member turns back into the participant the server has, known by the address the
        // group's accounts name their contributors by.
        const auto& fromServer = (row.group == &group ? raw->groups[0] : raw->invitations[0]).members.at(row.index);
        auto asOnServer = RecordServerSharingGroups::member(fromServer);
        // The window's member carries the address as its participant ID, so the server's own ID is
        // replaced before comparing; otherwise the two would differ in that field even when the
        // rest agrees.
        asOnServer.participantID = row.handle;
        EXPECT_EQ(RecordServerSharingGroups::member(m), asOnServer);
    }
    ASSERT_TRUE(group.member(kBobsAddress));
    EXPECT_EQ(group.member(kBobsAddress)->shortContactDisplayName, std::optional<std::string>("Bob"));
    // Checked before the dereference below. The owner of an invitation is the one who sent it,
    // here bob, and not the user looking at it.
    ASSERT_TRUE(invitation.owner());
    EXPECT_EQ(invitation.owner()->handle.rawValue, kBobsAddress);
}

// A change made in this process (the group manager's, which sends didChange) reaches the stream
// once a new snapshot of the server has it; the stream starts before any snapshot was read.
TEST_F(RecordServerGroupsProviderTest, ChangesMadeInThisProcessReachTheStreamThroughANewSnapshot) {
    outside::lockwell::installRecordServerGroupsAsMemberDataSource(connections.at("alice"));
    VXSharingGroupsProviderMain provider;
    ReceivedSnapshots received(provider.groupsStream());
    // Waited for before anything is created: once Garden exists, a snapshot without groups might
    // never come, and the test would not show that the stream starts ahead of the first read.
    ASSERT_TRUE(received.waitFor([](const auto& s) { return s.groups.empty() && s.invitations.empty(); }));

    auto garden = service("alice").createGroup("Garden", {{kBobsAddress, SharedGroups::Permission::readWrite, {}, {}}});
    ASSERT_TRUE(garden.ok()) << garden.error().debugDescription();
    // The group was created directly on the connection's service, so the test sends the notice
    // that the group manager would send, and that makes the server be read again.
    RecordServerSharingGroups::didChange().send();
    auto made = received.waitFor([](const auto& s) { return groupNamed(s.groups, "Garden") != nullptr; });
    ASSERT_TRUE(made) << "the new group, from a snapshot taken after the change";
    // Two members are alice as owner and bob, who counts although he has not accepted.
    EXPECT_EQ(groupNamed(made->groups, "Garden")->members.size(), 2u);

    // Deleting through the group sharing's service of the connection sends the notice itself.
    const auto before = received.count();
    auto groupService = RecordServerSharingGroups::groupService(connections.at("alice"), nullptr, {});
    ASSERT_TRUE(groupService.deleteGroup(garden->id).ok());
    // The search has to start at `before`: the stream's first snapshot was empty too and would
    // satisfy this condition at once, even if the deletion never reached the stream.
    EXPECT_TRUE(received.waitFor([](const auto& s) { return s.groups.empty(); }, before)) << "and then its end";
}

// A snapshot that cannot be read once the groups are shown makes them not loaded, with the
// read's error for whoever waits on them; the next snapshot read makes them loaded again.
TEST_F(RecordServerGroupsProviderTest, AGoodSnapshotAfterAFailedOneMarksTheGroupsLoadedAgain) {
    const auto& outside = KRTOngoingSharingGroupProvider::sharedProvider();
    outside::lockwell::installRecordServerGroupsAsMemberDataSource(connections.at("alice"));
    VXSharingGroupsProviderMain provider;
    ReceivedSnapshots received(provider.groupsStream());
    ASSERT_TRUE(received.waitFor([](const auto& s) { return s.groups.empty(); }));
    // Whether the groups are loaded, once the feed's queue has read the snapshot asked for.
    auto loadedBecomes = [&](bool expected) {
        // The flag changes on another queue and nothing here announces it, so the helper polls
        // every 10 milliseconds for at most a minute. The flag is read once more at the end, so
        // running out of time gives false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (outside->hasLoadedGroups() != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return outside->hasLoadedGroups() == expected;
    };
    // What a task waiting for the groups is given.
    auto waitingTaskGets = [&] {
        std::promise<std::optional<outside::Error>> got;
        outside->performTaskOnceGroupsAreLoadedOnQueue(outside::dispatch::Queue::makeSerial("test.waiting"),
                                                       [&got](std::optional<outside::Error> error) { got.set_value(std::move(error)); });
        // Blocks until the task has handed over its argument. An empty optional means the groups
        // are loaded; one with a value carries the error of the failed read.
        return got.get_future().get();
    };
    ASSERT_TRUE(loadedBecomes(true));

    // The fault comes in only after the groups were loaded once, so the next check sees loaded
    // groups become not loaded, and not merely a start that never succeeded.
    fx.server->injectFault({"", static_cast<std::int64_t>(QSErrorCode::ServerRejectedRequest), std::nullopt, 1000});
    RecordServerSharingGroups::didChange().send();
    ASSERT_TRUE(loadedBecomes(false)) << "the server cannot be read";
    EXPECT_TRUE(waitingTaskGets()) << "the read's error";

    // Has to come before createGroup, which talks to the same server and must succeed here.
    fx.server->clearFaults();
    auto garden = service("alice").createGroup("Garden", {{kBobsAddress, SharedGroups::Permission::readWrite, {}, {}}});
    ASSERT_TRUE(garden.ok()) << garden.error().debugDescription();
    RecordServerSharingGroups::didChange().send();
    EXPECT_TRUE(received.waitFor([](const auto& s) { return groupNamed(s.groups, "Garden") != nullptr; }));
    EXPECT_TRUE(loadedBecomes(true)) << "the server can be read again";
    EXPECT_FALSE(waitingTaskGets()) << "no error any more";
}

TEST_F(RecordServerGroupsProviderTest, ASecondMembersChangesReachARunningInstanceByTheTimedPassesAndStartNoMorePasses) {
    auto family = service("alice").createGroup("Family", {{kBobsAddress, SharedGroups::Permission::readWrite, {}, {}}});
    ASSERT_TRUE(family.ok()) << family.error().debugDescription();
    // Bob has to be a full member before he can leave the group later in the test.
    ASSERT_TRUE(service("bob").acceptInvitation(family->id).ok());
    KRTSavedAccountStore::Options storeOptions;
    storeOptions.directory = fx.home.path() / "alice" / "store";
    storeOptions.externalChangePollInterval = outside::dispatch::Duration(0);
    auto store = KRTSavedAccountStore::makeWithOptions(storeOptions);
    ASSERT_TRUE(store.ok());

    // Alice's running instance: the groups store's stream, and the passes at their interval
    // (longer than a request's debounce, so passes asked for would outnumber the timed ones).
    outside::lockwell::installRecordServerGroupsAsMemberDataSource(connections.at("alice"));
    VXSharingGroupsProviderMain provider;
    ReceivedSnapshots received(provider.groupsStream());
    // Fixes the starting point of two members, so that the later drop to one can be put down to
    // bob's departure.
    ASSERT_TRUE(received.waitFor([](const auto& s) { return s.groups.size() == 1 && s.groups[0].members.size() == 2; }));
    constexpr auto interval = std::chrono::milliseconds(1500);
    // The runner works with alice's store and the same connection that feeds the stream, and keeps
    // its state in the file that stateFileFor derives from the store's directory.
    auto runner = outside::lockwell::GroupAccountSyncRunner::startForProfile(
        *store, connections.at("alice"), outside::lockwell::GroupAccountSync::stateFileFor(storeOptions.directory), interval);
    ASSERT_TRUE(runner);

    // Bob, on his own device, invites alice to a new group, then leaves hers.
    ASSERT_TRUE(service("bob").createGroup("Club", {{kAlicesAddress, SharedGroups::Permission::readOnly, {}, {}}}).ok());
    // No didChange is sent after bob's calls, just as a change on another device gives no notice
    // in this process, so the runner's own passes have to find it.
    auto invited = received.waitFor([](const auto& s) { return groupNamed(s.invitations, "Club") != nullptr; });
    ASSERT_TRUE(invited) << "a timed pass brought the invitation to the window";
    EXPECT_EQ(groupNamed(invited->invitations, "Club")->members.at(0).handle.rawValue, kBobsAddress);
    ASSERT_TRUE(service("bob").leaveGroup(family->id).ok());
    // The group must still be there with one member: alice owns it, so bob's leaving shortens the
    // member list and does not remove the group. The null check covers snapshots that lack Family.
    EXPECT_TRUE(received.waitFor([](const auto& s) {
        const auto* g = groupNamed(s.groups, "Family");
        return g && g->members.size() == 1;
    })) << "and then the departure";

    // Nothing changes any more: no element, and only the timed passes.
    const auto elements = received.count();
    // Taken after the departure was seen, so the passes that brought bob's changes do not count
    // towards the limit below.
    const auto passes = runner->counts().passes;
    constexpr auto quiet = std::chrono::milliseconds(4500);
    std::this_thread::sleep_for(quiet);
    // 4500 ms of quiet at 1500 ms per pass makes 3 timed passes; the 2 added allow for passes at
    // either edge of the wait, so up to 5 are accepted. If a pass asked for another one, the count
    // would climb past that.
    EXPECT_LE(runner->counts().passes - passes, static_cast<std::uint64_t>(quiet / interval) + 2);
    // A pass that finds nothing new must not send a snapshot, or the window would be redrawn at
    // every interval.
    EXPECT_EQ(received.count(), elements);
    EXPECT_EQ(runner->counts().failures, 0u) << runner->counts().lastFailureKind;
    // Ends the passes while the server is still there, ahead of the fixture's teardown.
    runner->stop();
}

TEST_F(RecordServerGroupsProviderTest, AnAccountAnotherMemberSharedIsNamedByItsContributor) {
    using outside::lockwell::testing::awaitStore;
    auto family = service("alice").createGroup("Family", {{kBobsAddress, SharedGroups::Permission::readWrite, {}, {}}});
    ASSERT_TRUE(family.ok()) << family.error().debugDescription();
    ASSERT_TRUE(service("bob").acceptInvitation(family->id).ok());
    ASSERT_TRUE(connections.at("alice")->snapshot().ok()) << "the owner's devices deliver the key to bob";

    // Alice moves one of her accounts into the group; the passes of both bring it to bob.
    std::map<std::string, std::shared_ptr<KRTSavedAccountStore>> stores;
    // Each person has a store in a directory of their own, so an account can get from one to the
    // other just through the server.
    for (const std::string who : {"alice", "bob"}) {
        KRTSavedAccountStore::Options options;
        options.directory = fx.home.path() / who / "store";
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(store.ok());
        stores[who] = *store;
    }
    auto saved = awaitStore<KRTSavedAccountPtr>([&](auto done) {
        stores["alice"]->saveUser("alice", "Pw-Shared-1", "shop.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
    });
    // Checks both that a result came and that it is not null, since the saved account is passed on
    // to the move below.
    ASSERT_TRUE(saved && *saved);
    auto moved = awaitStore<bool>([&](auto done) { stores["alice"]->moveSavedAccount(*saved, family->id, done); });
    ASSERT_TRUE(moved && *moved);
    // The order matters: alice's pass has to put the moved account on the server before bob's pass
    // looks for it. With bob first, his store would hold no copy and the size check below would
    // fail.
    for (const std::string who : {"alice", "bob"}) {
        outside::lockwell::GroupAccountSync sync({stores[who], connections.at(who)->sharedService(), connections.at(who)->address(),
                                                 outside::lockwell::GroupAccountSync::stateFileFor(fx.home.path() / who / "store")});
        auto pass = sync.synchronize();
        ASSERT_TRUE(pass.ok()) << who << ": " << pass.error().debugDescription();
    }
    const auto copies = stores["bob"]->savedAccountsForGroupID(KRTSavedAccount::GroupID{family->id});
    ASSERT_EQ(copies.size(), 1u);
    // Read from bob's copy and not from alice's original, because this is the ID that his window
    // has to turn into a name.
    const auto contributor = copies[0]->originalContributorParticipantID();

    // Bob's window knows the group from its connection's snapshot.
    ASSERT_TRUE(connections.at("bob")->snapshot().ok());
    auto manager = _HZAccountSharingGroupMemberDataManager::sharedManager();
    struct Restore {
        ~Restore() { EXPECT_TRUE(outside::contacts::ContactStore::defaultStore()->save({})); }
    } restore;
    outside::lockwell::installRecordServerGroupsAsMemberDataSource(connections.at("bob"));
    // Checked without waiting: the snapshot was already read above, so its group is expected to be
    // there as soon as the source is installed.
    EXPECT_EQ(KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroups().size(), 1u) << "the tips see the group";

    // Named by her address while she is not among bob's contacts, then by her contact's name (a
    // handle not found is looked up again).
    struct Case {
        std::vector<outside::contacts::Contact> contacts;
        std::string name;
    };
    // The case without contacts must come first. A contact once found is kept for its handle, so
    // in the other order alice would still be named Alice Arden after the contacts were emptied.
    const Case cases[] = {
        {{}, kAlicesAddress},
        {{{"c-alice", "Alice", "Arden", {kAlicesAddress}, {}}}, "Alice Arden"},
    };
    for (const auto& c : cases) {
        outside::contacts::ContactList contacts;
        contacts.contacts = c.contacts;
        ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts));
        EXPECT_EQ(manager->displayNameForOriginalContributorParticipantID(contributor, family->id), c.name);
    }
    // Relies on the contacts saved by the last case, which stay in place until `restore` clears
    // them.
    EXPECT_EQ(VXAccount(copies[0]).contributedByDisplayName(), std::optional<std::string>("Alice Arden")) << "as the details show it";
    // A participant who is not in the group reads Unknown, unlike a member without a contact, who
    // is named by the address as in the first case.
    EXPECT_EQ(manager->displayNameForOriginalContributorParticipantID(std::string("someone.else@example.net"), family->id), "Unknown");
    // The right contributor with a group that does not exist also gives Unknown, so the name is
    // looked up within the given group and not by the participant alone.
    EXPECT_EQ(manager->displayNameForOriginalContributorParticipantID(contributor, "no-such-group"), "Unknown");
}

