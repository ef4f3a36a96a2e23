/*
 * Drives the model behind the new-group sheet without any user interface. A creation runs on the
 * test scheduler while a manager double holds its completion, so a test can look at the model
 * before and after the group arrives, with the device list read from a file in a temporary home.
 * The other tests call the model's member editing directly and count publications on its
 * observable list. A first test pins down equality and hashing of the value that a successful
 * creation publishes.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/GroupManagement/VXCreateGroupViewModel.h"
#include "Lockwell/GroupManagement/VXDeviceProvider.h"
#include "Lockwell/GroupManagement/Tests/GroupManagerDouble.h"
#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using Value = VXCreateGroupViewModel::GroupAndDeviceSharingAvailability;

namespace {

// Fields not set here keep their defaults, so two calls with the same arguments give equal
// members; the comparisons of whole member lists below rely on that.
VXGroupMember member(const char* handle, bool isCurrentUser = false) {
    VXGroupMember m;
    m.handle = VXUserHandle{handle};
    m.handleForDisplay = handle;
    m.displayName = handle;
    m.isCurrentUser = isCurrentUser;
    return m;
}

VXSharingGroup family() {
    VXSharingGroup group{{"family-id"}, "Family", "2 members"};
    group.members = {member("ann@example.com", true), member("bob@example.com")};
    return group;
}

// Answers each creation when the test says so.
class HeldGroupManager final : public GroupManagerDouble {
public:
    // There is room for one completion: a second request made before answer() would replace the
    // first, which could then no longer be answered.
    void createGroup(std::string name, std::vector<VXGroupMember> members,
                     std::function<void(outside::Result<VXSharingGroup>)> completion) override {
        requests.emplace_back(std::move(name), std::move(members));
        pending = std::move(completion);
    }
    // Answers the creation in progress (and lets go of its completion).
    void answer(outside::Result<VXSharingGroup> result) {
        // The field is emptied before the call, so a completion that starts another creation can
        // store its own without it being wiped afterwards. A creation must be pending: calling an
        // empty std::function throws.
        auto completion = std::move(pending);
        pending = nullptr;
        completion(std::move(result));
    }
    std::vector<std::pair<std::string, std::vector<VXGroupMember>>> requests;
    std::function<void(outside::Result<VXSharingGroup>)> pending;

};

// Sets up a signed-in user in a temporary home and a model with a name and one added member, ready
// for createGroup(). The home override comes before the account is stored, so the account lands in
// the temporary directory.
class CreateGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        // The sink collects messages of level Error and drops the rest. It captures the fixture,
        // so TearDown has to remove it before the fixture goes away.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
        });
        // Signed in, so that the device question is answered (with no devices).
        EXPECT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(
            outside::vendoraccounts::VendorAccount{"001", std::nullopt, std::nullopt}));
        model = VXCreateGroupViewModel::make(manager, member("ann@example.com", true));
        model->groupName.set("Family");
        model->addedGroupMembers.set({member("bob@example.com")});
    }
    void TearDown() override {
        outside::log::setSinkForTesting(nullptr);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    void writeDevices(const std::string& text) {
        std::filesystem::create_directories(VXDeviceProvider::devicesFile().parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the model can read it.
        std::ofstream(VXDeviceProvider::devicesFile()) << text;
    }

    // Members are destroyed in reverse order, so the scheduler, declared first, outlives the model
    // and the manager that may have queued work on it.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<HeldGroupManager> manager = std::make_shared<HeldGroupManager>();
    std::shared_ptr<VXCreateGroupViewModel> model;
    std::vector<std::string> errors;
};

}  // namespace

TEST(GroupAndDeviceSharingAvailability, EqualityComparesTheGroupAndTheAvailabilityObject) {
    auto devices = std::make_shared<VXDeviceSharingAvailability>(
        VXDeviceSharingAvailability::Devices{std::make_shared<const VXDevice>("Laptop", "halvoOS", "14.1", "laptopcomputer")},
        VXDeviceSharingAvailability::Devices{});
    // Holds the same device pointers as `devices` but is a separate object, which is what tells
    // comparison by identity from comparison by content.
    auto sameDevices = std::make_shared<VXDeviceSharingAvailability>(devices->devicesWithSharingAvailable(), VXDeviceSharingAvailability::Devices{});
    VXSharingGroup otherSubtitle = family();
    otherSubtitle.subtitle = "Two members";
    VXSharingGroup reordered = family();
    // Same members in another order; the table expects this to make the groups unequal.
    std::swap(reordered.members[0], reordered.members[1]);
    // The same names, precomposed and decomposed.
    VXSharingGroup precomposed = family();
    // One code point here, U+00E9, against "e" followed by U+0301 below: the bytes differ (C3 A9
    // against 65 CC 81), yet the groups must compare equal.
    precomposed.name = "Caf\u00e9";
    precomposed.subtitle = "R\u00e9sum\u00e9";
    VXSharingGroup decomposed = family();
    decomposed.name = "Cafe\u0301";
    decomposed.subtitle = "Re\u0301sume\u0301";
    VXSharingGroup otherName = precomposed;
    // Differs from `precomposed` in the missing accent alone, which shows that equality does not
    // ignore accents.
    otherName.name = "Cafe";

    struct Case {
        Value a, b;
        bool equal;
    };
    const Case cases[] = {
        {{family(), nullptr}, {family(), nullptr}, true},
        {{family(), devices}, {family(), devices}, true},
        {{family(), devices}, {family(), nullptr}, false},
        {{family(), devices}, {family(), sameDevices}, false},
        {{family(), nullptr}, {otherSubtitle, nullptr}, false},
        {{family(), nullptr}, {reordered, nullptr}, false},
        {{precomposed, devices}, {decomposed, devices}, true},  // canonically equivalent names and subtitles are equal
        {{precomposed, nullptr}, {otherName, nullptr}, false},
    };
    // Both directions are tried, so equality must be symmetric. Hashes are compared for equal
    // pairs, where they have to agree; unequal values may collide, so nothing is asked of them.
    // The accent pair means that hashing has to treat both spellings alike, as equality does.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
        if (c.equal) {
            EXPECT_EQ(std::hash<Value>()(c.a), std::hash<Value>()(c.b));
        }
    }
}

// The two halves of a creation, the group and the device list, fail separately: a devices file
// that cannot be parsed costs the device information and leaves the group to be reported without
// an alert.
TEST_F(CreateGroupTest, AFailedDeviceFetchStillReportsTheGroup) {
    writeDevices("{not json");
    model->createGroup();
    // Checked before the scheduler has run, so the flag must be set within createGroup() itself
    // and not in a later turn.
    EXPECT_TRUE(model->isCreatingGroup.get());
    scheduler.runUntilIdle();
    ASSERT_EQ(manager->requests.size(), 1u);
    EXPECT_EQ(manager->requests[0].first, "Family");
    // The current user is not part of the request; the manager receives the added members alone.
    EXPECT_EQ(manager->requests[0].second, std::vector<VXGroupMember>{member("bob@example.com")});
    EXPECT_TRUE(model->isCreatingGroup.get());  // the group is not there yet

    manager->answer(family());
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->isCreatingGroup.get());
    ASSERT_TRUE(model->groupAndDeviceSharingAvailability.get());
    EXPECT_EQ(model->groupAndDeviceSharingAvailability.get()->group, family());
    // Null stands for a failed fetch. A fetch that succeeds and finds no devices gives an object
    // with empty lists instead.
    EXPECT_EQ(model->groupAndDeviceSharingAvailability.get()->deviceSharingAvailability, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests for a prefix, so the wording of the underlying error that
    // follows is left open.
    EXPECT_EQ(errors[0].rfind("Failed to get device list with error: ", 0), 0u) << errors[0];
    EXPECT_FALSE(model->groupCreationFailureAlertPresented.get());
}

TEST_F(CreateGroupTest, DevicesAreSplitByAvailability) {
    // Both devices carry the same current date, so the split cannot come from one being older than
    // the other; it must follow from the fields that differ, such as the system name and version.
    const std::string now = outside::Date::now().iso8601();
    writeDevices(R"({"devices": [{"displayName": "Laptop", "modelCode": "Laptop3,1", "operatingSystemName": "halvoOS", "operatingSystemVersion": "14.2", "lastUpdated": ")" + now +
                 R"("}, {"displayName": "Old Phone", "modelCode": "Phone12,1", "operatingSystemName": "brisOS", "operatingSystemVersion": "16.7", "lastUpdated": ")" + now + R"("}]})");
    model->createGroup();
    scheduler.runUntilIdle();
    manager->answer(family());
    scheduler.runUntilIdle();
    ASSERT_TRUE(model->groupAndDeviceSharingAvailability.get());
    auto devices = model->groupAndDeviceSharingAvailability.get()->deviceSharingAvailability;
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->devicesWithSharingAvailable().size(), 1u);
    EXPECT_EQ(devices->devicesWithSharingAvailable()[0]->deviceName(), "Laptop");
    ASSERT_EQ(devices->devicesWithSharingUnavailable().size(), 1u);
    EXPECT_EQ(devices->devicesWithSharingUnavailable()[0]->deviceName(), "Old Phone");
    EXPECT_TRUE(errors.empty());
}

// The device fetch succeeds here, as the user is signed in and no devices file exists. The single
// logged error is therefore the creation's own, and the result stays unset although the device
// half was available.
TEST_F(CreateGroupTest, AFailedCreationShowsTheAlertOnceTheFetchHasEnded) {
    model->createGroup();
    scheduler.runUntilIdle();
    manager->answer(outside::Error("com.example.groups", 7));
    scheduler.runUntilIdle();
    EXPECT_FALSE(model->isCreatingGroup.get());
    EXPECT_TRUE(model->groupCreationFailureAlertPresented.get());
    ASSERT_TRUE(model->groupCreationFailureError.get());
    EXPECT_TRUE(model->groupCreationFailureError.get()->is("com.example.groups", 7));
    EXPECT_FALSE(model->groupAndDeviceSharingAvailability.get());
    ASSERT_EQ(errors.size(), 1u);
    // The logged text ends with the error's domain and code, 7 being the code given to answer()
    // above.
    EXPECT_EQ(errors[0], "Unable to create shared vorerodid group. com.example.groups 7");
}

TEST_F(CreateGroupTest, TheNameAndTheMembersSentAreThoseOfOneMoment) {
    model->createGroup();
    // An edit queued right behind the creation's start.
    outside::dispatch::Queue::main()->async([this] {
        model->groupName.set("Renamed");
        model->addedGroupMembers.set({member("cy@example.com")});
    });
    scheduler.runUntilIdle();
    ASSERT_EQ(manager->requests.size(), 1u);
    EXPECT_EQ(manager->requests[0].first, "Family");
    EXPECT_EQ(manager->requests[0].second, std::vector<VXGroupMember>{member("bob@example.com")});
    // Lets the creation finish, which also releases the completion held by the manager.
    manager->answer(family());
    scheduler.runUntilIdle();
}

TEST(CreateGroupMembers, AnEmptyHandleIsAskedAboutLikeAnyOther) {
    struct Records final : VXGroupMembersProvider {
        VXGroupMember currentUserGroupMember() const override { return member("ann@example.com", true); }
        // Returns a record for whatever it is asked, the empty string included, so one added
        // member proves that the model did not filter the empty handle out beforehand.
        std::vector<VXGroupMember> groupMembers(const std::string& handle) const override { return {member(handle.c_str())}; }
    };
    auto model = VXCreateGroupViewModel::make(std::make_shared<Records>(), nullptr, "", {});
    model->addMembers({VXUserHandle{""}});
    ASSERT_EQ(model->addedGroupMembers.get().size(), 1u) << "the provider's record of the handle is taken";
    EXPECT_EQ(model->addedGroupMembers.get()[0].handle.rawValue, "");
}

// Trace of the six handles: ann is the user and bob is listed, so both are skipped; cy is added,
// and its repeat is skipped because it is listed by then; nobody gives no record; two gives two
// records, both kept although their handles are equal. The list ends as bob, cy, two, two.
TEST(CreateGroupMembers, AddingSkipsListedHandlesAndTakesEveryRecordOfANewOne) {
    // "two@…" names two people (a contact group, say); "nobody@…" names none.
    // The handles the model asks about are recorded; the user is the provider's current user.
    struct Records final : VXGroupMembersProvider {
        VXGroupMember currentUserGroupMember() const override { return member("ann@example.com", true); }
        std::vector<VXGroupMember> groupMembers(const std::string& handle) const override {
            asked.push_back(handle);
            if (handle == "nobody@example.com") return {};
            if (handle == "two@example.com") return {member("two@example.com"), member("two@example.com")};
            return {member(handle.c_str())};
        }
        // Mutable because groupMembers() is const in the interface, yet the double has to record
        // the calls.
        mutable std::vector<std::string> asked;
    };
    auto provider = std::make_shared<Records>();
    auto model = VXCreateGroupViewModel::make(provider, nullptr, "", {member("bob@example.com")});
    EXPECT_EQ(model->membersProvider(), provider);
    EXPECT_EQ(model->currentUser().handle.rawValue, "ann@example.com") << "the primary account's member";
    EXPECT_EQ(model->currentUser().permissionLevel, VXGroupMember::PermissionLevel::owner);
    int publications = 0;
    // Observed after make(), so the entry given at creation is not counted.
    auto counting = model->addedGroupMembers.observe([&](const auto&, const auto&) { ++publications; });

    model->addMembers({VXUserHandle{"ann@example.com"}, VXUserHandle{"bob@example.com"}, VXUserHandle{"cy@example.com"},
                       VXUserHandle{"cy@example.com"}, VXUserHandle{"nobody@example.com"}, VXUserHandle{"two@example.com"}});
    std::vector<std::string> handles;
    for (const auto& m : model->addedGroupMembers.get()) handles.push_back(m.handle.rawValue);
    EXPECT_EQ(handles, (std::vector<std::string>{"bob@example.com", "cy@example.com", "two@example.com", "two@example.com"}));
    EXPECT_EQ(publications, 3) << "one publication per handle asked about, also one that names nobody";
    EXPECT_EQ(provider->asked, (std::vector<std::string>{"cy@example.com", "nobody@example.com", "two@example.com"})) << "each new handle once";
    for (std::size_t i = 0; i < model->addedGroupMembers.get().size(); ++i) {
        if (i == 0) continue;  // bob was listed at creation
        EXPECT_EQ(model->addedGroupMembers.get()[i].permissionLevel, VXGroupMember::PermissionLevel::readWrite)
            << "a new member is a read-write participant, whatever level the provider's record has";
    }

    const auto members = model->groupMembers();
    // The user and the four added entries; the user is put in front by groupMembers() and is not
    // in the added list itself.
    ASSERT_EQ(members.size(), 5u);
    EXPECT_TRUE(members[0].isCurrentUser) << "the user comes first";
    EXPECT_EQ(members[0].permissionLevel, VXGroupMember::PermissionLevel::owner);
}

TEST(CreateGroupMembers, RemovingAndChangingPermissionsTouchOnlyTheAddedMembers) {
    auto editor = [](const char* handle) {
        auto m = member(handle);
        m.permissionLevel = VXGroupMember::PermissionLevel::readWrite;
        return m;
    };
    // bob is listed twice on purpose: a permission change stops at the first match, at index 0,
    // while a removal takes out both entries and leaves cy alone.
    auto model = VXCreateGroupViewModel::make(nullptr, member("ann@example.com", true), "",
                                              {editor("bob@example.com"), editor("cy@example.com"), editor("bob@example.com")});
    model->updatePermission(VXUserHandle{"bob@example.com"}, VXGroupMember::PermissionLevel::readOnly);
    EXPECT_EQ(model->addedGroupMembers.get()[0].permissionLevel, VXGroupMember::PermissionLevel::readOnly);
    EXPECT_EQ(model->addedGroupMembers.get()[2].permissionLevel, VXGroupMember::PermissionLevel::readWrite) << "only the first entry changes";
    // The user is not in the added list, so this handle matches nothing and the owner level stays.
    model->updatePermission(VXUserHandle{"ann@example.com"}, VXGroupMember::PermissionLevel::readOnly);
    EXPECT_EQ(model->currentUser().permissionLevel, VXGroupMember::PermissionLevel::owner);

    const auto before = model->addedGroupMembers.get();
    int publications = 0;
    auto counting = model->addedGroupMembers.observe([&](const auto&, const auto&) { ++publications; });
    model->removeMember(VXUserHandle{"zed@example.com"});
    EXPECT_EQ(model->addedGroupMembers.get(), before);
    EXPECT_EQ(publications, 1) << "published once although nothing matched";
    model->removeMember(VXUserHandle{"bob@example.com"});
    ASSERT_EQ(model->addedGroupMembers.get().size(), 1u);
    EXPECT_EQ(model->addedGroupMembers.get()[0].handle.rawValue, "cy@example.com");
}

TEST(CreateGroupMembers, UnsavedChangesAreATypedNameOrAnAddedMember) {
    struct Case {
        const char* name;
        std::vector<VXGroupMember> members;
        bool unsaved;
    };
    // Three spaces count as a typed name, so the check is for an empty string without trimming.
    // The first row still has a current user, who does not count as a change.
    const Case cases[] = {
        {"", {}, false},
        {"   ", {}, true},
        {"Family", {}, true},
        {"", {member("bob@example.com")}, true},
    };
    for (const auto& c : cases) {
        auto model = VXCreateGroupViewModel::make(nullptr, member("ann@example.com", true), c.name, c.members);
        EXPECT_EQ(model->hasUnsavedChanges(), c.unsaved) << "'" << c.name << "' with " << c.members.size();
    }
}
