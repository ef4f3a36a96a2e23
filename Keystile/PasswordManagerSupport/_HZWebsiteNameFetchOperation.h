// One unit of the website name provider's queue: fetches the name of one domain, hands the
// result to the provider and finishes when the provider says so. It can be cancelled, which
// cancels the fetch in flight and finishes it at once.
//
// ready -> executing (start) -> finished (the provider answered, the provider is gone, or
// cancelled). Changes of "isExecuting", "isFinished" and "isCancelled" are announced to the
// observer (before and after each change), which is what a queue watches to start the next
// operation; finishing twice announces nothing the second time.
//
// Thread-safe: start and cancel may come from any thread; the flags are guarded by the
// operation's own recursive lock (held while announcing); the fetch and the cancellation of its
// request run on the operation's serial queue; the provider may answer on any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Keystile/PasswordManagerSupport/_HZWebsiteNameFetching.h"
#include "Outside/Dispatch/Queue.h"

class KRTPasswordManagerWebsiteMetadataEntry;

class _HZWebsiteNameFetchOperation : public std::enable_shared_from_this<_HZWebsiteNameFetchOperation> {
public:
    // (key, true) before a change of that key, (key, false) after it.
    using ChangeObserver = std::function<void(std::string_view key, bool prior)>;

    static std::shared_ptr<_HZWebsiteNameFetchOperation> initWithDomain(std::string domain,
                                                                        std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry> metadataEntry,
                                                                        std::weak_ptr<_HZWebsiteNameFetching> provider);

    const std::string& domain() const { return domain_; }
    const std::string& name() const { return domain_; }
    const std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry>& metadataEntry() const { return metadataEntry_; }
    bool isAsynchronous() const { return true; }
    bool isReady() const { return true; }
    bool isCancelled() const;
    bool isExecuting() const;
    bool isFinished() const;
    const std::string& queueLabel() const { return queue_->label(); }
    void setChangeObserver(ChangeObserver observer);

    void start();
    void cancel();
    std::string debugDescription() const;

private:
    _HZWebsiteNameFetchOperation(std::string domain, std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry> metadataEntry,
                                 std::weak_ptr<_HZWebsiteNameFetching> provider);
    void _run();
    // Called with lock_ held.
    void _finish();
    void announce(std::string_view key, bool prior) const;

    const std::string domain_;
    const std::shared_ptr<const KRTPasswordManagerWebsiteMetadataEntry> metadataEntry_;
    const std::weak_ptr<_HZWebsiteNameFetching> provider_;
    outside::dispatch::QueuePtr queue_;
    mutable std::recursive_mutex lock_;
    // Guarded by lock_. Once finished, never executing again.
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    ChangeObserver observer_;
    // Only on queue_: the fetch in flight, not kept alive by the operation.
    std::weak_ptr<KRTAsynchronousRequest> request_;
};
