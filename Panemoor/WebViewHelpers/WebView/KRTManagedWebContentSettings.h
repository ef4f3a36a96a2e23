// Whether a URL is blocked by the web content restrictions of the system's managed usage
// restrictions. The configured domain lists become match rules; URLs that neither list decides
// (under the policies that allow it) go to the system's web content filter in short batches.
// Every change is announced with KRTManagedWebContentSettingsDidChangeNotification on the main
// queue.
//
// `isURLBlocked` and the getters may be called from any thread; the evaluation state lives on
// a serial queue of its own.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Dispatch/Subscription.h"

inline constexpr const char* KRTManagedWebContentSettingsDidChangeNotification = "KRTManagedWebContentSettingsDidChange";

// The system's managed settings for web content, as this system offers them.
class KRTManagedSettingsStore {
public:
    struct BlockedByFilter {
        std::int64_t policy = 0;
        // Domain entries; an entry without a domain is none.
        std::vector<std::optional<std::string>> neverAllowed, automaticallyAllowed, onlyAllowed;
    };
    virtual ~KRTManagedSettingsStore() = default;
    // None: no filter setting is configured.
    virtual std::optional<BlockedByFilter> blockedByFilter() = 0;
    // Calls `changed` whenever the web content settings change, until the subscription ends.
    virtual outside::Subscription subscribe(std::function<void()> changed) = 0;
};

// The system's web content filter: answers once whether a URL is to be blocked.
class KRTWebContentFilter {
public:
    virtual ~KRTWebContentFilter() = default;
    virtual void evaluateURL(const std::string& url, std::function<void(bool block)> completion) = 0;
};

// Where the settings get their filter client from, on the first URL they hand to a filter.
class KRTWebContentFilterProvider {
public:
    virtual ~KRTWebContentFilterProvider() = default;
    // None: there is no filter to ask.
    virtual std::shared_ptr<KRTWebContentFilter> makeFilter() = 0;
};

// Verdicts by lower-cased URL, safe for concurrent use. It may forget a verdict at any time:
// past kMaximumRememberedVerdicts verdicts that allow, the least recently asked one goes (and
// is worked out again when asked next). A blocked verdict is never forgotten this way, so a
// blocked URL does not load while it is worked out again.
class KRTURLBlockingCache {
public:
    static constexpr std::size_t kMaximumRememberedVerdicts = 1024;
    // The verdict, made the most recently used.
    std::optional<bool> objectForKey(const std::string& url);
    void setObject(bool verdict, const std::string& url);
    void removeAllObjects();

private:
    std::mutex mutex_;
    std::unordered_set<std::string> blockedURLs_;
    std::list<std::string> allowedURLs_;  // the most recently used first
    std::unordered_map<std::string, std::list<std::string>::iterator> allowedURLPositions_;
};

class KRTManagedWebContentSettings : public std::enable_shared_from_this<KRTManagedWebContentSettings> {
public:
    // The process's instance, over the system's store (none on this system: nothing is blocked).
    static const std::shared_ptr<KRTManagedWebContentSettings>& sharedInstance();
    static const std::shared_ptr<KRTManagedWebContentSettings>& shared() { return sharedInstance(); }
    // With another store and filter provider (hosts that bring their own, tests).
    static std::shared_ptr<KRTManagedWebContentSettings> make(std::shared_ptr<KRTManagedSettingsStore> store,
                                                             std::shared_ptr<KRTWebContentFilterProvider> filterProvider);

    bool isWebContentRestrictionsEnabled() const;
    std::vector<std::string> getAllowedDomains() const;
    std::vector<std::string> getBlockedDomains() const;
    bool isURLBlocked(const outside::URL& url);

    struct Rules {
        std::set<std::string> exactDomains;
        std::vector<std::string> wildcardDomains;
        std::set<std::string> urlPrefixes;
    };
    static Rules makeRules(const std::vector<std::string>& entries);
    static bool urlMatchesRules(const std::string& url, const std::string& host, const Rules& rules);

    // The verdict of `policy` for a URL that does (or does not) match the allowed and the
    // blocked rules.
    static bool verdictForPolicy(std::int64_t policy, bool matchesAllowed, bool matchesBlocked);

private:
    KRTManagedWebContentSettings(std::shared_ptr<KRTManagedSettingsStore> store, std::shared_ptr<KRTWebContentFilterProvider> filterProvider);
    void refreshFromStore();
    void subscribeToStoreChanges();
    void requestAutomaticEvaluation(const std::string& url);
    void recordEvaluationResult(const std::string& url, bool block);
    void finishEvaluationBatch();
    void resetEvaluationState();
    void postDidChange();

    std::shared_ptr<KRTManagedSettingsStore> managedSettingsStore_;
    std::optional<outside::Subscription> subscription_;

    mutable std::mutex mutex_;
    // Guarded by mutex_: what the store last said.
    std::optional<std::int64_t> webContentFilterPolicy_;
    bool contentRestrictionsEnabled_ = false;
    std::vector<std::string> blockedURLList_, allowedURLList_;
    Rules blockedRules_, allowedRules_;

    KRTURLBlockingCache urlBlockingCache_;

    // On evaluationQueue_ only: the batch of URLs handed to the filter.
    std::set<std::string> evaluationPendingURLs_, evaluationCompletedURLs_;
    std::shared_ptr<outside::dispatch::Timer> evaluationTimer_;
    std::shared_ptr<outside::dispatch::Group> evaluationDispatchGroup_;
    bool anyURLBlocked_ = false;
    bool batchProcessing_ = false;
    outside::dispatch::QueuePtr evaluationQueue_;
    std::shared_ptr<KRTWebContentFilterProvider> filterProvider_;
    std::shared_ptr<KRTWebContentFilter> filter_;
};
