/*
 * Holds at most one delivered code for messages and one for mail, and answers which of them fit an
 * app or a chain of web frames, adding codes generated from saved accounts where the query allows
 * it. The sources call back on their own threads and the results are passed to one serial queue,
 * which guards the shared State. Queries run synchronously on that queue and first drop expired
 * and silenced codes. Changes to delivered codes are announced on the main queue, while updates of
 * generated codes are announced from the internal queue by a one-second timer.
 */
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/MailOneTimeCodeSource.h"
#include "Outside/Desktop/MessagesOneTimeCodeSource.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Desktop/WordList.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/AuditToken.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/OneTimeCodes/OneTimeCodeEnvironment.h"
#include "Plinthor/OneTimeCodes/OneTimeCodeURLMatching.h"

using outside::log::Hashed;
using outside::log::Pub;
using outside::plinthor::credentialsLog;

namespace {

// The shared defaults hold an array of dates under this key: the timestamps of silenced codes, not
// the codes themselves.
constexpr std::string_view kIgnoredTimestampsKey = "IgnoredOneTimeCodeTimestamps";
constexpr std::string_view kWebBrowserEntitlement = "com.zantic.developer.web-browser";
// The slot numbers agree with the source numbers 0 and 1 that _consumeOneTimeCode tests for.
// Source 2, a generated code, has no slot.
constexpr std::int64_t kMessagesSlot = 0;
constexpr std::int64_t kMailSlot = 1;

// Remembers for one observer which interval it was last told about, so that tick() can tell a new
// interval from another second of the same one.
struct TOTPGeneratorSnapshot {
    outside::Date startDateOfInterval;
    XJAutoFillOneTimeCodePtr oneTimeCode;
};

std::string address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// Two absent codes count as the same, and an absent one differs from any present one. Clearing an
// empty slot is therefore no change.
bool sameCode(const XJAutoFillOneTimeCodePtr& a, const XJAutoFillOneTimeCodePtr& b) {
    if (!a || !b) return !a && !b;
    return a->isEqual(*b);
}

// An absent string comes first; otherwise the literal order.
int compareOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a && !b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return a->compare(*b) < 0 ? -1 : (a->compare(*b) > 0 ? 1 : 0);
}

// The pointer is weak, so this record of the latest provider does not keep it alive. Read or
// replace it only while holding latestProviderMutex().
std::weak_ptr<XJAppAutoFillOneTimeCodeProvider>& latestProvider() {
    static std::weak_ptr<XJAppAutoFillOneTimeCodeProvider> latest;
    return latest;
}
std::mutex& latestProviderMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

// Kept apart from the provider behind a shared_ptr, so a queued block can capture the state and
// still run after the provider has gone. The state refers back to the provider only weakly, since
// a strong pointer would form a cycle.
struct XJAppAutoFillOneTimeCodeProvider::State {
    Environment env;
    outside::dispatch::QueuePtr queue;
    std::weak_ptr<XJAppAutoFillOneTimeCodeProvider> self;

    // Everything below is touched on `queue` only.
    std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomainsManager;
    // Both sources are set while the provider is being built and not replaced afterwards. Each is
    // null when its option excludes it or when there is no inbox, so every use checks first.
    std::unique_ptr<outside::desktop::MessagesOneTimeCodeSource> messagesSource;
    std::unique_ptr<outside::desktop::MailOneTimeCodeSource> mailSource;
    // At most one current code per source; keys only 0 (messages) and 1 (mail).
    std::map<std::int64_t, XJAutoFillOneTimeCodePtr> currentReceivedOneTimeCodesBySource;
    // A local copy of the preference: filled by the source's answer after start and overwritten by
    // the setter.
    bool isOneTimeCodeAutoDeletionEnabled = false;
    std::shared_ptr<const outside::desktop::WordList> englishWordList;
    std::shared_ptr<const outside::desktop::WordList> userLocaleWordList;
    std::vector<std::weak_ptr<XJAppAutoFillOneTimeCodeProviderObserver>> observers;
    // Holds at most one entry per observer, because adding an observer again replaces its earlier
    // entry.
    std::vector<std::pair<std::weak_ptr<XJAppAutoFillOneTimeCodeProviderObserver>, TOTPGeneratorSnapshot>> generatorObservers;
    // An unset table means no override. An app that is missing from a set table still goes through
    // the normal lookup; the same holds for the domain table.
    std::optional<std::map<std::string, bool>> testWebBrowserTable;
    std::optional<std::map<std::string, std::vector<std::string>>> testAssociatedDomainTable;
    std::shared_ptr<outside::dispatch::Timer> generatorTimer;
    outside::Subscription simulateObservation;

    // --- intake ---

