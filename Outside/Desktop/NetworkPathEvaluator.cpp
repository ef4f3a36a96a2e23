/*
 * Finds the interface of the kernel's default IPv4 route and publishes it as an observable path.
 * readSystemPath picks the route and typeOfInterface classifies its interface through sysfs. Both
 * refresh and setPath end in the same observable, which notifies the observers.
 */
#include "Outside/Desktop/NetworkPathEvaluator.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace outside::desktop {

namespace {

// ARPHRD_ETHER and ARPHRD_LOOPBACK of <linux/if_arp.h>, as /sys/class/net/<name>/type gives them.
constexpr int kLinkTypeEthernet = 1;
constexpr int kLinkTypeLoopback = 772;

NetworkInterfaceType typeOfInterface(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path("/sys/class/net") / name;
    std::error_code error;
    // Checked before the type number, since Wi-Fi interfaces commonly report the Ethernet type
    // too.
    if (std::filesystem::exists(folder / "wireless", error)) return NetworkInterfaceType::wifi;
    std::ifstream typeFile(folder / "type");
    int linkType = 0;
    if (!(typeFile >> linkType)) return NetworkInterfaceType::other;
    if (linkType == kLinkTypeLoopback) return NetworkInterfaceType::loopback;
    if (linkType == kLinkTypeEthernet) return NetworkInterfaceType::wiredEthernet;
    return NetworkInterfaceType::other;
}

}  // namespace

NetworkPathEvaluator& NetworkPathEvaluator::sharedDefaultEvaluator() {
    // Never deleted, so references to it stay valid during static destruction at exit.
    static NetworkPathEvaluator* shared = new NetworkPathEvaluator(readSystemPath());
    return *shared;
}

NetworkPathEvaluator::NetworkPathEvaluator(std::optional<NetworkPath> path) : path_(std::move(path)) {}

void NetworkPathEvaluator::refresh() { setPath(readSystemPath()); }

Subscription NetworkPathEvaluator::observePath(bool initial, dispatch::QueuePtr queue, PathObserver observer) {
    // Subscribes before taking the snapshot, so a change in between is not missed. The observer is
    // copied here because the initial report moves from it.
    auto subscription = path_.observe(observer, queue);
    if (initial) {
        auto current = path_.snapshot();
        auto report = [observer = std::move(observer), current] { observer(std::nullopt, *current); };
        // Without a queue, the report runs on the caller's thread before this method returns.
        if (queue) queue->async(std::move(report));
        else report();
    }
    return subscription;
}

std::optional<NetworkPath> NetworkPathEvaluator::readSystemPath() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    if (!std::getline(routes, line)) return std::nullopt;  // the header
    std::string bestName;
    long bestMetric = std::numeric_limits<long>::max();
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use;
        long metric = 0;
        std::string mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
        // A default route has destination and mask both zero, written as eight hex digits.
        if (destination != "00000000" || mask != "00000000") continue;
        // With default routes of metric 600 and 100, the second wins; on a tie the first listed
        // stays.
        if (metric < bestMetric) {
            bestMetric = metric;
            bestName = name;
        }
    }
    if (bestName.empty()) return std::nullopt;
    return NetworkPath{{NetworkInterface{typeOfInterface(bestName), bestName}}};
}

}  // namespace outside::desktop
