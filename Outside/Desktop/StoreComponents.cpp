/*
 * Keeps one process-wide store service behind a mutex and drives a lockup view through its load.
 * Setting a request clears the old lockup, tells the delegate that the load began, then gives the
 * service a completion that stores the answer and reports success or failure. With no service
 * installed the same completion runs at once, so the delegate hears a begin followed by a failure.
 * The view's fields are guarded by its own mutex, which is released before the delegate or the
 * service is called.
 */
#include "Outside/Desktop/StoreComponents.h"

namespace outside::desktop {

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a reference to the pointer itself, so callers must hold sharedMutex() for as long as
// they use it.
std::shared_ptr<StoreComponentsService>& sharedService() {
    static std::shared_ptr<StoreComponentsService> service;
    return service;
}

Error unavailable() {
    return Error(kStoreComponentsErrorDomain, kStoreComponentsUnavailableError,
                 {{std::string(ErrorKey::localizedDescription), Value(std::string("The store is not available."))}});
}

}  // namespace

StoreComponentsService::~StoreComponentsService() = default;

// Returns a copy, so a caller's service stays alive even if setShared() replaces it meanwhile.
std::shared_ptr<StoreComponentsService> StoreComponentsService::shared() {
    std::lock_guard lock(sharedMutex());
    return sharedService();
}

void StoreComponentsService::setShared(std::shared_ptr<StoreComponentsService> service) {
    std::lock_guard lock(sharedMutex());
    sharedService() = std::move(service);
}

void StoreLockupViewGroup::lockupRequestForBundleIdentifier(const std::string& bundleIdentifier, const StoreLockupContext& context,
                                                            std::function<void(Result<StoreLockupRequest>)> completion) const {
    auto service = StoreComponentsService::shared();
    // Here the completion runs on the caller's thread, before this method returns.
    if (!service) return completion(unavailable());
    service->lockupRequestForBundleIdentifier(bundleIdentifier, context, std::move(completion));
}

void StoreLockupView::setSize(StoreLockupSize size) {
    std::lock_guard lock(mutex_);
    size_ = size;
}

StoreLockupSize StoreLockupView::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void StoreLockupView::setDelegate(const std::shared_ptr<StoreLockupViewDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

std::shared_ptr<StoreLockupViewDelegate> StoreLockupView::delegate() const {
    std::lock_guard lock(mutex_);
    // Null when no delegate was set or it has gone; otherwise the result keeps it alive through
    // the callback.
    return delegate_.lock();
}

void StoreLockupView::setGroup(std::shared_ptr<const StoreLockupViewGroup> group) {
    std::lock_guard lock(mutex_);
    group_ = std::move(group);
}

std::shared_ptr<const StoreLockupViewGroup> StoreLockupView::group() const {
    std::lock_guard lock(mutex_);
    return group_;
}

// Needs a request but no finished load, so a press works while the lockup is still loading.
bool StoreLockupView::accessibilityPerformPress() {
    auto request = this->request();
    auto service = StoreComponentsService::shared();
    if (!request || !service) return false;
    service->openProduct(*request);
    return true;
}

StoreLockupRequestPtr StoreLockupView::request() const {
    std::lock_guard lock(mutex_);
    return request_;
}

std::optional<StoreLockup> StoreLockupView::lockup() const {
    std::lock_guard lock(mutex_);
    return lockup_;
}

StoreAppState StoreLockupView::appState() const {
    std::lock_guard lock(mutex_);
    return appState_;
}

void StoreLockupView::setRequest(StoreLockupRequestPtr request) {
    {
        std::lock_guard lock(mutex_);
        request_ = request;
        // Cleared under the same lock, so whoever sees the new request can't then read the
        // previous app's lockup.
        lockup_.reset();
    }
    // A null request only empties the view; a load still running is dropped when its answer comes.
    if (!request) return;
    auto self = shared_from_this();
    // Must come before the service is asked, since an answer given inside loadLockup would
    // otherwise be reported before the begin.
    if (auto delegate = this->delegate()) delegate->lockupViewDidBeginRequest(self);
    auto service = StoreComponentsService::shared();
    // Requests are compared by pointer: if A is replaced by B, A's answer finds B and ends without
    // a word to the delegate.
    auto finish = [self, request](Result<StoreLockup> loaded) {
        {
            std::lock_guard lock(self->mutex_);
            // A later request replaced this one: its answer is not this view's any more.
            if (self->request_ != request) return;
            if (loaded.ok()) self->lockup_ = loaded.value();
        }
        auto delegate = self->delegate();
        if (!delegate) return;
        if (loaded.ok()) {
            delegate->lockupViewDidFinishRequest(self);
        } else {
            delegate->lockupViewDidFailRequestWithError(self, loaded.error());
        }
    };
    if (!service) return finish(unavailable());
    service->loadLockup(*request, std::move(finish));
}

void StoreLockupView::setAppState(StoreAppState state) {
    {
        std::lock_guard lock(mutex_);
        // Repeating a state is silent: installing set twice is reported once.
        if (appState_ == state) return;
        appState_ = state;
    }
    if (auto delegate = this->delegate()) delegate->lockupViewAppStateDidChange(shared_from_this(), state);
}

}  // namespace outside::desktop
