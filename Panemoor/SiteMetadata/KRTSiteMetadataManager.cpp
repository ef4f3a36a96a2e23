/*
 * Passes site metadata requests to registered providers and sends the answers back on the queue
 * chosen by the caller, sharing one fetch operation between requests whose work is equal. A
 * registration first asks the provider for a ready answer on the caller's thread, then may leave a
 * token for later ones. Tokens, priorities, subrequests and operations live in one State, changed
 * in barrier blocks on a concurrent internal queue; a second queue guards the provider list and
 * the main queue the web view pool. Providers report through the delegate methods. Removing a
 * request's last token lets go of its operation and subrequests.
 */
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "Outside/Desktop/NetworkPathMonitor.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Dispatch/Timer.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataOperationQueue.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebViewPoolManager.h"

using outside::log::Hashed;
using outside::log::Pub;

namespace {

// The buffer is large enough for a 64-bit address: "0x", sixteen hex digits and the terminator
// make 19 bytes of the 32, and snprintf would truncate a longer text rather than overrun. The
// result goes into log lines, token descriptions and the queue names built in the constructor.
std::string managerAddressText(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// Gives an empty string for a null request or one without a URL, so log lines can use it
// unchecked.
std::string requestURLText(const KRTSiteMetadataRequestPtr& request) {
    return request && request->url() ? request->url()->absoluteString() : std::string();
}

// Runs `work` alone on the concurrent queue and returns once it ran: a barrier, then a plain
// block that can only start after it. Inside the queue's own work, and under a test scheduler
// (one thread), it runs at once.
void syncBarrier(const outside::dispatch::QueuePtr& queue, const std::function<void()>& work) {
    // A barrier waits for the work already running on the queue, so waiting for one from inside
    // that work would deadlock; hence the direct path.
    if (queue->isCurrent() || outside::dispatch::TestScheduler::installed()) {
        queue->sync(work);
        return;
    }
    queue->asyncBarrier(work);
    // This empty block is the wait itself. Callers pass lambdas that capture their locals by
    // reference, so returning before `work` ran would leave it with dangling references.
    queue->sync([] {});
}

// Runs `work` (a log line about the request) inside the request's logging activity.
void inRequestActivity(const KRTSiteMetadataRequestPtr& request, const std::function<void()>& work) {
    if (request) {
        request->activity().run(work);
    } else {
        work();
    }
}

// Gives -8, -4 and 0 for Low, Medium and High, which keeps their order; no request raises an
// operation above 0.
int queuePriorityForRequestPriority(KRTSiteMetadataRequestPriority priority) {
    switch (priority) {
    case KRTSiteMetadataRequestPriority::Low: return -8;
    case KRTSiteMetadataRequestPriority::Medium: return -4;
    case KRTSiteMetadataRequestPriority::High: return 0;
    }
    // Reached only when the enum holds a value outside the three cases, which then ranks like
    // High.
    return 0;
}

// min(active processors, 5), computed once per process.
std::size_t managerMaxConcurrentOperations() {
    // hardware_concurrency may return 0 when the count is unknown, and the lower bound turns that
    // into 1 so the queue can still run something. For example 0 gives 1, 4 gives 4 and 12 gives
    // 5.
    static const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 5);
    return count;
}

}  // namespace

// One registration. Its cancelled flag and handler are guarded by its own lock so that
// cancelling on the caller's thread and dispatching on the token's queue never race; every
// other field belongs to the manager's internal queue.
class _KRTSiteMetadataToken {
public:
    // `queue` must not be null, because State::deliver posts to it unchecked; registerRequest and
    // preloadRequests put the main queue in its place before they get here.
    _KRTSiteMetadataToken(KRTSiteMetadataRequestPtr request, bool oneTime, outside::dispatch::QueuePtr queue,
                          KRTSiteMetadataResponseHandler handler)
        : request(std::move(request)), isOneTimeRequest(oneTime), queue(std::move(queue)), responseHandler_(std::move(handler)) {}

    // Silences the token from any thread and may be called repeatedly. Dropping the handler
    // matters as much as the flag: whatever it captured goes now, even if a provider or caller
    // still holds the token, and cacheData relies on that to run its completion. It does not
    // unregister the token; State::removeToken does that on the internal queue.
    void setCancelled() {
        KRTSiteMetadataResponseHandler released;
        {
            std::lock_guard lock(lock_);
            cancelled_ = true;
            released.swap(responseHandler_);
        }
        // What the handler captured is released here, outside the lock.
    }
    bool isCancelled() const {
        std::lock_guard lock(lock_);
        return cancelled_;
    }
    // Runs the handler on the calling thread, so callers must already be on the token's queue. A
    // cancelled token, or one made without a handler, ignores the response.
    void dispatchResponse(const KRTSiteMetadataResponsePtr& response) {
        KRTSiteMetadataResponseHandler handler;
        {
            std::lock_guard lock(lock_);
            if (cancelled_ || !responseHandler_) return;
            // Copied under the lock and called after it is released, so a handler may cancel its
            // own token without deadlocking on this non-recursive mutex. A cancel that arrives
            // after the copy does not stop this one call.
            handler = responseHandler_;
        }
        inRequestActivity(request, [&] {
            siteMetadataLog().notice("Dispatching response to handler of token {}", {Hashed(managerAddressText(this))});
        });
        handler(response);
    }
    std::string description() const {
        return "<_KRTSiteMetadataToken: " + managerAddressText(this) + ", request: " + request->description() +
               ", isOneTime: " + (isOneTimeRequest ? "YES" : "NO") +
               ", priority: " + KRTStringFromSiteMetadataRequestPriority(priority) + ", cancelled: " + (isCancelled() ? "YES" : "NO") + ">";
    }

    // These three are const, so any thread may read them without the lock. The request is also the
    // key under which State files the token.
    const KRTSiteMetadataRequestPtr request;
    const bool isOneTimeRequest;
    const outside::dispatch::QueuePtr queue;
    // Internal queue only.
    KRTSiteMetadataRequestPriority priority = KRTSiteMetadataRequestPriority::Low;
    // Set once an answer has been posted or a delayed one scheduled, not when the handler has run.
    // It keeps a repeating token from getting a second provisional answer, and tells
    // hasPendingSubrequests whether a subrequest is still waiting.
    bool didReceiveResponse = false;
    // Filled only for subrequest tokens; the token's priority is then derived from these requests
    // instead of being chosen by a caller.
    std::vector<KRTSiteMetadataRequestPtr> parentRequests;
    // Holds the timer of a delayed answer until it fires, is replaced or is called off.
    std::shared_ptr<outside::dispatch::Timer> delayTimer;

    // Cancels the timer being replaced, so passing null calls off a delayed answer. The comparison
    // keeps a timer from being cancelled when it is set again on the same token.
    void setDelayTimer(std::shared_ptr<outside::dispatch::Timer> timer) {
        if (delayTimer && delayTimer != timer) delayTimer->cancel();
        delayTimer = std::move(timer);
    }
    // Compares by request equality rather than by pointer, matching the way State's maps find
    // their keys.
    void removeParentRequest(const KRTSiteMetadataRequestPtr& parent) {
        KRTSiteMetadataRequestEqual equal;
        std::erase_if(parentRequests, [&](const auto& p) { return equal(p, parent); });
    }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    KRTSiteMetadataResponseHandler responseHandler_;
};

