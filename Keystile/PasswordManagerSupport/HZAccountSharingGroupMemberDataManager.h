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

#include <cstdint>
#include <vector>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"
#include "Outside/Contacts/Contact.h"

namespace outside::contacts {
class ContactStore;
}

class _HZAccountSharingGroupMemberDataManager {
public:
    // A participant of a shared group as the group sharing knows it.
    struct Participant {
        std::string handle;
        std::int64_t permissionLevel = 0;
        std::int64_t inviteStatus = 0;
        std::optional<std::string> participantID;
        bool isCurrentUser = false;
    };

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

    // One member data per participant, in order: the handle, what may be done, the
    // invitation's state, and the names of the handle's contact when the contacts have one.
    std::vector<_HZAccountSharingGroupMemberData> groupMemberDataForGroupParticipants(const std::vector<Participant>& participants);
    // Participants made of members (their handle and permission level), for inviting them.
    static std::vector<Participant> VaultringSharingParticipantsFromGroupMembers(
        const std::vector<_HZAccountSharingGroupMemberData>& members);

    // The one-line "shared with" text of a group, from its participants (the current user
    // among them): the short names of up to three others, or how many there are.
    std::string groupMemberTableViewCellDescription(const std::vector<Participant>& participants);
    // The text for a group whose members (the current user included) the contacts do not name.
    static std::string subtitleForNumberOfGroupMembersNotSavedAsContacts(std::size_t count);

private:
    std::shared_ptr<outside::contacts::ContactStore> contacts_;
    std::mutex mutex_;
    std::map<std::string, outside::contacts::Contact, std::less<>> found_;
};
