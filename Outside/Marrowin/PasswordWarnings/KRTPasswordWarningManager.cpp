/*
 * Works out which saved accounts of a store deserve a warning and keeps the sorted result until
 * something makes it stale. Asynchronous requests run on a serial queue, while the acknowledgement
 * methods use the same computation on the caller's thread, so the cache and the compromise records
 * are shared under one mutex. A store change, a new breach record or another passkey manager drops
 * the cache, and the next request computes it anew. Apart from the warnings, it checks sites'
 * change-password addresses one by one and offers those with a kept reliable verdict.
 */
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"
#include "Outside/Marrowin/Passkeys/KRTWebsiteVerdictStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTBreachedPasswordList.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordEvaluationsCacheStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

namespace {

// The defaults key of an array of strings in the form that acknowledgement() builds.
constexpr const char* kAcknowledgedKey = "KRTAcknowledgedHighPriorityPasswordWarnings";

// Passwords people pick first; each is weak whatever its length.
constexpr std::array<std::string_view, 20> kCommonPasswords = {
    "password", "password1", "password123", "123456789", "1234567890", "qwertyuiop", "iloveyou", "sunshine",
    "princess", "football", "baseball", "superman", "trustno1", "welcome1", "letmein123", "qwerty123",
    "abc123456", "monkey123", "dragon123", "passw0rd"};

// The issue bits are part of the string, so an acknowledgement holds for exactly this set of
// issues. When an account goes from 4 to 5 because its password is now reused too, its string
// changes and the warning counts as unacknowledged again.
std::string acknowledgement(const KRTPasswordWarning& w) {
    return w.savedAccount()->uniqueIdentifier() + ":" + std::to_string(w.issueTypes());
}

}  // namespace

struct KRTPasswordWarningManager::Impl {
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<void> highLevelDomainsProvider;
    std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore;
    // Where the change-password verdicts are read and kept: the website metadata store, or
    // one in memory of this manager's own when it was made without one.
    std::shared_ptr<KRTWebsiteVerdictStore> verdicts;
    // Being serial, it runs asynchronous requests one after another. It does not replace the
    // mutex, since other methods reach the same state from their callers' threads.
    outside::dispatch::QueuePtr queue = outside::dispatch::Queue::makeSerial("com.zantic.Marrowin.KRTPasswordWarningManager");
    outside::Subscription storeObservation;
    // Random per manager: digests of compromised passwords are useless outside this process.
    outside::crypto::SecureBytes digestKey;

    std::mutex mutex;
    // Guarded by mutex.
    std::set<outside::crypto::HmacSha256::Mac> compromisedDigests;
    // Persistent identifiers of accounts recorded as compromised one by one.
    std::set<std::string> compromisedAccounts;
    // No value means "compute again"; an empty vector is a valid result that says no account has a
    // warning.
    std::optional<std::vector<KRTPasswordWarningPtr>> cached;
    // Guarded by mutex. While it is null, warnings are made without passkey information.
    std::shared_ptr<const KRTWebsitePasskeyAvailabilityManager> passkeyAvailability;
    // The generation of the process's evaluations cache the cached warnings were made under;
    // a clear of that cache drops them.
    std::uint64_t cachedGeneration = 0;
    // The cached warnings were told to the analytics logger.
    bool cachedReported = false;

    // Equal passwords give equal digests within one manager, so passwords can be compared later
    // without being kept. The key must be in place before the first call and stay the same, or
    // earlier digests would no longer match.
    outside::crypto::HmacSha256::Mac digest(std::string_view password) const {
        return outside::crypto::HmacSha256::mac(digestKey, outside::crypto::asBytes(password));
    }

    // What the breached-password list said of each password searched, by keyed digest, while
    // the list is the same file unchanged. Guarded by listMutex.
    std::mutex listMutex;
    // Empty until the first search, which makes the first list count as a changed one.
    std::optional<KRTBreachedPasswordList::Identity> searchedList;
    std::map<outside::crypto::HmacSha256::Mac, bool> listVerdicts;

