#include "Keyminder/AgentStartUp.h"

#include <cstdlib>

#include "Keyminder/AccountPasskeyToken.h"
#include "Keyminder/AgentCredentialSources.h"
#include "Keyminder/AgentPanelCeremonies.h"
#include "Keyminder/AgentSheetPresenter.h"
#include "Keyminder/AgentViewServicePresenter.h"
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PasskeyStoreLocalAuthenticator.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/QVKLimitChecker.h"
#include "Keyminder/SheetHelper.h"
#include "Keyminder/WebAuthenticationManager.h"
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/IdleExit.h"
#include "Outside/IPC/PeerIdentityHelper.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Keyminder/PinhallowAgent/HZAgentAutoFillListener.h"
#include "Keyminder/AgentSettingsRequests.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::keyminder {

using log::Pub;

namespace {

std::string applicationRegistryParameter(std::size_t index) { return "APPLICATION_REGISTRY_" + std::to_string(index); }

std::string applicationRegistryRules() {
    std::string rules;
    const auto directories = desktop::ApplicationRegistry::defaultDirectories();
    for (std::size_t i = 0; i < directories.size(); ++i) rules += "read ${" + applicationRegistryParameter(i) + "}\n";
    return rules;
}

}  // namespace

std::string sandboxProfileText() {
    return "# Keyminder keeps passkeys in the secure item store and serves its clients over\n"
           "# sockets; it reads clients' entitlement manifests beside their programs.\n"
           "write ${VAULTRING_DIR}\n"
           "write ${CACHE_DIR}\n"
           "write ${DEFAULTS_DIR}\n"
           "write ${ACTIVITIES_DIR}\n"
           "write ${SOCKET_DIR}\n"
           "write ${TEMP_DIR}\n"
           "# Delivered one-time codes are read from the inbox and marked used there.\n"
           "write ${ONE_TIME_CODES_DIR}\n"
           "# The maintenance keeps the website checks' verdicts in the password manager's website\n"
           "# metadata store, where the password manager reads them.\n"
           "write ${WEBSITE_METADATA_DIR}\n"
           "read ${PROGRAM_DIR}\n"
           "# The vendor account signed in on the device answers for its own account site.\n"
           "read ${VENDOR_ACCOUNTS_DIR}\n"
           "# The application registry and the user's elections tell which credential provider\n"
           "# extensions take part; the elections file is replaced whole, so its folder is named.\n"
           "read ${ELECTIONS_DIR}\n" +
           applicationRegistryRules();
}

Result<std::map<std::string, std::string>> sandboxParameters() {
    std::map<std::string, std::string> parameters;
    auto socketDirectory = ipc::ServiceRegistry::socketDirectory();
    if (!socketDirectory) return socketDirectory.error();
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return Error::withDescription("com.zantic.outside.POSIXError", ec.value(), "The program's path cannot be read.");
    const std::map<std::string, std::filesystem::path> writable{
        {"VAULTRING_DIR", vaultring::Vaultring::defaultDirectory()},
        {"CACHE_DIR", xdg::cacheHome() / "com.zantic.Pinhallow.Keyminder"},
        {"DEFAULTS_DIR", Defaults::defaultsDirectory()},
        {"ACTIVITIES_DIR", xdg::dataHome() / "lumora" / "activities"},
        {"SOCKET_DIR", *socketDirectory},
        {"TEMP_DIR", xdg::tempDir()},
        {"ONE_TIME_CODES_DIR", xdg::dataHome() / "lumora" / "OneTimeCodes"},
        {"WEBSITE_METADATA_DIR", KRTPasswordManagerWebsiteMetadataStore::defaultDirectory()},
    };
    for (const auto& [name, path] : writable) {
        if (auto made = createDirectories(path); !made) return made.error();
        parameters[name] = path.string();
    }
    parameters["PROGRAM_DIR"] = program.parent_path().string();
    parameters["VENDOR_ACCOUNTS_DIR"] = vendoraccounts::VendorAccountStore::defaultStore()->directory().string();
    parameters["ELECTIONS_DIR"] = desktop::ApplicationRegistry::defaultElectionsFile().parent_path().string();
    const auto registry = desktop::ApplicationRegistry::defaultDirectories();
    for (std::size_t i = 0; i < registry.size(); ++i) parameters[applicationRegistryParameter(i)] = registry[i].string();
    return parameters;
}

Status setUpSandbox() {
    auto parameters = sandboxParameters();
    if (!parameters) return parameters.error();
    return ipc::Sandbox::initialize(sandboxProfileText(), *parameters);
}

AgentSources standardSources(std::shared_ptr<SheetHelper> sheet) {
    AgentSources sources;
    SheetRunner runner;
    if (sheet) runner = [sheet](const SheetQuestion& question, agent::QuestionCancellation& c) { return sheet->ask(question, c); };
    sources.presenter = std::make_shared<AgentSheetPresenter>(std::move(runner));
    sources.providerExtensions = XJCredentialProviderExtensionManager::sharedManager();
    sources.autoFillFeatures = XJAutoFillFeatureManager::sharedFeatureManager();
    return sources;
}

