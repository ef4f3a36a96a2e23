// Loading generated extensions into the web extension controllers, the website permissions
// the person chose for them, trying one on the page, and the bridges of the two windows.
#include <algorithm>
#include <memory>

#include <unicode/coll.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionIcons.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCustomizationWindow.h"

namespace {

// Lets the methods below take an empty completion; calling an empty std::function directly would
// throw.
void callDone(const std::function<void()>& completion) {
    if (completion) completion();
}

// Gives nothing for a missing or unparsable address, or for one without a host such as
// about:blank, so callers need only one test before they add an entry for the page.
std::optional<std::string> registrableDomainOf(const std::optional<std::string>& address) {
    if (!address) return std::nullopt;
    auto url = outside::URL::parse(*address);
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    return lumora_highLevelDomainFromHost(*url->host());
}

// The order a person reads a list of names in (their language's collation); byte order when
// there is no collator.
bool localizedLess(const std::string& a, const std::string& b) {
    // Built once, on the first comparison, for the default locale of that moment; a later change
    // of locale does not alter the order.
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(status));
        // U_SUCCESS also accepts ICU's warnings, such as a fallback to another locale's rules, so
        // only a real error leaves the list without a collator.
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!collator) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(a, b, status);
    return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}

// A host without its leading "www." or "*." label.
std::string displayDomain(const std::string& host) { return lumora_stringByRemovingWwwAndWildcardDotPrefixes(host); }

}  // namespace

// MARK: Loading

namespace {

// The first of `controller`'s loaded extensions, in list order, that denotes the same extension
// as `extension` (the same plug-in: its folder and identifier).
KRTExtensionPtr loadedCopy(const KRTWebExtensionsController& controller, const KRTExtensionPtr& extension) {
    if (!extension) return nullptr;
    // Compared by identifier and not by pointer, because a profile may run a different object for
    // the same plug-in.
    const auto plugin = KRTExtensionsController::pluginIdentifierForExtension(*extension);
    for (const auto& candidate : controller.extensions())
        if (candidate && KRTExtensionsController::pluginIdentifierForExtension(*candidate) == plugin) return candidate;
    return nullptr;
}

}  // namespace

// Refreshes the manifest, then on the main queue settles which platform object the current profile
// runs, and last writes the website choices into each profile's record of the extension. The
// extension must not be null. The completion is also called when the controller or delegate is
// missing, and it carries no result, so it does not tell the caller that the extension was loaded.
void KRTVimbleExtensionsController::loadExtension(const KRTVimbleExtensionPtr& extension, bool forceReload, bool enabled,
                                                  std::function<void()> completion) {
    if (!webExtensionsController_.lock()) return callDone(completion);
    auto self = shared_from_this();
    extension->updateManifest([self, extension, forceReload, enabled, completion] {
        outside::dispatch::Queue::main()->async([self, extension, forceReload, enabled, completion] {
            // Looked up again because the profile's controller is held weakly and may have gone
            // during the manifest update or the hop to the main queue.
            auto current = self->webExtensionsController_.lock();
            if (!current) return callDone(completion);
            auto delegate = self->delegate();
            if (!delegate) return callDone(completion);
            // Searched before anything is reloaded. With a copy found and no forced reload, that
            // copy is adopted as it is; otherwise the copy, or the extension's own object when
            // none is loaded, is reloaded and the answer adopted.
            const auto found = loadedCopy(*current, extension->desqExtension());
            bool reloaded = false;
            if (found && !forceReload) {
                // A mended fault: the profile may have loaded another object of this extension
                // (one its discovery made); the steps below address the one it runs, or the
                // website choices would go to a record that is not loaded.
                extension->setDesqExtension(found);
            } else {
                extension->setDesqExtension(current->reloadExtension(found ? found : extension->desqExtension()));
                reloaded = true;
            }
            // Read only after both branches, since each may have replaced the object. From here on
            // it is the one the current profile answered with.
            const auto platformExtension = extension->desqExtension();
            for (const auto& controller : delegate->allWebExtensionsControllers(*self)) {
                if (!controller) continue;
                auto theirs = platformExtension;
                if (controller == current) {
                    // Enabling concerns the current profile alone. When enabled is false the state
                    // is left as it stands; nothing is switched off.
                    if (enabled) controller->setExtensionIsEnabled(platformExtension, true);
                } else if (reloaded) {
                    // A mended fault: a profile that ran this very object reloads a fresh copy
                    // of it; asked with the object it no longer runs, it would answer the stale
                    // record and the choices would miss the running one.
                    if (auto answered = controller->reloadExtension(platformExtension)) theirs = answered;
                } else if (auto copy = loadedCopy(*controller, platformExtension)) {
                    // As in the current profile: the object this profile runs.
                    theirs = copy;
                }
                // Records are looked up by object, so this must come after theirs has been settled
                // for the profile at hand.
                auto data = controller->webExtensionForExtension(theirs);
                if (!data) return callDone(completion);
                self->applyPermissions(*data);
            }
            // Like enabling, the private browsing choice is written to the current profile only,
            // and not at all when the caller did not ask for the extension to be enabled.
            if (enabled)
                if (auto data = current->webExtensionForExtension(platformExtension)) data->setAllowedInPrivateBrowsing(self->shouldEnableInPrivateBrowsing_);
            callDone(completion);
        });
    });
}

