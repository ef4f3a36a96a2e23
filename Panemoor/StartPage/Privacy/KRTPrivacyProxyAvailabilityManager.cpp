/*
 * Keeps a locked copy of the privacy proxy's settings and status, answers questions from it and
 * changes the routed traffic through the client. A refresh sends several queries at once, gathers
 * the answers on the notification queue and, after the last one, hands them to the internal queue,
 * which stores them, writes the defaults and posts the change notification on the main queue.
 * State changes pass through the same internal queue and hold it while the client works, so a
 * refresh is not stored halfway through a change. The closures of a refresh hold the manager
 * weakly, those of a running state change strongly.
 */
#include "Panemoor/StartPage/Privacy/KRTPrivacyProxyAvailabilityManager.h"

#include <cstdio>
#include <string>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Velloway/Privacy/KRTCloudSubscriptionFeatureAvailabilityObserver.h"
#include "Outside/Velloway/Privacy/KRTPrivacyPreferenceKeys.h"
#include "Outside/Marrowin/Support/KRTPrivacyProxyAvailabilityManagerClass.h"
#include "Panemoor/StartPage/Privacy/_KRTPrivacyLogs.h"

using namespace outside;
using outside::desktop::NetworkInterface;
using outside::desktop::NetworkInterfaceType;
using outside::desktop::PrivacyProxyNetworkStatus;
using outside::desktop::PrivacyProxyServiceStatus;

namespace {

// The tier and the account type are separate quantities that happen to share the number 2: the
// tier is read with getUserTier and written with setUserTier, the account type is only read. The
// two constants are not interchangeable.
constexpr std::uint64_t kSubscriberTier = 2;
constexpr std::uint64_t kSubscriberAccountType = 2;
constexpr std::uint64_t kServiceStatusActive = 1;
constexpr std::uint64_t kTrackerTrafficBit = 0x4;
constexpr std::uint64_t kAllWebTrafficBit = 0x8;
// This is bit 18, so it lies inside kTrafficStateMask and is sent along with each state change.
// trafficForState passes it through as it was.
constexpr std::uint64_t kUnencryptedTrafficInEnhancedPrivacyModeBit = 0x40000;
// The traffic classes a state change writes: bits 0 to 4 and 18 to 21.
constexpr std::uint64_t kTrafficStateMask = 0x3C001F;

constexpr const char* kConfigurationChangedNotification = "com.zantic.proxwarden.privacy-proxy-configuration-changed";
constexpr const char* kServiceStatusChangedNotification = "com.zantic.proxwarden.privacy-proxy-service-status-changed";

// Gives lower-case digits with no prefix; the log messages supply the "0x". 64 bits need at most
// 16 digits and a terminator, so 24 characters suffice.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// The object's address in the label tells the queues of several managers apart, since make() can
// build more than the shared one.
std::string queueLabel(const void* object, const char* role) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("com.zantic.Velloway.KRTPrivacyProxyAvailabilityManager.KRTPrivacyProxyAvailabilityManager.") + address + "." + role;
}

// Changes the tracker and web bits alone and keeps the others, because the result is written back
// as a whole. From 0x40004, trackers and websites gives 0x4000C; from there trackers only gives
// 0x40004 again and off gives 0x40000. An unknown state returns the input, which changeState then
// treats as nothing to do.
std::uint64_t trafficForState(std::int64_t state, std::uint64_t traffic) {
    switch (state) {
    case KRTPrivacyProxyStateOff: return traffic & ~(kTrackerTrafficBit | kAllWebTrafficBit);
    case KRTPrivacyProxyStateTrackersOnly: return (traffic | kTrackerTrafficBit) & ~kAllWebTrafficBit;
    case KRTPrivacyProxyStateTrackersAndWebsites: return traffic | kTrackerTrafficBit | kAllWebTrafficBit;
    default: return traffic;
    }
}

