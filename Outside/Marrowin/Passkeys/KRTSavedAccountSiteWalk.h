// The walk the website checks of the saved accounts share: the distinct sites of the accounts
// (the first site of each, as saved, named by a key the check derives from it), one site at a
// time so that a long list never opens a burst of connections, `batchSize` at a time between
// progress reports. A site the check does not find due is passed over without asking.
//
// Queue contract: every step, the progress handler and the completion run on `queue`.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

struct KRTSavedAccountSiteWalk {
    // The check's own address for a site, whose text is the site's key; none: the site is not
    // checked.
    using KeyOfSite = std::function<std::optional<outside::URL>(const outside::URL& site)>;
    // (label, sites done, sites in all), after each batch.
    using ProgressHandler = std::function<void(const std::string& label, long long done, long long total)>;
    // Asks about one site; `done` is called once, on any queue, when its answer is kept.
    using Ask = std::function<void(const outside::URL& site, const std::string& key, std::function<void()> done)>;

    // The account's first site, as saved, and its key.
    static std::optional<std::pair<outside::URL, std::string>> siteOfAccount(const KRTSavedAccountPtr& account, const KeyOfSite& keyOfSite);

    // The keys of the sites of `accounts`: the verdicts worth keeping.
    static std::set<std::string> keysOfSites(const std::vector<KRTSavedAccountPtr>& accounts, const KeyOfSite& keyOfSite);

    // Walks the distinct sites of `accounts`; `completion` runs once when every batch is done.
    static void walk(outside::dispatch::QueuePtr queue, const std::vector<KRTSavedAccountPtr>& accounts, const KeyOfSite& keyOfSite,
                     std::size_t batchSize, std::function<bool(const std::string& key)> isDue, Ask ask, ProgressHandler progress,
                     std::function<void()> completion);
};