// Removes the extension from all the profiles the delegate lists, matching loadExtension, which
// loads it beyond the current one. The extension must not be null; without a delegate nothing
// happens.
void KRTVimbleExtensionsController::unloadExtension(const KRTVimbleExtensionPtr& extension) {
    auto delegate = this->delegate();
    if (!delegate) return;
    const auto platformExtension = extension->desqExtension();
    for (const auto& controller : delegate->allWebExtensionsControllers(*this))
        if (controller) controller->removeExtension(platformExtension);
}

// MARK: Trying

void KRTVimbleExtensionsController::userElectedToTryExtension(std::optional<std::string> url, std::function<void()> completion) {
    if (!vimbleExtension_) return callDone(completion);
    // Only an empty list is filled, so choices already made survive the try. For a page with a
    // domain this allows that domain and leaves other websites on ask.
    if (permissionsStorage_->domainPermissions().empty()) populatePermissions(url);
    if (creationFunnelTracker_) creationFunnelTracker_->didPreview = true;
    // Not forced: a copy that is already loaded is used as it is.
    loadExtensionAndTransitionToPreviewing(false, std::move(completion));
}

void KRTVimbleExtensionsController::loadExtensionAndTransitionToPreviewing(bool forceReload, std::function<void()> completion) {
    // A local copy, so the extension that is loaded is also the one announced, even if
    // vimbleExtension_ is replaced while the manifest is updated.
    auto extension = vimbleExtension_;
    if (!extension) return callDone(completion);
    auto self = shared_from_this();
    loadExtension(extension, forceReload, true, [self, extension, forceReload, completion] {
        // Set before the completion and the observers run, so both find the new state.
        // windowDismissed reads it too and leaves the creation funnel open while previewing.
        self->state_ = State::previewing;
        // Not waited for: the callers go on while the observers hear of the preview.
        outside::dispatch::Queue::main()->async([self, extension, forceReload] { self->finishTransitionToPreviewing(extension, forceReload); });
        callDone(completion);
    });
}

// Waits for the creation or refinement progress to finish before it tells the observers, so that
// the preview is not announced over progress still being shown.
void KRTVimbleExtensionsController::finishTransitionToPreviewing(const KRTVimbleExtensionPtr& extension, bool forceReload) {
    auto self = shared_from_this();
    finishCreationOrRefinementProgress([self, extension, forceReload] {
        // The new tab question is due only if it has not been put before and the loaded record
        // overrides the new tab page. Without a controller or a record it stays false, and the
        // flag stays unset for a later preview.
        bool prompt = false;
        if (!self->hasShownNewTabOverridePrompt_)
            if (auto current = self->webExtensionsController_.lock())
                if (auto data = current->webExtensionForExtension(extension->desqExtension()); data && data->newTabOverridePageURL()) prompt = true;
        // Set before the observers are told, so another preview started from one of them does not
        // ask again.
        if (prompt) self->hasShownNewTabOverridePrompt_ = true;
        auto icon = KRTVimbleExtensionIcons::icon(*extension, KRTVimbleExtensionIcons::kDefaultIconSize);
        const auto name = extension->name();
        const auto desqExtension = extension->desqExtension();
        // The lambda takes the locals by reference, so it relies on the observers being called
        // before forEachObserver returns.
        self->forEachObserver([&](auto& observer) { observer.didFinishRefiningExtension(*self, desqExtension, name, icon, forceReload, prompt); });
    });
}

// MARK: Website permissions

