// The notifications of credential changes that apps and sites reported to the agent.
#include "Outside/Base/DataEncoding.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace {

// Replaces the first occurrence only, and returns text without the marker unchanged, so a
// translation that omits one still works.
std::string replaced(std::string text, std::string_view marker, const std::string& value) {
    if (auto at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

// "%service" and "%user" filled into the localized text.
std::string message(std::string_view english, const std::string& service, const std::string& user) {
    // The look-up gets the template with its markers still in place, so one translation serves
    // every service and user. With "example.com" and "user1", "%service changed the user name of
    // your passkey to “%user”." becomes "example.com changed the user name of your passkey to
    // “user1”."
    return replaced(replaced(KRTLookUpLocalizedString(english), "%service", service), "%user", user);
}

// `site` is the relying party or domain even when the visible text names the app, so the delegate
// gets the same kind of value either way.
outside::Value::Dictionary payload(const std::string& site, const std::string& userName, const outside::Data* credentialID) {
    outside::Value::Dictionary info;
    info[KRTTallykeepNotificationHighLevelDomainKey] = outside::Value(site);
    info[KRTTallykeepNotificationUserNameKey] = outside::Value(userName);
    // Null for a password, which leaves the key out altogether. A passkey's identifier is raw
    // bytes and is stored as Base64 text.
    if (credentialID) info[KRTTallykeepNotificationPasskeyCredentialIDKey] = outside::Value(outside::base64Encode(*credentialID));
    return info;
}

// Fits a completion without arguments to the one postNotification() expects. The status is dropped
// on purpose: the protocol promises the call whether or not the desktop took the notification. An
// empty completion is allowed.
std::function<void(outside::Status)> whenPosted(KRTTallykeepNotificationManagerProtocol::Done completion) {
    return [completion = std::move(completion)](outside::Status) {
        if (completion) completion();
    };
}

}  // namespace

void KRTTallykeepNotificationManager::schedulePasskeyUpdatedNotificationForApp(const std::string& appName, const std::string& relyingPartyID,
                                                                               const std::string& userName, const outside::Data& credentialID,
                                                                               bool shouldUseRelyingPartyForServiceName, Done completion) {
    // Binds to one of the two parameters without copying; it is used only within this call. The
    // same choice is made in the two methods below.
    const std::string& service = shouldUseRelyingPartyForServiceName ? relyingPartyID : appName;
    postNotification(KRTTallykeepNotificationTypeAccountChangedElsewhere, KRTLookUpLocalizedString("Passkey Updated"),
                     message("%service changed the user name of your passkey to “%user”.", service, userName),
                     payload(relyingPartyID, userName, &credentialID), whenPosted(std::move(completion)));
}

void KRTTallykeepNotificationManager::schedulePasskeyMovedToRecentlyDeletedNotificationForApp(
    const std::string& appName, const std::string& relyingPartyID, const std::string& userName, const outside::Data& credentialID,
    bool shouldUseRelyingPartyForServiceName, Done completion) {
    const std::string& service = shouldUseRelyingPartyForServiceName ? relyingPartyID : appName;
    // Shares its type with the other two credential notifications, so a delegate cannot tell them
    // apart by type.
    postNotification(KRTTallykeepNotificationTypeAccountChangedElsewhere, KRTLookUpLocalizedString("Passkey Moved to Recently Deleted"),
                     message("%service no longer accepts your passkey for “%user”. It is in Recently Deleted.", service, userName),
                     payload(relyingPartyID, userName, &credentialID), whenPosted(std::move(completion)));
}

void KRTTallykeepNotificationManager::schedulePasswordMovedToRecentlyDeletedNotificationForApp(const std::string& appName,
                                                                                               const std::string& domain,
                                                                                               const std::string& userName,
                                                                                               bool shouldUseRelyingPartyForServiceName,
                                                                                               Done completion) {
    const std::string& service = shouldUseRelyingPartyForServiceName ? domain : appName;
    // Without a credential identifier the payload holds just the domain and user name, and the
    // missing passkey key is what marks this as a password.
    postNotification(KRTTallykeepNotificationTypeAccountChangedElsewhere, KRTLookUpLocalizedString("Password Moved to Recently Deleted"),
                     message("%service no longer uses your password for “%user”. It is in Recently Deleted.", service, userName),
                     payload(domain, userName, nullptr), whenPosted(std::move(completion)));
}
