/*
 * Answers autocompletion requests from a contact store, either directly or through a delayed fetch
 * on the main queue. Both ways go through fetchBatches, which builds contacts, groups and
 * predictions in that order; the direct fetch joins them, while the scheduled one passes them to a
 * delivery step that requeues itself for each later batch. Cancellation and the delegate's
 * lifetime are checked again at every turn, so either can end a fetch midway. Addresses are
 * compared by normalized handle, so one written in two ways counts as the same.
 */
#include "Outside/Contacts/ContactAutocompleteStore.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Outside/Contacts/ContactStore.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::contacts {

namespace {

// Lowercases byte by byte; taking each char as unsigned keeps the argument within the range
// tolower accepts.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The needle must already be lowercased, since only the haystack is converted here. An empty
// needle is found in every text, which the suggestions made before typing rely on.
bool contains(std::string_view haystack, const std::string& loweredNeedle) {
    return lowered(haystack).find(loweredNeedle) != std::string::npos;
}

// Strips spaces and tabs only. For "  ann " the first kept index is 2 and the last is 4, so
// substr(2, 3) gives "ann"; a blank text gives an empty one.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The blank goes in only when both names are present, so a contact with one name has no stray
// space to show or match.
std::string displayName(const Contact& contact) {
    return contact.givenName + (contact.givenName.empty() || contact.familyName.empty() ? "" : " ") + contact.familyName;
}

}  // namespace

ContactAutocompleteStore::ContactAutocompleteStore(std::shared_ptr<ContactStore> contacts)
    : contacts_(contacts ? std::move(contacts) : ContactStore::defaultStore()) {}

std::shared_ptr<ContactAutocompleteRequestHandle> ContactAutocompleteStore::scheduleFetchRequest(
    ContactAutocompleteFetchRequest request, std::weak_ptr<ContactAutocompleteFetchDelegate> delegate) {
    auto handle = std::make_shared<ContactAutocompleteRequestHandle>(std::move(request));
    // The store may go before the fetch runs: the work keeps only what it reads.
    auto contacts = contacts_;
    // The interval is read now, so changing it later doesn't affect fetches already scheduled. The
    // closure shares the handle with the caller, which is how a later cancel reaches it.
    dispatch::Queue::main()->after(fetchCoalescingInterval, [handle, contacts, delegate = std::move(delegate)] {
        // Checked before the contacts are read, so a request cancelled within the interval costs
        // no lookup.
        if (handle->isCancelled()) return;
        auto target = delegate.lock();
        if (!target) return;
        // A temporary store over the same contacts does the lookup, since the one that scheduled
        // it may no longer exist.
        auto batches = ContactAutocompleteStore(contacts).fetchBatches(handle->request());
        if (!batches) {
            // A failure ends the fetch here: the delegate gets neither results nor a finish call.
            target->didFailFetch(batches.error());
            return;
        }
        deliver(handle, delegate, std::move(*batches), 0);
    });
    return handle;
}

void ContactAutocompleteStore::deliver(const std::shared_ptr<ContactAutocompleteRequestHandle>& handle,
                                       const std::weak_ptr<ContactAutocompleteFetchDelegate>& delegate,
                                       std::vector<std::vector<ContactAutocompleteResult>> batches, std::size_t next) {
    // Repeated on each turn, because the delegate may have cancelled the handle or gone away since
    // the previous batch.
    if (handle->isCancelled()) return;
    auto target = delegate.lock();
    if (!target) return;
    while (next < batches.size() && batches[next].empty()) ++next;
    // Reached also when every batch is empty, so a fetch without results still finishes. With
    // batch sizes 0, 2, 0 the first turn skips to index 1 and delivers it; the second starts at 2,
    // skips to 3 and finishes.
    if (next == batches.size()) {
        target->didFinishFetch(handle);
        return;
    }
    // The batch must be handed over before the vector is moved into the next turn's closure below.
    target->didReceiveResults(handle, batches[next]);
    // Each later batch, and the end, comes in a turn of its own: a newer request made
    // meanwhile cancels what is left.
    dispatch::Queue::main()->async([handle, delegate, batches = std::move(batches), next]() mutable {
        deliver(handle, delegate, std::move(batches), next + 1);
    });
}

