// The agent's credential exchange service over real sockets, with the three parties as client
// proxies in this process: who is admitted in which role, the handing over of the exported
// bytes, the import token, the expiry of unread data, and the version negotiation.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListener.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationPresenterEntitlements.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Data;
using outside::Error;
using Listener = _HZAgentCredentialExchangeListener;
using Proxy = _HZAgentCredentialExchangeListenerProxy;

// Listeners whose peers, extensions and alerts are the test's: the test program cannot be each
// party with the entitlements and application identifier each role needs.
struct _HZAgentCredentialExchangeTesting {
    using Dependencies = Listener::Dependencies;
    static std::shared_ptr<Listener> make(Dependencies dependencies, std::string serviceName) {
        return Listener::initWithDependencies(std::move(dependencies), std::move(serviceName));
    }
    static bool isListening(const Listener& listener) { return listener.isListening(); }
    static bool hasCurrentOperation(const Listener& listener) { return listener.hasCurrentOperation(); }
};

namespace {

constexpr const char* kService = "com.zantic.Pinhallow.Keyminder.CredentialExchange.Test";
constexpr const char* kExporter = "TEAM1.com.example.exporter";
constexpr const char* kImporter = "TEAM2.com.example.importer";
constexpr const char* kPasswordManager = "TEAM0.com.zantic.Tallykeep";
constexpr const char* kProvider = "com.zantic.developer.authentication-services.autofill-credential-provider";

Listener::ProviderExtension extension(std::string identifier, std::string app, std::optional<std::vector<std::string>> versions,
                                      bool supports = true) {
    Listener::ProviderExtension e;
    e.identifier = std::move(identifier);
    e.applicationIdentifier = e.identifier;
    e.containingApplicationIdentifier = std::move(app);
    e.supportsCredentialExchange = supports;
    e.supportedFormatVersions = std::move(versions);
    return e;
}

// Every party is in this process: each connection is given the identity set before it arrives.
struct Peer {
    std::string applicationIdentifier;
    std::vector<std::string> entitlements;
};

class AgentCredentialExchangeListenerTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1); }
    void TearDown() override {
        JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr);
        listener.reset();
        ::unsetenv("LUMORA_IPC_DIR");
    }

    void listen(std::string service = kService) {
        _HZAgentCredentialExchangeTesting::Dependencies d;
        d.entitlementLookup = [this](const outside::ipc::Connection& c, std::string_view name) {
            auto peer = peerOf(&c);
            return std::ranges::find(peer.entitlements, name) != peer.entitlements.end();
        };
        d.applicationIdentifier = [this](const outside::ipc::Connection* c) { return c ? peerOf(c).applicationIdentifier : std::string(); };
        d.allExtensions = [this](std::function<void(Listener::ExtensionList)> completion) {
            Listener::ExtensionList list;
            {
                std::lock_guard lock(mutex);
                list = extensionReads++ > 0 && laterExtensions ? *laterExtensions : extensions;
            }
            completion(std::move(list));
        };
        d.extensionsSync = [this] { return extensions; };
        d.isPasswordManagerAppInstalled = [this] { return passwordManagerInstalled; };
        d.passwordManagerApplicationIdentifier = kPasswordManager;
        d.showErrorAlert = [this](Listener::AlertKind kind, std::function<void()> answered) {
            {
                std::lock_guard lock(mutex);
                alerts.push_back(kind);
                if (holdAlerts) return heldAnswers.push_back(std::move(answered));
            }
            answered();
        };
        listener = _HZAgentCredentialExchangeTesting::make(std::move(d), std::move(service));
        ASSERT_TRUE(_HZAgentCredentialExchangeTesting::isListening(*listener));
    }
    Peer peerOf(const outside::ipc::Connection* c) {
        std::lock_guard lock(mutex);
        return peers.try_emplace(c, next).first->second;
    }
    void arriving(std::string app, std::vector<std::string> entitlements = {kProvider}) {
        std::lock_guard lock(mutex);
        next = {std::move(app), std::move(entitlements)};
    }
    template <typename T>
    T wait(std::optional<T>& out) {
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return out.has_value(); }, std::chrono::seconds(20)));
        return out ? std::move(*out) : T{};
    }
    std::vector<Listener::AlertKind> shownAlerts() {
        std::lock_guard lock(mutex);
        return alerts;
    }
    void answerAlerts() {
        std::vector<std::function<void()>> answers;
        {
            std::lock_guard lock(mutex);
            answers.swap(heldAnswers);
        }
        for (auto& answer : answers) answer();
    }

    // The exporter asks for an export and gets the endpoint of the view service's listener.
    std::string requestExport(Proxy& exporter, std::optional<std::string> bundleIdentifier = std::nullopt) {
        std::optional<std::pair<std::optional<std::string>, std::optional<Error>>> answer;
        exporter.requestExportForCredentialProvider(bundleIdentifier, [&](auto endpoint, auto error) { answer.emplace(endpoint, error); });
        auto [endpoint, error] = wait(answer);
        EXPECT_FALSE(error) << error->debugDescription();
        return endpoint.value_or("");
    }
    std::pair<std::optional<Data>, std::optional<Error>> import(const outside::UUID& token) {
        Proxy importer(Proxy::Mode::importer, kService);
        std::optional<std::pair<std::optional<Data>, std::optional<Error>>> answer;
        importer.importCredentialsWithToken(token, [&](auto data, auto error) { answer.emplace(data, error); });
        return wait(answer);
    }
    std::optional<Error> sendData(Proxy& exporter, const Data& bytes) {
        std::optional<std::optional<Error>> sent;
        exporter.continueExportWithCredentials(bytes, [&](auto error) { sent.emplace(error); });
        return wait(sent);
    }
    std::pair<std::optional<std::string>, std::optional<Error>> negotiate(const std::string& exporter, std::optional<std::string> bundle,
                                                                          const std::string& importer) {
        std::optional<std::pair<std::optional<std::string>, std::optional<Error>>> answer;
        listener->_highestCommonVersionNumber(exporter, bundle, importer, [&](auto v, auto e) { answer.emplace(v, e); });
        return wait(answer);
    }

    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    std::mutex mutex;
    std::map<const outside::ipc::Connection*, Peer> peers;
    Peer next{kExporter, {kProvider}};
    std::vector<Listener::AlertKind> alerts;
    // When set, an alert stays up until answerAlerts().
    bool holdAlerts = false;
    std::vector<std::function<void()>> heldAnswers;
    Listener::ExtensionList extensions{extension("com.example.exporter.provider", kExporter, std::vector<std::string>{"1.0"}),
                                       extension("com.example.importer.provider", kImporter, std::vector<std::string>{"1.0"})};
    // What the extension manager lists from its second reading on (none: `extensions`), and
    // how often it was read.
    std::optional<Listener::ExtensionList> laterExtensions;
    int extensionReads = 0;
    bool passwordManagerInstalled = true;
    std::shared_ptr<Listener> listener;
};

