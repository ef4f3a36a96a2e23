/*
 * Turns each snapshot from the provider's stream into the store's observable lists, id maps and
 * combined publisher. make puts the index observers in place before it starts consuming, so the
 * first snapshot already finds them. apply then sets the lists, which rebuilds the maps that
 * group(id) searches, and afterwards prunes kept navigation paths and refreshes the tips.
 */
#include "Lockwell/GroupManagement/VXGroupsStore.h"

#include <algorithm>
#include <set>

#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"
#include "Lockwell/Model/VXSystemSettingsNavigationManager.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

std::shared_ptr<VXGroupsStore> VXGroupsStore::make(std::shared_ptr<VXSharingGroupsProvider> provider) {
    if (!provider) provider = std::make_shared<VXSharingGroupsProviderMain>();
    // The constructor is private and std::make_shared cannot reach it, so the store is allocated
    // with plain new.
    std::shared_ptr<VXGroupsStore> store(new VXGroupsStore(std::move(provider)));
    // The callbacks below are held through the store's own members, so a strong pointer in them
    // would keep the store alive for good.
    std::weak_ptr<VXGroupsStore> weak = store;
    // One factory serves both lists: the member pointer selects which map a callback replaces. The
    // map is built aside and moved in whole, so ids missing from the new list vanish.
    auto indexer = [weak](std::map<KRTSavedAccount::GroupID, VXSharingGroup> VXGroupsStore::*index) {
        return [weak, index](const std::vector<VXSharingGroup>&, const std::vector<VXSharingGroup>& list) {
            auto self = weak.lock();
            if (!self) return;
            std::map<KRTSavedAccount::GroupID, VXSharingGroup> byID;
            for (const auto& group : list) byID.insert_or_assign(group.id, group);  // the later entry wins
            (*self).*index = std::move(byID);
        };
    };
    store->indexing_.push_back(store->groups.observe(indexer(&VXGroupsStore::groupsByID_)));
    store->indexing_.push_back(store->invitations.observe(indexer(&VXGroupsStore::invitationsByID_)));
    store->observeGroupsHandle_ = store->provider_->groupsStream().consume(
        outside::dispatch::Queue::main(),
        [weak](VXSharingGroupsSnapshot snapshot) {
            if (auto self = weak.lock()) self->apply(std::move(snapshot));
        },
        [](std::optional<outside::Error> error) {
            if (error) KRTLog::vorerodid().error("Groups stream failed with error: {}", {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
        });
    return store;
}

void VXGroupsStore::apply(VXSharingGroupsSnapshot snapshot) {
    invitations.set(snapshot.invitations);
    // Until this line the store holds the new invitations beside the previous groups; the
    // publisher sends only after both are set.
    groups.set(snapshot.groups);
    hasLoadedGroups.set(KRTOngoingSharingGroupProvider::sharedProvider()->hasLoadedGroups());
    invitationsAndGroupsPublisher.send(snapshot);

    using Destination = VXSystemSettingsNavigationDestination;
    using Path = VXSystemSettingsNavigationManager::Path;
    if (auto manager = VXSystemSettingsNavigationManager::current()) {
        // A failed check drops nothing; the pair's other steps still run.
        if (snapshot.invitations.empty()) {
            (void)manager->validateNavigationPaths([](const Path& path) {
                for (const auto& destination : path)
                    if (destination.kind == Destination::Kind::groupInvitations) return false;
                return true;
            });
        }
        // With groups A and B in the snapshot, a path containing C is refused; with no groups,
        // each path through a group destination is refused.
        std::set<KRTSavedAccount::GroupID> ids;
        for (const auto& group : snapshot.groups) ids.insert(group.id);
        (void)manager->validateNavigationPaths([ids = std::move(ids)](const Path& path) {
            for (const auto& destination : path)
                if (destination.kind == Destination::Kind::group && (!destination.groupID || !ids.contains(*destination.groupID))) return false;
            return true;
        });
    }
    // A pair arrives on a later turn of the main queue, never while the dependency store that
    // holds this store is still being made.
    if (auto tips = tipsStore.get(); tips && tips->provider()) tips->provider()->refreshTips();
}

std::optional<VXSharingGroup> VXGroupsStore::group(const KRTSavedAccount::GroupID& id) const {
    // Groups are searched before invitations, so an id present in both yields the group; the
    // caller receives a copy.
    for (const auto* index : {&groupsByID_, &invitationsByID_}) {
        auto found = index->find(id);
        if (found != index->end()) return found->second;
    }
    return std::nullopt;
}