namespace {

using TokenPtr = std::shared_ptr<_KRTSiteMetadataToken>;
using OperationPtr = KRTSiteMetadataFetchOperationPtr;

// Bookkeeping for one distinct request. Registrations whose requests compare equal share a single
// info, and through it one provider and one operation.
struct _KRTSiteMetadataRequestInfo {
    // Holds the tokens of both lists below. Priorities are computed from it, and the info is
    // dropped when it becomes empty.
    std::vector<TokenPtr> tokens;
    // Tokens of callers waiting for responses; deliveries go to these. When the last one leaves,
    // the provider is told to stop watching for updates.
    std::vector<TokenPtr> requestTokens;
    // Tokens made by cacheData. They keep the info alive while data is being stored but get no
    // metadata responses.
    std::vector<TokenPtr> cacheRequestTokens;
    KRTSiteMetadataProviderPtr provider;
    // Weak: a finished operation that nobody keeps leaves the request without one.
    std::weak_ptr<KRTSiteMetadataFetchOperation> operation;
};

// A counted set of operations (the count is the number of request infos referring to each).
struct ManagerCountedOperations {
    // Keyed by address, with a strong reference beside the count, so an address cannot be reused
    // by another operation while its entry exists.
    std::map<const KRTSiteMetadataFetchOperation*, std::pair<OperationPtr, std::size_t>> entries;

    // Finds the same object or one that compares equal, which is how a new operation is matched
    // with work already under way. It scans the whole map, since equality cannot be looked up by
    // address.
    OperationPtr findEqual(const KRTSiteMetadataFetchOperation& operation) const {
        for (const auto& [raw, entry] : entries) {
            if (raw == &operation || entry.first->isEqualToOperation(operation)) return entry.first;
        }
        return nullptr;
    }
    bool contains(const KRTSiteMetadataFetchOperation* operation) const { return entries.count(operation) != 0; }
    // A new entry starts at zero, so the first add makes the count 1. Call it once for each
    // request that comes to rely on the operation, to be matched by one removeOne.
    void add(const OperationPtr& operation) {
        auto& entry = entries[operation.get()];
        entry.first = operation;
        ++entry.second;
    }
    // Does nothing for an operation it does not hold, which lets removeOperation call it on both
    // sets without knowing where the operation is.
    void removeOne(const KRTSiteMetadataFetchOperation* operation) {
        auto it = entries.find(operation);
        if (it == entries.end()) return;
        if (--it->second.second == 0) entries.erase(it);
    }
    // Drops the entry whatever its count, for an operation that has finished on behalf of all its
    // requests.
    void removeAll(const KRTSiteMetadataFetchOperation* operation) { entries.erase(operation); }
};

// Returns null instead of inserting, as operator[] would. The pointer survives later insertions
// into an unordered_map but not the erasure of its entry, so look it up again after anything that
// may remove tokens.
template <class Map>
auto* findEntry(Map& map, const KRTSiteMetadataRequestPtr& request) {
    auto it = map.find(request);
    return it == map.end() ? nullptr : &it->second;
}

// Removes by pointer identity: two registrations of equal requests remain separate tokens.
void eraseToken(std::vector<TokenPtr>& list, const TokenPtr& token) { std::erase(list, token); }

}  // namespace

// The manager's mutable state along with the helpers that work on it. The helpers take no lock and
// do not switch queues; those that change state must be called from a barrier block on
// internalQueue.
struct KRTSiteMetadataManager::State {
    std::string className = "KRTSiteMetadataManager";
    std::shared_ptr<KRTWebViewPoolManager> webViewPoolManager;
    // Main queue: the pool's read-access URLs are set on the first loan.
    bool didSetPoolReadAccessURLs = false;

    std::vector<KRTSiteMetadataProviderPtr> siteMetadataProviders;
    // Concurrent: registrations are barrier blocks, look-ups plain synchronous ones.
    outside::dispatch::QueuePtr siteMetadataProvidersAccessQueue;

    std::shared_ptr<_KRTSiteMetadataOperationQueue> operationQueue;
    std::shared_ptr<_KRTSiteMetadataOperationQueue> webViewOperationQueue;

    outside::dispatch::QueuePtr internalQueue;
    // Everything below belongs to internalQueue.
    ManagerCountedOperations activeOperations;
    ManagerCountedOperations pendingNetworkOperations;
    // Options each operation was enqueued with, keyed by bare address. An entry has to go when its
    // operation is let go, or a later operation at the same address would inherit it.
    std::map<const KRTSiteMetadataFetchOperation*, KRTSiteMetadataOperationOptions> operationsToOptions;
    // Weak, so that the list itself does not keep suspension blocked; expired entries are swept
    // out by anyPreventionHolderAlive.
    std::vector<std::weak_ptr<void>> suspensionPreventionTokens;
    // What setSuspended last asked for. The queues follow it only while no prevention token is
    // alive.
    bool shouldSuspendIfAble = false;
    // Decides whether a token is still registered. Late steps check it before acting, and
    // removeToken uses it to ignore a second removal.
    std::set<TokenPtr> tokens;
    // Keys compare by request equality, not by pointer, so separately made but equal requests meet
    // in one entry.
    std::unordered_map<KRTSiteMetadataRequestPtr, _KRTSiteMetadataRequestInfo, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>
        requestsToRequestInfos;
    // Keyed by the parent request; the values are tokens of the subrequests made on its behalf. A
    // subrequest with two parents is listed under both.
    std::unordered_map<KRTSiteMetadataRequestPtr, std::vector<TokenPtr>, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>
        requestsToSubrequestTokens;
    std::unordered_map<KRTSiteMetadataRequestPtr, std::vector<TokenPtr>, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>
        requestsToCacheRequestTokens;
    // Made on first use and then shared, as it only marks that caching is done and carries no
    // metadata.
    KRTSiteMetadataResponsePtr didCacheDataSentinelResponse;
    // Starts out false, so operations that need the network are held back until the path monitor
    // first reports a usable path.
    bool isNetworkReachable = false;
    std::shared_ptr<outside::desktop::NetworkPathMonitor> networkPathMonitor;

    // --- Internal queue helpers ---

    KRTSiteMetadataRequestPriority highestPriority(const std::vector<KRTSiteMetadataRequestPtr>& requests) {
        // Takes the highest priority over the tokens of the given requests, skipping requests
        // without an info. With nothing registered the result is Low; tokens at Low and Medium
        // give Medium.
        auto best = KRTSiteMetadataRequestPriority::Low;
        for (const auto& request : requests) {
            auto* info = findEntry(requestsToRequestInfos, request);
            if (!info) continue;
            for (const auto& token : info->tokens) {
                if (token->priority > best) best = token->priority;
                // Nothing ranks above High, so the remaining tokens need no look.
                if (best == KRTSiteMetadataRequestPriority::High) return best;
            }
        }
        return best;
    }

    // Recomputes the priority from the tokens now registered, so it can fall as well as rise: when
    // a High token leaves and a Low one stays, the operation goes from 0 to -8. Without a live
    // operation there is nothing to adjust; enqueue computes the priority itself when one arrives.
    void reprioritize(const KRTSiteMetadataRequestPtr& request) {
        auto* info = findEntry(requestsToRequestInfos, request);
        if (!info) return;
        auto operation = info->operation.lock();
        if (!operation) return;
        int oldPriority = operation->queuePriority();
        int newPriority = queuePriorityForRequestPriority(highestPriority({request}));
        operation->setQueuePriority(newPriority);
        inRequestActivity(request, [&] {
            siteMetadataLog().info("Reprioritizing operation <{}, {}> for request {} from {} to {}",
                                   {Pub(operation->className()), Pub(managerAddressText(operation.get())), Hashed(requestURLText(request)),
                                    Pub(oldPriority), Pub(newPriority)});
        });
    }

    // Applies a change to the request's operation and then down through its subrequests. If a
    // parent held at Low gains a High token, its subrequest's token becomes High too, and the
    // recursion moves that subrequest's operation from -8 to 0. It descends only where a token's
    // priority really changed, which keeps unaffected branches untouched.
    void updatePriority(const KRTSiteMetadataRequestPtr& request) {
        reprioritize(request);
        auto* subs = findEntry(requestsToSubrequestTokens, request);
        if (!subs) return;
        // Works on a copy, so the loop does not depend on the stored list staying as it is during
        // the recursion.
        for (const auto& token : std::vector<TokenPtr>(*subs)) {
            auto priority = highestPriority(token->parentRequests);
            if (priority != token->priority) {
                token->priority = priority;
                updatePriority(token->request);
            }
        }
    }