const Data kJSON{'{', '"', 'v', '"', ':', '1', '}'};

}  // namespace

TEST_F(AgentCredentialExchangeListenerTest, ACallerWithoutAProviderEntitlementIsRefusedAndStartsNoExchange) {
    listen();
    arriving(kExporter, {});
    Proxy exporter(Proxy::Mode::exporter, kService);
    std::optional<std::optional<Error>> answer;
    exporter.requestExportForCredentialProvider(std::nullopt, [&](auto, auto error) { answer.emplace(error); });
    auto error = wait(answer);
    ASSERT_TRUE(error);
    EXPECT_NE(error->domain, JWXAuthorizationErrorDomain);
    EXPECT_FALSE(_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener));
}

TEST_F(AgentCredentialExchangeListenerTest, TheExportedBytesReachTheSheetAndTheImporterHoldingTheToken) {
    listen();
    Proxy exporter(Proxy::Mode::exporter, kService);
    const auto endpoint = requestExport(exporter);
    ASSERT_FALSE(endpoint.empty());

    arriving("TEAM9.com.example.sheet", {kProvider, std::string(JWXAuthorizationPresenterClientEntitlementName)});
    Proxy sheet(Proxy::Mode::viewService, endpoint, kService);
    EXPECT_EQ(sheet.connectedServiceName(), endpoint);
    // Asked before the data exists, the sheet is answered when it arrives.
    std::optional<std::optional<Data>> fetched;
    sheet.getExportedCredentialData([&](auto data) { fetched.emplace(data); });
    std::optional<std::pair<std::optional<std::string>, std::optional<Error>>> version;
    sheet.didSelectImporterApplicationIdentifier(kImporter, [&](auto v, auto e) { version.emplace(v, e); });
    EXPECT_EQ(wait(version).first, std::optional<std::string>("1.0"));
    EXPECT_FALSE(fetched);

    EXPECT_FALSE(sendData(exporter, kJSON));
    EXPECT_EQ(wait(fetched), std::optional<Data>(kJSON));

    const auto token = outside::UUID::random();
    sheet.setTokenForImport(token);
    arriving(kImporter);
    // A wrong token leaves the exchange in place for the same importer's next try.
    Proxy importer(Proxy::Mode::importer, kService);
    auto importWith = [&](const outside::UUID& t) {
        std::optional<std::pair<std::optional<Data>, std::optional<Error>>> answer;
        importer.importCredentialsWithToken(t, [&](auto data, auto error) { answer.emplace(data, error); });
        return wait(answer);
    };
    auto wrong = importWith(outside::UUID::random());
    ASSERT_TRUE(wrong.second);
    EXPECT_EQ(wrong.second->code, 18);
    EXPECT_EQ(wrong.second->failureReason(),
              std::optional<std::string>("The import request came from a client that did not match the one selected by the user for import."));
    auto imported = importWith(token);
    EXPECT_FALSE(imported.second);
    EXPECT_EQ(imported.first, std::optional<Data>(kJSON));
    EXPECT_FALSE(_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener));
    EXPECT_TRUE(shownAlerts().empty());
    // The data's expiry later finds nothing to drop.
    scheduler.advance(std::chrono::seconds(301));
    EXPECT_FALSE(_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener));
}

