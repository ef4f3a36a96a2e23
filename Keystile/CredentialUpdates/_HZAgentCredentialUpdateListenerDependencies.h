// Where the credential update listener's requests find the platform: how a caller is read from
// its connection, the password manager's notifications, the partial store of a domain key and
// the provider extension notification manager of one request. The agent's listener takes the
// platform's own (init()); tests give others (another service name, stores and notifications of
// their own, a caller read another way than from its connection).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListener.h"
#include "Keystile/CredentialUpdates/_HZCredentialUpdateController.h"

struct _HZAgentCredentialUpdateListener::Dependencies {
    _HZCredentialUpdateController::CallerReading caller;
    std::function<std::shared_ptr<KRTTallykeepNotificationManagerProtocol>()> notificationManager;
    std::function<std::shared_ptr<KRTSavedAccountStore>(const std::string& domainKey)> makePartialStore;
    std::function<std::shared_ptr<_HZCredentialProviderExtensionManaging>()> makeExtensionNotificationManager;
};