// The names of the refresh's signpost intervals (the refresh's activity is named like it).
constexpr std::string_view kUpdateStateName = "Update Nimbra Hushroute State";
constexpr std::string_view kQueryFeatureAvailabilityName = "Query Nimbra Feature Availability";

}  // namespace

// What one refresh has heard; notification queue only until every query has answered.
struct KRTPrivacyProxyAvailabilityManager::RefreshAnswers {
    // Queries still to answer. A plain int is enough because it is set before the first query goes
    // out and afterwards counted down on the serial notification queue only.
    int outstanding = 0;
    Values values;
    std::vector<PrivacyProxyNetworkStatus> networkStatuses;
    log::Activity activity{std::string(kUpdateStateName)};
    // The signpost interval spanning the refresh, and the one of the eligibility query.
    const std::uint64_t updateSignpost = log::signpostIDGenerate();
    const std::uint64_t eligibilitySignpost = log::signpostIDGenerate();
};

namespace {

// The class as libraries that load this one by name find it, and the change notification's
// name as an exported symbol they look up (the address taken keeps it in the library).
const KRTPrivacyProxyAvailabilityManagerClass& availabilityManagerClass() {
    // Built on the first call, which the registrar below makes while static objects are
    // initialised. No manager is created then; that waits until one of the factory functions is
    // called.
    static const KRTPrivacyProxyAvailabilityManagerClass object{
        [] { return std::shared_ptr<const void>(KRTPrivacyProxyAvailabilityManager::sharedManager()); },
        [](const void* manager) {
            // The cast is unchecked: the pointer must be one that these factory functions
            // returned, converted to void from exactly this class.
            return static_cast<const KRTPrivacyProxyAvailabilityManager*>(manager)->shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy();
        },
        [] { return std::shared_ptr<const void>(KRTPrivacyProxyAvailabilityManager::make()); },
        [](const void* manager) { return static_cast<const KRTPrivacyProxyAvailabilityManager*>(manager)->initialized(); }};
    return object;
}
const outside::runtime::ClassRegistrar availabilityManagerClassRegistrar(KRTPrivacyProxyAvailabilityManagerClass::kClassName,
                                                                         &availabilityManagerClass());
[[gnu::used]] const char* const* const exportedChangeNotification = &KRTPrivacyProxyChangeNotification;

}  // namespace

std::shared_ptr<KRTPrivacyProxyAvailabilityManager> KRTPrivacyProxyAvailabilityManager::sharedManager() {
    // Initialisation of a local static runs once even when several threads arrive together, so
    // they all get the same manager. The static keeps a reference for the rest of the process.
    static const std::shared_ptr<KRTPrivacyProxyAvailabilityManager> shared = make();
    return shared;
}

std::shared_ptr<KRTPrivacyProxyAvailabilityManager> KRTPrivacyProxyAvailabilityManager::make() { return make(Environment{}); }

std::shared_ptr<KRTPrivacyProxyAvailabilityManager> KRTPrivacyProxyAvailabilityManager::make(Environment environment) {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<KRTPrivacyProxyAvailabilityManager> manager(new KRTPrivacyProxyAvailabilityManager(std::move(environment)));
    // This has to follow the construction of the shared_ptr: start() takes weak_from_this(), which
    // would still be empty inside the constructor, and every closure made from it would then do
    // nothing.
    manager->start();
    return manager;
}

