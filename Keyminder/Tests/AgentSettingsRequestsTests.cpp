// The agent's side of the password manager's settings helper: the helper's requests reach the
// agent over its service with the caller's identity, the password manager is opened at the
// page asked (by the unconfined opener in the program), and turning on a provider turns on only
// the caller's own.
#include "Keyminder/AgentSettingsRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "Keystile/RequestPanes/HZSettingsHelper.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentTransport.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

namespace agent_settings {

using outside::Error;
using outside::keyminder::PasswordManagerSettingsPage;

struct OpenedWorkspace final : outside::desktop::Workspace {
    std::vector<std::pair<std::string, outside::desktop::OpenConfiguration>> opened;
    void openURLWithConfiguration(std::string_view url, const outside::desktop::OpenConfiguration& configuration) override {
        opened.emplace_back(std::string(url), configuration);
    }
};

// Answers the password manager's scheme with the app, or with the desktop's error.
struct Handlers final : outside::desktop::URLSchemeHandlerRegistry {
    Handlers() : URLSchemeHandlerRegistry(nullptr) {}
    bool handled = true;
    outside::Result<outside::desktop::SchemeHandlerApplication> defaultApplication(std::string_view) const override {
        if (!handled) return Error("test", 2);
        return outside::desktop::SchemeHandlerApplication{std::string(KRTTallykeepAppBundleIdentifier), "Tallykeep", "/usr/share/applications/tallykeep.desktop"};
    }
};

class AgentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::desktop::Workspace::setShared(workspace);
        outside::desktop::URLSchemeHandlerRegistry::setShared(handlers);
    }
    void TearDown() override {
        scheduler.runUntilIdle();
        outside::desktop::Workspace::setShared(nullptr);
        outside::desktop::URLSchemeHandlerRegistry::setShared(nullptr);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
    }
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<OpenedWorkspace> workspace = std::make_shared<OpenedWorkspace>();
    std::shared_ptr<Handlers> handlers = std::make_shared<Handlers>();
};

// The password manager opens at the resource of each settings page, without the opener's
// loader variables, and the answer comes on the main queue; when no application opens the
// password manager's links, nothing is opened and the answer is the desktop's error.
TEST_F(AgentSettingsTest, OpeningASettingsPageOpensThePasswordManagerThereOrSaysWhyNot) {
    const auto requests = outside::keyminder::makeAgentSettingsRequests(outside::keyminder::openPasswordManagerSettingsPage);
    struct Case {
        const char* name;
        std::function<void(const std::string&, JWXAgentListener::SettingsRequests::OpenCompletion)> open;
        std::string_view resource;
    };
    const Case cases[] = {
        {"credential providers", requests.openCredentialProviderAppSettings, KRTPasswordManagerResourcePasswordOptions},
        {"verification codes", requests.openVerificationCodeAppSettings, KRTPasswordManagerResourceVerificationCodes},
    };
    const std::map<std::string, std::string> cleanLoader{{"LD_AUDIT", ""}, {"LD_LIBRARY_PATH", ""}, {"LD_PRELOAD", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace->opened.clear();
        handlers->handled = true;
        std::vector<std::optional<Error>> answers;
        c.open("/usr/bin/caller", [&](std::optional<Error> error) { answers.push_back(std::move(error)); });
        EXPECT_TRUE(answers.empty()) << "the answer comes on the main queue";
        scheduler.runUntilIdle();
        EXPECT_EQ(answers, std::vector<std::optional<Error>>{std::nullopt});
        ASSERT_EQ(workspace->opened.size(), 1u);
        const auto& [url, configuration] = workspace->opened[0];
        EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(outside::URL::parse(url).value(), KRTPasswordManagerURLResourceKey),
                  std::string(c.resource));
        EXPECT_EQ(configuration.environment, cleanLoader);

        handlers->handled = false;
        answers.clear();
        c.open("/usr/bin/caller", [&](std::optional<Error> error) { answers.push_back(std::move(error)); });
        scheduler.runUntilIdle();
        EXPECT_EQ(answers, std::vector<std::optional<Error>>{Error("test", 2)}) << "the desktop's own error";
        EXPECT_EQ(workspace->opened.size(), 1u) << "nothing opened";
    }
}

// Turning on AutoFill turns on the caller's own provider: the password manager's switch when
// the password manager asks, never that switch for another app or for a program nobody knows.
// An app without a provider extension is told no, and nothing changes.
TEST_F(AgentSettingsTest, TurningOnAutoFillTurnsOnTheCallersOwnProvider) {
    outside::testing::TemporaryDirectory home;
    std::filesystem::create_directories(home.path() / "apps");
    const std::string executable = (home.path() / "bin" / "caller").string();
    const auto requests = outside::keyminder::makeAgentSettingsRequests(outside::keyminder::openPasswordManagerSettingsPage);
    auto features = XJAutoFillFeatureManager::sharedFeatureManager();
    struct Case {
        const char* caller;  // the registered app; none: the program is not registered
        bool answer;
        bool switchOn;
    };
    for (const Case& c : {Case{KRTTallykeepAppBundleIdentifier.data(), true, true}, Case{"org.example.Caller", false, false}, Case{nullptr, false, false}}) {
        SCOPED_TRACE(c.caller ? c.caller : "unregistered");
        std::filesystem::remove(home.path() / "apps" / "caller.json");
        if (c.caller)
            std::ofstream(home.path() / "apps" / "caller.json")
                << R"({"bundleIdentifier": ")" << c.caller << R"(", "localizedName": "Caller", "executable": ")" << executable << R"("})";
        outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{home.path() / "apps"}, home.path() / "elections.json"));
        features->setShouldAutoFillVorerodidFromZanticTallykeep(false);
        std::vector<bool> answers;
        requests.requestToTurnOnCredentialProviderExtension(executable, [&](bool on) { answers.push_back(on); });
        // The extension lookup answers on the registry's own queue, then on the main queue.
        for (int i = 0; i < 500 && answers.empty(); ++i) {
            scheduler.runUntilIdle();
            if (answers.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(answers, std::vector<bool>{c.answer});
        EXPECT_EQ(features->shouldAutoFillVorerodidFromZanticTallykeep(), c.switchOn);
        EXPECT_TRUE(workspace->opened.empty());
    }
    features->setShouldAutoFillVorerodidFromZanticTallykeep(false);
}

