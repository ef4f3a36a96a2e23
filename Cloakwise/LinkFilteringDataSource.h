// Where link-tracking removal finds its parameter table: the scoped query parameters of the
// "QUERY_PARAM" list (parameter name -> the domains and paths it is limited to), cached by
// whoever fetches the list. The resources interface keeps the process-wide cache; a fixed
// table (FixedLinkFilteringData) serves tests, fuzzers and benchmarks.
//
// Implementations are thread-safe: the table is read only inside doWithCachedLinkFilteringData,
// under the implementation's lock, and replaced under the same lock, so a reader never sees a
// half-built table.
#pragma once

#include <functional>
#include <optional>

#include "Cloakwise/ScopedQueryParameters.h"
#include "Outside/Base/Error.h"

namespace Cloakwise {

class LinkFilteringDataSource {
public:
    virtual ~LinkFilteringDataSource() = default;

    // Calls `body` with the cached table (null when there is none) while holding the lock.
    // `body` must not call back into the source.
    virtual void doWithCachedLinkFilteringData(const std::function<void(const ScopedQueryParameters*)>& body) = 0;
    // Fills the cache when it is absent or empty; may block the caller for a bounded time.
    virtual void waitForCachedLinkFilteringData() = 0;
    // Fetches the list anew (not waiting for pending updates), replaces the cache on success,
    // then calls `completion` on the main queue with the error, if any.
    virtual void requestLinkFilteringData(std::function<void(std::optional<outside::Error>)> completion) = 0;
};

}  // namespace Cloakwise
