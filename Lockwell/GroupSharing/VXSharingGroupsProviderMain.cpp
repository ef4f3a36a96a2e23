#include "Lockwell/GroupSharing/VXSharingGroupsProviderMain.h"

#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using Provider = VXSharingGroupsProviderMain;

VXSharingGroup Provider::shownGroup(const VXSharingGroup& stored) {
    auto members = outside::lockwell::membersThroughMemberData(stored.members);
    auto subtitle = outside::lockwell::groupMembersDescription(stored.members);
    auto name = stored.name.empty() ? std::nullopt : std::optional(stored.name);
    return VXSharingGroup::fromRecord(stored.id.rawValue, std::move(name), std::move(members), std::move(subtitle));
}

outside::Result<VXSharingGroupsSnapshot> Provider::Source::read() const {
    if (recordServer) {
        auto snapshot = recordServer->snapshot();
        if (!snapshot) return snapshot.error();
        for (auto* list : {&snapshot->invitations, &snapshot->groups})
            for (auto& group : *list) group = shownGroup(group);
        return snapshot;
    }
    auto groups = outside::lockwell::LocalSharingGroups(file).groups();
    if (!groups) return groups.error();
    for (auto& group : *groups) group = shownGroup(group);
    return VXSharingGroupsSnapshot{{}, std::move(*groups)};
}

Provider::GroupUpdateHandler::GroupUpdateHandler(Callback callback)
    : callback_(std::move(callback)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.VXSharingGroupsProviderMain", outside::dispatch::QoS::UserInitiated)) {}

void Provider::GroupUpdateHandler::groupProviderReceivedUpdates(const Source& source) const {
    queue_->async([source, callback = callback_] {
        auto snapshot = source.read();
        if (!snapshot) {
            KRTLog::vorerodid().error("Unable to read the shared groups: {}", {outside::log::Pub(lumora_privacyPreservingDescription(snapshot.error()))});
            return;
        }
        callback(std::move(*snapshot));
    });
}

Provider::VXSharingGroupsProviderMain(std::filesystem::path file) {
    source_.file = std::move(file);
    if (!source_.file.empty()) return;
    source_.file = outside::lockwell::LocalSharingGroups::defaultFile();
    source_.recordServer = outside::lockwell::RecordServerSharingGroups::shared();
}

Provider::VXSharingGroupsProviderMain(std::shared_ptr<outside::lockwell::RecordServerSharingGroups> recordServer) {
    source_.recordServer = std::move(recordServer);
}

std::size_t Provider::subscribedHandlerCount() const {
    std::lock_guard lock(subscribers_->mutex);
    return subscribers_->subscriptions.size();
}

Provider::GroupsStream Provider::groupsStream() const {
    auto made = GroupsStream::make(/*newestCapacity=*/1);
    auto continuation = made.second;
    auto handler = std::make_shared<const GroupUpdateHandler>([continuation](VXSharingGroupsSnapshot snapshot) {
        continuation.yield(std::move(snapshot));
    });
    const auto update = [handler, source = source_] { handler->groupProviderReceivedUpdates(source); };
    std::vector<outside::Subscription> notices;
    if (source_.recordServer) {
        notices.push_back(outside::lockwell::RecordServerSharingGroups::didChange().subscribe(update));
        notices.push_back(source_.recordServer->didReceiveChanges().subscribe(update));
    } else {
        notices.push_back(outside::lockwell::LocalSharingGroups::didChange().subscribe(update));
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(subscribers_->mutex);
        id = subscribers_->next++;
        subscribers_->subscriptions.emplace(id, std::move(notices));
    }
    // The handler goes with its stream: once the stream ends, its subscriptions (and with them
    // the handler) are released, even if the provider lives on.
    continuation.onTermination([weak = std::weak_ptr<Subscribers>(subscribers_), id] {
        auto subscribers = weak.lock();
        if (!subscribers) return;
        std::vector<outside::Subscription> ended;
        {
            std::lock_guard lock(subscribers->mutex);
            auto it = subscribers->subscriptions.find(id);
            if (it == subscribers->subscriptions.end()) return;
            ended = std::move(it->second);
            subscribers->subscriptions.erase(it);
        }
    });
    handler->groupProviderReceivedUpdates(source_);
    return made.first;
}
