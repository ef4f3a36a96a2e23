#include "Keystile/PasswordManagerSupport/_HZAccountSharingGroupMemberDataManager.h"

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
