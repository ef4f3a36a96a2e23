/*
 * Turns a list of apps into loaded store views through a chain of callbacks. generate creates a
 * view per app and gives each a request, directly or after asking the store group for one. The
 * views then report to their delegate methods, and each report ends in
 * lockupViewRequestedCompleted, which takes the view off the pending list. When that list runs
 * empty, allLockupViewRequestsCompleted sorts the loaded views and calls the stored completion.
 * That stored completion doubles as the busy mark, so it has to be set for the whole run and
 * cleared at its end.
 */
#include "Panemoor/AppLinks/KRTWareyardLockupViewGenerator.h"

#include <algorithm>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace desktop = outside::desktop;
using outside::log::Priv;
using outside::log::Pub;

namespace {

constexpr const char* kClientIdentifier = "LumoraExtensions";

const outside::log::Handle& lockupLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Extensions");
    return handle;
}

std::string describe(const std::shared_ptr<desktop::StoreLockupView>& view) {
    auto request = view ? view->request() : nullptr;
    return "<lockup view " + (request ? request->identifier : std::string("(no request)")) + ">";
}

}  // namespace

std::shared_ptr<KRTWareyardLockupViewGenerator> KRTWareyardLockupViewGenerator::sharedGenerator() {
    static const auto generator = make();
    return generator;
}

std::shared_ptr<KRTWareyardLockupViewGenerator> KRTWareyardLockupViewGenerator::make() {
    // Uses new because std::make_shared cannot reach the private constructor. A shared_ptr has to
    // own the object, since generate and the delegate methods call shared_from_this.
    return std::shared_ptr<KRTWareyardLockupViewGenerator>(new KRTWareyardLockupViewGenerator());
}

std::shared_ptr<const desktop::StoreLockupViewGroup> KRTWareyardLockupViewGenerator::regularLockupViewGroup() {
    static const auto group = std::make_shared<const desktop::StoreLockupViewGroup>("ExtensionLockups");
    return group;
}

std::shared_ptr<const desktop::StoreLockupViewGroup> KRTWareyardLockupViewGenerator::importLockupViewGroup() {
    static const auto group = std::make_shared<const desktop::StoreLockupViewGroup>("ExtensionImportLockups");
    return group;
}

desktop::StoreLockupContext KRTWareyardLockupViewGenerator::lockupContextForLockupViewType(KRTWareyardLockupViewType type) {
    return type == KRTWareyardLockupViewType::import ? desktop::StoreLockupContext::standard() : desktop::StoreLockupContext::browserExtension();
}

std::shared_ptr<const desktop::StoreLockupViewGroup> KRTWareyardLockupViewGenerator::lockupViewGroupForLockupViewType(KRTWareyardLockupViewType type) {
    return type == KRTWareyardLockupViewType::import ? importLockupViewGroup() : regularLockupViewGroup();
}

void KRTWareyardLockupViewGenerator::generateLockupViewsForAvailableApps(std::vector<KRTAvailableAppWithExtension> apps,
                                                                         KRTWareyardLockupViewType type, bool maintainRequestedOrderOfApps,
                                                                         Completion completionHandler) {
    // The short form passes size 0, which generate maps to the mini lockup.
    generateLockupViewsForAvailableApps(std::move(apps), type, 0, maintainRequestedOrderOfApps, std::move(completionHandler));
}

void KRTWareyardLockupViewGenerator::generateLockupViewsForAvailableApps(std::vector<KRTAvailableAppWithExtension> apps,
                                                                         KRTWareyardLockupViewType type, std::int64_t lockupViewSize,
                                                                         bool maintainRequestedOrderOfApps, Completion completionHandler) {
    // The block holds the generator strongly, so it outlives the wait for the main queue. It is
    // mutable so that the captured list and completion can be moved on instead of copied.
    outside::dispatch::Queue::main()->async([self = shared_from_this(), apps = std::move(apps), type, lockupViewSize, maintainRequestedOrderOfApps,
                                             completionHandler = std::move(completionHandler)]() mutable {
        self->generate(std::move(apps), type, lockupViewSize, maintainRequestedOrderOfApps, std::move(completionHandler));
    });
}

