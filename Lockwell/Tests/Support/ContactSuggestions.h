// Contact suggestions as the add-members tests make and read them: an e-mail suggestion for a
// name and an address, and the addresses of a list of suggestions in order; and the people
// they choose from: a contacts file and the group sharing's availability answers in a
// temporary directory, with a new add-members model over both.
#pragma once

#include <string>
#include <vector>

#include <memory>

#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/Tests/MemberDataManagerTesting.h"
#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"
#include "Outside/Contacts/ContactAutocompleteResult.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

namespace lockwell::testing {

inline outside::contacts::ContactAutocompleteResult emailSuggestion(std::string name, std::string address) {
    outside::contacts::ContactAutocompleteResult s;
    s.identifier = address;
    s.displayName = std::move(name);
    s.address = std::move(address);
    s.addressType = outside::contacts::ContactAutocompleteResult::AddressType::email;
    return s;
}

inline std::vector<std::string> suggestionAddresses(const std::vector<outside::contacts::ContactAutocompleteResult>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.address);
    return out;
}

struct AddGroupMembersPeople {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::contacts::ContactStore> contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    std::shared_ptr<VaultringSharingGroupManager> sharing = std::make_shared<VaultringSharingGroupManager>(dir / "availability.json");

    std::shared_ptr<VXAddGroupMembersViewModel> makeModel() const {
        return VXAddGroupMembersViewModel::make(HZAccountSharingGroupMemberDataManagerTesting::make(contacts), sharing);
    }
};

// Makes `address` a contact named `name` in the user's own contacts who can join a group, so
// that the add-members sheet over the shared managers suggests the person and lets them be
// added. Call it with the home directory overridden for the test.
inline void addContactWhoCanJoin(const std::string& name, const std::string& address) {
    auto contacts = outside::contacts::ContactStore::defaultStore();
    auto read = contacts->contactList();
    outside::contacts::ContactList list = read ? *read : outside::contacts::ContactList{};
    list.contacts.push_back({address, name, "", {address}, {}});
    ASSERT_TRUE(contacts->save(list));
    ASSERT_TRUE(VaultringSharingGroupManager::sharedManager()->setAvailability(address, true));
}

}  // namespace lockwell::testing
