#include "Lockwell/Model/LocalSharingGroupsMemberData.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

namespace outside::lockwell {

namespace {

using Manager = _HZAccountSharingGroupMemberDataManager;

Manager::Group asMemberDataGroup(const VXSharingGroup& group) {
    Manager::Group out{group.id.rawValue, {}};
    for (const auto& member : group.members) {
        out.participants.push_back({member.handle.rawValue, static_cast<std::int64_t>(member.permissionLevel),
                                    static_cast<std::int64_t>(member.inviteStatus), member.participantID, member.isCurrentUser});
    }
    return out;
}

}  // namespace

void installSharingGroupsAsMemberDataSource(LocalSharingGroups groups) {
    Manager::GroupSource source;
    source.cachedGroupWithID = [groups](const std::string& groupID) -> std::optional<Manager::Group> {
        auto found = groups.group(KRTSavedAccount::GroupID{groupID});
        if (!found || !*found) return std::nullopt;
        return asMemberDataGroup(**found);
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
    source.cachedGroups = [groups]() {
        std::vector<Manager::Group> out;
        if (auto all = groups.groups()) {
            for (const auto& group : *all) out.push_back(asMemberDataGroup(group));
        }
        return out;
    };
    Manager::sharedManager()->setGroupSource(std::move(source));
}

}  // namespace outside::lockwell
