#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Log/Log.h"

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
    static const auto manager = std::make_shared<_HZAccountSharingGroupMemberDataManager>(outside::contacts::ContactStore::defaultStore());
    return manager;
}

_HZAccountSharingGroupMemberDataManager::_HZAccountSharingGroupMemberDataManager(std::shared_ptr<outside::contacts::ContactStore> contacts)
    : contacts_(std::move(contacts)) {}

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

std::string _HZAccountSharingGroupMemberDataManager::displayNameForOriginalContributorParticipantID(
    const std::optional<std::string>& participantID, std::string_view) {
    if (participantID) {
        if (auto contact = fetchContactForUserHandle(*participantID)) {
            if (auto name = fullName(*contact); !name.empty()) return name;
        }
    }
    return "Unknown";
}

std::vector<_HZAccountSharingGroupMemberData> _HZAccountSharingGroupMemberDataManager::groupMemberDataForGroupParticipants(
    const std::vector<Participant>& participants) {
    std::vector<_HZAccountSharingGroupMemberData> members;
    members.reserve(participants.size());
    for (const auto& participant : participants) {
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
