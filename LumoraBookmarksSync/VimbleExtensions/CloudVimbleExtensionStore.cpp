#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionStore.h"

#include <atomic>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionRecords.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/SyncSupport/KRTSkyledgerOperationRetryManager.h"

using outside::Error;
using outside::log::Priv;
using outside::log::Pub;
using Decision = KRTSkyledgerOperationRetryManager::Decision;

namespace {

const outside::log::Handle& storeLog() { return lumora_vimbleExtensionsSyncLog(); }

QSOperationConfiguration utilityConfiguration() {
    QSOperationConfiguration configuration;
    configuration.qualityOfService = QSOperationConfiguration::QualityOfService::Utility;
    return configuration;
}

// Runs `attempt` until it succeeds or the manager gives up on its error; the manager is shared
// by every attempt of one logical request.
template <typename T>
void runWithRetries(std::shared_ptr<KRTSkyledgerOperationRetryManager> manager,
                    std::function<void(std::function<void(outside::Result<T>)>)> attempt,
                    std::function<void(outside::Result<T>)> completion) {
    attempt([manager, attempt, completion](outside::Result<T> result) {
        if (!result.ok()) {
            auto again = [manager, attempt, completion] { runWithRetries<T>(manager, attempt, completion); };
            if (manager->scheduleRetryIfNeededForError(result.error(), again) == Decision::RetryScheduled) return;
        }
        completion(std::move(result));
    });
}

}  // namespace

struct CloudVimbleExtensionStore::SaveRun {
    std::shared_ptr<KRTSkyledgerOperationRetryManager> retries;
    Group group;
    ConflictHandler conflictHandler;
};

void CloudVimbleExtensionStore::BatchSaveOutcome::append(BatchSaveOutcome other) {
    for (auto& r : other.serverRecordsToApply) serverRecordsToApply.push_back(std::move(r));
    for (auto& id : other.recordIDsToDeleteLocally) recordIDsToDeleteLocally.push_back(std::move(id));
}

std::shared_ptr<CloudVimbleExtensionStore> CloudVimbleExtensionStore::initWithContainer(std::shared_ptr<QSContainer> container) {
    if (!container) return nullptr;
    return std::shared_ptr<CloudVimbleExtensionStore>(new CloudVimbleExtensionStore(std::move(container)));
}

QSRecordZoneID CloudVimbleExtensionStore::recordZoneID() const { return lumora_vimble_records::recordZoneID(); }

void CloudVimbleExtensionStore::createRecordZone(Group group, std::function<void(Err)> completion) { modifyZone(true, std::move(group), std::move(completion)); }

void CloudVimbleExtensionStore::deleteRecordZone(Group group, std::function<void(Err)> completion) { modifyZone(false, std::move(group), std::move(completion)); }

void CloudVimbleExtensionStore::modifyZone(bool create, Group group, std::function<void(Err)> completion) {
    auto retries = std::make_shared<KRTSkyledgerOperationRetryManager>(storeLog(), retryTimeout);
    auto database = container_->privateCloudDatabase();
    const auto zone = recordZoneID();
    using Unit = bool;
    runWithRetries<Unit>(
        retries,
        [database, zone, create, group](std::function<void(outside::Result<Unit>)> done) {
            auto operation = create ? std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(zone)})
                                    : std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{}, std::vector<QSRecordZoneID>{zone});
            operation->setGroup(group);
            operation->setConfiguration(utilityConfiguration());
            operation->modifyRecordZonesCompletionBlock = [done, zone](auto, auto, std::optional<Error> error) {
                if (!error) return done(true);
                // One zone only: inside a partial failure its own entry decides, and a zone
                // without an entry there was not refused.
                if (QSErrorIs(*error, QSErrorCode::PartialFailure)) {
                    if (auto item = lumora_errors::skyledgerPartialErrorForItemID(*error, zone)) return done(*item);
                    return done(true);
                }
                done(*error);
            };
            database->addOperation(operation);
        },
        [completion](outside::Result<Unit> result) { completion(result.ok() ? Err() : Err(result.error())); });
}

void CloudVimbleExtensionStore::saveRecords(std::vector<QSRecord> records, std::vector<QSRecordID> deletions, Group group,
                                            ConflictHandler conflictHandler, std::function<void(outside::Result<BatchSaveOutcome>)> completion) {
    auto run = std::make_shared<SaveRun>();
    run->retries = std::make_shared<KRTSkyledgerOperationRetryManager>(storeLog(), retryTimeout);
    run->group = std::move(group);
    run->conflictHandler = std::move(conflictHandler);
    saveBatch(std::move(run), std::move(records), std::move(deletions), std::move(completion));
}

