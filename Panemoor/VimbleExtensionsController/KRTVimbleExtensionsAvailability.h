// Whether generated extensions can be made at all, and when not, why in words the person can act
// on. `isAvailable` is the quick test the browser asks before it offers the feature;
// `checkAvailability` the slower one the creation and refinement runs make before they start an
// agent (the model's state, then the network). A change of the managed extensions state is
// passed on as "KRTVimbleExtensionManagementRestrictionDidChange", which each window's bridge
// observes.
//
// No state of its own; any thread. checkAvailability answers on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Desktop/NetworkPathMonitor.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"

class KRTVimbleExtensionsAvailability {
public:
    // A namespace: never made.
    KRTVimbleExtensionsAvailability() = delete;

    // In tag order (callers index tables by it).
    enum class Error { assetUnavailable = 0, zanticIntelligenceNotTurnedOn = 1, unavailableInRegion = 2, networkUnavailable = 3, unavailable = 4 };
    static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsAvailability.Error";

    // The person's message for the case, localized.
    static std::string localizedMessage(Error error);
    // The error as the runs pass it on (domain above, code the tag, the message as description).
    static outside::Error toError(Error error);
    static std::optional<Error> fromError(const outside::Error& error);

    // The use cases the feature availability service is asked about.
    static const std::vector<std::string>& useCases();

    // False (logged) while device management or content filtering restricts extensions (the
    // second asked only when the first does not); else whether the language model of the use
    // cases may be used, a pending model (still being made ready) counting as usable.
    static bool isAvailable();
    // Device management or content filtering restricts extensions.
    static bool isExtensionManagementRestricted();
    // Answers nothing when a creation may start, else why not: the language model's state
    // first, then the first path of a new network path monitor (unsatisfied is
    // networkUnavailable; a sequence that ends without a path, or a path that requires a
    // connection, counts as there). The monitor is released once it has answered.
    static void checkAvailability(std::function<void(std::optional<Error>)> completion);

    // The language model's state mapped to an error (none when available).
    static std::optional<Error> errorForLanguageModelResult(KRTFeatureAvailability::LanguageModelResult result);

    // "KRTVimbleExtensionManagementRestrictionDidChange". Reading it the first time starts
    // passing the managed extensions notifications on (one post per notification, on the
    // posting thread, no object).
    static const std::string& managementRestrictionDidChangeNotification();

    // The outside services the two tests ask; tests put their own in place (none restores the
    // system's: KRTManagedFeatureAvailability's shared instance, KRTFeatureAvailability and a new
    // NetworkPathMonitor of the system's path per check).
    struct Services {
        std::function<bool()> deviceManagementRestrictsArbitraryExtensions;
        std::function<KRTFeatureAvailability::LanguageModelResult(const std::vector<std::string>& useCases)> languageModelAvailability;
        std::function<bool(const std::vector<std::string>& useCases, bool allowPending)> isLanguageModelAvailable;
        std::function<std::shared_ptr<outside::desktop::NetworkPathMonitor>()> makeNetworkPathMonitor;

        // Unrestricted, the model available, the network there (tests and harnesses that
        // run the agents on a model of their own).
        static Services allAvailable();
    };
    static void setServicesForTesting(std::optional<Services> services);

private:
    // Passes each managed extensions notification on as one post of the notification above;
    // one per process, made on the first read of its name.
    class RestrictionChangeCoalescer;
};

