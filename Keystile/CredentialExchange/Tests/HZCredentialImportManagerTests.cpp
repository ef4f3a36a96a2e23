// The import manager over the agent's exchange service (scripted, reached over a connection of
// the import's own): the data offered for a token, and how the agent's refusals reach the app.
#include <gtest/gtest.h>

#include <thread>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"
#include "Keystile/CredentialExchange/Tests/Helpers/ScriptedExportService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using outside::Error;

// Shapes an error as the agent sends it, with the reason under the key that failureReason() is
// expected to read after the mapping.
Error importRefusal(std::int64_t code, std::string reason) {
    Error error(std::string(JWXAuthorizationErrorDomain), code);
    error.set(outside::ErrorKey::localizedFailureReason, outside::Value(std::move(reason)));
    return error;
}

// The encoding is dereferenced without a check, so the data passed in must be encodable.
outside::Data documentBytes(const HZExportedCredentialData& data) {
    auto text = data.encodeJSON();
    return outside::Data(text->begin(), text->end());
}

class CredentialImportManagerTest : public ::testing::Test {
protected:
    // One import from `thread` (the test's, else a thread of its own); its results once it ends.
    std::vector<outside::Result<HZExportedCredentialData>> run(const outside::UUID& token, bool fromAnotherThread = false) {
        std::vector<outside::Result<HZExportedCredentialData>> results;
        // The manager is a temporary that is gone when this statement ends, before any completion
        // has run, so the import must finish without its caller keeping the manager alive.
        auto import = [&] { HZCredentialImportManager().importCredentials(token, [&](auto r) { results.push_back(std::move(r)); }); };
        // Joining at once means the import has been started before the results are looked at,
        // whichever thread started it.
        if (fromAnotherThread) std::thread(import).join();
        else import();
        EXPECT_TRUE(results.empty()) << "completions run on the main queue, never inline";
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !results.empty(); }, std::chrono::seconds(20)));
        // Runs what is still queued after the first result, so a completion called twice gives two
        // results and fails the size checks in the tests.
        scheduler.runUntilIdle();
        return results;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    outside::testing::LocalServiceDirectory services{directory.path()};
    std::shared_ptr<outside::testing::ScriptedExportService> service = outside::testing::ScriptedExportService::start();
    const outside::UUID token = outside::UUID::random();
};

TEST_F(CredentialImportManagerTest, TheOfferedDataReachesTheCallerOnceFromAnyThread) {
    // Without the scripted listener the import would not meet this service, so nothing after this
    // would mean anything.
    ASSERT_TRUE(service->listening());
    const HZExportedCredentialData offered({HZImportableAccount{}}, HZExportedCredentialData::FormatVersion::v1, "", "Other Manager", outside::Date{});
    service->answerImports(documentBytes(offered));
    for (bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "from another thread" : "from the main queue");
        auto results = run(token, fromAnotherThread);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0]) << results[0].error().debugDescription();
        EXPECT_EQ(*results[0], offered);
    }
    // Two imports brought exactly two tokens, so each import asked once, and the token travels as
    // its UUID text.
    EXPECT_EQ(service->importTokens(), (std::vector<std::string>{token.uuidString(), token.uuidString()}));
}

TEST_F(CredentialImportManagerTest, TheAgentsRefusalsAreMappedIntoThePublicDomain) {
    ASSERT_TRUE(service->listening());
    // Code and reason are what the app should see. In the agent's own domain 18 becomes 1007 and
    // 19 becomes 1008, both keeping their reason; the remaining cases become 1004 without one. The
    // "agent" case also carries code 18 but ends as 1004, so the domain counts as well as the
    // code.
    struct Case {
        const char* name;
        std::optional<Error> received;  // none: the service closes the connection
        std::int64_t code;
        std::optional<std::string> reason;
    } cases[] = {
        {"an importer the person did not pick",
         importRefusal(18, "The import request came from a client that did not match the one selected by the user for import."), 1007,
         "The import request came from a client that did not match the one selected by the user for import."},
        {"an export that is over", importRefusal(19, "No export in progress."), 1008, "No export in progress."},
        {"no exported data", importRefusal(1, "Exported credential data not found."), 1004, std::nullopt},
        {"another domain", Error::withDescription("agent", 18, "refused"), 1004, std::nullopt},
        {"a lost connection", std::nullopt, 1004, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on every pass so that one case does not leak into the next. In the case without an
        // error the connection is turned away, so the answer left from the case before is never
        // sent.
        service->refuseConnections(!c.received);
        if (c.received) service->answerImports(outside::Result<outside::Data>(*c.received));
        auto results = run(token);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_FALSE(results[0]);
        EXPECT_EQ(results[0].error().domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(results[0].error().code, c.code);
        // Compares optionals, so an expected nullopt demands that no reason is present: the text
        // sent with code 1 must not reach the app.
        EXPECT_EQ(results[0].error().failureReason(), c.reason);
    }
}

TEST_F(CredentialImportManagerTest, BytesThatAreNoExchangeDocumentFailWithTheDecodingError) {
    ASSERT_TRUE(service->listening());
    const std::string text = "{not json";
    // The service answers with success here, so the failure arises when the bytes are decoded, and
    // it keeps the decoding domain instead of being mapped to the authorization one.
    service->answerImports(outside::Data(text.begin(), text.end()));
    auto results = run(token);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_FALSE(results[0]);
    EXPECT_EQ(results[0].error().domain, HZExchangeDecodingErrorDomain);
}

}  // namespace
