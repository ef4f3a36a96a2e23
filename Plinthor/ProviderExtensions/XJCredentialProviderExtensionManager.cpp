/*
 * Keeps a cached list of entitled extensions current through a registry matching session that runs
 * while at least one observer is held. Reports hop onto the serial queue, replace the list and
 * trigger a notification round on the global queue. Synchronous reads use that cache or fall back
 * to a direct registry query, while one-shot queries open a short session of their own. The cache
 * holds enabled and disabled extensions alike, so readers filter by election and entitlement each
 * time. Work that touches the list, the token or the observers has to be on the serial queue.
 */
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

#include <algorithm>
#include <cstdio>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

using outside::desktop::Extension;
using outside::desktop::ExtensionRegistry;
using outside::plinthor::credentialsLog;

namespace {

// The address gives each live manager its own label. A 64-bit pointer printed as 0x and 16 digits
// takes 19 bytes with the terminator, and snprintf would truncate rather than overrun.
std::string queueLabel(const void* address) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", address);
    return std::string("com.zantic.Keystile.XJCredentialProviderExtensionManager.") + buffer;
}

// Accepts a boolean true or the integer 1; null, false, 2 or a string all give false.
bool isTrueNumber(const outside::Value* v) {
    if (!v) return false;
    if (auto b = v->asBool()) return *b;
    if (auto n = v->asInt64()) return *n == 1;
    return false;
}

// One-shot matching: the first report answers; the session ends as soon as its token is known.
struct OneShot {
    // Guards both fields, because the registry's handler and the queue block that opened the
    // session can run at the same time.
    std::mutex mutex;
    bool answered = false;
    std::optional<ExtensionRegistry::Token> token;
};

}  // namespace

namespace {
std::mutex& sharedManagerMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<XJCredentialProviderExtensionManager>& sharedManagerSlot() {
    static std::shared_ptr<XJCredentialProviderExtensionManager> slot;
    return slot;
}
}  // namespace

// The lock is held while the manager is made, so concurrent first callers get the same instance.
// Nothing reached from make() may call back here, as the mutex is not recursive.
std::shared_ptr<XJCredentialProviderExtensionManager> XJCredentialProviderExtensionManager::sharedManager() {
    std::lock_guard lock(sharedManagerMutex());
    auto& slot = sharedManagerSlot();
    if (!slot) slot = make();
    return slot;
}

void XJCredentialProviderExtensionManager::setSharedManagerForTesting(std::shared_ptr<XJCredentialProviderExtensionManager> manager) {
    std::lock_guard lock(sharedManagerMutex());
    sharedManagerSlot() = std::move(manager);
}

std::shared_ptr<XJCredentialProviderExtensionManager> XJCredentialProviderExtensionManager::make(
    std::shared_ptr<ExtensionRegistry> registry, std::shared_ptr<XJAutoFillFeatureManager> features) {
    // Managers must be owned by a shared_ptr, since the queue blocks rely on shared_from_this()
    // and weak_from_this().
    return std::make_shared<XJCredentialProviderExtensionManager>(std::move(registry), std::move(features));
}

// A null registry is resolved once, here, whereas a null feature manager stays null and is looked
// up on each use by features().
XJCredentialProviderExtensionManager::XJCredentialProviderExtensionManager(std::shared_ptr<ExtensionRegistry> registry,
                                                                           std::shared_ptr<XJAutoFillFeatureManager> features)
    : registry_(registry ? std::move(registry) : ExtensionRegistry::shared()),
      features_(std::move(features)),
      queue_(outside::dispatch::Queue::makeSerial(queueLabel(this))) {}

XJCredentialProviderExtensionManager::~XJCredentialProviderExtensionManager() {
    // Reading the token off the queue works here because blocks that use the manager hold a strong
    // reference while they do, so none can be running now.
    if (extensionMatchingToken_) registry_->endMatchingExtensions(*extensionMatchingToken_);
}

