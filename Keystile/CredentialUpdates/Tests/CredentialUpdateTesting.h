// Reporting objects, proxies and listeners on a test's service name, and controllers and
// listeners that read their caller from the test instead of the connection
// (the test program cannot hold each combination of entitlements it checks), with the
// platform's other parts given by the test.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListener.h"
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"
#include "Keystile/CredentialUpdates/HZCredentialUpdater.h"
#include "Keystile/CredentialUpdates/_HZAgentCredentialUpdateListenerDependencies.h"
#include "Keystile/CredentialUpdates/_HZCredentialUpdateController.h"

struct _HZCredentialUpdateTesting {
    static outside::Error mapError(const outside::Error& error, bool passesAuthorizationErrors) {
        return HZCredentialReporting::mapError(error, passesAuthorizationErrors);
    }
    // The caller as the test sees it: the entitlements it holds and the application identifier
    // of its program (none: it runs no registered application). Without `approvedDomains` the
    // associated-domains service is asked, as for a real caller.
    struct Caller {
        std::function<std::set<std::string>()> entitlements;
        std::function<std::optional<std::string>()> applicationIdentifier;
        std::optional<std::set<std::string>> approvedDomains;
    };
    static _HZCredentialUpdateController::CallerReading reading(Caller caller) {
        auto reading = _HZCredentialUpdateController::CallerReading::ofConnection();
        reading.boolForEntitlement = [holds = caller.entitlements](const outside::ipc::Connection::Ptr&, std::string_view name) {
            return holds().contains(std::string(name));
        };
        reading.applicationIdentifier = [identifier = caller.applicationIdentifier](const outside::ipc::Connection::Ptr&) { return identifier(); };
        reading.isClientWebBrowser = [holds = caller.entitlements](const outside::ipc::Connection::Ptr&) {
            return holds().contains(std::string(_HZCredentialUpdateController::kDeveloperWebBrowserEntitlement));
        };
        if (caller.approvedDomains) {
            reading.hasApprovedWebCredentialsDomainAssociation = [approved = *caller.approvedDomains](const std::string&, const std::string& domain) {
                return approved.contains(domain);
            };
        }
        return reading;
    }
    static std::shared_ptr<_HZCredentialUpdateController> controller(_HZCredentialUpdateController::Fields fields, Caller caller) {
        return _HZCredentialUpdateController::makeReadingCaller(std::move(fields), reading(std::move(caller)));
    }

    struct Platform {
        Caller caller;
        std::function<std::shared_ptr<KRTTallykeepNotificationManagerProtocol>()> notificationManager;
        std::function<std::shared_ptr<KRTSavedAccountStore>(const std::string& domainKey)> makePartialStore;
        std::function<std::shared_ptr<_HZCredentialProviderExtensionManaging>()> makeExtensionNotificationManager;
    };
    static std::shared_ptr<_HZAgentCredentialUpdateListener> listener(std::string serviceName, Platform platform) {
        _HZAgentCredentialUpdateListener::Dependencies dependencies;
        dependencies.caller = reading(std::move(platform.caller));
        dependencies.notificationManager = std::move(platform.notificationManager);
        dependencies.makePartialStore = std::move(platform.makePartialStore);
        dependencies.makeExtensionNotificationManager = std::move(platform.makeExtensionNotificationManager);
        return _HZAgentCredentialUpdateListener::initWithServiceName(std::move(serviceName), std::move(dependencies));
    }
    static bool isListening(const _HZAgentCredentialUpdateListener& listener) { return listener.isListening(); }

    static std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> proxy(std::string serviceName) {
        return _HZAgentCredentialUpdateListenerProxy::initWithServiceName(std::move(serviceName));
    }
    static std::shared_ptr<outside::ipc::Connection> reconnect(_HZAgentCredentialUpdateListenerProxy& proxy) { return proxy._reconnectIfNecessary(); }
    static std::unique_ptr<HZCredentialUpdater> updater(std::string serviceName) {
        return std::unique_ptr<HZCredentialUpdater>(new HZCredentialUpdater(std::optional<std::string>(std::move(serviceName))));
    }
    static std::shared_ptr<HZCredentialDataManager> dataManager(std::string serviceName, HZCredentialDataManager::BundleIDsSource bundleIDs) {
        return std::shared_ptr<HZCredentialDataManager>(new HZCredentialDataManager(std::move(serviceName), std::move(bundleIDs)));
    }
    // Each wrapper owns a fresh manager of its own, as the plain one does.
    static _HZCredentialDataManagerWrapper wrapper(std::string serviceName) { return _HZCredentialDataManagerWrapper(dataManager(std::move(serviceName), nullptr)); }
};
