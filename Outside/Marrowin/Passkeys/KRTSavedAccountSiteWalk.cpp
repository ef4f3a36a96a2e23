/*
 * Reduces saved accounts to distinct sites and visits them one after another on a queue. A step
 * passes over sites that are not due, or hands one to the asker and returns; the asker's callback
 * then queues the next step, so at most one question is open at a time. The shared walk state
 * lives as long as a queued block or an unanswered question holds it.
 */
#include "Outside/Marrowin/Passkeys/KRTSavedAccountSiteWalk.h"

#include <algorithm>
#include <memory>
#include <set>


namespace {

// The position needs no lock because one step is outstanding at a time. The site list is complete
// before the first step, so references into it stay valid during the walk.
struct Walk {
    outside::dispatch::QueuePtr queue;
    std::vector<std::pair<outside::URL, std::string>> sites;
    std::size_t next = 0;
    std::size_t batchSize = 1;
    std::function<bool(const std::string&)> isDue;
    KRTSavedAccountSiteWalk::Ask ask;
    KRTSavedAccountSiteWalk::ProgressHandler progress;
    std::function<void()> completion;
};

void step(const std::shared_ptr<Walk>& walk) {
    const std::size_t total = walk->sites.size();
    // With five sites and batches of two, progress is reported at 2, 4 and 5.
    const auto endOfBatch = [&] { return walk->next % walk->batchSize == 0 || walk->next == total; };
    if (walk->next > 0 && endOfBatch() && walk->progress)
        walk->progress("websites", static_cast<long long>(walk->next), static_cast<long long>(total));
    while (walk->next < total) {
        const auto& [site, key] = walk->sites[walk->next];
        if (walk->isDue(key)) {
            // The callback may come on another queue, or before ask returns, so it hops to the
            // walk's queue before moving on. Until it comes the walk waits here, and the
            // completion with it.
            walk->ask(site, key, [walk] {
                walk->queue->async([walk] {
                    ++walk->next;
                    step(walk);
                });
            });
            return;
        }
        ++walk->next;
        // Queueing a new step instead of looping on lets that step report the finished batch
        // first.
        if (endOfBatch()) return walk->queue->async([walk] { step(walk); });
    }
    // An empty list arrives here on the first step, with no progress report.
    if (auto completion = std::move(walk->completion)) completion();
}

}  // namespace

std::optional<std::pair<outside::URL, std::string>> KRTSavedAccountSiteWalk::siteOfAccount(const KRTSavedAccountPtr& account,
                                                                                          const KeyOfSite& keyOfSite) {
    if (!account) return std::nullopt;
    const auto sites = account->siteURLStrings();
    if (sites.empty()) return std::nullopt;
    auto site = outside::URL::parse(sites.front());
    if (!site) return std::nullopt;
    const auto address = keyOfSite(*site);
    if (!address) return std::nullopt;
    return std::pair{std::move(*site), address->absoluteString()};
}

void KRTSavedAccountSiteWalk::walk(outside::dispatch::QueuePtr queue, const std::vector<KRTSavedAccountPtr>& accounts, const KeyOfSite& keyOfSite,
                                   std::size_t batchSize, std::function<bool(const std::string& key)> isDue, Ask ask, ProgressHandler progress,
                                   std::function<void()> completion) {
    auto walk = std::make_shared<Walk>();
    walk->queue = std::move(queue);
    // A batch size of zero would make the remainder in endOfBatch a division by zero.
    walk->batchSize = std::max<std::size_t>(batchSize, 1);
    walk->isDue = std::move(isDue);
    walk->ask = std::move(ask);
    walk->progress = std::move(progress);
    walk->completion = std::move(completion);
    std::set<std::string> seen;
    // When two accounts give the same key, the site of the earlier one is walked.
    for (const auto& account : accounts)
        if (auto site = siteOfAccount(account, keyOfSite); site && seen.insert(site->second).second) walk->sites.push_back(std::move(*site));
    walk->queue->async([walk] { step(walk); });
}

std::set<std::string> KRTSavedAccountSiteWalk::keysOfSites(const std::vector<KRTSavedAccountPtr>& accounts, const KeyOfSite& keyOfSite) {
    std::set<std::string> keys;
    for (const auto& account : accounts)
        if (auto site = siteOfAccount(account, keyOfSite)) keys.insert(std::move(site->second));
    return keys;
}
