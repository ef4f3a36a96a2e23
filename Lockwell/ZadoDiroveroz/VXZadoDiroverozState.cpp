/*
 * Keeps the values shown by the compact list up to date: start() subscribes to the accounts, the
 * networks, the search text and the identity of the served application, and the handlers turn
 * changes into new values of the observable fields. Two paths fill the list: updateListedItems
 * lists accounts directly or searches on a background queue, and the suggestion task gathers hints
 * asynchronously, then picks matching accounts and, in the menu-bar extra, the short list. Results
 * return to the main queue before they touch a field. A cancel flag drops outdated searches, and
 * two booleans keep suggestion tasks to one at a time. Objects have to come from make(), since the
 * handlers need a shared owner.
 */
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"

#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"

#include <algorithm>
#include <atomic>

#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"
#include "Outside/Base/Defaults.h"
#include "Lockwell/SecurityRecommendations/VXBrowserUtilities.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/KRTPasswordPickerHintStringGenerator.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/Associations/XJPasswordManagerURL.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

namespace {

// Built on first use; the initialization of a local static is thread-safe, so the first call may
// come from any queue.
const outside::log::Handle& log() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "ZadoDiroveroz");
    return handle;
}

// Bounds the accounts that updateMenuBarExtraAccounts fills in. Pinned matches count against it
// but are not cut down to it.
constexpr std::size_t kShortListLength = 5;
// The field classification for which the provider also offers codes of saved generators.
constexpr XJAppAutoFillOneTimeCodeFieldClassification kOneTimeCodeFieldClassification = 2;
// Codes generated from saved accounts; the list shows received codes only.
constexpr std::int64_t kGeneratedCodeSource = 2;

// An account without a saved record is not a marker and stays listed. Both the plain list and the
// search leave markers out.
bool isNeverSaveMarker(const VXAccount& account) {
    const KRTSavedAccount* saved = account.savedAccountRecord();
    return saved && saved->userIsNeverSaveMarker();
}

// credentialTypes() is a set of bits, so an account that has this type along with others counts as
// well.
bool isDiskwardRecoveryKey(const VXAccount& account) {
    auto saved = account.savedAccount();
    return saved && (saved->credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey) != 0;
}

// Service hints are tried first, and only on accounts with a saved record; domain hints must equal
// the high-level domain exactly. With the domain hint "example.com", an account of "example.com"
// matches and one of "example.org" does not. Two empty hint lists match nothing.
bool matchesHints(const VXAccount& account, const std::vector<std::string>& domainHints, const std::vector<std::string>& serviceHints) {
    if (auto saved = account.savedAccount()) {
        for (const auto& hint : serviceHints)
            if (saved->matchesServiceNameHintString(hint)) return true;
    }
    auto domain = account.highLevelDomain();
    return domain && std::find(domainHints.begin(), domainHints.end(), *domain) != domainHints.end();
}

// Empty both for an account without a saved record and for one that has no date of last use;
// menuBarExtraMatches sorts the two alike.
std::optional<outside::Date> lastUseDate(const VXAccount& account) {
    auto saved = account.savedAccount();
    return saved ? saved->lastUsedDate() : std::nullopt;
}

}  // namespace

