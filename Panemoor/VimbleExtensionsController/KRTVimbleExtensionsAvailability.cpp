#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsAvailability.h"

#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"

namespace {

// The administrator's managed preference that forbids extensions not explicitly allowed.
constexpr std::string_view kRestrictArbitraryExtensionsKey = "KRTDeviceManagementRestrictsArbitraryExtensions";

std::mutex servicesMutex;
std::optional<KRTVimbleExtensionsAvailability::Services> testServices;

KRTVimbleExtensionsAvailability::Services services() {
    std::lock_guard lock(servicesMutex);
    if (testServices) return *testServices;
    return {
        [] { return lumora_browserDefaults()->boolForKey(kRestrictArbitraryExtensionsKey); },
        [] { return KRTAgentControllerModel::vimbleExtensions().languageModel()->availability(); },
        // This desktop has no network path monitor: no path is known, which counts as there.
        []() -> std::optional<bool> { return std::nullopt; },
    };
}

}  // namespace

std::string KRTVimbleExtensionsAvailability::localizedMessage(Error error) {
    switch (error) {
    case Error::assetUnavailable:
        return KRTLookUpLocalizedString(
            "Zantic Intelligence is downloading. Extensions will be available once Zantic Intelligence has completed download.");
    case Error::zanticIntelligenceNotTurnedOn: return KRTLookUpLocalizedString("Turn on Zantic Intelligence in Settings to create extensions.");
    case Error::unavailableInRegion: return KRTLookUpLocalizedString("Extension creation is not available in your region.");
    case Error::networkUnavailable:
        return KRTLookUpLocalizedString("Unable to create extension. Make sure you are connected to the internet and try again.");
    case Error::unavailable: break;
    }
    return KRTLookUpLocalizedString("Extension creation is not available.");
}

outside::Error KRTVimbleExtensionsAvailability::toError(Error error) {
    return outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(error), localizedMessage(error));
}

std::optional<KRTVimbleExtensionsAvailability::Error> KRTVimbleExtensionsAvailability::fromError(const outside::Error& error) {
    if (error.domain != kErrorDomain || error.code < 0 || error.code > 4) return std::nullopt;
    return static_cast<Error>(error.code);
}

bool KRTVimbleExtensionsAvailability::isExtensionManagementRestricted() {
    return services().deviceManagementRestrictsArbitraryExtensions() || KRTWebExtensionUtilities::webContentFilteringRestrictsExtensions();
}

bool KRTVimbleExtensionsAvailability::isAvailable() {
    if (isExtensionManagementRestricted()) {
        KRTLog::intelligence().error("Vimble extensions unavailable: extension management is restricted");
        return false;
    }
    auto availability = services().languageModelAvailability();
    return availability.isAvailable || availability.reason == outside::lm::Availability::UnavailableReason::ModelNotReady;
}

std::optional<KRTVimbleExtensionsAvailability::Error> KRTVimbleExtensionsAvailability::errorForModelAvailability(
    const outside::lm::Availability& availability) {
    if (availability.isAvailable) return std::nullopt;
    using Reason = outside::lm::Availability::UnavailableReason;
    switch (availability.reason) {
    case Reason::ModelNotReady: return Error::assetUnavailable;
    case Reason::FeaturesNotEnabled: return Error::zanticIntelligenceNotTurnedOn;
    case Reason::DeviceNotEligible:
    case Reason::Other: break;
    }
    return Error::unavailable;
}

void KRTVimbleExtensionsAvailability::checkAvailability(std::function<void(std::optional<Error>)> completion) {
    auto current = services();
    outside::dispatch::Queue::global()->async([current, completion = std::move(completion)] {
        std::optional<Error> error = errorForModelAvailability(current.languageModelAvailability());
        if (!error) {
            auto satisfied = current.networkPathSatisfied();
            if (satisfied && !*satisfied) {
                KRTLog::intelligence().error("Vimble Extensions unavailable: network unsatisfied");
                error = Error::networkUnavailable;
            }
        }
        outside::dispatch::Queue::main()->async([completion, error] { completion(error); });
    });
}

const std::string& KRTVimbleExtensionsAvailability::managementRestrictionDidChangeNotification() {
    static const std::string name = "KRTVimbleExtensionManagementRestrictionDidChange";
    // Kept for the process: every managed extensions change is passed on as one post.
    static const auto* forwarding = new outside::Subscription(outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTManagedExtensionsStateDidChangeNotification), nullptr, nullptr,
        [](const outside::Notification&) { outside::NotificationCenter::defaultCenter().post(name); }));
    (void)forwarding;
    return name;
}

void KRTVimbleExtensionsAvailability::setServicesForTesting(std::optional<Services> replacement) {
    std::lock_guard lock(servicesMutex);
    testServices = std::move(replacement);
}
