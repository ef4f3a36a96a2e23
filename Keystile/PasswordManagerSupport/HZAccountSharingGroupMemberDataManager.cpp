#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Keystile/PasswordManagerSupport/HZVaultringSharingExtras.h"
#include "Keystile/PasswordManagerSupport/_HZVaultringSharingExtras.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/WritingDirection.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Desktop/FamilyService.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Contacts/PersonNameFormatter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"
#include "Outside/VendorAccounts/ProfilePictureStore.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace {

// The password manager's own log handle, as the rest of its support code writes.
const outside::log::Handle& memberDataLog() { return KRTLog::vorerodid(); }

std::optional<std::string> nonEmpty(std::string text) { return text.empty() ? std::nullopt : std::optional(std::move(text)); }

// The parts of a name written whole: its first word, its last and what is between them.
outside::contacts::PersonNameComponents componentsOfFullName(std::string_view name) {
    outside::contacts::PersonNameComponents components;
    const auto first = name.find(' '), last = name.rfind(' ');
    components.givenName = std::string(name.substr(0, first));
    if (first == std::string_view::npos) return components;
    components.familyName = std::string(name.substr(last + 1));
    if (last > first) components.middleName = std::string(name.substr(first + 1, last - first - 1));
    return components;
}

// The parts of the account's name: its first, middle and last name, or for an account written
// with its full name alone, that name's words.
outside::contacts::PersonNameComponents nameComponentsOf(const outside::vendoraccounts::VendorAccount& account) {
    if (!account.firstName && !account.middleName && !account.lastName) return componentsOfFullName(account.fullName.value_or(std::string()));
    return {account.firstName.value_or(std::string()), account.middleName.value_or(std::string()), account.lastName.value_or(std::string()), {}};
}

}  // namespace

const std::shared_ptr<_HZAccountSharingGroupMemberDataManager>& _HZAccountSharingGroupMemberDataManager::sharedManager() {
    // Contact access runs under the password manager app's permission, whichever program asks.
    static const std::shared_ptr<_HZAccountSharingGroupMemberDataManager> manager(new _HZAccountSharingGroupMemberDataManager(
        outside::contacts::ContactStore::defaultStoreWithConfiguration({std::string(KRTTallykeepAppBundleIdentifier)}), nullptr,
        outside::vendoraccounts::VendorAccountStore::defaultStore()));
    return manager;
}

_HZAccountSharingGroupMemberDataManager::_HZAccountSharingGroupMemberDataManager(
    std::shared_ptr<outside::contacts::ContactStore> contacts, std::shared_ptr<KRTOngoingSharingGroupProvider> groups,
    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts)
    : contacts_(std::move(contacts)),
      groups_(groups ? std::move(groups) : KRTOngoingSharingGroupProvider::sharedProvider()),
      accounts_(std::move(accounts)),
      profilePictureStore_(accounts_ ? outside::vendoraccounts::ProfilePictureStore::forPrimaryAccount(accounts_) : nullptr) {
    seenRevision_ = contacts_ ? contacts_->revision() : std::nullopt;
    // Heard on the saving thread; the subscription ends with the manager.
    contactsChanged_ = outside::NotificationCenter::defaultCenter().addObserver(
        outside::contacts::ContactStore::kDidChangeNotification, nullptr, nullptr,
        [this](const outside::Notification& notification) { _contactsUpdatedNotification(notification); });
}

void _HZAccountSharingGroupMemberDataManager::_contactsUpdatedNotification(const outside::Notification&) {
    std::lock_guard lock(mutex_);
    contactForCurrentUser_.reset();
    contactForCurrentUserFetched_ = false;
    contactsCache_.clear();
    ++contactsGeneration_;
}

void _HZAccountSharingGroupMemberDataManager::noticeChangedRevision() {
    if (!contacts_) return;
    auto revision = contacts_->revision();
    {
        std::lock_guard lock(mutex_);
        if (revision == seenRevision_) return;
        seenRevision_ = std::move(revision);
    }
    // Another process saved them: the same as the change notice of a save here.
    _contactsUpdatedNotification(outside::Notification(outside::contacts::ContactStore::kDidChangeNotification));
}

std::optional<std::string> _HZAccountSharingGroupMemberDataManager::_contactDisplayNameFromNameComponents(
    const outside::contacts::PersonNameComponents& components) {
    return nonEmpty(outside::contacts::formattedPersonName(components, outside::contacts::PersonNameStyle::Default));
}

