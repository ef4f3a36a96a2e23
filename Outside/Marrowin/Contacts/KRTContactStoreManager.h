// The browser's way into the user's contacts for interface code: a contact by identifier with
// only the keys asked for, and a temporary contact (one not in the store) for a person known
// from a cloud share. Thread-safe: the store is read again on every question.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Contacts/Contact.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Nimbra/QSShareParticipant.h"

// Contact keys: the names of the `Contact` members a fetch fills (the identifier always is).
inline constexpr const char* KRTContactGivenNameKey = "givenName";
inline constexpr const char* KRTContactFamilyNameKey = "familyName";
inline constexpr const char* KRTContactEmailAddressesKey = "emailAddresses";
inline constexpr const char* KRTContactPhoneNumbersKey = "phoneNumbers";

class KRTContactStoreManager {
public:
    // Over the user's contact store.
    static std::shared_ptr<KRTContactStoreManager> sharedContactStoreManager();
    explicit KRTContactStoreManager(std::shared_ptr<outside::contacts::ContactStore> store);
    // The store itself, for a caller that reads the whole list (the user's own contact).
    const std::shared_ptr<outside::contacts::ContactStore>& contactStore() const { return store_; }

    // The contact with this identifier holding the members `keysToFetch` names; none when the
    // store has no such contact; the store's error when it cannot be read.
    outside::Result<std::optional<outside::contacts::Contact>> unifiedContactWithIdentifier(const std::string& identifier,
                                                                                          const std::vector<std::string>& keysToFetch) const;
    // The first contact one of whose addresses or phone numbers is this messaging handle; none
    // when the store has none; the store's error when it cannot be read.
    outside::Result<std::optional<outside::contacts::Contact>> contactForHandle(const std::string& handle) const;
    // A contact made from what the identity tells of the person (name, the address they were
    // invited at); it has no identifier, since the store does not hold it.
    outside::contacts::Contact temporaryContactForIdentity(const QSUserIdentity& identity) const;

private:
    std::shared_ptr<outside::contacts::ContactStore> store_;
};