    static bool _stringMightBeCapitalizedWord(const std::string& s) {
        // Accepts one ASCII capital followed by lower-case letters only. "Hello" passes; "G4K2"
        // and "HELLO" do not. A single "A" passes as well, since the check of the remaining
        // letters then runs over an empty range.
        if (s.empty() || s[0] < 'A' || s[0] > 'Z') return false;
        return std::all_of(s.begin() + 1, s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    }

    // A list that cannot be made is logged and stays absent; the filter goes on without it.
    std::shared_ptr<const outside::desktop::WordList> makeWordList(const std::string& locale) {
        // The factory must be set before this is called; the one caller checks it.
        auto made = env.makeWordList(locale);
        if (made) return *made;
        credentialsLog().error("Failed to create a word list for locale {}: {}",
                               {Pub(locale), Pub(made.error().debugDescription())});
        return nullptr;
    }

    bool _oneTimeCodeFromMailShouldBeProcessed(const std::string& code) {
        // This test needs no word list, so it comes before the lists are made.
        if (_stringMightBeCapitalizedWord(code)) return false;
        // The lists are made on the first mail code that gets this far and are then reused. The
        // English list is the marker: if making it failed, it is still null and the next mail code
        // tries again.
        if (!englishWordList && env.makeWordList) {
            const std::string& locale = env.localeIdentifier;
            // For a locale such as "en_GB" one list serves both purposes and the user list stays
            // null. For "de_DE" the English list is made first and the German one beside it.
            if (locale.rfind("en", 0) == 0) {
                englishWordList = makeWordList(locale);
            } else {
                englishWordList = makeWordList("en");
                userLocaleWordList = makeWordList(locale);
            }
        }
        bool found = false;
        auto look = [&](const outside::desktop::WordList& list) {
            // An empty entry is not a hit, and with several entries the one reported last decides.
            list.enumerateEntriesMatching(code, [&](const std::string& entry) { found = !entry.empty(); });
        };
        if (englishWordList) look(*englishWordList);
        // A hit in the English list settles the matter, so the second look starts with found still
        // false.
        if (found) return false;
        if (userLocaleWordList) {
            look(*userLocaleWordList);
            return !found;
        }
        // With no second list, a code that was not found passes. The same happens when no list
        // could be made at all: the filter then rejects only capitalized words.
        return true;
    }

    void _processOneTimeCodeFromMessages(const std::optional<outside::Value::Dictionary>& dictionary) {
        // An absent dictionary stands for "no code now". It becomes a null code, which empties the
        // messages slot.
        XJAutoFillOneTimeCodePtr code = dictionary ? XJAutoFillOneTimeCode::initWithMessagesDictionary(*dictionary) : nullptr;
        _processReceivedOneTimeCode(code, kMessagesSlot);
    }

    void _processOneTimeCodeFromMail(const std::optional<std::string>& string, outside::Date timestamp, std::int64_t messageID) {
        // A rejected string returns before the table is touched, so an earlier mail code stays
        // current. An absent string takes the other way: it goes on as a null code and empties the
        // mail slot.
        if (string && !_oneTimeCodeFromMailShouldBeProcessed(*string)) {
            credentialsLog().info("Discarded Mail one-time code on XJAppAutoFillOneTimeCodeProvider {}", {Pub(address(this))});
            return;
        }
        XJAutoFillOneTimeCodePtr code = string ? XJAutoFillOneTimeCode::initWithMailOneTimeCode(*string, timestamp, messageID) : nullptr;
        _processReceivedOneTimeCode(code, kMailSlot);
    }

    void _processReceivedOneTimeCode(const XJAutoFillOneTimeCodePtr& code, std::int64_t slot) {
        auto it = currentReceivedOneTimeCodesBySource.find(slot);
        XJAutoFillOneTimeCodePtr previous = it == currentReceivedOneTimeCodesBySource.end() ? nullptr : it->second;
        // Must be worked out before the slot is overwritten. Equality ignores the time of receipt,
        // so the same code delivered twice is no difference here.
        const bool differs = !sameCode(previous, code);
        if (code) {
            // Stored even when equal to the previous one, so the slot holds the latest delivery
            // with its own timestamp and counts its lifetime from there.
            currentReceivedOneTimeCodesBySource[slot] = code;
        } else {
            // The entry is removed instead of being set to null. Validation and consumption
            // dereference the entries without a check and rely on this.
            currentReceivedOneTimeCodesBySource.erase(slot);
        }
        if (!differs) return;
        // Observers hear of the code itself first and then of the general change. A cleared slot
        // brings only the second call.
        if (code) _notifyOneTimeCodeObserverReceivedCode(code);
        _notifyOneTimeCodeObserver();
    }

    // The newest code of the table by its time of receipt; none when the table is empty.
    XJAutoFillOneTimeCodePtr _mostRecentlyReceivedOneTimeCode() const {
        XJAutoFillOneTimeCodePtr newest;
        for (const auto& [slot, code] : currentReceivedOneTimeCodesBySource) {
            if (code && (!newest || code->timestamp() > newest->timestamp())) newest = code;
        }
        return newest;
    }

    // Asks the messaging source for its auto-deletion preference; the answer is kept on the queue.
    void _fetchOneTimeCodeAutoDeletionPreference() {
        if (!messagesSource) return;
        // The answer may arrive on another thread, so it is passed on to the queue that owns the
        // flag. Both steps hold the provider weakly, and an answer that comes after its end is
        // dropped.
        messagesSource->fetchAutoDeletionPreference([weak = self](bool enabled) {
            auto strong = weak.lock();
            if (!strong) return;
            strong->state_->queue->async([weak, enabled] {
                if (auto p = weak.lock()) p->state_->isOneTimeCodeAutoDeletionEnabled = enabled;
            });
        });
    }

    // The bulk-inference harness's simulated code (the notification's "value"), processed into
    // the mail slot without the word filter. Called on the notifying thread.
    void _simulateOneTimeCodeForBulkInference(const outside::Notification& notification) {
        auto it = notification.details.find("value");
        if (it == notification.details.end() || !it->second.asString()) return;
        // The string is copied out now, because the notification is only borrowed for the duration
        // of this call and the block runs later.
        queue->async([weak = self, value = *it->second.asString()] {
            if (auto p = weak.lock()) p->state_->_processReceivedOneTimeCode(XJAutoFillOneTimeCode::initWithBulkInferenceData(value), kMailSlot);
        });
    }

    // --- notifications ---

    std::vector<std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>> liveObservers() {
        std::vector<std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>> live;
        // Observers are held weakly and need not remove themselves; those that have gone are swept
        // out here before the rest are locked.
        std::erase_if(observers, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : observers) {
            if (auto o = weak.lock()) live.push_back(std::move(o));
        }
        return live;
    }

    void _notifyOneTimeCodeObserver() {
        // The snapshot holds strong pointers, so these observers stay alive until the main queue
        // has run the block. An observer removed in the meantime still receives this call.
        auto snapshot = liveObservers();
        outside::dispatch::Queue::main()->async([weakSelf = self, snapshot] {
            auto provider = weakSelf.lock();
            if (!provider) return;
            for (const auto& o : snapshot) o->oneTimeCodeProviderDeliveredCodesDidChange(*provider);
        });
    }

    // Runs on the internal queue but calls the observers on the main queue, with the code
    // captured, so they get this code even if the slot has changed by then.
    void _notifyOneTimeCodeObserverReceivedCode(const XJAutoFillOneTimeCodePtr& code) {
        auto snapshot = liveObservers();
        if (snapshot.empty()) {
            credentialsLog().debug("Received a one-time code with no observer to tell");
            return;
        }
        outside::dispatch::Queue::main()->async([weakSelf = self, snapshot, code] {
            auto provider = weakSelf.lock();
            if (!provider) return;
            for (const auto& o : snapshot) o->oneTimeCodeProviderDidReceiveOneTimeCode(*provider, code);
        });
    }

    // --- validation, dismissal, consumption ---

    outside::Date cutoff() const {
        // The earliest timestamp that still counts as current. With a lifetime of 180 seconds and
        // a clock at 800000000, that is 799999820.
        return outside::dispatch::wallNow().addingSeconds(-static_cast<double>(kCodeLifetime.count()));
    }

    // Returns the silenced dates that can still matter and prunes the stored list on the way. A
    // date before the cutoff is no longer needed, because a code of that age is removed as expired
    // anyway.
    std::vector<outside::Date> _ignoredTimestamps() {
        std::vector<outside::Date> kept;
        if (!env.sharedDefaults) return kept;
        auto stored = env.sharedDefaults->arrayForKey(kIgnoredTimestampsKey);
        if (!stored) return kept;
        const auto limit = cutoff();
        outside::Value::Array keptValues;
        for (const auto& v : *stored) {
            auto date = v.asDate();
            // Entries that are not dates are dropped together with the old ones.
            if (date && *date > limit) {
                kept.push_back(*date);
                keptValues.push_back(v);
            }
        }
        // Writes back only when something was dropped, so an ordinary query does not touch the
        // defaults.
        if (keptValues.size() != stored->size()) env.sharedDefaults->setObject(outside::Value(std::move(keptValues)), kIgnoredTimestampsKey);
        return kept;
    }

    // The dismissed dates come back from the defaults' property list with whole seconds, so a
    // date within the same second stands for the code.
    bool _shouldIgnoreOneTimeCode(const XJAutoFillOneTimeCode& code, const std::vector<outside::Date>& ignored) const {
        // A stored 800000000 covers a code stamped 800000000.7, as the gap is below 1. A code
        // stamped 800000001.0 is no longer covered. Source and content are not compared, so a code
        // of the other source within that second is covered as well.
        const double stamp = code.timestamp().secondsSinceReferenceDate;
        return std::any_of(ignored.begin(), ignored.end(), [&](const outside::Date& d) { return std::abs(d.secondsSinceReferenceDate - stamp) < 1.0; });
    }

    // Each query calls this first, so an expired code stays in the table until somebody asks.
    // Removal here is not announced to observers.
    void _validateCurrentOneTimeCodes() {
        const auto limit = cutoff();
        const auto ignored = _ignoredTimestamps();
        // The loop advances by hand, because erase returns the next entry and a further increment
        // would skip it.
        for (auto it = currentReceivedOneTimeCodesBySource.begin(); it != currentReceivedOneTimeCodesBySource.end();) {
            const auto& code = *it->second;
            // The comparison is strict, so a code exactly as old as the lifetime is still kept.
            if (code.timestamp() < limit) {
                // Logged before the erase, since `code` refers to an object that the table entry
                // may be the last to own.
                credentialsLog().info("{} is expired; removing from cache", {Hashed(code.code())});
                it = currentReceivedOneTimeCodesBySource.erase(it);
            } else if (_shouldIgnoreOneTimeCode(code, ignored)) {
                credentialsLog().info("{} is ignored; removing from cache", {Hashed(code.code())});
                it = currentReceivedOneTimeCodesBySource.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Tells the source that its code was used and then empties the slot. Must run on the queue.
    void _consumeOneTimeCode(const XJAutoFillOneTimeCodePtr& code, bool suppressOnboarding) {
        if (!code) return;
        // Matching is by value, so a caller may pass an equal copy. A code that has been replaced
        // or removed in the meantime is left alone, and its source hears nothing.
        const bool inTable = std::any_of(currentReceivedOneTimeCodesBySource.begin(), currentReceivedOneTimeCodesBySource.end(),
                                         [&](const auto& entry) { return entry.second->isEqual(*code); });
        if (!inTable || code->source() == 2) return;
        auto clearSlotHolding = [&](std::int64_t slot) {
            auto it = currentReceivedOneTimeCodesBySource.find(slot);
            // The slot is checked again, because the match above may have been in the other slot,
            // and that one must not cost this slot its code.
            if (it != currentReceivedOneTimeCodesBySource.end() && it->second->isEqual(*code)) currentReceivedOneTimeCodesBySource.erase(it);
        };
        if (code->source() == 1) {
            if (mailSource) mailSource->didFillCode(code->messageID(), suppressOnboarding);
            clearSlotHolding(kMailSlot);
        } else if (code->source() == 0) {
            // The messaging source identifies the code by message GUID; an absent one is passed as
            // an empty string.
            if (messagesSource) messagesSource->consumeCodeWithMessageGUID(code->GUID().value_or(""), suppressOnboarding);
            clearSlotHolding(kMessagesSlot);
        }
        // Queued after the slot has been cleared, so an observer that queries in response no
        // longer gets this code.
        _notifyOneTimeCodeObserver();
    }

    // --- generated-code updates ---

    void _startGeneratorTimer() {
        // One timer serves all observers of generated codes; later observers join the one already
        // running.
        if (generatorTimer) return;
        // The timer fires on the main queue, but the observer list belongs to the internal queue,
        // so each firing only passes the work on. The weak pointer matters here: the state owns
        // the timer, and a strong one would keep the provider alive for as long as it repeats.
        generatorTimer = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), std::chrono::seconds(1), true,
                                                        [weakSelf = self] {
                                                            auto provider = weakSelf.lock();
                                                            if (!provider) return;
                                                            auto state = provider->state_;
                                                            state->queue->async([weakSelf] {
                                                                if (auto p = weakSelf.lock()) p->state_->tick(*p);
                                                            });
                                                        });
    }

    void _stopGeneratorTimer() {
        // Cancelled before it is released, so that it stops even if something else still holds it.
        if (generatorTimer) generatorTimer->cancel();
        generatorTimer = nullptr;
    }

    // Tells each observer once per new interval. With a 30-second period and a stored start of 60,
    // the ticks up to 89 do nothing; the tick at 90 finds a new start, stores it and calls the
    // observer.
    void tick(XJAppAutoFillOneTimeCodeProvider& provider) {
        std::erase_if(generatorObservers, [](const auto& entry) { return entry.first.expired(); });
        const auto now = outside::dispatch::wallNow();
        for (auto& [weak, snapshot] : generatorObservers) {
            auto observer = weak.lock();
            if (!observer || !observer->implementsDidUpdateOneTimeCode() || !snapshot.oneTimeCode->totpGenerator()) continue;
            const auto start = snapshot.oneTimeCode->totpGenerator()->startDateOfIntervalContainingDate(now);
            if (start == snapshot.startDateOfInterval) continue;
            snapshot.startDateOfInterval = start;
            // This call is made on the internal queue, unlike the two notifications above, which
            // go through the main queue. An observer that adds or removes itself here only queues
            // a block, so the vector does not change under this loop.
            observer->oneTimeCodeProviderDidUpdateOneTimeCode(provider, snapshot.oneTimeCode);
        }
        // Observers that died without being removed are noticed here, and the timer ends with the
        // last of them.
        if (generatorObservers.empty()) _stopGeneratorTimer();
    }

    // --- queries ---

    bool _appWithAppIdentifierIsWebBrowser(const std::string& appIdentifier) const {
        // The test table is asked first and can answer false as well as true; an app it does not
        // list goes on to the registry.
        if (testWebBrowserTable) {
            if (auto it = testWebBrowserTable->find(appIdentifier); it != testWebBrowserTable->end()) return it->second;
        }
        auto record = env.applicationRegistry ? outside::plinthor::applicationRecordForApplicationIdentifier(*env.applicationRegistry, appIdentifier)
                                              : std::nullopt;
        // An app that cannot be looked up counts as no browser, so it is judged by its associated
        // domains and not by the website it names.
        if (!record) {
            credentialsLog().info("Could not fetch application record for application identifier: {}.", {Hashed(appIdentifier)});
            return false;
        }
        auto it = record->entitlements.find(kWebBrowserEntitlement);
        if (it == record->entitlements.end()) return false;
        // The entitlement may be stored as a boolean or as a number, where anything but 0 means
        // yes. Other types give false.
        if (auto b = it->second.asBool()) return *b;
        return it->second.asDouble().value_or(0) != 0;
    }

    std::vector<std::string> _associatedDomainEntriesForAppWithIdentifier(const std::string& appIdentifier) const {
        if (testAssociatedDomainTable) {
            if (auto it = testAssociatedDomainTable->find(appIdentifier); it != testAssociatedDomainTable->end()) return it->second;
        }
        if (!env.approvedAssociatedDomains) return {};
        // Shared between this call and the callback. It lives on the heap under shared ownership
        // because the callback may come after the wait has timed out and this function has
        // returned.
        struct Wait {
            std::mutex mutex;
            std::condition_variable cv;
            std::optional<std::vector<std::string>> answer;
        };
        auto wait = std::make_shared<Wait>();
        env.approvedAssociatedDomains(appIdentifier, [wait](std::vector<std::string> domains) {
            std::lock_guard guard(wait->mutex);
            // Only the first answer is kept, so a second call of the callback cannot change a
            // result already being read.
            if (!wait->answer) wait->answer = std::move(domains);
            wait->cv.notify_all();
        });
        std::unique_lock lock(wait->mutex);
        // Queries reach this on the internal queue, so that queue stands still until the answer or
        // the time limit comes. The answer must therefore not depend on work queued there. The
        // predicate covers an answer given before the wait began and also spurious wake-ups.
        if (!wait->cv.wait_for(lock, env.associatedDomainsWait, [&] { return wait->answer.has_value(); })) {
            credentialsLog().error("Timed out waiting for web credentials for app.");
            // A time-out looks like an app without associated domains, so a bound code is
            // withheld, not offered on a guess.
            return {};
        }
        return *wait->answer;
    }

    // Pairs each matching account with the URL that was searched, because the date of last use is
    // looked up later by that URL's host. Without a store the result is empty.
    std::vector<std::pair<KRTSavedAccountPtr, outside::URL>> _savedAccountsWithVorerodidForURL(
        const outside::URL& url, const std::shared_ptr<KRTSavedAccountContext>& context) const {
        std::vector<std::pair<KRTSavedAccountPtr, outside::URL>> out;
        if (!env.savedAccountStore) return out;
        KRTSavedAccountMatchCriteria criteria(url, 19, KRTStringQuery::queryThatMatchesEverything(), associatedDomainsManager, std::nullopt);
        criteria.savedAccountContext = context;
        const auto result = env.savedAccountStore->savedAccountsMatchingCriteria(criteria);
        for (const auto& match : result.matchesForPasswordAutoFill()) out.emplace_back(match.savedAccount, url);
        return out;
    }

    static std::vector<XJAutoFillOneTimeCodePtr> _oneTimeCodesFromSavedAccounts(
        const std::vector<std::pair<KRTSavedAccountPtr, outside::URL>>& accounts, const std::shared_ptr<KRTSavedAccountContext>& context) {
        std::vector<XJAutoFillOneTimeCodePtr> ordered;
        for (const auto& [account, url] : accounts) {
            std::vector<KRTTOTPGenerator> generators;
            // Drops repeated generators within one account, keeping the first.
            for (const auto& g : account->totpGenerators()) {
                if (std::find(generators.begin(), generators.end(), g) == generators.end()) generators.push_back(g);
            }
            const auto lastUsed = account->lastUsedDateForSite(url.host().value_or(""), context);
            for (const auto& g : generators) {
                auto code = XJAutoFillOneTimeCode::initWithTOTPGenerator(g, account->user(), account->userVisibleDomain(), lastUsed);
                // Catches duplicates across accounts and URLs. Equality ignores the last use date,
                // so an account found through two associated domains gives one code, carrying the
                // date of the URL that came first.
                const bool seen = std::any_of(ordered.begin(), ordered.end(), [&](const auto& o) { return o->isEqual(*code); });
                if (!seen) ordered.push_back(std::move(code));
            }
        }
        return ordered;
    }

    static void _oneTimeCodesSortedByLastedUsedDateOfSavedAccount(std::vector<XJAutoFillOneTimeCodePtr>& codes) {
        // Codes with a last use date come first, newest first; those without follow by domain,
        // user and display code. Dates 10, none and 20 end up as 20, 10, none. Two equal dates
        // compare as equivalent and keep their given order, since the names are consulted only
        // when both dates are absent.
        std::stable_sort(codes.begin(), codes.end(), [](const XJAutoFillOneTimeCodePtr& a, const XJAutoFillOneTimeCodePtr& b) {
            const auto& da = a->lastUseDateOfAssociatedSavedAccount();
            const auto& db = b->lastUseDateOfAssociatedSavedAccount();
            if (da && db) return *da > *db;
            if (da || db) return da.has_value();
            if (int c = compareOptional(a->domain(), b->domain())) return c < 0;
            if (int c = compareOptional(a->user(), b->user())) return c < 0;
            return compareOptional(a->displayCode(), b->displayCode()) < 0;
        });
    }

    // The levels are 2 for the same origin, 1 for the same site and 0 for no match, so the caller
    // can keep the best of several with std::max. A missing bound URL matches nothing.
    static int _urlMatchesURLFromOriginBoundCode(const outside::URL& url, const std::optional<outside::URL>& bound) {
        if (!bound) return 0;
        if (outside::plinthor::isSameOrigin(url, *bound)) return 2;
        return outside::plinthor::isSameSite(url, *bound) ? 1 : 0;
    }

    // The level of a delivered code for an app, and whether the code is bound at all.
    int _domainBindingForRecievedOneTimeCode(const XJAutoFillOneTimeCode& code, const std::optional<std::string>& appIdentifier,
                                             const std::optional<outside::URL>& website, bool& hasDomainBinding) const {
        // Unbound means that both the domain and the machine-readable code are absent, and such a
        // code fits any app. A machine-readable code without a domain still counts as bound and
        // has to pass the checks below.
        if (!code.domain() && !code.machineReadableCode()) {
            hasDomainBinding = false;
            return 2;
        }
        hasDomainBinding = true;
        // Without an app there is nothing to hold the domain against, so a bound code is refused.
        if (!appIdentifier || appIdentifier->empty()) {
            credentialsLog().error("Missing app identifier. Domain validation is not possible.");
            return 0;
        }
        const auto bound = outside::plinthor::secureURLWithDomain(code.domain());
        // A browser shows sites it is not associated with, so for it the website decides and its
        // associated domains are not asked. A browser that names no website is treated like any
        // other app.
        if (website && _appWithAppIdentifierIsWebBrowser(*appIdentifier)) return _urlMatchesURLFromOriginBoundCode(*website, bound);
        int best = 0;
        for (const auto& domain : _associatedDomainEntriesForAppWithIdentifier(*appIdentifier)) {
            // Entries that do not form a URL are skipped. With one domain at level 1 and another
            // at level 2, the result is 2.
            if (auto url = outside::plinthor::secureURLWithDomain(domain)) best = std::max(best, _urlMatchesURLFromOriginBoundCode(*url, bound));
        }
        return best;
    }

    // Messaging first, then mail; newest first, equal times keep the messaging code first.
    static std::vector<XJAutoFillOneTimeCodePtr> _orderedCodesFromOneTimeCodesAndDomainBindingResultsBySource(
        const std::map<std::int64_t, XJAutoFillOneTimeCodePtr>& kept) {
        std::vector<XJAutoFillOneTimeCodePtr> ordered;
        // The slots are added in this fixed order, so the stable sort has a defined order to fall
        // back on. A message at 100 and a mail at 160 come out as mail, then message.
        for (std::int64_t slot : {kMessagesSlot, kMailSlot}) {
            if (auto it = kept.find(slot); it != kept.end()) ordered.push_back(it->second);
        }
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a->timestamp() > b->timestamp(); });
        return ordered;
    }

