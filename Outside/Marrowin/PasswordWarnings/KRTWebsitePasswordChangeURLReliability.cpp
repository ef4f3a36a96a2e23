/*
 * Judges websites' change-password addresses with a pair of requests each, and keeps the verdicts
 * in the website metadata store. The free functions build the addresses, and the text of a
 * change-password address is also the key a site's verdict is stored under. The service combines
 * two HTTP answers into one verdict; the manager hands KRTSavedAccountSiteWalk one callback that
 * says whether a site is due and one that asks about it. Both checks write through to the store
 * and to verdicts_ under mutex_, while lookups for an account read the store alone.
 */
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"

#include <utility>
#include <vector>

#include "Outside/Marrowin/Passkeys/KRTSavedAccountSiteWalk.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

namespace {

// No site serves this; a site that answers it with a page answers every path so.
constexpr std::string_view kUnservedWellKnownPath = "/.well-known/resource-that-should-not-exist-whose-status-code-should-not-be-200";

constexpr const char* kReliabilityErrorDomain = "KRTWebsitePasswordChangeURLReliabilityErrorDomain";

// Any 2xx counts: 200 and 204 do, 304 and 404 do not.
bool isPageAnswer(int status) { return status >= 200 && status < 300; }

}  // namespace

std::optional<outside::URL> lumora_wellKnownURLOfSite(const outside::URL& site, std::string_view path) {
    if ((site.scheme() != "http" && site.scheme() != "https") || !site.host() || site.host()->empty()) return std::nullopt;
    std::string text = site.scheme() + "://" + *site.percentEncodedHost();
    if (site.port()) text += ":" + std::to_string(*site.port());
    text += path;
    return outside::URL::parse(text);
}

std::optional<outside::URL> lumora_wellKnownChangePasswordURL(const outside::URL& site) {
    return lumora_wellKnownURLOfSite(site, "/.well-known/change-password");
}

KRTWebsitePasswordChangeURLReliabilityServiceImplementation::KRTWebsitePasswordChangeURLReliabilityServiceImplementation(
    outside::URLSessionConfiguration configuration, std::chrono::milliseconds timeout)
    : session_(outside::URLSession::make(std::move(configuration))), timeout_(timeout) {}

void KRTWebsitePasswordChangeURLReliabilityServiceImplementation::wellKnownURLResponseCodeReliability(const outside::URL& site,
                                                                                                      Completion completion) {
    const auto changePage = lumora_wellKnownChangePasswordURL(site);
    const auto unserved = lumora_wellKnownURLOfSite(site, kUnservedWellKnownPath);
    // Unreliable rather than notSure, because a site with no such address will not gain one by
    // being asked again; callers keep this verdict, whereas they discard notSure.
    if (!changePage || !unserved) return completion(KRTWellKnownURLResponseCodeReliability::unreliable);

    // Both answers are awaited on the session's queue; the second to arrive decides.
    struct Pending {
        // Unset means the answer is still outstanding, which is different from false.
        std::optional<bool> changePageFound, unservedFound;
        bool unsure = false;
        Completion completion;
    };
    // Shared by both request handlers, so it lives until the later one is finished with it.
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    // The member pointer tells each request which answer to fill in, so one lambda serves both.
    // The response handler captures only the shared state and the slot, not the service.
    auto ask = [this, pending](const outside::URL& url, std::optional<bool> Pending::*slot) {
        outside::URLRequest request(url);
        request.timeoutInterval = timeout_;
        auto task = session_->dataTask(std::move(request), [pending, slot](outside::DataTaskResult result) {
            if (result) (*pending).*slot = isPageAnswer(result->first.statusCode);
            else {
                // A failed request still fills its slot; otherwise the check for two answers would
                // never pass and the completion would never run. The flag keeps this false from
                // being read as a real "no page".
                pending->unsure = true;
                (*pending).*slot = false;
            }
            // The first answer stops here, even a failed one, so the completion runs once.
            if (!pending->changePageFound || !pending->unservedFound) return;
            auto done = std::move(pending->completion);
            if (pending->unsure) return done(KRTWellKnownURLResponseCodeReliability::notSure);
            // With 200 for the change page and 404 for the unserved path the site is reliable. 200
            // for both is unreliable, as is 404 for the change page whatever the other says.
            done(*pending->changePageFound && !*pending->unservedFound ? KRTWellKnownURLResponseCodeReliability::reliable
                                                                        : KRTWellKnownURLResponseCodeReliability::unreliable);
        });
        task->resume();
    };
    ask(*changePage, &Pending::changePageFound);
    ask(*unserved, &Pending::unservedFound);
}

// Default for services that only judge reliability: it answers with an error before returning.
void KRTWebsitePasswordChangeURLReliabilityService::wellKnownURLResponseStatusCode(const outside::URL&, StatusCodeCompletion completion) {
    completion(outside::Error::withDescription(kReliabilityErrorDomain, 1, "The service does not ask for status codes."));
}