// Each empty field of the environment is replaced by the system's object. The path evaluator is
// held as a plain pointer and not owned, so one passed in must outlive the manager.
KRTPrivacyProxyAvailabilityManager::KRTPrivacyProxyAvailabilityManager(Environment environment)
    : client_(environment.client ? std::move(environment.client) : desktop::makePrivacyProxyClient()),
      pathEvaluator_(environment.pathEvaluator ? environment.pathEvaluator : &desktop::NetworkPathEvaluator::sharedDefaultEvaluator()),
      defaults_(environment.defaults ? std::move(environment.defaults) : Defaults::standard()),
      internalQueue_(dispatch::Queue::makeSerial(queueLabel(this, "internalQueue"))),
      notificationQueue_(dispatch::Queue::makeSerial(queueLabel(this, "notificationQueue"))) {
    // No lock is needed here, as no other thread can reach the object yet. These values serve
    // readers until the first refresh is stored; initialized() stays false until then.
    values_.isPrivacyProxyOnInNimbraSettings = defaults_->boolForKey(KRTPrivacyProxyAvailabilitySubscriberTier);
    values_.isPrivacyProxyPaidTierUnavailableInUserCountry = defaults_->boolForKey(KRTPrivacyProxyAvailabilitySubscriberTierUnavailableInUserCountry);
    // The defaults hold signed integers, so the bitfield is cast to signed when saved and back
    // here. The round trip keeps all 64 bits.
    values_.privacyProxyTrafficBitfield = static_cast<std::uint64_t>(defaults_->integerForKey(KRTPrivacyProxyAvailabilityTraffic));
    values_.privacyProxyAccountType = static_cast<std::uint64_t>(defaults_->integerForKey(KRTPrivacyProxyAvailabilityAccountType));
    values_.privacyProxyServiceStatus = static_cast<std::uint64_t>(defaults_->integerForKey(KRTPrivacyProxyAvailabilityServiceStatus));
    values_.isPrivacyProxyActiveOnDefaultNetwork = defaults_->boolForKey(KRTPrivacyProxyAvailabilityActiveOnDefaultNetwork);
}

// Can run while registrations exist because their handlers hold the manager weakly. The tokens are
// empty if the manager goes away before observeChanges() has run, hence the checks.
KRTPrivacyProxyAvailabilityManager::~KRTPrivacyProxyAvailabilityManager() {
    std::lock_guard lock(registrationsMutex_);
    auto& center = ipc::SystemNotificationCenter::shared();
    if (configurationChangeToken_) center.removeObserver(*configurationChangeToken_);
    if (serviceStatusChangeToken_) center.removeObserver(*serviceStatusChangeToken_);
    pathSubscription_.cancel();
}

// Runs the first refresh and registers for changes only when that has completed, so no announced
// change starts a second refresh beside it. Every step locks the weak pointer anew, and the chain
// ends quietly if the manager has gone.
void KRTPrivacyProxyAvailabilityManager::start() {
    std::weak_ptr<KRTPrivacyProxyAvailabilityManager> weak = weak_from_this();
    notificationQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->_updatePrivacyProxyStateWithCompletionHandler([weak] {
            privacyProxyLog().debug("Initial update state has completed");
            auto self = weak.lock();
            if (!self) return;
            // The completion arrives on the main queue, so the registration is sent back to the
            // notification queue.
            self->notificationQueue_->async([weak] {
                if (auto self = weak.lock()) self->observeChanges();
            });
        });
    });
}

void KRTPrivacyProxyAvailabilityManager::observeChanges() {
    std::weak_ptr<KRTPrivacyProxyAvailabilityManager> weak = weak_from_this();
    // Builds the handler for one notification. The message is captured as a bare pointer, so it
    // must be a string literal or something else that lives as long as the registration.
    auto refreshOn = [weak](const char* message) {
        return [weak, message](const std::string&) {
            privacyProxyLog().info(message);
            if (auto self = weak.lock()) self->_updatePrivacyProxyStateWithCompletionHandler({});
        };
    };
    auto& center = ipc::SystemNotificationCenter::shared();
    // The destructor may run on another thread, so the tokens and the path subscription are set
    // and cleared under this mutex.
    std::lock_guard lock(registrationsMutex_);
    // The system's centre takes every registration; a failed one would be logged with its status.
    configurationChangeToken_ =
        center.addObserver(kConfigurationChangedNotification, notificationQueue_, refreshOn("Received configuration changed notification"));
    serviceStatusChangeToken_ =
        center.addObserver(kServiceStatusChangedNotification, notificationQueue_, refreshOn("Received service status changed notification"));
    pathSubscription_ = pathEvaluator_->observePath(
        true, notificationQueue_, [weak](const std::optional<desktop::NetworkPath>& oldPath, const std::optional<desktop::NetworkPath>& newPath) {
            // Refreshes only on a move from one known path to a different one. A call with either
            // path absent, or with two equal paths, is ignored.
            if (!oldPath || !newPath || *oldPath == *newPath) return;
            if (auto self = weak.lock()) self->_updatePrivacyProxyStateWithCompletionHandler({});
        });
}