void connectProviderExtensions(const std::shared_ptr<PublicKeyCredentialManager>& manager,
                               std::shared_ptr<XJCredentialProviderExtensionManager> extensions,
                               std::shared_ptr<XJAutoFillFeatureManager> features) {
    if (!manager) return;
    manager->setCredentialProviderExtensionManager(std::move(extensions));
    manager->setAutoFillFeatureManager(std::move(features));
}

void declareActivitySchedules(ipc::ActivityScheduler& scheduler) {
    ipc::ActivityCriteria daily;
    daily.repeating = true;
    daily.interval = std::chrono::hours(24);
    daily.gracePeriod = std::chrono::hours(1);
    daily.priority = "maintenance";
    scheduler.declareSchedule("com.zantic.Pinhallow.Keyminder.PeriodicMaintenanceActivity", std::move(daily));
}

Result<Agent> startAgent(const AgentServiceSlots& slots, std::string serviceName, std::shared_ptr<ipc::PeerIdentityHelper> identities,
                         AgentSources sources) {
    Agent agent;
    // The policy is the core library's, read at each use; the language model is the one the
    // person configured, and the model service's limits are those the device keeps.
    agent.limitChecker = std::make_shared<QVKLimitChecker>();
    agent.publicKeyCredentialManager = std::make_shared<PublicKeyCredentialManager>();
    // The credential manager's passkey store is the web engine's local authenticator.
    wev::WevWebAuthenticationPanel::setLocalAuthenticator(passkeyStoreLocalAuthenticator(agent.publicKeyCredentialManager->passkeyStore()));
    agent.publicKeyCredentialManager->setAccountPasskeyService(std::make_shared<VendorAccountPasskeyService>());
    if (sources.vaultringCoordinator) agent.publicKeyCredentialManager->setVaultringCoordinator(sources.vaultringCoordinator);
    connectProviderExtensions(agent.publicKeyCredentialManager, sources.providerExtensions, sources.autoFillFeatures);
    agent.webAuthenticationManager = WebAuthenticationManager::managerForTesting(false);
    if (sources.vaultringCoordinator) {
        // A test's coordinator: everything else stays as the manager was made.
        auto dependencies = WebAuthenticationManager::standardDependencies(false);
        dependencies.passkeyStore = agent.webAuthenticationManager->passkeyStore();
        dependencies.vaultringCoordinator = sources.vaultringCoordinator;
        agent.webAuthenticationManager->replaceDependenciesForTesting(std::move(dependencies));
    }
    // The test manager exists only on an internal installation (which only an internal build
    // is).
    if (KRTFeatureAvailability::isInternalInstall()) {
        // It knows the process's sharing groups, but has no provider extensions, and its
        // coordinator (a testing one) knows no titles of the user's accounts.
        agent.testWebAuthenticationManager = WebAuthenticationManager::managerForTesting(true);
    }
    agent.agentListener = std::make_shared<JWXAgentListener>(agent.publicKeyCredentialManager, agent.webAuthenticationManager,
                                                             agent.testWebAuthenticationManager);
    // Without a sheet nobody can answer: the listener's questions are all refused.
    agent.agentListener->setPresenter(sources.presenter ? sources.presenter : std::make_shared<AgentSheetPresenter>(nullptr));
    agent.agentListener->setPanelCeremonies(std::make_shared<AgentPanelCeremonies>(agent.publicKeyCredentialManager));
    agent.agentListener->setSettingsRequests(makeAgentSettingsRequests(sources.settingsPages));
    // A modal request whose app shows the authorization view service is asked on its panel.
    agent.agentListener->setViewServicePresenterFactory(viewServicePresenterFactory());
    agent.autoFillListener = std::make_shared<HZAgentAutoFillListener>(
        agent.publicKeyCredentialManager, agent.agentListener->signInEventCollector(), agent.webAuthenticationManager,
        agent.testWebAuthenticationManager);
    CallerEntitlementLookup entitlementLookup = [identities](const ipc::Connection& connection, std::string_view name) {
        if (!identities) return connection.boolForEntitlement(name);
        auto token = connection.auditToken();
        if (!token) return false;
        auto identity = identities->identify(*token);
        return identity && identity->entitlements && identity->entitlements->boolValue(name);
    };
    if (identities) {
        JWXAgentListener::PeerIdentityResolver resolver =
            [identities](const ipc::Connection& connection) -> Result<JWXAgentListener::PeerIdentity> {
            auto token = connection.auditToken();
            if (!token) return Error::withDescription("com.zantic.Keyminder.PeerIdentity", 2, "The caller is unknown.");
            auto identity = identities->identify(*token);
            if (!identity) return identity.error();
            // A manifest that does not count grants nothing.
            return JWXAgentListener::PeerIdentity{identity->executable.string(),
                                                  identity->entitlements ? *identity->entitlements : ipc::Entitlements()};
        };
        agent.agentListener->setPeerIdentityResolver(resolver);
        agent.autoFillListener->setPeerIdentityResolver(resolver);
    }
    if (auto started = agent.agentListener->start(serviceName); !started) return started.error();
    // The AutoFill service sits beside the agent's own, under its name with ".AutoFill".
    if (auto started = agent.autoFillListener->start(serviceName + ".AutoFill"); !started)
        authorizationLog().error("The AutoFill service could not listen: {}", {Pub(started.error().debugDescription())});

    auto keep = [&](std::shared_ptr<void> service) {
        if (service) agent.services.push_back(std::move(service));
    };
    if (slots.credentialSharingGroups) keep(slots.credentialSharingGroups());
    if (slots.periodicMaintenanceActivity) {
        // The schedule is in place before the activity checks in.
        declareActivitySchedules(ipc::ActivityScheduler::shared());
        keep(slots.periodicMaintenanceActivity(agent.limitChecker));
    }
    CallerApplicationIdentifierLookup applicationIdentifierLookup = [identities](const ipc::Connection& connection) -> std::string {
        auto token = connection.auditToken();
        if (!token) return {};
        std::optional<std::filesystem::path> executable;
        if (identities) {
            if (auto identity = identities->identify(*token)) executable = identity->executable;
        } else if (auto path = connection.peerExecutablePath()) {
            executable = *path;
        }
        auto registry = desktop::ApplicationRegistry::shared();
        auto record = executable && registry ? registry->recordForExecutable(*executable) : std::nullopt;
        return record ? record->applicationIdentifier() : std::string();
    };
    if (slots.credentialExchange) keep(slots.credentialExchange(entitlementLookup, applicationIdentifierLookup));
    if (slots.credentialUpdate) keep(slots.credentialUpdate(identities));
    if (slots.diskwardRecoveryKeys) keep(slots.diskwardRecoveryKeys());
    if (slots.verificationCodes) keep(slots.verificationCodes(applicationIdentifierLookup));
    if (slots.automaticSecurityUpgrade) keep(slots.automaticSecurityUpgrade(agent.limitChecker));
    return agent;
}

