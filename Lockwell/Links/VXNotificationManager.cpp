/*
 * Turns the user's response to a notification into a change of an observable. The delegate method
 * carries the response to the main queue, where respond picks the outcome by notification type.
 * Account notifications go on to lookUpAccount, which takes the site and user name from the
 * payload, asks the store and publishes the first exact match. Both asynchronous steps hold the
 * manager weakly, so a response is dropped if the manager has gone meanwhile. A missing site or
 * user name ends the path with nothing published.
 */
#include "Lockwell/Links/VXNotificationManager.h"

#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"

namespace {

// A notification names a whole site: its accounts, with exactly this user name.
constexpr KRTSavedAccountMatchOptions kNotificationMatchOptions = KRTSavedAccountMatchOptionHighLevelDomainAsExact;
constexpr KRTSavedAccountMatchingType kExactUserName = 0;

// Gives null for a missing key. Treat the result as borrowed from the dictionary, and do not keep
// it beyond the dictionary's life.
const std::string* stringValue(const outside::Value::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.asString();
}

}  // namespace

std::shared_ptr<VXNotificationManager> VXNotificationManager::make(std::shared_ptr<KRTTallykeepNotificationManager> notificationManager,
                                                                   std::shared_ptr<KRTSavedAccountStore> savedAccountStore) {
    if (!notificationManager) notificationManager = KRTTallykeepNotificationManager::sharedNotificationManager();
    std::shared_ptr<VXNotificationManager> manager(new VXNotificationManager(notificationManager, std::move(savedAccountStore)));
    // Registration waits until a shared_ptr owns the manager, because weak_from_this in the
    // delegate method depends on that; the constructor would be too early. Without a notification
    // manager the object is still made, just not registered.
    if (notificationManager) notificationManager->setDelegate(manager);
    return manager;
}

VXNotificationManager::VXNotificationManager(std::shared_ptr<KRTTallykeepNotificationManager> notificationManager,
                                             std::shared_ptr<KRTSavedAccountStore> savedAccountStore)
    : notificationManager_(std::move(notificationManager)), savedAccountStore_(std::move(savedAccountStore)) {}

void VXNotificationManager::notificationManagerCouldNotFindSavedAccountMatchingNotificationPayload(KRTTallykeepNotificationManager&) {}

void VXNotificationManager::notificationManagerDidReceiveResponse(KRTTallykeepNotificationManager&, std::int64_t responseType,
                                                                  std::int64_t notificationType,
                                                                  const outside::Value::Dictionary& userInfo) {
    std::weak_ptr<VXNotificationManager> weak = weak_from_this();
    // The payload is captured by value because the block runs after this call has returned, when
    // the caller's dictionary may be gone.
    outside::dispatch::Queue::main()->async([weak, responseType, notificationType, userInfo] {
        if (auto self = weak.lock()) self->respond(responseType, notificationType, userInfo);
    });
}

void VXNotificationManager::respond(std::int64_t responseType, std::int64_t notificationType, const outside::Value::Dictionary& userInfo) {
    // Any response other than the default one is ignored, whatever the notification type.
    if (responseType != KRTTallykeepNotificationResponseTypeDefault) return;
    switch (notificationType) {
        case KRTTallykeepNotificationTypeAccountSecurityWarning:
        case KRTTallykeepNotificationTypeAccountChangedElsewhere: lookUpAccount(userInfo); break;
        case KRTTallykeepNotificationTypeAutomaticSecurityUpgrades: shouldNavigateToAutomaticSecurityUpgrades.set(true); break;
        case KRTTallykeepNotificationTypeVerificationCodeRequest: shouldAskForOneTimeCode.set(true); break;
        default: break;
    }
}

void VXNotificationManager::lookUpAccount(const outside::Value::Dictionary& userInfo) {
    const std::string* domain = stringValue(userInfo, KRTTallykeepNotificationHighLevelDomainKey);
    if (!domain) return;
    // The payload holds the site as text, while the match criteria take a URL, so it is converted
    // first; text that gives no URL ends the lookup.
    auto url = lumora_bestURLForUserTypedString(*domain);
    if (!url) return;
    const std::string* userName = stringValue(userInfo, KRTTallykeepNotificationUserNameKey);
    if (!userName) return;
    KRTSavedAccountMatchCriteria criteria(*url, kNotificationMatchOptions, KRTStringQuery(*userName, kExactUserName), nullptr,
                                          std::nullopt);
    // The credential identifier is optional: without this key the lookup goes by site and user
    // name alone.
    if (const std::string* credentialID = stringValue(userInfo, KRTTallykeepNotificationPasskeyCredentialIDKey)) {
        // An identifier that is not Base64 is left out rather than failing the lookup.
        auto decoded = outside::base64Decode(*credentialID);
        criteria.passkeyCredentialIdentifier =
            decoded ? std::optional(KRTSavedAccount::passkeyCredentialIDWithBytes(*decoded)) : std::nullopt;
    }
    // The fallback to the shared store is made at each lookup, not in make, so savedAccountStore_
    // may stay null for the manager's whole life.
    auto store = savedAccountStore_ ? savedAccountStore_ : KRTSavedAccountStore::sharedStore();
    if (!store) return;
    std::weak_ptr<VXNotificationManager> weak = weak_from_this();
    store->savedAccountsMatchingCriteria(criteria, [weak](std::optional<KRTSavedAccountMatchResult> result) {
        // The tests run in this order because front() on an empty list is undefined. When several
        // accounts match exactly, only the first is considered, and if it carries no saved account
        // nothing is published.
        if (!result || result->exactMatches.empty() || !result->exactMatches.front().savedAccount) return;
        auto savedAccount = result->exactMatches.front().savedAccount;
        // The observable is set on the main queue, whichever queue the store answers on. The block
        // captures the account itself, since the result does not outlive the callback.
        outside::dispatch::Queue::main()->async([weak, savedAccount] {
            if (auto self = weak.lock()) self->notifiedAccount.set(VXAccount(savedAccount));
        });
    });
}
