#include "LumoraBookmarksSync/CloudSettings/CloudSettingStore.h"

#include <atomic>
#include <cstdio>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"
#include "LumoraBookmarksSync/Support/RecordSaveOrLoad.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerErrorPrivacy.h"

using namespace lumora_errors;
using outside::Error;
using outside::log::Pub;
using outside::log::Priv;

namespace {

const outside::log::Handle& settingsLog() {
    static const outside::log::Handle log("com.zantic.Lumora", "CloudSettings");
    return log;
}

std::string queueName(const CloudSettingStore* store, const char* role) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(store));
    return std::string("com.zantic.LumoraBookmarksSyncAgent.CloudSettings.CloudSettingStore.CloudSettingStore.") + address + "." + role;
}

std::string describe(const QSOperationGroup& g) { return g.name.empty() ? std::string("<no group>") : g.name; }

constexpr const char* kEncryptionInfo = "EncryptionInfo";

// Every error the store hands on carries the privacy-preserving details (with the record or
// zone it concerns, when there is one).
std::optional<Error> withPrivacyDetails(std::optional<Error> error, const std::optional<std::string>& item = std::nullopt) {
    return lumora_skyledgerErrorByAddingPrivacyPreservingUserInfo(std::move(error), item);
}

}  // namespace

CloudSettingStore::CloudSettingStore(std::shared_ptr<QSContainer> container)
    : container_(std::move(container)),
      database_(container_ ? container_->privateCloudDatabase() : nullptr),
      cloudSettingsOperationQueue_(std::make_shared<QSOperationQueue>(queueName(this, "operationQueue"), outside::dispatch::QoS::Utility)),
      internalQueue_(outside::dispatch::Queue::makeSerial(queueName(this, "internalQueue"), outside::dispatch::QoS::Utility)),
      completionHandlerQueue_(outside::dispatch::Queue::makeSerial(queueName(this, "completionHandlerQueue"), outside::dispatch::QoS::Utility)) {
    if (!database_) settingsLog().error("Failed to instantiate Skyledger settings database!");
}

std::shared_ptr<CloudSettingStore> CloudSettingStore::make(std::shared_ptr<QSContainer> container) {
    return std::shared_ptr<CloudSettingStore>(new CloudSettingStore(std::move(container)));
}

const QSRecordZoneID& CloudSettingStore::cloudSettingsRecordZoneID() {
    static const QSRecordZoneID id("CloudSettings");
    return id;
}

std::optional<KRTHashGenerator> CloudSettingStore::hashGenerator() const {
    std::lock_guard lock(hashGeneratorMutex_);
    return threadUnsafeHashGenerator_;
}

QSOperationGroup CloudSettingStore::createOperationGroupWithKind(std::int64_t kind, bool useLargerExpectedSendSize) {
    auto g = lumora_operationGroupWithKind(kind);
    g.expectedSendSize = useLargerExpectedSendSize ? QSOperationGroup::TransferSize::Megabytes : QSOperationGroup::TransferSize::Kilobytes;
    g.expectedReceiveSize = QSOperationGroup::TransferSize::Megabytes;
    return g;
}

QSRecord CloudSettingStore::encryptionInfoRecord(const KRTHashGenerator& generator, const QSRecordZoneID& zone) {
    QSRecord r(kEncryptionInfo, QSRecordID(kEncryptionInfo, zone));
    r.encryptedValues().insert_or_assign("Key", QSRecordValue(generator.key()));
    r.setObject("KeyID", QSRecordValue(generator.keyID()));
    return r;
}

std::optional<KRTHashGenerator> CloudSettingStore::hashGeneratorFromEncryptionInfoRecord(const QSRecord& record) {
    if (record.recordType() != kEncryptionInfo) return std::nullopt;
    auto key = record.encryptedValues().find("Key");
    const auto* keyID = record.objectForKey("KeyID");
    if (key == record.encryptedValues().end() || !key->second.asData() || !keyID || !keyID->asString()) return std::nullopt;
    return KRTHashGenerator::initWithKey(*key->second.asData(), *keyID->asString());
}

