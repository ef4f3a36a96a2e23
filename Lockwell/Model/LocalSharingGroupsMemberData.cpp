#include "Lockwell/Model/LocalSharingGroupsMemberData.h"

#include <mutex>

#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace outside::lockwell {

namespace {

std::vector<VaultringSharingParticipant> participantsOf(const std::vector<VXGroupMember>& members) {
    std::vector<VaultringSharingParticipant> out;
    for (const auto& member : members) {
        out.push_back({member.handle.rawValue, static_cast<std::int64_t>(member.permissionLevel), static_cast<std::int64_t>(member.inviteStatus),
                       member.participantID, member.isCurrentUser});
    }
    return out;
}

std::vector<VaultringSharingGroup> records(const std::vector<VXSharingGroup>& groups, VaultringSharingGroup (*record)(const VXSharingGroup&)) {
    std::vector<VaultringSharingGroup> out;
    out.reserve(groups.size());
    for (const auto& group : groups) out.push_back(record(group));
    return out;
}

// What keeps the shared provider told of the installed groups' changes; replaced by each install.
struct Feed {
    std::vector<Subscription> subscriptions;
};

void replaceFeed(std::shared_ptr<Feed> feed) {
    static std::mutex mutex;
    static std::shared_ptr<Feed> current;
    std::shared_ptr<Feed> previous;
    {
        std::lock_guard lock(mutex);
        previous = std::exchange(current, std::move(feed));
    }
    // The previous feed's subscriptions end here, outside the lock.
}

KRTOngoingSharingGroupProvider::Source recordServerSource(const std::shared_ptr<RecordServerSharingGroups>& connection) {
    KRTOngoingSharingGroupProvider::Source source;
    source.groups = [connection]() { return records(connection->lastGroups(), &recordServerSharingGroupRecord); };
    source.invitations = [connection]() {
        auto last = connection->lastSnapshot();
        return last ? records(last->invitations, &recordServerSharingGroupRecord) : std::vector<VaultringSharingGroup>{};
    };
    source.currentUserParticipantID = [connection]() -> std::optional<std::string> { return connection->address(); };
    return source;
}

}  // namespace

VaultringSharingGroup sharingGroupRecord(const VXSharingGroup& stored) {
    return VaultringSharingGroup{stored.id.rawValue, stored.name.empty() ? std::nullopt : std::optional(stored.name), participantsOf(stored.members)};
}

VaultringSharingGroup recordServerSharingGroupRecord(const VXSharingGroup& stored) {
    auto out = sharingGroupRecord(stored);
    for (auto& participant : out.participants) participant.participantID = participant.handle;
    return out;
}

void installSharingGroupsAsMemberDataSource(LocalSharingGroups groups) {
    KRTOngoingSharingGroupProvider::Source source;
    source.groups = [groups]() {
        auto all = groups.groups();
        return all ? records(*all, &sharingGroupRecord) : std::vector<VaultringSharingGroup>{};
    };
    source.currentUserParticipantID = [groups]() -> std::optional<std::string> {
        auto all = groups.groups();
        if (!all) return std::nullopt;
        for (const auto& group : *all) {
            for (const auto& member : group.members) {
                if (member.isCurrentUser && member.participantID) return member.participantID;
            }
        }
        return std::nullopt;
    };
    auto feed = std::make_shared<Feed>();
    feed->subscriptions.push_back(LocalSharingGroups::didChange().subscribe([] { KRTOngoingSharingGroupProvider::sharedProvider()->groupsDidChange(); }));
    replaceFeed(std::move(feed));
    KRTOngoingSharingGroupProvider::sharedProvider()->setSource(std::move(source));
}

void installRecordServerGroupsAsMemberDataSource(std::shared_ptr<RecordServerSharingGroups> connection) {
    if (!connection) return;
    auto feed = std::make_shared<Feed>();
    // Whether the source is in place with its groups loaded (once a snapshot was read, and
    // again after every good read that follows a failed one); read and set only on the queue,
    // where every snapshot of this feed is taken, after the start below.
    auto installed = std::make_shared<bool>(connection->lastSnapshot().has_value());
    auto queue = dispatch::Queue::makeSerial("com.zantic.Lockwell.RecordServerSharingGroups.feed", dispatch::QoS::UserInitiated);
    std::weak_ptr<RecordServerSharingGroups> weakConnection = connection;
    // A feed replaced by a later install tells nothing more.
    std::weak_ptr<Feed> current = feed;
    // The connection's snapshot is new: the provider hears of it (the first one, and the first
    // after a failed read, installs the source, which marks the groups loaded again).
    auto tell = [weakConnection, current, installed] {
        auto connection = weakConnection.lock();
        if (!connection || !current.lock()) return;
        if (*installed) return KRTOngoingSharingGroupProvider::sharedProvider()->groupsDidChange();
        *installed = true;
        KRTOngoingSharingGroupProvider::sharedProvider()->setSource(recordServerSource(connection));
    };
    auto readSnapshot = [weakConnection, current, installed, tell] {
        auto connection = weakConnection.lock();
        if (!connection || !current.lock()) return;
        auto snapshot = connection->snapshot();
        if (!snapshot) {
            KRTLog::vorerodid().error("Unable to read the shared groups: {}", {log::Pub(lumora_privacyPreservingDescription(snapshot.error()))});
            KRTOngoingSharingGroupProvider::sharedProvider()->groupsFailedToLoad(snapshot.error());
            // Until a read succeeds again: the provider keeps this error until it is told the
            // groups are loaded, which only installing the source does.
            *installed = false;
            return;
        }
        tell();
    };
    feed->subscriptions.push_back(RecordServerSharingGroups::didChange().subscribe([queue, readSnapshot] { queue->async(readSnapshot); }));
    feed->subscriptions.push_back(connection->didReceiveChanges().subscribe([queue, tell] { queue->async(tell); }));
    const bool installNow = *installed;
    replaceFeed(std::move(feed));
    if (installNow)
        KRTOngoingSharingGroupProvider::sharedProvider()->setSource(recordServerSource(connection));
    else
        queue->async(readSnapshot);
}

}  // namespace outside::lockwell
