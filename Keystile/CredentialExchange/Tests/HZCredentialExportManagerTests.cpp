#include <gtest/gtest.h>

#include <thread>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"

namespace {

using outside::credentialexchange::PresentationAnchor;
using ExportOptions = HZCredentialExportManager::ExportOptions;
using Proxy = _HZAgentCredentialExchangeListenerProxy;

// The agent's side of the manager's proxy: answers as the agent would, from the connection's
// thread when asked to, and records what it was given.
struct RecordingProxy final : Proxy {
    RecordingProxy() : Proxy(Mode::exporter, outside::ipc::Connection::Ptr()) {}
    void requestExportForCredentialProvider(const std::optional<std::string>& bundleIdentifier, EndpointReply completion) override {
        provider = bundleIdentifier;
        auto answer = [this, completion] {
            if (requestFailure) completion(std::nullopt, requestFailure);
            else completion(std::string("hzcx.7"), std::nullopt);
        };
        if (answerFromAnotherThread) std::thread(answer).join();
        else answer();
    }
    void continueExportWithCredentials(const outside::Data& bytes, ErrorReply completion) override {
        sent.push_back(bytes);
        completion(std::nullopt);
    }
    void invalidate() override {}

    std::optional<std::string> provider;
    std::vector<outside::Data> sent;
    std::optional<outside::Error> requestFailure;
    bool answerFromAnotherThread = false;
};

class CredentialExportManagerTest : public ::testing::Test {
protected:
    CredentialExportManagerTest() {
        // The picker the manager's presenter brings up: settles on 1.0 at once, or, when asked
        // to hold, stays up until cancelled and then reports what the person's dismissing does.
        JWXAuthorizationRemotePresenter::setExportFlowHost(
            [this](const JWXPresentationAnchorRef& window, const std::string& endpoint, JWXAuthorizationRemotePresenter::ExportFlowCompletion done) {
                shownOn = window->windowIdentifier + " " + endpoint;
                if (!pickerHolds) done(std::string("1.0"), std::nullopt);
                return std::function<void()>([done] { done(std::nullopt, outside::Error("org.example.picker", 4)); });
            });
    }
    ~CredentialExportManagerTest() override { JWXAuthorizationRemotePresenter::setExportFlowHost(nullptr); }

    std::shared_ptr<RecordingProxy> proxy = std::make_shared<RecordingProxy>();
    std::shared_ptr<HZCredentialExportManager> manager =
        HZCredentialExportManager::make([] { return std::optional<PresentationAnchor>("x11:2a"); }, proxy);
    outside::dispatch::TestScheduler scheduler;
    std::string shownOn;
    bool pickerHolds = false;
};

HZExportedCredentialData oneAccount() {
    HZExportedCredentialData data;
    data.accounts.push_back(HZImportableAccount{{1, 2}, "", "", std::nullopt, {}, {}});
    data.accounts[0].items.push_back({});
    return data;
}

TEST_F(CredentialExportManagerTest, ARefusedRequestIsReportedOnTheMainQueueUnchanged) {
    proxy->requestFailure = outside::Error("org.example.exchange", 7);
    proxy->answerFromAnotherThread = true;
    std::optional<outside::Result<ExportOptions>> result;
    manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { result = std::move(r); });
    EXPECT_FALSE(result) << "completions run on the main queue, never inline";
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), outside::Error("org.example.exchange", 7));
    EXPECT_TRUE(shownOn.empty()) << "no picker without the agent's operation";
}

TEST_F(CredentialExportManagerTest, RequestThenHandOverReachesTheAgent) {
    proxy->answerFromAnotherThread = true;
    std::optional<ExportOptions> options;
    manager->requestExport(std::string("org.example.vault"), [&](outside::Result<ExportOptions> r) {
        ASSERT_TRUE(r);
        options = *r;
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->formatVersion, HZExportedCredentialDataFormatVersion::v1);
    EXPECT_EQ(shownOn, "x11:2a hzcx.7") << "the picker over the window, for the agent's operation";
    EXPECT_EQ(proxy->provider, "org.example.vault");

    bool exported = false;
    manager->exportCredentials(oneAccount(), [&](outside::Status s) { exported = s.ok(); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(exported);
    ASSERT_EQ(proxy->sent.size(), 1u);
    const std::string text(proxy->sent[0].begin(), proxy->sent[0].end());
    EXPECT_EQ(text, *oneAccount().encodeJSON()) << "the exchange JSON of the data";
}

TEST_F(CredentialExportManagerTest, CancelBeforeARequestDoesNothingAndAFailedRequestLeavesTheManagerUsable) {
    manager->cancel();
    proxy->requestFailure = outside::Error("org.example.exchange", 7);
    std::vector<outside::Result<ExportOptions>> results;
    auto request = [&] {
        manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { results.push_back(std::move(r)); });
        scheduler.runUntilIdle();
    };
    request();
    proxy->requestFailure.reset();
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
    scheduler.runUntilIdle();
    EXPECT_FALSE(result);
    manager->cancel();
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), outside::Error("org.example.picker", 4));
}

TEST_F(CredentialExportManagerTest, AManagerWhoseWindowIsGoneFailsBeforeReachingTheAgent) {
    // Each manager's own exchange over the agent; the window is checked before it connects.
    auto window = std::make_shared<const PresentationAnchor>("x11:3b");
    auto overWindow = HZCredentialExportManager::make(std::weak_ptr<const PresentationAnchor>(window));
    window.reset();
    auto noWindow = HZCredentialExportManager::make([] { return std::optional<PresentationAnchor>(); });
    for (const auto& m : {overWindow, noWindow}) {
        std::optional<outside::Result<ExportOptions>> result;
        m->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { result = std::move(r); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(result);
        ASSERT_FALSE(*result);
        EXPECT_TRUE(result->error().is(HZAuthorizationErrorDomain, 1008));
        EXPECT_EQ(result->error().failureReason(), std::optional<std::string>("Unable to get window for presenting export UI"));
    }
}

}  // namespace