int runAgent(const AgentServiceSlots& slots) {
    ::setenv("LS_PROCESS_WILL_BE_SANDBOXED", "1", 1);
    // Installed for the whole process: every entitlement a connection is asked for, and every
    // caller's program, is then read by the helper, which the sandbox leaves unconfined.
    if (auto started = ipc::PeerIdentityHelper::startForThisProcess(); !started) {
        authorizationLog().error("Keyminder could not start its identity helper: {}", {Pub(started.error().debugDescription())});
        return 1;
    }
    auto identities = ipc::PeerIdentityHelper::current();
    // The sheet program runs outside the sandbox, so its helper is forked before it. Without
    // one the agent still serves AutoFill, and refuses what needs a person's answer.
    std::shared_ptr<SheetHelper> sheet;
    if (auto spawned = SheetHelper::spawn(SheetHelper::defaultSheetProgram())) sheet = *spawned;
    else authorizationLog().error("Keyminder could not start its sheet helper: {}", {Pub(spawned.error().debugDescription())});
    // The password manager is opened by an unconfined helper: the sandbox starts no program.
    std::shared_ptr<PasswordManagerOpener> opener;
    if (auto spawned = PasswordManagerOpener::spawn()) opener = *spawned;
    else authorizationLog().error("Keyminder could not start its password manager opener: {}", {Pub(spawned.error().debugDescription())});
    // A sandbox that cannot be applied ends the agent at once, with no message of its own.
    if (auto sandboxed = setUpSandbox(); !sandboxed) return 1;
    static Agent agent;  // lives as long as the process
    auto sources = standardSources(std::move(sheet));
    if (opener) sources.settingsPages = [opener](PasswordManagerSettingsPage page) { return opener->open(page); };
    auto started = startAgent(slots, std::string(kAgentServiceName), identities, std::move(sources));
    if (!started) {
        authorizationLog().error("Keyminder could not listen: {}", {Pub(started.error().debugDescription())});
        return 1;
    }
    agent = std::move(*started);
    // The agent installs no shutdown of its own, but this platform has no agent manager that
    // outlives what it starts (the first client starts the agent detached and goes), so the
    // IPC layer ends idle services from inside, as it ends every on-demand service here: its
    // idle exit once nobody has used any of the agent's services for a while. The session's
    // termination signal ends the run loop rather than the process, so that the passkey uses
    // noted meanwhile still reach the store below instead of being lost.
    auto idle = ipc::IdleExit::exitMainWhenIdle();
    const int status = dispatch::runMain(/*stopOnTerminationSignal=*/true);
    // Passkey uses noted but not yet written reach the store before the agent goes.
    for (const auto& manager : {agent.webAuthenticationManager, agent.testWebAuthenticationManager}) {
        if (manager && manager->passkeyStore()) manager->passkeyStore()->flushLastUsedDates();
    }
    return status;
}

}  // namespace outside::keyminder
