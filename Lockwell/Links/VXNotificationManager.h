// The password manager's side of its user notifications: when the user opens one, the
// notification's kind and payload become observable state the app's windows act on: the
// account the notification is about, or a request to show the automatic security upgrades or
// to ask for a verification code. One instance lives in the dependency store.
//
// Queue contract: the outside manager may call in on any thread; every change of the
// published values happens on the main queue. Observe and write them there.
#pragma once

#include <memory>
#include <optional>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"

class KRTSavedAccountStore;

class VXNotificationManager : public KRTTallykeepNotificationManagerDelegate,
                              public std::enable_shared_from_this<VXNotificationManager> {
public:
    // Over the shared outside manager and the shared saved-account store when none are given.
    static std::shared_ptr<VXNotificationManager> make(std::shared_ptr<KRTTallykeepNotificationManager> notificationManager = nullptr,
                                                       std::shared_ptr<KRTSavedAccountStore> savedAccountStore = nullptr);

    const std::shared_ptr<KRTTallykeepNotificationManager>& notificationManager() const { return notificationManager_; }

    outside::Observable<std::optional<VXAccount>> notifiedAccount;
    outside::Observable<bool> shouldNavigateToSecurityRecommendations{false};
    outside::Observable<bool> shouldNavigateToAutomaticSecurityUpgrades{false};
    outside::Observable<bool> shouldAskForOneTimeCode{false};

    void notificationManagerCouldNotFindSavedAccountMatchingNotificationPayload(KRTTallykeepNotificationManager& manager) override;
    void notificationManagerDidReceiveResponse(KRTTallykeepNotificationManager& manager, std::int64_t responseType,
                                               std::int64_t notificationType, const outside::Value::Dictionary& userInfo) override;

private:
    VXNotificationManager(std::shared_ptr<KRTTallykeepNotificationManager> notificationManager,
                          std::shared_ptr<KRTSavedAccountStore> savedAccountStore);
    void respond(std::int64_t responseType, std::int64_t notificationType, const outside::Value::Dictionary& userInfo);
    void lookUpAccount(const outside::Value::Dictionary& userInfo);

    std::shared_ptr<KRTTallykeepNotificationManager> notificationManager_;
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore_;
};
