#include <gtest/gtest.h>

#include <thread>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using namespace outside::credentialexchange;
using ExportOptions = HZCredentialExportManager::ExportOptions;

// Answers as a configured exchange service would and records what it was given.
class RecordingAgent final : public ExportAgent {
public:
    std::optional<PresentationAnchor> anchor;
    std::optional<std::string> provider;
    std::vector<HZExportedCredentialData> exported;
    std::optional<outside::Error> requestFailure;
    bool answerFromAnotherThread = false;

    void requestExport(const std::optional<PresentationAnchor>& a, const std::optional<std::string>& p,
                       std::function<void(outside::Result<HZExportedCredentialDataFormatVersion>)> completion) override {
        anchor = a;
        provider = p;
        auto answer = [this, completion] {
            if (requestFailure) completion(*requestFailure);
            else completion(HZExportedCredentialDataFormatVersion::v1);
        };
        if (answerFromAnotherThread) std::thread(answer).join();
        else answer();
    }
    void exportCredentials(const HZExportedCredentialData& data, std::function<void(outside::Status)> completion) override {
        exported.push_back(data);
        completion({});
    }
};

class CredentialExportManagerTest : public ::testing::Test {
protected:
    ~CredentialExportManagerTest() override { setExportAgent(std::nullopt); }

    std::shared_ptr<HZCredentialExportManager> manager =
        HZCredentialExportManager::make([] { return std::optional<PresentationAnchor>("x11:2a"); });
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<RecordingAgent> agent = std::make_shared<RecordingAgent>();
};

HZExportedCredentialData oneAccount() {
    HZExportedCredentialData data;
    data.accounts.push_back(HZImportableAccount{{1, 2}, "", "", std::nullopt, {}, {}});
    return data;
}

TEST_F(CredentialExportManagerTest, WithoutAServiceEveryExportFails) {
    setExportAgent(nullptr);
    std::optional<outside::Result<ExportOptions>> result;
    manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { result = std::move(r); });
    EXPECT_FALSE(result) << "completions run on the main queue, never inline";
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().is(HZAuthorizationErrorDomain, 1004));
}

TEST_F(CredentialExportManagerTest, RequestThenHandOverReachesTheService) {
    setExportAgent(agent);
    agent->answerFromAnotherThread = true;
    std::optional<ExportOptions> options;
    manager->requestExport(std::string("org.example.vault"), [&](outside::Result<ExportOptions> r) {
        ASSERT_TRUE(r);
        options = *r;
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->formatVersion, HZExportedCredentialDataFormatVersion::v1);
    EXPECT_EQ(agent->anchor, "x11:2a");
    EXPECT_EQ(agent->provider, "org.example.vault");

    bool exported = false;
    manager->exportCredentials(oneAccount(), [&](outside::Status s) { exported = s.ok(); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(exported);
    ASSERT_EQ(agent->exported.size(), 1u);
    EXPECT_EQ(agent->exported[0], oneAccount());
}

TEST_F(CredentialExportManagerTest, AHandOverWithoutARequestFailsAndReachesNoService) {
    setExportAgent(agent);
    std::optional<outside::Status> status;
    manager->exportCredentials(oneAccount(), [&](outside::Status s) { status = std::move(s); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(status);
    ASSERT_FALSE(*status);
    EXPECT_TRUE(status->error().is(HZAuthorizationErrorDomain, 1004));
    EXPECT_TRUE(agent->exported.empty());
}

TEST_F(CredentialExportManagerTest, CancelBeforeARequestDoesNothingAndAFailedRequestLeavesTheManagerUsable) {
    setExportAgent(agent);
    manager->cancel();
    agent->requestFailure = outside::Error("org.example.exchange", 7);
    std::vector<outside::Result<ExportOptions>> results;
    auto request = [&] {
        manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { results.push_back(std::move(r)); });
        scheduler.runUntilIdle();
    };
    request();
    agent->requestFailure.reset();
    request();
    ASSERT_EQ(results.size(), 2u);
    ASSERT_FALSE(results[0]);
    EXPECT_EQ(results[0].error(), outside::Error("org.example.exchange", 7)) << "passed on unchanged";
    ASSERT_TRUE(results[1]) << results[1].error().debugDescription();
}

TEST_F(CredentialExportManagerTest, ACancelledRequestReportsWhatThePickerReports) {
    // A picker that ends when asked to, as the person's dismissing it would.
    class PickerAgent final : public ExportAgent {
    public:
        std::function<void(outside::Result<HZExportedCredentialDataFormatVersion>)> pending;
        void requestExport(const std::optional<PresentationAnchor>&, const std::optional<std::string>&,
                           std::function<void(outside::Result<HZExportedCredentialDataFormatVersion>)> completion) override {
            pending = std::move(completion);
        }
        void exportCredentials(const HZExportedCredentialData&, std::function<void(outside::Status)> completion) override { completion({}); }
        void cancel() override {
            if (pending) std::exchange(pending, nullptr)(outside::Error("org.example.picker", 4));
        }
    };
    auto picker = std::make_shared<PickerAgent>();
    setExportAgent(picker);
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
    setExportAgent(std::nullopt);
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
