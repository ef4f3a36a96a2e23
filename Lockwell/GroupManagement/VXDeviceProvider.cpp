#include "Lockwell/GroupManagement/VXDeviceProvider.h"

#include <cerrno>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"

namespace {

const outside::Value* member(const outside::Value& object, const char* key) {
    const auto* dictionary = object.asDictionary();
    if (!dictionary) return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr const char* kErrorDomain = "com.zantic.Lockwell.VXDeviceProvider";

outside::Error malformed(std::string why) {
    return outside::Error::withDescription(kErrorDomain, 1, "devices: " + std::move(why));
}

outside::Result<std::shared_ptr<VXDeviceSharingAvailability>> readDevices() {
    auto data = outside::readFile(VXDeviceProvider::devicesFile(), kMaxFileBytes);
    if (!data) {
        if (data.error().is(outside::kPOSIXErrorDomain, ENOENT)) return std::make_shared<VXDeviceSharingAvailability>(std::vector<VXDevice>{}, std::vector<VXDevice>{});
        return data.error();
    }
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                                       outside::DecodeLimits{.maxDepth = 4, .maxInputBytes = kMaxFileBytes});
    if (!value) return value.error();
    const auto* devices = member(*value, "devices");
    if (!devices || !devices->asArray()) return malformed("no device list");
    std::vector<VXDevice> available, unavailable;
    for (const auto& entry : *devices->asArray()) {
        if (!entry.asDictionary()) return malformed("a device is not an object");
        auto text = [&entry](const char* key) {
            const auto* v = member(entry, key);
            return v && v->asString() ? *v->asString() : std::string();
        };
        VXDevice device{text("deviceName"), text("operatingSystemName"), text("operatingSystemVersion"), text("deviceImageSymbolName")};
        const auto* supports = member(entry, "supportsSharing");
        (supports && supports->asBool() && *supports->asBool() ? available : unavailable).push_back(std::move(device));
    }
    return std::make_shared<VXDeviceSharingAvailability>(std::move(available), std::move(unavailable));
}

}  // namespace

std::filesystem::path VXDeviceProvider::devicesFile() { return outside::xdg::dataHome() / "lumora" / "vendor-accounts" / "devices.json"; }

void VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability(Completion completion) {
    outside::dispatch::Queue::global()->async([completion = std::move(completion)] {
        auto devices = readDevices();
        if (!completion) return;
        if (devices) completion(*devices, std::nullopt);
        else completion(nullptr, devices.error());
    });
}
