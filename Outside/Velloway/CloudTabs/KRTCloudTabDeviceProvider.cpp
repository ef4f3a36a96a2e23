/*
 * Keeps one list of devices per profile and tells observers when a list is replaced. One mutex
 * guards both the lists and the observers, and it is released before any observer is called.
 * Turning the sync service's dictionaries into devices is a separate static step that touches no
 * shared state; its result can then be passed to the setter.
 */
#include "Outside/Velloway/CloudTabs/KRTCloudTabDeviceProvider.h"

std::vector<KRTCloudTabProviderPtr> KRTCloudTabDeviceProvider::syncedRemoteCloudTabDevicesForProfileWithIdentifier(
    const std::string& profileIdentifier) const {
    std::lock_guard lock(mutex_);
    auto found = devicesByProfile_.find(profileIdentifier);
    // Returns a copy made under the lock, so a later replacement does not disturb a caller still
    // going through the list.
    return found == devicesByProfile_.end() ? std::vector<KRTCloudTabProviderPtr>{} : found->second;
}

void KRTCloudTabDeviceProvider::addCloudTabsObserver(const std::shared_ptr<KRTCloudTabDeviceObserving>& observer) {
    if (!observer) return;
    std::lock_guard lock(mutex_);
    // Duplicates are not filtered: an observer added twice is told twice.
    observers_.push_back(observer);
}

void KRTCloudTabDeviceProvider::setSyncedRemoteCloudTabDevices(const std::string& profileIdentifier,
                                                               std::vector<KRTCloudTabProviderPtr> devices) {
    std::vector<std::shared_ptr<KRTCloudTabDeviceObserving>> observers;
    {
        std::lock_guard lock(mutex_);
        devicesByProfile_[profileIdentifier] = std::move(devices);
        // One pass drops observers that have died and takes strong references to the rest. Those
        // keep them alive through the calls below, which run unlocked so that an observer may call
        // back into this provider without deadlock.
        std::erase_if(observers_, [&](const auto& weak) {
            auto observer = weak.lock();
            if (!observer) return true;
            observers.push_back(std::move(observer));
            return false;
        });
    }
    // Throws unless a shared_ptr owns the provider; the private constructor and make() see to
    // that.
    auto self = shared_from_this();
    for (const auto& observer : observers) observer->cloudTabDeviceProviderDidUpdateCloudTabsInProfileWithIdentifier(self, profileIdentifier);
}

namespace {

std::string stringFor(const outside::Value& value, std::string_view key) {
    const auto* found = value.find(key);
    return found && found->asString() ? *found->asString() : std::string();
}

}  // namespace

std::vector<KRTCloudTabProviderPtr> KRTCloudTabDeviceProvider::devicesWithDictionaryRepresentations(const outside::Value::Array& devices) {
    std::vector<KRTCloudTabProviderPtr> made;
    for (const auto& entry : devices) {
        // The service wraps each device: {"UUIDString": ..., "Dictionary": {...}}.
        const auto* wrapped = entry.find("Dictionary");
        // An unwrapped device is read directly. For a wrapped one the name, type and tabs come
        // from the inner dictionary, but the UUIDString further down is read from the outer entry.
        const outside::Value& value = wrapped && wrapped->asDictionary() ? *wrapped : entry;
        const std::string name = stringFor(value, "DeviceName");
        if (name.empty()) continue;
        std::vector<std::shared_ptr<const KRTCloudTabItem>> tabs;
        if (const auto* list = value.find("Tabs"); list && list->asArray()) {
            for (const auto& tab : *list->asArray()) {
                const auto* urlString = tab.find("URL");
                if (!urlString || !urlString->asString()) continue;
                auto url = outside::URL::parse(*urlString->asString());
                if (!url) continue;
                const auto* title = tab.find("Title");
                const auto* viewed = tab.find("DateLastViewed");
                const auto* topic = tab.find("TopicTitle");
                // A missing or non-numeric date becomes 0, which is the reference date itself, not
                // a mark for unknown.
                tabs.push_back(std::make_shared<const KRTCloudTabItem>(
                    stringFor(tab, "UUID"), *url, title && title->asString() ? std::optional(*title->asString()) : std::nullopt,
                    viewed ? viewed->asDouble().value_or(0) : 0, topic && topic->asString() ? std::optional(*topic->asString()) : std::nullopt));
            }
        }
        const std::string uuid = stringFor(entry, "UUIDString");
        // The name also serves as the disambiguated name, so devices sharing a name are not told
        // apart here.
        made.push_back(std::make_shared<const KRTCloudTabProvider>(name, name, stringFor(value, "DeviceTypeIdentifier"), std::move(tabs),
                                                                   uuid.empty() ? std::nullopt : std::optional(uuid)));
    }
    return made;
}
