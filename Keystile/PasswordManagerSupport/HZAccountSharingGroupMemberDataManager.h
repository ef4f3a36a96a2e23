// What the password manager knows about the people of shared password groups, as far as the
// user's contacts tell it: the contact behind a messaging handle, and the name of the member
// who contributed a shared account.
//
// Contacts found are kept by their query (a phone number, an e-mail address or another handle)
// and the user's own contact once read, until the contacts change: the contact store's change
// notice (ContactStore::kDidChangeNotification, for saves in this process) and a changed
// revision of the stored contacts (saves by another process, seen at the next lookup) both run
// `_contactsUpdatedNotification`, which forgets them. A handle not found is asked again each
// time, since the user may have added the person meanwhile.
//
// Thread-safe: the kept contacts are guarded by a mutex; lookups read the contacts on the
// caller's thread, and the groups from the sharing-group provider.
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
#include "Outside/Contacts/AvatarRenderer.h"
#include "Outside/Contacts/Contact.h"
#include "Outside/Contacts/PersonNameFormatter.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

namespace outside {
struct Notification;
}
namespace outside::contacts {
class ContactStore;
}
namespace outside::vendoraccounts {
class ProfilePictureStore;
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

    // The one manager of the process, over the user's contacts (opened as the password manager
    // app) and vendor account; made on first use. The groups are the shared sharing-group
    // provider's.
    static const std::shared_ptr<_HZAccountSharingGroupMemberDataManager>& sharedManager();
    const std::shared_ptr<KRTOngoingSharingGroupProvider>& groupProvider() const { return groups_; }
    // The contacts, opened (for the shared manager) under the password manager app's identity.
    const std::shared_ptr<outside::contacts::ContactStore>& contactStore() const { return contacts_; }

    // The first contact matching the handle: by phone number for a phone number ("+" and its
    // calling code), else by e-mail address for an e-mail address, else by the handle itself
    // among either; nothing for an empty handle, no match, or contacts that cannot be read.
    // More than one match is logged.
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

    // The current user as a member, from the primary vendor account: the names the person-name
    // formatter makes of its name's parts, its user name (the e-mail address it signs in with)
    // as the handle, formatted for display, the user's own contact and participant identifier.
    // Nothing when no vendor account is signed in.
    std::optional<_HZAccountSharingGroupMemberData> groupMemberDataForPrimaryAccount();

    // One member data per participant, in order: the handle and its form for display, what may
    // be done, the invitation's state, and the names of the handle's contact when the contacts
    // have one.
    // The current user is described from the primary account (when one is signed in).
    std::vector<_HZAccountSharingGroupMemberData> groupMemberDataForGroupParticipants(const std::vector<Participant>& participants);
    // The member data of a group's participants, as above: empty for a group without any.
    std::vector<_HZAccountSharingGroupMemberData> groupMemberDataForGroup(const Group& group);
    // Participants made of members (their handle and permission level), for inviting them.
    static std::vector<Participant> VaultringSharingParticipantsFromGroupMembers(
        const std::vector<_HZAccountSharingGroupMemberData>& members);

    // Avatars, `diameter` points wide (members in lists: kMemberAvatarDiameter), drawn by the
    // contacts' avatar renderer in the rendering scope of the diameter (made once per diameter,
    // at the main screen's scale and the default writing direction): a contact's, or the
    // placeholder's for none. The primary account's owner shows the account's profile picture,
    // else the avatar of a contact made of the account's full name alone.
    static constexpr double kMemberAvatarDiameter = 37;
    std::shared_ptr<outside::imaging::Image> avatarImageForContact(const std::optional<outside::contacts::Contact>& contact, double diameter);
    std::shared_ptr<outside::imaging::Image> placeholderAvatarImageWithDiameter(double diameter);
    std::shared_ptr<outside::imaging::Image> avatarImageForGroupMember(const _HZAccountSharingGroupMemberData& member, double diameter);
    std::shared_ptr<outside::imaging::Image> avatarImageForUserHandle(std::string_view handle, double diameter);
    std::shared_ptr<outside::imaging::Image> avatarImageForPrimaryAccountOwnerWithDiameter(double diameter);

private:
    // Programs use the shared manager; tests make managers over stores of their own
    // (Tests/MemberDataManagerTesting.h). `groups`: none for KRTOngoingSharingGroupProvider's
    // shared provider.
    friend struct HZAccountSharingGroupMemberDataManagerTesting;
    _HZAccountSharingGroupMemberDataManager(std::shared_ptr<outside::contacts::ContactStore> contacts,
                                            std::shared_ptr<KRTOngoingSharingGroupProvider> groups,
                                            std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts);

    // What the contacts are asked for a handle.
    struct ContactQuery {
        enum class Kind { PhoneNumber, EmailAddress, Handle };
        Kind kind;
        std::string value;  // the phone or e-mail handle; the handle as given
        friend auto operator<=>(const ContactQuery&, const ContactQuery&) = default;
    };
    static ContactQuery contactQueryForHandle(std::string_view handle);
    static std::optional<std::string> _contactDisplayNameFromNameComponents(const outside::contacts::PersonNameComponents& components);
    static std::optional<std::string> _shortContactDisplayNameFromNameComponents(const outside::contacts::PersonNameComponents& components);
    // A phone number in the international form of the country it belongs to; an e-mail address
    // or other handle as it is; "" (logged) for an empty one.
    static std::string _formattedAddressForAddress(std::string_view address);
    std::optional<outside::contacts::Contact> _contactForCurrentUser();
    void _contactsUpdatedNotification(const outside::Notification& notification);
    // Runs `_contactsUpdatedNotification` when the stored contacts changed since last seen.
    void noticeChangedRevision();
    // The main screen's pixels per point (1 without a screen).
    static double _screenScale();
    std::shared_ptr<const outside::contacts::AvatarRenderingScope> _renderingScopeForDiameter(double diameter);

    std::shared_ptr<outside::contacts::ContactStore> contacts_;
    std::shared_ptr<KRTOngoingSharingGroupProvider> groups_;
    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts_;
    std::shared_ptr<outside::vendoraccounts::ProfilePictureStore> profilePictureStore_;
    outside::contacts::AvatarImageRenderer avatarImageRenderer_;
    // Guards the rendering scopes.
    std::mutex scopesMutex_;
    std::map<double, std::shared_ptr<const outside::contacts::AvatarRenderingScope>> avatarImageDiameterToRenderingScopes_;
    // Guards the kept contacts and the revision of the contacts they were read from.
    mutable std::mutex mutex_;
    std::map<ContactQuery, outside::contacts::Contact> contactsCache_;
    std::optional<outside::contacts::Contact> contactForCurrentUser_;
    bool contactForCurrentUserFetched_ = false;  // contactForCurrentUser_ holds the answer, present or not
    std::optional<std::string> seenRevision_;
    std::uint64_t contactsGeneration_ = 0;  // counts the changes heard
    outside::Subscription contactsChanged_;
};
