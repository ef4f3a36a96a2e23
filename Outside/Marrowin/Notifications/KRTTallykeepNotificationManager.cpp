/*
 * Keeps a table from notification identifier to type and payload, so that a response, which
 * arrives with just the identifier and the user's action, can be handed to the delegate with its
 * context. Posting records the entry first and then gives the notification to the centre; a
 * response or a failed post takes the entry out again. The table, delegate and centre live in a
 * State that the callbacks hold weakly, so a callback arriving after the manager is gone finds
 * nothing to do. The permission answer is separate: it lives in the defaults, and posting does not
 * consult it.
 */
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"

#include <mutex>
#include <optional>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeResults.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"

// `mutex` guards `delegate` and `posted`. `center` is set once in the constructor and afterwards
// read without the lock.
struct KRTTallykeepNotificationManager::State {
    struct Posted {
        std::int64_t type;
        outside::Value::Dictionary userInfo;
    };
    std::mutex mutex;
    std::weak_ptr<KRTTallykeepNotificationManagerDelegate> delegate;
    // Keyed by notification identifier. An entry stays until a response, a failed post or one of
    // the removeDelivered methods takes it out.
    std::map<std::string, Posted> posted;
    std::shared_ptr<outside::notifications::UserNotificationCenter> center;
    // Weak because the manager owns this State; a strong pointer would be a cycle and neither
    // would be freed.
    std::weak_ptr<KRTTallykeepNotificationManager> owner;
};

namespace {
std::mutex installedMutex;
// Two levels of absence: an empty optional means nothing was installed, while an optional holding
// null means the process was given no manager. The object is never freed, so it stays usable while
// the process exits.
std::optional<std::shared_ptr<KRTTallykeepNotificationManager>>& installedSharedManager() {
    static auto* installed = new std::optional<std::shared_ptr<KRTTallykeepNotificationManager>>();
    return *installed;
}
}  // namespace

std::shared_ptr<KRTTallykeepNotificationManager> KRTTallykeepNotificationManager::sharedNotificationManager() {
    {
        // The lock covers only this look-up and is released before the default manager is built.
        // An installed null is returned as null and does not fall through to the default.
        std::lock_guard lock(installedMutex);
        if (const auto& installed = installedSharedManager()) return *installed;
    }
    // Built once, on the first call that finds nothing installed; the language makes this
    // initialization thread-safe. A later reset gives back this same manager.
    static const std::shared_ptr<KRTTallykeepNotificationManager> manager = make(outside::notifications::UserNotificationCenter::shared());
    return manager;
}

void KRTTallykeepNotificationManager::setSharedNotificationManager(std::shared_ptr<KRTTallykeepNotificationManager> manager) {
    std::lock_guard lock(installedMutex);
    installedSharedManager() = std::move(manager);
}

void KRTTallykeepNotificationManager::resetSharedNotificationManager() {
    std::lock_guard lock(installedMutex);
    installedSharedManager().reset();
}

std::shared_ptr<KRTTallykeepNotificationManager> KRTTallykeepNotificationManager::make(
    std::shared_ptr<outside::notifications::UserNotificationCenter> center) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<KRTTallykeepNotificationManager> made(new KRTTallykeepNotificationManager(std::move(center)));
    // Written without the lock although the response handler is already set: `posted` is still
    // empty, so the handler returns before it reads `owner`.
    made->state_->owner = made;
    return made;
}