    // The passwords among `accounts` that the breached-password list of the settings holds. The
    // list is opened for each computation (an open and one read), so a list chosen or replaced
    // since counts at once; a password is searched once while the list stays the same file.
    // A list that cannot be opened or searched is logged and finds nothing.
    std::unordered_map<std::string_view, bool> passwordsInBreachedList(const std::vector<KRTSavedAccountPtr>& accounts) {
        // The keys are views into the passwords of `accounts`, so the map must not outlive them.
        // It holds searched passwords that were not listed as well, with the value false; a reader
        // has to look at the value and not just at the key.
        std::unordered_map<std::string_view, bool> found;
        const auto path = KRTPasswordBreachSettings::breachedPasswordListPath();
        if (!path) return found;
        auto list = KRTBreachedPasswordList::open(*path);
        if (!list) {
            KRTLog::vorerodid().error("Could not open the breached-password list: {}", {outside::log::Pub(list.error().localizedDescription())});
            return found;
        }
        // Held through the searches, so a second computation at the same time waits and then finds
        // the verdicts of the first.
        std::lock_guard lock(listMutex);
        // A verdict holds for one list file. Another identity empties the verdicts before any is
        // looked up, or a password absent from the old list would still pass as unlisted in the
        // new one.
        if (searchedList != (*list)->identity()) {
            listVerdicts.clear();
            searchedList = (*list)->identity();
        }
        for (const auto& a : accounts) {
            if (!a->hasPasswordCredential()) continue;
            const std::string_view password = *a->password();
            // Accounts that share a password need one digest and one lookup in each run.
            if (found.count(password)) continue;
            const auto key = digest(password);
            if (const auto known = listVerdicts.find(key); known != listVerdicts.end()) {
                found.emplace(password, known->second);
                continue;
            }
            auto occurrences = (*list)->occurrencesOfPassword(password);
            if (!occurrences) {
                KRTLog::vorerodid().error("Could not search the breached-password list: {}", {outside::log::Pub(occurrences.error().localizedDescription())});
                // A failed search gives up the whole answer, including matches found earlier in
                // this run. Verdicts already put in listVerdicts stay for the next run.
                return {};
            }
            found.emplace(password, *occurrences > 0);
            listVerdicts.emplace(key, *occurrences > 0);
        }
        return found;
    }

