/*
 * Fetches the devices of the primary account and sorts them into those that can receive shared
 * groups and those that need an update. The fetch coroutine reads the account, awaits the device
 * service, then passes the answer with an age limit to separatedByAvailability, which filters the
 * records and compares major versions. Failures travel as error values in the task's result, while
 * a single unusable record is only logged and skipped. The rest exposes the device, availability
 * and provider classes to the object runtime by selector and class name.
 */
#include "Lockwell/GroupManagement/VXDeviceProvider.h"

#include <charconv>

#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Desktop/DeviceTypeSymbols.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/VendorAccounts/DeviceList.h"
#include "Outside/Base/RuntimeClasses.h"

namespace va = outside::vendoraccounts;

namespace {

// Gives the provider's own failures one domain with the enum value as code; errors from the device
// service are passed on unchanged instead.
outside::Error providerError(VXDeviceProviderError code) {
    return outside::Error(std::string(VXDeviceProviderErrorDomain), static_cast<std::int64_t>(code));
}

constexpr int kMaxDeviceAgeDays = 180;
// Older than any real date: without a calendar answer no device is too old.
constexpr outside::Date kDistantPast{-63113904000.0};

}  // namespace

// With the limit of 180 days, a device last updated 181 days before now falls behind the returned
// date and one updated 179 days before does not.
outside::Date VXDeviceProvider::oldestSharingDeviceUpdate(outside::Date now) {
    return lumora_dateByAddingDays(now, -kMaxDeviceAgeDays).value_or(kDistantPast);
}

// Takes the first non-empty piece between dots as a whole number: "17.4.1" and ".17" both give 17.
// An absent or empty version, only dots, or a piece such as "17b" gives nothing, which makes the
// caller skip the device.
std::optional<std::int64_t> VXDeviceProvider::majorOperatingSystemVersion(const va::RemoteDevice& device) {
    if (!device.operatingSystemVersion) return std::nullopt;
    const std::string& version = *device.operatingSystemVersion;
    const std::size_t start = version.find_first_not_of('.');
    if (start == std::string::npos) return std::nullopt;
    const std::size_t stop = version.find('.', start);
    std::string piece = version.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    // Index of the first character that must be a digit: 1 after a minus sign, otherwise 0.
    std::size_t digits = 0;
    // from_chars accepts a leading minus but not a plus, so the plus is removed. Only one sign is
    // taken: "+-5" becomes "-5" with digits still 0, and the minus then fails the digit check.
    if (piece.front() == '+') piece.erase(0, 1);
    else if (piece.front() == '-') digits = 1;
    // A sign on its own, "+" or "-", leaves no digits.
    if (piece.size() == digits) return std::nullopt;
    for (std::size_t i = digits; i < piece.size(); ++i)
        if (piece[i] < '0' || piece[i] > '9') return std::nullopt;
    std::int64_t major = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), major);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;  // overflow
    return major;
}

// Falls back to the phone symbol in two cases: a missing or unrecognised model code, which is
// logged, and a known type without a symbol, which is not. The result is therefore usable in
// either case.
std::string VXDeviceProvider::deviceImageSymbolName(const va::RemoteDevice& device) {
    std::optional<std::string> type = device.modelCode ? va::uniformTypeIdentifierForDeviceModelCode(*device.modelCode) : std::nullopt;
    if (!type) {
        KRTLog::vorerodid().error("Failed to get info required to fetch symbol for a device {}", {outside::log::Priv(device.displayName.value_or(""))});
        return kPhoneSymbolName;
    }
    return outside::desktop::symbolNameForDeviceType(*type).value_or(kPhoneSymbolName);
}

namespace {

// The remote device record as logged: every field with its value ("nil" when absent). It goes
// into a private placeholder, so the values are only written where private logging is on.
std::string remoteDeviceRecord(const va::RemoteDevice& device) {
    std::string out = "<RemoteDevice";
    auto field = [&out](const char* name, const std::optional<std::string>& value) {
        out += std::string(" ") + name + "=" + (value ? "\"" + *value + "\"" : std::string("nil"));
    };
    field("displayName", device.displayName);
    field("modelCode", device.modelCode);
    field("operatingSystemName", device.operatingSystemName);
    field("operatingSystemVersion", device.operatingSystemVersion);
    field("lastUpdated", device.lastUpdated ? std::optional<std::string>(device.lastUpdated->iso8601()) : std::nullopt);
    return out + ">";
}

}  // namespace