std::optional<std::string> _HZAccountSharingGroupMemberDataManager::_shortContactDisplayNameFromNameComponents(
    const outside::contacts::PersonNameComponents& components) {
    return nonEmpty(outside::contacts::formattedPersonName(components, outside::contacts::PersonNameStyle::Short));
}

std::string _HZAccountSharingGroupMemberDataManager::_formattedAddressForAddress(std::string_view address) {
    if (address.empty()) {
        memberDataLog().error("Received unexpected empty address for group member.");
        return {};
    }
    if (contactQueryForHandle(address).kind == ContactQuery::Kind::PhoneNumber) {
        if (auto formatted = outside::contacts::internationallyFormattedPhoneNumber(address, outside::contacts::isoCountryCodeForPhoneNumber(address)))
            return *formatted;
    }
    return std::string(address);
}

_HZAccountSharingGroupMemberDataManager::ContactQuery _HZAccountSharingGroupMemberDataManager::contactQueryForHandle(std::string_view handle) {
    // A phone number carries its own calling code ("+…" or "00…"): a handle has no region.
    if (handle.find('@') == std::string_view::npos) {
        if (auto phone = outside::contacts::normalizedPhoneHandle(handle, {})) return {ContactQuery::Kind::PhoneNumber, *phone};
    }
    if (auto email = outside::contacts::normalizedEmailHandle(handle)) return {ContactQuery::Kind::EmailAddress, *email};
    return {ContactQuery::Kind::Handle, std::string(handle)};
}

std::optional<outside::contacts::Contact> _HZAccountSharingGroupMemberDataManager::_contactForCurrentUser() {
    noticeChangedRevision();
    {
        std::lock_guard lock(mutex_);
        // Kept also when there is no such contact, or the store could not say: the contacts
        // are read again only after they change.
        if (contactForCurrentUserFetched_) return contactForCurrentUser_;
    }
    if (!contacts_) return std::nullopt;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = contactsGeneration_;
    }
    std::optional<outside::contacts::Contact> me;
    auto list = contacts_->contactList();
    if (!list) {
        memberDataLog().error("Failed to get contact for current user with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(list.error()))});
    } else if (const auto* found = list->me()) {
        me = *found;
    }
    std::lock_guard lock(mutex_);
    if (generation == contactsGeneration_) {
        contactForCurrentUser_ = me;
        contactForCurrentUserFetched_ = true;
    }
    return me;
}

std::optional<_HZAccountSharingGroupMemberData> _HZAccountSharingGroupMemberDataManager::groupMemberDataForPrimaryAccount() {
    auto account = accounts_ ? accounts_->primaryAccount() : std::nullopt;
    if (!account) return std::nullopt;
    _HZAccountSharingGroupMemberData member;
    const auto components = nameComponentsOf(*account);
    member.contactDisplayName = _contactDisplayNameFromNameComponents(components);
    member.shortContactDisplayName = _shortContactDisplayNameFromNameComponents(components);
    member.avatarImageForGroupMemberCell = avatarImageForPrimaryAccountOwnerWithDiameter(kMemberAvatarDiameter);
    member.contact = _contactForCurrentUser();
    member.isMeParticipant = true;
    member.handle = account->accountUserName();
    member.handleForDisplay = _formattedAddressForAddress(member.handle);
    member.participantID = groups_->currentUserParticipantID();
    return member;
}