CloudSettingStore::RetryManager CloudSettingStore::newRetryManager() const {
    return std::make_shared<KRTSkyledgerOperationRetryManager>(settingsLog());
}

void CloudSettingStore::schedule(std::shared_ptr<QSDatabaseOperation> op, const QSOperationGroup& group) {
    internalQueue_->async([this, self = shared_from_this(), op, group] {
        op->setGroup(group);
        QSOperationConfiguration configuration = op->configuration();
        configuration.qualityOfService = QSOperationConfiguration::QualityOfService::Utility;
        configuration.timeoutIntervalForRequest = std::chrono::seconds(30);
        op->setConfiguration(configuration);
        // Without a database the operation fails at once with BadDatabase.
        op->setDatabase(database_);
        cloudSettingsOperationQueue_->addOperation(op);
    });
}

void CloudSettingStore::generateEncryptedHashStringWithComponents(std::vector<std::string> components, QSOperationGroup group,
                                                                  std::function<void(std::optional<std::string>, Err)> completion) {
    createCloudSettingsRecordZoneInOperationGroup(group, [this, self = shared_from_this(), components = std::move(components),
                                                          completion = std::move(completion)](std::optional<QSRecordZone>, Err error) {
        if (error) return completion(std::nullopt, error);
        auto generator = hashGenerator();
        completion(generator ? std::optional(generator->generateHashStringWithComponents(components)) : std::nullopt, std::nullopt);
    });
}

// F.
void CloudSettingStore::fetchCloudSettingsRecordChangesSinceServerChangeToken(std::optional<QSServerChangeToken> token, QSOperationGroup group,
                                                                               std::function<void(const QSRecord&)> recordChanged,
                                                                               std::function<void(const QSRecordID&)> recordDeleted,
                                                                               FetchCompletion completion) {
    if (token) {
        settingsLog().notice("Fetching record changes with server change token {} with {}", {Pub(token->opaque), Pub(describe(group))});
    } else {
        settingsLog().notice("Fetching all records with {}", {Pub(describe(group))});
    }
    auto once = std::make_shared<FetchCompletion>(std::move(completion));
    internalQueue_->async([this, self = shared_from_this(), token, group, recordChanged = std::move(recordChanged),
                           recordDeleted = std::move(recordDeleted), once] {
        fetchOnInternalQueue(newRetryManager(), token, group, recordChanged, recordDeleted, once);
    });
}