KRTTallykeepNotificationManager::KRTTallykeepNotificationManager(std::shared_ptr<outside::notifications::UserNotificationCenter> center)
    : state_(std::make_shared<State>()) {
    state_->center = std::move(center);
    // The centre keeps the handler and the State keeps the centre, so capturing the State strongly
    // would keep both alive for good.
    std::weak_ptr<State> weak = state_;
    state_->center->setResponseHandler([weak](const std::string& identifier, outside::notifications::UserNotificationResponse response) {
        auto state = weak.lock();
        if (!state) return;
        State::Posted posted;
        std::shared_ptr<KRTTallykeepNotificationManagerDelegate> delegate;
        std::shared_ptr<KRTTallykeepNotificationManager> owner;
        {
            std::lock_guard lock(state->mutex);
            auto it = state->posted.find(identifier);
            if (it == state->posted.end()) return;
            // The entry is consumed even when no delegate is left, so a second response for the
            // same identifier is ignored.
            posted = std::move(it->second);
            state->posted.erase(it);
            delegate = state->delegate.lock();
            owner = state->owner.lock();
        }
        // Called with the mutex released, because a delegate that posts or removes notifications
        // takes the same non-recursive mutex. The strong `owner` keeps the manager alive for the
        // length of the call.
        if (!delegate || !owner) return;
        delegate->notificationManagerDidReceiveResponse(*owner, static_cast<std::int64_t>(response), posted.type, posted.userInfo);
    });
}

KRTTallykeepNotificationManager::~KRTTallykeepNotificationManager() { state_->center->setResponseHandler(nullptr); }

void KRTTallykeepNotificationManager::setDelegate(std::weak_ptr<KRTTallykeepNotificationManagerDelegate> delegate) {
    std::lock_guard lock(state_->mutex);
    state_->delegate = std::move(delegate);
}

std::shared_ptr<KRTTallykeepNotificationManagerDelegate> KRTTallykeepNotificationManager::delegate() const {
    std::lock_guard lock(state_->mutex);
    return state_->delegate.lock();
}

void KRTTallykeepNotificationManager::postNotification(std::int64_t type, std::string title, std::string body,
                                                       outside::Value::Dictionary userInfo,
                                                       std::function<void(outside::Status)> completion) {
    outside::notifications::UserNotification notification;
    notification.identifier = outside::UUID::random().uuidString();
    notification.title = std::move(title);
    notification.body = std::move(body);
    notification.iconName = "dialog-password";
    {
        std::lock_guard lock(state_->mutex);
        // Recorded before the centre sees the notification, so that a response arriving at once
        // finds its entry.
        state_->posted[notification.identifier] = State::Posted{type, std::move(userInfo)};
    }
    std::weak_ptr<State> weak = state_;
    // Copied because the notification itself is moved away in the call below.
    const std::string identifier = notification.identifier;
    state_->center->post(std::move(notification), [weak, identifier, completion = std::move(completion)](outside::Status status) {
        if (!status) {
            // A notification that was not posted gets no response, so its entry would otherwise
            // stay in the table. The completion runs even if the State is gone, and after the lock
            // is released.
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->mutex);
                state->posted.erase(identifier);
            }
        }
        if (completion) completion(status);
    });
}

namespace {
constexpr const char* kAuthorizationStatusKey = "TallykeepNotificationAuthorizationStatus";

// A stored number outside the enum's range reads as undecided: 7, for example, gives
// NotDetermined.
std::int64_t storedAuthorizationStatus() {
    const std::int64_t status = vx_defaults()->integerForKey(kAuthorizationStatusKey);
    return status >= KRTTallykeepNotificationAuthorizationStatusNotDetermined && status <= KRTTallykeepNotificationAuthorizationStatusEphemeral
               ? status
               : KRTTallykeepNotificationAuthorizationStatusNotDetermined;
}
}  // namespace

void KRTTallykeepNotificationManager::requestStatusWithCompletionHandler(std::function<void(std::int64_t)> completion) {
    const std::int64_t status = storedAuthorizationStatus();
    // Queued even though the status is already known, so the completion does not run inside this
    // call. It reports the status as it was when asked.
    if (completion) outside::dispatch::Queue::main()->async([completion = std::move(completion), status] { completion(status); });
}

