/*
 * Turns a browser report, a dictionary of values, into a "Feedback" record and sends it to the
 * container's public database. saveFeedback is the shared path: on the caller's thread it has the
 * subclass's feedbackRecord build the record, then passes it to the coordinator's queue, where a
 * modify operation is made and added to the database. The two subclasses differ in the keys they
 * copy, in how they treat the issue category, and in the queue label, log and wording they give
 * the base constructor.
 */
#include "LumoraBookmarksSync/Feedback/CloudFeedbackSyncCoordinators.h"

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Velloway/SyncSupport/KRTFeedbackKeys.h"
#include "Outside/Velloway/SyncSupport/KRTSettingsSyncEngineAccess.h"

using outside::Value;
using outside::log::Pub;

namespace {

// The two kinds' own logs.
const outside::log::Handle& webCompatibilityFeedbackLog() {
    // A function-local static is built once, on first use, and outlives any one coordinator. The
    // base keeps a reference to it and in-flight uploads keep its address, so it must not become a
    // temporary or a member.
    static const outside::log::Handle handle("com.zantic.Lumora", "WebCompatibilityFeedback");
    return handle;
}

const outside::log::Handle& erasquillFeedbackLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "ErasquillFeedback");
    return handle;
}

// A new record named by a new UUID in the public database's default zone, with the report's
// entries under `keys` copied as they are (a missing entry leaves the field out).
QSRecord newFeedbackRecord(const Value::Dictionary& report, std::initializer_list<const char*> keys) {
    QSRecord record("Feedback", QSRecordID(outside::UUID::random().uuidString()));
    for (const char* key : keys) {
        auto it = report.find(key);
        if (it == report.end()) continue;
        // A value that cannot be turned into a record value is treated like a missing entry: its
        // field is left out and the rest of the report still goes up.
        if (auto value = KRTBrowserDefaultsSettingsSyncEngine::recordValueFromValue(it->second)) record.setObject(key, std::move(*value));
    }
    return record;
}

// Gives nothing both for a missing entry and for one that asInt64 cannot read, so a caller that
// must tell the two apart has to look in the report itself.
std::optional<std::int64_t> integerIn(const Value::Dictionary& report, const char* key) {
    auto it = report.find(key);
    return it == report.end() ? std::nullopt : it->second.asInt64();
}

}  // namespace

// kindForLogs and log are kept as a bare pointer and a reference, not copied, so both must outlive
// the coordinator. The subclasses pass a string literal and a static handle.
CloudFeedbackSyncCoordinator::CloudFeedbackSyncCoordinator(std::shared_ptr<QSContainer> container, const char* queueLabel, const char* kindForLogs,
                                                           const outside::log::Handle& log)
    : container_(std::move(container)), savingQueue_(outside::dispatch::Queue::makeSerial(queueLabel)), kindForLogs_(kindForLogs), log_(log) {}

void CloudFeedbackSyncCoordinator::saveFeedback(Value::Dictionary report, std::function<void()> completionHandler) {
    // Built here, so queued work needs nothing of the coordinator.
    auto record = feedbackRecord(report);
    // Captures copies of the container pointer and the kind, and the address of the log handle
    // instead of `this`. The coordinator can therefore be destroyed while a report is queued or
    // uploading.
    savingQueue_->async([container = container_, kind = std::string(kindForLogs_), log = &log_, record = std::move(record),
                         completionHandler = std::move(completionHandler)] {
        auto operation = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{record});
        // Logs a failure of the single record. The block below logs the failure of the whole
        // operation, so one failed upload may leave two lines; the completion is called from the
        // block below alone, to keep it to one call.
        operation->perRecordCompletionBlock = [kind, log](const QSRecord&, std::optional<outside::Error> error) {
            if (error) {
                log->error("Failed to create {} feedback with error: {}", {Pub(kind), Pub(lumora_errors::privacyPreservingDescription(*error))});
            }
        };
        // The handler is copied into this block because the operation may finish after the queued
        // work has returned. An empty handler is allowed and skipped.
        operation->modifyRecordsCompletionBlock = [kind, log, completionHandler](auto, auto, std::optional<outside::Error> error) {
            if (error) {
                log->error("Failed to save {} feedback records with error: {}",
                                    {Pub(kind), Pub(lumora_errors::privacyPreservingDescription(*error))});
            }
            // Whether or not it worked: the browser cannot do anything about a failed upload.
            if (completionHandler) completionHandler();
        };
        container->publicCloudDatabase()->addOperation(operation);
    });
}