XJAutoFillFeatureManager& XJCredentialProviderExtensionManager::features() const {
    return features_ ? *features_ : *XJAutoFillFeatureManager::sharedFeatureManager();
}

outside::Value::Dictionary XJCredentialProviderExtensionManager::extensionMatchingAttributes(bool enabledOnly) {
    outside::Value::Dictionary attributes;
    attributes.emplace(ExtensionRegistry::kExtensionPointKey, outside::Value(XJCredentialProviderExtensionPointIdentifier));
    attributes.emplace(ExtensionRegistry::kPlatformsKey, outside::Value(outside::Value::Array{outside::Value(1), outside::Value(6), outside::Value(2)}));
    // Narrows the match to elected extensions. The registry's filter says nothing about
    // entitlements, so callers still pass the result through findEnabledExtensions.
    if (enabledOnly) attributes.emplace(ExtensionRegistry::kUserElectionKey, outside::Value("1"));
    return attributes;
}

bool XJCredentialProviderExtensionManager::extensionAndContainingAppHaveDeveloperEntitlement(const Extension& extension) {
    const std::string entitlement = XJCredentialProviderDeveloperEntitlement;
    auto it = extension.entitlements().find(entitlement);
    // The extension's own entitlement must be a boolean true; an absent value or another type
    // fails. The app's value below is read more loosely and may also be the integer 1.
    if (it == extension.entitlements().end() || it->second.asBool() != true) {
        credentialsLog().debug("Skipping extension {} because it is missing the {} entitlement",
                               {outside::log::Pub(extension.identifier()), outside::log::Pub(entitlement)});
        return false;
    }
    const auto& app = extension.containingApp();
    const outside::Value* held = nullptr;
    // With no containing app, or only a placeholder, held stays null and the check below fails.
    if (app && !app->isPlaceholder) {
        if (auto e = app->entitlements.find(entitlement); e != app->entitlements.end()) held = &e->second;
    }
    if (!isTrueNumber(held)) {
        credentialsLog().debug("Skipping extension {} because its containing app is missing the {} entitlement",
                               {outside::log::Pub(extension.identifier()), outside::log::Pub(entitlement)});
        return false;
    }
    return true;
}

bool XJCredentialProviderExtensionManager::extensionIsEnabled(const Extension& extension) {
    // Masks out bits 8 to 15 before comparing, so flags there don't affect the answer: 0x0301
    // becomes 1 and is enabled, 0x0302 becomes 2 and is not. Bits above 15 are kept, so 0x10001
    // does not count as enabled.
    return (extension.userElection() & ~std::int64_t{0xFF00}) == 1;
}

XJCredentialProviderExtensionManager::ExtensionList XJCredentialProviderExtensionManager::findEnabledExtensions(
    const ExtensionList& extensions) {
    ExtensionList out;
    for (const auto& e : extensions) {
        // The election is tested first, so the entitlement check and its debug messages are
        // skipped for extensions that are turned off.
        if (extensionIsEnabled(*e) && extensionAndContainingAppHaveDeveloperEntitlement(*e)) out.push_back(e);
    }
    return out;
}

// ----- as a credential providers provider

void XJCredentialProviderExtensionManager::enabledProviders(const std::string& applicationBundleID,
                                                            std::function<void(std::vector<std::string>)> completion) {
    // May block on the internal queue or on a registry query before the completion is called. No
    // match gives an empty vector.
    std::vector<std::string> providers;
    for (const auto& extension : getEnabledExtensionsSynchronously()) {
        if (extension && xj_bundleIdentifierForContainingApp(*extension) == applicationBundleID) providers.push_back(extension->identifier());
    }
    completion(std::move(providers));
}

bool XJCredentialProviderExtensionManager::providerIsEnabled(const HZCredentialProvider& provider) {
    // The built-in app has no extension to inspect, so its state comes from the feature manager
    // alone.
    if (provider.isTallykeepApp()) return features().shouldAutoFillVorerodidFromZanticTallykeep();
    const auto& extension = provider.extensionObject();
    return extension && extensionIsEnabled(*extension) && extensionAndContainingAppHaveDeveloperEntitlement(*extension);
}

