#include "Lockwell/Model/LocalSharingGroupsMemberData.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/HZVaultringSharingExtras.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

namespace outside::lockwell {

namespace {

using Manager = _HZAccountSharingGroupMemberDataManager;

std::vector<Manager::Participant> participantsOf(const std::vector<VXGroupMember>& members) {
    std::vector<Manager::Participant> out;
    for (const auto& member : members) {
        out.push_back({member.handle.rawValue, static_cast<std::int64_t>(member.permissionLevel), static_cast<std::int64_t>(member.inviteStatus),
                       member.participantID, member.isCurrentUser});
    }
    return out;
}

Manager::Group asMemberDataGroup(const VXSharingGroup& group) {
    return Manager::Group{group.id.rawValue, group.name, participantsOf(group.members)};
}

// A record-server group's participants, each known by the address its accounts name it by.
Manager::Group asRecordServerMemberDataGroup(const VXSharingGroup& group) {
    auto out = asMemberDataGroup(group);
    for (auto& participant : out.participants) participant.participantID = participant.handle;
    return out;
}

}  // namespace

std::vector<VXGroupMember> membersThroughMemberData(const std::vector<VXGroupMember>& members) {
    const auto participants = participantsOf(members);
    auto data = Manager::sharedManager()->groupMemberDataForGroupParticipants(participants);
    std::vector<VXGroupMember> out;
    out.reserve(members.size());
    for (std::size_t i = 0; i < data.size() && i < members.size(); ++i) {
        // The current user described from the primary account carries that account's address
        // and this device's identifier; the group knows the user by its own.
        if (data[i].handle != members[i].handle.rawValue) {
            data[i].handle = members[i].handle.rawValue;
            data[i].handleForDisplay = members[i].handleForDisplay.empty() ? members[i].handle.rawValue : members[i].handleForDisplay;
        }
        data[i].participantID = members[i].participantID;
        out.push_back(VXGroupMember::fromParticipant(data[i]));
    }
    return out;
}

std::string groupMembersDescription(const std::vector<VXGroupMember>& members) {
    VaultringSharingGroup group;
    group.participants = participantsOf(members);
    return hz_groupMemberTableViewCellDescription(group);
}

void installSharingGroupsAsMemberDataSource(LocalSharingGroups groups) {
    KRTOngoingSharingGroupProvider::Source source;
    source.groups = [groups]() {
        std::vector<Manager::Group> out;
        if (auto all = groups.groups()) {
            for (const auto& group : *all) out.push_back(asMemberDataGroup(group));
        }
        return out;
    };
    source.currentUserParticipantID = [groups]() -> std::optional<std::string> {
        auto all = groups.groups();
        if (!all) return std::nullopt;
        for (const auto& group : *all) {
            for (const auto& member : group.members) {
                if (member.isCurrentUser && member.participantID) return member.participantID;
            }
        }
        return std::nullopt;
    };
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource(std::move(source));
}

void installRecordServerGroupsAsMemberDataSource(std::shared_ptr<RecordServerSharingGroups> connection) {
    if (!connection) return;
    KRTOngoingSharingGroupProvider::Source source;
    source.groups = [connection]() {
        std::vector<Manager::Group> out;
        for (const auto& group : connection->lastGroups()) out.push_back(asRecordServerMemberDataGroup(group));
        return out;
    };
    source.currentUserParticipantID = [connection]() -> std::optional<std::string> { return connection->address(); };
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource(std::move(source));
}

}  // namespace outside::lockwell
