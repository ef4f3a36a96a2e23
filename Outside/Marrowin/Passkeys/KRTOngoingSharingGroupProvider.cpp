#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

const std::shared_ptr<KRTOngoingSharingGroupProvider>& KRTOngoingSharingGroupProvider::sharedProvider() {
    static const auto provider = std::make_shared<KRTOngoingSharingGroupProvider>();
    return provider;
}

std::optional<KRTOngoingSharingGroup> KRTOngoingSharingGroupProvider::cachedGroupWithID(std::string_view groupID) const {
    if (groupID.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto found = groups_.find(groupID);
    if (found == groups_.end()) return std::nullopt;
    return found->second;
}

std::vector<KRTOngoingSharingGroup> KRTOngoingSharingGroupProvider::cachedGroups() const {
    std::lock_guard lock(mutex_);
    std::vector<KRTOngoingSharingGroup> out;
    out.reserve(groups_.size());
    for (const auto& [id, group] : groups_) out.push_back(group);
    return out;
}

void KRTOngoingSharingGroupProvider::setCachedGroups(const std::vector<KRTOngoingSharingGroup>& groups) {
    std::map<std::string, KRTOngoingSharingGroup, std::less<>> replaced;
    for (const auto& group : groups)
        if (!group.groupID.empty()) replaced.insert_or_assign(group.groupID, group);
    std::lock_guard lock(mutex_);
    groups_ = std::move(replaced);
}

std::string KRTOngoingSharingGroupProvider::description() const {
    std::lock_guard lock(mutex_);
    return "KRTOngoingSharingGroupProvider with " + std::to_string(groups_.size()) + " cached groups";
}