void CloudSettingStore::fetchOnInternalQueue(RetryManager retry, std::optional<QSServerChangeToken> token, QSOperationGroup group,
                                             std::function<void(const QSRecord&)> recordChanged,
                                             std::function<void(const QSRecordID&)> recordDeleted, std::shared_ptr<FetchCompletion> completion) {
    const auto& zone = cloudSettingsRecordZoneID();
    auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(
        std::vector<QSRecordZoneID>{zone}, std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zone, {token, 0}}});
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    // Completes the caller at most once, on the completion handler queue.
    auto finish = [this, completion](std::optional<QSServerChangeToken> t, std::optional<outside::Data> data, Err e) {
        completionHandlerQueue_->async([completion, t, data, e] {
            if (*completion) {
                auto handler = std::move(*completion);
                *completion = nullptr;
                handler(t, data, e);
            }
        });
    };
    auto retryStep = [weak, retry, token, group, recordChanged, recordDeleted, completion, finish](const Error& error) -> bool {
        auto decision = retry->scheduleRetryIfNeededForError(error, [weak, retry, token, group, recordChanged, recordDeleted, completion, finish, error] {
            auto store = weak.lock();
            if (!store) {
                settingsLog().error("Bailing out from record fetch due to deallocation with error {}", {Pub(privacyPreservingDescription(error))});
                return finish(std::nullopt, std::nullopt, error);
            }
            store->internalQueue_->async([store, retry, token, group, recordChanged, recordDeleted, completion] {
                store->fetchOnInternalQueue(retry, token, group, recordChanged, recordDeleted, completion);
            });
        });
        if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
            settingsLog().error("Record fetch retry limit exceeded with {}", {Pub(describe(group))});
        }
        return decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled;
    };
    op->recordChangedBlock = [this, group, recordChanged](const QSRecord& record) {
        settingsLog().debug("Record changed: {} with {}", {Priv(record.recordID().recordName), Pub(describe(group))});
        completionHandlerQueue_->async([recordChanged, record] {
            if (recordChanged) recordChanged(record);
        });
    };
    op->recordWithIDWasDeletedBlock = [this, group, recordDeleted](const QSRecordID& id, const std::string& type) {
        settingsLog().debug("Record of type {} deleted: <{}> with {}", {Pub(type), Pub(id.recordName), Pub(describe(group))});
        completionHandlerQueue_->async([recordDeleted, id] {
            if (recordDeleted) recordDeleted(id);
        });
    };
    // The zone's answer and the operation's both report a failure of this attempt; only the
    // first to arrive (the client gives the zone's first) settles it, so one failure starts one
    // retry chain, not two.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    op->recordZoneFetchCompletionBlock = [this, self = shared_from_this(), group, finish, retryStep, settled](
                                             const QSRecordZoneID&, std::optional<QSServerChangeToken> t, std::optional<outside::Data> data, bool,
                                             Err error) {
        if (settled->exchange(true)) return;
        error = withPrivacyDetails(std::move(error));
        internalQueue_->async([this, self, group, finish, retryStep, t, data, error] {
            if (!error) {
                settingsLog().info("Fetch records from record zone operation completed for record zone {} with {}",
                                   {Pub("CloudSettings"), Pub(describe(group))});
                return finish(t, data, std::nullopt);
            }
            if (isOrContainsSkyledgerMissingZoneError(*error)) clearCachedCloudSettingsRecordZone();
            if (retryStep(*error)) return;
            settingsLog().error("Fetch record changes failed: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(describe(group))});
            finish(std::nullopt, std::nullopt, error);
        });
    };
    op->fetchRecordZoneChangesCompletionBlock = [group, finish, retryStep, settled](Err error) {
        if (!error || settled->exchange(true)) return;
        error = withPrivacyDetails(std::move(error));
        if (retryStep(*error)) return;
        settingsLog().error("Fetch record zone changes operation failed: {} with {}",
                            {Pub(privacyPreservingDescription(*error)), Pub(describe(group))});
        finish(std::nullopt, std::nullopt, error);
    };
    settingsLog().info("Enqueuing request to fetch records from record zone {} with {}", {Pub("CloudSettings"), Pub(describe(group))});
    schedule(op, group);
}

void CloudSettingStore::fetchNumberOfDevicesInSyncCircleInOperationGroup(QSOperationGroup group, std::function<void(std::int64_t, Err)> completion) {
    internalQueue_->async([this, self = shared_from_this(), group, completion = std::move(completion)] {
        createZone(group, newRetryManager(), [group, completion](std::optional<QSRecordZone> zone, Err error) {
            std::int64_t count = zone ? zone->deviceCount : 0;
            if (count == 0) {
                settingsLog().error("Number of device in sync circle is 0 with {}", {Pub(describe(group))});
                count = 1;
            }
            completion(count, error);
        });
    });
}

// S.
void CloudSettingStore::saveCloudSettingsRecords(std::vector<QSRecord> records, bool createZoneIfMissing, QSOperationGroup group,
                                                 std::optional<outside::Data> clientChangeTokenData, MergeHandler merge,
                                                 SaveCompletion completion) {
    settingsLog().notice("Saving CloudSettings record with {}", {Pub(describe(group))});
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    auto outer = [weak, records, createZoneIfMissing, group, clientChangeTokenData, merge, completion](
                     std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err error) {
        auto store = weak.lock();
        if (!store || !error || !createZoneIfMissing || !isOrContainsSkyledgerMissingZoneError(*error)) {
            return completion(std::move(saved), std::move(deleted), error);
        }
        settingsLog().notice("Attempting to create CloudSettings zone before retrying save operation with {}", {Pub(describe(group))});
        // The cached zone is what the server just denied: forget it, or the creation below
        // would answer with it and the second save would fail the same way.
        store->internalQueue_->async([store] { store->cloudSettingsRecordZone_.reset(); });
        store->createCloudSettingsRecordZoneInOperationGroup(group, [weak, records, group, clientChangeTokenData, merge, completion, saved,
                                                                     deleted, error](std::optional<QSRecordZone>, Err zoneError) {
            auto store = weak.lock();
            if (!store) return completion(saved, deleted, error);
            if (zoneError) return completion(saved, deleted, error);
            settingsLog().notice("Retrying save operation after creating CloudSettingsZone with {}", {Pub(describe(group))});
            store->saveCloudSettingsRecords(records, false, group, clientChangeTokenData, merge, completion);
        });
    };
    innerSave(std::move(records), newRetryManager(), group, std::move(clientChangeTokenData), std::move(merge), std::move(outer));
}

