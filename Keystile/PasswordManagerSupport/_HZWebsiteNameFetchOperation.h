// One unit of the website name provider's queue: asks the provider's class to fetch the name of
// one domain, hands the result to the provider and finishes when the provider says so. It can
// be cancelled, which cancels the fetch in flight and finishes it at once.
//
// ready -> executing (start) -> finished (the provider answered, the provider is gone, or
// cancelled). Changes of "isExecuting", "isFinished" and "isCancelled" are announced to the
// observer (before and after each change), which is what a queue watches to start the next
// operation; finishing twice announces nothing the second time.
//
// The operation is written over the provider class it serves (_HZWebsiteNameProvider in the
// program; tests use one of their own): it holds its provider weakly, fetches through the
// class's fetchWebsiteNameForDomain(domain, completion) and hands the result to the provider's
// fetchOperationFinishedWithResult(operation, result, completion).
//
// It is one of the platform's operations (outside::dispatch::Operation): a queue may hold it as one.
//
// Thread-safe: start and cancel may come from any thread; the flags are guarded by the
// operation's own recursive lock (held while announcing); the fetch and the cancellation of its
// request run on the operation's serial queue; the provider may answer on any thread.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Dispatch/Operation.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTAsynchronousRequest.h"

class KRTPasswordManagerWebsiteMetadataEntry;

template <typename Provider>
class _HZWebsiteNameFetchOperationOf : public outside::dispatch::Operation,
                                      public std::enable_shared_from_this<_HZWebsiteNameFetchOperationOf<Provider>> {
public:
    // (key, true) before a change of that key, (key, false) after it.
    using ChangeObserver = outside::dispatch::Operation::ChangeObserver;

    static std::shared_ptr<_HZWebsiteNameFetchOperationOf> initWithDomain(std::string domain,
                                                                          std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry> metadataEntry,
                                                                          std::weak_ptr<Provider> provider) {
        return std::shared_ptr<_HZWebsiteNameFetchOperationOf>(
            new _HZWebsiteNameFetchOperationOf(std::move(domain), std::move(metadataEntry), std::move(provider)));
    }

    const std::string& domain() const { return domain_; }
    const std::string& name() const { return domain_; }
    const std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry>& metadataEntry() const { return metadataEntry_; }
    bool isAsynchronous() const override { return true; }
    bool isReady() const { return true; }
    bool isCancelled() const {
        std::lock_guard lock(lock_);
        return cancelled_;
    }
    bool isExecuting() const override {
        std::lock_guard lock(lock_);
        return executing_;
    }
    bool isFinished() const override {
        std::lock_guard lock(lock_);
        return finished_;
    }
    const std::string& queueLabel() const { return queue_->label(); }
    // Under the operation's lock, as every announcement is made.
    void setChangeObserver(ChangeObserver observer) {
        std::lock_guard lock(lock_);
        outside::dispatch::Operation::setChangeObserver(std::move(observer));
    }

    void start() override {
        {
            std::lock_guard lock(lock_);
            if (cancelled_) {
                _finish();
                return;
            }
            announce("isExecuting", true);
            executing_ = true;
            announce("isExecuting", false);
        }
        auto self = this->shared_from_this();
        queue_->async([self] { self->_run(); });
    }

    void cancel() override {
        {
            std::lock_guard lock(lock_);
            if (cancelled_) return;
            announce("isCancelled", true);
            cancelled_ = true;
            outside::dispatch::Operation::cancel();
            announce("isCancelled", false);
            _finish();
        }
        auto self = this->shared_from_this();
        queue_->async([self] {
            if (auto request = self->request_.lock()) request->cancel();
            self->request_.reset();
        });
    }

    std::string debugDescription() const {
        std::lock_guard lock(lock_);
        char text[512];
        std::snprintf(text, sizeof text, "<%s: %p; name = %s, isFinished = %s; isReady = %s; isCancelled = %s; isExecuting = %s >",
                      "_HZWebsiteNameFetchOperation", static_cast<const void*>(this), domain_.c_str(), yesNo(finished_), yesNo(true),
                      yesNo(cancelled_), yesNo(executing_));
        return text;
    }

private:
    _HZWebsiteNameFetchOperationOf(std::string domain, std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry> metadataEntry,
                                   std::weak_ptr<Provider> provider)
        : domain_(std::move(domain)), metadataEntry_(std::move(metadataEntry)), provider_(std::move(provider)),
          queue_(outside::dispatch::Queue::makeSerial(queueLabelFor(this))) {}

    static const char* yesNo(bool value) { return value ? "YES" : "NO"; }
    static std::string queueLabelFor(const void* operation) {
        char label[96];
        std::snprintf(label, sizeof label, "com.zantic.Marrowin.%s.%p", "_HZWebsiteNameFetchOperation", operation);
        return label;
    }

    void _run() {
        if (isCancelled()) return;  // the cancellation has finished the operation already
        if (provider_.expired()) {
            std::lock_guard lock(lock_);
            _finish();
            return;
        }
        std::weak_ptr<_HZWebsiteNameFetchOperationOf> weak = this->shared_from_this();
        std::weak_ptr<Provider> weakProvider = provider_;
        request_ = Provider::fetchWebsiteNameForDomain(domain_, [weak, weakProvider](std::optional<std::string> name) {
            auto self = weak.lock();
            if (!self) return;
            auto finish = [self] {
                std::lock_guard lock(self->lock_);
                self->_finish();
            };
            // A late answer after a cancellation still reaches the provider; finishing again is a no-op.
            if (auto provider = weakProvider.lock()) provider->fetchOperationFinishedWithResult(*self, std::move(name), finish);
            else finish();
        });
    }

    // Called with lock_ held.
    void _finish() {
        const bool announceFinished = !finished_;
        const bool announceExecuting = executing_;
        if (announceFinished) announce("isFinished", true);
        if (announceExecuting) announce("isExecuting", true);
        executing_ = false;
        finished_ = true;
        if (announceExecuting) announce("isExecuting", false);
        if (announceFinished) announce("isFinished", false);
    }

    // Called with lock_ held.
    void announce(std::string_view key, bool prior) const {
        if (prior) willChangeValueForKey(key);
        else didChangeValueForKey(key);
    }

    const std::string domain_;
    const std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry> metadataEntry_;
    const std::weak_ptr<Provider> provider_;
    outside::dispatch::QueuePtr queue_;
    mutable std::recursive_mutex lock_;
    // Guarded by lock_. Once finished, never executing again.
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    // Only on queue_: the fetch in flight, not kept alive by the operation.
    std::weak_ptr<KRTAsynchronousRequest> request_;
};

class _HZWebsiteNameProvider;
using _HZWebsiteNameFetchOperation = _HZWebsiteNameFetchOperationOf<_HZWebsiteNameProvider>;
