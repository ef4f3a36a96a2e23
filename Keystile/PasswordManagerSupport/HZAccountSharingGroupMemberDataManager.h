// What the password manager knows about the people of shared password groups, as far as the
// user's contacts tell it: the contact behind a messaging handle, and the name of the member
// who contributed a shared account.
//
// Contacts found are kept per handle for the manager's life, so asking again about the same
// handle does not read the contacts again (a handle not found is asked again each time, since
// the user may have added the person meanwhile).
//
// Thread-safe: the cache is guarded by a mutex; lookups read the contacts on the caller's
// thread.
//
// The type keeps its name `_HZAccountSharingGroupMemberDataManager`; the header is public because
// the password manager and the agent ask it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Contacts/Contact.h"

namespace outside::contacts {
class ContactStore;
}

class _HZAccountSharingGroupMemberDataManager {
public:
    // The one manager of the process, over the user's contacts; made on first use.
    static const std::shared_ptr<_HZAccountSharingGroupMemberDataManager>& sharedManager();
    explicit _HZAccountSharingGroupMemberDataManager(std::shared_ptr<outside::contacts::ContactStore> contacts);

    // The first contact with this handle among its e-mail addresses (an e-mail handle) or
    // phone numbers (a "+" phone handle); nothing for an empty handle, no match, or contacts
    // that cannot be read.
    std::optional<outside::contacts::Contact> fetchContactForUserHandle(std::string_view handle);

    // The name of the group member who contributed a shared account. Participants are known
    // by their messaging handle; one the contacts name is called by that name, any other (or
    // none) "Unknown". Never empty.
    std::string displayNameForOriginalContributorParticipantID(const std::optional<std::string>& participantID,
                                                               std::string_view inGroupID);

private:
    std::shared_ptr<outside::contacts::ContactStore> contacts_;
    std::mutex mutex_;
    std::map<std::string, outside::contacts::Contact, std::less<>> found_;
};
