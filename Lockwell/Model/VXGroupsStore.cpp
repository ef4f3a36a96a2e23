/*
 * Follows a provider's stream and publishes what arrives to observers on the main queue. make
 * subscribes; apply then takes one snapshot at a time, setting the lists, sending the pair,
 * checking the navigation paths against it and refreshing the tips last. Lookups by identifier
 * search the same lists.
 */
#include "Lockwell/Model/VXGroupsStore.h"

#include <algorithm>
#include <set>

#include "Lockwell/Model/VXSystemSettingsNavigationManager.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"


std::shared_ptr<VXGroupsStore> VXGroupsStore::make(std::shared_ptr<VXSharingGroupsProvider> provider, std::function<void()> refreshTips) {
    std::shared_ptr<VXGroupsStore> store(new VXGroupsStore(std::move(provider), std::move(refreshTips)));
    // Without a provider the store stays empty and unsubscribed. apply is reached through the
    // subscription, so it can use provider_ without a check.
    if (!store->provider_) return store;
    // The store owns the subscription, so a strong capture in its handler would keep the store
    // alive through itself.
    std::weak_ptr<VXGroupsStore> weak = store;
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
    // The lists are set before the pair is sent, so a subscriber to the pair that reads the store
    // finds the same groups there.
    invitations.set(snapshot.invitations);
    groups.set(snapshot.groups);
    hasLoadedGroups.set(provider_->hasLoadedGroups());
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
        std::set<KRTSavedAccount::GroupID> ids;
        for (const auto& group : snapshot.groups) ids.insert(group.id);
        (void)manager->validateNavigationPaths([ids = std::move(ids)](const Path& path) {
            // One stale destination fails the whole path: with groups A and B, the path [A, C]
            // fails. The identifiers come from the groups alone, so a group that is still just an
            // invitation fails too.
            for (const auto& destination : path)
                if (destination.kind == Destination::Kind::group && (!destination.groupID || !ids.contains(*destination.groupID))) return false;
            return true;
        });
    }
    if (refreshTips_) refreshTips_();
}

// An entry in groups wins over an invitation with the same identifier. The result is a copy, which
// later snapshots do not update.
std::optional<VXSharingGroup> VXGroupsStore::group(const KRTSavedAccount::GroupID& id) const {
    // Read from the lists as they are now (whoever set them), the later of two entries with
    // one id first: the lists are short, and no index can fall behind them.
    for (const auto* list : {groups.snapshot().get(), invitations.snapshot().get()}) {
        auto it = std::find_if(list->rbegin(), list->rend(), [&](const VXSharingGroup& g) { return g.id == id; });
        if (it != list->rend()) return *it;
    }
    return std::nullopt;
}
