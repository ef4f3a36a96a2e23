/*
 * Asks the analytics service to clear the given host names by submitting a nested options
 * dictionary through a usage feed. Each request first gets the bindings, which are looked up under
 * a lock and then copied out, so the lock isn't held while the service is called. The return value
 * tells only whether the action was accepted; an error reported later reaches just the log.
 */
#include "Panemoor/StartPage/Privacy/KRTPrivacyTransparencyController.h"

#include <memory>
#include <mutex>
#include <optional>

#include "Outside/Base/Value.h"
#include "Outside/Desktop/NetworkActivityAnalytics.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Panemoor/StartPage/Privacy/_KRTPrivacyLogs.h"
#include "Panemoor/StartPage/Privacy/_KRTPrivacyTransparencyBindings.h"

using namespace outside;
namespace netactivity = outside::desktop::netactivity;

namespace {

// Every record, whatever its date: from the distant past to the distant future.
constexpr Date kRemovalStartDate{-63114076800.0};
constexpr Date kRemovalEndDate{63113904000.0};

// The service's exports once every class and constant was found.
struct Bindings {
    netactivity::Libraries libraries;
};

// A flag separate from the optional lets a failed lookup be told apart from one that hasn't run
// yet.
struct BindingState {
    std::mutex mutex;
    bool attempted = false;
    std::optional<Bindings> bindings;  // none: the service is not available
};

// Allocated once and never deleted, so a thread still running during process exit can't meet a
// destroyed mutex.
BindingState& bindingState() {
    static BindingState* state = new BindingState;
    return *state;
}

// All or nothing: one absent export discards the whole set, which is why removeHostnames
// dereferences the keys and calls the factories without checking them again.
std::optional<Bindings> bind() {
    auto libraries = netactivity::loadLibraries();
    if (!libraries || !libraries->makeWorkspace || !libraries->makeUsageFeed || !libraries->endpointName ||
        !libraries->clearHistoryKey || !libraries->bundleIdentifiersKey || !libraries->startDateKey || !libraries->endDateKey) {
        privacyTransparencyLog().fault("Failed to load Ailwatch frameworks", {});
        return std::nullopt;
    }
    return Bindings{std::move(*libraries)};
}

std::optional<Bindings> bindings() {
    auto& state = bindingState();
    std::lock_guard lock(state.mutex);
    if (!state.attempted) {
        // Set before the result is known, so a failure is remembered too and isn't retried or
        // logged again on the next request.
        state.attempted = true;
        state.bindings = bind();
    }
    return state.bindings;
}

}  // namespace

namespace privacy_transparency {

void resetBindingsForTesting() {
    auto& state = bindingState();
    std::lock_guard lock(state.mutex);
    state.attempted = false;
    state.bindings.reset();
}

}  // namespace privacy_transparency

bool KRTPrivacyTransparencyController::removeHostnames(const std::vector<std::string>& hostnames) {
    auto bound = bindings();
    if (!bound) return false;
    const auto& libraries = bound->libraries;
    auto workspace = libraries.makeWorkspace(*libraries.endpointName);
    auto feed = workspace ? libraries.makeUsageFeed(workspace) : nullptr;
    bool submitted = false;
    if (feed) {
        // The options nest as clear-history key, then bundle identifiers key, then the
        // application's identifier, then the array of names; the two dates sit beside the bundle
        // identifiers.
        Value::Array names;
        for (const auto& hostname : hostnames) names.emplace_back(hostname);
        Value::Dictionary bundleIdentifiers;
        bundleIdentifiers[std::string(lumora_lumoraApplicationPlatformBundleIdentifier())] = Value(std::move(names));
        Value::Dictionary clearHistory;
        clearHistory[*libraries.bundleIdentifiersKey] = Value(std::move(bundleIdentifiers));
        clearHistory[*libraries.startDateKey] = Value(kRemovalStartDate);
        clearHistory[*libraries.endDateKey] = Value(kRemovalEndDate);
        Value::Dictionary options;
        options[*libraries.clearHistoryKey] = Value(std::move(clearHistory));
        submitted = feed->performNetworkDomainsAction(options, [](std::optional<Error> error) {
            if (error)
                privacyTransparencyLog().error("Error deleting network domain data {}", {log::Pub(lumora_privacyPreservingDescription(*error))});
        });
    }
    // Reached for an absent workspace, an absent feed and a refused action alike.
    if (!submitted) privacyTransparencyLog().error("Unable to perform network domains actions", {});
    return submitted;
}