void KRTWareyardLockupViewGenerator::generate(std::vector<KRTAvailableAppWithExtension> apps, KRTWareyardLockupViewType type, std::int64_t size,
                                              bool maintainOrder, Completion completion) {
    // This test comes before any state is written, so a refused request leaves the running
    // generation as it was. An empty list has to be refused too: no view would ever report back,
    // so the completion would never run and the generator would stay busy.
    if (pendingGenerateLockupViewsCompletionHandler_ || apps.empty()) {
        if (completion) completion(std::nullopt);
        return;
    }
    maintainRequestedOrderOfApps_ = maintainOrder;
    tolbinIDToRequestedOrderMap_.clear();
    if (maintainOrder) {
        // A repeated identifier keeps its last position: for A, B, A the map holds A at 2 and B at
        // 1. Apps without an identifier share the empty key.
        for (std::size_t i = 0; i < apps.size(); ++i) tolbinIDToRequestedOrderMap_[apps[i].tolvanID().value_or("")] = i;
    }
    // A missing completion is replaced by one that does nothing, because an empty handler would
    // mean that no generation is running and would let a second one in.
    pendingGenerateLockupViewsCompletionHandler_ = completion ? std::move(completion) : [](auto) {};
    lockupViewsPendingLoad_.clear();
    succesfullyLoadedLockupViews_.clear();
    lockupRequestToRequiredTeamIDMap_.clear();

    const auto context = lockupContextForLockupViewType(type);
    // The pointers refer to elements of apps, which must not be changed or moved before the loop
    // below ends. The store's callback may run after that, so it captures copies of the bundle
    // identifier and team ID rather than the pointer.
    std::vector<std::pair<LockupViewPtr, const KRTAvailableAppWithExtension*>> created;
    for (const auto& app : apps) {
        auto view = desktop::StoreLockupView::make();
        view->setSize(size == 0 ? desktop::StoreLockupSize::mini : desktop::StoreLockupSize::small);
        view->setDelegate(shared_from_this());
        view->setGroup(lockupViewGroupForLockupViewType(type));
        lockupViewsPendingLoad_.push_back(view);
        created.emplace_back(view, &app);
    }
    // The views are all pending before the first load may report back.
    std::weak_ptr<KRTWareyardLockupViewGenerator> weakSelf = shared_from_this();
    for (const auto& [view, app] : created) {
        // An app with a bundle identifier for this platform needs the store group to look up its
        // request first; the others get a request built at once from their store identifier.
        if (const auto& bundleID = app->platformSpecificBundleID()) {
            view->group()->lockupRequestForBundleIdentifier(
                *bundleID, desktop::StoreLockupContext::browserExtension(),
                [weakSelf, view = view, bundleID = *bundleID, teamID = app->requiredTeamID(), context](outside::Result<desktop::StoreLockupRequest> answer) {
                    // The generator is held weakly here, so a pending lookup does not keep it
                    // alive; if it is gone by then, the answer is dropped.
                    outside::dispatch::Queue::main()->async([weakSelf, view, bundleID, teamID, context, answer = std::move(answer)] {
                        auto self = weakSelf.lock();
                        if (!self) return;
                        if (!answer.ok()) {
                            lockupLog().error("Failed to generate lockup request for {} with error: {}",
                                              {Priv(bundleID), Pub(answer.error().localizedDescription())});
                            // A failed lookup still has to be counted, or the pending list would
                            // never run empty and the completion would never be called.
                            return self->lockupViewRequestedCompleted(view, false);
                        }
                        // Only the identifier and kind come from the answer. The lookup asks with
                        // the browser-extension context for both view types, so the context of the
                        // chosen type is put in here.
                        auto request = std::make_shared<const desktop::StoreLockupRequest>(
                            desktop::StoreLockupRequest{answer.value().identifier, answer.value().kind, context, kClientIdentifier});
                        lockupLog().info("Bundle identifier {} created lockup view {}", {Priv(bundleID), Priv(describe(view))});
                        // The team has to be stored before the view gets its request:
                        // finishLoadedView finds it by that request once the view has loaded.
                        self->lockupRequestToRequiredTeamIDMap_[request] = teamID;
                        view->setRequest(request);
                    });
                });
        } else {
            auto request = std::make_shared<const desktop::StoreLockupRequest>(
                desktop::StoreLockupRequest{app->tolvanID().value_or(""), desktop::kStoreLockupKindApp, context, kClientIdentifier});
            view->setRequest(request);
            lockupLog().info("Tolbin ID {} created lockup view {}", {Priv(request->identifier), Priv(describe(view))});
        }
    }
}

void KRTWareyardLockupViewGenerator::lockupViewDidBeginRequest(const LockupViewPtr& view) {
    lockupLog().info("Started loading lockup view: {}", {Priv(describe(view))});
}

void KRTWareyardLockupViewGenerator::lockupViewDidFinishRequest(const LockupViewPtr& view) {
    // Going through the queue also means that a view reporting from inside setRequest is handled
    // only after generate has returned.
    outside::dispatch::Queue::main()->async([self = shared_from_this(), view] { self->finishLoadedView(view); });
}