void KRTVimbleExtensionsController::populatePermissions(KRTWebExtensionData& data) {
    // When the page has gone, the list is built from the extension's own origins alone.
    auto view = webView_.lock();
    permissionsStorage_->populatePermissions(data, view ? std::optional(view->url()) : std::nullopt);
}

void KRTVimbleExtensionsController::populatePermissions(const std::optional<std::string>& pageURL) { permissionsStorage_->populatePermissions(pageURL); }

void KRTVimbleExtensionsController::applyPermissions(KRTWebExtensionData& data) const { permissionsStorage_->applyPermissions(data); }

// Everything but 1 and -1 becomes ask. That includes the -2 with which populatePermissions starts
// its search for an all-hosts state.
KRTVimbleExtensionsController::PermissionsStorage::Permission KRTVimbleExtensionsController::PermissionsStorage::permissionForState(int state) {
    if (state == 1) return Permission::allow;
    if (state == -1) return Permission::deny;
    return Permission::ask;
}

// Signals on every call, even for an equal list, unlike the two setters below, which stay silent
// when nothing changes.
void KRTVimbleExtensionsController::PermissionsStorage::setDomainPermissions(std::vector<DomainEntry> entries) {
    domainPermissions_ = std::move(entries);
    changes_.send();
}

void KRTVimbleExtensionsController::PermissionsStorage::setOtherWebsitesPermission(Permission permission) {
    if (otherWebsitesPermission_ == permission) return;
    otherWebsitesPermission_ = permission;
    changes_.send();
}

void KRTVimbleExtensionsController::PermissionsStorage::setShowOtherWebsitesPicker(bool show) {
    if (showOtherWebsitesPicker_ == show) return;
    showOtherWebsitesPicker_ = show;
    changes_.send();
}

// Rebuilds the choices from the extension's record: one entry for each distinct domain in the
// manifest, one for the page's domain if it is not listed, and a single permission for other
// websites. All of it is worked out before the first setter runs, because each setter may signal a
// change by itself.
void KRTVimbleExtensionsController::PermissionsStorage::populatePermissions(KRTWebExtensionData& data, const std::optional<std::string>& pageURL) {
    // Keeps -2 when no configured pattern matches all hosts; otherwise the first such pattern
    // decides and later ones are ignored.
    int allHostsState = -2;
    for (const auto& [pattern, state] : data.configuredPermissionOrigins())
        if (pattern && pattern->matchesAllHosts()) {
            allHostsState = state;
            break;
        }
    std::vector<DomainEntry> entries;
    std::set<std::string> used;
    for (const auto& pattern : data.manifestAccessibleOrigins()) {
        // Patterns for all hosts are left out because the permission for other websites stands for
        // them; a pattern without a host has no name to list.
        if (!pattern || pattern->matchesAllHosts() || !pattern->host()) continue;
        const std::string domain = displayDomain(*pattern->host());
        if (!used.insert(domain).second) continue;
        const std::string url = "https://" + domain + "/";
        if (!outside::URL::parse(url)) continue;
        entries.push_back({KRTWebExtensionMatchPattern::matchPatternForDomain(domain), domain, permissionForState(data.permissionStateForURL(url))});
    }
    // A configured all-hosts state always shows the picker, so that it can be changed; without
    // one, the picker depends on whether the extension asks for all hosts.
    const bool picker = allHostsState == -2 ? data.requestsAccessToAllHosts() : true;
    if (auto domain = registrableDomainOf(pageURL)) {
        // Compared by exact name. A manifest entry for news.example.com does not count as listing
        // example.com, so the page's domain can still get its own entry.
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const DomainEntry& entry) { return entry.displayName == *domain; });
        if (!listed) {
            // Asked for the full page address and not for the domain's root. A state of -2 adds no
            // entry for the page.
            const int state = data.permissionStateForURL(pageURL);
            if (state != -2) entries.push_back({KRTWebExtensionMatchPattern::matchPatternForDomain(*domain), *domain, permissionForState(state)});
        }
    }
    // Names that collate as equal keep the order in which they were added, so manifest entries
    // stay ahead of the page's.
    std::stable_sort(entries.begin(), entries.end(), [](const DomainEntry& a, const DomainEntry& b) { return localizedLess(a.displayName, b.displayName); });
    setDomainPermissions(std::move(entries));
    // With no configured all-hosts state, the -2 turns into ask here.
    setOtherWebsitesPermission(permissionForState(allHostsState));
    setShowOtherWebsitesPicker(picker);
}

