// The least contacts autocompletion: a fetch request for the text being typed is scheduled on
// the main queue after the store's coalescing interval and answered from the contacts file
// (ContactStore), in this order, with what the request includes:
// - contacts: one suggestion per matching address; a contact matches when its name or one of
//   its addresses contains the text (without the spaces around it), case-insensitively;
// - groups: one group suggestion per contact group whose name contains the text; its members
//   (read from the file when asked, an error once the group is gone) are one suggestion per
//   member contact, for its first e-mail address, else its first phone number;
// - predictions: the typed text itself (trimmed) when it is a whole e-mail address or phone
//   number (at least 7 digits) that no contact suggestion above already offers.
// Addresses the request lists as already chosen are left out. Each of the three is delivered as
// a batch of its own. Cancelling the handle drops what the fetch has not delivered yet.
//
// Queue contract: the main queue. The delegate is held weakly and called on the main queue;
// a request whose delegate is gone, or that was cancelled, delivers nothing more.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Contacts/ContactAutocompleteResult.h"

namespace outside::contacts {

class ContactStore;

struct ContactAutocompleteFetchRequest {
    std::string searchString;
    // Addresses (e-mail addresses or handles) the user has already chosen.
    std::vector<std::string> alreadyChosenAddresses;
    // What is looked up: the search type code and the sources. This store has contacts, their
    // groups and predictions; the other sources add nothing here.
    int searchType = 0;
    bool includeContacts = true;
    bool includePredictions = false;
    bool includeGroups = false;
    bool includeRecents = false;
    bool includeSuggestions = false;
    bool includeLocalExtensions = false;
    bool includeDirectoryServers = false;
    bool includeCalendarServers = false;
};

// The cancellable handle of one scheduled fetch.
class ContactAutocompleteRequestHandle {
public:
    explicit ContactAutocompleteRequestHandle(ContactAutocompleteFetchRequest request) : request_(std::move(request)) {}
    const ContactAutocompleteFetchRequest& request() const { return request_; }
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    ContactAutocompleteFetchRequest request_;
    bool cancelled_ = false;
};

// What a scheduled fetch that was not cancelled tells its delegate, on the main queue: its
// results in batches (the contacts, then the groups, then the predictions, each batch only
// when it has results), then that it finished; or, when the contacts file cannot be read,
// that it failed.
class ContactAutocompleteFetchDelegate {
public:
    virtual ~ContactAutocompleteFetchDelegate() = default;
    virtual void didReceiveResults(const std::shared_ptr<ContactAutocompleteRequestHandle>& handle,
                                   const std::vector<ContactAutocompleteResult>& results) = 0;
    virtual void didFinishFetch(const std::shared_ptr<ContactAutocompleteRequestHandle>& handle) = 0;
    virtual void didFailFetch(const Error& error) = 0;
};

class ContactAutocompleteStore {
public:
    // Null: the user's contacts.
    explicit ContactAutocompleteStore(std::shared_ptr<ContactStore> contacts = nullptr);

    std::chrono::nanoseconds fetchCoalescingInterval{0};

    std::shared_ptr<ContactAutocompleteRequestHandle> scheduleFetchRequest(ContactAutocompleteFetchRequest request,
                                                                           std::weak_ptr<ContactAutocompleteFetchDelegate> delegate);

    // The suggestions for `request` now (what a scheduled fetch delivers, its batches joined).
    Result<std::vector<ContactAutocompleteResult>> fetch(const ContactAutocompleteFetchRequest& request) const;
    // The same, in the batches a scheduled fetch delivers: contacts, groups, predictions.
    Result<std::vector<std::vector<ContactAutocompleteResult>>> fetchBatches(const ContactAutocompleteFetchRequest& request) const;
    // Contacts to propose before anything is typed: every address of every contact, in the
    // contacts' order, leaving out `otherRecipients` (an address is left out too when it is the
    // same handle as one of them).
    Result<std::vector<ContactAutocompleteResult>> suggestions(const std::vector<std::string>& otherRecipients) const;

private:
    // A predicted phone number's handle is "+" and at least 7 digits.
    static constexpr std::size_t kPredictedNumberMinimumLength = 8;
    // Delivers the first non-empty batch from `next` on, and the rest in later turns; then
    // the end of the fetch.
    static void deliver(const std::shared_ptr<ContactAutocompleteRequestHandle>& handle,
                        const std::weak_ptr<ContactAutocompleteFetchDelegate>& delegate,
                        std::vector<std::vector<ContactAutocompleteResult>> batches, std::size_t next);
    static Result<std::vector<ContactAutocompleteResult>> groupMembers(const ContactStore& contacts, const std::string& groupID);
    static std::optional<ContactAutocompleteResult> prediction(const std::string& searchString, const std::string& countryCode,
                                                               const std::vector<std::string>& excluded,
                                                               const std::vector<ContactAutocompleteResult>& offered);

    // Every address whose contact's name or the address itself contains `text` (all when it
    // is empty), without the excluded addresses.
    Result<std::vector<ContactAutocompleteResult>> matching(const std::string& text, const std::vector<std::string>& excluded) const;

    std::shared_ptr<ContactStore> contacts_;
};

}  // namespace outside::contacts
