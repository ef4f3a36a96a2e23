// The group manager over the groups this device keeps: the app's arrangement without a record
// server (the sharing service carries the requests to the groups file, and the core library's
// group provider answers from the same file).
#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using outside::lockwell::LocalSharingGroups;
using Level = VXGroupMember::PermissionLevel;

namespace {

// Only the handle, the names and the level are filled in. Whether the member is the current user
// and how the invitation stands are left at their defaults, as the manager has to work them out.
VXGroupMember person(const std::string& handle, Level level = Level::readWrite) {
    VXGroupMember m;
    m.handle = VXUserHandle{handle};
    m.handleForDisplay = handle;
    m.displayName = handle;
    m.permissionLevel = level;
    return m;
}

// Reduces a sent group to what the update test compares. The pairs keep the participants' order,
// so a change of order fails the comparison too.
std::vector<std::pair<std::string, std::int64_t>> handlesAndLevels(const VaultringSharingGroup& group) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& p : group.participants) out.emplace_back(p.handle, p.permissionLevel);
    return out;
}

// Runs the real group manager over a groups file in a temporary home. The constructor installs
// process-wide services and the destructor takes them out, while the helpers turn each
// asynchronous call into one that returns its result.
class GroupManagerTest : public ::testing::Test {
protected:
    GroupManagerTest() {
        // The home is redirected before anything else is set up, so that the groups file belongs
        // to the temporary directory and not to the person running the tests.
        outside::xdg::setHomeOverrideForTesting(home.path());
        // As the app does at start without a record server, but every update the group
        // service is sent is recorded on the way.
        auto service = LocalSharingGroups::groupService(LocalSharingGroups::standard());
        // The capture copies the original updateGroup before the assignment replaces it. The
        // wrapper therefore calls the original and not itself.
        service.updateGroup = [this, update = service.updateGroup](const VaultringSharingGroup& group) {
            updatesSent.push_back(group);
            return update(group);
        };
        VaultringSharingGroupManager::setGroupService(std::move(service));
        outside::lockwell::installSharingGroupsAsMemberDataSource();
    }
    // The installed service captures this fixture, so it has to be removed before the object goes.
    // The destructor's body runs before the members are destroyed, which also means the home
    // override is lifted while the temporary directory still exists.
    ~GroupManagerTest() override {
        VaultringSharingGroupManager::setGroupService({});
        KRTOngoingSharingGroupProvider::sharedProvider()->setSource({});
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    // The address is written with capitals, while the tests expect the handle in lower case, so
    // each test that signs in also relies on that conversion. The assertion leaves only this
    // helper when it fails, not the calling test.
    void signIn() {
        ASSERT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(
            outside::vendoraccounts::VendorAccount{"001", "Ada Park", "Ada@Example.com"}));
    }

    outside::Result<VXSharingGroup> create(std::string name, std::vector<VXGroupMember> members) {
        std::optional<outside::Result<VXSharingGroup>> result;
        // The completion writes to a local by reference. That works because the queues are run
        // until idle before this function returns.
        manager.createGroup(std::move(name), std::move(members), [&](outside::Result<VXSharingGroup> r) { result = std::move(r); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(result.has_value()) << "the completion runs once the queues are idle";
        // A completion that did not run shows up as the error "test" 0, which cannot be mistaken
        // for one from the services.
        return result ? *result : outside::Result<VXSharingGroup>(outside::Error("test", 0));
    }
    // Works like create, but a completion that did not run is only visible as the error "test" 0
    // in the returned result.
    outside::Result<VXSharingGroup> update(const KRTSavedAccount::GroupID& id, std::string name, std::vector<VXGroupMember> members) {
        std::optional<outside::Result<VXSharingGroup>> result;
        manager.updateGroup(id, std::move(name), std::move(members), [&](outside::Result<VXSharingGroup> r) { result = std::move(r); });
        scheduler.runUntilIdle();
        return result.value_or(outside::Result<VXSharingGroup>(outside::Error("test", 0)));
    }
    outside::Status leave(const KRTSavedAccount::GroupID& id, bool deleting = false) {
        std::optional<outside::Status> result;
        // One completion serves both calls, so leaving and deleting can be put through the same
        // checks.
        auto done = [&](outside::Status s) { result = std::move(s); };
        if (deleting) manager.deleteGroup(id, done);
        else manager.leaveGroup(id, done);
        scheduler.runUntilIdle();
        return result.value_or(outside::Status(outside::Error("test", 0)));
    }

    // The scheduler is declared before the manager, so it is in place when the manager is
    // constructed and is still there when the manager is destroyed.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    VXGroupManagerMain manager;
    // Filled by the wrapper around updateGroup just before the request goes on, so it also holds
    // requests that the service then refuses. Its size is the number of requests sent.
    std::vector<VaultringSharingGroup> updatesSent;
};

bool isCanNotFindCachedGroup(const outside::Error& error) {
    // Both the domain and the code must match, since the same code in another domain is a
    // different error.
    return error.is(VXGroupManagerErrorDomain, static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup));
}

}  // namespace

