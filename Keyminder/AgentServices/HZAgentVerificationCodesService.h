// The agent's verification codes service "com.zantic.Keystile.Keyminder.VerificationCodes":
// an app that the person enabled as a credential provider registers for a stream of delivered
// one-time codes; the service asks the person (every registration asks again), then pushes
// every code the one-time code provider picks up to every registered app until that app's
// time is over, and takes a used code back from any connection of an app with a running
// stream. A provider is kept only while at least one app receives codes.
//
// Every call into an app (a code, a ping, the disconnect) is bounded by one second; an app
// that fails one is given up and removed at the next status check (every 30 seconds while
// apps are registered). Errors reach apps as HZDeliveredVerificationCodesManager's
// VerificationError.
//
// Thread-safe. The registered apps, the code mappings, the provider and its reading, the
// status timer and the refresh date belong to one serial queue (the service's state); protocol
// calls arrive on each connection's queue and continue on the global queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Keystile/AgentServices/HZOneTimeCodesStreamOptions.h"
#include "Keystile/CredentialUpdates/HZApplicationRecord.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/IPC/Listener.h"

class HZCredentialProvidersProvider;
class XJAppAutoFillOneTimeCodeProvider;

class HZAgentVerificationCodesService : public outside::ipc::ListenerDelegate,
                                        public std::enable_shared_from_this<HZAgentVerificationCodesService> {
public:
    using ApplicationRecordResolver = std::shared_ptr<const HZApplicationRecordResolver>;
    // Asks the person whether the app may receive codes; blocks until answered. Passes when
    // allowed. The start and duration of the stream asked for do not enter the alert.
    using PermissionPrompt = std::function<outside::Status(const std::string& appName, outside::Date start, double duration,
                                                           const ApplicationRecordResolver& resolver)>;
    using Completion = std::function<void(outside::Status)>;

    // What the service takes from outside; empty members take the process's own.
    struct Dependencies {
        std::string serviceName;
        std::shared_ptr<HZCredentialProvidersProvider> credentialProvidersProvider;
        ApplicationRecordResolver applicationRecordResolver;
        // The caller's application identifier (empty: none).
        std::function<std::string(const outside::ipc::Connection&)> applicationIdentifier;
        PermissionPrompt confirmUserPermissions;
        std::function<std::shared_ptr<XJAppAutoFillOneTimeCodeProvider>()> makeCodeProvider;
    };

    static constexpr double kStatusCheckInterval = 30;
    static constexpr double kClientCallLimit = 1;
    static constexpr double kContentRefreshInterval = 60;

    // The longest stream any app gets, in seconds.
    static double maxConnectionTime();
    // The stream length the options ask for, as the service grants it.
    static double effectiveDuration(const HZOneTimeCodesStreamOptions& options);

    // Opens the named service at once.
    static outside::Result<std::shared_ptr<HZAgentVerificationCodesService>> init();
    static outside::Result<std::shared_ptr<HZAgentVerificationCodesService>> initWithDependencies(Dependencies dependencies);
    ~HZAgentVerificationCodesService() override;

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

    // The service's own forms of the two protocol methods, for the connection whose call is
    // being handled (outside a call: "Could not connect to the calling application.").
    void registerForOneTimeCodesStream(const HZOneTimeCodesStreamOptions& options, Completion completion);
    void consume(const outside::Data& rawCode, bool fromUserInteraction, Completion completion);

    // A status check now, as the timer runs it: disconnects apps whose time is over, pings the
    // others, removes those given up, and refreshes the provider when due. `done` runs after.
    void checkClients(std::function<void()> done = nullptr);
    // How many apps are registered, and whether a code provider runs (tests, diagnostics).
    void status(std::function<void(std::size_t clients, bool providerRunning)> answer);

    // The permission alert: "Allow" passes; every other answer is userPermissionDenied; an
    // alert that cannot be shown is failed with "Internal error.".
    // `start` and `duration` do not enter the alert; without a resolver the registry's own
    // finds the source apps.
    static outside::Status confirmUserPermissions(const std::string& appName, outside::Date start, double duration,
                                                  const ApplicationRecordResolver& resolver = nullptr);
    // The alert's header and message for an app and the installed source apps.
    static std::string permissionHeader(const std::string& appName);
    static std::string permissionMessage(const std::string& appName, const std::vector<std::string>& sourceAppNames);
    // The names of the installed messaging and mail apps, in that order.
    static std::vector<std::string> sourceAppNames(const ApplicationRecordResolver& resolver);

    struct State;
    struct Client;

private:
    explicit HZAgentVerificationCodesService(Dependencies dependencies);
    void registerClient(const std::shared_ptr<Client>& client, Completion completion);

    Dependencies dependencies_;
    outside::ipc::Listener::Ptr listener_;
    std::shared_ptr<State> state_;
};