    bool autoFillUsesSystemPasswordStore() const { return env.autoFillUsesSystemPasswordStore && env.autoFillUsesSystemPasswordStore(); }
};

// Makes an empty state only. Queue, environment and the pointer back to the provider are filled in
// by initWithOptions, so a provider has to be made through the factories.
XJAppAutoFillOneTimeCodeProvider::XJAppAutoFillOneTimeCodeProvider() : state_(std::make_shared<State>()) {}

XJAppAutoFillOneTimeCodeProvider::~XJAppAutoFillOneTimeCodeProvider() {
    // Ended here because queued blocks can keep the state, and the subscription in it, alive
    // longer than the provider.
    state_->simulateObservation = {};
}

// Options 0 exclude neither source.
std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> XJAppAutoFillOneTimeCodeProvider::init() { return initWithOptions(0); }

std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> XJAppAutoFillOneTimeCodeProvider::initWithOptions(XJAppAutoFillOneTimeCodeProviderOptions options) {
    return initWithOptions(options, Environment{});
}

std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> XJAppAutoFillOneTimeCodeProvider::initWithOptions(
    XJAppAutoFillOneTimeCodeProviderOptions options, Environment environment) {
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider(new XJAppAutoFillOneTimeCodeProvider());
    {
        std::lock_guard guard(latestProviderMutex());
        // A second live provider is logged as a fault but still created, and it takes the place of
        // the first as the latest. The lock covers just this bookkeeping.
        if (auto live = latestProvider().lock()) {
            credentialsLog().fault(
                "Allocating XJAppAutoFillOneTimeCodeProvider {} while {} is still live; we intend to only have one allocated per process",
                {Pub(address(provider.get())), Pub(address(live.get()))});
        }
        latestProvider() = provider;
    }
    auto& state = *provider->state_;
    state.env = outside::plinthor::completedOneTimeCodeEnvironment(std::move(environment));
    // The weak pointer can be taken only once a shared_ptr owns the provider, hence here and not
    // in the constructor. It must be set before the preference is fetched, since that answer finds
    // the provider through it.
    state.self = provider;
    // Must exist before the sources are made, because their callbacks post to it.
    state.queue = outside::dispatch::Queue::makeSerial("com.zantic.Plinthor.XJAppAutoFillOneTimeCodeProvider.internal");
    std::weak_ptr<XJAppAutoFillOneTimeCodeProvider> weak = provider;

    if (!(options & XJAppAutoFillOneTimeCodeProviderOptionExcludeMessages) && state.env.inbox) {
        state.messagesSource = std::make_unique<outside::desktop::MessagesOneTimeCodeSource>(
            state.env.inbox, [weak](const std::vector<outside::Value::Dictionary>& codes) {
                auto strong = weak.lock();
                if (!strong) return;
                // Only the first code of a delivery is used. An empty delivery leaves this unset
                // and so clears the messages slot.
                std::optional<outside::Value::Dictionary> first;
                if (!codes.empty()) first = codes.front();
                strong->state_->queue->async([weak, first] {
                    if (auto p = weak.lock()) p->state_->_processOneTimeCodeFromMessages(first);
                });
            });
        // Comes after the source has been assigned; without one the call returns at once.
        state._fetchOneTimeCodeAutoDeletionPreference();
    }
    if (!(options & XJAppAutoFillOneTimeCodeProviderOptionExcludeMail) && state.env.inbox) {
        state.mailSource = std::make_unique<outside::desktop::MailOneTimeCodeSource>(
            state.env.inbox, [weak](const std::optional<std::string>& code, outside::Date timestamp, std::int64_t messageID) {
                auto strong = weak.lock();
                if (!strong) return;
                strong->state_->queue->async([weak, code, timestamp, messageID] {
                    if (auto p = weak.lock()) p->state_->_processOneTimeCodeFromMail(code, timestamp, messageID);
                });
            });
    }
    // The simulated code is accepted in internal builds only; elsewhere the subscription stays
    // empty.
    if (outside::isInternalBuild()) {
        state.simulateObservation = outside::NotificationCenter::defaultCenter().addObserver(
            std::string(XJSimulateOneTimeCodeForBulkInferenceNotification), nullptr, nullptr, [weak](const outside::Notification& n) {
                if (auto p = weak.lock()) p->state_->_simulateOneTimeCodeForBulkInference(n);
            });
    }
    return provider;
}