TEST_F(GroupManagerTest, ACreatedGroupIsOwnedByTheUserInvitesTheOthersAndJoinsBothCaches) {
    signIn();
    // Addresses no other test makes a contact of: the member data keeps the contacts it found.
    auto owner = person("bob.manager@example.com", Level::owner);  // nobody but the creator owns a new group
    // Three people are passed in, but one is the signed-in user, who becomes the owner instead of
    // an invited member. The requested owner is brought down to read-write. The name is wrapped in
    // a tab, a space and bytes outside ASCII, and only the word itself may remain.
    auto group = create("\xC2\xA0 Family\t\xE3\x80\x80", {person("carol.manager@example.com", Level::readOnly), owner, person("ada@example.com")});
    ASSERT_TRUE(group) << group.error().debugDescription();

    EXPECT_EQ(group->name, "Family") << "the name is trimmed";
    ASSERT_EQ(group->members.size(), 3u) << "the user's own handle is not invited a second time";
    EXPECT_EQ(group->members[0].handle.rawValue, "ada@example.com");
    EXPECT_TRUE(group->members[0].isCurrentUser);
    EXPECT_EQ(group->members[0].permissionLevel, Level::owner);
    EXPECT_EQ(group->members[1].handle.rawValue, "carol.manager@example.com");
    EXPECT_EQ(group->members[1].permissionLevel, Level::readOnly);
    EXPECT_EQ(group->members[2].permissionLevel, Level::readWrite);
    // Index 0 is the user, who needs no invitation; everyone after it must be pending and already
    // have a participant ID.
    for (std::size_t i = 1; i < group->members.size(); ++i) {
        EXPECT_EQ(group->members[i].inviteStatus, VXGroupMember::InviteState::pending);
        EXPECT_FALSE(group->members[i].isCurrentUser);
        EXPECT_TRUE(group->members[i].participantID.has_value());
    }
    EXPECT_EQ(group->subtitle, "Shared with 2 people") << "neither is a contact";

    auto stored = LocalSharingGroups::standard().group(group->id);
    // The outer check says that the file could be read, the inner one that the group is in it.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->members[0].displayName, "Ada Park") << "the owner as the signed-in account names them";
    // The stored record is put through the same conversion as the answer. Equality means that the
    // caller got what is in the file and not merely an echo of the request.
    EXPECT_EQ(VXSharingGroup::fromGroup(outside::lockwell::sharingGroupRecord(**stored)), *group) << "the answer is the group as the screens show it";

    // The created group is in the saved-account store's cache and in the provider's own cache
    // (which answers once no source stands in for it).
    bool inStore = false;
    // The ID and the name have to match in the same entry. The display name is optional there, so
    // it is compared with an optional.
    for (const auto& cached : KRTSavedAccountStore::sharedStore()->cachedSharingGroups()) {
        if (cached.groupID == group->id.rawValue) inStore = cached.displayName == std::optional<std::string>("Family");
    }
    EXPECT_TRUE(inStore);
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource({});
    auto cached = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(group->id.rawValue);
    ASSERT_TRUE(cached);
    // The cached copy must hold all three participants, the user included, because later updates
    // start from the cached group.
    EXPECT_EQ(cached->participants.size(), 3u);
}