// Returns a copy made under the lock. A reader that needs several values should take one copy, as
// separate calls could straddle a refresh and mix old values with new.
KRTPrivacyProxyAvailabilityManager::Values KRTPrivacyProxyAvailabilityManager::values() const {
    std::lock_guard lock(lock_);
    return values_;
}

// Trackers and websites needs both the web bit and the subscriber tier. With bits 0xC the result
// is 2 when the tier is on, but 1 when it is off, because only the tracker bit counts then. Bits
// 0x8 with the tier off give 0.
std::int64_t KRTPrivacyProxyAvailabilityManager::stateOf(const Values& values) {
    if ((values.privacyProxyTrafficBitfield & kAllWebTrafficBit) && values.isPrivacyProxyOnInNimbraSettings)
        return KRTPrivacyProxyStateTrackersAndWebsites;
    if (values.privacyProxyTrafficBitfield & kTrackerTrafficBit) return KRTPrivacyProxyStateTrackersOnly;
    return KRTPrivacyProxyStateOff;
}

// The free tier check is constantly true, so the answer rests on the default network flag and the
// service status, both from the same copy.
bool KRTPrivacyProxyAvailabilityManager::isPrivacyProxyActive() const {
    auto v = values();
    return isPrivacyProxyFreeTierAvailable() && v.isPrivacyProxyActiveOnDefaultNetwork && v.privacyProxyServiceStatus == kServiceStatusActive;
}

std::int64_t KRTPrivacyProxyAvailabilityManager::state() const { return stateOf(values()); }

bool KRTPrivacyProxyAvailabilityManager::isPrivacyProxyOnInNimbraSettings() const { return values().isPrivacyProxyOnInNimbraSettings; }

bool KRTPrivacyProxyAvailabilityManager::isUserAccountInSubscriberTierForPrivacyProxy() const {
    return values().privacyProxyAccountType == kSubscriberAccountType;
}

// True for a tier that is on with the tracker bit set and the web bit clear: bits 0x4 qualify, 0xC
// and 0 do not. With the tier off it is false even though state() may report trackers only.
bool KRTPrivacyProxyAvailabilityManager::isPrivacyProxyRestrictedToTrackersByUser() const {
    auto v = values();
    return v.isPrivacyProxyOnInNimbraSettings && stateOf(v) == KRTPrivacyProxyStateTrackersOnly;
}

bool KRTPrivacyProxyAvailabilityManager::isPrivacyProxySetToTrackersAndWebsites() const {
    auto v = values();
    return v.isPrivacyProxyOnInNimbraSettings && stateOf(v) == KRTPrivacyProxyStateTrackersAndWebsites;
}

bool KRTPrivacyProxyAvailabilityManager::isPrivacyProxyPaidTierUnavailableInUserCountry() const {
    return values().isPrivacyProxyPaidTierUnavailableInUserCountry;
}

// An unavailable paid tier rules the prompt out first. With the tier on, anything short of
// trackers and websites prompts, so bits 0x4 give true and 0xC false. With the tier off, only a
// subscriber account is prompted, whatever the bits say.
bool KRTPrivacyProxyAvailabilityManager::shouldPromptUsersToTurnOnHushrouteForLumora() const {
    auto v = values();
    if (v.isPrivacyProxyPaidTierUnavailableInUserCountry) return false;
    if (v.isPrivacyProxyOnInNimbraSettings) return stateOf(v) != KRTPrivacyProxyStateTrackersAndWebsites;
    return v.privacyProxyAccountType == kSubscriberAccountType;
}

