#include "Lockwell/SharedComponents/VXConfirmOpeningManyWindows.h"

#include <memory>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Dispatch/Queue.h"

namespace {

// Opens one window, then schedules the next after the pause; each step holds the rest.
void openFrom(std::size_t index, std::size_t count, std::shared_ptr<const std::function<void(std::size_t)>> openAt) {
    if (index >= count) return;
    (*openAt)(index);
    // The pause follows every window, the last one included, before the sequence ends.
    outside::dispatch::Queue::main()->after(VXOpenWindowsInterval, [index, count, openAt] { openFrom(index + 1, count, openAt); });
}

}  // namespace

void VXOpenWindowsOneByOne(std::size_t count, std::function<void(std::size_t index)> openAt) {
    if (count == 0 || !openAt) return;
    auto shared = std::make_shared<const std::function<void(std::size_t)>>(std::move(openAt));
    outside::dispatch::Queue::main()->async([count, shared] { openFrom(0, count, shared); });
}

std::string VXConfirmOpeningManyWindowsTitle(VXConfirmOpeningManyWindowsItemKind kind, std::size_t count) {
    const auto n = static_cast<std::uint64_t>(count);
    if (kind == VXConfirmOpeningManyWindowsItemKind::items) {
        return VXLocalizedPluralString("Are you sure you want to open %lu items?", "%#@count@",
                                       {{"count", n, "Are you sure you want to open %lu item?", "Are you sure you want to open %lu items?"}});
    }
    return wifiNetworksOpeningQuestion(count);
}

std::string wifiNetworksOpeningQuestion(std::size_t count) {
    const auto n = static_cast<std::uint64_t>(count);
    if (outside::deviceCapability("wapi")) {
        return VXLocalizedPluralString("Are you sure you want to open %lu WLANs?", "%#@count@",
                                       {{"count", n, "Are you sure you want to open %lu WLAN?", "Are you sure you want to open %lu WLANs?"}});
    }
    return VXLocalizedPluralString("Are you sure you want to open %lu Wi-Fi networks?", "%#@count@",
                                   {{"count", n, "Are you sure you want to open %lu Wi-Fi network?",
                                     "Are you sure you want to open %lu Wi-Fi networks?"}});
}

std::string VXConfirmOpeningManyWindowsMessage(VXConfirmOpeningManyWindowsItemKind kind) {
    if (kind == VXConfirmOpeningManyWindowsItemKind::items) return VXLocalizedString("Each item opens in a separate window.");
    return outside::deviceCapability("wapi") ? VXLocalizedString("Each WLAN opens in a separate window.")
                                             : VXLocalizedString("Each Wi-Fi network opens in a separate window.");
}

std::string VXConfirmOpeningManyWindowsCancelTitle() { return VXLocalizedString("Cancel"); }

std::string VXConfirmOpeningManyWindowsOpenTitle() { return VXLocalizedString("Open", "Open (Open many windows confirmation)"); }