TEST_F(GroupManagerTest, NamesOfSpacesBecomeEmptyAndAGroupWithNobodyElseIsNotShared) {
    signIn();
    // Trimming leaves nothing of this name. That is not refused: the group is created and its name
    // is stored as an empty string.
    auto group = create("   ", {});
    ASSERT_TRUE(group);
    EXPECT_EQ(LocalSharingGroups::standard().group(group->id)->value().name, "");
    // A group with no display name at all gives the expected text, so an empty name and a missing
    // one must look the same on screen.
    EXPECT_EQ(group->name, VXSharingGroup::fromGroup(VaultringSharingGroup{"any", std::nullopt}).name) << "shown as a group without a name";
    EXPECT_EQ(group->members.size(), 1u);
    EXPECT_EQ(group->subtitle, "Not shared with anyone");
}

TEST_F(GroupManagerTest, TheSharingServicesFailuresReachTheCallerUnchangedAndNothingIsCached) {
    // Nobody signed in: no owner for the group.
    auto unsigned_ = create("Family", {person("bob@example.com")});
    ASSERT_FALSE(unsigned_);
    EXPECT_TRUE(unsigned_.error().is(outside::vendoraccounts::kErrorDomain, static_cast<std::int64_t>(outside::vendoraccounts::ErrorCode::NotSignedIn)));
    EXPECT_FALSE(std::filesystem::exists(LocalSharingGroups::defaultFile()));

    // A groups file that does not parse is reported and left as it was.
    signIn();
    // Nothing has been saved yet, so the directory may be absent, and an output stream does not
    // create directories.
    std::filesystem::create_directories(LocalSharingGroups::defaultFile().parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the next create reads it.
    std::ofstream(LocalSharingGroups::defaultFile()) << "{\"groups\": 7}";
    auto broken = create("Family", {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().domain, LocalSharingGroups::kErrorDomain);
    std::ifstream in(LocalSharingGroups::defaultFile());
    // The whole content is compared, so neither a repair nor a rewrite of the file would pass.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"groups\": 7}");

    // Without a group service installed the sharing service has nowhere to send anything.
    VaultringSharingGroupManager::setGroupService({});
    auto nowhere = create("Family", {});
    ASSERT_FALSE(nowhere);
    EXPECT_TRUE(nowhere.error().is(VaultringSharingGroupManager::kErrorDomain,
                                   static_cast<std::int64_t>(VaultringSharingGroupManager::ErrorCode::NoGroupService)));
    std::optional<outside::Status> accepted;
    manager.acceptInvitation(KRTSavedAccount::GroupID{"g"}, [&](outside::Status s) { accepted = std::move(s); });
    scheduler.runUntilIdle();
    // This asks for two things: that an answer came, and that it is a failure.
    ASSERT_TRUE(accepted && !*accepted);
    EXPECT_TRUE(accepted->error().is(VaultringSharingGroupManager::kErrorDomain,
                                     static_cast<std::int64_t>(VaultringSharingGroupManager::ErrorCode::NoGroupService)));
}

TEST_F(GroupManagerTest, AnUpdateSendsEveryParticipantAgainAndAnUncachedGroupSendsNothing) {
    signIn();
    auto group = create("Family", {person("bob@example.com")});
    ASSERT_TRUE(group);

    // The list starts from the answer to create, so the user and the first member keep the
    // participant IDs they were given. The person added below has none yet.
    auto members = group->members;
    // The member was created as read-write, so this is a real change, which has to show in the
    // request, the answer and the file.
    members[1].permissionLevel = Level::readOnly;
    members.push_back(person("carol@example.com"));
    auto updated = update(group->id, " Home ", members);
    ASSERT_TRUE(updated) << updated.error().debugDescription();
    ASSERT_EQ(updatesSent.size(), 1u);
    EXPECT_EQ(updatesSent[0].groupID, group->id.rawValue);
    EXPECT_EQ(updatesSent[0].displayName, std::optional<std::string>("Home"));
    using Sent = std::vector<std::pair<std::string, std::int64_t>>;
    // The user is the owner and is sent as 2, the member just lowered to read-only as 0, and the
    // new read-write member as 1. Members who did not change are sent as well.
    EXPECT_EQ(handlesAndLevels(updatesSent[0]), (Sent{{"ada@example.com", 2}, {"bob@example.com", 0}, {"carol@example.com", 1}}))
        << "the request holds the new participants alone, in member order, with their new permissions";

    EXPECT_EQ(updated->name, "Home");
    ASSERT_EQ(updated->members.size(), 3u);
    EXPECT_EQ(updated->members[1].permissionLevel, Level::readOnly);
    // Were the ID given out anew, anything recorded under the old one, such as a contributed
    // account, would no longer lead to this member.
    EXPECT_EQ(updated->members[1].participantID, group->members[1].participantID) << "a member who stays keeps its identifier";
    EXPECT_EQ(updated->members[2].inviteStatus, VXGroupMember::InviteState::pending);
    auto stored = LocalSharingGroups::standard().group(group->id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(VXSharingGroup::fromGroup(outside::lockwell::sharingGroupRecord(**stored)), *updated);

    // A group the provider has no cached group for: nothing is sent, even when the file has it.
    auto unknown = update(KRTSavedAccount::GroupID{"nope"}, "X", {});
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(isCanNotFindCachedGroup(unknown.error()));
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource({});
    // Without the source the provider answers from its own cache, which create had filled, so that
    // has to be emptied as well. The group is then only in the file.
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({});
    auto uncached = update(group->id, "Renamed", members);
    ASSERT_FALSE(uncached);
    EXPECT_TRUE(isCanNotFindCachedGroup(uncached.error()));
    // The one request counted is the successful update from before. Neither of the two refused
    // updates added another.
    EXPECT_EQ(updatesSent.size(), 1u) << "no request was sent";
    EXPECT_EQ(LocalSharingGroups::standard().group(group->id)->value().name, "Home");
}

TEST_F(GroupManagerTest, LeavingOrDeletingRemovesTheGroupOnceAndTheFileHasNoInvitationToAnswer) {
    signIn();
    // Both operations get the same checks: the first call succeeds, and the second fails with
    // noSuchGroup.
    for (bool deleting : {false, true}) {
        auto group = create("Family", {});
        ASSERT_TRUE(group);
        EXPECT_TRUE(leave(group->id, deleting));
        // The dereference takes the optional out of a successful read. An empty optional means
        // that the file was readable and the group is not in it.
        EXPECT_EQ(*LocalSharingGroups::standard().group(group->id), std::nullopt);
        auto again = leave(group->id, deleting);
        ASSERT_FALSE(again) << "a group that is gone cannot be left again";
        EXPECT_EQ(again.error().code, static_cast<std::int64_t>(LocalSharingGroups::ErrorCode::noSuchGroup));
    }

    // The groups file's service answers; the manager passes its error on as it is.
    std::vector<outside::Status> answers;
    // The ID belongs to no invitation. Accepting and declining both have to complete, and both
    // with the service's own code, so the two answers go into one vector.
    manager.acceptInvitation(KRTSavedAccount::GroupID{"g"}, [&](outside::Status s) { answers.push_back(std::move(s)); });
    manager.declineInvitation(KRTSavedAccount::GroupID{"g"}, [&](outside::Status s) { answers.push_back(std::move(s)); });
    scheduler.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& answer : answers) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, static_cast<std::int64_t>(LocalSharingGroups::ErrorCode::noSuchInvitation));
    }
}