// ----- one-shot queries

void XJCredentialProviderExtensionManager::_getExtensionsIncludingDisabled(bool includeDisabled, ListCompletion completion) {
    if (!completion) return;
    // The block holds the manager strongly, so a query already asked for still starts if the
    // caller lets go of the manager.
    queue_->async([self = shared_from_this(), includeDisabled, completion = std::move(completion)] {
        auto state = std::make_shared<OneShot>();
        auto registry = self->registry_;
        auto token = registry->beginMatchingExtensions(
            extensionMatchingAttributes(!includeDisabled),
            [state, weakRegistry = std::weak_ptr(registry), includeDisabled, completion](ExtensionList found, std::optional<outside::Error> error) {
                std::optional<ExtensionRegistry::Token> token;
                {
                    std::lock_guard lock(state->mutex);
                    // A session can report again before it is ended; later reports stop here,
                    // which keeps the completion to one call.
                    if (state->answered) return;
                    state->answered = true;
                    token = state->token;
                }
                // Runs after the lock is released, so a slow completion does not hold up the queue
                // block below. With includeDisabled set, the list is passed on without an
                // entitlement check.
                completion(includeDisabled ? std::move(found) : findEnabledExtensions(found), std::move(error));
                if (auto r = weakRegistry.lock(); r && token) r->endMatchingExtensions(*token);
            });
        std::lock_guard lock(state->mutex);
        // Settles which side ends the session. If the report came before the token was stored, the
        // handler saw no token and the session is ended here; otherwise the token is stored and
        // the handler ends it. Both sides decide under the same mutex, so exactly one of them has
        // the job.
        if (state->answered) {
            registry->endMatchingExtensions(token);
        } else {
            state->token = token;
        }
    });
}

void XJCredentialProviderExtensionManager::getEnabledExtensionsWithCompletion(ListCompletion completion) {
    _getExtensionsIncludingDisabled(false, std::move(completion));
}

void XJCredentialProviderExtensionManager::getAllExtensionsWithCompletion(ListCompletion completion) {
    _getExtensionsIncludingDisabled(true, std::move(completion));
}

void XJCredentialProviderExtensionManager::getExtensionWithBundleID(std::string bundleID, std::function<void(ExtensionPtr)> completion) {
    if (!completion) return;
    // The error is dropped, so the caller gets null for a failed query that found nothing just as
    // for a missing extension.
    getEnabledExtensionsWithCompletion([bundleID = std::move(bundleID), completion](ExtensionList enabled, std::optional<outside::Error>) {
        for (const auto& e : enabled) {
            if (xj_bundleIdentifierForContainingApp(*e) == bundleID) return completion(e);
        }
        // Handing over another app's extension would let one app act through another's
        // provider: an app without an enabled extension of its own gets none.
        credentialsLog().error("Wasn't able to find extension among enabled ones.");
        completion(nullptr);
    });
}

void XJCredentialProviderExtensionManager::getAllExtensionsForContainingApp(std::string applicationIdentifier,
                                                                            std::function<void(ExtensionList)> completion) {
    if (!completion) return;
    getAllExtensionsWithCompletion([applicationIdentifier = std::move(applicationIdentifier), completion](ExtensionList all, std::optional<outside::Error>) {
        ExtensionList mine;
        for (const auto& e : all) {
            // Matches on the application identifier, not the bundle identifier used by the other
            // lookups. Extensions without a containing app are left out.
            if (e->containingApp() && e->containingApp()->applicationIdentifier() == applicationIdentifier) mine.push_back(e);
        }
        completion(std::move(mine));
    });
}