Result<std::vector<ContactAutocompleteResult>> ContactAutocompleteStore::fetch(const ContactAutocompleteFetchRequest& request) const {
    auto batches = fetchBatches(request);
    if (!batches) return batches.error();
    std::vector<ContactAutocompleteResult> out;
    // Appending in batch order keeps contacts ahead of groups, and groups ahead of predictions.
    for (auto& batch : *batches) out.insert(out.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    return out;
}

Result<std::vector<std::vector<ContactAutocompleteResult>>> ContactAutocompleteStore::fetchBatches(
    const ContactAutocompleteFetchRequest& request) const {
    std::vector<ContactAutocompleteResult> found, groups, predicted;
    // The text is looked up without the spaces around it.
    const std::string searched = trimmed(request.searchString);
    // Blank text yields three empty batches without reading the contacts; otherwise the empty
    // needle would match everything.
    if (!searched.empty()) {
        if (request.includeContacts) {
            auto matched = matching(searched, request.alreadyChosenAddresses);
            if (!matched) return matched.error();
            found = std::move(*matched);
        }
        // Groups and predictions share one reading of the list, skipped when neither is asked for;
        // a failed reading fails the whole request, even if contacts were already matched.
        if (request.includeGroups || request.includePredictions) {
            auto list = contacts_->contactList();
            if (!list) return list.error();
            if (request.includeGroups) {
                const std::string needle = lowered(searched);
                for (const auto& group : list->groups) {
                    if (!contains(group.name, needle)) continue;
                    ContactAutocompleteResult result;
                    result.resultType = ContactAutocompleteResult::Type::group;
                    result.identifier = group.identifier;
                    result.displayName = group.name;
                    result.countryCode = list->countryCode;
                    // Captures the contacts and the group's identifier rather than its members, so
                    // they are looked up afresh on each call and the result stays usable after
                    // this store is gone.
                    result.membersReader = [contacts = contacts_, id = group.identifier] { return groupMembers(*contacts, id); };
                    groups.push_back(std::move(result));
                }
            }
            if (request.includePredictions) {
                // Must run before found is moved into the batches, as the prediction is compared
                // with it. When contacts aren't included found is empty, so a contact's own
                // address can still be predicted.
                if (auto guess = prediction(request.searchString, list->countryCode, request.alreadyChosenAddresses, found))
                    predicted.push_back(std::move(*guess));
            }
        }
    }
    // There are always three batches, empty or not, so a batch's index tells its kind.
    std::vector<std::vector<ContactAutocompleteResult>> batches;
    batches.push_back(std::move(found));
    batches.push_back(std::move(groups));
    batches.push_back(std::move(predicted));
    return batches;
}

Result<std::vector<ContactAutocompleteResult>> ContactAutocompleteStore::groupMembers(const ContactStore& contacts, const std::string& groupID) {
    auto list = contacts.contactList();
    if (!list) return list.error();
    for (const auto& group : list->groups) {
        if (group.identifier != groupID) continue;
        std::vector<ContactAutocompleteResult> members;
        for (const auto& id : group.memberIdentifiers) {
            const auto* contact = list->contact(id);
            // A member identifier with no contact in the list is passed over rather than failing
            // the group.
            if (!contact) continue;
            ContactAutocompleteResult member;
            member.identifier = contact->identifier;
            member.displayName = displayName(*contact);
            member.countryCode = list->countryCode;
            if (!contact->emailAddresses.empty()) {
                member.address = contact->emailAddresses.front();
                member.addressType = ContactAutocompleteResult::AddressType::email;
            } else if (!contact->phoneNumbers.empty()) {
                member.address = contact->phoneNumbers.front();
                member.addressType = ContactAutocompleteResult::AddressType::phoneNumber;
            } else {
                continue;  // nobody to reach
            }
            members.push_back(std::move(member));
        }
        return members;
    }
    // Reached only when no group has the identifier; a group whose members can't be reached
    // returns an empty list instead.
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::Malformed), "The contact group is gone.");
}

