// What a website name fetch operation asks of the provider that queues it: the fetch of one
// domain's name (a cancellable request), and the hand-over of what the fetch found, after which
// the provider calls the completion. Providers implement both; the operation holds its provider
// weakly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Marrowin/Support/KRTAsynchronousRequest.h"

class _HZWebsiteNameFetchOperation;

class _HZWebsiteNameFetching {
public:
    virtual ~_HZWebsiteNameFetching() = default;
    // Starts fetching the display name of `domain`; the completion gets the name or nothing.
    virtual std::shared_ptr<KRTAsynchronousRequest> fetchWebsiteNameForDomain(const std::string& domain,
                                                                              std::function<void(std::optional<std::string>)> completion) = 0;
    virtual void fetchOperationFinishedWithResult(_HZWebsiteNameFetchOperation& operation, std::optional<std::string> result,
                                                  std::function<void()> completion) = 0;
};
