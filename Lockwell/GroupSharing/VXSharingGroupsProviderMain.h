// The groups provider of the app: the groups and invitations of the process's ongoing sharing
// group provider (KRTOngoingSharingGroupProvider::sharedProvider(), which the password manager's
// group sharing keeps, LocalSharingGroupsMemberData.h), each record shown as
// VXSharingGroup::fromGroup makes it.
//
// Each stream has its own update handler (GroupUpdateHandler), subscribed to the shared
// provider: the stream's first element is the provider's cached state when the stream starts,
// and every change of that state brings a new one. The handler reads the provider when its job
// runs on its serial queue "com.zantic.VXSharingGroupsProviderMain" (user-initiated), so each
// element is a consistent snapshot at that moment, and snapshots are yielded in the order of the
// notifications. A stream keeps only the newest snapshot its consumer has not taken: a consumer
// that falls behind skips to the latest.
//
// A handler lives as long as its stream: the stream's termination handler holds it, and the
// shared provider holds its subscribers weakly, so once the consumer stops (or the stream is
// dropped unread) the handler is released and later changes do nothing for it.
//
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Lockwell/Model/VXSharingGroupsProvider.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

class VXSharingGroupsProviderMain final : public VXSharingGroupsProvider {
public:
    // Turns each notification of the outside provider into one (invitations, groups) pair
    // handed to its callback.
    class GroupUpdateHandler final : public KRTOngoingSharingGroupProviderSubscriber {
    public:
        using Callback = std::function<void(std::vector<VXSharingGroup> invitations, std::vector<VXSharingGroup> groups)>;
        explicit GroupUpdateHandler(Callback callback);
        GroupUpdateHandler() = delete;
        // Queues the conversion of `provider`'s cached invitations and groups and returns at
        // once; the callback gets them, converted in order, when the job runs.
        void groupProviderReceivedUpdates(const std::shared_ptr<KRTOngoingSharingGroupProvider>& provider) override;

    private:
        const Callback callback_;
        const outside::dispatch::QueuePtr queue_;
    };

    GroupsStream groupsStream() const override;
};
