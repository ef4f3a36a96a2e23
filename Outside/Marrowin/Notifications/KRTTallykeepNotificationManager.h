// The password manager's user notifications: posts them through the user notification centre
// (the desktop's notification service) and tells its delegate when the user acts on one, with
// the notification's kind and payload. The payload stays in this process: it is never shown
// or logged, only handed back to the delegate.
//
// Thread-safe; the delegate is called on the main queue and held weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManagerProtocol.h"

struct KRTAutomaticSecurityUpgradeResults;

namespace outside::notifications {
class UserNotificationCenter;
}

// Kinds of the password manager's notifications.
enum KRTTallykeepNotificationType : std::int64_t {
    KRTTallykeepNotificationTypeAccountSecurityWarning = 8,
    KRTTallykeepNotificationTypeAccountChangedElsewhere = 9,
    KRTTallykeepNotificationTypeAutomaticSecurityUpgrades = 10,
    KRTTallykeepNotificationTypeVerificationCodeRequest = 11,
    KRTTallykeepNotificationTypeTakeATour = 12,
};
// Whether the user lets the password manager send notifications.
enum KRTTallykeepNotificationAuthorizationStatus : std::int64_t {
    KRTTallykeepNotificationAuthorizationStatusNotDetermined = 0,
    KRTTallykeepNotificationAuthorizationStatusDenied = 1,
    KRTTallykeepNotificationAuthorizationStatusAuthorized = 2,
    KRTTallykeepNotificationAuthorizationStatusProvisional = 3,
    KRTTallykeepNotificationAuthorizationStatusEphemeral = 4,
};
// What the user did: 1 opened the notification (its default action), 2 dismissed it.
enum KRTTallykeepNotificationResponseType : std::int64_t {
    KRTTallykeepNotificationResponseTypeDefault = 1,
    KRTTallykeepNotificationResponseTypeDismiss = 2,
};

// Payload keys of notifications about one account.
inline constexpr const char* KRTTallykeepNotificationHighLevelDomainKey = "highLevelDomain";
inline constexpr const char* KRTTallykeepNotificationUserNameKey = "userName";
inline constexpr const char* KRTTallykeepNotificationPasskeyCredentialIDKey = "passkeyCredentialID";

class KRTTallykeepNotificationManager;

class KRTTallykeepNotificationManagerDelegate {
public:
    virtual ~KRTTallykeepNotificationManagerDelegate() = default;
    virtual void notificationManagerCouldNotFindSavedAccountMatchingNotificationPayload(KRTTallykeepNotificationManager& manager) = 0;
    virtual void notificationManagerDidReceiveResponse(KRTTallykeepNotificationManager& manager, std::int64_t responseType,
                                                       std::int64_t notificationType, const outside::Value::Dictionary& userInfo) = 0;
};

class KRTTallykeepNotificationManager : public KRTTallykeepNotificationManagerProtocol {
public:
    // The process's manager over the shared user notification centre, or the one installed
    // with setSharedNotificationManager(), which may be none.
    static std::shared_ptr<KRTTallykeepNotificationManager> sharedNotificationManager();
    // Installs `manager` as the process's (null: the process has none); resetSharedNotificationManager()
    // gives the one over the shared centre back. Any thread.
    static void setSharedNotificationManager(std::shared_ptr<KRTTallykeepNotificationManager> manager);
    static void resetSharedNotificationManager();
    // A manager over another centre (tests).
    static std::shared_ptr<KRTTallykeepNotificationManager> make(std::shared_ptr<outside::notifications::UserNotificationCenter> center);
    ~KRTTallykeepNotificationManager() override;

    void setDelegate(std::weak_ptr<KRTTallykeepNotificationManagerDelegate> delegate);
    std::shared_ptr<KRTTallykeepNotificationManagerDelegate> delegate() const;

    // Shows a notification; the completion (main queue) says whether the desktop took it.
    void postNotification(std::int64_t type, std::string title, std::string body, outside::Value::Dictionary userInfo,
                          std::function<void(outside::Status)> completion = nullptr);

    // The desktop has no permission prompt of its own: the answer the user gave through the
    // password manager is kept in its defaults ("TallykeepNotificationAuthorizationStatus").
    // Completions run on the main queue.
    void requestStatusWithCompletionHandler(std::function<void(std::int64_t status)> completion);
    // Whether notifications reach the person: every stored answer but a refusal, and an
    // undecided one only when `treatingUndeterminedAsDeliverable` (true unless given).
    void canDeliverNotifications(bool treatingUndeterminedAsDeliverable, std::function<void(bool)> completion);
    void canDeliverNotifications(std::function<void(bool)> completion) { canDeliverNotifications(true, std::move(completion)); }
    // Grants permission unless the user denied it; `provisionally` records a quiet grant that a
    // later full request upgrades. The completion says whether permission is granted.
    void requestPermissionToSendNotificationsProvisionally(bool provisionally, std::function<void(bool granted)> completion);
    // Forgets the shown take-a-tour notification, so that acting on it later does nothing.
    void removeDeliveredTakeATourNotification();
    // Asks for the one-time code a password change waits for, naming the account by its title
    // (a verification-code request: acting on it asks for the code).
    // Tells the person what a session of automatic password changes came to (the results'
    // summary under the app's name); nothing while the results sum up nothing. The completion
    // says whether the desktop took it.
    void scheduleAutomaticPasswordChangeCompletionNotification(const KRTAutomaticSecurityUpgradeResults& results,
                                                               std::function<void(outside::Status)> completion = nullptr);
    void scheduleAutomaticPasswordChangeOneTimeCodeEntryNotification(const std::string& accountTitle,
                                                                     std::function<void(outside::Status)> completion = nullptr);
    // A site's credential report changed one of the person's credentials: the passkey's new
    // user name, or a passkey or password moved to Recently Deleted. The service is named by
    // the relying party when a browser reported it, else by the app.
    void schedulePasskeyUpdatedNotificationForApp(const std::string& appName, const std::string& relyingPartyID,
                                                  const std::string& userName, const outside::Data& credentialID,
                                                  bool shouldUseRelyingPartyForServiceName, Done completion) override;
    void schedulePasskeyMovedToRecentlyDeletedNotificationForApp(const std::string& appName, const std::string& relyingPartyID,
                                                                 const std::string& userName, const outside::Data& credentialID,
                                                                 bool shouldUseRelyingPartyForServiceName, Done completion) override;
    void schedulePasswordMovedToRecentlyDeletedNotificationForApp(const std::string& appName, const std::string& domain,
                                                                  const std::string& userName, bool shouldUseRelyingPartyForServiceName,
                                                                  Done completion) override;
    // Takes every such request back from the desktop and forgets it.
    void removeDeliveredAutomaticPasswordChangeOneTimeCodeEntryNotification();

    struct State;

private:
    explicit KRTTallykeepNotificationManager(std::shared_ptr<outside::notifications::UserNotificationCenter> center);
    std::shared_ptr<State> state_;
};