void XJCredentialProviderExtensionManager::numberOfAutoFillProvidersEnabledWithCompletion(std::function<void(std::size_t)> completion) {
    if (!completion) return;
    auto self = shared_from_this();
    // Counts through this manager's own registry, unlike the synchronous count, which goes through
    // the shared manager. The strong capture keeps the manager alive for features().
    getEnabledExtensionsWithCompletion([self, completion](ExtensionList enabled, std::optional<outside::Error>) {
        completion(enabled.size() + (self->features().shouldAutoFillVorerodidFromZanticTallykeep() ? 1 : 0));
    });
}

// ----- synchronous reads

std::optional<XJCredentialProviderExtensionManager::ExtensionList> XJCredentialProviderExtensionManager::_extensions() {
    queue_->assertCurrent();
    // The retry is driven by reads: after a failed report, each read opens a new session until one
    // succeeds. The new session reports later through the queue, so this read still returns the
    // previous list, or nothing if there was none.
    if (errorEncounteredDuringLastExtensionDiscovery_) {
        // Give the failed session up and try again; the flag stays until a report succeeds.
        if (extensionMatchingToken_) registry_->endMatchingExtensions(*extensionMatchingToken_);
        extensionMatchingToken_.reset();
        _beginExtensionDiscovery();
    }
    return extensions_;
}

std::optional<XJCredentialProviderExtensionManager::ExtensionList> XJCredentialProviderExtensionManager::extensions() {
    // Blocks until the queue is free. Called from work on that queue, it would wait for itself.
    return queue_->syncResult([&] { return _extensions(); });
}

XJCredentialProviderExtensionManager::ExtensionList XJCredentialProviderExtensionManager::extensionsSync() {
    // An empty cached list is still an answer and is returned as it is; the registry is queried
    // only when no report has arrived. A failed query gives an empty list.
    if (auto cached = extensions()) return *cached;
    auto found = registry_->findExtensions(extensionMatchingAttributes(false));
    return found ? *found : ExtensionList{};
}

XJCredentialProviderExtensionManager::ExtensionList XJCredentialProviderExtensionManager::enabledExtensions() {
    // Reads the cache only, so before the first report the result is empty even if extensions are
    // enabled.
    auto cached = extensions();
    return cached ? findEnabledExtensions(*cached) : ExtensionList{};
}

XJCredentialProviderExtensionManager::ExtensionList XJCredentialProviderExtensionManager::getEnabledExtensionsSynchronously() {
    // The cache is consulted only while a session is open; without one, or before its first
    // report, the registry is asked directly. The token is read inside the block because it
    // belongs to the queue.
    auto cached = queue_->syncResult([&] { return extensionMatchingToken_ ? _extensions() : std::nullopt; });
    if (cached) return findEnabledExtensions(*cached);
    auto found = registry_->findExtensions(extensionMatchingAttributes(true));
    return found ? findEnabledExtensions(*found) : ExtensionList{};
}

XJCredentialProviderExtensionManager::ExtensionPtr XJCredentialProviderExtensionManager::enabledExtensionWithContainingAppBundleID(
    std::string_view bundleID) {
    // The first match wins when one app contains several enabled extensions.
    for (const auto& e : getEnabledExtensionsSynchronously()) {
        if (xj_bundleIdentifierForContainingApp(*e) == bundleID) return e;
    }
    credentialsLog().error("No enabled extension that would match provided bundleID were found.");
    return nullptr;
}

std::size_t XJCredentialProviderExtensionManager::numberOfAutoFillProvidersEnabled() {
    // The limit of three is the process's, whichever manager asks: the providers are counted
    // through the shared manager.
    return sharedManager()->getEnabledExtensionsSynchronously().size() +
           (features().shouldAutoFillVorerodidFromZanticTallykeep() ? 1 : 0);
}

bool XJCredentialProviderExtensionManager::canEnableCredentialProviderExtension() {
    // With two enabled extensions and the built-in app filling passwords the count is 3, so no
    // more may be enabled; with it off the count is 2 and one more fits.
    return numberOfAutoFillProvidersEnabled() < maximumNumberOfAutoFillProviders;
}

// ----- changes