std::optional<outside::contacts::Contact> _HZAccountSharingGroupMemberDataManager::fetchContactForUserHandle(std::string_view handle) {
    if (handle.empty()) {
        memberDataLog().error("Received unexpected empty handle for group member.");
        return std::nullopt;
    }
    if (!contacts_) return std::nullopt;
    const auto query = contactQueryForHandle(handle);
    noticeChangedRevision();
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (auto it = contactsCache_.find(query); it != contactsCache_.end()) return it->second;
        generation = contactsGeneration_;
    }
    // The contacts here are whole values: every key a contact view could need comes with them.
    auto list = contacts_->contactList();
    if (!list) {
        memberDataLog().error("Cannot read the contacts: {}", {outside::log::Pub(lumora_privacyPreservingDescription(list.error()))});
        return std::nullopt;
    }
    const auto matches = [&](const outside::contacts::Contact& contact) {
        switch (query.kind) {
        case ContactQuery::Kind::PhoneNumber:
            return std::ranges::any_of(contact.phoneNumbers, [&](const std::string& number) {
                return outside::contacts::normalizedPhoneHandle(number, list->countryCode) == query.value;
            });
        case ContactQuery::Kind::EmailAddress:
            return std::ranges::any_of(contact.emailAddresses,
                                       [&](const std::string& address) { return outside::contacts::normalizedEmailHandle(address) == query.value; });
        case ContactQuery::Kind::Handle:
            return std::ranges::find(contact.emailAddresses, query.value) != contact.emailAddresses.end() ||
                   std::ranges::find(contact.phoneNumbers, query.value) != contact.phoneNumbers.end();
        }
        return false;
    };
    std::vector<const outside::contacts::Contact*> found;
    for (const auto& contact : list->contacts)
        if (matches(contact)) found.push_back(&contact);
    if (found.empty()) return std::nullopt;
    if (found.size() > 1)
        memberDataLog().error("Found multiple contacts matching handle {}. Returning first match.", {outside::log::Priv(std::string(handle))});
    std::lock_guard lock(mutex_);
    // Contacts that changed while they were read are not kept.
    if (generation == contactsGeneration_) contactsCache_.emplace(query, *found.front());
    return *found.front();
}

std::optional<std::string> _HZAccountSharingGroupMemberDataManager::nameForOriginalContributorParticipantID(
    const std::optional<std::string>& participantID, std::string_view inGroupID) {
    auto group = groups_->cachedGroupWithID(inGroupID);
    if (!group) {
        memberDataLog().error("Failed to find group for group ID when looking up original contributor display name: {}",
                              {outside::log::Priv(inGroupID)});
        return std::nullopt;
    }
    const auto currentUserID = groups_->currentUserParticipantID();
    const Participant* contributor = nullptr;
    for (const auto& participant : group->participants) {
        const auto& identifier = participant.isCurrentUser ? currentUserID : participant.participantID;
        if (participantID && identifier == participantID) {
            contributor = &participant;
            break;
        }
    }
    if (!contributor) {
        memberDataLog().error("Failed to find original contributor while trying to get original contributor's name (participantID = {}).",
                              {outside::log::Priv(participantID.value_or(std::string()))});
        return std::nullopt;
    }
    const auto members = groupMemberDataForGroupParticipants({*contributor});
    if (members.empty()) return std::nullopt;
    if (contributor->isCurrentUser) return hz_localizedFormat("%@ (You)", {outside::Value(members.front().displayName())});
    return members.front().displayName();
}

std::string _HZAccountSharingGroupMemberDataManager::displayNameForOriginalContributorParticipantID(
    const std::optional<std::string>& participantID, std::string_view inGroupID) {
    if (auto name = nameForOriginalContributorParticipantID(participantID, inGroupID)) return *name;
    return hz_localizedString("Unknown");
}

std::vector<_HZAccountSharingGroupMemberData> _HZAccountSharingGroupMemberDataManager::groupMemberDataForGroup(const Group& group) {
    return groupMemberDataForGroupParticipants(group.participants);
}

std::vector<_HZAccountSharingGroupMemberData> _HZAccountSharingGroupMemberDataManager::groupMemberDataForGroupParticipants(
    const std::vector<Participant>& participants) {
    std::vector<_HZAccountSharingGroupMemberData> members;
    members.reserve(participants.size());
    for (const auto& participant : participants) {
        if (participant.isCurrentUser) {
            if (auto me = groupMemberDataForPrimaryAccount()) {
                me->groupPermissionLevel = participant.permissionLevel;
                me->inviteStatus = participant.inviteStatus;
                me->contact = _contactForCurrentUser();
                me->isMeParticipant = true;
                me->participantID = groups_->currentUserParticipantID();
                members.push_back(std::move(*me));
                continue;
            }
        }
        _HZAccountSharingGroupMemberData member;
        member.handle = participant.handle;
        member.handleForDisplay = _formattedAddressForAddress(participant.handle);
        member.groupPermissionLevel = participant.permissionLevel;
        member.inviteStatus = participant.inviteStatus;
        member.participantID = participant.participantID;
        member.isMeParticipant = participant.isCurrentUser;
        if (auto contact = fetchContactForUserHandle(participant.handle)) {
            const auto components = outside::contacts::PersonNameComponents::of(*contact);
            member.contactDisplayName = _contactDisplayNameFromNameComponents(components);
            member.shortContactDisplayName = _shortContactDisplayNameFromNameComponents(components);
            member.contact = std::move(contact);
        }
        member.avatarImageForGroupMemberCell = avatarImageForGroupMember(member, kMemberAvatarDiameter);
        members.push_back(std::move(member));
    }
    return members;
}