TEST_F(AgentCredentialExchangeListenerTest, AnExporterLeavingAfterTheSheetCameLeavesTheExchangeInPlace) {
    listen();
    auto exporter = std::make_unique<Proxy>(Proxy::Mode::exporter, kService);
    const auto endpoint = requestExport(*exporter);
    arriving("TEAM9.com.example.sheet", {kProvider, std::string(JWXAuthorizationPresenterClientEntitlementName)});
    Proxy sheet(Proxy::Mode::viewService, endpoint, kService);
    std::optional<std::pair<std::optional<std::string>, std::optional<Error>>> version;
    sheet.didSelectImporterApplicationIdentifier(kImporter, [&](auto v, auto e) { version.emplace(v, e); });
    wait(version);
    EXPECT_FALSE(sendData(*exporter, kJSON));
    exporter.reset();
    // Once the agent has seen the exporter go, the sheet still reads the data.
    const auto listening = outside::ipc::Listener::accepting();
    auto named = std::ranges::find_if(listening, [](const auto& l) { return l->serviceName() == kService; });
    ASSERT_NE(named, listening.end());
    auto service = *named;
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return service->openConnectionCount() == 0; }, std::chrono::seconds(20)));
    scheduler.runUntilIdle();
    std::optional<std::optional<Data>> fetched;
    sheet.getExportedCredentialData([&](auto data) { fetched.emplace(data); });
    EXPECT_EQ(wait(fetched), std::optional<Data>(kJSON));
    EXPECT_TRUE(_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener));
}

TEST_F(AgentCredentialExchangeListenerTest, ASecondExporterAndAnUnselectedImporterAreRefusedWithTheInProgressAlert) {
    listen();
    Proxy exporter(Proxy::Mode::exporter, kService);
    requestExport(exporter);
    for (const char* app : {"TEAM3.com.example.other", kImporter}) {
        arriving(app);
        Proxy intruder(Proxy::Mode::exporter, kService);
        std::optional<std::optional<Error>> answer;
        intruder.requestExportForCredentialProvider(std::nullopt, [&](auto, auto error) { answer.emplace(error); });
        EXPECT_TRUE(wait(answer)) << app;
    }
    EXPECT_EQ(shownAlerts(), (std::vector<Listener::AlertKind>{Listener::AlertKind::exportInProgress, Listener::AlertKind::exportInProgress}));
    EXPECT_TRUE(_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener));
}

