#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Log/Log.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace {

const outside::log::Handle& memberDataLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "group-members");
    return handle;
}

std::optional<std::string> nonEmpty(std::string text) { return text.empty() ? std::nullopt : std::optional(std::move(text)); }

std::string fullName(const outside::contacts::Contact& contact) {
    std::string name = contact.givenName;
    if (!contact.familyName.empty()) name += (name.empty() ? "" : " ") + contact.familyName;
    return name;
}

std::string shortName(const outside::contacts::Contact& contact) {
    return contact.givenName.empty() ? contact.familyName : contact.givenName;
}

}  // namespace

const std::shared_ptr<_HZAccountSharingGroupMemberDataManager>& _HZAccountSharingGroupMemberDataManager::sharedManager() {
    static const auto manager = std::make_shared<_HZAccountSharingGroupMemberDataManager>(
        outside::contacts::ContactStore::defaultStore(), GroupSource{}, outside::vendoraccounts::VendorAccountStore::defaultStore());
    return manager;
}

_HZAccountSharingGroupMemberDataManager::_HZAccountSharingGroupMemberDataManager(
    std::shared_ptr<outside::contacts::ContactStore> contacts, GroupSource groups,
    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts)
    : contacts_(std::move(contacts)), groups_(std::move(groups)), accounts_(std::move(accounts)) {}

std::optional<outside::contacts::Contact> _HZAccountSharingGroupMemberDataManager::contactForCurrentUser() {
    if (!contacts_) return std::nullopt;
    auto list = contacts_->contactList();
    if (!list) {
        memberDataLog().error("Failed to get contact for current user with error: {}", {outside::log::Pub(list.error().debugDescription())});
        return std::nullopt;
    }
    if (const auto* me = list->me()) return *me;
    return std::nullopt;
}

std::optional<_HZAccountSharingGroupMemberData> _HZAccountSharingGroupMemberDataManager::groupMemberDataForPrimaryAccount() {
    auto account = accounts_ ? accounts_->primaryAccount() : std::nullopt;
    if (!account) return std::nullopt;
    _HZAccountSharingGroupMemberData member;
    if (account->fullName && !account->fullName->empty()) {
        member.contactDisplayName = *account->fullName;
        member.shortContactDisplayName = account->fullName->substr(0, account->fullName->find(' '));
    }
    member.contact = contactForCurrentUser();
    member.isMeParticipant = true;
    member.handle = account->primaryEmail.value_or(std::string());
    member.handleForDisplay = member.handle;
    if (groups_.currentUserParticipantID) member.participantID = groups_.currentUserParticipantID();
    return member;
}

std::optional<outside::contacts::Contact> _HZAccountSharingGroupMemberDataManager::fetchContactForUserHandle(std::string_view handle) {
    if (handle.empty() || !contacts_) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        if (auto it = found_.find(handle); it != found_.end()) return it->second;
    }
    auto found = contacts_->firstContactMatchingHandle(handle);
    if (!found) {
        memberDataLog().error("Cannot read the contacts: {}", {outside::log::Pub(found.error().debugDescription())});
        return std::nullopt;
    }
    if (!*found) return std::nullopt;
    std::lock_guard lock(mutex_);
    found_.emplace(std::string(handle), **found);
    return *found;
}

std::optional<std::string> _HZAccountSharingGroupMemberDataManager::nameForOriginalContributorParticipantID(
    const std::optional<std::string>& participantID, std::string_view inGroupID) {
    auto group = groups_.cachedGroupWithID ? groups_.cachedGroupWithID(std::string(inGroupID)) : std::nullopt;
    if (!group) {
        memberDataLog().error("Failed to find group for group ID when looking up original contributor display name: {}",
                              {outside::log::Priv(inGroupID)});
        return std::nullopt;
    }
    const auto currentUserID = groups_.currentUserParticipantID ? groups_.currentUserParticipantID() : std::nullopt;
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

std::vector<_HZAccountSharingGroupMemberData> _HZAccountSharingGroupMemberDataManager::groupMemberDataForGroupParticipants(
    const std::vector<Participant>& participants) {
    std::vector<_HZAccountSharingGroupMemberData> members;
    members.reserve(participants.size());
    for (const auto& participant : participants) {
        if (participant.isCurrentUser) {
            if (auto me = groupMemberDataForPrimaryAccount()) {
                me->groupPermissionLevel = participant.permissionLevel;
                me->inviteStatus = participant.inviteStatus;
                members.push_back(std::move(*me));
                continue;
            }
        }
        _HZAccountSharingGroupMemberData member;
        member.handle = participant.handle;
        if (participant.handle.empty()) memberDataLog().error("Received unexpected empty address for group member.");
        member.handleForDisplay = participant.handle;
        member.groupPermissionLevel = participant.permissionLevel;
        member.inviteStatus = participant.inviteStatus;
        member.participantID = participant.participantID;
        member.isMeParticipant = participant.isCurrentUser;
        if (auto contact = fetchContactForUserHandle(participant.handle)) {
            member.contactDisplayName = nonEmpty(fullName(*contact));
            member.shortContactDisplayName = nonEmpty(shortName(*contact));
            member.contact = std::move(contact);
        }
        members.push_back(std::move(member));
    }
    return members;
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

std::string _HZAccountSharingGroupMemberDataManager::subtitleForNumberOfGroupMembersNotSavedAsContacts(std::size_t count) {
    if (count <= 1) return hz_localizedString("Not shared with anyone");
    if (count == 2) return hz_localizedString("Shared with 1 person");
    return hz_localizedFormat("Shared with %zu people", {outside::Value(static_cast<std::uint64_t>(count - 1))});
}

std::string _HZAccountSharingGroupMemberDataManager::groupMemberTableViewCellDescription(const std::vector<Participant>& participants) {
    if (participants.size() == 1) return hz_localizedString("Not shared with anyone");
    const auto members = groupMemberDataForGroupParticipants(participants);
    std::vector<outside::Value> names;
    for (const auto& member : members)
        if (!member.isMeParticipant && member.shortContactDisplayName) names.emplace_back(*member.shortContactDisplayName);
    // Everyone but the named and the current user.
    const std::size_t others = members.size() - names.size() - 1;
    const outside::Value othersValue(static_cast<std::uint64_t>(others));
    switch (names.size()) {
    case 0: return subtitleForNumberOfGroupMembersNotSavedAsContacts(members.size());
    case 1: return others == 0 ? hz_localizedFormat("Shared with %@", {names[0]}) : hz_localizedFormat("Shared with %@ and %zu others", {names[0], othersValue});
    case 2:
        return others == 0 ? hz_localizedFormat("Shared with %@ and %@", {names[0], names[1]})
                           : hz_localizedFormat("Shared with %@, %@ and %zu others", {names[0], names[1], othersValue});
    default:
        if (names.size() == 3 && others == 0) return hz_localizedFormat("Shared with %@, %@, and %@", {names[0], names[1], names[2]});
        return hz_localizedFormat("Shared with %@, %@ and %zu others",
                                  {names[0], names[1], outside::Value(static_cast<std::uint64_t>(members.size() - 3))});
    }
}
