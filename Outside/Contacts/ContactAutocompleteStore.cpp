#include "Outside/Contacts/ContactAutocompleteStore.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Outside/Contacts/ContactStore.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::contacts {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(std::string_view haystack, const std::string& loweredNeedle) {
    return lowered(haystack).find(loweredNeedle) != std::string::npos;
}

}  // namespace

ContactAutocompleteStore::ContactAutocompleteStore(std::shared_ptr<ContactStore> contacts)
    : contacts_(contacts ? std::move(contacts) : ContactStore::defaultStore()) {}

std::shared_ptr<ContactAutocompleteRequestHandle> ContactAutocompleteStore::scheduleFetchRequest(
    ContactAutocompleteFetchRequest request, std::weak_ptr<ContactAutocompleteFetchDelegate> delegate) {
    auto handle = std::make_shared<ContactAutocompleteRequestHandle>(std::move(request));
    // The store may go before the fetch runs: the work keeps only what it reads.
    auto contacts = contacts_;
    dispatch::Queue::main()->after(fetchCoalescingInterval, [handle, contacts, delegate = std::move(delegate)] {
        if (handle->isCancelled()) return;
        auto target = delegate.lock();
        if (!target) return;
        target->autocompleteFetchDidFinish(handle, ContactAutocompleteStore(contacts).fetch(handle->request()));
    });
    return handle;
}

Result<std::vector<ContactAutocompleteResult>> ContactAutocompleteStore::fetch(const ContactAutocompleteFetchRequest& request) const {
    if (request.searchString.empty() || !request.includeContacts) return std::vector<ContactAutocompleteResult>{};
    return matching(request.searchString, request.alreadyChosenAddresses);
}

Result<std::vector<ContactAutocompleteResult>> ContactAutocompleteStore::suggestions(const std::vector<std::string>& otherRecipients) const {
    return matching("", otherRecipients);
}

Result<std::vector<ContactAutocompleteResult>> ContactAutocompleteStore::matching(const std::string& text,
                                                                                const std::vector<std::string>& excluded) const {
    std::vector<ContactAutocompleteResult> out;
    auto list = contacts_->contactList();
    if (!list) return list.error();
    const std::string needle = lowered(text);
    // An address is left out when it is written as an excluded one, or is the same person's
    // handle written otherwise (the excluded addresses are often handles: "+442079460000"
    // leaves out "020 7946 0000").
    std::set<std::string> chosen;
    for (const auto& address : excluded) {
        chosen.insert(lowered(address));
        if (auto handle = normalizedEmailHandle(address)) chosen.insert(*handle);
        if (auto handle = normalizedPhoneHandle(address, list->countryCode)) chosen.insert(*handle);
    }
    for (const auto& contact : list->contacts) {
        const std::string name = contact.givenName + (contact.givenName.empty() || contact.familyName.empty() ? "" : " ") + contact.familyName;
        const bool nameMatches = contains(name, needle);
        auto add = [&](const std::string& address, ContactAutocompleteResult::AddressType type) {
            if (!nameMatches && !contains(address, needle)) return;
            auto handle = type == ContactAutocompleteResult::AddressType::email ? normalizedEmailHandle(address)
                                                                                : normalizedPhoneHandle(address, list->countryCode);
            if (chosen.count(lowered(address)) || (handle && chosen.count(*handle))) return;
            ContactAutocompleteResult result;
            result.identifier = contact.identifier;
            result.displayName = name;
            result.address = address;
            result.addressType = type;
            result.countryCode = list->countryCode;
            out.push_back(std::move(result));
        };
        for (const auto& address : contact.emailAddresses) add(address, ContactAutocompleteResult::AddressType::email);
        for (const auto& number : contact.phoneNumbers) add(number, ContactAutocompleteResult::AddressType::phoneNumber);
    }
    return out;
}

}  // namespace outside::contacts