TEST_F(AgentCredentialExchangeListenerTest, ARefusedPeerIsRefusedOnlyOnceThePersonAnsweredTheAlert) {
    listen();
    Proxy exporter(Proxy::Mode::exporter, kService);
    requestExport(exporter);
    {
        std::lock_guard lock(mutex);
        holdAlerts = true;
    }
    // The person answers a while after the alert came up; a refusal sent at once would arrive
    // long before.
    std::atomic<bool> personAnswered = false;
    std::thread person([&] {
        while (shownAlerts().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        personAnswered = true;
        answerAlerts();
    });
    arriving("TEAM3.com.example.other");
    Proxy intruder(Proxy::Mode::exporter, kService);
    std::optional<bool> refusedAfterTheAnswer;
    intruder.requestExportForCredentialProvider(std::nullopt, [&](auto, auto) { refusedAfterTheAnswer = personAnswered.load(); });
    EXPECT_TRUE(wait(refusedAfterTheAnswer));
    person.join();
    EXPECT_EQ(shownAlerts(), std::vector<Listener::AlertKind>{Listener::AlertKind::exportInProgress});
    EXPECT_TRUE(_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener));
}

TEST_F(AgentCredentialExchangeListenerTest, APeerReachesOnlyTheMethodsOfItsRole) {
    listen();
    // While idle any entitled peer becomes the exporter, which cannot import.
    arriving(kImporter);
    auto imported = import(outside::UUID::random());
    ASSERT_TRUE(imported.second);
    EXPECT_NE(imported.second->domain, JWXAuthorizationErrorDomain);
    EXPECT_FALSE(imported.first);
    // Its connection ended with the call, and the operation with it.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener); }, std::chrono::seconds(20)));
}

TEST_F(AgentCredentialExchangeListenerTest, DataNobodyImportsIsDroppedAfterFiveMinutes) {
    listen();
    Proxy exporter(Proxy::Mode::exporter, kService);
    const auto endpoint = requestExport(exporter);
    arriving("TEAM9.com.example.sheet", {kProvider, std::string(JWXAuthorizationPresenterClientEntitlementName)});
    Proxy sheet(Proxy::Mode::viewService, endpoint, kService);
    std::optional<std::pair<std::optional<std::string>, std::optional<Error>>> version;
    sheet.didSelectImporterApplicationIdentifier(kImporter, [&](auto v, auto e) { version.emplace(v, e); });
    wait(version);
    EXPECT_FALSE(sendData(exporter, kJSON));
    scheduler.advance(std::chrono::seconds(299));
    EXPECT_TRUE(_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener));
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_FALSE(_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener));
    auto late = sendData(exporter, kJSON);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->code, 19);
    EXPECT_EQ(late->failureReason(), std::optional<std::string>("No export in progress."));
}

TEST_F(AgentCredentialExchangeListenerTest, AnExporterWithNowhereToSendIsToldAfterTheAlert) {
    passwordManagerInstalled = false;
    extensions = {extension("com.example.importer.provider", kImporter, std::vector<std::string>{"1.0"}, false)};
    listen();
    Proxy exporter(Proxy::Mode::exporter, kService);
    std::optional<std::optional<Error>> answer;
    exporter.requestExportForCredentialProvider(std::nullopt, [&](auto, auto error) { answer.emplace(error); });
    auto error = wait(answer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 19);
    EXPECT_EQ(error->failureReason(), std::optional<std::string>("No apps available for import."));
    EXPECT_EQ(shownAlerts(), std::vector<Listener::AlertKind>{Listener::AlertKind::noDestination});
}

TEST_F(AgentCredentialExchangeListenerTest, ADestinationExistsWhenThePasswordManagerCanTakeTheDataOrAnotherAppCan) {
    struct Case {
        std::string exporter;
        bool installed;
        bool otherAppSupports;
        bool expected;
    } cases[] = {
        {kExporter, true, false, true},          // the installed password manager always takes it
        {kExporter, false, false, false},        // nothing else supports the exchange
        {kExporter, false, true, true},
        {kPasswordManager, true, false, false},  // the password manager itself needs another app
        {kPasswordManager, true, true, true},
    };
    listen();
    for (const auto& c : cases) {
        passwordManagerInstalled = c.installed;
        extensions = {extension("com.example.importer.provider", kImporter, std::vector<std::string>{"1.0"}, c.otherAppSupports)};
        EXPECT_EQ(listener->_hasAvailableDestinationForExporterAppApplicationIdentifier(c.exporter), c.expected)
            << c.exporter << " installed=" << c.installed << " other=" << c.otherAppSupports;
    }
}

