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

#include "Outside/Base/Error.h"
#include "Outside/LanguageModel/Availability.h"

class KRTVimbleExtensionsAvailability {
public:
    // In tag order (callers index tables by it).
    enum class Error { assetUnavailable = 0, zanticIntelligenceNotTurnedOn = 1, unavailableInRegion = 2, networkUnavailable = 3, unavailable = 4 };
    static constexpr std::string_view kErrorDomain = "KRTVimbleExtensionsAvailability.Error";

    // The person's message for the case, localized.
    static std::string localizedMessage(Error error);
    // The error as the runs pass it on (domain above, code the tag, the message as description).
    static outside::Error toError(Error error);
    static std::optional<Error> fromError(const outside::Error& error);

    // False (logged) while device management or content filtering restricts extensions; else
    // whether the configured model is there (a model not ready yet counts as there).
    static bool isAvailable();
    // Device management or content filtering restricts extensions.
    static bool isExtensionManagementRestricted();
    // Answers nothing when a creation may start, else why not: the model's state first, then
    // the network path (an unsatisfied path is networkUnavailable; no answer counts as there).
    static void checkAvailability(std::function<void(std::optional<Error>)> completion);

    // The model's availability mapped to an error (none when available).
    static std::optional<Error> errorForModelAvailability(const outside::lm::Availability& availability);

    // "KRTVimbleExtensionManagementRestrictionDidChange". Reading it the first time starts
    // passing the managed extensions notifications on (one post per notification, on the
    // posting thread, no object).
    static const std::string& managementRestrictionDidChangeNotification();

    // What the two tests ask; tests put their own in place (none restores the system's).
    struct Services {
        std::function<bool()> deviceManagementRestrictsArbitraryExtensions;
        std::function<outside::lm::Availability()> languageModelAvailability;
        // Whether the network path is satisfied; none when the monitor gave no path.
        std::function<std::optional<bool>()> networkPathSatisfied;
    };
    static void setServicesForTesting(std::optional<Services> services);
};

// The managed extensions state changed (posted by the managed extensions controller).
inline constexpr std::string_view KRTManagedExtensionsStateDidChangeNotification = "KRTManagedExtensionsStateDidChangeNotification";