std::shared_ptr<KRTAutoFillAssociatedDomainsManager> XJAppAutoFillOneTimeCodeProvider::associatedDomainsManager() const {
    // Waits for the queue, so a manager set earlier by the same thread is seen here although the
    // setter does not wait.
    return state_->queue->syncResult([&] { return state_->associatedDomainsManager; });
}

void XJAppAutoFillOneTimeCodeProvider::setAssociatedDomainsManager(std::shared_ptr<KRTAutoFillAssociatedDomainsManager> manager) {
    // Captures the state and not the provider, so the block can run after the provider is gone
    // without prolonging its life.
    state_->queue->async([state = state_, manager = std::move(manager)] { state->associatedDomainsManager = manager; });
}

void XJAppAutoFillOneTimeCodeProvider::didFocusOneTimeCodeField() {
    if (state_->mailSource) state_->mailSource->oneTimeCodeFieldEntered();
}

void XJAppAutoFillOneTimeCodeProvider::addObserver(const std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>& observer) {
    std::weak_ptr<XJAppAutoFillOneTimeCodeProviderObserver> weak = observer;
    state_->queue->async([state = state_, weak] {
        // A set: an observer already there is not added again (nor told twice).
        auto added = weak.lock();
        // The observer was captured weakly and may have ended before the block runs; then there is
        // nothing to add.
        if (!added) return;
        const bool present = std::any_of(state->observers.begin(), state->observers.end(),
                                         [&](const auto& held) { return held.lock() == added; });
        if (!present) state->observers.push_back(weak);
    });
}