void KRTTallykeepNotificationManager::canDeliverNotifications(bool treatingUndeterminedAsDeliverable, std::function<void(bool)> completion) {
    requestStatusWithCompletionHandler([treatingUndeterminedAsDeliverable, completion = std::move(completion)](std::int64_t status) {
        if (!completion) return;
        // With an undecided status the caller's argument is the answer. Otherwise only Denied
        // gives false, so Provisional counts as deliverable.
        if (status == KRTTallykeepNotificationAuthorizationStatusNotDetermined) return completion(treatingUndeterminedAsDeliverable);
        completion(status != KRTTallykeepNotificationAuthorizationStatusDenied);
    });
}

void KRTTallykeepNotificationManager::requestPermissionToSendNotificationsProvisionally(bool provisionally,
                                                                                        std::function<void(bool)> completion) {
    std::int64_t status = storedAuthorizationStatus();
    // Denied and Authorized are final here. From undecided (0), a provisional request stores 3, a
    // full request then stores 2, and another provisional request leaves 2 in place and still
    // reports true.
    if (status != KRTTallykeepNotificationAuthorizationStatusDenied && status != KRTTallykeepNotificationAuthorizationStatusAuthorized) {
        // A quiet grant never replaces a full one, and a full request upgrades a quiet one.
        status = provisionally ? KRTTallykeepNotificationAuthorizationStatusProvisional : KRTTallykeepNotificationAuthorizationStatusAuthorized;
        vx_defaults()->setInteger(status, kAuthorizationStatusKey);
    }
    const bool granted = status != KRTTallykeepNotificationAuthorizationStatusDenied;
    if (completion) outside::dispatch::Queue::main()->async([completion = std::move(completion), granted] { completion(granted); });
}

void KRTTallykeepNotificationManager::removeDeliveredTakeATourNotification() {
    std::lock_guard lock(state_->mutex);
    // Works on the table alone: the response handler returns early for an identifier it cannot
    // find.
    std::erase_if(state_->posted, [](const auto& entry) { return entry.second.type == KRTTallykeepNotificationTypeTakeATour; });
}

void KRTTallykeepNotificationManager::scheduleAutomaticPasswordChangeCompletionNotification(const KRTAutomaticSecurityUpgradeResults& results,
                                                                                           std::function<void(outside::Status)> completion) {
    const auto message = results.message(KRTAutomaticSecurityUpgradeResults::Context::inApp);
    // Results with nothing to tell post nothing; the caller, who may be waiting, is still told.
    if (!message) {
        if (completion) completion(outside::Status());
        return;
    }
    postNotification(KRTTallykeepNotificationTypeAutomaticSecurityUpgrades, KRTLookUpLocalizedString("Tallykeep", "Tallykeep (app name)"), *message,
                     {}, std::move(completion));
}

void KRTTallykeepNotificationManager::scheduleAutomaticPasswordChangeOneTimeCodeEntryNotification(const std::string& accountTitle,
                                                                                                  std::function<void(outside::Status)> completion) {
    // The payload is empty, so the delegate learns only the type. That type is also what the
    // matching remove method searches for.
    postNotification(KRTTallykeepNotificationTypeVerificationCodeRequest, accountTitle,
                     KRTLookUpLocalizedString("Enter the verification code from the website to continue changing this password."), {},
                     std::move(completion));
}

void KRTTallykeepNotificationManager::removeDeliveredAutomaticPasswordChangeOneTimeCodeEntryNotification() {
    // Entries are dropped under the lock and the centre is called after it is released, so no
    // centre call runs while the mutex is held. A response arriving in between finds no entry.
    std::vector<std::string> identifiers;
    {
        std::lock_guard lock(state_->mutex);
        for (auto it = state_->posted.begin(); it != state_->posted.end();) {
            if (it->second.type != KRTTallykeepNotificationTypeVerificationCodeRequest) {
                ++it;
                continue;
            }
            identifiers.push_back(it->first);
            // erase() returns the following element, which is why only the branch that skips an
            // entry advances the iterator.
            it = state_->posted.erase(it);
        }
    }
    for (const auto& identifier : identifiers) state_->center->remove(identifier);
}