// Once the group is left, the other people's copies in it leave the shared saved-account store;
// the user's own accounts are the sheet's to move back before, so leaving leaves them alone.
TEST_F(GroupManagerTest, LeavingRecordsTheGroupForExitCleanUp) {
    signIn();
    auto store = KRTSavedAccountStore::sharedStore();
    auto group = create("Family", {person("bob@example.com")});
    ASSERT_TRUE(group);
    // Saves a login straight into the shared group and returns null if the save failed or did not
    // complete, so one assertion covers both accounts.
    auto save = [&](const char* user) {
        std::optional<outside::Result<KRTSavedAccountPtr>> saved;
        store->saveLogin({.user = user, .password = "pw-1", .userTypedSite = "exit-cleanup.example", .groupID = group->id.rawValue},
                         [&](outside::Result<KRTSavedAccountPtr> r) { saved = std::move(r); });
        scheduler.runUntilIdle();
        return saved && *saved ? **saved : nullptr;
    };
    auto mine = save("ada");
    auto theirs = save("bob");
    ASSERT_TRUE(mine && theirs);
    // This is what tells the two accounts apart: the second one gets the participant ID of another
    // contributor, while the first has none and so counts as the user's own.
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(theirs);
    request->originalContributorParticipantID = "participant-bob";
    KRTSavedAccountPtr contributed;
    store->changeSavedAccountWithRequest(request, [&](KRTSavedAccountPtr a) { contributed = std::move(a); });
    // The change is complete only after the queues have run, and it must be in the store before
    // the group is left.
    scheduler.runUntilIdle();
    ASSERT_TRUE(contributed);

    EXPECT_TRUE(leave(group->id));
    EXPECT_EQ(*LocalSharingGroups::standard().group(group->id), std::nullopt) << "the group is left";
    // The lookup uses the identifier noted before leaving, so it cannot find some other account
    // for the same site.
    EXPECT_FALSE(store->savedAccountForUniqueIdentifier(theirs->uniqueIdentifier())) << "another member's copy left with the group";
    const auto own = store->savedAccountForUniqueIdentifier(mine->uniqueIdentifier());
    ASSERT_TRUE(own);
    // The account still names the group that was just left. Callers who want it outside the group
    // have to move it before calling leaveGroup.
    EXPECT_EQ(own->sharedGroupID(), group->id) << "the user's own account is not moved by the manager";
}