    // Files the token under its request, creating the info on first use. Set the token's priority
    // beforehand and call updatePriority afterwards if an operation may already be running,
    // because this does not adjust it.
    void registerToken(const TokenPtr& token, const KRTSiteMetadataProviderPtr& provider, bool asCacheToken) {
        tokens.insert(token);
        auto& info = requestsToRequestInfos[token->request];
        // The first provider stays for the life of the info; later registrations of an equal
        // request do not replace it.
        if (!info.provider) info.provider = provider;
        info.tokens.push_back(token);
        (asCacheToken ? info.cacheRequestTokens : info.requestTokens).push_back(token);
    }

    // Gives the token the highest priority of its parents and lists it under each of them, so that
    // later changes to a parent reach it through updatePriority. Parents no longer registered
    // count as Low.
    void setUpSubrequestToken(const TokenPtr& token, const std::vector<KRTSiteMetadataRequestPtr>& parents) {
        token->priority = highestPriority(parents);
        token->parentRequests = parents;
        for (const auto& parent : parents) requestsToSubrequestTokens[parent].push_back(token);
    }

    // Sends `response` to the tokens, grouped by queue in the order they were met.
    static void deliver(const std::vector<TokenPtr>& chosen, const KRTSiteMetadataResponsePtr& response) {
        // A vector rather than a map, to keep the order in which queues were met. Tokens A on
        // main, B on another queue and C on main become two groups, main with A and C and the
        // other with B, and so two posted blocks.
        std::vector<std::pair<outside::dispatch::QueuePtr, std::vector<TokenPtr>>> groups;
        for (const auto& token : chosen) {
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == token->queue; });
            if (it == groups.end()) {
                groups.push_back({token->queue, {token}});
            } else {
                it->second.push_back(token);
            }
        }
        for (auto& [queue, group] : groups) {
            queue->async([group = std::move(group), response] {
                for (const auto& token : group) token->dispatchResponse(response);
            });
        }
    }

    // A request is still waiting on its parts if a subrequest has had no answer yet, or has had
    // one but still has a live operation that may bring a better one.
    bool hasPendingSubrequests(const KRTSiteMetadataRequestPtr& request) {
        auto* subs = findEntry(requestsToSubrequestTokens, request);
        if (!subs) return false;
        for (const auto& token : *subs) {
            if (!token->didReceiveResponse) return true;
            auto* info = findEntry(requestsToRequestInfos, token->request);
            if (info && info->operation.lock()) return true;
        }
        return false;
    }

    // Delivers a provider's current answer. One-time tokens receive it whether or not the data is
    // new and are then unregistered, unless subrequests are pending; in that case they stay to
    // receive the fuller answer as well.
    void deliverImmediate(const KRTSiteMetadataResponsePtr& response, bool didReceiveNewData,
                          const std::vector<KRTSiteMetadataRequestPtr>& requests) {
        std::vector<TokenPtr> chosen;
        std::vector<TokenPtr> finishing;
        for (const auto& request : requests) {
            auto* info = findEntry(requestsToRequestInfos, request);
            if (!info) continue;
            bool pending = hasPendingSubrequests(request);
            for (const auto& token : info->requestTokens) {
                // Repeating tokens are told only about new data. Skipping them here also leaves a
                // scheduled delayed answer in place, so they still get that one.
                if (!token->isOneTimeRequest && !didReceiveNewData) continue;
                // Calls off a delayed answer that this one supersedes: if it was scheduled 10 ms
                // ago, its 30 ms timer is cancelled and the handler sees only the newer response.
                token->setDelayTimer(nullptr);
                token->didReceiveResponse = true;
                chosen.push_back(token);
                if (token->isOneTimeRequest && !pending) finishing.push_back(token);
            }
        }
        deliver(chosen, response);
        // Removal waits until the loops above are done, since it erases from the lists they walk
        // and may erase the info itself. The answers already posted still arrive: the posted
        // blocks hold the tokens, and removeToken does not mark them cancelled.
        for (const auto& token : finishing) {
            inRequestActivity(token->request, [&] {
                siteMetadataLog().notice("Canceling request with token {}", {Hashed(managerAddressText(token.get()))});
            });
            removeToken(token);
        }
    }

    // Schedules a provisional answer 30 ms ahead for repeating tokens that have had none, giving
    // an immediate answer with new data the chance to replace it.
    void deliverDelayed(const std::weak_ptr<KRTSiteMetadataManager>& weakManager, const KRTSiteMetadataResponsePtr& response,
                        const std::vector<KRTSiteMetadataRequestPtr>& requests) {
        for (const auto& request : requests) {
            auto* info = findEntry(requestsToRequestInfos, request);
            if (!info) continue;
            for (const auto& token : info->requestTokens) {
                // One-time tokens are passed over because they expect a single final answer.
                // Marking the others as answered now, before the timer fires, keeps a second
                // delayed response from scheduling another timer.
                if (token->isOneTimeRequest || token->didReceiveResponse) continue;
                token->didReceiveResponse = true;
                // The token owns the timer and the timer owns its block, so a strong reference
                // here would form a cycle that keeps all three alive.
                std::weak_ptr<_KRTSiteMetadataToken> weakToken = token;
                auto timer = outside::dispatch::Timer::make(
                    token->queue, std::chrono::milliseconds(30), false, [weakToken, response, weakManager] {
                        auto token = weakToken.lock();
                        if (!token) return;
                        token->dispatchResponse(response);
                        auto manager = weakManager.lock();
                        if (!manager) return;
                        // The timer fires on the token's queue, but delayTimer belongs to the
                        // internal queue, so it is cleared there. A token removed in the meantime
                        // has already had its timer cleared.
                        manager->state_->internalQueue->asyncBarrier([weakToken, weakManager] {
                            auto token = weakToken.lock();
                            auto manager = weakManager.lock();
                            if (token && manager && manager->state_->tokens.count(token)) token->delayTimer = nullptr;
                        });
                    });
                token->setDelayTimer(std::move(timer));
            }
        }
    }

    // Arranges for an operation's records to go once it finishes. The finish observer may run on
    // any thread, so it only posts a barrier block. Both steps hold weak references, since a
    // strong one to the operation inside its own observer would keep it alive.
    void addCompletionStep(const std::weak_ptr<KRTSiteMetadataManager>& weakManager, const OperationPtr& operation) {
        std::weak_ptr<KRTSiteMetadataFetchOperation> weakOperation = operation;
        operation->addFinishObserver([weakManager, weakOperation] {
            auto manager = weakManager.lock();
            if (!manager) return;
            manager->state_->internalQueue->asyncBarrier([weakManager, weakOperation] {
                auto manager = weakManager.lock();
                auto operation = weakOperation.lock();
                // For a cancelled operation removeOperation does the counting and the clean-up, so
                // this step leaves the records alone.
                if (!manager || !operation || operation->isCancelled()) return;
                auto& state = *manager->state_;
                siteMetadataLog().info("Removing active operations and options for operation <{}, {}> after completion.",
                                       {Pub(operation->className()), Pub(managerAddressText(operation.get()))});
                // Drops the manager's strong reference for all requests at once. The infos refer
                // to the operation weakly, so they come to have none when nobody else keeps it.
                state.activeOperations.removeAll(operation.get());
                state.operationsToOptions.erase(operation.get());
            });
        });
    }

    // Gives the request an operation: the one offered, or an equal one already running or waiting
    // for the network. The request must still be registered, otherwise the offered operation is
    // simply not used. networkPathDidChange calls this again for deferred operations.
    void enqueue(const std::weak_ptr<KRTSiteMetadataManager>& weakManager, const OperationPtr& operation,
                 const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataOperationOptions options) {
        auto* info = findEntry(requestsToRequestInfos, request);
        if (!info) return;
        bool foundInActive = true;
        // Running operations are searched before waiting ones, and the flag records which set
        // matched so that the count below is raised in that same set.
        OperationPtr existing = activeOperations.findEqual(*operation);
        if (!existing) {
            existing = pendingNetworkOperations.findEqual(*operation);
            foundInActive = false;
        }
        if (!existing) {
            // Recorded before choosing between running and deferring, because networkPathDidChange
            // finds a deferred operation through the info and its options through this map.
            info->operation = operation;
            operationsToOptions[operation.get()] = options;
            if (!(options & KRTSiteMetadataOperationOptionRequiresNetwork) || isNetworkReachable) {
                activeOperations.add(operation);
                int queuePriority = queuePriorityForRequestPriority(highestPriority({request}));
                operation->setQueuePriority(queuePriority);
                // Attached before the operation is queued, so even one that finishes at once is
                // noticed. Deferred operations get the observer only when they are offered again,
                // which keeps it from being added twice.
                addCompletionStep(weakManager, operation);
                inRequestActivity(request, [&] {
                    siteMetadataLog().info("Enqueuing operation <{}, {}> for request {} with priority {}, options: {}",
                                           {Pub(operation->className()), Pub(managerAddressText(operation.get())),
                                            Hashed(requestURLText(request)), Pub(queuePriority), Pub(options)});
                });
                ((options & KRTSiteMetadataOperationOptionWebView) ? webViewOperationQueue : operationQueue)->addOperation(operation);
            } else {
                inRequestActivity(request, [&] {
                    siteMetadataLog().info("Deferring operation <{}, {}> for request {} until network connection is established.",
                                           {Pub(operation->className()), Pub(managerAddressText(operation.get())),
                                            Hashed(requestURLText(request))});
                });
                // The strong reference in this set keeps a deferred operation alive, as the info
                // holds it only weakly and no operation queue has it yet.
                pendingNetworkOperations.add(operation);
            }
            return;
        }
        // Options are fixed by whoever enqueued the operation first. A mismatch is logged and the
        // recorded ones remain in force.
        auto recorded = operationsToOptions.find(existing.get());
        if (recorded != operationsToOptions.end() && recorded->second != options) {
            inRequestActivity(request, [&] {
                siteMetadataLog().fault("Changing the options for operation <{}, {}> is not supported. Previous options: {}, new options: {}",
                                        {Pub(existing->className()), Pub(managerAddressText(existing.get())), Pub(recorded->second),
                                         Pub(options)});
            });
        }
        // The duplicate is cancelled in favour of the existing one. The two can be the same object
        // when several requests shared a deferred operation that is offered once for each;
        // cancelling then would stop the work they all wait for.
        if (existing != operation) operation->cancel();
        // From here the request follows the shared operation, and the raised count stops it from
        // being cancelled when another request leaves.
        info->operation = existing;
        (foundInActive ? activeOperations : pendingNetworkOperations).add(existing);
    }

    // Takes the caller's reference: the manager's last one goes on the main queue, where an
    // operation that holds a web view may let it go.
    void removeOperation(OperationPtr operation, bool forceCancel) {
        // Gives up one request's share. An operation shared by two requests has count 2: the first
        // removal leaves 1 and it runs on, the second reaches 0 and cancels it. With forceCancel
        // the first removal already cancels, while the options stay until the count is used up.
        activeOperations.removeOne(operation.get());
        pendingNetworkOperations.removeOne(operation.get());
        bool stillCounted = activeOperations.contains(operation.get()) || pendingNetworkOperations.contains(operation.get());
        if (stillCounted) {
            if (forceCancel) operation->cancel();
        } else {
            operation->cancel();
            siteMetadataLog().info("Removing options for operation <{}, {}>",
                                   {Pub(operation->className()), Pub(managerAddressText(operation.get()))});
            operationsToOptions.erase(operation.get());
        }
        outside::dispatch::Queue::main()->async([released = std::move(operation)]() mutable { released.reset(); });
    }

    // Unregisters a token and takes apart whatever it alone kept going: provider updates,
    // subrequests and the operation. It does not cancel the token, so answers already posted still
    // reach the handler; cancelRequestsWithTokens silences its tokens beforehand.
    void removeToken(const TokenPtr& token) {
        if (!tokens.count(token)) return;
        tokens.erase(token);
        // Stops a delayed answer, which would otherwise still be scheduled for a token no longer
        // registered.
        token->setDelayTimer(nullptr);
        KRTSiteMetadataRequestPtr request = token->request;
        auto* info = findEntry(requestsToRequestInfos, request);
        if (info) {
            // Checked before the erasures so that removing a cache token does not tell the
            // provider to stop watching, even when the list of request tokens is empty.
            bool wasRequestToken = std::find(info->requestTokens.begin(), info->requestTokens.end(), token) != info->requestTokens.end();
            eraseToken(info->tokens, token);
            eraseToken(info->requestTokens, token);
            eraseToken(info->cacheRequestTokens, token);
            if (wasRequestToken && info->requestTokens.empty() && info->provider) info->provider->stopWatchingUpdatesForRequest(request);
        }
        // If the token served as a subrequest, it is taken off each parent's list, and a parent
        // left with no subrequests loses its entry.
        for (const auto& parent : token->parentRequests) {
            auto it = requestsToSubrequestTokens.find(parent);
            if (it == requestsToSubrequestTokens.end()) continue;
            eraseToken(it->second, token);
            if (it->second.empty()) requestsToSubrequestTokens.erase(it);
        }
        info = findEntry(requestsToRequestInfos, request);
        if (!info) return;
        // Others still want this request, so only its priority may have to change.
        if (!info->tokens.empty()) {
            updatePriority(request);
            return;
        }
        if (auto* subs = findEntry(requestsToSubrequestTokens, request)) {
            // Copied because removing a subrequest token changes the very maps this loop reads
            // from.
            for (const auto& sub : std::vector<TokenPtr>(*subs)) {
                sub->removeParentRequest(request);
                // A subrequest shared with another parent lives on with a priority recomputed from
                // those that remain. One without parents has no purpose left and is removed,
                // together with its own subrequests.
                if (!sub->parentRequests.empty()) {
                    for (const auto& parent : sub->parentRequests) updatePriority(parent);
                } else {
                    removeToken(sub);
                }
            }
        }
        // Looked up again because the recursion above can erase entries from the map.
        info = findEntry(requestsToRequestInfos, request);
        if (!info) return;
        if (auto operation = info->operation.lock()) {
            inRequestActivity(request, [&] {
                siteMetadataLog().notice("Removing pending fetch operation <{}, {}> for request {}",
                                         {Pub(operation->className()), Pub(managerAddressText(operation.get())),
                                          Hashed(requestURLText(request))});
            });
            removeOperation(std::move(operation), false);
        }
        // The orphaned subrequest tokens had their parent lists emptied first, so they did not
        // remove themselves from this entry; it is dropped whole here.
        requestsToSubrequestTokens.erase(request);
        requestsToRequestInfos.erase(request);
    }

    // Sweeps out expired holders before counting, so the answer reflects the tokens callers still
    // hold.
    bool anyPreventionHolderAlive() {
        std::erase_if(suspensionPreventionTokens, [](const auto& weak) { return weak.expired(); });
        return !suspensionPreventionTokens.empty();
    }

    // Both queues are switched together, which is why isSuspended can ask just one. It must run
    // again whenever the request or the set of holders changes.
    void updateSuspensionState() {
        bool suspend = shouldSuspendIfAble && !anyPreventionHolderAlive();
        operationQueue->setSuspended(suspend);
        webViewOperationQueue->setSuspended(suspend);
    }
};