std::optional<ContactAutocompleteResult> ContactAutocompleteStore::prediction(const std::string& searchString, const std::string& countryCode,
                                                                              const std::vector<std::string>& excluded,
                                                                              const std::vector<ContactAutocompleteResult>& offered) {
    const std::string text = trimmed(searchString);
    if (text.empty()) return std::nullopt;
    ContactAutocompleteResult result;
    result.displayName = text;
    result.address = text;
    result.countryCode = countryCode;
    std::optional<std::string> handle;
    // E-mail is tried first, and the handle that matched is kept for the comparisons below. Text
    // that is neither form, or too short a number, predicts nothing.
    if ((handle = normalizedEmailHandle(text))) {
        result.addressType = ContactAutocompleteResult::AddressType::email;
    } else if ((handle = normalizedPhoneHandle(text, countryCode)) && handle->size() >= kPredictedNumberMinimumLength) {
        result.addressType = ContactAutocompleteResult::AddressType::phoneNumber;
    } else {
        return std::nullopt;
    }
    // Tries both forms because an address here doesn't say which it is. The handle is known to be
    // set by now, so an address that fails to normalize can't compare equal to it.
    auto sameHandle = [&](const std::string& address) {
        return normalizedEmailHandle(address) == handle || normalizedPhoneHandle(address, countryCode) == handle;
    };
    if (std::any_of(excluded.begin(), excluded.end(), sameHandle)) return std::nullopt;
    // A contact's own address is offered with the contact's name.
    for (const auto& r : offered)
        if (!r.isGroup() && sameHandle(r.address)) return std::nullopt;
    return result;
}

Result<std::vector<ContactAutocompleteResult>> ContactAutocompleteStore::suggestions(const std::vector<std::string>& otherRecipients) const {
    // An empty text matches every name, leaving only the exclusions to filter addresses.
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
    // Each excluded address is entered as written in lowercase and under whichever handles it
    // normalizes to; the written form still covers one that has no handle.
    for (const auto& address : excluded) {
        chosen.insert(lowered(address));
        if (auto handle = normalizedEmailHandle(address)) chosen.insert(*handle);
        if (auto handle = normalizedPhoneHandle(address, list->countryCode)) chosen.insert(*handle);
    }
    for (const auto& contact : list->contacts) {
        const std::string name = displayName(contact);
        // Worked out once per contact: a matching name brings in all its addresses, otherwise each
        // address must contain the text itself.
        const bool nameMatches = contains(name, needle);
        auto add = [&](const std::string& address, ContactAutocompleteResult::AddressType type) {
            if (!nameMatches && !contains(address, needle)) return;
            auto handle = type == ContactAutocompleteResult::AddressType::email ? normalizedEmailHandle(address)
                                                                                : normalizedPhoneHandle(address, list->countryCode);
            // The set isn't extended with what is added, so an address held by two contacts is
            // suggested once for each.
            if (chosen.count(lowered(address)) || (handle && chosen.count(*handle))) return;
            ContactAutocompleteResult result;
            result.identifier = contact.identifier;
            result.displayName = name;
            result.address = address;
            result.addressType = type;
            result.countryCode = list->countryCode;
            out.push_back(std::move(result));
        };
        // E-mail addresses come before phone numbers within a contact, and contacts keep the
        // list's order.
        for (const auto& address : contact.emailAddresses) add(address, ContactAutocompleteResult::AddressType::email);
        for (const auto& number : contact.phoneNumbers) add(number, ContactAutocompleteResult::AddressType::phoneNumber);
    }
    return out;
}

}  // namespace outside::contacts
