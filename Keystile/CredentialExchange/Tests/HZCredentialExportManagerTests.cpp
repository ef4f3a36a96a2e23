#include <gtest/gtest.h>

#include <thread>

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
    ~CredentialExportManagerTest() override { setExportAgent(nullptr); }

    std::shared_ptr<HZCredentialExportManager> manager =
        HZCredentialExportManager::make([] { return std::optional<PresentationAnchor>("x11:2a"); });
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<RecordingAgent> agent = std::make_shared<RecordingAgent>();
};

TEST_F(CredentialExportManagerTest, WithoutAServiceEveryExportFails) {
    std::optional<outside::Result<ExportOptions>> result;
    manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { result = std::move(r); });
    EXPECT_FALSE(result) << "completions run on the main queue, never inline";
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().is(errorDomain, static_cast<std::int64_t>(ErrorCode::notAvailable)));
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

    HZExportedCredentialData data;
    data.accounts.push_back(HZImportableAccount{{1, 2}, "", "", std::nullopt, {}, {}});
    bool exported = false;
    manager->exportCredentials(data, [&](outside::Status s) { exported = s.ok(); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(exported);
    ASSERT_EQ(agent->exported.size(), 1u);
    EXPECT_EQ(agent->exported[0], data);

    // One hand-over per requested export.
    std::optional<outside::Status> again;
    manager->exportCredentials(data, [&](outside::Status s) { again = std::move(s); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->error().is(errorDomain, static_cast<std::int64_t>(ErrorCode::notRequested)));
}

TEST_F(CredentialExportManagerTest, FailuresAndCancellationEndTheSession) {
    setExportAgent(agent);
    agent->requestFailure = outside::Error("org.example.exchange", 7);
    std::optional<outside::Error> failure;
    manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) {
        if (!r) failure = r.error();
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(failure, outside::Error("org.example.exchange", 7));

    agent->requestFailure.reset();
    manager->cancel();
    failure.reset();
    manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) {
        if (!r) failure = r.error();
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->is(errorDomain, static_cast<std::int64_t>(ErrorCode::cancelled)));
    EXPECT_TRUE(agent->exported.empty());
}

TEST_F(CredentialExportManagerTest, CancellingWhileTheServiceAsksEndsWithCancelled) {
    // The service answers only when told to, as a user who takes time to choose.
    class SlowAgent final : public ExportAgent {
    public:
        std::function<void()> answer;
        void requestExport(const std::optional<PresentationAnchor>&, const std::optional<std::string>&,
                           std::function<void(outside::Result<HZExportedCredentialDataFormatVersion>)> completion) override {
            answer = [completion] { completion(HZExportedCredentialDataFormatVersion{}); };
        }
        void exportCredentials(const HZExportedCredentialData&, std::function<void(outside::Status)> completion) override { completion({}); }
    };
    auto slow = std::make_shared<SlowAgent>();
    setExportAgent(slow);
    std::optional<outside::Result<ExportOptions>> result;
    manager->requestExport(std::nullopt, [&](outside::Result<ExportOptions> r) { result = std::move(r); });
    scheduler.runUntilIdle();
    manager->cancel();
    slow->answer();
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().is(errorDomain, static_cast<std::int64_t>(ErrorCode::cancelled)));
}

}  // namespace