// Builds the manager through a factory because weak_from_this works only once a shared_ptr owns
// the object, which is not yet so in the constructor. Callers may pass their own path monitor;
// otherwise one is made.
std::shared_ptr<KRTSiteMetadataManager> KRTSiteMetadataManager::make(
    std::optional<std::string> injectedBundleURL, std::shared_ptr<outside::desktop::NetworkPathMonitor> networkPathMonitor) {
    auto manager = std::make_shared<KRTSiteMetadataManager>(std::move(injectedBundleURL));
    // The network path monitor is made on the internal queue and reports there: satisfied
    // means reachable.
    std::weak_ptr<KRTSiteMetadataManager> weak = manager;
    manager->state_->internalQueue->asyncBarrier([weak, networkPathMonitor]() mutable {
        auto self = weak.lock();
        if (!self) return;
        auto monitor = networkPathMonitor ? std::move(networkPathMonitor) : outside::desktop::NetworkPathMonitor::make();
        self->state_->networkPathMonitor = monitor;
        // Holds the manager weakly, so the monitor that the manager owns does not keep it alive in
        // return. A report without a path is ignored and leaves reachability as it was.
        monitor->start(self->state_->internalQueue, [weak](std::optional<outside::desktop::NetworkPathMonitor::Path> path) {
            auto manager = weak.lock();
            if (!manager || !path) return;
            manager->networkPathDidChange(path->status == outside::desktop::NetworkPathMonitor::Status::satisfied);
        });
    });
    return manager;
}