void CloudVimbleExtensionStore::saveBatch(std::shared_ptr<SaveRun> run, std::vector<QSRecord> records, std::vector<QSRecordID> deletions,
                                          std::function<void(outside::Result<BatchSaveOutcome>)> completion) {
    using Attempt = std::pair<BatchSaveOutcome, std::vector<QSRecord>>;
    auto self = shared_from_this();
    auto split = [self, run, records, deletions, completion](const Error& error) {
        if (!QSErrorIs(error, QSErrorCode::LimitExceeded) || records.size() + deletions.size() < 2) return completion(error);
        // Records halve rounding down, deletions rounding up.
        const auto recordsFirst = static_cast<std::ptrdiff_t>(records.size() / 2);
        const auto deletionsFirst = static_cast<std::ptrdiff_t>((deletions.size() + 1) / 2);
        std::vector<QSRecord> firstRecords(records.begin(), records.begin() + recordsFirst), secondRecords(records.begin() + recordsFirst, records.end());
        std::vector<QSRecordID> firstDeletions(deletions.begin(), deletions.begin() + deletionsFirst),
            secondDeletions(deletions.begin() + deletionsFirst, deletions.end());
        self->saveBatch(run, std::move(firstRecords), std::move(firstDeletions),
                        [self, run, secondRecords, secondDeletions, completion](outside::Result<BatchSaveOutcome> first) {
                            if (!first.ok()) return completion(first.error());
                            self->saveBatch(run, secondRecords, secondDeletions,
                                            [completion, outcome = std::move(*first)](outside::Result<BatchSaveOutcome> second) mutable {
                                                if (!second.ok()) return completion(second.error());
                                                outcome.append(std::move(*second));
                                                completion(std::move(outcome));
                                            });
                        });
    };
    runWithRetries<Attempt>(
        run->retries,
        [self, run, records, deletions](std::function<void(outside::Result<Attempt>)> done) { self->modifyBatch(run, records, deletions, done); },
        [self, run, split, completion](outside::Result<Attempt> attempt) {
            if (!attempt.ok()) return split(attempt.error());
            auto [outcome, toRetry] = std::move(*attempt);
            if (toRetry.empty()) return completion(std::move(outcome));
            self->saveBatch(run, std::move(toRetry), {},
                            [split, completion, outcome = std::move(outcome)](outside::Result<BatchSaveOutcome> pass) mutable {
                                if (!pass.ok()) return split(pass.error());
                                outcome.append(std::move(*pass));
                                completion(std::move(outcome));
                            });
        });
}

void CloudVimbleExtensionStore::modifyBatch(std::shared_ptr<SaveRun> run, const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletions,
                                            std::function<void(outside::Result<std::pair<BatchSaveOutcome, std::vector<QSRecord>>>)> completion) {
    auto operation = std::make_shared<QSModifyRecordsOperation>(records, deletions);
    operation->savePolicy = QSRecordSavePolicy::IfServerRecordUnchanged;
    operation->atomic = false;
    operation->setGroup(run->group);
    operation->setConfiguration(utilityConfiguration());
    struct Failures {
        std::vector<std::pair<QSRecord, Error>> saves;
        std::vector<std::pair<QSRecordID, Error>> deletes;
    };
    auto failures = std::make_shared<Failures>();
    operation->perRecordCompletionBlock = [failures](const QSRecord& record, std::optional<Error> error) {
        if (error) failures->saves.emplace_back(record, *error);
    };
    operation->perRecordDeleteBlock = [failures](const QSRecordID& id, std::optional<Error> error) {
        if (error) failures->deletes.emplace_back(id, *error);
    };
    operation->modifyRecordsCompletionBlock = [run, records, failures, completion](auto, auto, std::optional<Error> error) {
        // The whole request failed: the runner decides whether it goes again.
        if (error && !QSErrorIs(*error, QSErrorCode::PartialFailure)) return completion(*error);
        BatchSaveOutcome outcome;
        std::vector<QSRecord> toRetry;
        auto clientRecordWithID = [&records](const QSRecordID& id) -> const QSRecord* {
            for (const auto& r : records)
                if (r.recordID() == id) return &r;
            return nullptr;
        };
        for (const auto& [record, itemError] : failures->saves) {
            const auto& name = record.recordID().recordName;
            if (QSErrorIs(itemError, QSErrorCode::ZoneNotFound)) {
                // The zone went away under the save: nothing was saved, and the pass makes the
                // zone again rather than count these changes as pushed.
                return completion(itemError);
            }
            if (QSErrorIs(itemError, QSErrorCode::UnknownItem)) {
                const QSRecord* client = clientRecordWithID(record.recordID());
                if (!client) {
                    storeLog().error("Unknown item error but couldn't find client record for {}", {Priv(name)});
                    continue;
                }
                if (auto again = run->conflictHandler({SaveConflict::Kind::UnknownItem, *client, std::nullopt}))
                    toRetry.push_back(std::move(*again));
                else
                    outcome.recordIDsToDeleteLocally.push_back(client->recordID());
            } else if (QSErrorIs(itemError, QSErrorCode::BatchRequestFailed)) {
                if (const QSRecord* client = clientRecordWithID(record.recordID())) toRetry.push_back(*client);
            } else if (QSErrorIs(itemError, QSErrorCode::ServerRecordChanged)) {
                auto server = QSErrorServerRecord(itemError);
                if (!server) {
                    storeLog().error("Server record changed error missing required records for {}", {Priv(name)});
                    continue;
                }
                if (auto again = run->conflictHandler({SaveConflict::Kind::ServerRecordChanged, record, server}))
                    toRetry.push_back(std::move(*again));
                else
                    outcome.serverRecordsToApply.push_back(std::move(*server));
            } else {
                storeLog().error("Error saving record {}: {}", {Priv(name), Priv(loggerDescription(itemError))});
            }
        }
        for (const auto& [id, itemError] : failures->deletes) {
            storeLog().error("Failed to delete record {}: {}", {Priv(id.recordName), Priv(loggerDescription(itemError))});
        }
        completion(std::pair(std::move(outcome), std::move(toRetry)));
    };
    container_->privateCloudDatabase()->addOperation(operation);
}