CloudWebCompatibilityFeedbackSyncCoordinator::CloudWebCompatibilityFeedbackSyncCoordinator(std::shared_ptr<QSContainer> container)
    : CloudFeedbackSyncCoordinator(std::move(container),
                                   "com.zantic.Lumora.CloudBookmarks.CloudWebCompatibilityFeedbackSyncCoordinator.feedbackSavingQueue",
                                   "Web Compatibility", webCompatibilityFeedbackLog()) {}

QSRecord CloudWebCompatibilityFeedbackSyncCoordinator::feedbackRecord(const Value::Dictionary& report) const {
    auto record = newFeedbackRecord(
        report, {KRTWebCompatibilityFeedbackURLKey, KRTWebCompatibilityFeedbackDeviceTypeKey, KRTWebCompatibilityFeedbackOSVersionKey,
                 KRTWebCompatibilityFeedbackOSVersionExtraKey, KRTWebCompatibilityFeedbackOSBuildVersionKey,
                 KRTWebCompatibilityFeedbackLumoraVersionKey, KRTWebCompatibilityFeedbackViewportWidthKey,
                 KRTWebCompatibilityFeedbackViewportHeightKey, KRTWebCompatibilityFeedbackWebPageZoomFactorKey,
                 KRTWebCompatibilityFeedbackWebPageScaleKey, KRTWebCompatibilityFeedbackExperimentalFeaturesEnabledKey,
                 KRTWebCompatibilityFeedbackContentBlockerNameListKey, KRTWebCompatibilityFeedbackHardenedSecurityModeEnabledKey,
                 KRTWebCompatibilityFeedbackPrivateRelayStateKey});
    // The category goes up as a string, not as the report's number, which is why its key is not in
    // the copied list above. A category that is missing or not readable as an integer leaves the
    // field out.
    if (auto category = integerIn(report, KRTWebCompatibilityFeedbackIssueCategoryKey)) {
        record.setObject(KRTWebCompatibilityFeedbackIssueCategoryKey,
                         QSRecordValue(KRTLumoraWebCompatibilityFeedbackSyncEngine::telemetryStringForCategory(*category)));
    }
    // Handled apart from the category: a report may carry either one without the other.
    if (auto subCategory = integerIn(report, KRTWebCompatibilityFeedbackIssueSubCategoryKey)) {
        record.setObject(KRTWebCompatibilityFeedbackIssueSubCategoryKey,
                         QSRecordValue(KRTLumoraWebCompatibilityFeedbackSyncEngine::telemetryStringForSubCategory(*subCategory)));
    }
    return record;
}

// The log lines call this kind "Clutterveil", while the log's own category is "ErasquillFeedback";
// a search of the logs has to use the right one for each.
CloudErasquillFeedbackSyncCoordinator::CloudErasquillFeedbackSyncCoordinator(std::shared_ptr<QSContainer> container)
    : CloudFeedbackSyncCoordinator(std::move(container), "com.zantic.Lumora.CloudBookmarks.CloudErasquillFeedbackSyncCoordinator.feedbackSavingQueue",
                                   "Clutterveil", erasquillFeedbackLog()) {}

const char* CloudErasquillFeedbackSyncCoordinator::categoryString(std::int64_t category) {
    switch (category) {
        case 1: return "CannotEraseItems";
        case 2: return "EditsDoNotApplyAfterReload";
        case 3: return "Other";
        default: return "CannotSelectItems";
    }
}

QSRecord CloudErasquillFeedbackSyncCoordinator::feedbackRecord(const Value::Dictionary& report) const {
    auto record = newFeedbackRecord(report, {KRTErasquillFeedbackURLKey, KRTErasquillFeedbackDeviceTypeKey, KRTErasquillFeedbackOSVersionKey,
                                             KRTErasquillFeedbackLumoraVersionKey, KRTErasquillFeedbackViewportWidthKey,
                                             KRTErasquillFeedbackViewportHeightKey, KRTErasquillFeedbackWebPageZoomFactorKey,
                                             KRTErasquillFeedbackWebPageScaleKey});
    // A present category that is not readable as an integer counts as 0 and is stored as
    // "CannotSelectItems", unlike the web compatibility kind, which drops it. Only a report with
    // no category entry at all leaves the field out.
    if (report.contains(KRTErasquillFeedbackIssueCategoryKey)) {
        record.setObject(KRTErasquillFeedbackIssueCategoryKey,
                         QSRecordValue(categoryString(integerIn(report, KRTErasquillFeedbackIssueCategoryKey).value_or(0))));
    }
    return record;
}