TEST_F(GroupManagerTest, OnlyTheOwnerChangesPermissionsAndAContributorStaysAWriter) {
    signIn();
    // Created through the manager, so the signed-in user owns it.
    auto owned = create("Mine", {person("bob@example.com"), person("cy@example.com")});
    ASSERT_TRUE(owned);
    // A group somebody else owns, as an update from its owner would leave it here.
    auto others = LocalSharingGroups::standard().create("Theirs", {person("bob@example.com", Level::owner), person("ada@example.com")});
    ASSERT_TRUE(others);
    // Cy has contributed an account to the group.
    auto cy = owned->member("cy@example.com");
    // The participant ID is what links a saved account to its contributor, so without one the next
    // step would prove nothing.
    ASSERT_TRUE(cy && cy->participantID);
    std::optional<outside::Result<KRTSavedAccountPtr>> saved;
    // The account is saved in the owned group under the second member's participant ID. That is
    // the only difference between the two members in the cases below.
    KRTSavedAccountStore::sharedStore()->saveLogin(
        {.user = "cy", .password = "pw-1", .userTypedSite = "contributed.example", .groupID = owned->id.rawValue,
         .originalContributorParticipantID = cy->participantID},
        [&](outside::Result<KRTSavedAccountPtr> r) { saved = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(saved && *saved);

    // Each case asks whether the signed-in user may give the handle that level in the group.
    struct Case {
        const char* name;
        KRTSavedAccount::GroupID group;
        const char* handle;
        Level level;
        bool allowed;
    };
    // The first four cases are refused for want of a cached group or of ownership. In the owned
    // group, the two read-only cases for members differ only in the contributed account, and a
    // handle outside the group has contributed nothing, so it is allowed. Owner is accepted for
    // the present owner alone, who in turn cannot be lowered to read-write.
    const Case cases[] = {
        {"not cached", KRTSavedAccount::GroupID{"nope"}, "bob@example.com", Level::readWrite, false},
        {"not the owner", others->id, "ada@example.com", Level::readWrite, false},
        {"not the owner, read only", others->id, "ada@example.com", Level::readOnly, false},
        {"not the owner, owner", others->id, "bob@example.com", Level::owner, false},
        {"owner makes a member read-write", owned->id, "bob@example.com", Level::readWrite, true},
        {"owner cannot make itself read-write", owned->id, "ada@example.com", Level::readWrite, false},
        {"a member without contributions may be read-only", owned->id, "bob@example.com", Level::readOnly, true},
        {"a contributor may not be read-only", owned->id, "cy@example.com", Level::readOnly, false},
        {"somebody not in the group may be read-only", owned->id, "zed@example.com", Level::readOnly, true},
        {"ownership stays with the owner", owned->id, "ada@example.com", Level::owner, true},
        {"nobody else becomes owner", owned->id, "bob@example.com", Level::owner, false},
    };
    for (const auto& c : cases) {
        // The question is answered at once from cached data, so the queues are not run here.
        EXPECT_EQ(manager.canChangePermission(VXUserHandle{c.handle}, c.level, c.group), c.allowed) << c.name;
    }
}

TEST_F(GroupManagerTest, TheGroupsStoreFollowsTheDevicesGroups) {
    signIn();
    // Here the store gets the real provider instead of the mock, so its lists come from the groups
    // file.
    auto store = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMain>());
    scheduler.runUntilIdle();
    // The loaded flag has to be true although no file exists, as otherwise an empty device would
    // look like one that is still loading.
    EXPECT_TRUE(store->hasLoadedGroups.get()) << "an absent file is a loaded, empty list";
    EXPECT_TRUE(store->groups.get().empty());

    auto group = create("Family", {person("bob@example.com")});
    ASSERT_TRUE(group);
    scheduler.runUntilIdle();
    ASSERT_EQ(store->groups.get().size(), 1u);
    // The store's copy must equal the answer to create, so a screen sees the same group whichever
    // way it arrived.
    EXPECT_EQ(store->groups.get().front(), *group);
    // The user owns the group, so it belongs with the groups and must not appear as an invitation
    // as well.
    EXPECT_TRUE(store->invitations.get().empty());

    EXPECT_TRUE(leave(group->id));
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->groups.get().empty());
}

