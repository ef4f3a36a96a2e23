#include "Outside/Marrowin/Support/KRTDevice.h"

#include <string_view>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"

KRTDevice& KRTDevice::currentDevice() {
    static auto* device = new KRTDevice(outside::xdg::dataHome() / "lumora" / "device-identifier");
    return *device;
}

std::string KRTDevice::userUniqueDeviceIdentifier() {
    std::lock_guard lock(mutex_);
    if (identifier_) return *identifier_;
    if (auto data = outside::readFile(file_, 64)) {
        const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
        if (auto uuid = outside::UUID::fromString(text)) {
            identifier_ = uuid->uuidString();
            return *identifier_;
        }
    }
    identifier_ = outside::UUID::random().uuidString();
    if (outside::createDirectories(file_.parent_path())) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(identifier_->data());
        (void)outside::writeFileAtomically(file_, {bytes, identifier_->size()});
    }
    return *identifier_;
}