TEST_F(AgentCredentialExchangeListenerTest, TheNegotiationPicksTheCommonVersionOrSaysWhatToFix) {
    using Versions = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::string exporter;
        std::optional<std::string> bundle;
        std::string importer;
        Listener::ExtensionList extensions;
        std::optional<std::string> version;
        std::string reason;
    } cases[] = {
        {"password manager to itself", kPasswordManager, std::nullopt, kPasswordManager, {}, "1.0", ""},
        {"duplicates and unknown texts", kExporter, std::nullopt, kImporter,
         {extension("x.p", kExporter, Versions{{"1.0"}}), extension("i.p", kImporter, Versions{{"1.0", "9.9", "1.0"}}, false)}, "1.0", ""},
        {"importer not found", kExporter, std::nullopt, kImporter, {extension("x.p", kExporter, Versions{{"1.0"}})}, std::nullopt,
         "Could not find selected importer app."},
        {"importer without versions", kPasswordManager, std::nullopt, kImporter, {extension("i.p", kImporter, Versions{{"2.0"}})},
         std::nullopt, "No apps available for import."},
        {"exporter without extension", kExporter, std::nullopt, kPasswordManager, {}, std::nullopt,
         "App must have at least credential provider extension in order to export."},
        {"two extensions, none named", kExporter, std::nullopt, kPasswordManager,
         {extension("x.a", kExporter, Versions{{"1.0"}}), extension("x.b", kExporter, Versions{{"1.0"}})}, std::nullopt,
         "App contains multiple credential provider extensions. Please specify an extension bundle identifier."},
        {"named extension missing", kExporter, "x.c", kPasswordManager,
         {extension("x.a", kExporter, Versions{{"1.0"}}), extension("x.b", kExporter, Versions{{"1.0"}})}, std::nullopt,
         "App requested to export from x.c but no such extension found. Found x.a, x.b."},
        {"named extension, case matters", kExporter, "X.a", kPasswordManager, {extension("x.a", kExporter, Versions{{"1.0"}})}, std::nullopt,
         "App requested to export from X.a but no such extension found. Found x.a."},
        {"named one of two", kExporter, "x.b", kPasswordManager,
         {extension("x.a", kExporter, Versions{}), extension("x.b", kExporter, Versions{{"1.0"}})}, "1.0", ""},
    };
    listen();
    for (const auto& c : cases) {
        extensions = c.extensions;
        auto [version, error] = negotiate(c.exporter, c.bundle, c.importer);
        EXPECT_EQ(version, c.version) << c.name;
        if (c.version) continue;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain, JWXAuthorizationErrorDomain) << c.name;
        EXPECT_EQ(error->code, 1) << c.name;
        EXPECT_EQ(error->failureReason(), std::optional<std::string>(c.reason)) << c.name;
    }
    EXPECT_EQ(shownAlerts(), std::vector<Listener::AlertKind>{Listener::AlertKind::noDestination});
}

TEST_F(AgentCredentialExchangeListenerTest, TheImportersExtensionIsLookedForInAListReadAnew) {
    listen();
    // The importing app's extension arrives after the exchange-capable ones were read: the
    // importer is found in the second reading. The password manager app needs no reading of its own.
    const auto importerExtension = extensions.back();
    extensions.pop_back();
    laterExtensions = Listener::ExtensionList{extensions.front(), importerExtension};
    struct Case {
        const char* importer;
        int reads;
    };
    for (const Case& c : {Case{kImporter, 2}, Case{kPasswordManager, 1}}) {
        extensionReads = 0;
        auto [version, error] = negotiate(kExporter, std::nullopt, c.importer);
        EXPECT_EQ(version, std::optional<std::string>("1.0")) << c.importer << ": " << (error ? error->debugDescription() : "");
        EXPECT_EQ(extensionReads, c.reads) << c.importer;
    }
}

TEST_F(AgentCredentialExchangeListenerTest, AnExporterDeclaringNoKnownVersionIsToldWhichKeyToFill) {
    extensions = {extension("x.a", kExporter, std::vector<std::string>{"0.5"})};
    listen();
    auto [version, error] = negotiate(kExporter, std::nullopt, kPasswordManager);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->failureReason(), std::optional<std::string>("No valid format versions found for x.a. Please specify "
                                                                 "SupportedCredentialExchangeVersions as an array containing values "
                                                                 "from HZExportedCredentialData.FormatVersion."));
}

