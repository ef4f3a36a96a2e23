/*
 * Runs one cancellable name fetch as a small state machine whose three flags change under a lock,
 * while the fetch itself runs on a private serial queue. Starting marks the operation as executing
 * and queues the run, which asks the provider for the name and passes the answer back to it
 * together with a closure that finishes the operation. A vanished provider, an answer and a
 * cancellation all end in the same finishing step, which may therefore be reached more than once.
 */
#include "Keystile/PasswordManagerSupport/_HZWebsiteNameFetchOperation.h"

#include <cstdio>

namespace {

// The address in the label tells apart the queues of operations that are alive at the same time.
std::string queueLabelFor(const void* operation) {
    char label[96];
    std::snprintf(label, sizeof label, "com.zantic.Marrowin.%s.%p", "_HZWebsiteNameFetchOperation", operation);
    return label;
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

}  // namespace

// The object must be owned by a shared pointer from the outset, because starting, running and
// cancelling all call shared_from_this.
std::shared_ptr<_HZWebsiteNameFetchOperation> _HZWebsiteNameFetchOperation::initWithDomain(
    std::string domain, std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry> metadataEntry,
    std::weak_ptr<_HZWebsiteNameFetching> provider) {
    return std::shared_ptr<_HZWebsiteNameFetchOperation>(
        new _HZWebsiteNameFetchOperation(std::move(domain), std::move(metadataEntry), std::move(provider)));
}

_HZWebsiteNameFetchOperation::_HZWebsiteNameFetchOperation(std::string domain,
                                                           std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry> metadataEntry,
                                                           std::weak_ptr<_HZWebsiteNameFetching> provider)
    : domain_(std::move(domain)), metadataEntry_(std::move(metadataEntry)), provider_(std::move(provider)),
      queue_(outside::dispatch::Queue::makeSerial(queueLabelFor(this))) {}

bool _HZWebsiteNameFetchOperation::isCancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

bool _HZWebsiteNameFetchOperation::isExecuting() const {
    std::lock_guard lock(lock_);
    return executing_;
}

bool _HZWebsiteNameFetchOperation::isFinished() const {
    std::lock_guard lock(lock_);
    return finished_;
}

void _HZWebsiteNameFetchOperation::setChangeObserver(ChangeObserver observer) {
    std::lock_guard lock(lock_);
    observer_ = std::move(observer);
}

// Runs the observer on the calling thread with the lock held, so a slow observer delays every
// reader of the flags on other threads.
void _HZWebsiteNameFetchOperation::announce(std::string_view key, bool prior) const {
    if (observer_) observer_(key, prior);
}

void _HZWebsiteNameFetchOperation::start() {
    {
        std::lock_guard lock(lock_);
        if (cancelled_) {
            // Cancelling has already finished the operation, so this announces nothing and no run
            // is queued.
            _finish();
            return;
        }
        announce("isExecuting", true);
        executing_ = true;
        announce("isExecuting", false);
    }
    // The queued block owns the operation, so it stays alive until the run has begun and returned,
    // even if the caller lets go.
    auto self = shared_from_this();
    queue_->async([self] { self->_run(); });
}

void _HZWebsiteNameFetchOperation::_run() {
    if (isCancelled()) return;  // the cancellation has finished the operation already
    auto provider = provider_.lock();
    if (!provider) {
        std::lock_guard lock(lock_);
        _finish();
        return;
    }
    // Weak references keep a pending fetch from prolonging either object's life. If the operation
    // is gone when the answer comes, the answer is dropped.
    std::weak_ptr<_HZWebsiteNameFetchOperation> weak = shared_from_this();
    std::weak_ptr<_HZWebsiteNameFetching> weakProvider = provider;
    request_ = provider->fetchWebsiteNameForDomain(domain_, [weak, weakProvider](std::optional<std::string> name) {
        auto self = weak.lock();
        auto provider = weakProvider.lock();
        if (!self) return;
        // Holds the operation strongly, so a provider may store this and call it later.
        auto finish = [self] {
            std::lock_guard lock(self->lock_);
            self->_finish();
        };
        // A late answer after a cancellation still reaches the provider; finishing again is a no-op.
        if (provider) {
            provider->fetchOperationFinishedWithResult(*self, std::move(name), finish);
        } else {
            finish();
        }
    });
}

void _HZWebsiteNameFetchOperation::cancel() {
    {
        std::lock_guard lock(lock_);
        if (cancelled_) return;
        announce("isCancelled", true);
        cancelled_ = true;
        announce("isCancelled", false);
        _finish();
    }
    // The serial queue puts this after a run already under way, so it sees the request that run
    // stored. If the run has yet to begin, it returns early and there is nothing to cancel.
    auto self = shared_from_this();
    queue_->async([self] {
        if (auto request = self->request_.lock()) request->cancel();
        self->request_.reset();
    });
}

// Needs the lock held. Both flags change between the outer and inner announcements, so no observer
// is told of a half-made change. An executing operation gives four announcements, one cancelled
// before its start gives two, and a repeated call gives none.
void _HZWebsiteNameFetchOperation::_finish() {
    const bool announceFinished = !finished_;
    const bool announceExecuting = executing_;
    if (announceFinished) announce("isFinished", true);
    if (announceExecuting) announce("isExecuting", true);
    executing_ = false;
    finished_ = true;
    if (announceExecuting) announce("isExecuting", false);
    if (announceFinished) announce("isFinished", false);
}

std::string _HZWebsiteNameFetchOperation::debugDescription() const {
    std::lock_guard lock(lock_);
    char text[512];
    // A long domain is cut off at the buffer's size, losing the flags after it.
    std::snprintf(text, sizeof text, "<%s: %p; name = %s, isFinished = %s; isReady = %s; isCancelled = %s; isExecuting = %s >",
                  "_HZWebsiteNameFetchOperation", static_cast<const void*>(this), domain_.c_str(), yesNo(finished_), yesNo(true),
                  yesNo(cancelled_), yesNo(executing_));
    return text;
}