void KRTWebsitePasswordChangeURLReliabilityServiceImplementation::wellKnownURLResponseStatusCode(const outside::URL& site,
                                                                                                 StatusCodeCompletion completion) {
    const auto changePage = lumora_wellKnownChangePasswordURL(site);
    if (!changePage) return completion(outside::Error::withDescription(kReliabilityErrorDomain, 2, "The site has no well-known address."));
    outside::URLRequest request(*changePage);
    request.timeoutInterval = timeout_;
    // Any HTTP status is passed on as a success, 404 and 500 included; an error means that no
    // response arrived.
    auto task = session_->dataTask(std::move(request), [completion = std::move(completion)](outside::DataTaskResult result) {
        if (!result) return completion(result.error());
        completion(result->first.statusCode);
    });
    task->resume();
}

std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityManager> KRTWebsitePasswordChangeURLReliabilityManager::make(
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore, std::shared_ptr<KRTAutoFillQuirksManager> quirksManager,
    std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore, std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityService> service,
    bool allowNetworkFetching, std::size_t batchSize, double refreshInterval) {
    // The constructor is private, which rules out std::make_shared. The object must be owned by a
    // shared_ptr because the checks call shared_from_this.
    std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityManager> self(new KRTWebsitePasswordChangeURLReliabilityManager());
    self->store_ = std::move(savedAccountStore);
    self->quirksManager_ = std::move(quirksManager);
    // From here on the store is never null, so the other methods use it unchecked.
    self->websiteMetadataStore_ = websiteMetadataStore ? std::move(websiteMetadataStore) : KRTWebsiteVerdictStore::makeInMemory();
    self->service_ = std::move(service);
    self->allowNetworkFetching_ = allowNetworkFetching;
    self->batchSize_ = batchSize;
    self->refreshInterval_ = refreshInterval;
    return self;
}

// The store holds a plain yes or no, so the result is never notSure. The verdict's age is not
// considered.
std::optional<KRTWellKnownURLResponseCodeReliability> KRTWebsitePasswordChangeURLReliabilityManager::keptReliability(KRTWebsiteVerdictStore& store,
                                                                                                                     const std::string& address) {
    const auto kept = store.changePasswordURLVerdict(address);
    if (!kept) return std::nullopt;
    return kept->hasReliableChangePasswordURL ? KRTWellKnownURLResponseCodeReliability::reliable : KRTWellKnownURLResponseCodeReliability::unreliable;
}

void KRTWebsitePasswordChangeURLReliabilityManager::keepReliability(KRTWebsiteVerdictStore& store, const std::string& address,
                                                                    KRTWellKnownURLResponseCodeReliability reliability) {
    if (reliability == KRTWellKnownURLResponseCodeReliability::notSure) return;
    // Only this site's verdict is written: one that another manager or process kept since
    // stays.
    store.keepChangePasswordURLVerdict(address, {reliability == KRTWellKnownURLResponseCodeReliability::reliable, outside::dispatch::wallNow()});
}

void KRTWebsitePasswordChangeURLReliabilityManager::readVerdicts() const { verdicts_ = websiteMetadataStore_->changePasswordURLVerdicts(); }

// Old entries are dropped before the verdicts are read, so verdicts_ starts without them. This
// happens even when network fetching is off.
void KRTWebsitePasswordChangeURLReliabilityManager::checkPasswordChangeURLs(ProgressHandler progressHandler, std::function<void()> completion) {
    auto self = shared_from_this();
    // The verdicts of sites no saved account has any longer are dropped, so that they do not
    // pile up in the store.
    if (store_)
        websiteMetadataStore_->dropChangePasswordURLVerdictsExcept(
            KRTSavedAccountSiteWalk::keysOfSites(store_->savedAccounts(), lumora_wellKnownChangePasswordURL));
    {
        std::lock_guard lock(mutex_);
        readVerdicts();
    }
    // A site is due when it has no verdict or when its age has reached the interval: with 2592000
    // seconds (30 days), one judged 10 days ago (864000 seconds) is skipped, and one exactly 30
    // days old is asked.
    auto isDue = [self](const std::string& key) {
        std::lock_guard lock(self->mutex_);
        const auto found = self->verdicts_.find(key);
        return found == self->verdicts_.end() ||
               outside::dispatch::wallNow().secondsSince(found->second.changePasswordURLReliabilityDateLastRefreshed) >= self->refreshInterval_;
    };
    auto ask = [self](const outside::URL& site, const std::string& key, std::function<void()> done) {
        self->service_->wellKnownURLResponseCodeReliability(site, [self, key, done](KRTWellKnownURLResponseCodeReliability reliability) {
            if (reliability != KRTWellKnownURLResponseCodeReliability::notSure) {
                // Held over both writes, so a concurrent check cannot reload verdicts_ between
                // them.
                std::lock_guard lock(self->mutex_);
                keepReliability(*self->websiteMetadataStore_, key, reliability);
                self->verdicts_[key] = {reliability == KRTWellKnownURLResponseCodeReliability::reliable, outside::dispatch::wallNow()};
            }
            // Called for every outcome, notSure included, so the walk can go on. The lock is
            // already released: isDue takes the same non-recursive mutex and would deadlock if the
            // walk reached it from here.
            done();
        });
    };
    // Without network fetching (or a service) nothing is asked.
    const bool asking = store_ && service_ && allowNetworkFetching_;
    // When nothing may be asked, the walk gets an empty list instead of being skipped, so the
    // completion still comes through it.
    KRTSavedAccountSiteWalk::walk(queue_, asking ? store_->savedAccounts() : std::vector<KRTSavedAccountPtr>{}, lumora_wellKnownChangePasswordURL,
                                  batchSize_, std::move(isDue), std::move(ask), std::move(progressHandler), std::move(completion));
}

