/*
 * Looks up contacts in one contact store, by identifier or by handle, and builds contacts from a
 * user identity without touching the store. Both lookups separate two outcomes: an error when the
 * store fails, and an empty optional when nothing matches. A lookup by identifier copies only the
 * requested fields, while a lookup by handle passes on the store's answer as it is.
 */
#include "Outside/Marrowin/Contacts/KRTContactStoreManager.h"

#include <algorithm>

std::shared_ptr<KRTContactStoreManager> KRTContactStoreManager::sharedContactStoreManager() {
    // A function-local static is initialized once, even when several threads make the first call
    // together.
    static const auto manager = std::make_shared<KRTContactStoreManager>(outside::contacts::ContactStore::defaultStore());
    return manager;
}

KRTContactStoreManager::KRTContactStoreManager(std::shared_ptr<outside::contacts::ContactStore> store) : store_(std::move(store)) {}

outside::Result<std::optional<outside::contacts::Contact>> KRTContactStoreManager::unifiedContactWithIdentifier(
    const std::string& identifier, const std::vector<std::string>& keysToFetch) const {
    auto list = store_->contactList();
    if (!list) return list.error();
    // An empty identifier matches nothing, not even a stored contact whose own identifier is
    // empty.
    auto found = std::find_if(list->contacts.begin(), list->contacts.end(),
                              [&](const outside::contacts::Contact& c) { return !identifier.empty() && c.identifier == identifier; });
    if (found == list->contacts.end()) return std::optional<outside::contacts::Contact>();
    auto wanted = [&](const char* key) { return std::find(keysToFetch.begin(), keysToFetch.end(), key) != keysToFetch.end(); };
    // Fields not asked for keep their defaults, so a caller cannot tell them from fields that are
    // empty in the store. The identifier is copied regardless of the keys.
    outside::contacts::Contact contact;
    contact.identifier = found->identifier;
    if (wanted(KRTContactGivenNameKey)) contact.givenName = found->givenName;
    if (wanted(KRTContactFamilyNameKey)) contact.familyName = found->familyName;
    if (wanted(KRTContactEmailAddressesKey)) contact.emailAddresses = found->emailAddresses;
    if (wanted(KRTContactPhoneNumbersKey)) contact.phoneNumbers = found->phoneNumbers;
    return std::optional<outside::contacts::Contact>(std::move(contact));
}

// The identifier is left unset, and empty addresses or numbers are skipped so that the lists hold
// no blank entries.
outside::contacts::Contact KRTContactStoreManager::temporaryContactForIdentity(const QSUserIdentity& identity) const {
    outside::contacts::Contact contact;
    contact.givenName = identity.givenName;
    contact.familyName = identity.familyName;
    if (!identity.lookupInfo.emailAddress.empty()) contact.emailAddresses.push_back(identity.lookupInfo.emailAddress);
    if (!identity.lookupInfo.phoneNumber.empty()) contact.phoneNumbers.push_back(identity.lookupInfo.phoneNumber);
    return contact;
}

outside::Result<std::optional<outside::contacts::Contact>> KRTContactStoreManager::contactForHandle(const std::string& handle) const {
    return store_->firstContactMatchingHandle(handle);
}