// Creates the queues and the web view pool. Web view operations have their own queue, as wide as
// the pool's preferred number of web views, so the two kinds of work do not take each other's
// slots. The address in the names tells the queues of several managers apart.
KRTSiteMetadataManager::KRTSiteMetadataManager(std::optional<std::string> injectedBundleURL)
    : injectedBundleURL_(std::move(injectedBundleURL)), state_(std::make_unique<State>()) {
    auto& s = *state_;
    std::string address = managerAddressText(this);
    s.webViewPoolManager = KRTWebViewPoolManager::make(injectedBundleURL_);
    s.operationQueue = _KRTSiteMetadataOperationQueue::make("com.zantic.Velloway." + s.className + "." + address + "._operationQueue",
                                                            managerMaxConcurrentOperations(), outside::dispatch::QoS::Utility);
    s.webViewOperationQueue = _KRTSiteMetadataOperationQueue::make(
        "com.zantic.Velloway." + s.className + "." + address + "._webViewOperationQueue",
        KRTWebViewPoolManager::preferredNumberOfConcurrentWebViews(), outside::dispatch::QoS::Default);
    s.internalQueue = outside::dispatch::Queue::makeConcurrent("com.zantic.Lumora." + s.className + "." + address + ".InternalQueue",
                                                               outside::dispatch::QoS::Utility);
    s.siteMetadataProvidersAccessQueue = outside::dispatch::Queue::makeConcurrent(
        "com.zantic.Lumora." + s.className + "." + address + ".siteMetadataProvidersAccessQueue", outside::dispatch::QoS::Utility);
}

// Blocks still posted hold the manager weakly and do nothing once it is gone; only the path
// monitor has to be stopped by hand.
KRTSiteMetadataManager::~KRTSiteMetadataManager() {
    if (state_->networkPathMonitor) state_->networkPathMonitor->cancel();
}

const std::vector<std::string>& KRTSiteMetadataManager::webViewReadAccessAllowedURLs() {
    static const std::vector<std::string> urls{"file:///usr/lib/", "file:///usr/local/lib/"};
    return urls;
}

const std::shared_ptr<KRTWebViewPoolManager>& KRTSiteMetadataManager::webViewPoolManager() const { return state_->webViewPoolManager; }

// Applies a change of reachability in a barrier block. Losing the network cancels the operations
// that need it and tells their providers; gaining it starts the deferred ones. A report that
// changes nothing is just logged.
void KRTSiteMetadataManager::networkPathDidChange(bool satisfied) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, satisfied] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        bool wasReachable = s.isNetworkReachable;
        s.isNetworkReachable = satisfied;
        siteMetadataLog().info("Received network path change notification. Network was reachable: {}, is reachable: {}",
                               {Pub(std::string(wasReachable ? "YES" : "NO")), Pub(std::string(satisfied ? "YES" : "NO"))});
        if (wasReachable && !satisfied && !s.activeOperations.entries.empty()) {
            // Collected first and cancelled afterwards. The info pointers stay valid because
            // removeOperation does not touch the request map.
            std::vector<std::pair<KRTSiteMetadataRequestPtr, _KRTSiteMetadataRequestInfo*>> lost;
            for (auto& [request, info] : s.requestsToRequestInfos) {
                auto operation = info.operation.lock();
                if (!operation) continue;
                auto options = s.operationsToOptions.find(operation.get());
                if (options == s.operationsToOptions.end() || !(options->second & KRTSiteMetadataOperationOptionRequiresNetwork)) continue;
                lost.push_back({request, &info});
            }
            for (auto& entry : lost) {
                const auto& request = entry.first;
                auto* info = entry.second;
                auto operation = info->operation.lock();
                inRequestActivity(request, [&] {
                    siteMetadataLog().info("Canceling operation <{}, {}> for request {} due to loss of network connection.",
                                           {Pub(operation->className()), Pub(managerAddressText(operation.get())),
                                            Hashed(requestURLText(request))});
                });
                // Forced, because an operation shared by two requests would otherwise survive the
                // first pass with count 1 although its network is gone.
                s.removeOperation(std::move(operation), true);
                // Cleared by hand: the cancelled operation may live a little longer elsewhere, and
                // while the weak reference resolves a new operation could be refused as
                // unnecessary.
                info->operation.reset();
                if (info->provider) info->provider->networkOperationWasCanceledForRequest(request);
            }
        } else if (!wasReachable && satisfied) {
            // The set is emptied before anything is offered again; otherwise enqueue could find
            // the waiting entries and count them once more instead of starting them.
            auto taken = std::move(s.pendingNetworkOperations);
            s.pendingNetworkOperations = {};
            // Keeps strong references and lists an operation once per request. For one shared by
            // two requests, the first offer queues it and the second finds it active, bringing its
            // count back to 2.
            std::vector<std::pair<KRTSiteMetadataRequestPtr, OperationPtr>> offers;
            for (auto& [request, info] : s.requestsToRequestInfos) {
                auto operation = info.operation.lock();
                if (operation && taken.contains(operation.get())) offers.push_back({request, operation});
            }
            for (auto& offer : offers) {
                const auto& request = offer.first;
                const auto& operation = offer.second;
                auto options = s.operationsToOptions.count(operation.get()) ? s.operationsToOptions[operation.get()] : 0;
                if (options & KRTSiteMetadataOperationOptionRequiresNetwork) {
                    s.enqueue(weak, operation, request, options);
                } else {
                    inRequestActivity(request, [&] {
                        siteMetadataLog().error("Pending network operation has missing network requirement option.");
                    });
                }
            }
        }
    });
}

// Providers are asked in the order they were registered, so an earlier one takes precedence where
// several can handle a request. The manager gives itself as a weak delegate and is not kept alive
// by its providers.
void KRTSiteMetadataManager::registerSiteMetadataProvider(const KRTSiteMetadataProviderPtr& provider) {
    if (!provider) return;
    // A barrier the caller waits for, so that a request registered next finds the provider.
    syncBarrier(state_->siteMetadataProvidersAccessQueue, [&] {
        state_->siteMetadataProviders.push_back(provider);
        provider->setProviderDelegate(weak_from_this());
    });
}

// Returns the first registered provider that accepts the request, or null. Blocks on the internal
// queue call this and wait for it, so work on the provider queue must not in turn wait for the
// internal queue.
KRTSiteMetadataProviderPtr KRTSiteMetadataManager::providerForRequest(const KRTSiteMetadataRequestPtr& request) {
    KRTSiteMetadataProviderPtr found;
    state_->siteMetadataProvidersAccessQueue->sync([&] {
        for (const auto& provider : state_->siteMetadataProviders) {
            if (provider->canHandleRequest(request)) {
                found = provider;
                return;
            }
        }
    });
    if (found) {
        inRequestActivity(request, [&] {
            siteMetadataLog().info("Found provider {} to handle request {}", {Pub(found->providerName()), Hashed(requestURLText(request))});
        });
    }
    return found;
}

