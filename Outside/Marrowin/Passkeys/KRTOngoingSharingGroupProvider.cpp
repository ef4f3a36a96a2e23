#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

const std::shared_ptr<KRTOngoingSharingGroupProvider>& KRTOngoingSharingGroupProvider::sharedProvider() {
    static const auto provider = std::make_shared<KRTOngoingSharingGroupProvider>();
    return provider;
}

KRTOngoingSharingGroupProvider::Source KRTOngoingSharingGroupProvider::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

std::optional<KRTOngoingSharingGroup> KRTOngoingSharingGroupProvider::cachedGroupWithID(std::string_view groupID) const {
    if (groupID.empty()) return std::nullopt;
    if (auto from = source(); from.groups) {
        for (auto& group : from.groups())
            if (group.groupID == groupID) return std::move(group);
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    auto found = groups_.find(groupID);
    if (found == groups_.end()) return std::nullopt;
    return found->second;
}

std::vector<KRTOngoingSharingGroup> KRTOngoingSharingGroupProvider::cachedGroups() const {
    if (auto from = source(); from.groups) {
        auto groups = from.groups();
        std::erase_if(groups, [](const KRTOngoingSharingGroup& group) { return group.groupID.empty(); });
        return groups;
    }
    std::lock_guard lock(mutex_);
    std::vector<KRTOngoingSharingGroup> out;
    out.reserve(groups_.size());
    for (const auto& [id, group] : groups_) out.push_back(group);
    return out;
}

std::optional<std::string> KRTOngoingSharingGroupProvider::currentUserParticipantID() const {
    if (auto from = source(); from.currentUserParticipantID) return from.currentUserParticipantID();
    std::lock_guard lock(mutex_);
    return currentUserParticipantID_;
}

void KRTOngoingSharingGroupProvider::setCachedGroups(const std::vector<KRTOngoingSharingGroup>& groups) {
    std::map<std::string, KRTOngoingSharingGroup, std::less<>> replaced;
    for (const auto& group : groups)
        if (!group.groupID.empty()) replaced.insert_or_assign(group.groupID, group);
    std::lock_guard lock(mutex_);
    groups_ = std::move(replaced);
}

void KRTOngoingSharingGroupProvider::setCurrentUserParticipantID(std::optional<std::string> participantID) {
    std::lock_guard lock(mutex_);
    currentUserParticipantID_ = std::move(participantID);
}

void KRTOngoingSharingGroupProvider::setSource(Source source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

std::string KRTOngoingSharingGroupProvider::description() const {
    return "KRTOngoingSharingGroupProvider with " + std::to_string(cachedGroups().size()) + " cached groups";
}
