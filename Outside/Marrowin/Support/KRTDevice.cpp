#include "Outside/Marrowin/Support/KRTDevice.h"

#include <string_view>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"

KRTDevice& KRTDevice::currentDevice() {
    static auto* device = new KRTDevice(outside::xdg::dataHome() / "lumora" / "device-identifier", "/sys/class/dmi/id/product_serial");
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

std::optional<std::string> KRTDevice::serialNumber() {
    std::lock_guard lock(mutex_);
    if (serialNumber_) return *serialNumber_;
    std::optional<std::string> read;
    // System files report a whole page as their size, whatever they hold.
    if (!serialNumberFile_.empty())
        if (auto data = outside::readFile(serialNumberFile_, 4096)) {
            std::string text(reinterpret_cast<const char*>(data->data()), data->size());
            const auto first = text.find_first_not_of(" \t\r\n");
            const auto last = text.find_last_not_of(" \t\r\n");
            if (first != std::string::npos) read = text.substr(first, last - first + 1);
        }
    serialNumber_ = read;
    return read;
}