// Common path of the registering methods. The provider is asked at once on the caller's thread,
// and a ready answer reaches the handler before this returns, not on `queue`. A token comes back
// only if more is to follow. With no provider, or no answer and no updates promised, the handler
// gets null and no token is made.
KRTSiteMetadataRequestToken KRTSiteMetadataManager::registerRequest(const KRTSiteMetadataRequestPtr& request,
                                                                    KRTSiteMetadataRequestPriority priority,
                                                                    outside::dispatch::QueuePtr queue,
                                                                    KRTSiteMetadataResponseHandler handler, bool oneTime,
                                                                    const std::vector<KRTSiteMetadataRequestPtr>* parents) {
    if (!request) {
        if (handler) handler(nullptr);
        return nullptr;
    }
    auto provider = providerForRequest(request);
    bool willProvideUpdates = false;
    KRTSiteMetadataResponsePtr response = provider ? provider->responseForRequest(request, willProvideUpdates) : nullptr;
    // Stays silent only when there is no answer yet but updates are promised; a null response
    // therefore means that nothing will come.
    if ((response || !willProvideUpdates) && handler) handler(response);
    // A one-time request is finished with its first answer, so with a response in hand it is not
    // registered even if the provider offers updates.
    if (!willProvideUpdates || (response && oneTime)) return nullptr;

    auto token = std::make_shared<_KRTSiteMetadataToken>(request, oneTime, queue ? queue : outside::dispatch::Queue::main(),
                                                         std::move(handler));
    // Copied, because the block below runs later than this call and must not use the caller's
    // pointer.
    std::optional<std::vector<KRTSiteMetadataRequestPtr>> parentList;
    if (parents) parentList = *parents;
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, token, provider, priority, parentList, oneTime] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        if (parentList) {
            s.setUpSubrequestToken(token, *parentList);
        } else {
            token->priority = priority;
        }
        // Filed before the priority update, which counts registered tokens only, and before the
        // provider starts. Whatever the provider reports comes back as a later barrier block and
        // so finds the token in place.
        s.registerToken(token, provider, false);
        s.updatePriority(token->request);
        provider->prepareResponseForRequest(token->request, !oneTime);
    });
    return token;
}

KRTSiteMetadataRequestToken KRTSiteMetadataManager::registerRequest(const KRTSiteMetadataRequestPtr& request,
                                                                    KRTSiteMetadataRequestPriority priority,
                                                                    KRTSiteMetadataResponseHandler handler) {
    return registerRequest(request, priority, nullptr, std::move(handler), false, nullptr);
}

KRTSiteMetadataRequestToken KRTSiteMetadataManager::registerRequest(const KRTSiteMetadataRequestPtr& request,
                                                                    KRTSiteMetadataRequestPriority priority,
                                                                    outside::dispatch::QueuePtr queue,
                                                                    KRTSiteMetadataResponseHandler handler) {
    return registerRequest(request, priority, std::move(queue), std::move(handler), false, nullptr);
}

KRTSiteMetadataRequestToken KRTSiteMetadataManager::registerOneTimeRequest(const KRTSiteMetadataRequestPtr& request,
                                                                           KRTSiteMetadataRequestPriority priority,
                                                                           KRTSiteMetadataResponseHandler handler) {
    // One-time: the token is unregistered after its answer, so the caller need not cancel it. The
    // null queue becomes the main queue.
    return registerRequest(request, priority, nullptr, std::move(handler), true, nullptr);
}

KRTSiteMetadataRequestToken KRTSiteMetadataManager::registerOneTimeRequest(const KRTSiteMetadataRequestPtr& request,
                                                                           KRTSiteMetadataRequestPriority priority,
                                                                           outside::dispatch::QueuePtr queue,
                                                                           KRTSiteMetadataResponseHandler handler) {
    return registerRequest(request, priority, std::move(queue), std::move(handler), true, nullptr);
}

void KRTSiteMetadataManager::preloadRequest(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
                                            KRTSiteMetadataResponseHandler handler) {
    preloadRequests({request}, priority, nullptr, std::move(handler));
}

void KRTSiteMetadataManager::preloadRequest(const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
                                            outside::dispatch::QueuePtr queue, KRTSiteMetadataResponseHandler handler) {
    preloadRequests({request}, priority, std::move(queue), std::move(handler));
}

void KRTSiteMetadataManager::preloadRequests(const std::vector<KRTSiteMetadataRequestPtr>& requests,
                                             KRTSiteMetadataRequestPriority priority, KRTSiteMetadataResponseHandler handler) {
    preloadRequests(requests, priority, nullptr, std::move(handler));
}

// Registers one-time tokens without asking for a ready answer first and without returning them, so
// callers cannot cancel a preload through a token. Null requests are skipped, and the same handler
// is called separately for each request's answer.
void KRTSiteMetadataManager::preloadRequests(const std::vector<KRTSiteMetadataRequestPtr>& requests,
                                             KRTSiteMetadataRequestPriority priority, outside::dispatch::QueuePtr queue,
                                             KRTSiteMetadataResponseHandler handler) {
    if (!queue) queue = outside::dispatch::Queue::main();
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, requests, priority, queue, handler] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& request : requests) {
            if (!request) continue;
            auto provider = self->providerForRequest(request);
            // A request no provider serves has nothing to preload (a token for it would wait
            // for an answer that never comes).
            if (!provider) continue;
            auto token = std::make_shared<_KRTSiteMetadataToken>(request, true, queue, handler);
            token->priority = priority;
            self->state_->registerToken(token, provider, false);
            self->state_->updatePriority(request);
            provider->prepareResponseForRequest(request, false);
        }
    });
}

// The empty completion spares callers who do not care when the data has been stored.
void KRTSiteMetadataManager::cacheData(const std::any& data, const KRTSiteMetadataRequestPtr& request) {
    cacheData(data, request, [] {});
}

// Offers data to the request's provider and runs the completion when that is over, whatever the
// outcome. The completion hangs on a shared holder: a null request, a provider that does not cache
// or a manager already gone all drop the holder, and the completion runs then too. It may run on
// the internal queue.
void KRTSiteMetadataManager::cacheData(const std::any& data, const KRTSiteMetadataRequestPtr& request,
                                       std::function<void()> completionHandler) {
    // Runs the completion once, when the last holder lets go.
    auto holder = std::shared_ptr<void>(nullptr, [completionHandler](void*) {
        if (completionHandler) completionHandler();
    });
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, data, request, holder]() mutable {
        auto self = weak.lock();
        if (!self || !request) return;
        auto provider = self->providerForRequest(request);
        if (!provider || !provider->respondsToCacheData()) return;
        // The handler does nothing but own the holder, so the completion waits for as long as the
        // token keeps its handler.
        auto token = std::make_shared<_KRTSiteMetadataToken>(request, false, self->state_->internalQueue,
                                                             [holder](KRTSiteMetadataResponsePtr) { (void)holder; });
        // Drops this block's own share, leaving the token's handler to decide when the completion
        // runs.
        holder.reset();
        token->priority = KRTSiteMetadataRequestPriority::Low;
        // On success the provider keeps the token and reports it back through
        // siteMetadataProviderDidFinishCachingDataWithToken. That report is handled in a later
        // barrier block, so the registration below comes first even if the provider finishes at
        // once.
        if (provider->cacheDataForRequestUsingToken(data, request, token)) {
            self->state_->requestsToCacheRequestTokens[request].push_back(token);
            self->state_->registerToken(token, provider, true);
        } else {
            // The provider declined, so releasing the handler lets go of the holder and runs the
            // completion.
            token->setCancelled();
        }
    });
}

void KRTSiteMetadataManager::cancelRequestWithToken(const KRTSiteMetadataRequestToken& token) {
    if (!token) return;
    cancelRequestsWithTokens({token}, nullptr);
}

void KRTSiteMetadataManager::cancelRequestsWithTokens(const std::vector<KRTSiteMetadataRequestToken>& tokens) {
    cancelRequestsWithTokens(tokens, nullptr);
}