void CloudSettingStore::innerSave(std::vector<QSRecord> records, RetryManager retry, QSOperationGroup group, std::optional<outside::Data> token,
                                  MergeHandler merge, SaveCompletion completion) {
    auto op = std::make_shared<QSModifyRecordsOperation>(records);
    op->clientChangeTokenData = token;
    struct RetryState {
        std::vector<QSRecord> batch;
        bool needsRetry = false;
    };
    auto state = std::make_shared<RetryState>();
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    op->perRecordCompletionBlock = [this, self = shared_from_this(), state, merge, group](const QSRecord& record, Err error) {
        if (!error) return;
        error = withPrivacyDetails(std::move(error));
        internalQueue_->sync([&] {
            const auto& e = *error;
            const auto text = privacyPreservingDescription(e);
            if (isUnrecoverableSkyledgerError(e) || isOrContainsSkyledgerMissingZoneError(e)) {
                settingsLog().error("Failed to save record due to unrecoverable error: {} with {}", {Pub(text), Pub(describe(group))});
            } else if (isSkyledgerBatchTooLargeError(e)) {
                settingsLog().error("Received batch too large error for an individual record change; bailing out with {}", {Pub(describe(group))});
            } else if (!isSkyledgerError(e)) {
                settingsLog().error("Failed to save record due to unexpected error outside the QSErrorDomain: {} with {}",
                                    {Pub(text), Pub(describe(group))});
            } else if (isAtomicWriteError(e)) {
                // Failed only because another record of the batch did. It goes into the retry
                // batch: leaving it out would drop it while the save still reports success.
                state->batch.push_back(record);
            } else if ((isSkyledgerNonExistentRecordError(e) || isSkyledgerWriteConflictError(e)) && merge) {
                std::optional<QSRecord> server = isSkyledgerWriteConflictError(e) ? QSErrorServerRecord(e) : std::nullopt;
                if (auto merged = merge(record, server, e)) {
                    settingsLog().debug("Will save merged record with {}", {Pub(describe(group))});
                    state->batch.push_back(std::move(*merged));
                }
                settingsLog().info("Will retry save with updated batch after error: {} with {}", {Pub(text), Pub(describe(group))});
                state->needsRetry = true;
            } else {
                settingsLog().error("Failed to save record due to Skyledger error which could not be handled: {} with {}",
                                    {Pub(text), Pub(describe(group))});
            }
        });
    };
    op->modifyRecordsCompletionBlock = [this, self = shared_from_this(), weak, state, records, retry, group, token, merge, completion](
                                           std::vector<QSRecord> saved, std::vector<QSRecordID> deleted, Err givenError) {
        internalQueue_->async([=, this, error = withPrivacyDetails(std::move(givenError))] {
            auto answer = [&](std::vector<QSRecord> s, std::vector<QSRecordID> d, Err e) {
                completionHandlerQueue_->async([completion, s = std::move(s), d = std::move(d), e] { completion(s, d, e); });
            };
            if (!error) return answer(saved, deleted, std::nullopt);
            const auto text = privacyPreservingDescription(*error);
            if (isUnrecoverableSkyledgerError(*error) || isOrContainsSkyledgerMissingZoneError(*error)) {
                settingsLog().error("Failed to save record due to unrecoverable error: {} with {}", {Pub(text), Pub(describe(group))});
                return answer(saved, deleted, error);
            }
            if (state->needsRetry) {
                settingsLog().info("Retrying save operation with {}", {Pub(describe(group))});
                if (state->batch.empty()) return answer(saved, deleted, std::nullopt);
                return innerSave(state->batch, newRetryManager(), group, token, merge, completion);
            }
            if (isSkyledgerBatchTooLargeError(*error)) {
                settingsLog().error("Received batch too large error for an individual record change, bailing out with {}", {Pub(describe(group))});
                return answer(saved, deleted, error);
            }
            if (isSkyledgerError(*error)) {
                auto decision = retry->scheduleRetryIfNeededForError(*error, [weak, records, retry, group, token, merge, completion, error, saved, deleted] {
                    auto store = weak.lock();
                    if (!store) {
                        settingsLog().error("Modify records operation failed due to deallocation with error {} with {}",
                                            {Pub(privacyPreservingDescription(*error)), Pub(describe(group))});
                        return completion(saved, deleted, error);
                    }
                    settingsLog().notice("Attempting to retry save request with {}", {Pub(describe(group))});
                    store->innerSave(records, retry, group, token, merge, completion);
                });
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
                    settingsLog().error("Record save retry limit exceeded with {}", {Pub(describe(group))});
                }
                return answer(saved, deleted, error);
            }
            settingsLog().error("Failed to save record due to unexpected error outside the QSErrorDomain: {} with {}",
                                {Pub(text), Pub(describe(group))});
            answer(saved, deleted, error);
        });
    };
    schedule(op, group);
}