// Keeps the input order within each list and returns an object even when both lists are empty, so
// a null never means "no devices" here. The cut-off is a parameter, which leaves the clock to the
// caller.
std::shared_ptr<VXDeviceSharingAvailability> VXDeviceProvider::separatedByAvailability(const std::vector<va::RemoteDevice>& devices, outside::Date cutOff) {
    VXDeviceSharingAvailability::Devices available, unavailable;
    for (const auto& remote : devices) {
        if (!remote.lastUpdated) {
            KRTLog::vorerodid().error("Skipping remote device with invalid last updated date: {}", {outside::log::Priv(remoteDeviceRecord(remote))});
            continue;
        }
        // Tested before the attributes, so an old record that is also incomplete is dropped
        // without an error in the log. A record dated exactly at the cut-off stays.
        if (*remote.lastUpdated < cutOff) continue;
        const auto major = majorOperatingSystemVersion(remote);
        // The version text is needed for display and the parsed major for the comparison, so a
        // text that does not parse disqualifies the record like a missing one.
        if (!remote.displayName || !remote.operatingSystemName || !remote.operatingSystemVersion || !major) {
            KRTLog::vorerodid().error("Skipping remote device with invalid attributes: {}", {outside::log::Priv(remoteDeviceRecord(remote))});
            continue;
        }
        auto device = std::make_shared<const VXDevice>(*remote.displayName, *remote.operatingSystemName, *remote.operatingSystemVersion,
                                                       deviceImageSymbolName(remote));
        // Each system has its own minimum major version: brisOS "17.0.3" is available and "16.7"
        // is not, while for halvoOS 14 is enough. The names must match exactly; a device with
        // another system goes into neither list and is not logged.
        std::int64_t threshold = 0;
        if (*remote.operatingSystemName == "brisOS") threshold = 17;
        else if (*remote.operatingSystemName == "halvoOS") threshold = 14;
        else continue;
        (*major >= threshold ? available : unavailable).push_back(std::move(device));
    }
    return std::make_shared<VXDeviceSharingAvailability>(std::move(available), std::move(unavailable));
}

std::filesystem::path VXDeviceProvider::devicesFile() { return va::AuthenticationController::devicesFile(*va::VendorAccountStore::defaultStore()); }

// A task that runs its steps on the global queue, whichever thread starts it. It yields either the
// separated lists or an error; callers that need the main queue must go there themselves, as the
// create sheet's model does.
outside::dispatch::Task<VXDeviceProvider::Availability> VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability() {
    using outside::dispatch::Queue;
    co_await outside::dispatch::resumeOn(Queue::global());
    auto store = va::VendorAccountStore::defaultStore();
    auto primary = store->primaryAccount();
    // An account with an empty identifier is treated like no account, since the request is made by
    // that identifier.
    if (!primary || primary->altDSID.empty()) co_return providerError(VXDeviceProviderError::couldNotGetPrimaryAccountInfo);
    // The request names the same two systems that separatedByAvailability has thresholds for; a
    // system added here needs a threshold there too, or its devices are dropped silently.
    va::DeviceListRequestContext context{primary->altDSID, {"brisOS", "halvoOS"}};
    const va::AuthenticationController controller(store);
    using Answer = std::pair<std::optional<va::DeviceListResponse>, std::optional<outside::Error>>;
    // Capturing by reference works because controller and context live in the coroutine's frame,
    // which stays in place while it is suspended. The context is moved into the request and must
    // not be read afterwards.
    auto [response, error] = co_await outside::dispatch::awaitCompletion<Answer>([&controller, &context](std::function<void(Answer)> done) {
        controller.fetchDeviceListWithContext(std::move(context), [done](std::optional<va::DeviceListResponse> response, std::optional<outside::Error> error) {
            done({std::move(response), std::move(error)});
        });
    });
    // The service answers on a thread of its own: the rest runs on the global queue again.
    co_await outside::dispatch::resumeOn(Queue::global());
    // An error wins even if a response came with it. A response without a device list counts as a
    // failure, whereas an empty list is a valid answer and gives two empty lists.
    if (error) co_return std::move(*error);
    if (!response || !response->devices) co_return providerError(VXDeviceProviderError::couldNotGetRemoteDeviceListInfo);
    // The age limit is taken from the time of the answer, not of the request.
    co_return separatedByAvailability(*response->devices, oldestSharingDeviceUpdate(outside::Date::now()));
}

