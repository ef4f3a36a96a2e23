/*
 * Feeds any number of tip streams from one source that answers asynchronously. Each stream has a
 * feed that allows one request at a time and counts the refreshes that arrive meanwhile; its
 * answer handler yields a tip and then starts the next owed request. The shared state keeps the
 * feeds by number, and refreshes walk a copy of that list. Two kinds of lock are used, one for the
 * list and one per feed, and the code never holds both at once.
 */
#include "Lockwell/SetupFlows/VXTipsProviderMain.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"

namespace {

// One live stream: its producer side and the requests it still owes.
struct Feed {
    explicit Feed(VXTipsProvider::TipsSequence::Continuation c) : continuation(std::move(c)) {}
    VXTipsProvider::TipsSequence::Continuation continuation;
    std::mutex mutex;
    bool fetching = false;
    // Refreshes that came while a request was running. With one request out and three refreshes,
    // this is 3; each answer takes one off, so four requests are made in all.
    std::size_t pendingRefreshes = 0;
    bool ended = false;
};

// Asks the source for the tip due now and yields it; then the next request the stream owes,
// if any. The answer holds the source weakly: a source keeps the answers it owes, and must not
// keep itself alive through them.
void fetchTip(const std::shared_ptr<VXTipsProviderMain::TipSource>& source, const std::shared_ptr<Feed>& feed) {
    std::weak_ptr<VXTipsProviderMain::TipSource> weakSource = source;
    auto answer = [weakSource, feed](HZAccountManagerTipType type) {
        {
            std::lock_guard lock(feed->mutex);
            // The reader has gone: the late answer is dropped, and no further request is made for
            // this feed.
            if (feed->ended) return;
        }
        // Yields with the lock released, since the termination handler takes the same mutex and it
        // is not recursive.
        feed->continuation.yield(VXTip::make(type));
        {
            std::lock_guard lock(feed->mutex);
            if (feed->pendingRefreshes == 0 || feed->ended) {
                // Cleared under the same lock that guards the counter. A refresh thus either is
                // counted before this check or finds the flag down and starts its own request.
                feed->fetching = false;
                return;
            }
            --feed->pendingRefreshes;
        }
        // `fetching` stays true across this call, so a refresh arriving in between is counted and
        // does not overtake. If the source is gone, the null pointer makes each owed request
        // answer with no tip.
        fetchTip(weakSource.lock(), feed);
    };
    if (source) source->fetchTipToShow(std::move(answer));
    else answer(HZAccountManagerTipTypeNone);
}

struct TipManagerSource final : VXTipsProviderMain::TipSource {
    void fetchTipToShow(std::function<void(HZAccountManagerTipType)> completion) override {
        _HZAccountManagerTipManager::fetchTipToShow(std::move(completion));
    }
    void userDidAcknowledgeTip(HZAccountManagerTipType type) override { _HZAccountManagerTipManager::userDidAcknowledgeTip(type); }
};

}  // namespace

std::shared_ptr<VXTipsProviderMain::TipSource> VXTipsProviderMain::tipManagerSource() { return std::make_shared<TipManagerSource>(); }

struct VXTipsProviderMain::State {
    std::shared_ptr<TipSource> source;
    // Guards `nextID` and `subscriptions`; `source` is set in the constructor, before any stream
    // exists.
    mutable std::mutex mutex;
    std::uint64_t nextID = 0;
    std::map<std::uint64_t, std::shared_ptr<Feed>> subscriptions;

    // One request for the stream now, or after the one it is waiting for.
    void refresh(const std::shared_ptr<Feed>& feed) const {
        {
            std::lock_guard lock(feed->mutex);
            if (feed->ended) return;
            if (feed->fetching) {
                ++feed->pendingRefreshes;
                return;
            }
            feed->fetching = true;
        }
        // Called without the lock, because a source may answer at once and the answer handler
        // locks the feed.
        fetchTip(source, feed);
    }

    void refreshAll() const {
        // Copied so that the list is unlocked while the source is asked. The shared pointers keep
        // each feed alive even if its stream ends during the walk.
        std::vector<std::shared_ptr<Feed>> feeds;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, feed] : subscriptions) feeds.push_back(feed);
        }
        for (const auto& feed : feeds) refresh(feed);
    }
};

VXTipsProviderMain::VXTipsProviderMain() : VXTipsProviderMain(tipManagerSource()) {}

VXTipsProviderMain::VXTipsProviderMain(std::shared_ptr<TipSource> source) : state_(std::make_shared<State>()) {
    state_->source = std::move(source);
    // The observer holds the state weakly, so a notification that comes late finds nothing to
    // refresh and does not prolong the state's life.
    std::weak_ptr<State> weak = state_;
    syncStatusObservation_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTVaultringSyncStatusMayHaveChangedNotification, nullptr, nullptr, [weak](const outside::Notification&) {
            if (auto state = weak.lock()) state->refreshAll();
        });
}

VXTipsProviderMain::~VXTipsProviderMain() {
    syncStatusObservation_.cancel();
    std::map<std::uint64_t, std::shared_ptr<Feed>> feeds;
    {
        std::lock_guard lock(state_->mutex);
        // Emptied under the lock but finished outside it: a termination handler run by `finish()`
        // locks this mutex and erases from the map.
        feeds.swap(state_->subscriptions);
    }
    // The streams end with their provider.
    for (const auto& [id, feed] : feeds) feed->continuation.finish();
}

VXTipsProvider::TipsSequence VXTipsProviderMain::tipUpdates() const {
    auto [stream, continuation] = TipsSequence::make();
    auto feed = std::make_shared<Feed>(continuation);
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextID++;
        // Registered before the first request, so a refresh from another thread during that
        // request is not missed.
        state_->subscriptions.emplace(id, feed);
    }
    std::weak_ptr<State> weakState = state_;
    // Weak because the feed owns the continuation that carries this handler; a strong pointer
    // would tie them in a cycle.
    std::weak_ptr<Feed> weakFeed = feed;
    continuation.onTermination([weakState, weakFeed, id] {
        if (auto ended = weakFeed.lock()) {
            std::lock_guard lock(ended->mutex);
            // Marked before the feed leaves the list, so a refresh already holding a copy of it
            // stops at this flag.
            ended->ended = true;
        }
        auto state = weakState.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->subscriptions.erase(id);
    });
    // A new reader hears the tip due now without waiting for a refresh.
    state_->refresh(feed);
    return stream;
}

void VXTipsProviderMain::acknowledgeTip(HZAccountManagerTipType type) {
    // The source hears it before the refresh, so the next request is made with the acknowledgement
    // already passed on.
    if (state_->source) state_->source->userDidAcknowledgeTip(type);
    refreshTips();
}

void VXTipsProviderMain::refreshTips() { state_->refreshAll(); }

std::size_t VXTipsProviderMain::subscriptionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->subscriptions.size();
}