    // Needs two passes over the accounts: whether the first account's password is reused may
    // depend on the last account, so all domains are collected before any account is judged. It
    // leaves the cache alone; warnings() stores the result. Call it without holding mutex, which
    // it locks itself.
    std::vector<KRTPasswordWarningPtr> compute() {
        const auto accounts = store ? store->savedAccounts() : std::vector<KRTSavedAccountPtr>{};
        // Views into the accounts' fields and the domains kept with them: `accounts` holds them.
        std::unordered_map<std::string_view, std::set<std::string_view>> domainsByPassword;
        std::unordered_map<std::string_view, std::size_t> accountsByDomain;
        // The accounts with a password, in order, each with its password's domains (an element
        // of an unordered map stays where it is as the map grows).
        std::vector<std::pair<const KRTSavedAccountPtr*, const std::set<std::string_view>*>> withPassword;
        domainsByPassword.reserve(accounts.size());
        accountsByDomain.reserve(accounts.size());
        withPassword.reserve(accounts.size());
        for (const auto& a : accounts) {
            // Accounts without a password count here too, so such an account also keeps another
            // from being the only one for its domain.
            if (const std::string* domain = a->keptHighLevelDomain()) ++accountsByDomain[*domain];
            if (!a->hasPasswordCredential()) continue;
            const auto& domains = a->keptAllHighLevelDomains();
            auto& passwordDomains = domainsByPassword[*a->password()];
            // An account on domains a and b puts 2 domains here and has 2 of its own, so it is not
            // reused. A second account with the same password on c makes it 3, which is more than
            // the first one's 2 and the second one's 1, and both become reused.
            passwordDomains.insert(domains.begin(), domains.end());
            withPassword.emplace_back(&a, &passwordDomains);
        }
        // Read once, so that every account of a run is judged by the same setting. When it is off,
        // no list is opened and the recorded compromises are left out below.
        const bool breachDetection = KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled();
        const auto inBreachedList = breachDetection ? passwordsInBreachedList(accounts) : std::unordered_map<std::string_view, bool>{};
        std::shared_ptr<const KRTWebsitePasskeyAvailabilityManager> passkeys;
        {
            // The pointer is copied under the lock and used after it, so passkey lookups do not
            // hold up other threads, and the manager stays alive for this run even if it is
            // replaced meanwhile.
            std::lock_guard lock(mutex);
            passkeys = passkeyAvailability;
        }
        std::vector<KRTPasswordWarningPtr> warnings;
        for (const auto& [account, passwordDomains] : withPassword) {
            const KRTSavedAccountPtr& a = *account;
            const auto& password = *a->password();
            KRTPasswordWarningIssueTypes issues = 0;
            // The issues are independent bits, so one account can gather several of them in one
            // warning.
            if (isWeakPassword(password)) issues |= KRTPasswordWarningIssueTypeWeak;
            // Reused: the password is on a site of another domain than this account's own. An
            // account's extra websites are still the one account, not a second place.
            // The account's own domains are among those of its password, so another is there
            // exactly when they are more.
            if (const auto& domains = *passwordDomains; domains.size() > 1 && domains.size() > a->keptAllHighLevelDomains().size())
                issues |= KRTPasswordWarningIssueTypeReused;
            if (breachDetection) {
                if (const auto listed = inBreachedList.find(password); listed != inBreachedList.end() && listed->second) {
                    issues |= KRTPasswordWarningIssueTypeCompromised;
                }
                // Locked anew for each account and for these two lookups alone. The digest is
                // computed just when digests are recorded, which spares the work in the usual case
                // of none.
                std::lock_guard lock(mutex);
                if ((!compromisedDigests.empty() && compromisedDigests.count(digest(password))) ||
                    compromisedAccounts.count(a->persistentIdentifier())) {
                    issues |= KRTPasswordWarningIssueTypeCompromised;
                }
            }
            if (!issues) continue;
            const std::string* domain = a->keptHighLevelDomain();
            // The first pass counted this account under the same domain, so a count of 1 means the
            // account itself and no other. An account without a domain gets false.
            const bool onlyAccountForDomain = domain && accountsByDomain[*domain] == 1;
            std::optional<KRTWebsitePasskeyAvailabilityInfo> passkeyInfo;
            if (passkeys)
                if (auto endpoints = passkeys->passkeyEndpointsForSavedAccount(a))
                    passkeyInfo = KRTWebsitePasskeyAvailabilityInfo{std::move(endpoints->enroll), std::move(endpoints->manage)};
            warnings.push_back(std::make_shared<const KRTPasswordWarning>(a, issues, onlyAccountForDomain, std::move(passkeyInfo)));
        }
        // compare() orders the graver warning first, so callers receive compromised passwords
        // ahead of weak or reused ones.
        std::sort(warnings.begin(), warnings.end(), [](const auto& x, const auto& y) { return x->compare(*y) < 0; });
        return warnings;
    }

    // Returns the kept warnings when they are still valid and computes them on the calling thread
    // otherwise.
    std::vector<KRTPasswordWarningPtr> warnings(bool forcingUpdate) {
        const auto& evaluations = KRTPasswordEvaluationsCache::shared();
        // Read before computing: if the evaluations cache is cleared during the computation and
        // goes from 5 to 6, the result is stored under 5 and the next call computes again.
        const std::uint64_t generation = evaluations->generation();
        {
            std::lock_guard lock(mutex);
            if (cached && !forcingUpdate && cachedGeneration == generation) return *cached;
        }
        // Runs outside the lock, because compute() locks the same mutex and std::mutex cannot be
        // locked twice by one thread.
        auto fresh = compute();
        std::lock_guard lock(mutex);
        cached = fresh;
        cachedGeneration = generation;
        // A new result has not been told to the analytics logger, even if it equals the last one.
        cachedReported = false;
        return fresh;
    }

