#include "Outside/Velloway/ForYou/KRTCloudTabStore.h"

void KRTCloudTabStore::setSyncedCloudTabDevicesWithDictionaryRepresentations(const outside::Value::Array& devices) {
    std::vector<KRTCloudTabDevice> made;
    for (const auto& value : devices) {
        const auto* name = value.find("DeviceName");
        if (!name || !name->asString() || name->asString()->empty()) continue;
        KRTCloudTabDevice device{*name->asString(), *name->asString(), {}};
        if (const auto* tabs = value.find("Tabs"); tabs && tabs->asArray()) {
            for (const auto& tab : *tabs->asArray()) {
                const auto* urlString = tab.find("URL");
                if (!urlString || !urlString->asString()) continue;
                auto url = outside::URL::parse(*urlString->asString());
                if (!url) continue;
                const auto* title = tab.find("Title");
                device.tabs.push_back({title && title->asString() ? *title->asString() : std::string(), *url});
            }
        }
        made.push_back(std::move(device));
    }
    devices_ = std::move(made);
}
