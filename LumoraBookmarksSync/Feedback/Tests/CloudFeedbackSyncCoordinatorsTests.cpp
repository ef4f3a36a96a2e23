// Reports become anonymous "Feedback" records in the public database of their container:
// fields copied as they are, categories named, one record per report under a new UUID; a
// failed upload still completes.
#include <gtest/gtest.h>

#include <mutex>

#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"

#include "LumoraBookmarksSync/Feedback/CloudFeedbackSyncCoordinators.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/SyncSupport/KRTFeedbackKeys.h"

using namespace outside::nimbra;
using outside::Value;

namespace feedback_tests {

// Copies the field into an optional, so that a missing field compares unequal to an expected value
// instead of being read through a null pointer.
std::optional<QSRecordValue> field(const QSRecord& record, const char* key) {
    const auto* value = record.objectForKey(key);
    return value ? std::optional(*value) : std::nullopt;
}

TEST(CloudFeedbackRecordsTest, ErasquillCategoriesAndMissingFields) {
    // Building a record never touches the container, so a null one is enough as long as
    // saveFeedback is not called.
    CloudErasquillFeedbackSyncCoordinator coordinator(nullptr);
    const struct {
        std::int64_t category;
        const char* stored;
    } cases[] = {{0, "CannotSelectItems"}, {1, "CannotEraseItems"}, {2, "EditsDoNotApplyAfterReload"}, {3, "Other"}, {7, "CannotSelectItems"}};
    for (const auto& c : cases) {
        auto record = coordinator.feedbackRecord({{KRTErasquillFeedbackIssueCategoryKey, Value(c.category)},
                                                  {KRTErasquillFeedbackURLKey, Value("https://example.com/")}});
        EXPECT_EQ(field(record, KRTErasquillFeedbackIssueCategoryKey), QSRecordValue(c.stored)) << c.category;
        EXPECT_EQ(field(record, KRTErasquillFeedbackURLKey), QSRecordValue("https://example.com/"));
        EXPECT_FALSE(field(record, KRTErasquillFeedbackViewportWidthKey)) << "a missing entry leaves the field out";
        EXPECT_EQ(record.recordType(), "Feedback");
        // The report's fields must land among the record's plain values, with nothing under the
        // encrypted ones.
        EXPECT_TRUE(record.encryptedValues().empty());
    }
    auto web = CloudWebCompatibilityFeedbackSyncCoordinator(nullptr).feedbackRecord(
        {{KRTWebCompatibilityFeedbackIssueCategoryKey, Value(std::int64_t{2})}, {KRTWebCompatibilityFeedbackViewportWidthKey, Value(1280.0)}});
    // The expected text comes from the same function the coordinator calls. This checks that the
    // number 2 is translated before it is stored, not what the translation says.
    EXPECT_EQ(field(web, KRTWebCompatibilityFeedbackIssueCategoryKey),
              QSRecordValue(KRTLumoraWebCompatibilityFeedbackSyncEngine::telemetryStringForCategory(2)));
    EXPECT_EQ(field(web, KRTWebCompatibilityFeedbackViewportWidthKey), QSRecordValue(1280.0));
    EXPECT_FALSE(field(web, KRTWebCompatibilityFeedbackIssueSubCategoryKey));
}

TEST(CloudFeedbackUploadTest, EachReportIsOneRecordInThePublicDatabaseAndFailuresStillComplete) {
    // Declared first so that it is destroyed last, after the storage and server that use files
    // under it.
    outside::testing::TemporaryDirectory home;
    auto storage = openSQLiteStorage((home / "records.db").string());
    ASSERT_TRUE(storage);
    auto server = NimbraServer::make(*storage);
    QSContainerOptions options;
    options.assetCacheDirectory = home / "assets";
    auto container = QSContainer::make(KRTErasquillFeedbackContainerIdentifier,
                                       makeInProcessTransport(server, *server->provisionDevice("alice", "laptop")), options);
    CloudErasquillFeedbackSyncCoordinator coordinator(container);

    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        // Returns once the completion has been called, so the first report has finished before the
        // second starts, and both have finished before the storage is read below.
        runMainUntilFinished([&](std::function<void()> finished) {
            coordinator.saveFeedback({{KRTErasquillFeedbackIssueCategoryKey, Value(std::int64_t{2})}}, finished);
        });
    }
    auto txn = (*storage)->begin();
    ASSERT_TRUE(txn);
    // Records of the public database are looked up under this account name, not under "alice",
    // whose device uploaded them.
    auto owner = (*txn)->accountByName("__publicDatabase__");
    ASSERT_TRUE(owner && *owner);
    auto records = (*txn)->recordsChangedSince(KRTErasquillFeedbackContainerIdentifier, (*owner)->id, QSRecordZoneDefaultName, 0, 100);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    // The two reports are identical, so different names show that the name does not come from the
    // content and that the second save did not overwrite the first.
    EXPECT_NE((*records)[0].recordName, (*records)[1].recordName);
    EXPECT_EQ((*records)[0].recordType, "Feedback");
    // Lets go of the read transaction before the saves below reach the same storage.
    txn->reset();

    // A failed save still completes; it is told on the kind's own feedback log.
    const struct {
        // Held through the base class, so one loop can drive both kinds. They share the container
        // made above, since what is checked here is the log line, not where the record lands.
        std::shared_ptr<CloudFeedbackSyncCoordinator> coordinator;
        const char* category;
        const char* line;
    } failures[] = {
        {std::make_shared<CloudErasquillFeedbackSyncCoordinator>(container), "ErasquillFeedback", "Failed to save Clutterveil feedback records with error: "},
        {std::make_shared<CloudWebCompatibilityFeedbackSyncCoordinator>(container), "WebCompatibilityFeedback",
         "Failed to save Web Compatibility feedback records with error: "},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.category);
        // Guards `lines`: the sink runs on whichever thread logs, while the test reads on its own.
        std::mutex lock;
        std::vector<outside::log::Record> lines;
        outside::log::setSinkForTesting([&](const outside::log::Record& record) {
            std::lock_guard hold(lock);
            if (record.level == outside::log::Level::Error) lines.push_back(record);
        });
        // Injected anew in each round, so that each coordinator's save meets its own fault.
        server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), std::nullopt, 1});
        // An empty report is still saved, as a record without fields, so the fault is met on the
        // usual upload path.
        runMainUntilFinished([&](std::function<void()> finished) { f.coordinator->saveFeedback({}, finished); });
        // The sink refers to `lock` and `lines`, which end with this round, so it is removed
        // before any assertion can leave the test early.
        outside::log::setSinkForTesting(nullptr);
        std::lock_guard hold(lock);
        ASSERT_FALSE(lines.empty());
        // The last line is the one to check: a line about the single record may come before it,
        // and the operation's own line is logged just before the completion that ends the wait.
        EXPECT_EQ(lines.back().category, f.category);
        // rfind with position 0 matches only at the start, so this is a prefix check; the error
        // description that follows is left open.
        EXPECT_EQ(lines.back().message.rfind(f.line, 0), 0u) << lines.back().message;
    }
}

}  // namespace feedback_tests