void XJAppAutoFillOneTimeCodeProvider::removeObserver(const std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>& observer) {
    // The address serves for comparison only and is not dereferenced in the block, so it does not
    // matter whether the observer is still alive by then.
    const auto* target = observer.get();
    state_->queue->async([state = state_, target] {
        std::erase_if(state->observers, [&](const auto& weak) {
            auto o = weak.lock();
            return !o || o.get() == target;
        });
    });
}

void XJAppAutoFillOneTimeCodeProvider::addObserverForOneTimeCode(const std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>& observer,
                                                                 const XJAutoFillOneTimeCodePtr& code) {
    // Only codes with a generator change over time, and only observers that implement the update
    // call can be told, so other combinations are ignored without a message.
    if (!observer || !observer->implementsDidUpdateOneTimeCode() || !code || code->source() != 2 || !code->totpGenerator()) return;
    std::weak_ptr<XJAppAutoFillOneTimeCodeProviderObserver> weak = observer;
    state_->queue->async([state = state_, weak, code] {
        // The current interval becomes the baseline, so the first update comes with the next
        // interval and not at once.
        const auto start = code->totpGenerator()->startDateOfIntervalContainingDate(outside::dispatch::wallNow());
        auto target = weak.lock();
        // Removes this observer's earlier entry along with the dead ones, so an observer follows
        // one code at a time and the last one added wins.
        std::erase_if(state->generatorObservers, [&](const auto& entry) {
            auto o = entry.first.lock();
            return !o || o == target;
        });
        if (!target) return;
        state->generatorObservers.emplace_back(weak, TOTPGeneratorSnapshot{start, code});
        state->_startGeneratorTimer();
    });
}