// D.
void CloudSettingStore::deleteCloudSettingsRecords(std::vector<QSRecordID> ids, QSOperationGroup group, std::function<void(Err)> completion) {
    if (ids.empty()) {
        settingsLog().notice("No records to delete with {}", {Pub(describe(group))});
        return completion(std::nullopt);
    }
    settingsLog().notice("Deleting {} records with {}", {Pub(static_cast<std::int64_t>(ids.size())), Pub(describe(group))});
    auto op = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{}, std::move(ids));
    op->modifyRecordsCompletionBlock = [this, self = shared_from_this(), group, completion](auto, auto, Err givenError) {
        internalQueue_->async([this, group, completion, error = withPrivacyDetails(std::move(givenError))] {
            if (error) {
                settingsLog().error("Error occurred when deleting records: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(describe(group))});
            }
            completionHandlerQueue_->async([completion, error] { completion(error); });
        });
    };
    schedule(op, group);
}

void CloudSettingStore::clearCachedCloudSettingsRecordZone() {
    settingsLog().notice("Clearing cached CloudSettings record zone");
    internalQueue_->async([this, self = shared_from_this()] {
        cloudSettingsRecordZone_.reset();
        isCreatingZone_ = false;
    });
    // Handlers waiting for a creation that is now forgotten are not left hanging: they learn
    // that the zone is not there.
    completionHandlerQueue_->async([this, self = shared_from_this()] {
        auto waiting = std::move(pendingZoneCreationCompletionHandlers_);
        pendingZoneCreationCompletionHandlers_.clear();
        for (auto& handler : waiting) handler(std::nullopt, QSMakeError(QSErrorCode::ZoneNotFound, "The zone was forgotten while being created"));
    });
}

// X.
void CloudSettingStore::deleteCloudSettingsZoneInOperationGroup(QSOperationGroup group, std::function<void(Err)> completion) {
    settingsLog().notice("Deleting CloudSettings zone with {}", {Pub(describe(group))});
    auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{}, std::vector<QSRecordZoneID>{cloudSettingsRecordZoneID()});
    op->modifyRecordZonesCompletionBlock = [this, self = shared_from_this(), completion](auto, auto, Err error) {
        internalQueue_->async([this, self] { cloudSettingsRecordZone_.reset(); });
        {
            std::lock_guard lock(hashGeneratorMutex_);
            threadUnsafeHashGenerator_.reset();
        }
        // A zone the server does not have (26) is the deletion's aim reached.
        Err answer = error && isOrContainsSkyledgerErrorOfCodes(*error, {static_cast<std::int64_t>(QSErrorCode::ZoneNotFound)}, false)
                         ? std::nullopt
                         : error;
        completionHandlerQueue_->async([completion, answer] {
            if (completion) completion(answer);
        });
    };
    schedule(op, group);
}