// Values that compare equal must hash equally, so everything mixed in here has to take part in the
// equality too: the kind, the value and, for a Wi-Fi credential alone, the password.
std::size_t VXZadoDiroverozPartialCredential::hash() const {
    std::size_t h = std::hash<int>{}(static_cast<int>(kind));
    auto mix = [&h](const std::string& s) { h ^= std::hash<std::string>{}(s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(value);
    if (kind == Kind::wifiCredential) mix(wifiPassword);
    return h;
}

// Two steps, because weak_from_this() and shared_from_this() work only once a `shared_ptr` owns
// the object. Subscribing in the constructor would give the handlers empty weak pointers, and they
// would do nothing.
std::shared_ptr<VXZadoDiroverozState> VXZadoDiroverozState::make(bool isMenuBarExtra, Services services) {
    std::shared_ptr<VXZadoDiroverozState> state(new VXZadoDiroverozState(isMenuBarExtra, std::move(services)));
    state->start();
    return state;
}

// Fills in the services that later code calls without a check. `isSharedLockStateEnabled` is not
// among them; start() tests it before use.
VXZadoDiroverozState::VXZadoDiroverozState(bool menuBarExtra, Services services)
    : isMenuBarExtra(menuBarExtra), services_(std::move(services)) {
    oneTimeCodeProvider_ = services_.oneTimeCodeProvider ? services_.oneTimeCodeProvider : XJAppAutoFillOneTimeCodeProvider::init();
    if (!services_.approvedWebcredshareEntries) {
        services_.approvedWebcredshareEntries = [](const std::optional<std::string>& appID,
                                                   std::function<void(XJWebcredshareDatabaseEntryList)> completion) {
            XJLumoraCredentialStore::getAllApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(appID, completion);
        };
    }
    if (!services_.iconService) services_.iconService = outside::desktop::ApplicationIconService::desktop();
    // A known browser in front is asked for its front tab by an application script.
    if (!services_.currentActiveTabURL) {
        services_.currentActiveTabURL = [](const std::filesystem::path& browser, std::function<void(outside::Result<outside::URL>)> completion) {
            VXBrowserUtilities::currentActiveTabURL(browser, [completion](VXBrowserUtilities::Outcome outcome) {
                if (auto* url = std::get_if<outside::URL>(&outcome)) return completion(std::move(*url));
                // The outcome holds either an address or a script error. The error is reduced to
                // its count, for example "executionErrors(2 errors)", which hintStrings logs
                // before it goes on without a tab address.
                const auto& failed = std::get<VXBrowserUtilities::VXZanticScriptExecutionError>(outcome);
                completion(outside::Error::withDescription("VXBrowserUtilities.VXZanticScriptExecutionError", 0,
                                                           "executionErrors(" + std::to_string(failed.errors.size()) + " errors)"));
            });
        };
    }
}

// A search on the background queue shares ownership of the flag, so it can still read it after
// this object is gone, and it stops at its next check.
VXZadoDiroverozState::~VXZadoDiroverozState() {
    if (searchCancelled_) *searchCancelled_ = true;
}

// Meant to run once for each object, as make() does; a second call would subscribe everything
// twice. The handlers hold weak pointers because this object owns the subscriptions, and a strong
// capture would keep it alive through its own members.
void VXZadoDiroverozState::start() {
    std::weak_ptr<VXZadoDiroverozState> weak = weak_from_this();
    // The menu-bar extra sharing its lock state with the app makes the enforcer now, so that
    // it asks the other process early and the list stands locked until it hears.
    if (isMenuBarExtra) {
        const bool shared = services_.isSharedLockStateEnabled ? services_.isSharedLockStateEnabled()
                                                               : VXSecureWindowLockPolicyEnforcer::isSharedLockStateEnabled();
        if (shared)
            if (auto enforcer = VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get())
                (void)enforcer->isLocked.get();
    }
    auto store = accountStore_.get();
    // The first fill runs without a store too: currentAccounts() then gives an empty list, and the
    // suggestions start out empty.
    accountsDidChange(currentAccounts());
    if (store) {
        subscriptions_.push_back(store->accounts.observe([weak](const std::vector<VXAccount>&, const std::vector<VXAccount>& accounts) {
            if (auto self = weak.lock()) self->accountsDidChange(accounts);
        }));
    }
    auto manager = itemStoreManager_.get();
    if (auto wifi = manager ? manager->wifiStore() : nullptr) {
        // A change of the saved or the active network re-runs a search in progress.
        auto rerun = [weak] {
            // Networks are listed only as search results, so without a search text there is
            // nothing to redo. The accounts are passed as `nullopt`, which makes updateListedItems
            // read them from the store.
            auto self = weak.lock();
            if (!self || self->searchText.get().empty()) return;
            auto m = self->itemStoreManager_.get();
            auto w = m ? m->wifiStore() : nullptr;
            self->updateListedItems(std::nullopt, w ? std::optional(w->savedNetworks.get()) : std::nullopt);
        };
        subscriptions_.push_back(wifi->savedNetworks.observe([rerun](const auto&, const auto&) { rerun(); }));
        subscriptions_.push_back(wifi->activeWiFiNetwork.observe([rerun](const auto&, const auto&) { rerun(); }));
    }
    subscriptions_.push_back(searchText.observe([weak](const std::string& oldValue, const std::string& newValue) {
        if (auto self = weak.lock()) self->searchTextDidChange(oldValue, newValue);
    }));
    // The tip, the codes and the suggestions follow every assignment, also of an equal value.
    subscriptions_.push_back(appID.observe([weak](const auto& oldValue, const auto& newValue) {
        if (auto self = weak.lock()) {
            self->updateExtensionTip();
            self->identityDidSet(oldValue != newValue, true);
        }
    }));
    // The names feed the suggestion hints but not the code lookup, which goes by appID, so the
    // codes are not read again.
    subscriptions_.push_back(localizedAppName.observe([weak](const auto& oldValue, const auto& newValue) {
        if (auto self = weak.lock()) self->identityDidSet(oldValue != newValue, false);
    }));
    subscriptions_.push_back(unlocalizedAppName.observe([weak](const auto& oldValue, const auto& newValue) {
        if (auto self = weak.lock()) self->identityDidSet(oldValue != newValue, false);
    }));
    subscriptions_.push_back(associatedDomains.observe([weak](const auto& oldValue, const auto& newValue) {
        if (auto self = weak.lock()) self->identityDidSet(oldValue != newValue, true);
    }));
}

std::vector<VXAccount> VXZadoDiroverozState::currentAccounts() const {
    auto store = accountStore_.get();
    return store ? store->accounts.get() : std::vector<VXAccount>{};
}

// The old suggestions are cleared at once, so that an account just removed is not offered while
// new matches are worked out. While a task is under way only the flag is set: however many changes
// arrive, they lead to one more pass.
void VXZadoDiroverozState::accountsDidChange(const std::vector<VXAccount>& accounts) {
    updateListedItems(accounts, std::nullopt);
    suggestedAccounts.set({});
    if (isUpdatingSuggestions_) {
        suggestionsOutdated_ = true;
        return;
    }
    startSuggestionTask(accounts);
}

// `nullopt` means "read it from the store", not "empty". An empty search text sets the list before
// this returns; otherwise the old list stays until the search delivers its results.
void VXZadoDiroverozState::updateListedItems(const std::optional<std::vector<VXAccount>>& accounts,
                                             const std::optional<std::vector<VXWiFiNetwork>>& networks) {
    // The store's list is read where it is (a search copies what it lists once, off the main
    // queue), not copied for each keystroke.
    std::shared_ptr<const std::vector<VXAccount>> stored;
    if (!accounts) {
        auto store = accountStore_.get();
        stored = store ? store->accounts.snapshot() : std::make_shared<const std::vector<VXAccount>>();
    }
    // Needed before the empty-text path as well: a search still running could otherwise replace
    // the full list after the user has cleared the text.
    if (searchCancelled_) *searchCancelled_ = true;
    searchCancelled_.reset();

    const std::string query = searchText.get();
    if (query.empty()) {
        std::vector<VXAccount> remaining;
        for (const auto& account : accounts ? *accounts : *stored)
            if (!isNeverSaveMarker(account)) remaining.push_back(account);
        // Has to come before the loop below, which moves the accounts out of `remaining`. In the
        // menu-bar extra this call sets listedItems itself, hence the test that follows. Nothing
        // is pinned yet; the suggestion task later puts the matches in front.
        updateMenuBarExtraAccounts(remaining, std::nullopt);
        if (!isMenuBarExtra) {
            std::vector<VXItem> items;
            items.reserve(remaining.size());
            for (auto& account : remaining) items.emplace_back(std::move(account));
            listedItems.set(std::move(items));
        }
        return;
    }
    // The caller's list is only borrowed for this call, so the search gets a copy it can keep; a
    // snapshot from the store is shared as it is.
    if (!stored) stored = std::make_shared<const std::vector<VXAccount>>(*accounts);

    auto manager = itemStoreManager_.get();
    std::shared_ptr<const std::vector<VXWiFiNetwork>> nets;
    if (networks) nets = std::make_shared<const std::vector<VXWiFiNetwork>>(*networks);
    else if (auto wifi = manager ? manager->wifiStore() : nullptr) nets = wifi->savedNetworks.snapshot();
    // A new flag for each search. Setting a shared one back to false would bring the search just
    // cancelled back to life.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    searchCancelled_ = cancelled;
    outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)
        ->async([weak = weak_from_this(), cancelled, query, manager, stored = std::move(stored), nets = std::move(nets)]() mutable {
            // Without a manager there is nothing to filter with, so the search ends here and
            // listedItems keeps its value.
            if (*cancelled || !manager) return;
            std::vector<VXItem> items;
            items.reserve(stored->size() + (nets ? nets->size() : 0));
            for (const auto& account : *stored)
                if (!isNeverSaveMarker(account)) items.emplace_back(account);
            if (nets)
                for (const auto& network : *nets) items.emplace_back(network);
            if (*cancelled) return;
            auto results = manager->filter(items, query);
            if (*cancelled) return;
            outside::dispatch::Queue::main()->async([weak, cancelled, query, results = std::move(results)]() mutable {
                auto self = weak.lock();
                // Tested once more on the main queue, because the text may have changed after the
                // filter finished. Such changes are made on this same queue, so none can slip in
                // between the test and the assignments.
                if (!self || *cancelled) return;
                self->listedItems.set(std::move(results));
                // Set together with the results and not while typing, so the rows highlight the
                // text these results were found with.
                self->highlightSearchText.set(query);
            });
        });
}

// The pinned accounts come first, then each round adds the most recently created account not yet
// listed. With 8 accounts and 2 pinned, the limit is 5 - 2 = 3, so three others follow. Of two
// accounts created at the same time, the one earlier in `accounts` wins.
void VXZadoDiroverozState::updateMenuBarExtraAccounts(const std::vector<VXAccount>& accounts,
                                                      const std::optional<std::vector<VXAccount>>& pinnedAccounts) {
    // When matches are pinned they already stand at the head of this list, so the separate
    // suggestions, which updateSuggestedAccounts sets just before calling this, are emptied again.
    suggestedAccounts.set({});
    std::vector<VXAccount> list;
    std::ptrdiff_t limit = static_cast<std::ptrdiff_t>(std::min(accounts.size(), kShortListLength));
    if (pinnedAccounts) {
        list = *pinnedAccounts;
        // Signed on purpose: 7 pinned of 20 accounts give 5 - 7 = -2, the loop does not run and
        // all seven stay. An unsigned value would wrap to a huge count.
        limit -= static_cast<std::ptrdiff_t>(pinnedAccounts->size());
    }
    for (std::ptrdiff_t round = 0; round < limit; ++round) {
        const VXAccount* pick = nullptr;
        for (const auto& account : accounts) {
            // Recovery keys are passed over only as fillers; one that matched the hints may still
            // be among the pinned accounts.
            if (std::find(list.begin(), list.end(), account) != list.end() || isDiskwardRecoveryKey(account)) continue;
            if (!pick) {
                pick = &account;
                continue;
            }
            auto pickDate = pick->creationDate();
            auto date = account.creationDate();
            if (pickDate && date && *date > *pickDate) pick = &account;
        }
        // `pick` stays null once only listed accounts and recovery keys remain, so the list can
        // end up shorter than the limit.
        if (pick) list.push_back(*pick);
    }
    menuBarExtraAccounts.set(std::move(list));
    listMenuBarExtraAccounts();
}

// During a search, or outside the menu-bar extra, updateListedItems is the one that fills
// listedItems, so only menuBarExtraAccounts changes then.
void VXZadoDiroverozState::listMenuBarExtraAccounts() {
    if (!isMenuBarExtra || !searchText.get().empty()) return;
    std::vector<VXItem> items;
    for (const auto& account : menuBarExtraAccounts.get()) items.emplace_back(account);
    listedItems.set(std::move(items));
}

// An equal assignment is ignored, so resetPresentation can set an empty text again without
// rebuilding the list. The highlight is cleared here because the empty-text path of
// updateListedItems does not touch it.
void VXZadoDiroverozState::searchTextDidChange(const std::string& oldValue, const std::string& newValue) {
    if (oldValue == newValue) return;
    if (newValue.empty()) highlightSearchText.set("");
    updateListedItems(std::nullopt, std::nullopt);
}

// runningApplication_ is stored before appID is set, because the observer of appID reads it to
// choose the browser for the extension tip. The name assigned afterwards asks for suggestions a
// second time; that request finds a task pending and merely marks it outdated.
void VXZadoDiroverozState::setRunningApplication(std::optional<outside::desktop::RunningApplication> application) {
    runningApplication_ = std::move(application);
    std::optional<std::string> bundleID = runningApplication_ ? runningApplication_->bundleIdentifier : std::nullopt;
    log().notice("Running application set to {}", {outside::log::Pub(bundleID.value_or("nil"))});
    appID.set(bundleID);
    localizedAppName.set(runningApplication_ ? runningApplication_->localizedName : std::nullopt);
}

// Suggestions are refreshed on each assignment, but the presentation is reset only on a real
// change, so setting the same application again does not discard a search text or an open item.
void VXZadoDiroverozState::identityDidSet(bool changed, bool readsCodes) {
    if (readsCodes) updateOneTimeCodes();
    refreshSuggestedAccounts();
    if (changed) resetPresentation();
}

// Like accountsDidChange without relisting: a different application changes which accounts match,
// not which accounts exist.
void VXZadoDiroverozState::refreshSuggestedAccounts() {
    suggestedAccounts.set({});
    if (isUpdatingSuggestions_) {
        suggestionsOutdated_ = true;
        return;
    }
    startSuggestionTask(currentAccounts());
}

// The flag is raised here, before the task runs, so that requests made in the meantime only mark
// the task outdated. It is lowered in updateSuggestedAccounts, so hintStrings has to call its
// completion on each of its paths; if one did not, the flag would stay up and no later task could
// start. The task holds the state strongly until then.
void VXZadoDiroverozState::startSuggestionTask(std::vector<VXAccount> accounts) {
    isUpdatingSuggestions_ = true;
    // The task starts after the current work on the main queue, as a new task would.
    outside::dispatch::Queue::main()->async([self = shared_from_this(), accounts = std::move(accounts)]() mutable {
        // What changed before the task began is what it reads now; only later changes need
        // another task.
        if (self->suggestionsOutdated_) {
            self->suggestionsOutdated_ = false;
            accounts = self->currentAccounts();
        }
        self->hintStrings([self, accounts = std::move(accounts)](HintStrings hints) mutable {
            self->updateSuggestedAccounts(std::move(accounts), std::move(hints));
        });
    });
}

// `accounts` is the list as the task saw it when it began, possibly older than the store by now.
// It is used nevertheless, and the check at the end starts another pass if something has changed.
void VXZadoDiroverozState::updateSuggestedAccounts(std::vector<VXAccount> accounts, HintStrings hints) {
    std::vector<VXAccount> matching;
    for (const auto& account : accounts)
        if (matchesHints(account, hints.domainHintStrings, hints.serviceNameHintStrings)) matching.push_back(account);
    suggestedAccounts.set(std::move(matching));
    // A short list made of accounts that changed meanwhile would be out of date at once.
    if (isMenuBarExtra && searchText.get().empty() && !suggestionsOutdated_)
        updateMenuBarExtraAccounts(accounts, menuBarExtraMatches(accounts, hints.domainHintStrings, hints.serviceNameHintStrings));
    // Lowered before a possible restart, since startSuggestionTask raises it again; the other way
    // round, a running task would go unmarked.
    isUpdatingSuggestions_ = false;
    // Accounts or the app that changed while the task waited would otherwise be left to a
    // later change: the short list would stay as the task's older accounts made it (empty,
    // for a task begun before the store loaded). One more task catches up with them.
    if (suggestionsOutdated_) {
        suggestionsOutdated_ = false;
        startSuggestionTask(currentAccounts());
    }
}

std::vector<std::string> VXZadoDiroverozState::appNames() const {
    std::vector<std::string> names;
    if (localizedAppName.get()) names.push_back(*localizedAppName.get());
    if (unlocalizedAppName.get()) names.push_back(*unlocalizedAppName.get());
    return names;
}

// Works in up to three steps: the approved entries for the application, the front tab if the
// application is a known browser, then the hint generator. The members are read anew at each step.
// If the application changes during a wait, the observers mark the task outdated and another one
// follows.
void VXZadoDiroverozState::hintStrings(std::function<void(HintStrings)> completion) {
    auto self = shared_from_this();
    // The common end of all paths. Hint lists the generator leaves out become empty ones, so
    // matchesHints can loop over them without a check.
    auto finish = [self, completion](std::vector<std::string> matchedSites, std::optional<outside::URL> tabURL) {
        for (const auto& domain : self->associatedDomains.get()) matchedSites.push_back(domain);
        auto made = KRTPasswordPickerHintStringGenerator::getHintStrings(
            self->appID.get(), self->appNames(), matchedSites, tabURL ? std::optional(tabURL->absoluteString()) : std::nullopt);
        completion({made.serviceNameHintStrings.value_or(std::vector<std::string>{}), made.domainHintStrings.value_or(std::vector<std::string>{})});
    };
    services_.approvedWebcredshareEntries(appID.get(), [self, finish](XJWebcredshareDatabaseEntryList entries) {
        outside::dispatch::Queue::main()->async([self, finish, entries = std::move(entries)] {
            // The vendor's own apps are matched through their web credentials only.
            const bool vendorApp = self->appID.get() && self->appID.get()->starts_with("com.zantic");
            std::vector<std::string> matchedSites;
            for (const auto& entry : entries)
                if (!vendorApp || entry.service() == XJWebcredshareDatabaseEntry::serviceWebCredentials) matchedSites.push_back(entry.domain());

            // These tests also guard the use of `bundleLocation` further down: isKnownBrowser can
            // become true only inside this block, where the location is known to be present.
            const auto& app = self->runningApplication_;
            bool isKnownBrowser = false;
            if (app && !app->isTerminated && app->bundleIdentifier && app->bundleLocation) {
                if (auto browsers = VXDependency<std::shared_ptr<KRTKnownWebBrowserManager>>{VXDependencyKeyPaths::knownWebBrowserManager}.get())
                    isKnownBrowser = browsers->knownWebBrowser(*app->bundleIdentifier).has_value();
            }
            if (!isKnownBrowser) {
                finish(std::move(matchedSites), std::nullopt);
                return;
            }
            self->services_.currentActiveTabURL(*app->bundleLocation, [finish, matchedSites](outside::Result<outside::URL> url) {
                outside::dispatch::Queue::main()->async([finish, matchedSites, url = std::move(url)]() mutable {
                    // A failed lookup does not stop the suggestions. It is logged, and the hints
                    // are made from the names, sites and domains alone.
                    if (!url) {
                        log().error("Could not fetch URL for browser: {}", {outside::log::Pub(url.error().localizedDescription())});
                        finish(std::move(matchedSites), std::nullopt);
                        return;
                    }
                    finish(std::move(matchedSites), std::move(*url));
                });
            });
        });
    });
}

// Most recently used accounts come first, undated ones last. Used on Monday, undated, used on
// Friday becomes Friday, Monday, undated. The sort is stable, so equal dates and undated accounts
// keep their order; for such pairs the comparison gives false both ways, as a strict ordering
// requires. No match gives `nullopt`, and then nothing is pinned.
std::optional<std::vector<VXAccount>> VXZadoDiroverozState::menuBarExtraMatches(const std::vector<VXAccount>& accounts,
                                                                                const std::vector<std::string>& domainHintStrings,
                                                                                const std::vector<std::string>& serviceNameHintStrings) {
    std::vector<VXAccount> matches;
    for (const auto& account : accounts)
        if (matchesHints(account, domainHintStrings, serviceNameHintStrings)) matches.push_back(account);
    std::stable_sort(matches.begin(), matches.end(), [](const VXAccount& a, const VXAccount& b) {
        auto da = lastUseDate(a), db = lastUseDate(b);
        if (da && db) return *da > *db;
        return da.has_value() && !db.has_value();
    });
    if (matches.empty()) return std::nullopt;
    return matches;
}

// Null entries are dropped along with the generated codes; the code row dereferences its code and
// relies on this.
void VXZadoDiroverozState::updateOneTimeCodes() {
    std::vector<OneTimeCode> codes;
    for (auto& code : oneTimeCodeProvider_->currentOneTimeCodesWithAppIdentifier(appID.get(), std::nullopt, std::nullopt,
                                                                                 kOneTimeCodeFieldClassification)) {
        if (code && code->source() != kGeneratedCodeSource) codes.push_back({std::move(code)});
    }
    oneTimeCodes.set(std::move(codes));
}

// The returned subscription owns the sequence and the waiting function, and the caller has to keep
// it for as long as deliveries matter. The callbacks hold weak pointers only: a strong one would
// let the function own itself and outlast the subscription. Each delivery reads all the codes
// again, then waits for the next.
outside::Subscription VXZadoDiroverozState::observeDeliveredCodes() {
    auto sequence = std::make_shared<outside::plinthor::AsyncSequence<std::monostate>>(oneTimeCodeProvider_->deliveredCodesDidChange());
    auto waitForNext = std::make_shared<std::function<void()>>();
    std::weak_ptr<VXZadoDiroverozState> weak = weak_from_this();
    std::weak_ptr<outside::plinthor::AsyncSequence<std::monostate>> weakSequence = sequence;
    std::weak_ptr<std::function<void()>> weakWait = waitForNext;
    *waitForNext = [weak, weakSequence, weakWait] {
        auto s = weakSequence.lock();
        if (!s) return;
        s->next([weak, weakWait](std::monostate) {
            auto self = weak.lock();
            if (!self) return;
            self->updateOneTimeCodes();
            if (auto wait = weakWait.lock()) (*wait)();
        });
    };
    (*waitForNext)();
    return outside::Subscription([sequence, waitForNext] { sequence->cancel(); });
}

// Only sources 0 and 1 have an icon, that of the Messages or the Mail application; for others the
// row shows its texts alone.
std::optional<outside::desktop::IconImage> VXZadoDiroverozState::iconForOneTimeCodeSource(const XJAutoFillOneTimeCode& code) {
    std::string bundleID;
    if (code.source() == 0) bundleID = KRTMessagesAppApplicationIdentifier;
    else if (code.source() == 1) bundleID = KRTMailAppApplicationIdentifier;
    else return std::nullopt;
    if (auto cached = oneTimeCodeProviderImageCache_.find(bundleID); cached != oneTimeCodeProviderImageCache_.end()) return cached->second;
    auto image = services_.iconService->prepareImage(bundleID, outside::desktop::IconImageDescriptor{32, 32, 1, false, true});
    // A failure is not cached, so the next build of the row asks again, while an icon once found
    // is reused for the life of this object.
    if (!image || !image->bitmap) return std::nullopt;
    oneTimeCodeProviderImageCache_.emplace(bundleID, *image);
    return image;
}

// Clearing the search text also runs its observer, which rebuilds the list if there was a text
// before.
void VXZadoDiroverozState::resetPresentation() {
    presentedItem.set(std::nullopt);
    addAccountModel.set(nullptr);
    searchText.set("");
}

// The handler ignores its argument, so the form goes away whichever value it reports. It holds
// this object weakly, because this object owns the model that the handler was given to.
void VXZadoDiroverozState::presentAddAccount() {
    std::weak_ptr<VXZadoDiroverozState> weak = weak_from_this();
    addAccountModel.set(VXAddAccountModel::make(VXAddAccountModel::Configuration{}, [weak](bool) {
        if (auto self = weak.lock()) self->addAccountModel.set(nullptr);
    }));
}

// An item that is not a network is taken to be an account, so account() is followed without a
// check. With nothing presented, an account without a saved record or no detail address, the
// general address is returned.
outside::URL VXZadoDiroverozState::urlForPresentedItem() const {
    std::optional<outside::URL> url;
    if (const auto item = presentedItem.get()) {
        if (const auto* network = item->wifi()) url = KRTPasswordManagerURL::urlForDetailViewOfWiFiNetworkIdentifier(network->id.rawValue);
        else if (auto saved = item->account()->savedAccount()) url = KRTPasswordManagerURL::urlForDetailViewOfSavedAccount(*saved);
    }
    return url ? *url : XJPasswordManagerURL::passwordManagerURL();
}

// Replaces a fragment that is already there: "app:page#x" becomes "app:page#?NewPassword". Without
// a '#', `find` gives `npos` and `substr` keeps the whole string.
std::optional<outside::URL> VXZadoDiroverozState::newPasswordURL() const {
    const std::string general = XJPasswordManagerURL::passwordManagerURL().absoluteString();
    return outside::URL::parse(general.substr(0, general.find('#')) + "#?NewPassword");
}

// Gives the browser in front only if a suggestion is allowed, the extension is not installed and a
// storefront page exists. The last test matters because that page is what
// setUpTallykeepExtensionForWebBrowser opens.
std::optional<KRTKnownWebBrowser> VXZadoDiroverozState::webBrowserForExtensionTip() const {
    if (!runningApplication_ || !runningApplication_->bundleIdentifier) return std::nullopt;
    auto manager = VXDependency<std::shared_ptr<KRTKnownWebBrowserManager>>{VXDependencyKeyPaths::knownWebBrowserManager}.get();
    if (!manager) return std::nullopt;
    for (const auto& browser : manager->knownWebBrowsers()) {
        if (browser.bundleIdentifier != *runningApplication_->bundleIdentifier) continue;
        if (extensionInstallSuggestionState(browser) == VXVorerodidExtensionInstallSuggestionState::canSuggestInstalling() &&
            browser.extensionInstallationState() != VXBrowserExtensionInstallationState::installed &&
            manager->extensionStorefrontForWebBrowser(browser))
            return browser;
    }
    return std::nullopt;
}

void VXZadoDiroverozState::updateExtensionTip() { webBrowserToShowExtensionTipFor.set(webBrowserForExtensionTip()); }

void VXZadoDiroverozState::setUpTallykeepExtensionForWebBrowser(const KRTKnownWebBrowser& browser) {
    auto manager = VXDependency<std::shared_ptr<KRTKnownWebBrowserManager>>{VXDependencyKeyPaths::knownWebBrowserManager}.get();
    if (!manager) return;
    if (auto page = manager->extensionStorefrontForWebBrowser(browser)) browser.openURLInWebBrowser(*page);
}

// The tip is removed here directly, since it is otherwise worked out again only when appID is
// assigned.
void VXZadoDiroverozState::silenceSuggestionToInstallTallykeepExtensionForWebBrowser(const KRTKnownWebBrowser& browser) {
    browser.recordExtensionInstallTipDismissal();
    webBrowserToShowExtensionTipFor.set(std::nullopt);
}

// A search text hides both the codes and the suggested accounts, whatever they hold.
bool VXZadoDiroverozState::showsSuggestions() const {
    if (!searchText.get().empty()) return false;
    return !oneTimeCodes.get().empty() || !suggestedAccounts.get().empty();
}

// Suggestions count as content: one received code and no listed items is not an empty list.
bool VXZadoDiroverozState::isListEmpty() const {
    if (showsSuggestions()) return false;
    return listedItems.get().empty();
}

// False in just one case: the mode is 1 and was not chosen explicitly. No mode, another mode, or
// an explicit 1 all give true.
bool VXZadoDiroverozState::shouldAllowFillingIndividualAccountFields() const {
    const auto mode = autoFillMode.get();
    return !(mode && *mode == 1 && !isExplicitAutoFillMode.get());
}

// An empty identifier stands for "no network", so it counts as active exactly when no network is.
// With "A" active, "A" gives true, while "B" and an empty identifier give false.
bool VXZadoDiroverozState::isActiveWiFiNetwork(const std::optional<std::string>& networkID) const {
    auto manager = itemStoreManager_.get();
    auto wifi = manager ? manager->wifiStore() : nullptr;
    const auto active = wifi ? wifi->activeWiFiNetwork.get() : std::nullopt;
    if (!active) return !networkID;
    return networkID && *networkID == active->id.rawValue;
}

// The 120 applies when there are no defaults, the key is absent or its value is not a number. A
// stored number is returned unchecked, so a stored 0 gives 0.
double VXZadoDiroverozPopoverStateDuration(const std::shared_ptr<outside::Defaults>& defaults) {
    const auto source = defaults ? defaults : lumora_browserDefaults();
    if (source) {
        if (auto value = source->objectForKey("VXSystemAutoFillPopoverStateDuration"); value && value->isNumber()) {
            if (auto seconds = value->asDouble()) return *seconds;
        }
    }
    return 120.0;
}