    // Drops the result without computing a new one, so a burst of store changes costs one
    // computation at the next request. cachedReported can stay as it is: it is read only while a
    // result is cached, and storing one resets it.
    void invalidate() {
        std::lock_guard lock(mutex);
        cached.reset();
    }
};

std::shared_ptr<KRTPasswordWarningManager> KRTPasswordWarningManager::make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore,
                                                                           std::shared_ptr<KRTAutoFillQuirksManager>,
                                                                           std::shared_ptr<outside::Defaults> userDefaults,
                                                                           std::shared_ptr<void> highLevelDomainsProvider,
                                                                           std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore) {
    auto impl = std::make_unique<Impl>();
    impl->store = std::move(savedAccountStore);
    impl->defaults = std::move(userDefaults);
    impl->highLevelDomainsProvider = std::move(highLevelDomainsProvider);
    impl->websiteMetadataStore = std::move(websiteMetadataStore);
    // `verdicts` falls back to the store in memory, while websiteMetadataStore keeps what the
    // caller passed, null included, because its accessor hands that out.
    impl->verdicts = impl->websiteMetadataStore ? impl->websiteMetadataStore : KRTWebsiteVerdictStore::makeInMemory();
    impl->digestKey.resize(32);
    (void)outside::crypto::fillRandom(impl->digestKey);
    std::shared_ptr<KRTPasswordWarningManager> manager(new KRTPasswordWarningManager(std::move(impl)));
    // The manager owns the subscription, and the subscription's handler refers to the manager. A
    // strong pointer here would form a cycle and keep both alive.
    std::weak_ptr<KRTPasswordWarningManager> weak = manager;
    // Registered after the manager exists, since the handler needs a weak pointer to it.
    manager->impl_->storeObservation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTSavedAccountStoreDidChangeNotification), manager->impl_->store.get(), nullptr,
        [weak](const outside::Notification&) {
            if (auto m = weak.lock()) m->impl_->invalidate();
        });
    return manager;
}

KRTPasswordWarningManager::KRTPasswordWarningManager(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is a complete type, as std::unique_ptr needs to delete it.
KRTPasswordWarningManager::~KRTPasswordWarningManager() = default;

const std::shared_ptr<void>& KRTPasswordWarningManager::highLevelDomainsProvider() const { return impl_->highLevelDomainsProvider; }
const std::shared_ptr<KRTWebsiteVerdictStore>& KRTPasswordWarningManager::websiteMetadataStore() const { return impl_->websiteMetadataStore; }

// The queued block holds the manager until the completion handler has run, on the manager's queue.
// Without a handler the call still fills the cache. The error passed on is always empty.
void KRTPasswordWarningManager::getAllWarningsForcingUpdate(bool forcingUpdate, WarningsCompletion completionHandler) {
    auto self = shared_from_this();
    impl_->queue->async([self, forcingUpdate, completionHandler] {
        auto warnings = self->impl_->warnings(forcingUpdate);
        if (completionHandler) completionHandler(std::move(warnings), std::nullopt);
    });
}

void KRTPasswordWarningManager::getAllWarningsForAllSavedAccountsWithCompletionHandler(
    std::function<void(std::vector<KRTPasswordWarningPtr>)> completionHandler) {
    // Absent warnings become an empty list, so this handler cannot tell the two apart.
    getAllWarningsForcingUpdate(false, [completionHandler](auto warnings, auto) {
        if (completionHandler) completionHandler(warnings.value_or(std::vector<KRTPasswordWarningPtr>{}));
    });
}

void KRTPasswordWarningManager::preWarmWarningsWithCompletionHandler(std::function<void()> completionHandler) {
    // The result is dropped on purpose: what counts is that the cache is filled before the handler
    // runs.
    getAllWarningsForcingUpdate(false, [completionHandler](auto, auto) {
        if (completionHandler) completionHandler();
    });
}

// Reports what is cached and computes nothing, so it does nothing before the first computation or
// after the cache was dropped. Each computed result is reported at most once.
void KRTPasswordWarningManager::reportAnalyticsIfNecessary() {
    auto logger = KRTAnalyticsLogger::sharedLogger();
    if (!logger) return;
    std::vector<KRTPasswordWarningPtr> warnings;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->cached || impl_->cachedReported) return;
        warnings = *impl_->cached;
        // Set under the same lock as the test, so two simultaneous calls cannot both send the
        // event.
        impl_->cachedReported = true;
    }
    // The block counts on its own copy of the list and needs neither the lock nor the manager. A
    // warning counts once for each of its issues: three warnings with the bits 1, 3 and 4 give 1
    // weak, 2 reused and 1 compromised, 4 in sum.
    logger->sendEvent(kAnalyticsEventName, [warnings] {
        std::int64_t weak = 0, reused = 0, compromised = 0;
        for (const auto& w : warnings) {
            weak += (w->issueTypes() & KRTPasswordWarningIssueTypeWeak) != 0;
            reused += (w->issueTypes() & KRTPasswordWarningIssueTypeReused) != 0;
            compromised += (w->issueTypes() & KRTPasswordWarningIssueTypeCompromised) != 0;
        }
        return outside::Value::Dictionary{{"numberOfWarnings", static_cast<std::int64_t>(warnings.size())},
                                          {"numberOfWeakPasswords", weak},
                                          {"numberOfReusedPasswords", reused},
                                          {"numberOfCompromisedPasswords", compromised}};
    });
}