void XJCredentialProviderExtensionManager::setExtension(const ExtensionPtr& extension, bool isEnabled) {
    // Asking for the state the extension already has writes nothing and notifies nobody.
    if (!extension || isEnabled == extensionIsEnabled(*extension)) return;
    // Only enabling is restricted. Turning off skips the limit and the entitlement check, so it
    // works even when the limit is reached or the entitlement is gone.
    if (isEnabled) {
        if (!canEnableCredentialProviderExtension()) return;
        // A provider that does not carry the developer entitlement is never turned on: the
        // election is the platform's, and a reader that trusts it alone (the registry's
        // elected-only matching) would take an unentitled program for a credential provider.
        if (!extensionAndContainingAppHaveDeveloperEntitlement(*extension)) return;
    }
    // Writes 1 for on and 2 for off. extensionIsEnabled looks for 1, so 2 reads back as disabled.
    if (auto written = extension->setUserElection(isEnabled ? 1 : 2); !written.ok()) {
        credentialsLog().error("Could not record the election of {}: {}",
                               {outside::log::Pub(extension->identifier()), outside::log::Pub(written.error().debugDescription())});
        return;
    }
    // Goes through the queue because allObservers() reads queue-only state. The cached list is not
    // rebuilt, as it holds extensions whatever their election.
    queue_->async([self = shared_from_this()] { self->_notifyObservers(self->allObservers()); });
}

void XJCredentialProviderExtensionManager::addObserver(const std::shared_ptr<Observer>& observer) {
    if (!observer) return;
    queue_->async([self = shared_from_this(), observer] { self->_addObserverOnInternalQueue(observer, false); });
}

void XJCredentialProviderExtensionManager::addWeakObserver(const std::shared_ptr<Observer>& observer) {
    if (!observer) return;
    // Captures the observer weakly so that the pending block does not extend its life; one
    // destroyed before the block runs is simply not added.
    queue_->async([self = shared_from_this(), weak = std::weak_ptr(observer)] {
        if (auto o = weak.lock()) self->_addObserverOnInternalQueue(o, true);
    });
}

void XJCredentialProviderExtensionManager::removeObserver(const std::shared_ptr<Observer>& observer) {
    // Taken before entering the queue, so removal waits for a round being delivered on another
    // thread. The mutex is recursive, which lets an observer remove itself from inside its
    // callback. Queue work must never take this lock, or the two could wait on each other.
    std::lock_guard lock(observerLock_);
    queue_->sync([&] {
        std::erase(observers_, observer);
        _observerWasRemovedOnInternalQueue();
    });
}

// Expired weak entries are left out, so the count is right even before their cleanup has run. An
// observer held both strongly and weakly counts twice, and dropping its strong hold leaves
// discovery running.
std::size_t XJCredentialProviderExtensionManager::liveObserverCount() const {
    return observers_.size() +
           static_cast<std::size_t>(std::count_if(weakObservers_.begin(), weakObservers_.end(),
                                                  [](const WeakObserver& w) { return !w.observer.expired(); }));
}

std::vector<std::weak_ptr<XJCredentialProviderExtensionManager::Observer>> XJCredentialProviderExtensionManager::allObservers() const {
    std::vector<std::weak_ptr<Observer>> all(observers_.begin(), observers_.end());
    for (const auto& w : weakObservers_) all.push_back(w.observer);
    return all;
}

