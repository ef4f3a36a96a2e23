// The system's default network path: the interfaces traffic leaves by now, the preferred one
// first. The shared default evaluator reads the kernel's default route (the interface of the
// route to 0.0.0.0/0 with the lowest metric, from /proc/net/route) and the interface's kind
// (loopback, Wi-Fi when it has wireless extensions, wired Ethernet, else other). It reads the
// path when it is made and again on `refresh`; a system report of a new path (or a test) goes
// through `setPath`.
//
// Observers of the path get the old and the new path on every change, on the queue they name;
// with `initial` they first get (none, current) at once, the report that has no old path.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Observable.h"

namespace outside::desktop {

enum class NetworkInterfaceType : std::int64_t { other = 0, wifi = 1, cellular = 2, wiredEthernet = 3, loopback = 4 };

struct NetworkInterface {
    NetworkInterfaceType type = NetworkInterfaceType::other;
    std::string name;
    bool operator==(const NetworkInterface&) const = default;
};

struct NetworkPath {
    std::vector<NetworkInterface> availableInterfaces;
    bool operator==(const NetworkPath&) const = default;
};

class NetworkPathEvaluator {
public:
    using PathObserver = std::function<void(const std::optional<NetworkPath>& oldPath, const std::optional<NetworkPath>& newPath)>;

    static NetworkPathEvaluator& sharedDefaultEvaluator();

    // Starts with `path`; the shared one starts with the kernel's.
    explicit NetworkPathEvaluator(std::optional<NetworkPath> path);

    std::optional<NetworkPath> path() const { return path_.get(); }
    void setPath(std::optional<NetworkPath> path) { path_.set(std::move(path)); }
    // Reads the kernel's default route again.
    void refresh();

    [[nodiscard]] Subscription observePath(bool initial, dispatch::QueuePtr queue, PathObserver observer);

    // The path of the kernel's default route; none when there is no default route.
    static std::optional<NetworkPath> readSystemPath();

private:
    Observable<std::optional<NetworkPath>> path_;
};

}  // namespace outside::desktop
