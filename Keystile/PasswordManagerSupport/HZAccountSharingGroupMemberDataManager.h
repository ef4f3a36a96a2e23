// What the password manager knows about the people of shared password groups, as far as the
// user's contacts tell it: the contact behind a messaging handle, and the name of the member
// who contributed a shared account.
//
// Contacts found are kept per handle for the manager's life, so asking again about the same
// handle does not read the contacts again (a handle not found is asked again each time, since
// the user may have added the person meanwhile).
//
// Thread-safe: the cache is guarded by a mutex; lookups read the contacts on the caller's
// thread, and the groups from the sharing-group provider.
//
// The type keeps its name `_HZAccountSharingGroupMemberDataManager`; the header is public because
// the password manager and the agent ask it.
#pragma once

#include <functional>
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
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

namespace outside::contacts {
class ContactStore;
}
namespace outside::vendoraccounts {
class VendorAccountStore;
}
namespace outside::imaging {
class Image;
}

class _HZAccountSharingGroupMemberDataManager {
public:
    // A participant of a shared group, and a group, as the sharing-group provider of the
    // browser's core library knows them.
    using Participant = KRTOngoingSharingGroupParticipant;
    using Group = KRTOngoingSharingGroup;

    // The one manager of the process, over the user's contacts and vendor account; made on
    // first use. The groups are the shared sharing-group provider's.
    static const std::shared_ptr<_HZAccountSharingGroupMemberDataManager>& sharedManager();
    // `groups`: the sharing-group provider asked for groups and the current user's identifier
    // (none: KRTOngoingSharingGroupProvider's shared provider).
    explicit _HZAccountSharingGroupMemberDataManager(std::shared_ptr<outside::contacts::ContactStore> contacts,
                                                     std::shared_ptr<KRTOngoingSharingGroupProvider> groups = nullptr,
                                                     std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts = nullptr);
    const std::shared_ptr<KRTOngoingSharingGroupProvider>& groupProvider() const { return groups_; }

    // The first contact with this handle among its e-mail addresses (an e-mail handle) or
    // phone numbers (a "+" phone handle); nothing for an empty handle, no match, or contacts
    // that cannot be read. More than one match is logged.
    std::optional<outside::contacts::Contact> fetchContactForUserHandle(std::string_view handle);

    // The name of the group member who contributed a shared account: the participant with
    // this identifier in the cached group (the current user by their own identifier), named as
    // its member data names it, "<name> (You)" for the current user. Nothing when the group or
    // the participant is not known (logged).
    std::optional<std::string> nameForOriginalContributorParticipantID(const std::optional<std::string>& participantID,
                                                                       std::string_view inGroupID);
    // The same, "Unknown" when nothing is known. Never empty.
    std::string displayNameForOriginalContributorParticipantID(const std::optional<std::string>& participantID,
                                                               std::string_view inGroupID);

    // The current user as a member, from the primary vendor account: its full name (and its
    // first word as the short name), its e-mail address as the handle, the user's own contact
    // and participant identifier. Nothing when no vendor account is signed in.
    std::optional<_HZAccountSharingGroupMemberData> groupMemberDataForPrimaryAccount();

    // One member data per participant, in order: the handle, what may be done, the
    // invitation's state, and the names of the handle's contact when the contacts have one.
    // The current user is described from the primary account (when one is signed in).
    std::vector<_HZAccountSharingGroupMemberData> groupMemberDataForGroupParticipants(const std::vector<Participant>& participants);
    // The member data of a group's participants, as above: empty for a group without any.
    std::vector<_HZAccountSharingGroupMemberData> groupMemberDataForGroup(const Group& group);
    // Participants made of members (their handle and permission level), for inviting them.
    static std::vector<Participant> VaultringSharingParticipantsFromGroupMembers(
        const std::vector<_HZAccountSharingGroupMemberData>& members);

    // Avatars, `diameter` points wide (members in lists: kMemberAvatarDiameter): a grey disc
    // with the initials of the contact (of the primary account's full name for its owner), or
    // with a person's outline when there is no contact or name. Drawn as vector images, so any
    // scale of the screen shows them sharp. (The contacts here hold no pictures, and the vendor
    // account keeps no profile picture.)
    static constexpr double kMemberAvatarDiameter = 37;
    static std::shared_ptr<outside::imaging::Image> avatarImageForContact(const std::optional<outside::contacts::Contact>& contact,
                                                                          double diameter);
    static std::shared_ptr<outside::imaging::Image> placeholderAvatarImageWithDiameter(double diameter);
    static std::shared_ptr<outside::imaging::Image> avatarImageForGroupMember(const _HZAccountSharingGroupMemberData& member,
                                                                              double diameter);
    std::shared_ptr<outside::imaging::Image> avatarImageForUserHandle(std::string_view handle, double diameter);
    std::shared_ptr<outside::imaging::Image> avatarImageForPrimaryAccountOwnerWithDiameter(double diameter);

private:
    std::optional<outside::contacts::Contact> contactForCurrentUser();

    std::shared_ptr<outside::contacts::ContactStore> contacts_;
    std::shared_ptr<KRTOngoingSharingGroupProvider> groups_;
    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts_;
    // Guards the found contacts and the revision of the contacts they were found in; a change
    // of the contacts empties them.
    mutable std::mutex mutex_;
    std::map<std::string, outside::contacts::Contact, std::less<>> found_;
    std::optional<std::string> foundRevision_;
};