void CloudSettingStore::createCloudSettingsRecordZoneInOperationGroup(QSOperationGroup group, ZoneCompletion completion) {
    internalQueue_->async([this, self = shared_from_this(), group, completion = std::move(completion)] {
        createZone(group, newRetryManager(), completion);
    });
}

// Z; runs on the internal queue.
void CloudSettingStore::createZone(QSOperationGroup group, RetryManager retry, ZoneCompletion completion) {
    settingsLog().notice("Creating CloudSettings zone with {}", {Pub(describe(group))});
    if (cloudSettingsRecordZone_) {
        if (completion) completion(cloudSettingsRecordZone_, std::nullopt);
        return;
    }
    const bool alreadyCreating = isCreatingZone_;
    completionHandlerQueue_->async([this, self = shared_from_this(), completion] {
        if (completion) pendingZoneCreationCompletionHandlers_.push_back(completion);
    });
    if (alreadyCreating) {
        settingsLog().notice("Zone creation already in progress, queuing completion handler with {}", {Pub(describe(group))});
        return;
    }
    isCreatingZone_ = true;
    auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(cloudSettingsRecordZoneID())});
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    op->modifyRecordZonesCompletionBlock = [weak, group, retry](std::vector<QSRecordZone> saved, auto, Err error) {
        auto store = weak.lock();
        if (!store) {
            settingsLog().error("Bailing out from zone creation due to deallocation with {}", {Pub(describe(group))});
            return;
        }
        if (!error && !saved.empty()) {
            settingsLog().notice("Successfully created CloudSettings zone with {}", {Pub(describe(group))});
            auto zone = saved.front();
            store->setUpEncryptionInfo(group, store->newRetryManager(), [weak, zone, group](Err e) {
                auto store = weak.lock();
                if (!store) return;
                if (e) {
                    settingsLog().error("Failed to set up CloudSettings encryption info with error: {} with {}",
                                        {Pub(privacyPreservingDescription(*e)), Pub(describe(group))});
                } else {
                    settingsLog().info("Successfully set up CloudSettings encryption info with {}", {Pub(describe(group))});
                }
                store->finishZoneCreation(zone, e);
            });
            return;
        }
        Error failure = *withPrivacyDetails(error.value_or(QSMakeError(QSErrorCode::InternalError, "No zone came back")),
                                                cloudSettingsRecordZoneID().description());
        settingsLog().error("Failed to create CloudSettings zone with error: {} with {}", {Pub(privacyPreservingDescription(failure)), Pub(describe(group))});
        auto decision = retry->scheduleRetryIfNeededForError(failure, [weak, group, retry, failure] {
            auto store = weak.lock();
            if (!store) {
                settingsLog().error("Bailing out of creating CloudSettings zone due to deallocation with {}", {Pub(describe(group))});
                return;
            }
            store->internalQueue_->async([store, group, retry] {
                store->isCreatingZone_ = false;
                settingsLog().notice("Retrying creation of CloudSettings zone with {}", {Pub(describe(group))});
                store->createZone(group, retry, nullptr);
            });
        });
        if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) {
            settingsLog().notice("Waiting to retry creation of CloudSettings zone with {}", {Pub(describe(group))});
            return;
        }
        if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
            settingsLog().error("Zone creation retry limit exceeded with {}", {Pub(describe(group))});
        }
        store->finishZoneCreation(std::nullopt, failure);
    };
    schedule(op, group);
}

void CloudSettingStore::finishZoneCreation(std::optional<QSRecordZone> zone, Err error) {
    internalQueue_->async([this, self = shared_from_this(), zone] {
        cloudSettingsRecordZone_ = zone;
        isCreatingZone_ = false;
    });
    completionHandlerQueue_->async([this, self = shared_from_this(), zone, error] {
        auto waiting = std::move(pendingZoneCreationCompletionHandlers_);
        pendingZoneCreationCompletionHandlers_.clear();
        for (auto& handler : waiting) handler(zone, error);
    });
}

