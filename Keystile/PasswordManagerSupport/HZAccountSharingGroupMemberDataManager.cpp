#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Keystile/PasswordManagerSupport/HZVaultringSharingExtras.h"
#include "Outside/Base/XMLText.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Desktop/FamilyService.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"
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

// The first character (one code point) of a word, for initials.
std::string firstCharacter(std::string_view word) {
    if (word.empty()) return {};
    const auto lead = static_cast<unsigned char>(word.front());
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    return std::string(word.substr(0, std::min(length, word.size())));
}

// A grey disc with `initials` in white, or a person's outline when there are none.
std::shared_ptr<outside::imaging::Image> avatarWithInitials(const std::string& initials, double diameter) {
    const std::string d = std::to_string(diameter);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + d + "\" height=\"" + d + "\" viewBox=\"0 0 100 100\">"
                      "<circle cx=\"50\" cy=\"50\" r=\"50\" fill=\"#8e8e93\"/>";
    if (initials.empty())
        svg += "<circle cx=\"50\" cy=\"38\" r=\"17\" fill=\"#ffffff\"/><path d=\"M18 86 C22 64 36 58 50 58 C64 58 78 64 82 86 Z\" fill=\"#ffffff\"/>";
    else
        svg += "<text x=\"50\" y=\"50\" dy=\"0.35em\" text-anchor=\"middle\" font-family=\"sans-serif\" font-size=\"42\" fill=\"#ffffff\">" +
               outside::xmlEscapedText(initials) + "</text>";
    svg += "</svg>";
    return std::make_shared<outside::imaging::Image>(
        outside::imaging::Size{diameter, diameter}, std::vector<outside::imaging::Representation>{outside::imaging::Representation::ofSVG(std::move(svg))});
}

std::string initialsOf(std::string_view given, std::string_view family) { return firstCharacter(given) + firstCharacter(family); }

}  // namespace

const std::shared_ptr<_HZAccountSharingGroupMemberDataManager>& _HZAccountSharingGroupMemberDataManager::sharedManager() {
    static const auto manager = std::make_shared<_HZAccountSharingGroupMemberDataManager>(
        outside::contacts::ContactStore::defaultStore(), nullptr, outside::vendoraccounts::VendorAccountStore::defaultStore());
    return manager;
}

_HZAccountSharingGroupMemberDataManager::_HZAccountSharingGroupMemberDataManager(
    std::shared_ptr<outside::contacts::ContactStore> contacts, std::shared_ptr<KRTOngoingSharingGroupProvider> groups,
    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts)
    : contacts_(std::move(contacts)),
      groups_(groups ? std::move(groups) : KRTOngoingSharingGroupProvider::sharedProvider()),
      accounts_(std::move(accounts)) {}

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
    member.avatarImageForGroupMemberCell = avatarImageForPrimaryAccountOwnerWithDiameter(kMemberAvatarDiameter);
    member.isMeParticipant = true;
    member.handle = account->primaryEmail.value_or(std::string());
    member.handleForDisplay = member.handle;
    member.participantID = groups_->currentUserParticipantID();
    return member;
}

std::optional<outside::contacts::Contact> _HZAccountSharingGroupMemberDataManager::fetchContactForUserHandle(std::string_view handle) {
    if (handle.empty()) {
        memberDataLog().error("Received unexpected empty handle for group member.");
        return std::nullopt;
    }
    if (!contacts_) return std::nullopt;
    const auto revision = contacts_->revision();
    {
        std::lock_guard lock(mutex_);
        if (revision != foundRevision_) {
            // The contacts changed since: a name or picture found before may be another now.
            found_.clear();
            foundRevision_ = revision;
        }
        if (auto it = found_.find(handle); it != found_.end()) return it->second;
    }
    auto list = contacts_->contactList();
    if (!list) {
        memberDataLog().error("Cannot read the contacts: {}", {outside::log::Pub(list.error().debugDescription())});
        return std::nullopt;
    }
    // A phone handle ("+…") matches the contacts' numbers, any other their e-mail addresses.
    const bool isPhone = handle.front() == '+';
    std::vector<const outside::contacts::Contact*> matches;
    for (const auto& contact : list->contacts) {
        const auto matching = [&](const std::string& address) {
            return (isPhone ? outside::contacts::normalizedPhoneHandle(address, list->countryCode) : outside::contacts::normalizedEmailHandle(address)) ==
                   handle;
        };
        const auto& addresses = isPhone ? contact.phoneNumbers : contact.emailAddresses;
        if (std::any_of(addresses.begin(), addresses.end(), matching)) matches.push_back(&contact);
    }
    if (matches.empty()) return std::nullopt;
    if (matches.size() > 1)
        memberDataLog().error("Found multiple contacts matching handle {}. Returning first match.", {outside::log::Priv(std::string(handle))});
    std::lock_guard lock(mutex_);
    if (revision == foundRevision_) found_.emplace(std::string(handle), *matches.front());
    return *matches.front();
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
        member.avatarImageForGroupMemberCell = avatarImageForGroupMember(member, kMemberAvatarDiameter);
        members.push_back(std::move(member));
    }
    return members;
}

std::shared_ptr<outside::imaging::Image> _HZAccountSharingGroupMemberDataManager::avatarImageForContact(
    const std::optional<outside::contacts::Contact>& contact, double diameter) {
    if (!contact) return placeholderAvatarImageWithDiameter(diameter);
    return avatarWithInitials(initialsOf(contact->givenName, contact->familyName), diameter);
}

std::shared_ptr<outside::imaging::Image> _HZAccountSharingGroupMemberDataManager::placeholderAvatarImageWithDiameter(double diameter) {
    return avatarWithInitials({}, diameter);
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
    auto account = accounts_ ? accounts_->primaryAccount() : std::nullopt;
    const std::string name = account && account->fullName ? *account->fullName : std::string();
    // A contact made of the full name alone: its first and last words.
    const auto firstSpace = name.find(' '), lastSpace = name.rfind(' ');
    const std::string_view given = std::string_view(name).substr(0, firstSpace);
    const std::string_view family = lastSpace == std::string::npos ? std::string_view() : std::string_view(name).substr(lastSpace + 1);
    return avatarWithInitials(initialsOf(given, family), diameter);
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
                if (member.isMe || !member.vendorAccountIdentifier) continue;
                collected->outstanding.fetch_add(1);
                const std::string identifier = *member.vendorAccountIdentifier;
                sharing->checkAvailabilityForHandle(identifier, [collected, identifier](outside::Result<bool> available) {
                    if (!available) {
                        memberDataLog().error("Failed to check recipient eligibility for shared account groups with error: {}",
                                    {outside::log::Priv(available.error().debugDescription())});
                    } else if (*available) {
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