// May compute the warnings on the calling thread. Without defaults nothing counts as acknowledged.
bool KRTPasswordWarningManager::hasUnacknowledgedHighPriorityWarnings() {
    std::set<std::string> acknowledged;
    if (impl_->defaults) {
        for (const auto& v : impl_->defaults->arrayForKey(kAcknowledgedKey).value_or(outside::Value::Array{})) {
            // Entries that are not strings are passed over.
            if (v.asString()) acknowledged.insert(*v.asString());
        }
    }
    for (const auto& w : impl_->warnings(false)) {
        if (w->severity() == KRTPasswordWarningSeverityHighPriority && !w->hasBeenHidden() && !acknowledged.count(acknowledgement(*w))) {
            return true;
        }
    }
    return false;
}

// Replaces the stored array instead of adding to it, so acknowledgements of warnings that are gone
// disappear. A warning that returns after such a call counts as new.
void KRTPasswordWarningManager::acknowledgeHighPriorityWarnings() {
    if (!impl_->defaults) return;
    outside::Value::Array acknowledged;
    for (const auto& w : impl_->warnings(false)) {
        // Hidden warnings are recorded too, so one that is shown again later with the same issues
        // does not count as unacknowledged.
        if (w->severity() == KRTPasswordWarningSeverityHighPriority) acknowledged.emplace_back(acknowledgement(*w));
    }
    impl_->defaults->setObject(std::move(acknowledged), kAcknowledgedKey);
}

// True when some account of the list has the same password as the given one. The given account
// matches itself if it is in the list; null entries and accounts without a password are skipped.
bool KRTPasswordWarningManager::savedAccountsFromGroup(const std::vector<KRTSavedAccountPtr>& savedAccounts,
                                                       const KRTSavedAccountPtr& containsPasswordFromSavedAccount) const {
    if (!containsPasswordFromSavedAccount || !containsPasswordFromSavedAccount->hasPasswordCredential()) return false;
    const auto& password = *containsPasswordFromSavedAccount->password();
    return std::any_of(savedAccounts.begin(), savedAccounts.end(), [&](const KRTSavedAccountPtr& a) {
        return a && a->hasPasswordCredential() && *a->password() == password;
    });
}

void KRTPasswordWarningManager::debug_addPasswordBreachResultRecord(const std::string& password,
                                                                    std::function<void(bool)> completionHandler) {
    auto self = shared_from_this();
    // Taken before queueing, so the block carries the digest and not the password.
    auto digest = impl_->digest(password);
    impl_->queue->async([self, digest, completionHandler] {
        {
            // The record and the dropped cache change under one lock. The handler is called after
            // it is released, so it can call back into the manager without a deadlock.
            std::lock_guard lock(self->impl_->mutex);
            self->impl_->compromisedDigests.insert(digest);
            self->impl_->cached.reset();
        }
        if (completionHandler) completionHandler(true);
    });
}