void XJCredentialProviderExtensionManager::_addObserverOnInternalQueue(const std::shared_ptr<Observer>& observer, bool shouldHoldWeakly) {
    queue_->assertCurrent();
    const auto before = liveObserverCount();
    if (shouldHoldWeakly) {
        std::erase_if(weakObservers_, [](const WeakObserver& w) { return w.observer.expired(); });
        // A set: an observer already held weakly is not added (nor given a sentinel) again.
        const bool held = std::any_of(weakObservers_.begin(), weakObservers_.end(),
                                      [&](const WeakObserver& w) { return w.observer.lock() == observer; });
        if (!held) {
            // The raw address is stored because the weak pointer can no longer yield it once the
            // observer is destroyed, and the sentinel reports by address.
            weakObservers_.push_back({observer, observer.get()});
            observer->attachDeallocationSentinel(weak_from_this());
        }
    } else if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
    const auto after = liveObserverCount();
    // The first observer starts discovery. Adding the sole observer again also gets here, but
    // _beginExtensionDiscovery returns early when a session is open.
    if (after == 1) _beginExtensionDiscovery();
    // A newcomer hears at once about a list that already exists: going from 1 to 2 observers
    // notifies just the second. Without a list yet, it is told by the first successful report.
    if (after > before && extensions_) _notifyObservers({observer});
}

void XJCredentialProviderExtensionManager::_observerWasRemovedOnInternalQueue() {
    queue_->assertCurrent();
    if (liveObserverCount() == 0) _endExtensionDiscovery();
}

void XJCredentialProviderExtensionManager::sentinelDidDeallocateWithContext(const void* context) {
    // The context is compared as an address and never dereferenced, since the observer is being
    // destroyed. The weak capture means a late message does not keep the manager alive.
    queue_->async([weak = weak_from_this(), context] {
        if (auto self = weak.lock()) {
            std::erase_if(self->weakObservers_, [context](const WeakObserver& w) { return w.address == context || w.observer.expired(); });
            self->_observerWasRemovedOnInternalQueue();
        }
    });
}

// ----- discovery

void XJCredentialProviderExtensionManager::_beginExtensionDiscovery() {
    queue_->assertCurrent();
    // Keeps one session at a time; a caller that wants a fresh one must end the old session and
    // clear the token first, as _extensions() does.
    if (extensionMatchingToken_) return;
    extensionMatchingToken_ = registry_->beginMatchingExtensions(
        extensionMatchingAttributes(false), [weak = weak_from_this()](ExtensionList found, std::optional<outside::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            // Reports arrive outside the internal queue, so the state change is moved onto it. The
            // handler's weak reference keeps an open session from holding the manager, whose
            // destructor is what ends it.
            self->queue_->async([self, found = std::move(found), failed = error.has_value()] {
                self->errorEncounteredDuringLastExtensionDiscovery_ = failed;
                // A failed report leaves the last good list in place and sends no notification;
                // the flag makes the next read retry.
                if (!failed) self->_updateExtensions(found);
            });
        });
}

void XJCredentialProviderExtensionManager::_endExtensionDiscovery() {
    queue_->assertCurrent();
    if (!extensionMatchingToken_) return;
    registry_->endMatchingExtensions(*extensionMatchingToken_);
    extensionMatchingToken_.reset();
    // With no session to update it the list would go stale, so it is dropped and later reads query
    // the registry.
    extensions_.reset();
}

void XJCredentialProviderExtensionManager::_updateExtensions(const ExtensionList& found) {
    queue_->assertCurrent();
    ExtensionList entitled;
    for (const auto& e : found) {
        // Filters by entitlement only. Disabled extensions stay in the list so that they can be
        // offered for enabling.
        if (extensionAndContainingAppHaveDeveloperEntitlement(*e)) entitled.push_back(e);
    }
    extensions_ = std::move(entitled);
    _notifyObservers(allObservers());
}

void XJCredentialProviderExtensionManager::_notifyObservers(std::vector<std::weak_ptr<Observer>> observers) {
    // Delivery leaves the internal queue so that observers can call the synchronous reads without
    // deadlock. The round holds the manager strongly, because it is passed by reference, and the
    // observers weakly.
    outside::dispatch::Queue::global()->async([self = shared_from_this(), observers = std::move(observers)] {
        std::lock_guard lock(self->observerLock_);
        for (const auto& weak : observers) {
            // Locking keeps the observer alive for the length of its call; one that is already
            // gone is skipped.
            if (auto o = weak.lock()) o->credentialProviderExtensionManagerExtensionListDidChange(*self);
        }
    });
}