// Works in two steps: the tokens fall silent at once on the caller's thread, and their bookkeeping
// follows in a barrier block. Null tokens are skipped. The completion runs on the internal queue
// after the removal, and also when the manager has gone in the meantime.
void KRTSiteMetadataManager::cancelRequestsWithTokens(const std::vector<KRTSiteMetadataRequestToken>& tokens,
                                                      std::function<void()> completionHandler) {
    for (const auto& token : tokens) {
        if (token) token->setCancelled();
    }
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, tokens, completionHandler] {
        if (auto self = weak.lock()) {
            for (const auto& token : tokens) {
                if (token) self->state_->removeToken(token);
            }
        }
        if (completionHandler) completionHandler();
    });
}

// Lists callers' tokens whose operation is executing right now, leaving out queued and deferred
// work and cache tokens. A plain block is enough because it only reads, and the result is a
// snapshot that may be outdated on return.
std::vector<KRTSiteMetadataRequestToken> KRTSiteMetadataManager::activeRequestTokens() {
    std::vector<KRTSiteMetadataRequestToken> result;
    state_->internalQueue->sync([&] {
        for (const auto& [request, info] : state_->requestsToRequestInfos) {
            auto operation = info.operation.lock();
            if (operation && operation->isExecuting()) result.insert(result.end(), info.requestTokens.begin(), info.requestTokens.end());
        }
    });
    return result;
}

void KRTSiteMetadataManager::setPriority(KRTSiteMetadataRequestPriority priority, const KRTSiteMetadataRequestToken& token) {
    if (!token) return;
    setPriority(priority, std::vector<KRTSiteMetadataRequestToken>{token});
}

// Changes tokens in a barrier block and passes the effect on to operations and subrequests. The
// operation follows its highest token, so lowering one token has no effect while another stays
// high.
void KRTSiteMetadataManager::setPriority(KRTSiteMetadataRequestPriority priority, const std::vector<KRTSiteMetadataRequestToken>& tokens) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, priority, tokens] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& token : tokens) {
            // An unchanged priority needs no update, which also makes a token listed twice
            // harmless.
            if (!token || token->priority == priority) continue;
            token->priority = priority;
            self->state_->updatePriority(token->request);
        }
    });
}

// Waits until the providers are done. As a plain block it lets look-ups go on meanwhile but holds
// back new registrations, so the list does not change under the loop.
void KRTSiteMetadataManager::emptyProviderCachesIncludingFavicons(bool includingFavicons) {
    state_->siteMetadataProvidersAccessQueue->sync([&] {
        for (const auto& provider : state_->siteMetadataProviders) {
            if (!includingFavicons && provider->providesFavicons()) continue;
            provider->emptyCaches();
        }
    });
}

// Blocks the caller until each provider's save call has returned, since at termination there may
// be no later chance for posted work.
void KRTSiteMetadataManager::savePendingProviderChangesBeforeTermination() {
    state_->siteMetadataProvidersAccessQueue->sync([&] {
        for (const auto& provider : state_->siteMetadataProviders) provider->savePendingChangesBeforeTermination();
    });
}

void KRTSiteMetadataManager::savePendingProviderChangesWithCompletion(std::function<void()> completion) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    // A plain block rather than a barrier: a provider's save waits for its own queue (the
    // template icon cache's does), whose work may register a subrequest, which looks the
    // provider up on this queue; behind a barrier that look-up would wait for the save, and the
    // save for it, for ever. Registrations still wait for the save, as barriers.
    state_->siteMetadataProvidersAccessQueue->async([weak, completion] {
        if (auto self = weak.lock()) {
            for (const auto& provider : self->state_->siteMetadataProviders) provider->savePendingChangesBeforeTermination();
        }
        // Called even if the manager is gone, so a caller waiting for it is not left hanging. It
        // runs on the provider queue.
        if (completion) completion();
    });
}

// Posts the work and returns at once. The strong reference taken inside keeps the manager and its
// provider list alive until the pass ends.
void KRTSiteMetadataManager::performMaintenanceWork() {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->siteMetadataProvidersAccessQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        siteMetadataLog().notice("Beginning maintenance pass");
        for (const auto& provider : self->state_->siteMetadataProviders) provider->performMaintenanceWork();
        siteMetadataLog().notice("Completed maintenance pass");
    });
}

// Only records the wish; the queues stay active as long as a token from preventSuspension is
// alive, and suspend by themselves when the last one goes.
void KRTSiteMetadataManager::setSuspended(bool suspended) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, suspended] {
        if (auto self = weak.lock()) {
            self->state_->shouldSuspendIfAble = suspended;
            self->state_->updateSuspensionState();
        }
    });
}

bool KRTSiteMetadataManager::isSuspended() {
    return state_->internalQueue->syncResult([&] { return state_->operationQueue->isSuspended(); });
}

// Returns a token that keeps the queues running for as long as the caller holds it. Two holders
// have to go before a requested suspension takes effect.
std::shared_ptr<void> KRTSiteMetadataManager::preventSuspension() {
    // A plain object with a deallocation sentinel that tells this manager when it goes.
    struct SuspensionHolder {
        KRTDeallocationSentinels sentinels;
    };
    auto holder = std::make_shared<SuspensionHolder>();
    holder->sentinels.attach(std::weak_ptr<KRTDeallocationSentinelObserver>(shared_from_this()), holder.get());
    std::shared_ptr<void> kept = holder;
    // Waits, so that queues suspended earlier are running again by the time the caller has its
    // token.
    syncBarrier(state_->internalQueue, [&] {
        state_->suspensionPreventionTokens.push_back(kept);
        state_->updateSuspensionState();
    });
    return kept;
}

// Called when a prevention token is destroyed, on whatever thread let it go, so the check is
// posted. The manager's weak reference has expired by then, and the update finds one holder fewer.
void KRTSiteMetadataManager::sentinelDidDeallocateWithContext(const void*) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak] {
        if (auto self = weak.lock()) self->state_->updateSuspensionState();
    });
}

// --- KRTSiteMetadataProviderDelegate ---

void KRTSiteMetadataManager::siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
    KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, KRTSiteMetadataResponseType type, bool didReceiveNewData,
    const KRTSiteMetadataRequestPtr& request) {
    // A single request takes the same path as a list, so both follow the same delivery rules.
    siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequests(provider, std::move(response), type, didReceiveNewData,
                                                                             {request});
}

void KRTSiteMetadataManager::siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequests(
    KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr response, KRTSiteMetadataResponseType type, bool didReceiveNewData,
    const std::vector<KRTSiteMetadataRequestPtr>& requests) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    // Providers may call from any thread; the barrier puts their reports in line with
    // registrations and cancellations.
    state_->internalQueue->asyncBarrier([weak, response, type, didReceiveNewData, requests] {
        auto self = weak.lock();
        if (!self) return;
        if (type == KRTSiteMetadataResponseType::Immediate) {
            self->state_->deliverImmediate(response, didReceiveNewData, requests);
        } else if (type == KRTSiteMetadataResponseType::Delayed) {
            self->state_->deliverDelayed(weak, response, requests);
        }
    });
}

void KRTSiteMetadataManager::siteMetadataProviderDidReceiveResponseForRequestBeginWebViewOperationUsingBlock(
    KRTSiteMetadataProvider& provider, KRTSiteMetadataResponsePtr response, const KRTSiteMetadataRequestPtr& request,
    OperationBlock block) {
    siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
        provider, std::move(response), request, KRTSiteMetadataOperationOptionWebView, std::move(block));
}

// Lets a provider give a provisional answer and start the work for the real one. The block that
// makes the operation is called only if the request is still registered and has no unfinished
// operation, so providers need not check either themselves.
void KRTSiteMetadataManager::siteMetadataProviderDidReceiveResponseForRequestBeginOperationWithOptionsUsingBlock(
    KRTSiteMetadataProvider&, KRTSiteMetadataResponsePtr response, const KRTSiteMetadataRequestPtr& request,
    KRTSiteMetadataOperationOptions options, OperationBlock block) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, response, request, options, block] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        auto* info = findEntry(s.requestsToRequestInfos, request);
        if (!info) return;
        // A finished operation that is not yet released counts as none: the request would
        // otherwise wait for an answer that has already gone out.
        if (auto operation = info->operation.lock(); operation && !operation->isFinished()) {
            s.updatePriority(request);
        } else if (block) {
            // The block runs inside the barrier and may return null to start nothing. enqueue may
            // still exchange the new operation for an equal one.
            if (auto made = block()) s.enqueue(weak, made, request, options);
        }
        if (!response) return;
        info = findEntry(s.requestsToRequestInfos, request);
        if (!info) return;
        std::vector<TokenPtr> chosen;
        for (const auto& token : info->requestTokens) {
            // The provisional answer goes to repeating tokens that have had none; one-time tokens
            // wait for the result of the operation.
            if (token->isOneTimeRequest || token->didReceiveResponse || !s.tokens.count(token)) continue;
            token->didReceiveResponse = true;
            chosen.push_back(token);
        }
        State::deliver(chosen, response);
    });
}