// Records a compromise for one account, whatever its password, where the other overload marks
// every account with a given password. An empty identifier changes nothing and is answered with
// false.
void KRTPasswordWarningManager::debug_addPasswordBreachResultRecord(const KRTPasswordBreachResultRecord& record,
                                                                    std::function<void(bool)> completionHandler) {
    auto self = shared_from_this();
    impl_->queue->async([self, record, completionHandler] {
        const bool usable = !record.persistentIdentifier.empty();
        if (usable) {
            std::lock_guard lock(self->impl_->mutex);
            if (record.result == KRTPasswordBreachResultRecord::kResultCompromised) {
                self->impl_->compromisedAccounts.insert(record.persistentIdentifier);
            } else {
                // Any other result takes back this account's own record. The account can still be
                // compromised through a recorded digest or the breached-password list.
                self->impl_->compromisedAccounts.erase(record.persistentIdentifier);
            }
            self->impl_->cached.reset();
        }
        if (completionHandler) completionHandler(usable);
    });
}

namespace {

// The account's first site alone decides. A null account, one without sites or a site that does
// not parse gives no address.
std::optional<outside::URL> wellKnownChangePasswordURLOfFirstSite(const KRTSavedAccountPtr& account) {
    if (!account) return std::nullopt;
    const auto sites = account->siteURLStrings();
    if (sites.empty()) return std::nullopt;
    const auto site = outside::URL::parse(sites.front());
    return site ? lumora_wellKnownChangePasswordURL(*site) : std::nullopt;
}

}  // namespace

void KRTPasswordWarningManager::setWebsitePasskeyAvailabilityManager(std::shared_ptr<const KRTWebsitePasskeyAvailabilityManager> manager) {
    std::lock_guard lock(impl_->mutex);
    impl_->passkeyAvailability = std::move(manager);
    // The cached warnings carry passkey information from the previous manager, so they go together
    // with it.
    impl_->cached.reset();
}

// Reads kept verdicts and asks no website, so a site has no address here until some check has kept
// a reliable verdict for it.
std::optional<outside::URL> KRTPasswordWarningManager::reliableChangePasswordURLForSavedAccount(const KRTSavedAccountPtr& account) const {
    auto url = wellKnownChangePasswordURLOfFirstSite(account);
    if (!url) return std::nullopt;
    // The verdicts are the ones the store keeps, whichever check reached them: the agent's
    // daily maintenance, or a check of this manager.
    const auto kept = KRTWebsitePasswordChangeURLReliabilityManager::keptReliability(*impl_->verdicts, url->absoluteString());
    if (kept != KRTWellKnownURLResponseCodeReliability::reliable) return std::nullopt;
    return url;
}

