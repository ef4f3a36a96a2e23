/*
 * Exercises the JSON file behind local sharing groups: what a read gives when the file is absent,
 * partly odd or broken, and what creating and removing do to it. The fixture gives each test a
 * fresh temporary directory and puts the file in a subdirectory that does not exist yet, so a test
 * that writes its own text has to make that directory first. Reads and writes share the one file,
 * which is why a failed read must also stop both writing calls.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/Model/LocalSharingGroups.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::lockwell::LocalSharingGroups;

namespace {

class LocalSharingGroupsTest : public ::testing::Test {
protected:
    // The temporary stream is flushed and closed at the end of the statement, so the text is on
    // disk before the next read. Without the parent directory the stream would fail without a
    // word.
    void write(const std::string& text) { std::ofstream(groups.file()) << text; }

    // Declared before `groups`, whose initializer needs its path: members are initialized in the
    // order of declaration.
    outside::testing::TemporaryDirectory directory;
    LocalSharingGroups groups{directory.path() / "sharing" / "groups.json"};
};

}  // namespace

TEST_F(LocalSharingGroupsTest, NoFileIsNoGroupsAndTheFileIsMadeOwnerOnly) {
    // An absent file is a successful read of no groups, kept apart from the error that a broken
    // file gives.
    ASSERT_TRUE(groups.groups());
    EXPECT_TRUE(groups.groups()->empty());
    VXGroupMember me;
    me.handle = VXUserHandle{"ada@example.com"};
    me.isCurrentUser = true;
    auto made = groups.create("Family", {me});
    ASSERT_TRUE(made);
    // The mask leaves the nine permission bits, so the comparison asks for exactly 0600: nothing
    // for the group or others.
    EXPECT_EQ(std::filesystem::status(groups.file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(*groups.groups(), std::vector<VXSharingGroup>{*made});
    EXPECT_EQ(made->members[0].displayName, "ada@example.com") << "a member without a name is shown by its handle";
}

TEST_F(LocalSharingGroupsTest, StoredCodesAreReadWithoutGrantingMoreThanTheyMean) {
    std::filesystem::create_directories(groups.file().parent_path());
    // Of the five entries the fourth has no handle and the fifth is no object, so three remain.
    // The level 7 and the text "owner" both fall back to read-only, and the status 9 to unknown.
    write(R"({"groups": [{"groupID": "g1", "displayName": "Club", "participants": [
        {"handle": "a@example.com", "permissionLevel": 2, "inviteStatus": 2, "isCurrentUser": true},
        {"handle": "b@example.com", "permissionLevel": 7, "inviteStatus": 9},
        {"handle": "c@example.com", "permissionLevel": "owner"},
        {"permissionLevel": 1},
        "not a participant"]}]})");
    auto read = groups.groups();
    ASSERT_TRUE(read) << read.error().debugDescription();
    ASSERT_EQ(read->size(), 1u);
    const auto& members = read->front().members;
    ASSERT_EQ(members.size(), 3u) << "entries without a handle are skipped";
    EXPECT_EQ(members[0].permissionLevel, VXGroupMember::PermissionLevel::owner);
    EXPECT_EQ(members[0].inviteStatus, VXGroupMember::InviteState::accepted);
    EXPECT_EQ(members[1].permissionLevel, VXGroupMember::PermissionLevel::readOnly);
    EXPECT_EQ(members[1].inviteStatus, VXGroupMember::InviteState::unknown);
    EXPECT_EQ(members[2].permissionLevel, VXGroupMember::PermissionLevel::readOnly);
}

TEST_F(LocalSharingGroupsTest, AFileThatDoesNotParseIsAnErrorAndIsNeverOverwritten) {
    std::filesystem::create_directories(groups.file().parent_path());
    // Broken JSON, a root that is no object, groups that are no array, and a group without its
    // identifier: one bad group fails the whole read.
    for (const char* text : {"{", "[]", R"({"groups": {}})", R"({"groups": [{"displayName": "no id"}]})"}) {
        write(text);
        EXPECT_FALSE(groups.groups()) << text;
        EXPECT_FALSE(groups.create("New", {})) << text;
        EXPECT_FALSE(groups.remove(KRTSavedAccount::GroupID{"g"})) << text;
        std::ifstream in(groups.file());
        // Comparing the whole content shows that neither refused call touched the file.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}
