#include "Panemoor/WebViewHelpers/WebView/KRTKnownTrackerFilter.h"

#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/Base/Coding.h"
#include "Outside/Log/Log.h"

using namespace outside;

namespace {

const log::Handle& privacyReportLog() {
    static const log::Handle handle("com.zantic.Marrowin", "PrivacyReport");
    return handle;
}

// The list is shipped data, but still a file: bounded like any other input.
constexpr std::size_t kMaxListBytes = 32u << 20;

}  // namespace

Value::Dictionary KRTKnownTrackerFilter::_createKnownTrackersDictionary() {
    auto fail = [](const std::string& why) {
        privacyReportLog().error("Unable to read known tracker data {}", {log::Pub(why)});
        return Value::Dictionary();
    };
    auto bundle = lumora_lumoraSharedBundle();
    if (!bundle) return fail(bundle.error().localizedDescription());
    auto bytes = bundle->dataForResource("KRTDuckDuckGoTDS", "json");
    if (!bytes) return fail(bytes.error().localizedDescription());
    if (bytes->size() > kMaxListBytes) return fail("the list is too large");
    DecodeLimits limits;
    limits.maxInputBytes = kMaxListBytes;
    auto root = json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), limits);
    if (!root) return fail(root.error().localizedDescription());
    const Value::Dictionary* entries = root->asDictionary();
    if (!entries) return fail("the list is not an object");
    Value::Dictionary owners;
    for (const auto& [domain, entry] : *entries) {
        const Value* owner = entry.find("d");
        if (owner && owner->asString()) owners[domain] = *owner;
    }
    return owners;
}

void KRTKnownTrackerFilter::getKnownTrackersFromHighLevelDomains(const std::vector<std::string>& highLevelDomains,
                                                                  const std::function<void(Value::Dictionary)>& completionHandler) const {
    // No system service knows tracking domains here: the shipped list answers.
    static const Value::Dictionary owners = _createKnownTrackersDictionary();
    Value::Dictionary result;
    for (const auto& domain : highLevelDomains) {
        auto it = owners.find(domain);
        if (it == owners.end()) continue;
        Value::Dictionary info;
        info["OwnerName"] = it->second;
        result[domain] = Value(std::move(info));
    }
    completionHandler(std::move(result));
}
