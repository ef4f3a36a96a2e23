// The groups provider of the app. With the profile connected to a record server
// (RecordServerSharingGroups), the groups and invitations there: a snapshot when a stream
// starts and after every change made in this process (through the group manager). Otherwise
// the groups kept on this device (LocalSharingGroups). Each
// stream starts with the current groups and gets a new snapshot after every change made in
// this process; snapshots are read on the provider's serial queue
// "com.zantic.Lockwell.VXSharingGroupsProviderMain", so each is a consistent picture of the
// file at that moment. Invitations are always empty: no peer can send one to this device.
// A file that cannot be read yields no snapshot (logged); the lists keep their last values.
//
// Thread-safe. The streams' change subscriptions live as long as the provider.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Lockwell/Model/VXSharingGroupsProvider.h"

namespace outside::lockwell {
class RecordServerSharingGroups;
}
#include "Outside/Dispatch/Subscription.h"

class VXSharingGroupsProviderMain final : public VXSharingGroupsProvider {
public:
    // An empty path: the user's groups file as it is when the provider is made.
    explicit VXSharingGroupsProviderMain(std::filesystem::path file = {});
    explicit VXSharingGroupsProviderMain(std::shared_ptr<outside::lockwell::RecordServerSharingGroups> recordServer);

    GroupsStream groupsStream() const override;
    // True once a snapshot was read (before it is yielded); false while every read failed.
    bool hasLoadedGroups() const override { return loaded_->load(); }

private:
    std::filesystem::path file_;
    std::shared_ptr<outside::lockwell::RecordServerSharingGroups> recordServer_;
    outside::dispatch::QueuePtr queue_;
    std::shared_ptr<std::atomic<bool>> loaded_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex mutex_;
    mutable std::vector<outside::Subscription> subscriptions_;
};
