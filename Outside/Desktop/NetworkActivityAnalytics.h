// The system's network-activity analytics service: per application, the network domains it
// contacted and when. A client reaches it through three system libraries, loaded on first
// use, that export a workspace class (a session with the service's endpoint), a usage feed
// class (the feed of one workspace, which takes actions on the recorded domains) and the
// string constants of the endpoint name and of the action's option keys.
//
// This system has no such service: the loader answers none, as on a system where the
// libraries are missing. Tests install libraries of their own.
//
// Thread-safe. Replies run on a thread of the service's choosing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

namespace outside::desktop::netactivity {

class UsageFeed {
public:
    virtual ~UsageFeed() = default;
    // Submits an action on the recorded network domains. True when the service took the
    // request; its outcome reaches `reply` later (an error, or none).
    virtual bool performNetworkDomainsAction(const Value::Dictionary& options,
                                             std::function<void(std::optional<Error>)> reply) = 0;
};

class Workspace {
public:
    virtual ~Workspace() = default;
};

// What the libraries export, as far as it could be bound: a class or constant the libraries
// lack is empty.
struct Libraries {
    std::function<std::shared_ptr<Workspace>(const std::string& endpointName)> makeWorkspace;
    std::function<std::shared_ptr<UsageFeed>(const std::shared_ptr<Workspace>&)> makeUsageFeed;
    std::optional<std::string> endpointName;
    std::optional<std::string> clearHistoryKey;
    std::optional<std::string> bundleIdentifiersKey;
    std::optional<std::string> startDateKey;
    std::optional<std::string> endDateKey;
};

// Loads the three libraries and binds their exports; none when any library is missing. Each
// call loads anew: callers keep what they got.
std::optional<Libraries> loadLibraries();

// What loadLibraries answers from now on (tests); an empty loader restores the system's.
void setLibrariesLoader(std::function<std::optional<Libraries>()> loader);

}  // namespace outside::desktop::netactivity