// Unlike the check of all saved accounts, this one drops no verdicts and decides what is due from
// the domain entries, not from verdicts_.
void KRTWebsitePasswordChangeURLReliabilityManager::checkPasswordChangeURLs(std::vector<KRTSavedAccountPtr> accounts, ProgressHandler progressHandler,
                                                                          std::function<void()> completion) {
    auto self = shared_from_this();
    // The high-level domains of each site's accounts: the entries the verdict is kept in.
    auto domainsOfSite = std::make_shared<std::map<std::string, std::vector<std::string>>>();
    for (const auto& account : accounts) {
        const auto site = KRTSavedAccountSiteWalk::siteOfAccount(account, lumora_wellKnownChangePasswordURL);
        // Accounts sharing a site add their domain once each; repeats only repeat the same read
        // and write. An account without a high-level domain adds nothing.
        if (site && account->highLevelDomain()) (*domainsOfSite)[site->second].push_back(*account->highLevelDomain());
    }
    auto isDue = [self, domainsOfSite](const std::string& key) {
        const auto found = domainsOfSite->find(key);
        // With no domain entry to consult there is no date to go by, so the site is asked on every
        // check.
        if (found == domainsOfSite->end()) return true;
        // One missing or outdated entry is enough: with a 30-day interval, entries 5 and 40 days
        // old make the site due.
        for (const auto& domain : found->second) {
            const auto kept = self->websiteMetadataStore_->changePasswordURLVerdictOfDomain(domain);
            if (!kept || outside::dispatch::wallNow().secondsSince(kept->changePasswordURLReliabilityDateLastRefreshed) >= self->refreshInterval_)
                return true;
        }
        return false;
    };
    auto ask = [self, domainsOfSite](const outside::URL& site, const std::string& key, std::function<void()> done) {
        self->service_->wellKnownURLResponseCodeReliability(site, [self, domainsOfSite, key, done](KRTWellKnownURLResponseCodeReliability reliability) {
            if (reliability != KRTWellKnownURLResponseCodeReliability::notSure) {
                // Built once, so the address, every domain entry and verdicts_ carry the same
                // date.
                const KRTChangePasswordURLVerdict verdict{reliability == KRTWellKnownURLResponseCodeReliability::reliable, outside::dispatch::wallNow()};
                std::lock_guard lock(self->mutex_);
                self->websiteMetadataStore_->keepChangePasswordURLVerdict(key, verdict);
                if (const auto found = domainsOfSite->find(key); found != domainsOfSite->end())
                    for (const auto& domain : found->second) self->websiteMetadataStore_->keepChangePasswordURLVerdictOfDomain(domain, verdict);
                self->verdicts_[key] = verdict;
            }
            done();
        });
    };
    const bool asking = service_ && allowNetworkFetching_;
    KRTSavedAccountSiteWalk::walk(queue_, asking ? accounts : std::vector<KRTSavedAccountPtr>{}, lumora_wellKnownChangePasswordURL, batchSize_,
                                  std::move(isDue), std::move(ask), std::move(progressHandler), std::move(completion));
}

// Reads the store directly, so verdicts reached by other managers or processes count without a
// check here first. An account without a usable site has none.
std::optional<KRTWellKnownURLResponseCodeReliability> KRTWebsitePasswordChangeURLReliabilityManager::reliabilityForSavedAccount(
    const KRTSavedAccountPtr& account) const {
    const auto site = KRTSavedAccountSiteWalk::siteOfAccount(account, lumora_wellKnownChangePasswordURL);
    if (!site) return std::nullopt;
    return keptReliability(*websiteMetadataStore_, site->second);
}
