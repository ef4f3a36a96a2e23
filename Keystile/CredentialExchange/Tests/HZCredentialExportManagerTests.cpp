#include <gtest/gtest.h>

#include <thread>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/Tests/Helpers/ScriptedExportService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"

namespace {

using outside::credentialexchange::PresentationAnchor;
using ExportOptions = HZCredentialExportManager::ExportOptions;

class CredentialExportManagerTest : public ::testing::Test {
protected:
    CredentialExportManagerTest() {
        // The picker the manager's presenter brings up: settles on 1.0 at once, or, when asked
        // to hold, stays up until cancelled and then reports what the person's dismissing does.
        JWXAuthorizationRemotePresenter::setExportFlowHost(
            [this](const JWXPresentationAnchorRef& window, const std::string& endpoint, JWXAuthorizationRemotePresenter::ExportFlowCompletion done) {
                // Window and operation are joined by a space, as in "x11:2a hzcx.scripted", so one
                // comparison checks both. The string is empty until a picker comes up, and the
                // tests use that as the sign that none has.
                shownOn = window->windowIdentifier + " " + endpoint;
                if (!pickerHolds) done(std::string("1.0"), std::nullopt);
                // Calling the returned function is what cancels the picker; the error goes through
                // the same completion that a choice would have used.
                return std::function<void()>([done] { done(std::nullopt, outside::Error("org.example.picker", 4)); });
            });
    }
    // The host is installed through a static call and captures this fixture, so it has to be
    // cleared here or a later presentation would call into a destroyed object.
    ~CredentialExportManagerTest() override { JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr); }

    // The service answers on a thread of its own, so the wait is measured in real time. A
    // completion that never comes makes this return false after 20 seconds instead of hanging the
    // test.
    bool waitFor(const std::function<bool()>& done) { return scheduler.runUntilRealtime(done, std::chrono::seconds(20)); }

    // The order of these members matters: the service starts listening in the directory that the
    // members above it set up. Destruction runs the other way, so the fixture lets go of the
    // service before that directory.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    outside::testing::LocalServiceDirectory services{directory.path()};
    // The agent's service, scripted: answers each request with its operation "hzcx.scripted"
    // on the connection's thread, and records what it was given.
    std::shared_ptr<outside::testing::ScriptedExportService> service = outside::testing::ScriptedExportService::start();
    std::shared_ptr<HZCredentialExportManager> manager = HZCredentialExportManager::make([] { return std::optional<PresentationAnchor>("x11:2a"); });
    std::string shownOn;
    bool pickerHolds = false;
};

// Two calls must encode to the same text, because the hand-over test sends one instance and
// compares the bytes with the encoding of another.
HZExportedCredentialData oneAccount() {
    HZExportedCredentialData data;
    data.accounts.push_back(HZImportableAccount{{1, 2}, "", "", std::nullopt, {}, {}});
    data.accounts[0].items.push_back({});
    return data;
}

TEST_F(CredentialExportManagerTest, ARefusedRequestIsReportedOnTheMainQueueUnchanged) {
    service->refuseRequests(outside::Error("org.example.exchange", 7));
    std::optional<outside::Result<ExportOptions>> result;
    manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { result = std::move(r); });
    EXPECT_FALSE(result) << "completions run on the main queue, never inline";
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), outside::Error("org.example.exchange", 7));
    EXPECT_TRUE(shownOn.empty()) << "no picker without the agent's operation";
}

TEST_F(CredentialExportManagerTest, RequestThenHandOverReachesTheAgent) {
    std::optional<ExportOptions> options;
    manager->requestExport(std::string("org.example.vault"), [&](outside::Result<ExportOptions> r) {
        // Inside a lambda this returns from the lambda only. The options then stay empty, and the
        // wait below is what ends the test.
        ASSERT_TRUE(r);
        options = *r;
    });
    ASSERT_TRUE(waitFor([&] { return options.has_value(); }));
    EXPECT_EQ(options->formatVersion, HZExportedCredentialDataFormatVersion::v1);
    EXPECT_EQ(shownOn, "x11:2a hzcx.scripted") << "the picker over the window, for the agent's operation";
    EXPECT_EQ(service->requestedProviders(), std::vector<std::optional<std::string>>{"org.example.vault"});

    bool exported = false;
    // Only success sets the flag, so a failed hand-over shows up as the wait running out.
    manager->exportCredentials(oneAccount(), [&](outside::Status s) { exported = s.ok(); });
    ASSERT_TRUE(waitFor([&] { return exported; }));
    const auto sent = service->handedOver();
    ASSERT_EQ(sent.size(), 1u);
    const std::string text(sent[0].begin(), sent[0].end());
    EXPECT_EQ(text, *oneAccount().encodeJSON()) << "the exchange JSON of the data";
}

TEST_F(CredentialExportManagerTest, CancelBeforeARequestDoesNothingAndAFailedRequestLeavesTheManagerUsable) {
    manager->cancel();
    service->refuseRequests(outside::Error("org.example.exchange", 7));
    std::vector<outside::Result<ExportOptions>> results;
    auto request = [&] {
        // The count taken before the call separates this result from earlier ones: the first
        // request waits for more than 0 results, the second for more than 1.
        const auto before = results.size();
        manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { results.push_back(std::move(r)); });
        EXPECT_TRUE(waitFor([&] { return results.size() > before; }));
    };
    request();
    service->refuseRequests(std::nullopt);
    request();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_FALSE(results[0]);
    EXPECT_EQ(results[0].error(), outside::Error("org.example.exchange", 7)) << "passed on unchanged";
    ASSERT_TRUE(results[1]) << results[1].error().debugDescription();
}

TEST_F(CredentialExportManagerTest, ACancelledRequestReportsWhatThePickerReports) {
    pickerHolds = true;
    std::optional<outside::Result<ExportOptions>> result;
    manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { result = std::move(r); });
    // The cancel has to meet a picker that is already up, so the test waits for it to be shown
    // first.
    ASSERT_TRUE(waitFor([&] { return !shownOn.empty(); }));
    // Delivers whatever is already queued, so the check that follows shows that the request really
    // stays open while the picker holds.
    scheduler.runUntilIdle();
    EXPECT_FALSE(result);
    manager->cancel();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), outside::Error("org.example.picker", 4));
}

TEST_F(CredentialExportManagerTest, AManagerWhoseWindowIsGoneFailsBeforeReachingTheAgent) {
    // Each manager's own exchange over the agent; the window is checked before it connects.
    auto window = std::make_shared<const PresentationAnchor>("x11:3b");
    auto overWindow = HZCredentialExportManager::make(std::weak_ptr<const PresentationAnchor>(window));
    // This was the only owner, so the weak reference held for the manager has now expired. The
    // other manager is asked for a window and gets none; both must fail alike.
    window.reset();
    auto noWindow = HZCredentialExportManager::make([] { return std::optional<PresentationAnchor>(); });
    for (const auto& m : {overWindow, noWindow}) {
        std::optional<outside::Result<ExportOptions>> result;
        m->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { result = std::move(r); });
        // Draining the queue is enough without a timed wait, as this failure does not depend on an
        // answer from the service's thread.
        scheduler.runUntilIdle();
        ASSERT_TRUE(result);
        EXPECT_EQ(service->connections(), 0) << "the agent is never reached";
        ASSERT_FALSE(*result);
        EXPECT_TRUE(result->error().is(HZAuthorizationErrorDomain, 1008));
        EXPECT_EQ(result->error().failureReason(), std::optional<std::string>("Unable to get window for presenting export UI"));
    }
}

}  // namespace