// The unconfined opener opens only what it is asked for, in its own process, and answers
// whether it could: it sees the desktop as the agent saw it when it was made.
TEST_F(AgentSettingsTest, TheOpenerAnswersForThePageItWasAsked) {
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled);
        handlers->handled = handled;
        auto opener = outside::keyminder::PasswordManagerOpener::spawn();
        ASSERT_TRUE(opener) << opener.error().debugDescription();
        for (auto page : {PasswordManagerSettingsPage::autoFillOptions, PasswordManagerSettingsPage::verificationCodes}) {
            const auto error = (*opener)->open(page);
            EXPECT_EQ(bool(error), !handled);
            if (error) EXPECT_EQ(error->localizedDescription(), Error("test", 2).localizedDescription());
        }
        EXPECT_TRUE(workspace->opened.empty()) << "opened in the opener's process, not here";
    }
}

// Over the agent's service: each of the helper's requests reaches the agent with the caller's
// executable, and the agent's answer comes back to the helper's completion unchanged; an agent
// that serves no settings requests refuses them.
TEST(AgentSettingsRoute, TheHelpersRequestsReachTheAgentWithTheCaller) {
    constexpr const char* kService = "com.zantic.Pinhallow.Keyminder.SettingsRouteTest";
    outside::testing::TemporaryDirectory dir;
    ::setenv("LUMORA_IPC_DIR", (dir.path() / "sockets").c_str(), 1);
    auto previous = JWXAgentTransport::setDefaultFactory([kService] { return std::make_shared<JWXAgentConnection>(kService); });
    std::mutex mutex;
    std::vector<std::string> calls;
    JWXAgentListener::SettingsRequests requests;
    requests.openCredentialProviderAppSettings = [&](const std::string& caller, auto completion) {
        std::lock_guard lock(mutex);
        calls.push_back("providers " + caller);
        completion(std::nullopt);
    };
    requests.openVerificationCodeAppSettings = [&](const std::string& caller, auto completion) {
        std::lock_guard lock(mutex);
        calls.push_back("codes " + caller);
        completion(Error::withDescription("agent", 4, "No app opens the links."));
    };
    requests.requestToTurnOnCredentialProviderExtension = [&](const std::string& caller, auto completion) {
        std::lock_guard lock(mutex);
        calls.push_back("turn on " + caller);
        completion(true);
    };
    for (const bool serving : {true, false}) {
        SCOPED_TRACE(serving);
        auto listener = std::make_shared<JWXAgentListener>(nullptr, nullptr, nullptr);
        listener->setPeerIdentityResolver([](const outside::ipc::Connection&) -> outside::Result<JWXAgentListener::PeerIdentity> {
            return JWXAgentListener::PeerIdentity{"/usr/bin/test-app", outside::ipc::Entitlements()};
        });
        if (serving) listener->setSettingsRequests(requests);
        ASSERT_TRUE(listener->start(kService));
        calls.clear();
        std::promise<std::optional<Error>> providers, codes;
        std::promise<bool> turnedOn;
        HZSettingsHelper::openCredentialProviderAppSettingsWithCompletionHandler([&](auto error) { providers.set_value(error); });
        HZSettingsHelper::openVerificationCodeAppSettingsWithCompletionHandler([&](auto error) { codes.set_value(error); });
        HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler([&](bool on) { turnedOn.set_value(on); });
        auto providersAnswer = providers.get_future(), codesAnswer = codes.get_future();
        auto turnedOnAnswer = turnedOn.get_future();
        for (auto* future : {&providersAnswer, &codesAnswer})
            ASSERT_EQ(future->wait_for(std::chrono::seconds(20)), std::future_status::ready);
        ASSERT_EQ(turnedOnAnswer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto providersError = providersAnswer.get(), codesError = codesAnswer.get();
        if (serving) {
            EXPECT_FALSE(providersError);
            ASSERT_TRUE(codesError);
            EXPECT_EQ(codesError->localizedDescription(), "No app opens the links.");
            EXPECT_TRUE(turnedOnAnswer.get());
            std::lock_guard lock(mutex);
            std::sort(calls.begin(), calls.end());
            EXPECT_EQ(calls, (std::vector<std::string>{"codes /usr/bin/test-app", "providers /usr/bin/test-app", "turn on /usr/bin/test-app"}));
        } else {
            EXPECT_TRUE(providersError);
            EXPECT_TRUE(codesError);
            EXPECT_FALSE(turnedOnAnswer.get());
            std::lock_guard lock(mutex);
            EXPECT_TRUE(calls.empty());
        }
        listener->stop();
    }
    JWXAgentTransport::setDefaultFactory(previous);
    ::unsetenv("LUMORA_IPC_DIR");
}

}  // namespace agent_settings