TEST_F(AgentCredentialExchangeListenerTest, AProxyWhoseConnectionEndedConnectsAgainToTheNamedService) {
    listen();
    Proxy exporter(Proxy::Mode::exporter, kService);
    requestExport(exporter);
    exporter.invalidate();
    EXPECT_FALSE(exporter.isConnected());
    // The agent's operation ended with its only party; the reconnected exporter starts anew.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !_HZAgentCredentialExchangeTesting::hasCurrentOperation(*listener); }, std::chrono::seconds(20)));
    EXPECT_FALSE(requestExport(exporter).empty());
    EXPECT_EQ(exporter.connectedServiceName(), kService);
}

TEST_F(AgentCredentialExchangeListenerTest, AProxyThatCannotReachTheAgentAnswersWithAnErrorAndNoResult) {
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard lock(mutex);
        logged.push_back(record.message);
    });
    Proxy importer(Proxy::Mode::importer, kService);
    auto imported = std::optional<std::pair<std::optional<Data>, std::optional<Error>>>();
    importer.importCredentialsWithToken(outside::UUID::random(), [&](auto data, auto error) { imported.emplace(data, error); });
    auto [data, error] = wait(imported);
    EXPECT_FALSE(data);
    ASSERT_TRUE(error);
    importer.cancelCurrentOperation();  // one-way: only logged
    outside::log::setSinkForTesting(nullptr);
    // The failure is logged by its domain and code only: its texts may name the socket's path.
    const std::string expected = "Could not create Keyminder proxy object in importCredentialsWithToken:completionHandler:: " +
                                 lumora_privacyPreservingDescription(*error);
    std::lock_guard lock(mutex);
    EXPECT_NE(std::ranges::find(logged, expected), logged.end());
    for (const auto& message : logged)
        if (message.starts_with("Could not create Keyminder") || message.starts_with("Remote proxy object"))
            EXPECT_EQ(message.find(error->localizedDescription()), std::string::npos) << message;
}

TEST_F(AgentCredentialExchangeListenerTest, EachExportManagerHasItsOwnExchangeAndCancelsOnlyItsOwnPicker) {
    listen(std::string(HZAgentCredentialExchangeServiceName));
    // The pickers stay up until cancelled, then report the person's cancelling.
    std::vector<std::string> shownOn, cancelledOn;
    JWXAuthorizationRemotePresenter::setExportFlowHost(
        [&](const JWXPresentationAnchorRef& window, const std::string&, JWXAuthorizationRemotePresenter::ExportFlowCompletion done) {
            std::lock_guard lock(mutex);
            shownOn.push_back(window->windowIdentifier);
            return std::function<void()>([&, done, on = window->windowIdentifier] {
                {
                    std::lock_guard lock(mutex);
                    cancelledOn.push_back(on);
                }
                done(std::nullopt, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user canceled."));
            });
        });
    using Options = outside::Result<HZCredentialExportManager::ExportOptions>;
    auto first = HZCredentialExportManager::make([] { return std::optional<std::string>("x11:a1"); });
    auto second = HZCredentialExportManager::make([] { return std::optional<std::string>("x11:b2"); });
    std::optional<Options> firstResult, secondResult;
    first->requestExport(std::nullopt, [&](Options r) { firstResult.emplace(std::move(r)); });
    ASSERT_TRUE(scheduler.runUntilRealtime(
        [&] {
            std::lock_guard lock(mutex);
            return !shownOn.empty();
        },
        std::chrono::seconds(20)));
    // The agent runs one exchange at a time: the second manager is refused, its picker never shows.
    second->requestExport(std::nullopt, [&](Options r) { secondResult.emplace(std::move(r)); });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return secondResult.has_value(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(*secondResult);
    second->cancel();
    scheduler.runUntilIdle();
    EXPECT_FALSE(firstResult) << "another manager's cancel leaves this picker up";
    first->cancel();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return firstResult.has_value(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(*firstResult);
    EXPECT_TRUE(firstResult->error().is(JWXAuthorizationErrorDomain, static_cast<std::int64_t>(JWXAuthorizationErrorCode::userCanceled)));
    std::lock_guard lock(mutex);
    EXPECT_EQ(shownOn, std::vector<std::string>{"x11:a1"});
    EXPECT_EQ(cancelledOn, std::vector<std::string>{"x11:a1"});
}