bool KRTPrivacyProxyAvailabilityManager::shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy() const {
    return !values().isPrivacyProxyPaidTierUnavailableInUserCountry;
}

// Looks at the one bit alone; neither the tier nor the state plays a part.
bool KRTPrivacyProxyAvailabilityManager::isPrivacyProxyRoutingUnencryptedTrafficInEnhancedPrivacyMode() const {
    return (values().privacyProxyTrafficBitfield & kUnencryptedTrafficInEnhancedPrivacyModeBit) != 0;
}

// The first entry that matches the interface decides, and later ones are not looked at. Wi-Fi and
// cellular match by type, while wired entries must also carry the interface's name. For a wired
// "en1", an entry "en0" with status 1 is passed over and an entry "en1" with status 0 then gives
// false. Without a match the answer is false.
bool KRTPrivacyProxyAvailabilityManager::_isPrivacyProxyActiveForInterface(const NetworkInterface& interface,
                                                                           const std::vector<PrivacyProxyNetworkStatus>& networkStatuses) {
    if (interface.type == NetworkInterfaceType::loopback || interface.type == NetworkInterfaceType::other) return false;
    for (const auto& entry : networkStatuses) {
        bool matches = false;
        switch (entry.networkType) {
        case desktop::kPrivacyProxyNetworkTypeWiFi: matches = interface.type == NetworkInterfaceType::wifi; break;
        case desktop::kPrivacyProxyNetworkTypeCellular: matches = interface.type == NetworkInterfaceType::cellular; break;
        case desktop::kPrivacyProxyNetworkTypeWired:
            matches = interface.type == NetworkInterfaceType::wiredEthernet && interface.name == entry.networkName;
            break;
        default: break;
        }
        if (matches) return entry.status == 1;
    }
    return false;
}

// Sends all queries without waiting in between; their answers may come in any order. Each handler
// must call answered() exactly once, on failure too, or the count never reaches zero and neither
// the results nor the completion come through.
void KRTPrivacyProxyAvailabilityManager::_updatePrivacyProxyStateWithCompletionHandler(std::function<void()> completionHandler) {
    auto answers = std::make_shared<RefreshAnswers>();
    // Eligibility, tier, traffic and service status make four, the account type a fifth. The count
    // must agree with the queries sent below, so a new query has to be added in both places, and
    // it must be set before the first one goes out.
    answers->outstanding = client_->offersAccountType() ? 5 : 4;
    std::weak_ptr<KRTPrivacyProxyAvailabilityManager> weak = weak_from_this();
    auto queue = notificationQueue_;
    // Every answer is taken on the notification queue; the last one hands the results on.
    auto answered = [weak, answers, completionHandler = std::move(completionHandler)] {
        if (--answers->outstanding > 0) return;
        if (auto self = weak.lock()) self->applyRefresh(answers, completionHandler);
    };
    privacyProxyLog().signpostIntervalBegin(answers->updateSignpost, kUpdateStateName);
    answers->activity.run([&] {
        privacyProxyLog().signpostIntervalBegin(answers->eligibilitySignpost, kQueryFeatureAvailabilityName);
        KRTCloudSubscriptionFeatureAvailabilityObserver::burrfoxAvailabilityObserver()->getFeatureEligibilityWithCompletionHandler(
            [queue, answers, answered](bool eligible) {
                privacyProxyLog().signpostIntervalEnd(answers->eligibilitySignpost, kQueryFeatureAvailabilityName);
                // The eligibility query takes no queue, unlike the client's calls, so its answer
                // is moved to the notification queue before it touches the shared values or the
                // count.
                queue->async([answers, answered, eligible] {
                    answers->values.isPrivacyProxyPaidTierUnavailableInUserCountry = !eligible;
                    answered();
                });
            });
        client_->getUserTier(queue, [answers, answered](std::uint64_t tier, std::optional<Error> error) {
            if (error)
                privacyProxyLog().error("Failed to query privacy proxy tier: {}", {log::Pub(lumora_privacyPreservingDescription(*error))});
            else
                answers->values.isPrivacyProxyOnInNimbraSettings = tier == kSubscriberTier;
            answered();
        });
        client_->getTrafficState(queue, [answers, answered](std::uint64_t bits, std::optional<Error> error) {
            if (error)
                privacyProxyLog().error("Failed to query privacy proxy state: {}", {log::Pub(lumora_privacyPreservingDescription(*error))});
            else
                answers->values.privacyProxyTrafficBitfield = bits;
            answered();
        });
        if (client_->offersAccountType()) {
            client_->getAccountType(queue, [answers, answered](std::uint64_t type, std::optional<Error> error) {
                if (error)
                    privacyProxyLog().error("Failed to query privacy proxy account type: {}",
                                            {log::Pub(lumora_privacyPreservingDescription(*error))});
                else
                    answers->values.privacyProxyAccountType = type;
                answered();
            });
        }
        client_->getServiceStatus(queue, [answers, answered](std::optional<PrivacyProxyServiceStatus> status, std::optional<Error> error) {
            // An answer with neither status nor error logs nothing but still counts towards the
            // end of the refresh.
            if (error || !status) {
                if (error)
                    privacyProxyLog().error("Failed to query privacy proxy service status: {}",
                                            {log::Pub(lumora_privacyPreservingDescription(*error))});
            } else {
                answers->values.privacyProxyServiceStatus = status->serviceStatus;
                answers->networkStatuses = status->networkStatuses;
            }
            answered();
        });
    });
}

