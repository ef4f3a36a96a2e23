// One of the person's other devices with the tabs it has open. Devices are compared by
// identity: two devices may share a name.
//
// Immutable once made; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/CloudTabs/KRTCloudTabItem.h"

class KRTCloudTabProvider {
public:
    KRTCloudTabProvider(std::string name, std::string disambiguatedName, std::string deviceTypeIdentifier,
                        std::vector<std::shared_ptr<const KRTCloudTabItem>> tabs, std::optional<std::string> uuid = std::nullopt)
        : name_(std::move(name)),
          disambiguatedName_(std::move(disambiguatedName)),
          deviceTypeIdentifier_(std::move(deviceTypeIdentifier)),
          tabs_(std::move(tabs)),
          uuid_(std::move(uuid)) {}

    const std::string& name() const { return name_; }
    // The name with what tells it from another device of the same name.
    const std::string& disambiguatedName() const { return disambiguatedName_; }
    // A uniform type identifier of the kind of device ("com.zantic.computer.laptop").
    const std::string& deviceTypeIdentifier() const { return deviceTypeIdentifier_; }
    const std::vector<std::shared_ptr<const KRTCloudTabItem>>& tabs() const { return tabs_; }
    // The device's identifier, when the sync service gave one.
    const std::optional<std::string>& uuid() const { return uuid_; }

private:
    std::string name_;
    std::string disambiguatedName_;
    std::string deviceTypeIdentifier_;
    std::vector<std::shared_ptr<const KRTCloudTabItem>> tabs_;
    std::optional<std::string> uuid_;
};

using KRTCloudTabProviderPtr = std::shared_ptr<const KRTCloudTabProvider>;
