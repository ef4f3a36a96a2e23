// The system's privacy proxy client: the user's tier (2 is the cloud subscriber tier), the
// traffic classes routed through the proxy (a bit field), the account type and the service's
// status with one entry per kind of network. Every request answers once, on the queue passed
// in.
//
// The client class lives in a platform library that is bound on first use. This system has
// none: `makePrivacyProxyClient` then gives a client that answers every request with a
// failure, so whoever waits for an answer still gets one. Tests install a client of their own.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop {

// Kinds of network a status entry is for.
inline constexpr std::int64_t kPrivacyProxyNetworkTypeWiFi = 1;
inline constexpr std::int64_t kPrivacyProxyNetworkTypeCellular = 2;
inline constexpr std::int64_t kPrivacyProxyNetworkTypeWired = 3;

struct PrivacyProxyNetworkStatus {
    std::int64_t networkType = 0;
    std::string networkName;  // for wired networks: the interface's name
    std::uint64_t status = 0;  // 1: the proxy is active there
    bool operator==(const PrivacyProxyNetworkStatus&) const = default;
};

struct PrivacyProxyServiceStatus {
    std::uint64_t serviceStatus = 0;  // 1: the service is active
    std::vector<PrivacyProxyNetworkStatus> networkStatuses;
};

// The error domain of the client that stands in for a missing platform library.
inline constexpr const char* kPrivacyProxyClientErrorDomain = "outside.desktop.PrivacyProxyClient";

class PrivacyProxyClient {
public:
    using Completion = std::function<void(std::optional<Error>)>;
    template <typename T>
    using Answer = std::function<void(T, std::optional<Error>)>;

    virtual ~PrivacyProxyClient() = default;

    virtual void setUserTier(std::uint64_t tier, dispatch::QueuePtr queue, Completion completion) = 0;
    // Replaces the bits of `mask` with those of `bits`.
    virtual void setTrafficState(std::uint64_t mask, std::uint64_t bits, dispatch::QueuePtr queue, Completion completion) = 0;
    virtual void getUserTier(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) = 0;
    virtual void getTrafficState(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) = 0;
    // Not every client offers the account type.
    virtual bool offersAccountType() const = 0;
    virtual void getAccountType(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) = 0;
    virtual void getServiceStatus(dispatch::QueuePtr queue, Answer<std::optional<PrivacyProxyServiceStatus>> answer) = 0;
};

// The platform's client when its library could be bound, else one that fails every request.
std::shared_ptr<PrivacyProxyClient> makePrivacyProxyClient();

// What makePrivacyProxyClient makes from now on (tests); an empty factory restores the system's.
void setPrivacyProxyClientFactory(std::function<std::shared_ptr<PrivacyProxyClient>()> factory);

}  // namespace outside::desktop