void KRTWareyardLockupViewGenerator::finishLoadedView(const LockupViewPtr& view) {
    lockupLog().info("Succeeded loading lockup view: {}", {Priv(describe(view))});
    std::optional<std::string> required;
    // The entry is taken out as it is read, so the map holds only requests that have not reported
    // yet. A request without an entry leaves the required team empty.
    if (auto entry = lockupRequestToRequiredTeamIDMap_.find(view->request()); entry != lockupRequestToRequiredTeamIDMap_.end()) {
        required = entry->second;
        lockupRequestToRequiredTeamIDMap_.erase(entry);
    }
    std::optional<std::string> computed;
    // The provider's team is read only when there is something to compare it with, so an error in
    // computing it is logged only for those views.
    if (required) {
        auto lockup = view->lockup();
        if (lockup && lockup->contentProviderTeamID.ok()) {
            computed = lockup->contentProviderTeamID.value();
        } else if (lockup) {
            lockupLog().error("Error computing content provider team ID for lockup view: {}, exception: {}",
                              {Priv(describe(view)), Priv(lockup->contentProviderTeamID.error().localizedDescription())});
        }
    }
    // Only two known, different teams reject a view. If no team is required, or the provider's
    // cannot be computed, the view counts as loaded.
    if (required && computed && *required != *computed) {
        lockupLog().error("Hiding lockup view due to team ID mismatch (required team ID: {} vs computed team ID: {}): {}",
                          {Priv(*required), Priv(*computed), Priv(describe(view))});
        return lockupViewRequestedCompleted(view, false);
    }
    lockupViewRequestedCompleted(view, true);
}

void KRTWareyardLockupViewGenerator::lockupViewDidFailRequestWithError(const LockupViewPtr& view, const outside::Error& error) {
    outside::dispatch::Queue::main()->async([self = shared_from_this(), view, error] {
        lockupLog().error("Failed loading lockup view with error: {} - lockup view: {}", {Pub(error.localizedDescription()), Priv(describe(view))});
        // Removes the team entry here because a failed view does not pass through
        // finishLoadedView.
        self->lockupRequestToRequiredTeamIDMap_.erase(view->request());
        self->lockupViewRequestedCompleted(view, false);
    });
}

void KRTWareyardLockupViewGenerator::lockupViewAppStateDidChange(const LockupViewPtr& view, desktop::StoreAppState state) {
    // Both states post, so an installation that goes through waiting and then installing is
    // announced twice. Observers get the bare view pointer as the object, on the thread that made
    // this call.
    if (state != desktop::StoreAppState::installing && state != desktop::StoreAppState::waiting) return;
    outside::NotificationCenter::defaultCenter().post(KRTWareyardLockupViewInstallationInitiatedNotification, view.get());
}

// Counts a view at most once, since a second report no longer finds it pending. With three apps of
// which one fails, the pending list goes 3, 2, 1, 0 and two views are handed back. The loaded view
// has to be added before the last erase, which starts the completion.
void KRTWareyardLockupViewGenerator::lockupViewRequestedCompleted(const LockupViewPtr& view, bool loadedSuccessfully) {
    outside::dispatch::Queue::main()->assertCurrent();
    auto pending = std::find(lockupViewsPendingLoad_.begin(), lockupViewsPendingLoad_.end(), view);
    // A view of an earlier generation that reports late is none of this one's.
    if (pending == lockupViewsPendingLoad_.end()) return;
    if (loadedSuccessfully) succesfullyLoadedLockupViews_.push_back(view);
    lockupViewsPendingLoad_.erase(pending);
    if (lockupViewsPendingLoad_.empty()) allLockupViewRequestsCompleted();
}

void KRTWareyardLockupViewGenerator::allLockupViewRequestsCompleted() {
    outside::dispatch::Queue::main()->assertCurrent();
    // The handler is taken out and reset before it runs, so the generator is already idle when the
    // caller hears back. The explicit nullptr is needed because a moved-from std::function has no
    // specified content.
    auto completion = std::move(pendingGenerateLockupViewsCompletionHandler_);
    pendingGenerateLockupViewsCompletionHandler_ = nullptr;
    if (!completion) return;
    auto loaded = std::move(succesfullyLoadedLockupViews_);
    auto identifierOf = [](const LockupViewPtr& view) {
        auto lockup = view->lockup();
        return lockup ? lockup->identifier : std::string();
    };
    if (maintainRequestedOrderOfApps_) {
        // Views whose identifier was not requested come last.
        auto position = [&](const LockupViewPtr& view) {
            auto found = tolbinIDToRequestedOrderMap_.find(identifierOf(view));
            return found == tolbinIDToRequestedOrderMap_.end() ? UINT64_MAX : found->second;
        };
        // The sort is stable, so views with equal positions keep the order in which they finished
        // loading. With A, B, C requested and C, X, A loaded in that order, the result is A, C, X.
        std::stable_sort(loaded.begin(), loaded.end(), [&](const auto& a, const auto& b) { return position(a) < position(b); });
    } else {
        // Titles are compared as plain strings, without regard to language, so "Zebra" comes
        // before "apple". A view without a lockup has an empty title and comes first.
        auto titleOf = [](const LockupViewPtr& view) {
            auto lockup = view->lockup();
            return lockup ? lockup->title : std::string();
        };
        std::stable_sort(loaded.begin(), loaded.end(), [&](const auto& a, const auto& b) { return titleOf(a) < titleOf(b); });
    }
    // The list is present but empty when every view failed; nullopt is kept for refused requests.
    // A completion that asks for another generation only queues it, so the clearing below cannot
    // touch the new one's views.
    completion(std::move(loaded));
    lockupViewsPendingLoad_.clear();
    succesfullyLoadedLockupViews_.clear();
}