// First gathers the addresses that are due, then asks the service about each in turn. The handler
// runs on the manager's queue and learns whether any address became reliable or stopped being so.
void KRTPasswordWarningManager::checkPasswordChangeURLs(std::vector<KRTSavedAccountPtr> accounts,
                                                        std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityService> service,
                                                        std::function<void(bool)> completion) {
    using Verdicts = KRTWebsitePasswordChangeURLReliabilityManager;
    auto self = shared_from_this();
    // Shared, because the steps and the answers use the list after this method has returned.
    auto due = std::make_shared<std::vector<outside::URL>>();
    {
        const auto now = outside::dispatch::wallNow();
        std::set<std::string> seen;
        for (const auto& account : accounts) {
            auto url = wellKnownChangePasswordURLOfFirstSite(account);
            // Several accounts on one site lead to the same address, which is asked about once.
            if (!url || !seen.insert(url->absoluteString()).second) continue;
            const auto kept = impl_->verdicts->changePasswordURLVerdict(url->absoluteString());
            // A verdict exactly as old as the interval is due again; a younger one is left alone.
            if (kept && now.secondsSince(kept->changePasswordURLReliabilityDateLastRefreshed) < kChangePasswordURLRefreshInterval) continue;
            due->push_back(std::move(*url));
        }
    }
    // One site at a time, so a long list never opens a burst of connections. The step holds
    // itself only weakly: the answer in flight keeps the chain, so a service that never answers
    // (or goes away) leaves nothing behind.
    auto changed = std::make_shared<bool>(false);
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [self, service, due, changed, weakNext = std::weak_ptr(next), completion = std::move(completion)](std::size_t index) {
        // Also the way out when nothing is due or there is no service: the handler then still runs
        // through the queue, with false.
        if (index >= due->size() || !service) {
            self->impl_->queue->async([changed, completion] {
                if (completion) completion(*changed);
            });
            return;
        }
        // This strong pointer passes into the answer's handler and keeps the chain alive until the
        // answer comes.
        auto next = weakNext.lock();
        if (!next) return;
        service->wellKnownURLResponseCodeReliability((*due)[index], [verdicts = self->impl_->verdicts, due, changed, next,
                                                                      index](KRTWellKnownURLResponseCodeReliability verdict) {
            // An unsure answer stores nothing, so the earlier verdict and its date stay and the
            // address remains due.
            if (verdict != KRTWellKnownURLResponseCodeReliability::notSure) {
                const auto& address = (*due)[index].absoluteString();
                // Read before the new verdict is stored, which would otherwise be compared with
                // itself. A first verdict of reliable counts as a change; going from no verdict to
                // an unreliable one does not.
                const auto wasReliable = Verdicts::keptReliability(*verdicts, address) == KRTWellKnownURLResponseCodeReliability::reliable;
                if (wasReliable != (verdict == KRTWellKnownURLResponseCodeReliability::reliable)) *changed = true;
                Verdicts::keepReliability(*verdicts, address, verdict);
            }
            // Runs a copy of the step, whose captures live until the call ends even if the shared
            // one is released meanwhile.
            if (auto step = *next) step(index + 1);
        });
    };
    (*next)(0);
}

// Builds the address from the saved text and consults no verdict, unlike
// reliableChangePasswordURLForSavedAccount.
std::optional<outside::URL> KRTPasswordWarningManager::debugChangePasswordURLForSavedAccount(const KRTSavedAccountPtr& account) const {
    // The site as saved: its protocol, host and port.
    if (!account) return std::nullopt;
    const auto sites = account->siteURLStrings();
    if (sites.empty()) return std::nullopt;
    return outside::URL::parse(sites.front() + "/.well-known/change-password");
}

bool KRTPasswordWarningManager::isWeakPassword(std::string_view password) {
    // Lengths are in bytes. This test also guarantees the later ones a first character and a
    // nonzero alphabet.
    if (password.size() < 8) return true;
    std::string lower(password);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 can be as char. Lower case lets "PassW0rd" match "passw0rd".
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(kCommonPasswords.begin(), kCommonPasswords.end(), lower) != kCommonPasswords.end()) return true;
    // Needed beside the estimate below, which looks at length and alphabet alone: sixteen times
    // "a" would reach about 75 bits there.
    if (std::all_of(password.begin(), password.end(), [&](char c) { return c == password[0]; })) return true;
    bool lowerCase = false, upperCase = false, digit = false, other = false;
    for (unsigned char c : password) {
        if (std::islower(c)) lowerCase = true;
        else if (std::isupper(c)) upperCase = true;
        else if (std::isdigit(c)) digit = true;
        else other = true;
    }
    // The sum of the character classes in use. Ten lower-case letters give 10 × 4.70 = 47 bits and
    // are weak, eleven give 51.7 and pass. Eight characters with letters of both cases and digits
    // (62) give 47.6 and are weak; with another character as well (95) they give 52.6 and pass.
    const double alphabet = (lowerCase ? 26 : 0) + (upperCase ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0);
    // Below about 50 bits a password falls to an offline guessing attack in reasonable time.
    return static_cast<double>(password.size()) * std::log2(alphabet) < 50.0;
}
