/*
 * Keeps pairs of listener and service, and answers their availability from a JSON settings file. A
 * pair has to be added before a query gets past the first check; the file is then read anew, so
 * edits to it show in the next query without a restart. The mutex guards the listeners and the
 * history, not the file.
 */
#include "Outside/VendorAccounts/MessagingAvailabilityCenter.h"

#include <map>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/Value.h"

namespace outside::vendoraccounts {

namespace {

constexpr std::size_t kMaxSettingsBytes = 64 << 10;

}  // namespace

MessagingAvailabilityCenter::MessagingAvailabilityCenter(std::filesystem::path settingsFile) : settingsFile_(std::move(settingsFile)) {}

std::filesystem::path MessagingAvailabilityCenter::defaultSettingsFile() {
    return xdg::dataHome() / "lumora" / "vendor-accounts" / "messaging-availability.json";
}

std::shared_ptr<MessagingAvailabilityCenter> MessagingAvailabilityCenter::sharedInstance() {
    // One centre per settings file, kept for the process while the service is there.
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<MessagingAvailabilityCenter>> centres;
    const auto file = defaultSettingsFile();
    std::error_code ec;
    std::lock_guard lock(mutex);
    // Checked on each call, so the centre comes and goes with the file; an instance made earlier
    // stays in the map and is returned again, listeners included, when the file reappears.
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    auto& centre = centres[file];
    if (!centre) centre = std::make_shared<MessagingAvailabilityCenter>(file);
    return centre;
}

void MessagingAvailabilityCenter::addListenerID(const std::string& listenerID, std::int64_t service) {
    std::lock_guard lock(mutex_);
    listeners_.emplace(listenerID, service);
    history_.push_back("+" + listenerID);
}

void MessagingAvailabilityCenter::removeListenerID(const std::string& listenerID, std::int64_t service) {
    std::lock_guard lock(mutex_);
    listeners_.erase({listenerID, service});
    // Logged even when the pair was not registered, so the history records calls rather than
    // changes.
    history_.push_back("-" + listenerID);
}

std::int64_t MessagingAvailabilityCenter::availabilityForListenerID(const std::string& listenerID, std::int64_t service) const {
    {
        std::lock_guard lock(mutex_);
        if (!listeners_.contains({listenerID, service})) return 0;
    }
    // The lock is already released here, so a slow read does not hold up other calls.
    auto data = readFile(settingsFile_, kMaxSettingsBytes);
    if (!data) return 0;
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                              DecodeLimits{.maxDepth = 3, .maxInputBytes = kMaxSettingsBytes});
    if (!value || !value->asDictionary()) return 0;
    auto services = value->asDictionary()->find("services");
    if (services == value->asDictionary()->end() || !services->second.asDictionary()) return 0;
    // JSON keys are text, so service 2 is looked up as "2": {"services": {"2": 1}} gives 1, and a
    // missing entry gives 0 like every earlier failure.
    auto entry = services->second.asDictionary()->find(std::to_string(service));
    if (entry == services->second.asDictionary()->end()) return 0;
    return entry->second.asInt64().value_or(0);
}

std::vector<std::string> MessagingAvailabilityCenter::listenerHistory() const {
    std::lock_guard lock(mutex_);
    return history_;
}

std::size_t MessagingAvailabilityCenter::registeredListenerCount() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

}  // namespace outside::vendoraccounts
