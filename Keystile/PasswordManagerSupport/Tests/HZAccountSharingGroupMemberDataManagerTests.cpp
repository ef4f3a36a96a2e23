#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

#include <gtest/gtest.h>

#include "Outside/Contacts/ContactStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

TEST(AccountSharingGroupMemberData, FoundContactsAreKeptMissesAreAskedAgain) {
    outside::testing::TemporaryDirectory dir;
    auto contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    outside::contacts::ContactList list;
    list.countryCode = "1";
    list.contacts = {{"c1", "Ada", "Park", {"ada@example.com"}, {"415 555 0100"}}};
    ASSERT_TRUE(contacts->save(list));
    _HZAccountSharingGroupMemberDataManager manager(contacts);

    EXPECT_FALSE(manager.fetchContactForUserHandle(""));
    ASSERT_TRUE(manager.fetchContactForUserHandle("ada@example.com"));
    EXPECT_EQ(manager.fetchContactForUserHandle("+14155550100")->identifier, "c1");
    EXPECT_FALSE(manager.fetchContactForUserHandle("bo@example.com"));

    // Bo is added and Ada removed: Ada is still known from before, Bo is found now.
    list.contacts = {{"c2", "Bo", "", {"bo@example.com"}, {}}};
    ASSERT_TRUE(contacts->save(list));
    EXPECT_EQ(manager.fetchContactForUserHandle("ada@example.com")->identifier, "c1");
    EXPECT_EQ(manager.fetchContactForUserHandle("bo@example.com")->identifier, "c2");
}

TEST(AccountSharingGroupMemberData, ContributorsAreNamedByTheirContact) {
    outside::testing::TemporaryDirectory dir;
    auto contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    outside::contacts::ContactList list;
    list.contacts = {{"c1", "Ada", "Park", {"ada@example.com"}, {}}, {"c2", "", "", {"x@example.com"}, {}}};
    ASSERT_TRUE(contacts->save(list));
    _HZAccountSharingGroupMemberDataManager manager(contacts);
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"ada@example.com", "Ada Park"}, {"x@example.com", "Unknown"}, {"bo@example.com", "Unknown"}, {std::nullopt, "Unknown"}};
    for (const auto& [participant, name] : cases) {
        EXPECT_EQ(manager.displayNameForOriginalContributorParticipantID(participant, "family"), name) << participant.value_or("none");
    }
}
