// A link-filtering table held in memory and replaced by its owner: the parameter source of
// tests, fuzzers and benchmarks (programs clean links against the resources interface).
// Waiting never blocks; a request completes on the main queue with the error set by
// setRequestError (none by default) and leaves the table as it is.
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>

#include "Cloakwise/LinkFilteringDataSource.h"

namespace Cloakwise {

class FixedLinkFilteringData final : public LinkFilteringDataSource {
public:
    FixedLinkFilteringData() = default;
    explicit FixedLinkFilteringData(ScopedQueryParameters table);

    void setTable(std::optional<ScopedQueryParameters> table);
    void setRequestError(std::optional<outside::Error> error);

    void doWithCachedLinkFilteringData(const std::function<void(const ScopedQueryParameters*)>& body) override;
    void waitForCachedLinkFilteringData() override {}
    void requestLinkFilteringData(std::function<void(std::optional<outside::Error>)> completion) override;

private:
    std::mutex mutex_;
    std::optional<ScopedQueryParameters> table_;
    std::optional<outside::Error> requestError_;
};

}  // namespace Cloakwise
