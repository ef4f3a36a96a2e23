#include "Lockwell/Model/VXGroupsStore.h"

#include <algorithm>

#include "Outside/Marrowin/Support/KRTLog.h"

std::shared_ptr<VXGroupsStore> VXGroupsStore::make(std::shared_ptr<VXSharingGroupsProvider> provider) {
    std::shared_ptr<VXGroupsStore> store(new VXGroupsStore(std::move(provider)));
    if (!store->provider_) return store;
    std::weak_ptr<VXGroupsStore> weak = store;
    store->observeGroupsHandle_ = store->provider_->groupsStream().consume(
        outside::dispatch::Queue::main(),
        [weak](VXSharingGroupsSnapshot snapshot) {
            auto self = weak.lock();
            if (!self) return;
            self->invitations.set(std::move(snapshot.invitations));
            self->groups.set(std::move(snapshot.groups));
            self->hasLoadedGroups.set(true);
        },
        [](std::optional<outside::Error> error) {
            if (error) KRTLog::vorerodid().error("Groups stream failed with error: {}", {outside::log::Pub(error->debugDescription())});
        });
    return store;
}

std::optional<VXSharingGroup> VXGroupsStore::group(const KRTSavedAccount::GroupID& id) const {
    const auto& list = groups.get();
    auto it = std::find_if(list.begin(), list.end(), [&](const VXSharingGroup& g) { return g.id == id; });
    if (it == list.end()) return std::nullopt;
    return *it;
}