void CloudVimbleExtensionStore::fetchChanges(std::optional<QSServerChangeToken> token, Group group,
                                             std::function<void(FetchBatch, std::function<void()>)> onPage, std::function<void(Err)> completion) {
    auto retries = std::make_shared<KRTSkyledgerOperationRetryManager>(storeLog(), retryTimeout);
    auto database = container_->privateCloudDatabase();
    const auto zone = recordZoneID();
    using Page = std::pair<FetchBatch, bool>;
    // One page through the retry manager, then the next once the caller has applied it.
    using FetchPage = std::function<void(std::optional<QSServerChangeToken>)>;
    auto fetchPage = std::make_shared<FetchPage>();
    std::weak_ptr<FetchPage> weakFetch = fetchPage;
    // The chain keeps itself until it ends. A caller that drops a page's `next` without calling
    // it (its owner went away meanwhile) ends it too: the chain, and all it holds, goes with the
    // last copy of that `next`.
    struct EndsUnlessCalled {
        std::weak_ptr<FetchPage> fetch;
        std::atomic<bool> called{false};
        ~EndsUnlessCalled() {
            if (called) return;
            if (auto chain = fetch.lock()) *chain = nullptr;
        }
    };
    *fetchPage = [retries, database, zone, group, onPage, completion, weakFetch, keep = fetchPage](std::optional<QSServerChangeToken> from) {
        runWithRetries<Page>(
            retries,
            [database, zone, group, from](std::function<void(outside::Result<Page>)> done) {
                QSFetchRecordZoneChangesConfiguration configuration;
                configuration.previousServerChangeToken = from;
                auto operation = std::make_shared<QSFetchRecordZoneChangesOperation>(std::vector<QSRecordZoneID>{zone},
                                                                                     std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zone, configuration}});
                operation->fetchAllChanges = false;
                operation->setGroup(group);
                operation->setConfiguration(utilityConfiguration());
                auto page = std::make_shared<Page>();
                operation->recordChangedBlock = [page](const QSRecord& record) { page->first.records.push_back(record); };
                operation->recordFetchFailedBlock = [](const QSRecordID& id, const Error& error) {
                    storeLog().error("Failed to fetch changed record {}: {}", {Priv(id.recordName), Priv(loggerDescription(error))});
                };
                operation->recordWithIDWasDeletedBlock = [page](const QSRecordID& id, const std::string& type) { page->first.deletions.emplace_back(id, type); };
                auto zoneResult = std::make_shared<std::optional<outside::Result<Page>>>();
                operation->recordZoneFetchCompletionBlock = [page, zoneResult](const QSRecordZoneID&, std::optional<QSServerChangeToken> newToken,
                                                                               std::optional<outside::Data>, bool moreComing, std::optional<Error> error) {
                    if (error) {
                        *zoneResult = outside::Result<Page>(*error);
                    } else if (!newToken) {
                        *zoneResult = outside::Result<Page>(QSMakeError(QSErrorCode::InternalError, "No change token after a page"));
                    } else {
                        page->first.changeToken = *newToken;
                        page->second = moreComing;
                        *zoneResult = outside::Result<Page>(std::move(*page));
                    }
                };
                operation->fetchRecordZoneChangesCompletionBlock = [done, zoneResult](std::optional<Error> error) {
                    if (*zoneResult) return done(std::move(**zoneResult));
                    done(error ? *error : QSMakeError(QSErrorCode::InternalError, "The zone's fetch did not end"));
                };
                database->addOperation(operation);
            },
            [onPage, completion, weakFetch](outside::Result<Page> result) {
                auto fetch = weakFetch.lock();
                if (!result.ok()) {
                    completion(result.error());
                    if (fetch) *fetch = nullptr;
                    return;
                }
                auto [batch, moreComing] = std::move(*result);
                auto token = batch.changeToken;
                auto ends = std::make_shared<EndsUnlessCalled>();
                ends->fetch = weakFetch;
                onPage(std::move(batch), [weakFetch, moreComing = moreComing, token, completion, ends] {
                    ends->called = true;
                    auto next = weakFetch.lock();
                    if (moreComing && next && *next) return (*next)(token);
                    completion(std::nullopt);
                    if (next) *next = nullptr;  // lets the chain go
                });
            });
    };
    (*fetchPage)(std::move(token));
}
