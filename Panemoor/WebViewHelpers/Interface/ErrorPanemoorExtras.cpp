/*
 * Turns the user info of a load error into yes-or-no answers and localized texts for the error
 * page. Lookups in the error treat a missing entry and one of the wrong type alike, so a malformed
 * report ends in a default rather than a failure. The failure reason picks a verb, and the verb,
 * the presence of an application name and the kind of network together index tables of text keys.
 * Those keys are then localized and filled in. The one piece of shared state is the Wi-Fi name
 * provider, which is set and read under a mutex.
 */
#include "Panemoor/WebViewHelpers/Interface/ErrorPanemoorExtras.h"

#include <mutex>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"

using namespace outside;

namespace {

std::mutex gWiFiMutex;
KRTWiFiNetworkNameProvider gWiFiNetworkName;  // guarded by gWiFiMutex

// Copies the provider under the lock and calls it after the lock is released. A slow provider then
// holds up nobody else, and one that calls lumora_setWiFiNetworkNameProvider itself does not
// deadlock on the mutex.
std::optional<std::string> currentWiFiNetworkName() {
    KRTWiFiNetworkNameProvider provider;
    {
        std::lock_guard lock(gWiFiMutex);
        provider = gWiFiNetworkName;
    }
    return provider ? provider() : std::nullopt;
}

// The pointer leads into the error's own userInfo, so it must not be used after the error is gone.
// Null stands for both a missing report and a value that is not a dictionary.
const Value::Dictionary* networkResolutionReport(const Error& error) {
    auto found = error.userInfo.find("networkResolutionReport");
    if (found == error.userInfo.end()) return nullptr;
    return found->second.asDictionary();
}

// An absent key and a value that is not text both give the empty string, which callers compare
// like any other value.
std::string stringIn(const Value::Dictionary& dictionary, const char* key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end()) return {};
    const std::string* text = found->second.asString();
    return text ? *text : std::string();
}

std::string failureReason(const Error& error) {
    const auto* report = networkResolutionReport(error);
    return report ? stringIn(*report, "dnsFailureReason") : std::string();
}

// The name of the web application the code runs in; none in the browser itself.
std::optional<std::string> templateApplicationName() { return lumora_currentTemplateApplicationName(); }

// The key doubles as the fallback: without the bundle it is itself the format. If the formatting
// fails, the format is returned with its placeholders still in it, so the caller gets some text
// either way.
std::string localizedFormat(const char* key, std::initializer_list<Value> arguments) {
    auto bundle = Bundle::named("Panemoor");
    std::string format = bundle ? bundle->localizedString(key, key) : std::string(key);
    auto text = formatLocalized(format, arguments);
    return text ? *text : format;
}

// The order is that of the first index of kTitleKeys and kMessageKeys; reordering one without the
// others picks the wrong texts.
enum Verb { censored, filtered, blocked };

// An empty or unknown reason falls to blocked, so the result is a valid table index for any input.
Verb verbFor(const std::string& reason) {
    if (reason == "censored") return censored;
    if (reason == "filtered") return filtered;
    return blocked;
}

// The keys are the texts themselves: a no-break space stands before each last word.
// Indexed [verb][with the application's name].
constexpr const char* kTitleKeys[3][2] = {
    {"Lumora Can’t Open This Page Because It Was\u00A0Censored", "%@ Can’t Open This Page Because It Was\u00A0Censored"},
    {"Lumora Can’t Open This Page Because It Was\u00A0Filtered", "%@ Can’t Open This Page Because It Was\u00A0Filtered"},
    {"Lumora Can’t Open This Page Because It Was\u00A0Blocked", "%@ Can’t Open This Page Because It Was\u00A0Blocked"},
};
// Indexed [verb][with the application's name][blaming the Ethernet network].
constexpr const char* kMessageKeys[3][2][2] = {
    {{"Lumora can’t open the page “%@” because it was censored by\u00A0“%@”.",
      "Lumora can’t open the page “%@” because it was censored by your Ethernet\u00A0network."},
     {"%@ can’t open the page “%@” because it was censored by\u00A0“%@”.",
      "%@ can’t open the page “%@” because it was censored by your Ethernet\u00A0network."}},
    {{"Lumora can’t open the page “%@” because it was filtered by\u00A0“%@”.",
      "Lumora can’t open the page “%@” because it was filtered by your Ethernet\u00A0network."},
     {"%@ can’t open the page “%@” because it was filtered by\u00A0“%@”.",
      "%@ can’t open the page “%@” because it was filtered by your Ethernet\u00A0network."}},
    {{"Lumora can’t open the page “%@” because it was blocked by\u00A0“%@”.",
      "Lumora can’t open the page “%@” because it was blocked by your Ethernet\u00A0network."},
     {"%@ can’t open the page “%@” because it was blocked by\u00A0“%@”.",
      "%@ can’t open the page “%@” because it was blocked by your Ethernet\u00A0network."}},
};