// The starting choices when there is no extension record to read: the page's domain is allowed and
// other websites are on ask. Earlier choices are replaced, and without a usable page address the
// list ends up empty.
void KRTVimbleExtensionsController::PermissionsStorage::populatePermissions(const std::optional<std::string>& pageURL) {
    std::vector<DomainEntry> entries;
    if (auto domain = registrableDomainOf(pageURL)) entries.push_back({KRTWebExtensionMatchPattern::matchPatternForDomain(*domain), *domain, Permission::allow});
    setDomainPermissions(std::move(entries));
    setOtherWebsitesPermission(Permission::ask);
    setShowOtherWebsitesPicker(true);
}

// Sorts the choices into three sets and writes each with its own call. With example.com allowed
// and other websites on ask, example.com is granted and the all-hosts patterns lose any earlier
// grant or refusal.
void KRTVimbleExtensionsController::PermissionsStorage::applyPermissions(KRTWebExtensionData& data) const {
    KRTWebExtensionMatchPatternSet allowed, denied, ask;
    auto setFor = [&](Permission permission) -> KRTWebExtensionMatchPatternSet& {
        return permission == Permission::allow ? allowed : permission == Permission::deny ? denied : ask;
    };
    for (const auto& entry : domainPermissions_)
        if (entry.pattern) setFor(entry.permission).insert(entry.pattern);
    // While the picker is hidden the person has made no choice for other websites, so the
    // all-hosts patterns go into no set and their present state is left alone.
    if (showOtherWebsitesPicker_)
        for (const auto& pattern : KRTWebExtensionMatchPattern::allHostsAndSchemesMatchPatternSet()) setFor(otherWebsitesPermission_).insert(pattern);
    // Never expiring: the person's choice stands until they change it.
    data.grantPermissions({}, allowed, std::nullopt);
    data.revokePermissions({}, denied, std::nullopt);
    // Ask is stored as the absence of both a grant and a refusal, so an earlier decision has to be
    // removed, not overwritten.
    data.removeGrantedAndRevokedPermissions({}, ask, true);
}

// MARK: Bridge

KRTVimbleExtensionsController::Bridge::Bridge() {
    // Every set of dismissBlock, whatever it holds, makes sure the restriction is watched.
    dismissBlockSet_ = dismissBlock.observeChanges([this] { observeManagementRestriction(); });
}

KRTVimbleExtensionsController::Bridge::~Bridge() {
    managementRestrictionObserver_.cancel();
}

void KRTVimbleExtensionsController::Bridge::observeManagementRestriction() {
    // Each set of dismissBlock leads here, so the flag keeps the bridge to a single observer.
    if (observingRestriction_) return;
    observingRestriction_ = true;
    managementRestrictionObserver_ = outside::NotificationCenter::defaultCenter().addObserver(
        KRTVimbleExtensionsAvailability::managementRestrictionDidChangeNotification(), nullptr, outside::dispatch::Queue::main(),
        [this, alive = std::weak_ptr<bool>(alive_)](const outside::Notification&) {
            // The block holds a bare pointer to the bridge. The weak token is tested before that
            // pointer is used, for a notification that still arrives after the bridge has gone.
            if (!alive.lock()) return;
            // The notification tells of a change in either direction; only a restriction now in
            // force closes the window. The programmatic reason keeps windowDismissed from counting
            // it as the person giving up.
            if (KRTVimbleExtensionsAvailability::isExtensionManagementRestricted()) dismiss(DismissReason::programmaticTransition);
        });
}

// Takes effect once. The flag is set before the block runs, so a second dismissal, even one caused
// by the block closing the window, returns at once. With no block set, only the flag changes.
void KRTVimbleExtensionsController::Bridge::dismiss(DismissReason reason) {
    if (didDismiss.get()) return;
    didDismiss.set(true);
    if (auto block = dismissBlock.get()) block(reason);
}