TEST_F(GroupManagerTest, TheSignInServiceHearsOfDeparturesWithoutFailingTheOperation) {
    std::vector<std::string> errors;
    // Only messages at error level are kept, so lower levels do not disturb the exact comparisons
    // below.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    // The guard removes the sink even when an assertion ends the test early. It is declared after
    // the vector the sink writes to, so it runs before that vector is destroyed.
    struct SinkReset {
        ~SinkReset() { outside::log::setSinkForTesting(nullptr); }
    } sinkReset;
    const std::string missingAccount = "Missing account or altDSID. Unable to proceed with group departures for Sign in with Zantic.";
    signIn();
    auto group = create("Family", {person("bob@example.com"), person("cal@example.com"), person("dan@example.com")});
    ASSERT_TRUE(group);
    // The provider's cached group as group sharing reported it: bob has no participant ID, and
    // cal one the sign-in service refuses.
    auto cached = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(group->id.rawValue);
    ASSERT_TRUE(cached);
    for (auto& participant : cached->participants) {
        if (participant.handle == "bob@example.com") participant.participantID.reset();
        if (participant.handle == "cal@example.com") participant.participantID = "";
    }
    // With the source still installed the provider would answer from the groups file, where both
    // participants have proper IDs, and the changed copy would not be used.
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource({});
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({*cached});

    // Bob and cal leave by an update: one request (cal's, refused) and one missing identifier,
    // both logged; dan stays. The update succeeds whatever the service says.
    auto members = group->members;
    // Everyone except the user and dan is removed, which makes bob and cal the two who depart.
    std::erase_if(members, [](const VXGroupMember& m) { return m.handle.rawValue != "dan@example.com" && !m.isCurrentUser; });
    auto updated = update(group->id, "Family", members);
    ASSERT_TRUE(updated) << updated.error().debugDescription();
    // The missing ID is logged first and the refused request after it. The handle and the group
    // show only as <private>, so neither can be read from the log.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "ParticipantID is missing.",
                          "An error occurred while attempting to remove the departed participant's (<private>) SIWZ accounts from the group (<private>)"}));

    // Nobody departs: no clean-up.
    errors.clear();
    // The cached participants are rebuilt from the very members that are sent again. The two sides
    // match, nobody departs, and the sign-in service is not asked, so nothing may be logged.
    cached->participants = {};
    for (const auto& m : members) cached->participants.push_back({m.handle.rawValue, 1, 2, m.participantID, m.isCurrentUser});
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({*cached});
    ASSERT_TRUE(update(group->id, "Family", members));
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);

    // Signed out: leaving still goes through; only the two sign-in steps log.
    ASSERT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(std::nullopt));
    // The group is still in the file, so this leave succeeds. The same message is expected twice,
    // once for each sign-in step.
    EXPECT_TRUE(leave(group->id));
    EXPECT_EQ(errors, (std::vector<std::string>{missingAccount, missingAccount}));
    // A refused leave has asked the sign-in service (logged once) and goes no further.
    errors.clear();
    // The group has gone from the file, so this leave is refused. Just one message follows, which
    // shows that one sign-in step runs before the request to leave and the other only after it has
    // succeeded.
    EXPECT_FALSE(leave(group->id));
    EXPECT_EQ(errors, std::vector<std::string>{missingAccount});
}