// Translates the task's result into the two-argument form: the lists with no error, or null with
// the error, never both.
void VXDeviceProviderClass::fetchListsOfSharingDevicesSeparatedByAvailability(const VXDeviceProviderCompletion& completion) const {
    // The handler is copied into an unstructured task; without one the fetch still runs.
    VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability().start([completion](VXDeviceProvider::Availability availability) {
        if (!completion) return;
        if (availability) completion(std::move(availability).value(), std::nullopt);
        else completion(nullptr, std::move(availability).error());
    });
}

// The object-runtime side of the three classes: their class objects under their names, and the
// selectors of their initialisers, getters and fetch.
std::shared_ptr<const VXDevice> VXDeviceClass::initWithDeviceName(const std::string& deviceName, const std::string& operatingSystemName,
                                                                  const std::string& operatingSystemVersion,
                                                                  const std::string& deviceImageSymbolName) const {
    return std::make_shared<const VXDevice>(deviceName, operatingSystemName, operatingSystemVersion, deviceImageSymbolName);
}

std::shared_ptr<VXDeviceSharingAvailability> VXDeviceSharingAvailabilityClass::initWithDevicesWithSharingAvailable(
    const VXDevices& devicesWithSharingAvailable, const VXDevices& devicesWithSharingUnavailable) const {
    return std::make_shared<VXDeviceSharingAvailability>(devicesWithSharingAvailable, devicesWithSharingUnavailable);
}

// Maps each selector to the member function that answers it. The selector has one colon per
// argument, four here, so a changed parameter list needs a changed selector. The table is a local
// static, built once on first use and returned by reference.
template <>
const VXDevice::Messages& outside::runtime::ClassOperations<VXDeviceClass>::messages() {
    static const Messages table{
        {"initWithDeviceName:operatingSystemName:operatingSystemVersion:deviceImageSymbolName:", Messages::operation(&Class::initWithDeviceName)},
    };
    return table;
}

template <>
const VXDeviceSharingAvailability::Messages& outside::runtime::ClassOperations<VXDeviceSharingAvailabilityClass>::messages() {
    static const Messages table{
        {"initWithDevicesWithSharingAvailable:devicesWithSharingUnavailable:", Messages::operation(&Class::initWithDevicesWithSharingAvailable)},
    };
    return table;
}

template <>
const VXDeviceProvider::Messages& outside::runtime::ClassOperations<VXDeviceProviderClass>::messages() {
    static const Messages table{
        {"fetchListsOfSharingDevicesSeparatedByAvailability:", Messages::operation(&Class::fetchListsOfSharingDevicesSeparatedByAvailability)},
    };
    return table;
}

// Getters take no arguments, so their selectors have no colon. The shared table holds only member
// pointers; the device being asked is passed in with each send.
outside::runtime::MessageReply VXDevice::perform(std::string_view selector, const outside::runtime::MessageArguments& arguments) const {
    using Table = outside::runtime::MessageTable<VXDevice>;
    static const Table table{
        {"deviceName", Table::operation(&VXDevice::deviceName)},
        {"operatingSystemName", Table::operation(&VXDevice::operatingSystemName)},
        {"operatingSystemVersion", Table::operation(&VXDevice::operatingSystemVersion)},
        {"deviceImageSymbolName", Table::operation(&VXDevice::deviceImageSymbolName)},
    };
    return table.send(*this, selector, arguments);
}

outside::runtime::MessageReply VXDeviceSharingAvailability::perform(std::string_view selector, const outside::runtime::MessageArguments& arguments) const {
    using Table = outside::runtime::MessageTable<VXDeviceSharingAvailability>;
    static const Table table{
        {"devicesWithSharingAvailable", Table::operation(&VXDeviceSharingAvailability::devicesWithSharingAvailable)},
        {"devicesWithSharingUnavailable", Table::operation(&VXDeviceSharingAvailability::devicesWithSharingUnavailable)},
    };
    return table.send(*this, selector, arguments);
}

namespace {

// These three objects exist for what their constructors do during static initialisation, before
// main in an ordinary program. The quoted names are what the classes are registered under, so
// renaming a C++ type does not change them.
const outside::runtime::ClassRegistrar kDeviceRegistrar("VXDevice", &VXDevice::classObject());
const outside::runtime::ClassRegistrar kAvailabilityRegistrar("VXDeviceSharingAvailability", &VXDeviceSharingAvailability::classObject());
const outside::runtime::ClassRegistrar kProviderRegistrar("VXDeviceProvider", &VXDeviceProvider::classObject());

}  // namespace