void XJAppAutoFillOneTimeCodeProvider::removeObserverForOneTimeCode(const std::shared_ptr<XJAppAutoFillOneTimeCodeProviderObserver>& observer) {
    const auto* target = observer.get();
    state_->queue->async([state = state_, target] {
        std::erase_if(state->generatorObservers, [&](const auto& entry) {
            auto o = entry.first.lock();
            return !o || o.get() == target;
        });
        // With nobody left the timer is stopped at once instead of at its next tick.
        if (state->generatorObservers.empty()) state->_stopGeneratorTimer();
    });
}

bool XJAppAutoFillOneTimeCodeProvider::isOneTimeCodeAutoDeletionEnabled() const {
    return state_->queue->syncResult([&] { return state_->isOneTimeCodeAutoDeletionEnabled; });
}

void XJAppAutoFillOneTimeCodeProvider::setIsOneTimeCodeAutoDeletionEnabled(bool enabled) {
    state_->queue->async([state = state_, enabled] { state->isOneTimeCodeAutoDeletionEnabled = enabled; });
    // The copy is updated on the queue while the source is told directly from the calling thread.
    // Without a messaging source only the copy changes.
    if (state_->messagesSource) state_->messagesSource->setAutoDeletionPreference(enabled);
}

void XJAppAutoFillOneTimeCodeProvider::consumeCurrentOneTimeCode() {
    state_->queue->async([state = state_] {
        // The codes are copied first, because _consumeOneTimeCode erases from the table and would
        // invalidate the iteration.
        std::vector<XJAutoFillOneTimeCodePtr> codes;
        for (const auto& [slot, code] : state->currentReceivedOneTimeCodesBySource) codes.push_back(code);
        for (const auto& code : codes) state->_consumeOneTimeCode(code, false);
    });
}