// Runs once per refresh, after the last answer. Going through onInternalQueue makes the results
// wait while a state change is in progress, instead of landing between its tier and traffic steps.
void KRTPrivacyProxyAvailabilityManager::applyRefresh(const std::shared_ptr<RefreshAnswers>& answers, std::function<void()> completionHandler) {
    std::weak_ptr<KRTPrivacyProxyAvailabilityManager> weak = weak_from_this();
    onInternalQueue([weak, answers, completionHandler = std::move(completionHandler)] {
        auto self = weak.lock();
        if (!self) return;
        Values fresh = answers->values;
        auto path = self->pathEvaluator_->path();
        if (path && !path->availableInterfaces.empty()) {
            // Only the first available interface is taken as the default network; its flag is
            // worked out here because no query answers it directly.
            fresh.isPrivacyProxyActiveOnDefaultNetwork = _isPrivacyProxyActiveForInterface(path->availableInterfaces.front(), answers->networkStatuses);
        } else {
            // Without a path or an interface there is nothing to match the statuses against, so
            // the last saved flag stands, and true if none was saved or it cannot be read as a
            // boolean.
            auto persisted = self->defaults_->objectForKey(KRTPrivacyProxyAvailabilityActiveOnDefaultNetwork);
            auto flag = persisted ? persisted->asBool() : std::nullopt;
            fresh.isPrivacyProxyActiveOnDefaultNetwork = flag.value_or(true);
        }
        bool changed;
        {
            std::lock_guard lock(self->lock_);
            // The first refresh counts as a change even when it equals the persisted values, so
            // observers hear at least once that real answers are in. This must be read before
            // setInitialized(true) below.
            changed = !self->initialized() || !(self->values_ == fresh);
            self->values_ = fresh;
        }
        // Written from the local copy after the lock is released, so readers are not held up by
        // the defaults.
        auto& defaults = *self->defaults_;
        defaults.setBool(fresh.isPrivacyProxyOnInNimbraSettings, KRTPrivacyProxyAvailabilitySubscriberTier);
        defaults.setBool(fresh.isPrivacyProxyPaidTierUnavailableInUserCountry, KRTPrivacyProxyAvailabilitySubscriberTierUnavailableInUserCountry);
        defaults.setInteger(static_cast<std::int64_t>(fresh.privacyProxyTrafficBitfield), KRTPrivacyProxyAvailabilityTraffic);
        defaults.setInteger(static_cast<std::int64_t>(fresh.privacyProxyAccountType), KRTPrivacyProxyAvailabilityAccountType);
        defaults.setInteger(static_cast<std::int64_t>(fresh.privacyProxyServiceStatus), KRTPrivacyProxyAvailabilityServiceStatus);
        defaults.setBool(fresh.isPrivacyProxyActiveOnDefaultNetwork, KRTPrivacyProxyAvailabilityActiveOnDefaultNetwork);
        // Set after the values are stored, so whoever sees initialized() true also finds values at
        // least as new as this refresh.
        self->setInitialized(true);
        privacyProxyLog().signpostIntervalEnd(answers->updateSignpost, kUpdateStateName);
        answers->activity.run([&] {
            privacyProxyLog().info("Traffic state has changed: 0x{}, Subscriber tier has changed: {}",
                                   {log::Pub(hex(fresh.privacyProxyTrafficBitfield)), log::Pub(fresh.isPrivacyProxyOnInNimbraSettings ? 1 : 0)});
        });
        const void* object = self.get();
        // One block posts the notification and then calls the completion, so observers have run
        // before the completion does. The completion is called even when nothing changed.
        dispatch::Queue::main()->async([changed, object, completionHandler] {
            if (changed) NotificationCenter::defaultCenter().post(KRTPrivacyProxyChangeNotification, object);
            if (completionHandler) completionHandler();
        });
    });
}