KRTSiteMetadataRequestToken KRTSiteMetadataManager::siteMetadataProviderRegisterSubrequestForRequestsQueueResponseHandler(
    KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr& subrequest, const std::vector<KRTSiteMetadataRequestPtr>& parentRequests,
    outside::dispatch::QueuePtr queue, KRTSiteMetadataResponseHandler handler) {
    // Low is a mere placeholder: with parents given, registerRequest takes the priority from them
    // instead.
    return registerRequest(subrequest, KRTSiteMetadataRequestPriority::Low, std::move(queue), std::move(handler), false, &parentRequests);
}

KRTSiteMetadataRequestToken KRTSiteMetadataManager::siteMetadataProviderRegisterOneTimeSubrequestForRequestsQueueResponseHandler(
    KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr& subrequest, const std::vector<KRTSiteMetadataRequestPtr>& parentRequests,
    outside::dispatch::QueuePtr queue, KRTSiteMetadataResponseHandler handler) {
    return registerRequest(subrequest, KRTSiteMetadataRequestPriority::Low, std::move(queue), std::move(handler), true, &parentRequests);
}

KRTSiteMetadataRequestToken KRTSiteMetadataManager::siteMetadataProviderRegisterOneTimeRequestPriorityResponseHandler(
    KRTSiteMetadataProvider&, const KRTSiteMetadataRequestPtr& request, KRTSiteMetadataRequestPriority priority,
    KRTSiteMetadataResponseHandler handler) {
    return registerOneTimeRequest(request, priority, std::move(handler));
}

void KRTSiteMetadataManager::siteMetadataProviderCancelRequestsWithTokens(KRTSiteMetadataProvider&,
                                                                          const std::vector<KRTSiteMetadataRequestToken>& tokens) {
    if (tokens.empty()) return;
    cancelRequestsWithTokens(tokens);
}

// Ends what cacheData began: takes the token off the cache list, notifies it and unregisters it. A
// token can be reported twice without harm, since its handler is gone and removeToken ignores
// tokens it no longer knows.
void KRTSiteMetadataManager::siteMetadataProviderDidFinishCachingDataWithToken(KRTSiteMetadataProvider&,
                                                                               const KRTSiteMetadataRequestToken& token) {
    if (!token) return;
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    state_->internalQueue->asyncBarrier([weak, token] {
        auto self = weak.lock();
        if (!self) return;
        auto& s = *self->state_;
        auto it = s.requestsToCacheRequestTokens.find(token->request);
        if (it != s.requestsToCacheRequestTokens.end()) {
            eraseToken(it->second, token);
            if (it->second.empty()) s.requestsToCacheRequestTokens.erase(it);
        }
        if (!s.didCacheDataSentinelResponse) {
            s.didCacheDataSentinelResponse = KRTSiteMetadataResponse::responseWithURL(outside::URL::parse("site-metadata-manager:did-cache-data"));
        }
        // Called directly rather than posted, because cacheData gives its tokens the internal
        // queue, on which this block is already running.
        token->dispatchResponse(s.didCacheDataSentinelResponse);
        // Releases the handler and with it the holder, which is what runs cacheData's completion.
        // Leaving this out would delay the completion for as long as the provider kept the token.
        token->setCancelled();
        s.removeToken(token);
    });
}

void KRTSiteMetadataManager::siteMetadataProviderCacheDataForRequest(KRTSiteMetadataProvider&, const std::any& data,
                                                                     const KRTSiteMetadataRequestPtr& request) {
    cacheData(data, request);
}

void KRTSiteMetadataManager::siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(
    KRTSiteMetadataProvider&, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
    std::function<void(WebViewPtr)> completionHandler) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    // The pool lives on the main queue.
    outside::dispatch::Queue::main()->async([weak, size, configuration = std::move(configuration), completionHandler]() mutable {
        auto self = weak.lock();
        if (!self) {
            // The provider is waiting for an answer, so it gets a null web view instead of
            // silence.
            completionHandler(nullptr);
            return;
        }
        auto& s = *self->state_;
        // Read and written on the main queue alone, so it needs no lock. The URLs are set before
        // the first web view is asked for, so that loan already has them.
        if (!s.didSetPoolReadAccessURLs) {
            s.didSetPoolReadAccessURLs = true;
            s.webViewPoolManager->setAdditionalReadAccessAllowedURLs(KRTSiteMetadataManager::webViewReadAccessAllowedURLs());
        }
        s.webViewPoolManager->getWebViewOfSize(size.width, size.height, std::move(configuration), completionHandler);
    });
}

// The return is posted to the main queue like the loan, and the block keeps the web view alive
// until the pool has been told.
void KRTSiteMetadataManager::siteMetadataProviderDidFinishUsingWebView(KRTSiteMetadataProvider&, const WebViewPtr& webView) {
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, webView] {
        if (auto self = weak.lock()) self->state_->webViewPoolManager->didFinishUsingWebView(webView);
    });
}

// Takes queued work away from the given requests, all or nothing, and reports whether it did.
// Their tokens stay registered, so a provider can begin a new operation for them. An empty list
// succeeds at once on the caller's thread; otherwise the answer comes on the internal queue.
void KRTSiteMetadataManager::siteMetadataProviderRemoveAllQueuedOperationsForRequestsCompletionHandler(
    KRTSiteMetadataProvider& provider, const std::vector<KRTSiteMetadataRequestPtr>& requests,
    std::function<void(bool)> completionHandler) {
    if (requests.empty()) {
        if (completionHandler) completionHandler(true);
        return;
    }
    std::weak_ptr<KRTSiteMetadataManager> weak = weak_from_this();
    // Taken as text now, because the provider is only a reference and may be gone when the block
    // writes its log lines.
    std::string providerName = provider.providerName();
    std::string providerAddress = managerAddressText(&provider);
    state_->internalQueue->asyncBarrier([weak, requests, completionHandler, providerName, providerAddress] {
        auto self = weak.lock();
        if (!self) {
            if (completionHandler) completionHandler(false);
            return;
        }
        auto& s = *self->state_;
        // All requests are checked before anything is removed, so an answer of false leaves the
        // operations as they were.
        for (const auto& request : requests) {
            auto* info = findEntry(s.requestsToRequestInfos, request);
            auto operation = info ? info->operation.lock() : nullptr;
            if (operation && operation->isExecuting()) {
                if (completionHandler) completionHandler(false);
                return;
            }
        }
        for (const auto& request : requests) {
            auto* info = findEntry(s.requestsToRequestInfos, request);
            auto operation = info ? info->operation.lock() : nullptr;
            if (!operation) continue;
            inRequestActivity(request, [&] {
                siteMetadataLog().info("Removing queued operation <{}, {}> for request {}, provider: <{}, {}>",
                                       {Pub(operation->className()), Pub(managerAddressText(operation.get())), Hashed(requestURLText(request)),
                                        Pub(providerName), Pub(providerAddress)});
            });
            // Not forced: an operation shared with a request outside the list keeps its remaining
            // count and goes on.
            s.removeOperation(std::move(operation), false);
            // The request must forget the operation even where it lives on, or the next attempt to
            // begin one would find it and start nothing.
            info->operation.reset();
        }
        if (completionHandler) completionHandler(true);
    });
}