void XJAppAutoFillOneTimeCodeProvider::consumeMessagesOneTimeCodeWithGUID(const std::string& GUID, bool suppressOnboarding) {
    state_->queue->async([state = state_, GUID, suppressOnboarding] {
        auto it = state->currentReceivedOneTimeCodesBySource.find(kMessagesSlot);
        // The GUID must belong to the current messages code. An absent GUID does not equal any
        // string, not even an empty one, so such a code is left alone.
        if (it == state->currentReceivedOneTimeCodesBySource.end() || it->second->GUID() != GUID) return;
        // Copied because _consumeOneTimeCode takes its code by reference and erases the entry the
        // reference would point into.
        auto code = it->second;
        state->_consumeOneTimeCode(code, suppressOnboarding);
    });
}

void XJAppAutoFillOneTimeCodeProvider::consumeOneTimeCode(const XJAutoFillOneTimeCodePtr& code, bool suppressOnboarding) {
    state_->queue->async([state = state_, code, suppressOnboarding] { state->_consumeOneTimeCode(code, suppressOnboarding); });
}

void XJAppAutoFillOneTimeCodeProvider::silenceOneTimeCode(const XJAutoFillOneTimeCodePtr& code) {
    // Only delivered codes, type 0, can be silenced. A generated code reports the current time as
    // its timestamp, so a stored date would not identify it.
    if (!code || code->type() != 0) return;
    auto state = state_;
    state_->queue->async([state, code] {
        if (!state->env.sharedDefaults) return;
        outside::Value::Array dates;
        // Starts from the pruned list, so the stored array does not grow with dates that are
        // already past the cutoff.
        for (const auto& d : state->_ignoredTimestamps()) dates.emplace_back(d);
        dates.emplace_back(code->timestamp());
        state->env.sharedDefaults->setObject(outside::Value(std::move(dates)), kIgnoredTimestampsKey);
        // The code is still in the table at this point. The next query finds its date among the
        // silenced ones and removes it.
        state->_notifyOneTimeCodeObserver();
    });
}

std::vector<XJAutoFillOneTimeCodePtr> XJAppAutoFillOneTimeCodeProvider::currentOneTimeCodesWithAuditToken(
    const outside::ipc::AuditToken& auditToken, const std::optional<outside::URL>& website, const std::optional<std::string>& usernameHint,
    XJAppAutoFillOneTimeCodeFieldClassification fieldClassification) {
    std::optional<std::string> appIdentifier;
    if (state_->env.applicationRegistry) {
        appIdentifier = outside::plinthor::applicationIdentifierForAuditToken(*state_->env.applicationRegistry, auditToken);
    }
    // The query goes on without an identifier: unbound codes can still be offered, while bound and
    // generated ones cannot.
    if (!appIdentifier) credentialsLog().info("Couldn't get an app identifier for the given audit token");
    return _currentOneTimeCodesWithAppIdentifier(appIdentifier, website, usernameHint, fieldClassification);
}