// The account type is read at the time of the call, not when the change gets its turn, so a
// refresh that is stored in between does not alter the chosen state.
void KRTPrivacyProxyAvailabilityManager::setPrivacyProxyEnabled(bool enabled, StateCompletion completionHandler) {
    std::int64_t state = KRTPrivacyProxyStateOff;
    if (enabled)
        state = isUserAccountInSubscriberTierForPrivacyProxy() ? KRTPrivacyProxyStateTrackersAndWebsites : KRTPrivacyProxyStateTrackersOnly;
    setPrivacyProxyState(state, std::move(completionHandler));
}

void KRTPrivacyProxyAvailabilityManager::setPrivacyProxyState(std::int64_t state, StateCompletion completionHandler) {
    std::weak_ptr<KRTPrivacyProxyAvailabilityManager> weak = weak_from_this();
    onInternalQueue([weak, state, completionHandler = std::move(completionHandler)]() mutable {
        if (auto self = weak.lock()) self->changeState(state, std::move(completionHandler));
    });
}

// Runs on the internal queue, through setPrivacyProxyState. Sets the tier first if needed, then
// the traffic bits, and gives the queue back when the traffic call has answered.
void KRTPrivacyProxyAvailabilityManager::changeState(std::int64_t state, StateCompletion completionHandler) {
    Values current = values();
    const std::uint64_t traffic = trafficForState(state, current.privacyProxyTrafficBitfield);
    // Equal bits do not prove that nothing is left to do. A subscriber account with bits 0xC and
    // the tier off reports trackers only; asking for trackers and websites leaves the bits at 0xC,
    // yet the tier still has to be turned on.
    const bool needsTier = state == KRTPrivacyProxyStateTrackersAndWebsites && current.privacyProxyAccountType == kSubscriberAccountType &&
                           !current.isPrivacyProxyOnInNimbraSettings;
    if (traffic == current.privacyProxyTrafficBitfield && !needsTier) {
        // An unchanged state, or an unknown one, is reported as success, and no change
        // notification is posted.
        if (completionHandler) dispatch::Queue::main()->async([completionHandler] { completionHandler(std::nullopt); });
        privacyProxyLog().debug("State hasn't changed");
        return;
    }
    privacyProxyLog().notice("Changing state to 0x{}", {log::Pub(hex(traffic))});
    // Held until the client has answered both calls; whatever else comes waits behind.
    internalQueueHeld_ = true;
    // A strong reference, unlike elsewhere: the handlers below keep the manager alive until the
    // client has answered, so the change is finished and the queue given back.
    auto self = shared_from_this();
    auto changeTraffic = [self, traffic, completionHandler] {
        self->client_->setTrafficState(kTrafficStateMask, traffic, self->notificationQueue_, [self, traffic, completionHandler](std::optional<Error> error) {
            if (error) {
                privacyProxyLog().error("Failed to change privacy proxy state: {}", {log::Pub(lumora_privacyPreservingDescription(*error))});
                if (completionHandler) completionHandler(error);
            } else {
                {
                    // Stored before the notification is posted, so observers that read state() see
                    // the new bits. Only the copy in memory changes here; applyRefresh is what
                    // writes the defaults.
                    std::lock_guard lock(self->lock_);
                    self->values_.privacyProxyTrafficBitfield = traffic;
                }
                const void* object = self.get();
                dispatch::Queue::main()->async([object, completionHandler] {
                    NotificationCenter::defaultCenter().post(KRTPrivacyProxyChangeNotification, object);
                    if (completionHandler) completionHandler(std::nullopt);
                });
            }
            // Needed after success and failure alike; otherwise internalQueueHeld_ would stay true
            // and all later changes and refreshes would wait for good.
            self->releaseInternalQueue();
        });
    };
    if (!needsTier) {
        changeTraffic();
        return;
    }
    // The tier goes first because stateOf needs it for trackers and websites; once accepted, its
    // flag is already in place when the traffic change posts the notification. The traffic change
    // follows whatever the answer was, and the completion reports the traffic call's result only.
    client_->setUserTier(kSubscriberTier, notificationQueue_, [self, changeTraffic](std::optional<Error> error) {
        if (error) {
            privacyProxyLog().error("Failed to set user privacy proxy tier to Subscriber: {}", {log::Pub(lumora_privacyPreservingDescription(*error))});
        } else {
            // The lock ends with this branch, before changeTraffic() runs. lock_ is not recursive,
            // so it must not be held across calls into the client.
            std::lock_guard lock(self->lock_);
            self->values_.isPrivacyProxyOnInNimbraSettings = true;
        }
        changeTraffic();
    });
}

