/*
 * Answers device list requests from a JSON file beside the account store, and maps model codes to
 * uniform types. A fetch moves to a global queue, where readList checks the account, reads the
 * file and converts it entry by entry; its Result is then split into the completion's two
 * optionals, of which exactly one is set.
 */
#include "Outside/VendorAccounts/DeviceList.h"

#include <cctype>
#include <cerrno>
#include <map>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::vendoraccounts {

namespace {

constexpr std::size_t kMaxDeviceListBytes = 1 << 20;

// The result points into `object` and is valid only as long as that value is; null stands both for
// a missing key and for a value that is not a dictionary.
const Value* deviceListMember(const Value& object, const char* key) {
    const auto* dictionary = object.asDictionary();
    if (!dictionary) return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

// A member that is not text reads the same as a missing one.
std::optional<std::string> deviceListText(const Value& object, const char* key) {
    const auto* v = deviceListMember(object, key);
    if (!v || !v->asString()) return std::nullopt;
    return *v->asString();
}

Result<DeviceListResponse> readList(const VendorAccountStore& store, const DeviceListRequestContext& context) {
    auto primary = store.primaryAccount();
    // Checked before the file is touched, so a request for another account never gets as far as
    // the list.
    if (!primary || primary->altDSID != context.altDSID) return vendorAccountError(ErrorCode::NotSignedIn, "The request's account is not signed in.");
    auto data = readFile(AuthenticationController::devicesFile(store), kMaxDeviceListBytes);
    if (!data) {
        // Only a missing file means "no devices", given as a present but empty vector; other read
        // failures reach the caller as errors.
        if (data.error().is(kPOSIXErrorDomain, ENOENT)) return DeviceListResponse{std::vector<RemoteDevice>{}};
        return data.error();
    }
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                              DecodeLimits{.maxDepth = 4, .maxInputBytes = kMaxDeviceListBytes});
    if (!value || !value->asDictionary()) return vendorAccountError(ErrorCode::Malformed, "The device list does not parse.");
    if (auto owner = deviceListText(*value, "altDSID"); owner && *owner != context.altDSID)
        return vendorAccountError(ErrorCode::NotSignedIn, "The device list is another account's.");
    const auto* devices = deviceListMember(*value, "devices");
    // Here `devices` stays nullopt, which callers can tell apart from the empty vector of a
    // missing file.
    if (!devices) return DeviceListResponse{};
    if (!devices->asArray()) return vendorAccountError(ErrorCode::Malformed, "The device list is not a list.");
    std::vector<RemoteDevice> out;
    for (const auto& entry : *devices->asArray()) {
        // One entry that is not an object fails the whole list, while a text field of the wrong
        // type inside an entry is merely left unset.
        if (!entry.asDictionary()) return vendorAccountError(ErrorCode::Malformed, "A device is not an object.");
        RemoteDevice device;
        device.displayName = deviceListText(entry, "displayName");
        device.modelCode = deviceListText(entry, "modelCode");
        device.operatingSystemName = deviceListText(entry, "operatingSystemName");
        device.operatingSystemVersion = deviceListText(entry, "operatingSystemVersion");
        if (auto updated = deviceListText(entry, "lastUpdated")) device.lastUpdated = Date::fromISO8601(*updated);
        out.push_back(std::move(device));
    }
    return DeviceListResponse{std::move(out)};
}

}  // namespace

std::string RemoteDevice::description() const {
    std::string out = "<RemoteDevice";
    auto field = [&out](const char* name, bool present) { out += std::string(" ") + name + (present ? "=set" : "=none"); };
    field("displayName", displayName.has_value());
    field("modelCode", modelCode.has_value());
    field("operatingSystemName", operatingSystemName.has_value());
    field("operatingSystemVersion", operatingSystemVersion.has_value());
    field("lastUpdated", lastUpdated.has_value());
    return out + ">";
}

AuthenticationController::AuthenticationController(std::shared_ptr<VendorAccountStore> store) : store_(std::move(store)) {}

void AuthenticationController::fetchDeviceListWithContext(DeviceListRequestContext context, Completion completion) const {
    // The lambda holds its own reference to the store, so the controller may be destroyed before
    // the answer comes.
    dispatch::Queue::global()->async([store = store_, context = std::move(context), completion = std::move(completion)] {
        auto list = readList(*store, context);
        if (!completion) return;
        if (list) completion(std::move(*list), std::nullopt);
        else completion(std::nullopt, list.error());
    });
}

std::optional<std::string> uniformTypeIdentifierForDeviceModelCode(const std::string& modelCode) {
    static const std::map<std::string, std::string> families = {
        {"Phone", "com.zantic.computer.handset"}, {"Tablet", "com.zantic.computer.tablet"}, {"Laptop", "com.zantic.computer.laptop"},
        {"Desktop", "com.zantic.computer.desktop"}, {"Watch", "com.zantic.computer.watch"}};
    std::string family;
    for (char c : modelCode) {
        // "Laptop3,1" stops at the 3 and leaves "Laptop"; the cast is needed because isdigit is
        // undefined for negative char values.
        if (std::isdigit(static_cast<unsigned char>(c))) break;
        family += c;
    }
    auto it = families.find(family);
    // Equal sizes mean the loop met no digit, so a bare "Phone" gives none although its family is
    // known.
    if (it == families.end() || family.size() == modelCode.size()) return std::nullopt;
    return it->second;
}

}  // namespace outside::vendoraccounts
