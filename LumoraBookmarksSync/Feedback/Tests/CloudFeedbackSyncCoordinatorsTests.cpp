// Reports become anonymous "Feedback" records in the public database of their container:
// fields copied as they are, categories named, one record per report under a new UUID; a
// failed upload still completes.
#include <gtest/gtest.h>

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

std::optional<QSRecordValue> field(const QSRecord& record, const char* key) {
    const auto* value = record.objectForKey(key);
    return value ? std::optional(*value) : std::nullopt;
}

TEST(CloudFeedbackRecordsTest, ErasquillCategoriesAndMissingFields) {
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
        EXPECT_TRUE(record.encryptedValues().empty());
    }
    auto web = CloudWebCompatibilityFeedbackSyncCoordinator(nullptr).feedbackRecord(
        {{KRTWebCompatibilityFeedbackIssueCategoryKey, Value(std::int64_t{2})}, {KRTWebCompatibilityFeedbackViewportWidthKey, Value(1280.0)}});
    EXPECT_EQ(field(web, KRTWebCompatibilityFeedbackIssueCategoryKey),
              QSRecordValue(KRTLumoraWebCompatibilityFeedbackSyncEngine::telemetryStringForCategory(2)));
    EXPECT_EQ(field(web, KRTWebCompatibilityFeedbackViewportWidthKey), QSRecordValue(1280.0));
    EXPECT_FALSE(field(web, KRTWebCompatibilityFeedbackIssueSubCategoryKey));
}

TEST(CloudFeedbackUploadTest, EachReportIsOneRecordInThePublicDatabaseAndFailuresStillComplete) {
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
        runMainUntilFinished([&](std::function<void()> finished) {
            coordinator.saveFeedback({{KRTErasquillFeedbackIssueCategoryKey, Value(std::int64_t{2})}}, finished);
        });
    }
    auto txn = (*storage)->begin();
    ASSERT_TRUE(txn);
    auto owner = (*txn)->accountByName("__publicDatabase__");
    ASSERT_TRUE(owner && *owner);
    auto records = (*txn)->recordsChangedSince(KRTErasquillFeedbackContainerIdentifier, (*owner)->id, QSRecordZoneDefaultName, 0, 100);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_NE((*records)[0].recordName, (*records)[1].recordName);
    EXPECT_EQ((*records)[0].recordType, "Feedback");
    txn->reset();

    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), std::nullopt, 1});
    runMainUntilFinished([&](std::function<void()> finished) { coordinator.saveFeedback({}, finished); });
}

}  // namespace feedback_tests
