// The groups provider of the app. With the profile connected to a record server
// (RecordServerSharingGroups), the groups and invitations there; otherwise the groups kept on
// this device (LocalSharingGroups), which has no invitations (no peer can send one to it).
//
// A group, of the record server or of the groups file, is shown as shownGroup() makes it: its
// members described by the shared member data manager (contact names and cards, the current
// user), in the stored order, so names and cards follow the contacts; the line under its name is
// the member data manager's localised description of the members ("Shared with Bob", "Shared
// with 2 people", "Not shared with anyone"); and "Untitled" when it has no name.
//
// Each stream has its own update handler (GroupUpdateHandler), subscribed to the source's
// changes: the stream's first element is the source's state when the stream starts, and every
// change made in this process brings a new one; so, on the record server, do the other
// members' changes that the shared accounts' passes bring in (didReceiveChanges()). The handler reads the source when its job runs
// on its serial queue "com.zantic.VXSharingGroupsProviderMain" (user-initiated), so each
// element is a consistent snapshot at that moment, and snapshots are yielded in the order of
// the notifications. A stream keeps only the newest snapshot its consumer has not taken: a
// consumer that falls behind skips to the latest. A source that cannot be read yields no
// snapshot (logged); the lists keep their last values.
//
// A handler lives as long as its stream: when the consumer stops, the stream is dropped unread,
// or it ends otherwise, the handler is unsubscribed and released, and later changes do nothing
// for it.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Lockwell/Model/VXSharingGroupsProvider.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside::lockwell {
class RecordServerSharingGroups;
}

class VXSharingGroupsProviderMain final : public VXSharingGroupsProvider {
public:
    // Where a handler reads its snapshots from: the record server or the groups file.
    struct Source {
        std::filesystem::path file;
        std::shared_ptr<outside::lockwell::RecordServerSharingGroups> recordServer;
        // The current invitations and groups; an error when the source cannot be read.
        outside::Result<VXSharingGroupsSnapshot> read() const;
    };

    // Turns each notification of a source into one snapshot handed to its callback.
    class GroupUpdateHandler {
    public:
        using Callback = std::function<void(VXSharingGroupsSnapshot)>;
        explicit GroupUpdateHandler(Callback callback);
        GroupUpdateHandler() = delete;
        // Queues the reading of `source` and returns at once; the callback gets the snapshot
        // (nothing when the source cannot be read).
        void groupProviderReceivedUpdates(const Source& source) const;

    private:
        Callback callback_;
        outside::dispatch::QueuePtr queue_;
    };

    // An empty path: the user's groups file as it is when the provider is made.
    explicit VXSharingGroupsProviderMain(std::filesystem::path file = {});
    explicit VXSharingGroupsProviderMain(std::shared_ptr<outside::lockwell::RecordServerSharingGroups> recordServer);

    GroupsStream groupsStream() const override;

    // The handlers subscribed now (one per stream that has not ended).
    std::size_t subscribedHandlerCount() const;

    // A stored group or invitation (of the groups file, or RecordServerSharingGroups::
    // sharingGroup) as the screens show it (above).
    static VXSharingGroup shownGroup(const VXSharingGroup& stored);

private:
    struct Subscribers {
        std::mutex mutex;
        std::uint64_t next = 0;
        // A handler's subscriptions to its source's notices.
        std::map<std::uint64_t, std::vector<outside::Subscription>> subscriptions;
    };
    Source source_;
    std::shared_ptr<Subscribers> subscribers_ = std::make_shared<Subscribers>();
};