double _HZAccountSharingGroupMemberDataManager::_screenScale() { return outside::imaging::mainScreenBackingScaleFactor().value_or(1); }

std::shared_ptr<const outside::contacts::AvatarRenderingScope> _HZAccountSharingGroupMemberDataManager::_renderingScopeForDiameter(double diameter) {
    std::lock_guard lock(scopesMutex_);
    auto& scope = avatarImageDiameterToRenderingScopes_[diameter];
    if (!scope) {
        const bool rightToLeft = outside::defaultWritingDirectionForLanguage(std::nullopt) == outside::WritingDirection::RightToLeft;
        scope = outside::contacts::AvatarRenderingScope::scopeWithPointSize({diameter, diameter}, _screenScale(), rightToLeft, 0);
    }
    return scope;
}

std::shared_ptr<outside::imaging::Image> _HZAccountSharingGroupMemberDataManager::avatarImageForContact(
    const std::optional<outside::contacts::Contact>& contact, double diameter) {
    if (!contact) return placeholderAvatarImageWithDiameter(diameter);
    return avatarImageRenderer_.avatarImageForContacts({*contact}, *_renderingScopeForDiameter(diameter));
}

std::shared_ptr<outside::imaging::Image> _HZAccountSharingGroupMemberDataManager::placeholderAvatarImageWithDiameter(double diameter) {
    return avatarImageRenderer_.placeholderImageProvider().imageForSize({diameter, diameter}, _screenScale());
}

std::shared_ptr<outside::imaging::Image> _HZAccountSharingGroupMemberDataManager::avatarImageForGroupMember(
    const _HZAccountSharingGroupMemberData& member, double diameter) {
    return avatarImageForContact(member.contact, diameter);
}

std::shared_ptr<outside::imaging::Image> _HZAccountSharingGroupMemberDataManager::avatarImageForUserHandle(std::string_view handle,
                                                                                                          double diameter) {
    return avatarImageForContact(fetchContactForUserHandle(handle), diameter);
}

std::shared_ptr<outside::imaging::Image> _HZAccountSharingGroupMemberDataManager::avatarImageForPrimaryAccountOwnerWithDiameter(double diameter) {
    if (profilePictureStore_) {
        if (auto picture = profilePictureStore_->profilePicture()) return picture;
    }
    auto account = accounts_ ? accounts_->primaryAccount() : std::nullopt;
    // A contact made of the full name alone: its first word, its last and what is between.
    const auto components = componentsOfFullName(account && account->fullName ? *account->fullName : std::string());
    outside::contacts::Contact contact;
    contact.givenName = components.givenName;
    contact.middleName = components.middleName;
    contact.familyName = components.familyName;
    return avatarImageRenderer_.avatarImageForContacts({contact}, *_renderingScopeForDiameter(diameter));
}

