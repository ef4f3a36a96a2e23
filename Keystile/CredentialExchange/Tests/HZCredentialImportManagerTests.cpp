#include <gtest/gtest.h>

#include <thread>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

using namespace outside::credentialexchange;

// Answers from another thread, as a service's connection does, and records the tokens.
class ThreadedAgent final : public ImportAgent {
public:
    std::vector<outside::UUID> tokens;
    outside::Result<HZExportedCredentialData> answer = HZExportedCredentialData{};

    void importCredentials(const outside::UUID& token, std::function<void(outside::Result<HZExportedCredentialData>)> completion) override {
        tokens.push_back(token);
        std::thread([completion, a = answer] {
            completion(a);
            completion(a);  // a second answer must not reach the caller
        }).join();
    }
};

class CredentialImportManagerTest : public ::testing::Test {
protected:
    ~CredentialImportManagerTest() override { setImportAgent(std::nullopt); }

    std::vector<outside::Result<HZExportedCredentialData>> run(const outside::UUID& token) {
        std::vector<outside::Result<HZExportedCredentialData>> results;
        HZCredentialImportManager().importCredentials(token, [&](auto r) { results.push_back(std::move(r)); });
        EXPECT_TRUE(results.empty()) << "completions run on the main queue, never inline";
        scheduler.runUntilIdle();
        return results;
    }

    outside::dispatch::TestScheduler scheduler;
    const outside::UUID token = outside::UUID::random();
};

TEST_F(CredentialImportManagerTest, WithoutAServiceEveryImportFails) {
    setImportAgent(nullptr);
    auto results = run(token);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0]);
    EXPECT_TRUE(results[0].error().is(HZAuthorizationErrorDomain, 1004));
}

TEST_F(CredentialImportManagerTest, TheServicesAnswerReachesTheCallerOnce) {
    auto agent = std::make_shared<ThreadedAgent>();
    setImportAgent(agent);
    const HZExportedCredentialData offered({HZImportableAccount{}}, HZExportedCredentialData::FormatVersion::v1, "", "Other Manager", outside::Date{});
    agent->answer = offered;
    auto results = run(token);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(*results[0], offered);
    EXPECT_EQ(agent->tokens, std::vector<outside::UUID>{token});

    agent->answer = outside::Error::withDescription("agent", 18, "refused");
    results = run(token);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0]);
    EXPECT_TRUE(results[0].error().is("agent", 18)) << "the service's error reaches the caller as it was given";
}

}  // namespace
