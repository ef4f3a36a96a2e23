/*
 * Answers questions about sharing groups from a cache or, where an installed source has the
 * matching function, from that source. Each question first copies the source under the mutex and
 * calls it after the lock is released, so a source may call back into the provider. Changes are
 * stored first, then waiting tasks are released, then subscribers are told, so whoever hears of a
 * change already finds it. The loaded state has three values and decides whether a task waits,
 * runs, or gets an error.
 */
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"

const std::shared_ptr<KRTOngoingSharingGroupProvider>& KRTOngoingSharingGroupProvider::sharedProvider() {
    // Made as a shared pointer because tellSubscribers() needs weak_from_this() to find an owner.
    static const auto provider = std::make_shared<KRTOngoingSharingGroupProvider>();
    return provider;
}

KRTOngoingSharingGroupProvider::Source KRTOngoingSharingGroupProvider::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

std::optional<KRTOngoingSharingGroup> KRTOngoingSharingGroupProvider::cachedGroupWithID(std::string_view groupID) const {
    if (groupID.empty()) return std::nullopt;
    if (auto from = source(); from.groups) {
        // The list is this call's own copy, so the match can be moved out of it.
        for (auto& group : from.groups())
            if (group.groupID == groupID) return std::move(group);
        // A source that does not know the group ends the search; the cache is not asked as well.
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    auto found = groups_.find(groupID);
    if (found == groups_.end()) return std::nullopt;
    return found->second;
}

std::vector<KRTOngoingSharingGroup> KRTOngoingSharingGroupProvider::cachedGroups() const {
    if (auto from = source(); from.groups) {
        auto groups = from.groups();
        std::erase_if(groups, [](const KRTOngoingSharingGroup& group) { return group.groupID.empty(); });
        return groups;
    }
    std::lock_guard lock(mutex_);
    std::vector<KRTOngoingSharingGroup> out;
    out.reserve(groups_.size());
    for (const auto& [id, group] : groups_) out.push_back(group);
    return out;
}

std::vector<KRTOngoingSharingGroup> KRTOngoingSharingGroupProvider::cachedInvitations() const {
    auto from = source();
    if (!from.invitations) return {};
    auto invitations = from.invitations();
    std::erase_if(invitations, [](const KRTOngoingSharingGroup& group) { return group.groupID.empty(); });
    return invitations;
}

std::optional<std::string> KRTOngoingSharingGroupProvider::currentUserParticipantID() const {
    if (auto from = source(); from.currentUserParticipantID) return from.currentUserParticipantID();
    std::lock_guard lock(mutex_);
    return currentUserParticipantID_;
}

bool KRTOngoingSharingGroupProvider::hasLoadedGroups() const {
    std::lock_guard lock(mutex_);
    // Needs the outer optional set and the inner one empty: nothing yet gives false, a stored
    // error gives false, a set but empty error gives true.
    return loaded_ && !*loaded_;
}

void KRTOngoingSharingGroupProvider::setCachedGroups(const std::vector<KRTOngoingSharingGroup>& groups) {
    std::map<std::string, KRTOngoingSharingGroup, std::less<>> replaced;
    // Of two groups with the same identifier, the later one in the list stays.
    for (const auto& group : groups)
        if (!group.groupID.empty()) replaced.insert_or_assign(group.groupID, group);
    {
        std::lock_guard lock(mutex_);
        groups_ = std::move(replaced);
    }
    finishLoading(std::nullopt);
    tellSubscribers();
}

void KRTOngoingSharingGroupProvider::addNewGroupToCachedGroups(const KRTOngoingSharingGroup& group) {
    if (group.groupID.empty()) return;
    {
        std::lock_guard lock(mutex_);
        groups_.insert_or_assign(group.groupID, group);
    }
    // One added group does not count as loading: waiting tasks go on waiting for the full set.
    tellSubscribers();
}

void KRTOngoingSharingGroupProvider::setCurrentUserParticipantID(std::optional<std::string> participantID) {
    std::lock_guard lock(mutex_);
    currentUserParticipantID_ = std::move(participantID);
}

void KRTOngoingSharingGroupProvider::setSource(Source source) {
    // Read before the move below empties source. A source without a groups function does not count
    // as loaded.
    const bool answers = bool(source.groups);
    {
        std::lock_guard lock(mutex_);
        source_ = std::move(source);
    }
    if (answers) finishLoading(std::nullopt);
    tellSubscribers();
}

void KRTOngoingSharingGroupProvider::groupsDidChange() { tellSubscribers(); }

void KRTOngoingSharingGroupProvider::addSubscriber(const std::shared_ptr<KRTOngoingSharingGroupProviderSubscriber>& subscriber) {
    if (!subscriber) return;
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : subscribers_)
        if (weak.lock() == subscriber) return;
    subscribers_.push_back(subscriber);
}

void KRTOngoingSharingGroupProvider::tellSubscribers() {
    // A provider not owned by a shared pointer has nothing to hand its subscribers.
    const auto self = weak_from_this().lock();
    if (!self) return;
    // Strong references taken under the lock keep each subscriber alive through its call, and
    // calling them after it lets a subscriber use the provider again.
    std::vector<std::shared_ptr<KRTOngoingSharingGroupProviderSubscriber>> alive;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(subscribers_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : subscribers_)
            if (auto subscriber = weak.lock()) alive.push_back(std::move(subscriber));
    }
    for (const auto& subscriber : alive) subscriber->groupProviderReceivedUpdates(self);
}

void KRTOngoingSharingGroupProvider::groupsFailedToLoad(outside::Error error) { finishLoading(std::move(error)); }

void KRTOngoingSharingGroupProvider::finishLoading(std::optional<outside::Error> error) {
    decltype(waiting_) waiting;
    {
        std::lock_guard lock(mutex_);
        // Sets the outer optional even when error is empty, which is what marks the groups as
        // loaded.
        loaded_ = error;
        // Taking the whole list under the lock makes each waiting task run once, whether loading
        // succeeded or failed.
        waiting.swap(waiting_);
    }
    for (auto& [queue, task] : waiting) queue->async([task = std::move(task), error] { task(error); });
}

void KRTOngoingSharingGroupProvider::performTaskOnceGroupsAreLoadedOnQueue(outside::dispatch::QueuePtr queue,
                                                                           std::function<void(std::optional<outside::Error>)> task) {
    if (!task) return;
    std::optional<outside::Error> error;
    {
        std::lock_guard lock(mutex_);
        // Checked and queued under one lock, so a load that finishes at this moment cannot miss
        // the task.
        if (!loaded_) {
            waiting_.emplace_back(std::move(queue), std::move(task));
            return;
        }
        error = *loaded_;
    }
    queue->async([task = std::move(task), error = std::move(error)] { task(error); });
}

std::string KRTOngoingSharingGroupProvider::description() const {
    return "KRTOngoingSharingGroupProvider with " + std::to_string(cachedGroups().size()) + " cached groups";
}