std::vector<XJAutoFillOneTimeCodePtr> XJAppAutoFillOneTimeCodeProvider::_currentOneTimeCodesWithAppIdentifier(
    const std::optional<std::string>& appIdentifier, const std::optional<outside::URL>& website, const std::optional<std::string>& usernameHint,
    XJAppAutoFillOneTimeCodeFieldClassification classification) {
    std::vector<XJAutoFillOneTimeCodePtr> result;
    outside::log::Activity("Retrieving Current One-Time Codes for App").run([&] { result = state_->queue->syncResult([&] {
        auto& state = *state_;
        // Comes first, so the domain checks below, which may have to wait for an answer, are not
        // spent on codes that are already out.
        state._validateCurrentOneTimeCodes();
        std::map<std::int64_t, XJAutoFillOneTimeCodePtr> kept;
        bool anyBound = false;
        bool anyOffered = false;
        for (const auto& [slot, code] : state.currentReceivedOneTimeCodesBySource) {
            bool bound = false;
            const int level = state._domainBindingForRecievedOneTimeCode(*code, appIdentifier, website, bound);
            anyBound = anyBound || bound;
            if (level != 0) {
                kept[slot] = code;
                anyOffered = true;
            }
        }
        auto codes = State::_orderedCodesFromOneTimeCodesAndDomainBindingResultsBySource(kept);
        // Returns without generated codes when some code is bound and some code is offered. The
        // two need not be the same: a bound message that is refused and an unbound mail code that
        // is offered also end here.
        if (anyBound && anyOffered) return codes;
        if (!codes.empty()) credentialsLog().info("Will return at least the currently available one-time code.");
        // Generated codes need the system password store, classification 2 and a known app. If one
        // is missing, the delivered codes are the whole answer.
        if (!state.autoFillUsesSystemPasswordStore() || classification != 2 || !appIdentifier || appIdentifier->empty()) return codes;
        if (website && state._appWithAppIdentifierIsWebBrowser(*appIdentifier)) {
            // For a browser the website itself is searched. The username hint is not applied on
            // this path, and the order in which the store returned the accounts is kept.
            auto generated = State::_oneTimeCodesFromSavedAccounts(state._savedAccountsWithVorerodidForURL(*website, nullptr),
                                                                   KRTSavedAccountContext::defaultContext());
            codes.insert(codes.end(), generated.begin(), generated.end());
            return codes;
        }
        std::vector<std::pair<KRTSavedAccountPtr, outside::URL>> accounts;
        for (const auto& domain : state._associatedDomainEntriesForAppWithIdentifier(*appIdentifier)) {
            auto url = outside::plinthor::secureURLWithDomain(domain);
            if (!url) continue;
            for (auto& pair : state._savedAccountsWithVorerodidForURL(*url, KRTSavedAccountContext::defaultContext())) {
                // An absent or empty hint lets every account through; otherwise the user name has
                // to be exactly equal.
                if (usernameHint && !usernameHint->empty() && pair.first->user() != *usernameHint) continue;
                accounts.push_back(std::move(pair));
            }
        }
        auto generated = State::_oneTimeCodesFromSavedAccounts(accounts, KRTSavedAccountContext::defaultContext());
        // The accounts were gathered domain by domain, so their order says nothing about use.
        // Sorting the generated codes before they are appended leaves the delivered ones in front.
        State::_oneTimeCodesSortedByLastedUsedDateOfSavedAccount(generated);
        codes.insert(codes.end(), generated.begin(), generated.end());
        return codes;
    }); });
    return result;
}

std::vector<XJAutoFillOneTimeCodePtr> XJAppAutoFillOneTimeCodeProvider::currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs(
    const std::vector<outside::URL>& frameURLs, XJAppAutoFillOneTimeCodeFieldClassification fieldClassification,
    const std::shared_ptr<KRTSavedAccountContext>& inContext) {
    // A null context means the default one, and the same context is used both for the search and
    // for the last use date.
    const auto context = inContext ? inContext : KRTSavedAccountContext::defaultContext();
    std::vector<XJAutoFillOneTimeCodePtr> result;
    outside::log::Activity("Retrieving Current One-Time Codes for Web Browser App").run([&] { result = state_->queue->syncResult([&] {
        auto& state = *state_;
        state._validateCurrentOneTimeCodes();
        std::map<std::int64_t, XJAutoFillOneTimeCodePtr> kept;
        for (const auto& [slot, code] : state.currentReceivedOneTimeCodesBySource) {
            // The code checks the whole frame chain itself, including its embedded domains.
            // sameSite is enough to be kept, just as sameOrigin is.
            if (code->matchBoundDomainsWithFrameURLs(frameURLs) != XJOneTimeCodeMatchLevel::none) kept[slot] = code;
        }
        auto codes = State::_orderedCodesFromOneTimeCodesAndDomainBindingResultsBySource(kept);
        // Any classification but 0 is enough here, whereas the app query asks for 2. The check for
        // frames also protects the call to back(), which needs at least one element.
        if (state.autoFillUsesSystemPasswordStore() && fieldClassification != 0 && !frameURLs.empty()) {
            // The last URL is the top page, so accounts are looked up for the page and not for a
            // frame embedded in it.
            auto generated = State::_oneTimeCodesFromSavedAccounts(state._savedAccountsWithVorerodidForURL(frameURLs.back(), context), context);
            codes.insert(codes.end(), generated.begin(), generated.end());
        }
        return codes;
    }); });
    return result;
}

void XJAppAutoFillOneTimeCodeProvider::setTestWebBrowserTable(std::map<std::string, bool> table) {
    // Replaces the whole table. The change is queued, and a query made afterwards from the same
    // thread already sees it because the queue is serial.
    state_->queue->async([state = state_, table = std::move(table)] { state->testWebBrowserTable = table; });
}

void XJAppAutoFillOneTimeCodeProvider::setTestAssociatedDomainTable(std::map<std::string, std::vector<std::string>> table) {
    state_->queue->async([state = state_, table = std::move(table)] { state->testAssociatedDomainTable = table; });
}
