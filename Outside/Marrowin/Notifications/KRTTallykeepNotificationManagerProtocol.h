// The notifications the password manager shows when a site's report changed one of the
// person's credentials. Each completion runs once, whether or not the desktop took the
// notification.
#pragma once

#include <functional>
#include <string>

#include "Outside/Base/Value.h"

class KRTTallykeepNotificationManagerProtocol {
public:
    using Done = std::function<void()>;
    virtual ~KRTTallykeepNotificationManagerProtocol() = default;
    // `shouldUseRelyingPartyForServiceName`: the report came from a web browser, so the site
    // (not the app) names the service.
    virtual void schedulePasskeyUpdatedNotificationForApp(const std::string& appName, const std::string& relyingPartyID,
                                                          const std::string& userName, const outside::Data& credentialID,
                                                          bool shouldUseRelyingPartyForServiceName, Done completion) = 0;
    virtual void schedulePasskeyMovedToRecentlyDeletedNotificationForApp(const std::string& appName, const std::string& relyingPartyID,
                                                                         const std::string& userName, const outside::Data& credentialID,
                                                                         bool shouldUseRelyingPartyForServiceName, Done completion) = 0;
    virtual void schedulePasswordMovedToRecentlyDeletedNotificationForApp(const std::string& appName, const std::string& domain,
                                                                          const std::string& userName,
                                                                          bool shouldUseRelyingPartyForServiceName, Done completion) = 0;
};
