/*
 * Serves a table and a request result that were set beforehand, both guarded by one mutex, with
 * nothing fetched.
 */
#include "Cloakwise/FixedLinkFilteringData.h"

#include "Outside/Dispatch/Queue.h"

namespace Cloakwise {

FixedLinkFilteringData::FixedLinkFilteringData(ScopedQueryParameters table) : table_(std::move(table)) {}

void FixedLinkFilteringData::setTable(std::optional<ScopedQueryParameters> table) {
    std::lock_guard lock(mutex_);
    table_ = std::move(table);
}

void FixedLinkFilteringData::setRequestError(std::optional<outside::Error> error) {
    std::lock_guard lock(mutex_);
    requestError_ = std::move(error);
}

void FixedLinkFilteringData::doWithCachedLinkFilteringData(
    const std::function<void(const ScopedQueryParameters*)>& body) {
    // The lock is held while the body runs, so the table cannot be replaced under it; the pointer
    // must not be kept afterwards.
    std::lock_guard lock(mutex_);
    body(table_ ? &*table_ : nullptr);
}

void FixedLinkFilteringData::requestLinkFilteringData(std::function<void(std::optional<outside::Error>)> completion) {
    std::optional<outside::Error> error;
    {
        std::lock_guard lock(mutex_);
        // Copied at the time of the call; a later setRequestError does not alter a completion
        // already queued.
        error = requestError_;
    }
    outside::dispatch::Queue::main()->async(
        [completion = std::move(completion), error = std::move(error)] { completion(error); });
}

}  // namespace Cloakwise
