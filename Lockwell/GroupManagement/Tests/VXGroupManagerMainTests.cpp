#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using outside::lockwell::LocalSharingGroups;
using Level = VXGroupMember::PermissionLevel;

namespace {

VXGroupMember person(const std::string& handle, Level level = Level::readWrite) {
    VXGroupMember m;
    m.handle = VXUserHandle{handle};
    m.handleForDisplay = handle;
    m.displayName = handle;
    m.permissionLevel = level;
    return m;
}

class GroupManagerTest : public ::testing::Test {
protected:
    GroupManagerTest() {
        outside::xdg::setHomeOverrideForTesting(home.path());
        KRTSavedAccountStore::Options options;
        options.directory = home.path() / "store";
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        savedAccountStore = *KRTSavedAccountStore::makeWithOptions(options);
    }
    ~GroupManagerTest() override { outside::xdg::setHomeOverrideForTesting(std::nullopt); }

    void signIn() {
        ASSERT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(
            outside::vendoraccounts::VendorAccount{"001", "Ada Park", "Ada@Example.com"}));
    }
    VXGroupManagerMain manager() { return VXGroupManagerMain({{}, std::nullopt, savedAccountStore}); }

    outside::Result<VXSharingGroup> create(std::string name, std::vector<VXGroupMember> members) {
        std::optional<outside::Result<VXSharingGroup>> result;
        auto made = manager();
        made.createGroup(std::move(name), std::move(members), [&](outside::Result<VXSharingGroup> r) { result = std::move(r); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(result.has_value()) << "the completion runs once the queues are idle";
        return result ? *result : outside::Result<VXSharingGroup>(outside::Error("test", 0));
    }
    outside::Status leave(const KRTSavedAccount::GroupID& id, bool deleting = false) {
        std::optional<outside::Status> result;
        auto made = manager();
        auto done = [&](outside::Status s) { result = std::move(s); };
        if (deleting) made.deleteGroup(id, done);
        else made.leaveGroup(id, done);
        scheduler.runUntilIdle();
        return result.value_or(outside::Status(outside::Error("test", 0)));
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore;
};

}  // namespace

TEST_F(GroupManagerTest, ACreatedGroupIsOwnedByTheUserInvitesTheOthersAndIsStoredOnTheDevice) {
    signIn();
    // Addresses no other test makes a contact of: the member data keeps the contacts it found.
    auto owner = person("bob.manager@example.com", Level::owner);  // nobody but the creator owns a new group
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
    for (std::size_t i = 1; i < group->members.size(); ++i) {
        EXPECT_EQ(group->members[i].inviteStatus, VXGroupMember::InviteState::pending);
        EXPECT_FALSE(group->members[i].isCurrentUser);
        EXPECT_TRUE(group->members[i].participantID.has_value());
    }
    EXPECT_EQ(group->subtitle, "Shared with 2 people") << "neither is a contact";

    // Another reader of the same file sees the same group.
    auto stored = LocalSharingGroups::standard().groups();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().members[0].displayName, "Ada Park") << "the owner as the signed-in account names them";
    EXPECT_EQ(VXSharingGroup::fromGroup(outside::lockwell::sharingGroupRecord(stored->front())), *group) << "the answer is the group as the screens show it";
}

TEST_F(GroupManagerTest, NamesOfSpacesBecomeEmptyAndAGroupWithNobodyElseIsNotShared) {
    signIn();
    auto group = create("   ", {});
    ASSERT_TRUE(group);
    EXPECT_EQ(LocalSharingGroups::standard().group(group->id)->value().name, "");
    EXPECT_EQ(group->name, VXSharingGroup::fromGroup(VaultringSharingGroup{"any", std::nullopt}).name) << "shown as a group without a name";
    EXPECT_EQ(group->members.size(), 1u);
    EXPECT_EQ(group->subtitle, "Not shared with anyone");
}

TEST_F(GroupManagerTest, FailuresAreReportedAndStoreNothing) {
    // Nobody signed in: no owner for the group.
    auto unsigned_ = create("Family", {person("bob@example.com")});
    ASSERT_FALSE(unsigned_);
    EXPECT_TRUE(unsigned_.error().is(outside::vendoraccounts::kErrorDomain, static_cast<std::int64_t>(outside::vendoraccounts::ErrorCode::NotSignedIn)));
    EXPECT_FALSE(std::filesystem::exists(LocalSharingGroups::defaultFile()));

    // A groups file that does not parse is reported and left as it was.
    signIn();
    std::filesystem::create_directories(LocalSharingGroups::defaultFile().parent_path());
    std::ofstream(LocalSharingGroups::defaultFile()) << "{\"groups\": 7}";
    auto broken = create("Family", {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().domain, LocalSharingGroups::kErrorDomain);
    std::ifstream in(LocalSharingGroups::defaultFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"groups\": 7}");
}

TEST_F(GroupManagerTest, UpdatingReplacesNameAndMembersAndAnUnknownGroupIsNotFound) {
    signIn();
    auto group = create("Family", {person("bob@example.com")});
    ASSERT_TRUE(group);
    auto made = manager();

    std::optional<outside::Result<VXSharingGroup>> updated;
    auto members = group->members;
    members[1].permissionLevel = Level::readOnly;
    members.push_back(person("carol@example.com"));
    made.updateGroup(group->id, " Home ", members, [&](outside::Result<VXSharingGroup> r) { updated = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(updated && *updated);
    EXPECT_EQ((*updated)->name, "Home");
    ASSERT_EQ((*updated)->members.size(), 3u);
    EXPECT_EQ((*updated)->members[1].permissionLevel, Level::readOnly);
    EXPECT_EQ((*updated)->members[1].participantID, group->members[1].participantID) << "a member who stays keeps its identifier";
    auto stored = LocalSharingGroups::standard().group(group->id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(VXSharingGroup::fromGroup(outside::lockwell::sharingGroupRecord(**stored)), **updated);

    std::optional<outside::Result<VXSharingGroup>> unknown;
    made.updateGroup(KRTSavedAccount::GroupID{"nope"}, "X", {}, [&](outside::Result<VXSharingGroup> r) { unknown = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(unknown && !*unknown);
    EXPECT_TRUE(unknown->error().is(VXGroupManagerErrorDomain, static_cast<std::int64_t>(VXGroupManagerError::canNotFindCachedGroup)));
}

TEST_F(GroupManagerTest, LeavingOrDeletingRemovesTheGroupOnceAndInvitationsNeverArrive) {
    signIn();
    for (bool deleting : {false, true}) {
        auto group = create("Family", {});
        ASSERT_TRUE(group);
        EXPECT_TRUE(leave(group->id, deleting));
        EXPECT_EQ(*LocalSharingGroups::standard().group(group->id), std::nullopt);
        auto again = leave(group->id, deleting);
        ASSERT_FALSE(again) << "a group that is gone cannot be left again";
        EXPECT_EQ(again.error().code, static_cast<std::int64_t>(LocalSharingGroups::ErrorCode::noSuchGroup));
    }

    auto made = manager();
    std::vector<outside::Status> answers;
    made.acceptInvite(KRTSavedAccount::GroupID{"g"}, [&](outside::Status s) { answers.push_back(std::move(s)); });
    made.declineInvite(KRTSavedAccount::GroupID{"g"}, [&](outside::Status s) { answers.push_back(std::move(s)); });
    scheduler.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& answer : answers) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().code, static_cast<std::int64_t>(LocalSharingGroups::ErrorCode::noSuchInvitation));
    }
}

// Once the group is left, the other people's copies in it leave the store the windows show;
// the user's own accounts are the sheet's to move back before, so leaving leaves them alone.
// A clean-up the store refuses (another connection changed a copy unseen) does not turn the
// departure into a failure: the group is gone all the same.
TEST_F(GroupManagerTest, LeavingClearsTheOthersCopiesAndSucceedsWhateverTheCleanUpAnswers) {
    signIn();
    for (bool stale : {false, true}) {
        auto group = create("Family", {person("bob@example.com")});
        ASSERT_TRUE(group);
        auto save = [&](const char* user) {
            std::optional<outside::Result<KRTSavedAccountPtr>> saved;
            savedAccountStore->saveLogin({.user = user, .password = "pw-1", .userTypedSite = "example.com", .groupID = group->id.rawValue},
                                         [&](outside::Result<KRTSavedAccountPtr> r) { saved = std::move(r); });
            scheduler.runUntilIdle();
            return saved && *saved ? **saved : nullptr;
        };
        auto mine = save(stale ? "ada-2" : "ada");
        auto theirs = save(stale ? "bob-2" : "bob");
        ASSERT_TRUE(mine && theirs);
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(theirs);
        request->originalContributorParticipantID = "participant-bob";
        KRTSavedAccountPtr contributed;
        savedAccountStore->changeSavedAccountWithRequest(request, [&](KRTSavedAccountPtr a) { contributed = std::move(a); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(contributed);

        auto store = savedAccountStore;
        if (stale) {
            KRTSavedAccountStore::Options options;
            options.directory = home.path() / "store";
            options.externalChangePollInterval = outside::dispatch::Duration(0);
            store = *KRTSavedAccountStore::makeWithOptions(options);
            store->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(true);  // it does not read the changes below
            scheduler.runUntilIdle();
            for (const auto& account : {mine, contributed}) savedAccountStore->saveNotesEntry("changed elsewhere", account, [](KRTSavedAccountPtr) {});
            scheduler.runUntilIdle();
        }

        std::optional<outside::Status> left;
        VXGroupManagerMain({{}, std::nullopt, store}).leaveGroup(group->id, [&](outside::Status s) { left = std::move(s); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(left.has_value()) << stale;
        EXPECT_TRUE(*left) << stale;
        EXPECT_EQ(*LocalSharingGroups::standard().group(group->id), std::nullopt) << "the group is left";
        if (stale) continue;
        EXPECT_FALSE(store->savedAccountForUniqueIdentifier(theirs->uniqueIdentifier())) << "another member's copy left with the group";
        const auto own = store->savedAccountForUniqueIdentifier(mine->uniqueIdentifier());
        ASSERT_TRUE(own);
        EXPECT_EQ(own->sharedGroupID(), group->id) << "the user's own account is not moved by the manager";
    }
}

TEST_F(GroupManagerTest, OnlyTheOwnerChangesPermissions) {
    signIn();
    auto owned = create("Mine", {person("bob@example.com")});
    ASSERT_TRUE(owned);
    // A group somebody else owns, as an update from its owner would leave it here.
    auto others = LocalSharingGroups::standard().create("Theirs", {person("bob@example.com", Level::owner), person("ada@example.com")});
    ASSERT_TRUE(others);
    auto made = manager();

    struct Case {
        const char* name;
        KRTSavedAccount::GroupID group;
        const char* handle;
        Level level;
        bool allowed;
    };
    const Case cases[] = {
        {"not cached", KRTSavedAccount::GroupID{"nope"}, "bob@example.com", Level::readWrite, false},
        {"not the owner", others->id, "ada@example.com", Level::readWrite, false},
        {"not the owner, read only", others->id, "ada@example.com", Level::readOnly, false},
        {"owner makes a member read-write", owned->id, "bob@example.com", Level::readWrite, true},
        {"owner cannot make itself read-write", owned->id, "ada@example.com", Level::readWrite, false},
        {"a member without contributions may be read-only", owned->id, "bob@example.com", Level::readOnly, true},
        {"somebody not in the group may be read-only", owned->id, "zed@example.com", Level::readOnly, true},
        {"ownership stays with the owner", owned->id, "ada@example.com", Level::owner, true},
        {"nobody else becomes owner", owned->id, "bob@example.com", Level::owner, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(made.canChangePermission(VXUserHandle{c.handle}, c.level, c.group), c.allowed) << c.name;
    }
}

TEST_F(GroupManagerTest, TheGroupsStoreFollowsTheDevicesGroups) {
    signIn();
    // As the app does at start: the core library's group provider answers from the device's groups.
    outside::lockwell::installSharingGroupsAsMemberDataSource();
    auto store = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMain>());
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->hasLoadedGroups.get()) << "an absent file is a loaded, empty list";
    EXPECT_TRUE(store->groups.get().empty());

    auto group = create("Family", {person("bob@example.com")});
    ASSERT_TRUE(group);
    scheduler.runUntilIdle();
    ASSERT_EQ(store->groups.get().size(), 1u);
    EXPECT_EQ(store->groups.get().front(), *group);
    EXPECT_TRUE(store->invitations.get().empty());

    EXPECT_TRUE(leave(group->id));
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->groups.get().empty());
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource({});
}

TEST_F(GroupManagerTest, TheSignInServiceHearsOfDeparturesWithoutFailingTheOperation) {
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    struct SinkReset {
        ~SinkReset() { outside::log::setSinkForTesting(nullptr); }
    } sinkReset;
    const std::string missingAccount = "Missing account or altDSID. Unable to proceed with group departures for Sign in with Zantic.";
    signIn();
    auto bob = person("bob@example.com"), cal = person("cal@example.com"), dan = person("dan@example.com");
    bob.participantID = "";  // the service refuses a removal without an identifier
    dan.participantID = "p-dan";
    auto group = create("Family", {bob, cal, dan});
    ASSERT_TRUE(group);

    // Two members leave by an update: the service takes one and refuses the other; the third
    // stays. The update succeeds whatever the service says.
    bool cleanedUp = false;
    VXGroupManagerMain updating({{}, std::nullopt, savedAccountStore, {}, [&] { cleanedUp = true; }});
    auto members = group->members;
    std::erase_if(members, [](const VXGroupMember& m) { return m.handle.rawValue != "dan@example.com" && !m.isCurrentUser; });
    std::optional<outside::Result<VXSharingGroup>> updated;
    updating.updateGroup(group->id, "Family", members, [&](outside::Result<VXSharingGroup> r) { updated = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(updated && *updated);
    EXPECT_TRUE(cleanedUp);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0], "An error occurred while attempting to remove the departed participant's (<private>) SIWZ accounts from the group (<private>)");

    errors.clear();
    cleanedUp = false;
    std::optional<outside::Result<VXSharingGroup>> same;
    updating.updateGroup(group->id, "Family", members, [&](outside::Result<VXSharingGroup> r) { same = std::move(r); });
    scheduler.runUntilIdle();
    EXPECT_FALSE(cleanedUp) << "nobody departed: no clean-up";
    EXPECT_TRUE(errors.empty());

    // Signed out: leaving still goes through; only the two sign-in steps log.
    ASSERT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(std::nullopt));
    EXPECT_TRUE(leave(group->id));
    EXPECT_EQ(errors, (std::vector<std::string>{missingAccount, missingAccount}));
    // A refused leave has asked the sign-in service (logged once) and goes no further.
    errors.clear();
    EXPECT_FALSE(leave(group->id));
    EXPECT_EQ(errors, std::vector<std::string>{missingAccount});
}