void hz_getVaultringSharingParticipantsForFamilyMembersWithCompletionHandler(
    VaultringSharingGroupManager& manager, std::function<void(std::vector<VaultringSharingParticipant>)> completion) {
    using Participant = VaultringSharingParticipant;
    // The answers still outstanding (the family request counts as one) and the participants so
    // far, in the order the answers arrive; the last answer hands them over on the main queue.
    struct Collected {
        std::mutex mutex;
        std::vector<Participant> participants;
        std::atomic<int> outstanding{1};
        std::function<void(std::vector<Participant>)> completion;
        void answerDone(const std::shared_ptr<Collected>& self) {
            if (outstanding.fetch_sub(1) != 1) return;
            outside::dispatch::Queue::main()->async([self] {
                std::vector<Participant> participants;
                {
                    std::lock_guard lock(self->mutex);
                    participants = std::move(self->participants);
                }
                if (self->completion) self->completion(std::move(participants));
            });
        }
    };
    auto collected = std::make_shared<Collected>();
    collected->completion = std::move(completion);
    // The manager is asked after the family answers, when the caller's may be gone: the request
    // asks a copy of it (the same list and directory).
    auto sharing = std::make_shared<VaultringSharingGroupManager>(manager);
    outside::desktop::FamilyRequest().start([collected, sharing](outside::Result<outside::desktop::FamilyRecord> family) {
        if (!family) {
            memberDataLog().error("Failed to fetch FAKinring with error: {}", {outside::log::Pub(family.error().debugDescription())});
        } else {
            for (const auto& member : family->members) {
                // A member without a vendor account has no identifier to ask about: asking with
                // none would add a participant without a handle, whom no invitation reaches.
                if (member.isMe || !member.vendorAccountIdentifier) continue;
                collected->outstanding.fetch_add(1);
                const std::string identifier = *member.vendorAccountIdentifier;
                sharing->checkAvailabilityForHandle(identifier, [collected, identifier](bool available, std::optional<outside::Error> error) {
                    if (error) {
                        memberDataLog().error("Failed to check recipient eligibility for shared account groups with error: {}",
                                    {outside::log::Priv(error->debugDescription())});
                    }
                    // A yes counts also when it comes with an error.
                    if (available) {
                        Participant participant;
                        participant.handle = identifier;
                        participant.permissionLevel = 1;
                        std::lock_guard lock(collected->mutex);
                        collected->participants.push_back(std::move(participant));
                    }
                    collected->answerDone(collected);
                });
            }
        }
        collected->answerDone(collected);
    });
}

std::vector<_HZAccountSharingGroupMemberDataManager::Participant> _HZAccountSharingGroupMemberDataManager::VaultringSharingParticipantsFromGroupMembers(
    const std::vector<_HZAccountSharingGroupMemberData>& members) {
    std::vector<Participant> participants;
    for (const auto& member : members) {
        Participant participant;
        participant.handle = member.handle;
        participant.permissionLevel = member.groupPermissionLevel;
        participants.push_back(std::move(participant));
    }
    return participants;
}

std::string _hz_subtitleForNumberOfGroupMembersNotSavedAsContacts(unsigned count) {
    if (count <= 1) return hz_localizedString("Not shared with anyone");
    if (count == 2) return hz_localizedString("Shared with 1 person");
    return hz_localizedFormat("Shared with %zu people", {outside::Value(static_cast<std::uint64_t>(count - 1))});
}

std::string hz_groupMemberTableViewCellDescription(const VaultringSharingGroup& group) {
    return hz_groupMemberTableViewCellDescription(group, *_HZAccountSharingGroupMemberDataManager::sharedManager());
}

std::string hz_groupMemberTableViewCellDescription(const VaultringSharingGroup& group, _HZAccountSharingGroupMemberDataManager& manager) {
    if (group.participants.size() == 1) return hz_localizedString("Not shared with anyone");
    const auto members = manager.groupMemberDataForGroup(group);
    std::vector<outside::Value> names;
    for (const auto& member : members)
        if (!member.isMeParticipant && member.shortContactDisplayName) names.emplace_back(*member.shortContactDisplayName);
    // Everyone but the named and the current user (a list without the user counts no one for them).
    const bool listsMe = std::any_of(members.begin(), members.end(), [](const auto& member) { return member.isMeParticipant; });
    const std::size_t unnamed = members.size() - names.size();
    const std::size_t others = listsMe && unnamed > 0 ? unnamed - 1 : unnamed;
    const outside::Value othersValue(static_cast<std::uint64_t>(others));
    switch (names.size()) {
    case 0: return _hz_subtitleForNumberOfGroupMembersNotSavedAsContacts(static_cast<unsigned>(members.size()));
    case 1: return others == 0 ? hz_localizedFormat("Shared with %@", {names[0]}) : hz_localizedFormat("Shared with %@ and %zu others", {names[0], othersValue});
    case 2:
        return others == 0 ? hz_localizedFormat("Shared with %@ and %@", {names[0], names[1]})
                           : hz_localizedFormat("Shared with %@, %@ and %zu others", {names[0], names[1], othersValue});
    default:
        if (names.size() == 3 && others == 0) return hz_localizedFormat("Shared with %@, %@, and %@", {names[0], names[1], names[2]});
        // The named beyond the two shown, and the others.
        return hz_localizedFormat("Shared with %@, %@ and %zu others",
                                  {names[0], names[1], outside::Value(static_cast<std::uint64_t>(names.size() - 2 + others))});
    }
}