// E.
void CloudSettingStore::setUpEncryptionInfo(QSOperationGroup group, RetryManager retry, std::function<void(Err)> completion) {
    settingsLog().notice("Creating encryption record with {}", {Pub(describe(group))});
    auto generator = KRTHashGenerator::make();
    if (!generator) {
        return completionHandlerQueue_->async([completion, e = generator.error()] { completion(e); });
    }
    settingsLog().info("Attempting to save/load encryption record with {}", {Pub(describe(group))});
    std::weak_ptr<CloudSettingStore> weak = shared_from_this();
    saveOrLoadRecord(encryptionInfoRecord(*generator, cloudSettingsRecordZoneID()), group,
                     [weak, group, retry, completion](std::optional<QSRecord> record, Err error) {
        auto store = weak.lock();
        if (!store) return completion(error);
        store->internalQueue_->async([store, weak, group, retry, completion, record, error] {
            auto done = [&](Err e) { store->completionHandlerQueue_->async([completion, e] { completion(e); }); };
            if (error && (isUnrecoverableSkyledgerError(*error) || isSkyledgerPartialFailureError(*error) ||
                          isSkyledgerNonExistentRecordError(*error) || isSkyledgerBatchTooLargeError(*error))) {
                settingsLog().error("Failed to save/load encryption record due to unrecoverable error: {} with {}",
                                    {Pub(privacyPreservingDescription(*error)), Pub(describe(group))});
                return done(error);
            }
            if (!record && error && (isSkyledgerWriteConflictError(*error) || isAtomicWriteError(*error))) {
                settingsLog().error("Failed to save/load encryption record due to unexpected and unrecoverable write error: {} with {}",
                                    {Pub(privacyPreservingDescription(*error)), Pub(describe(group))});
                return done(error);
            }
            if (error && isOrContainsSkyledgerMissingZoneError(*error)) {
                settingsLog().error("Record zone disappeared while setting up encryption information; bailing with {}", {Pub(describe(group))});
                return done(error);
            }
            if (!record) {
                Error failure = error.value_or(QSMakeError(QSErrorCode::InternalError, "No encryption record"));
                auto decision = retry->scheduleRetryIfNeededForError(failure, [weak, group, retry, completion, failure] {
                    auto store = weak.lock();
                    if (!store) {
                        settingsLog().error("Bailing out from encryption record setup due to deallocation with {}", {Pub(describe(group))});
                        return completion(failure);
                    }
                    store->setUpEncryptionInfo(group, retry, completion);
                });
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryScheduled) return;
                if (decision == KRTSkyledgerOperationRetryManager::Decision::RetryLimitExceeded) {
                    settingsLog().error("Encryption record retrieval retry limit exceeded with {}", {Pub(describe(group))});
                }
                return done(failure);
            }
            {
                std::lock_guard lock(store->hashGeneratorMutex_);
                store->threadUnsafeHashGenerator_ = hashGeneratorFromEncryptionInfoRecord(*record);
            }
            done(error);
        });
    });
}

// L.
void CloudSettingStore::saveOrLoadRecord(QSRecord record, QSOperationGroup group, std::function<void(std::optional<QSRecord>, Err)> completion) {
    settingsLog().info("Attempting to save/load record with {}", {Pub(describe(group))});
    const std::string item = record.recordID().description();
    lumora_records::saveOrLoadRecord(
        std::move(record), [this, group](std::shared_ptr<QSDatabaseOperation> op) { schedule(std::move(op), group); },
        [this, self = shared_from_this(), group, completion, item](std::optional<QSRecord> result, bool, Err givenError) {
            // A record that came back (saved, or the server's copy) answers without an error.
            const Err error = result ? std::nullopt : withPrivacyDetails(std::move(givenError), item);
            if (!result) {
                settingsLog().error("Failed to save/load record with error: {} with {}", {Pub(privacyPreservingDescription(*error)), Pub(describe(group))});
            } else {
                settingsLog().info("Successfully saved/loaded record with {}", {Pub(describe(group))});
            }
            internalQueue_->async([this, self, completion, result, error] {
                completionHandlerQueue_->async([completion, result, error] { completion(result, error); });
            });
        });
}
