/*
 * Connects the shared provider's notifications to streams of snapshots. Every stream gets its own
 * handler, whose queued job reads and converts both cached lists and passes them to the callback,
 * which yields them as one element.
 */
#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"

using Provider = VXSharingGroupsProviderMain;

Provider::GroupUpdateHandler::GroupUpdateHandler(Callback callback)
    : callback_(std::move(callback)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.VXSharingGroupsProviderMain", outside::dispatch::QoS::UserInitiated)) {}

void Provider::GroupUpdateHandler::groupProviderReceivedUpdates(const std::shared_ptr<KRTOngoingSharingGroupProvider>& provider) {
    if (!provider) return;
    // The job holds the provider and a copy of the callback instead of the handler, so it can
    // still finish if the handler is released first.
    queue_->async([provider, callback = callback_] {
        auto convert = [](const std::vector<VaultringSharingGroup>& records) {
            std::vector<VXSharingGroup> out;
            out.reserve(records.size());
            for (const auto& record : records) out.push_back(VXSharingGroup::fromGroup(record));
            return out;
        };
        auto invitations = convert(provider->cachedInvitations());
        auto groups = convert(provider->cachedGroups());
        callback(std::move(invitations), std::move(groups));
    });
}

Provider::GroupsStream Provider::groupsStream() const {
    auto made = GroupsStream::make(/*newestCapacity=*/1);
    const auto continuation = made.second;
    auto handler = std::make_shared<GroupUpdateHandler>([continuation](std::vector<VXSharingGroup> invitations, std::vector<VXSharingGroup> groups) {
        continuation.yield(VXSharingGroupsSnapshot{std::move(invitations), std::move(groups)});
    });
    // The handler lives as long as the stream has not ended; the provider holds it weakly.
    continuation.onTermination([handler] {});
    const auto& provider = KRTOngoingSharingGroupProvider::sharedProvider();
    // Subscribing comes before the first read: in the reverse order, a change between the two
    // steps would stay unseen until the next notification.
    provider->addSubscriber(handler);
    handler->groupProviderReceivedUpdates(provider);
    return made.first;
}