// A serial queue alone is not enough, as a state change returns from its block long before the
// client answers. Work that arrives meanwhile is parked in order and run by releaseInternalQueue.
void KRTPrivacyProxyAvailabilityManager::onInternalQueue(std::function<void()> work) {
    std::weak_ptr<KRTPrivacyProxyAvailabilityManager> weak = weak_from_this();
    internalQueue_->async([weak, work = std::move(work)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        if (self->internalQueueHeld_) {
            self->waitingOnInternalQueue_.push_back(std::move(work));
            return;
        }
        work();
    });
}

// Called from the notification queue, so it moves to the internal queue, the only place where the
// flag and the waiting list may be touched.
void KRTPrivacyProxyAvailabilityManager::releaseInternalQueue() {
    std::weak_ptr<KRTPrivacyProxyAvailabilityManager> weak = weak_from_this();
    internalQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->internalQueueHeld_ = false;
        // The flag is tested again after each piece of work because a waiting state change may
        // take the queue anew. With a refresh, a change and another refresh waiting, the first two
        // run, and the last stays until that change releases the queue.
        while (!self->internalQueueHeld_ && !self->waitingOnInternalQueue_.empty()) {
            // Moved out and removed before it runs, so the list is already consistent when the
            // work begins.
            auto work = std::move(self->waitingOnInternalQueue_.front());
            self->waitingOnInternalQueue_.pop_front();
            work();
        }
    });
}
