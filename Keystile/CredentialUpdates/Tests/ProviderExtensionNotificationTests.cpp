/*
 * Sends reports through the notification manager to a test world of provider extensions and checks
 * who receives them and when the completion handler runs. Deliveries and completions are appended
 * to one shared list, so its order is the order of events. Reports finish asynchronously: a test
 * elects providers, sends its reports and runs the scheduler until idle before it reads the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "Keystile/CredentialUpdates/_HZCredentialProviderExtensionNotificationManager.h"
#include "Outside/Log/Log.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"

namespace {

class ProviderExtensionNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts by exact message text, so rewording the log line in the manager makes the count
        // stay at zero.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            std::lock_guard guard(mutex);
            if (r.message == "No supporting credential providers found. Nothing to report.") ++nothingToReport;
        });
        // Two providers support updates, one declares the capability as false and one does not
        // mention it, so both ways of lacking support are present.
        world.addProvider({.app = "com.example.Keys", .capabilities = R"({"SupportsCredentialUpdate": true})"});
        world.addProvider({.app = "com.example.Vault", .capabilities = R"({"SupportsCredentialUpdate": true})"});
        world.addProvider({.app = "com.example.Quiet", .capabilities = R"({"SupportsCredentialUpdate": false})"});
        world.addProvider({.app = "com.example.Plain", .capabilities = R"({"ProvidesPasskeys": true})"});
        world.start();
        // This callback stands where an extension would be notified. It records the queue as well,
        // giving entries such as "main com.example.Keys.AutoFill example.com".
        manager = _HZCredentialProviderExtensionNotificationManager::make(world.manager, [this](const auto& extension, const auto& report) {
            std::lock_guard guard(mutex);
            events.push_back((outside::dispatch::Queue::main()->isCurrent() ? "main " : "elsewhere ") + extension->identifier() + " " +
                             report.relyingPartyOrDomain);
        });
    }
    // The sink captures the fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { outside::log::setSinkForTesting(nullptr); }
    // Quiet is elected too, so its absence from the results comes from its capability and not from
    // being disabled.
    void electAll() {
        for (const char* app : {"com.example.Keys", "com.example.Vault", "com.example.Quiet"}) world.elect(app);
    }
    std::vector<std::string> recorded() {
        std::lock_guard guard(mutex);
        return events;
    }
    void done() {
        std::lock_guard guard(mutex);
        events.push_back("done");
    }

    // Declared before the manager, and so destroyed after it.
    providertest::World world;
    std::mutex mutex;
    std::vector<std::string> events;
    int nothingToReport = 0;
    std::shared_ptr<_HZCredentialProviderExtensionNotificationManager> manager;
};

TEST_F(ProviderExtensionNotificationTest, WithoutASupportingEnabledExtensionEveryReportLogsOnceAndCompletes) {
    world.elect("com.example.Quiet");
    world.elect("com.example.Plain");
    // Starts with one null element, so the list is empty at the end only if the handler really
    // ran.
    std::vector<outside::desktop::ExtensionPtr> supporting{nullptr};
    manager->extensionsSupportingCredentialUpdateWithCompletionHandler([&](auto list) { supporting = std::move(list); });
    manager->reportPublicKeyCredentialUpdateWithRelyingParty("example.com", {1}, "Ann", [&] { done(); });
    manager->reportUnknownPublicKeyCredentialWithRelyingParty("example.com", {1}, [&] { done(); });
    manager->reportAllAcceptedPublicKeyCredentialsWithRelyingParty("example.com", {1}, {}, [&] { done(); });
    manager->reportUnusedPasswordCredentialWithDomain("example.com", "ann", [&] { done(); });
    world.scheduler.runUntilIdle();
    EXPECT_TRUE(supporting.empty());
    EXPECT_EQ(recorded(), (std::vector<std::string>(4, "done")));
    // One line for each of the four reports. Asking for the supporting extensions also found none
    // but adds no line.
    EXPECT_EQ(nothingToReport, 4);
}

TEST_F(ProviderExtensionNotificationTest, ARenameReachesEverySupportingExtensionOnTheMainQueueBeforeItCompletes) {
    electAll();
    manager->reportPublicKeyCredentialUpdateWithRelyingParty("example.com", {1}, "Ann", [&] { done(); });
    world.scheduler.runUntilIdle();
    // In the order the enabled extensions are listed, which the manager does not fix.
    auto seen = recorded();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), "done");
    // Leaves out the last element, already known to be "done", so sorting cannot hide a completion
    // that came too early. The size check above makes end() - 1 valid.
    std::sort(seen.begin(), seen.end() - 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"main com.example.Keys.AutoFill example.com", "main com.example.Vault.AutoFill example.com", "done"}));
}

TEST_F(ProviderExtensionNotificationTest, AnUnusedPasswordCompletesWithoutWaitingAndStillReachesEveryExtension) {
    electAll();
    manager->reportUnusedPasswordCredentialWithDomain("example.com", "ann", [&] { done(); });
    world.scheduler.runUntilIdle();
    auto seen = recorded();
    ASSERT_EQ(seen.size(), 3u);
    // Unlike a rename, this report completes before either extension is notified. The order of the
    // two deliveries is left open, so they are counted one by one.
    EXPECT_EQ(seen.front(), "done");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "main com.example.Keys.AutoFill example.com"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "main com.example.Vault.AutoFill example.com"), 1);
}

}  // namespace