std::string _errorMessageForFailureReason(const std::string& reason, const std::string& failingURLString, const std::string& providerName,
                         const std::optional<std::string>& networkName, bool isUsingEthernetNetwork) {
    // The network's name counts only when the report names no provider.
    std::string blocker = !providerName.empty() ? providerName : networkName.value_or("");
    auto application = templateApplicationName();
    // The two booleans index as 0 or 1. Reason "filtered" inside an application on Wi-Fi takes
    // [1][1][0], the text with three placeholders.
    const char* key = kMessageKeys[verbFor(reason)][application.has_value()][isUsingEthernetNetwork];
    // The formats take plain texts alone, so one formatting serves every form.
    if (application) {
        // The arguments must match the chosen text in number and order: application, page address,
        // blocker. The Ethernet texts have no placeholder for the blocker, hence the shorter
        // lists.
        if (isUsingEthernetNetwork) return localizedFormat(key, {Value(*application), Value(failingURLString)});
        return localizedFormat(key, {Value(*application), Value(failingURLString), Value(blocker)});
    }
    if (isUsingEthernetNetwork) return localizedFormat(key, {Value(failingURLString)});
    return localizedFormat(key, {Value(failingURLString), Value(blocker)});
}

}  // namespace

bool lumora_isInPageloomLegacyErrorDomain(const Error& error) { return error.domain == webengine::kWebEngineLegacyErrorDomain; }

bool lumora_isRecoverableByPageFormatMenu(const Error& error) {
    return error.is(webengine::kWebEngineLegacyErrorDomain, webengine::kFrameLoadCannotShowContent);
}

// Walks down the underlying errors. A flag that is present but false does not end the walk, since
// a deeper error may still carry a true one.
bool lumora_isPrivacyProxyError(const Error& error) {
    const Error* current = &error;
    // Owns the underlying error being looked at, because current is a bare pointer. The first
    // error belongs to the caller and needs no holder.
    std::shared_ptr<const Error> holder;
    // A chain that loops back on itself cannot keep the walk going for ever.
    for (int depth = 0; current && depth < 64; ++depth) {
        if (auto flag = current->userInfo.find(webengine::kURLErrorPrivacyProxyFailureKey); flag != current->userInfo.end()) {
            if (flag->second.asBool().value_or(false)) return true;
        }
        auto next = current->userInfo.find(ErrorKey::underlyingError);
        if (next == current->userInfo.end()) return false;
        // A value that is not an error leaves holder null, and the loop condition then ends the
        // walk with false.
        holder = next->second.asError();
        current = holder.get();
    }
    return false;
}

// Looks at the given error alone, not at the errors beneath it.
bool lumora_isPrivacyProxyFailClosedError(const Error& error) {
    return stringIn(error.userInfo, "networkTaskMetricsPrivacyStance") == "FailedUnreachable";
}

// Compares the reason itself rather than asking verbFor, which would turn a missing reason into
// blocked and make every error look filtered.
bool lumora_isLocalNetworkContentFilteringError(const Error& error) {
    auto reason = failureReason(error);
    return reason == "censored" || reason == "filtered" || reason == "blocked";
}

// Does not check that the error is a filtering error: for any other one it gives the "Blocked"
// title, so ask lumora_isLocalNetworkContentFilteringError first.
std::string computeLocalNetworkContentFilteringErrorTitle(const Error& error) {
    auto application = templateApplicationName();
    const char* key = kTitleKeys[verbFor(failureReason(error))][application.has_value()];
    return application ? localizedFormat(key, {Value(*application)}) : localizedFormat(key, {});
}

void fetchLocalNetworkContentFilteringErrorMessageForFailingURLString(const Error& error, const std::string& failingURLString,
                                                                     const std::function<void(std::optional<std::string>)>& completionHandler) {
    const auto* report = networkResolutionReport(error);
    if (!report) return completionHandler(std::nullopt);
    std::string reason = stringIn(*report, "dnsFailureReason");
    std::string provider = stringIn(*report, "provider");
    std::string interfaceType;
    // Only the first interface counts; a missing, empty or malformed list leaves the type empty,
    // which matches none of the cases below.
    if (auto interfaces = report->find("interfaces"); interfaces != report->end())
        if (const auto* list = interfaces->second.asArray(); list && !list->empty())
            if (const auto* first = list->front().asDictionary()) interfaceType = stringIn(*first, "type");
    // A named provider takes precedence over the wired network. With "wired" and no provider the
    // text blames "your Ethernet network"; with "wired" and a provider it names the provider.
    bool ethernet = provider.empty() && interfaceType == "wired";
    // Cellular gives no message even when the report names a provider.
    if (interfaceType == "cellular") return completionHandler(std::nullopt);
    std::optional<std::string> networkName;
    if (interfaceType == "wifi") networkName = currentWiFiNetworkName();
    completionHandler(_errorMessageForFailureReason(reason, failingURLString, provider, networkName, ethernet));
}

// An empty function removes the provider. A lookup already under way finishes with the copy it
// took.
void lumora_setWiFiNetworkNameProvider(KRTWiFiNetworkNameProvider provider) {
    std::lock_guard lock(gWiFiMutex);
    gWiFiNetworkName = std::move(provider);
}