// Wires the creation view to the controller. The blocks hold both the controller and the bridge
// weakly: the bridge stores them, so a strong bridge would own itself. If the controller has gone,
// the blocks that take a done callback still answer it, so the view is not left waiting.
std::shared_ptr<KRTVimbleExtensionsController::Bridge> KRTVimbleExtensionsController::makeCreationBridge() {
    auto bridge = std::make_shared<Bridge>();
    std::weak_ptr<KRTVimbleExtensionsController> weakSelf = shared_from_this();
    std::weak_ptr<Bridge> weakBridge = bridge;
    bridge->createExtensionBlock.set([weakSelf, weakBridge](std::string prompt, std::function<void(std::optional<outside::Error>)> done) {
        auto self = weakSelf.lock();
        if (!self) return done(std::nullopt);
        auto bridge = weakBridge.lock();
        // The search results are read at the moment of the request. done gets no error whatever
        // the outcome, so the view cannot learn of a failed creation from it.
        self->runExtensionCreation(std::move(prompt), bridge ? bridge->wareyardExtensionNames.get() : std::vector<std::string>{}, [done] { done(std::nullopt); });
    });
    bridge->userSubmittedPromptBlock.set([weakSelf] {
        if (auto self = weakSelf.lock()) self->ensureCreationFunnelTracker();
    });
    bridge->reportInitialPolicyCheckFailureBlock.set([weakSelf, weakBridge](outside::Error error) {
        if (auto self = weakSelf.lock()) self->reportInitialPolicyCheckFailure(error, weakBridge.lock());
    });
    bridge->reportInitialPolicyCheckMetricsBlock.set([weakSelf](std::optional<KRTAgentControllerMetrics> metrics) {
        auto self = weakSelf.lock();
        if (!self) return;
        // A check without metrics erases the earlier entry, so figures from a previous check are
        // not kept as if they belonged to this one.
        if (metrics)
            self->agentMetrics_.insert_or_assign("policy", *metrics);
        else
            self->agentMetrics_.erase("policy");
    });
    bridge->requestAuthorizationBlock.set([weakSelf](std::function<void(bool)> done) {
        auto self = weakSelf.lock();
        auto delegate = self ? self->delegate() : nullptr;
        // With nobody to ask, the answer is a refusal.
        if (!delegate) return done(false);
        // The delegate may answer on another queue; the view gets its answer on the main one.
        delegate->didRequestAuthorizationForExtensionCreation(*self, [done](bool granted) {
            outside::dispatch::Queue::main()->async([done, granted] { done(granted); });
        });
    });
    bridge->domain.set(currentPageDomain());
    return bridge;
}

// Wires the customization view in the same weak manner. Most blocks pass done on to the
// controller's method, or call it directly when the controller has gone.
std::shared_ptr<KRTVimbleExtensionsController::Bridge> KRTVimbleExtensionsController::makeCustomizationBridge() {
    auto bridge = std::make_shared<Bridge>();
    std::weak_ptr<KRTVimbleExtensionsController> weakSelf = shared_from_this();
    bridge->refineExtensionBlock.set([weakSelf](std::string prompt, std::function<void(std::optional<outside::Error>)> done) {
        auto self = weakSelf.lock();
        if (!self) return done(std::nullopt);
        // Unlike creation, done is passed on unchanged, so an error from the refinement can reach
        // the view.
        self->runExtensionRefinement(std::move(prompt), std::move(done));
    });
    bridge->requestAuthorizationBlock.set([weakSelf](std::function<void(bool)> done) {
        auto self = weakSelf.lock();
        auto delegate = self ? self->delegate() : nullptr;
        if (!delegate) return done(false);
        delegate->didRequestAuthorizationForExtensionRefinement(*self, [done](bool granted) {
            outside::dispatch::Queue::main()->async([done, granted] { done(granted); });
        });
    });
    bridge->deleteExtensionBlock.set([weakSelf](Bridge::Done done) {
        if (auto self = weakSelf.lock()) return self->userElectedToDeleteExtension(done);
        callDone(done);
    });
    bridge->saveExtensionBlock.set([weakSelf](Bridge::Done done) {
        if (auto self = weakSelf.lock()) return self->userElectedToSaveExtension(done);
        callDone(done);
    });
    bridge->tryExtensionBlock.set([weakSelf](Bridge::Done done) {
        auto self = weakSelf.lock();
        if (!self) return callDone(done);
        // The page address is read when the person tries the extension, not when the bridge is
        // made, so it follows navigation in between.
        self->userElectedToTryExtension(KRTVimbleExtensionsCustomizationWindow::webViewURL(*self), done);
    });
    // Not waited for: the view goes on while the edit is reloaded, written and told.
    bridge->reloadExtensionBlock.set([weakSelf](Bridge::Done done) {
        outside::dispatch::Queue::main()->async([weakSelf] {
            if (auto self = weakSelf.lock()) self->reloadVimbleExtension();
        });
        // Runs before the queued reload, so done here does not mean that the reload has taken
        // place.
        callDone(done);
    });
    return bridge;
}
