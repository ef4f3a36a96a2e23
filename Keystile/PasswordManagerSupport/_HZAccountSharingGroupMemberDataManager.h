// What the password manager knows about the people of shared password groups, as far as the
// user's contacts tell it: so far, the contact behind a messaging handle.
//
// Contacts found are kept per handle for the manager's life, so asking again about the same
// handle does not read the contacts again (a handle not found is asked again each time, since
// the user may have added the person meanwhile).
//
// Thread-safe: the cache is guarded by a mutex; lookups read the contacts on the caller's
// thread.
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

private:
    std::shared_ptr<outside::contacts::ContactStore> contacts_;
    std::mutex mutex_;
    std::map<std::string, outside::contacts::Contact, std::less<>> found_;
};
