/*
 * Answers whether extension creation is possible, through a quick synchronous test and a slower
 * asynchronous one that also looks at the network. Both take their outside calls from one
 * replaceable set of functions, copied under a lock, so tests can swap them while other threads
 * ask. Results of the slower test become error cases that convert to a general error and back, and
 * carry a message for the person. Apart from that, a process-wide observer reposts changes of the
 * managed extensions state under a name of this class, starting when that name is first read.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsAvailability.h"

#include <mutex>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTManagedFeatureAvailability.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"

namespace {

// Guards testServices, which tests may replace while a check runs on another thread.
std::mutex servicesMutex;
std::optional<KRTVimbleExtensionsAvailability::Services> testServices;

// Returns a copy, so the functions in it run after the lock is released and may take their time. A
// check that already holds its copy keeps using it when the services are replaced meanwhile.
KRTVimbleExtensionsAvailability::Services services() {
    std::lock_guard lock(servicesMutex);
    if (testServices) return *testServices;
    return {
        [] { return KRTManagedFeatureAvailability::sharedInstance().doesDeviceManagementRestrictArbitraryExtensions(); },
        [](const std::vector<std::string>& useCases) { return KRTFeatureAvailability::languageModelAvailability(useCases); },
        [](const std::vector<std::string>& useCases, bool allowPending) {
            return KRTFeatureAvailability::isLanguageModelAvailable(useCases, allowPending);
        },
        [] { return outside::desktop::NetworkPathMonitor::make(); },
    };
}

}  // namespace

const std::vector<std::string>& KRTVimbleExtensionsAvailability::useCases() {
    static const std::vector<std::string> list = {"Lumora.VimbleExtensions"};
    return list;
}

// The general message after the switch serves the unavailable case and also a value outside the
// enumeration, so the result is a usable text for any input.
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

// The enumeration's number becomes the code, which makes the numbers part of the contract with
// fromError. networkUnavailable, for instance, travels as code 3 and comes back as the same case.
outside::Error KRTVimbleExtensionsAvailability::toError(Error error) {
    return outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(error), localizedMessage(error));
}

std::optional<KRTVimbleExtensionsAvailability::Error> KRTVimbleExtensionsAvailability::fromError(const outside::Error& error) {
    // The range check must come before the cast and must grow with the enumeration: codes 0 to 4
    // are the five cases now. An error of another domain may use the same numbers, hence the test
    // of the domain.
    if (error.domain != kErrorDomain || error.code < 0 || error.code > 4) return std::nullopt;
    return static_cast<Error>(error.code);
}

bool KRTVimbleExtensionsAvailability::isExtensionManagementRestricted() {
    // Content filtering is asked directly and not through the replaceable services, so a test that
    // installs allAvailable() still gets the real filtering answer here.
    return services().deviceManagementRestrictsArbitraryExtensions() || KRTWebExtensionUtilities::webContentFilteringRestrictsExtensions();
}

bool KRTVimbleExtensionsAvailability::isAvailable() {
    const auto current = services();
    if (isExtensionManagementRestricted()) {
        KRTLog::intelligence().error("Vimble extensions unavailable: extension management is restricted");
        return false;
    }
    // Passing true accepts a model that is still being made ready, and the network is not looked
    // at. A yes here is therefore weaker than a checkAvailability that answers without an error.
    return current.isLanguageModelAvailable(useCases(), true);
}

std::optional<KRTVimbleExtensionsAvailability::Error> KRTVimbleExtensionsAvailability::errorForLanguageModelResult(
    KRTFeatureAvailability::LanguageModelResult result) {
    using Result = KRTFeatureAvailability::LanguageModelResult;
    switch (result) {
    case Result::available: return std::nullopt;
    case Result::assetUnavailable: return Error::assetUnavailable;
    case Result::notOptedIn: return Error::zanticIntelligenceNotTurnedOn;
    case Result::unavailableInRegion: return Error::unavailableInRegion;
    case Result::unavailable: break;
    }
    // The plain unavailable result and any value the switch does not name end up here, so an
    // unknown state counts as not available.
    return Error::unavailable;
}

void KRTVimbleExtensionsAvailability::checkAvailability(std::function<void(std::optional<Error>)> completion) {
    // Taken once, up front, so the model check and the network check of one call use the same set
    // of services even if a test replaces them in between.
    auto current = services();
    // Both outcomes go through this wrapper, which queues the completion on the main queue and
    // does not call it directly, even when the caller is already there.
    auto answer = [completion = std::move(completion)](std::optional<Error> error) {
        outside::dispatch::Queue::main()->async([completion, error] { completion(error); });
    };
    outside::dispatch::Queue::global()->async([current, answer] {
        // A model error ends the check before a network monitor is made, so a person who has not
        // opted in hears about that even when offline.
        if (auto error = errorForLanguageModelResult(current.languageModelAvailability(useCases()))) return answer(error);
        // The monitor lives until its first element (or the end of its sequence), then goes.
        auto monitor = std::make_shared<std::shared_ptr<outside::desktop::NetworkPathMonitor>>(current.makeNetworkPathMonitor());
        (*monitor)->start(outside::dispatch::Queue::global(), [monitor, answer](std::optional<outside::desktop::NetworkPathMonitor::Path> path) {
            // The holder is emptied by the first element, so a further path or the end of the
            // sequence finds it null and the completion is not called a second time.
            if (!*monitor) return;
            // The handler owns the holder and the holder owns the monitor; emptying it gives up
            // that reference and lets the monitor go. It has to happen before the answers below,
            // since both return paths need it.
            monitor->reset();
            if (path && path->status == outside::desktop::NetworkPathMonitor::Status::unsatisfied) {
                KRTLog::intelligence().error("Vimble Extensions unavailable: network unsatisfied");
                return answer(Error::networkUnavailable);
            }
            // Reached for a satisfied path, one that requires a connection, and no path at all.
            answer(std::nullopt);
        });
    });
}

namespace {
// Kept apart from the public accessor so that the observer can get the name without calling the
// function whose static is just creating that observer.
const std::string& restrictionDidChangeName() {
    static const std::string name = "KRTVimbleExtensionManagementRestrictionDidChange";
    return name;
}
}  // namespace

class KRTVimbleExtensionsAvailability::RestrictionChangeCoalescer {
public:
    // Registers for the outside notification from any sender, without a queue (the post is
    // made on the posting thread). The centre ends a registration with its token, so the token
    // is kept by the coalescer, which lives for the process: the registration is never removed.
    RestrictionChangeCoalescer()
        : registration_(outside::NotificationCenter::defaultCenter().addObserver(
              std::string(KRTManagedExtensionsStateDidChangeNotification), nullptr, nullptr,
              [](const outside::Notification&) { outside::NotificationCenter::defaultCenter().post(restrictionDidChangeName()); })) {}

private:
    outside::Subscription registration_;
};

// Observers should take the name from here instead of spelling it out: the first call also
// registers the observer that does the posting. Changes announced before that call are not passed
// on.
const std::string& KRTVimbleExtensionsAvailability::managementRestrictionDidChangeNotification() {
    // A function-local static: made once, safely, whichever thread reads first.
    static const RestrictionChangeCoalescer* coalescer = new RestrictionChangeCoalescer();
    (void)coalescer;
    return restrictionDidChangeName();
}

KRTVimbleExtensionsAvailability::Services KRTVimbleExtensionsAvailability::Services::allAvailable() {
    return Services{
        [] { return false; },
        [](const std::vector<std::string>&) { return KRTFeatureAvailability::LanguageModelResult::available; },
        [](const std::vector<std::string>&, bool) { return true; },
        [] { return outside::desktop::NetworkPathMonitor::replaying({{outside::desktop::NetworkPathMonitor::Status::satisfied, {}}}); },
    };
}

void KRTVimbleExtensionsAvailability::setServicesForTesting(std::optional<Services> replacement) {
    // An empty replacement makes the next services() call build the system's set again.
    std::lock_guard lock(servicesMutex);
    testServices = std::move(replacement);
}
