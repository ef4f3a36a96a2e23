/*
 * Keeps a local extension database and a server record zone in step, one pass at a time. A pass
 * ensures that the zone exists, pushes local changes, then fetches remote ones, each step starting
 * from the previous step's callback on one serial queue. Failures of these steps meet in one
 * handler that either ends the pass or resets sync data and starts it again, with two flags
 * limiting the repeats. Progress is kept in the database as a pushed generation and a fetch token,
 * each saved after the work it stands for. Callbacks hold the coordinator weakly, so releasing it
 * stops the remaining steps.
 */
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionSyncCoordinator.h"
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionRecords.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/FileManagerExtras.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace fs = std::filesystem;
using outside::Error;
using outside::log::Priv;
using outside::log::Pub;
using Store = CloudVimbleExtensionStore;
using SyncState = KRTVimbleExtensionsDatabaseController::SyncState;

namespace {

const outside::log::Handle& syncLog() { return lumora_vimbleExtensionsSyncLog(); }
const outside::log::Handle& intelligenceLog() { return Velloway::intelligenceLog(); }

}  // namespace

std::shared_ptr<CloudVimbleExtensionSyncCoordinator> CloudVimbleExtensionSyncCoordinator::initWithAccountStore(
    std::shared_ptr<LumoraAccountStore> accountStore, std::shared_ptr<CloudVimbleExtensionStore> store,
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> database) {
    // A null account store is let through here; performSync then treats it like a missing account
    // and ends the pass with POSIX error 1.
    if (!store || !database) return nullptr;
    // The constructor is private, so make_shared cannot reach it. The object has to be owned by a
    // shared_ptr because every callback starts from weak_from_this().
    return std::shared_ptr<CloudVimbleExtensionSyncCoordinator>(
        new CloudVimbleExtensionSyncCoordinator(std::move(accountStore), std::move(store), std::move(database)));
}

// queue_ has to stay serial. Child tasks, the saving of the token and generation, and the end of a
// fetch rely on running in the order they were queued, and no lock guards the state they share.
CloudVimbleExtensionSyncCoordinator::CloudVimbleExtensionSyncCoordinator(std::shared_ptr<LumoraAccountStore> accountStore,
                                                                         std::shared_ptr<CloudVimbleExtensionStore> store,
                                                                         std::shared_ptr<KRTVimbleExtensionsDatabaseController> database)
    : accountStore_(std::move(accountStore)),
      store_(std::move(store)),
      database_(std::move(database)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.LumoraBookmarksSyncAgent.VimbleExtensionSync", outside::dispatch::QoS::Utility)),
      serialSyncRunner_(KRTAsyncSerialRunner::init()) {}

// A set flag means that the database was opened and not yet closed, as the normal close needs a
// live coordinator and clears the flag right after it. The block captures the database pointer
// itself because the members are gone by the time the main queue runs it.
CloudVimbleExtensionSyncCoordinator::~CloudVimbleExtensionSyncCoordinator() {
    // The pass that was running has lost its steps; the runner, going with this coordinator,
    // answers its request and those waiting.
    if (isSyncing_) outside::dispatch::Queue::main()->async([database = database_] { database->close(); });
}

std::function<void(outside::Result<void>)> CloudVimbleExtensionSyncCoordinator::answered(Done done) {
    return [done = std::move(done)](outside::Result<void> result) { done(result.ok() ? Err() : Err(result.error())); };
}

std::function<void(CloudVimbleExtensionSyncCoordinator::Err)> CloudVimbleExtensionSyncCoordinator::onQueue(Done done) {
    // The queue is captured by value so that the callback can still hop after the coordinator has
    // gone; the answer is then dropped. Because the coordinator is held while `done` runs,
    // callbacks wrapped here use their own locked pointer without checking it.
    return [weak = weak_from_this(), queue = queue_, done = std::move(done)](Err error) {
        queue->async([weak, done, error] {
            // Held while `done` runs, so the coordinator it locks again is still there.
            if (auto self = weak.lock()) done(error);
        });
    };
}

// MARK: Requests, one pass at a time

void CloudVimbleExtensionSyncCoordinator::synchronizeVimbleExtensions(const QSOperationGroup& group, std::function<void(Err)> completion) {
    // The flag and the database's opening and closing are the main queue's; the pass's steps run
    // on the coordinator's serial queue, which drains on the shared worker pool, one step after
    // the other.
    serialSyncRunner_->run(
        [weak = weak_from_this(), queue = queue_, group](KRTAsyncSerialRunner::Finished finished) {
            outside::dispatch::Queue::main()->async([weak, queue, group, finished] {
                // Returning without calling `finished` is deliberate: the runner goes with the
                // coordinator and answers the request itself.
                auto self = weak.lock();
                if (!self) return;
                self->isSyncing_ = true;
                self->database_->open();
                queue->async([weak, group, finished] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->performSync(group, false, false, [weak, finished](Err error) {
                        outside::dispatch::Queue::main()->async([weak, finished, error] {
                            // Without the coordinator the runner has answered the request.
                            auto self = weak.lock();
                            if (!self) return;
                            // Close, clear the flag, then call `finished`, in that order. The
                            // runner may start the next pass once it is told, and that pass opens
                            // the same database and sets the same flag.
                            self->database_->close();
                            self->isSyncing_ = false;
                            finished(error);
                        });
                    });
                });
            });
        },
        [queue = queue_, completion = std::move(completion)](Err error) {
            // Holding the queue rather than the coordinator lets this deliver the runner's
            // cancellation answer after the coordinator is gone.
            if (completion) queue->async([completion, error] { completion(error); });
        });
}

// MARK: One pass

void CloudVimbleExtensionSyncCoordinator::performSync(const Group& group, bool isRetry, bool identityReset, Done done) {
    // The account is looked up again in each round, restarts included, and a missing account or
    // hash ends the round before the database or the server is touched.
    auto account = accountStore_ ? accountStore_->lumora_primaryZanticAccount() : std::nullopt;
    if (!account || !account->accountHash) {
        intelligenceLog().error("Account hash couldn't be generated for vimble extension");
        return done(Error("NSPOSIXErrorDomain", 1));
    }
    // Every step reports its failure through this closure, which carries the round's flags so that
    // passFailed knows which recoveries have been used. If the coordinator has gone it does
    // nothing, as the runner answers the request.
    auto failed = [weak = weak_from_this(), group, isRetry, identityReset, done](const Error& error) {
        if (auto self = weak.lock()) self->passFailed(error, group, isRetry, identityReset, done);
    };
    // This comes before the push reads the generation and the fetch reads the token, so both work
    // with whatever the reset left behind.
    if (auto reset = database_->resetSyncDataIfNeeded(*account->accountHash); !reset) return failed(reset.error());
    syncLog().info("Create zone if needed in {}", {Priv(lumora_logDescription(group))});
    // Push and fetch both address this zone, so it comes first. Pushing before fetching lets local
    // edits meet newer server records as save conflicts, settled in resolveConflict, before the
    // fetch applies anything.
    store_->createRecordZone(group).start(answered(onQueue([weak = weak_from_this(), group, failed, done](Err error) {
        auto self = weak.lock();
        if (error) return failed(*error);
        syncLog().info("Push local changes in {}", {Priv(lumora_logDescription(group))});
        self->pushLocalChanges(group, [weak, group, failed, done](Err error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) return failed(*error);
            syncLog().info("Fetch remote changes in {}", {Priv(lumora_logDescription(group))});
            self->fetchRemoteChanges(group, false, [failed, done](Err error) {
                if (error) return failed(*error);
                done(std::nullopt);
            });
        });
    })));
}

// Picks the recovery for a failed round. A missing zone sets `isRetry`; a lost identity sets
// `identityReset` and clears `isRetry`, since the zone is then made anew. The longest chain is
// therefore four rounds: (false, false) finds no zone, (true, false) loses the identity, (false,
// true) finds no zone again, and (true, true) ends with whatever error it meets. Clearing
// `identityReset` anywhere would let the chain go on without end.
void CloudVimbleExtensionSyncCoordinator::passFailed(const Error& error, const Group& group, bool isRetry, bool identityReset, Done done) {
    // Errors from elsewhere, such as a POSIX error for a temporary folder that could not be made,
    // have no recovery here and end the pass unchanged.
    if (!lumora_errors::isSkyledgerError(error)) return done(error);
    if (QSErrorIs(error, QSErrorCode::ZoneNotFound) && !isRetry) {
        intelligenceLog().error("Zone is missing, clear the sync data and try to recreate it in {}", {Priv(lumora_logDescription(group))});
        // The reset has to succeed before the retry. Otherwise the new round would start from the
        // generation and token that belonged to the zone that is gone, so a failed reset ends the
        // pass with its own error.
        if (auto reset = database_->resetSyncDataForMissingRecordZone(); !reset) return done(reset.error());
        return performSync(group, true, identityReset, std::move(done));
    }
    // Passed on without touching the zone or the sync data, so the caller can deal with it and ask
    // for another pass.
    if (QSErrorIs(error, QSErrorCode::IdentitiesNeedUpdate)) return done(error);
    if (QSErrorIs(error, QSErrorCode::SharedIdentitiesNeedUpdate) || lumora_errors::isSkyledgerInternalErrorWithCode(error, 5004)) {
        if (identityReset) {
            // Starting over once did not help; another round would meet the same answer.
            intelligenceLog().error("Morwen identity lost again after starting over, giving up in {}", {Priv(lumora_logDescription(group))});
            return done(error);
        }
        intelligenceLog().error("Morwen identity lost, delete the zone and attempt to sync again in {}", {Priv(lumora_logDescription(group))});
        // The zone is deleted before the local data is reset. If the deletion fails, the pass ends
        // with that error and the local generation and token stay as they were.
        store_->deleteRecordZone(group).start(answered(onQueue([weak = weak_from_this(), group, done](Err deleted) {
            auto self = weak.lock();
            if (deleted) return done(deleted);
            if (auto reset = self->database_->resetSyncDataForMissingRecordZone(); !reset) return done(reset.error());
            syncLog().notice("Restart synchronization from scratch in {}", {Priv(lumora_logDescription(group))});
            self->performSync(group, false, true, done);
        })));
        // The pass is not answered yet: the deletion's callback either restarts it or calls
        // `done`.
        return;
    }
    done(error);
}

// MARK: Push

void CloudVimbleExtensionSyncCoordinator::pushLocalChanges(const Group& group, Done done) {
    // `last` follows the changes that enter the batch and is stored once the save has been
    // applied. With `since` at 4 and changes 5 and 6 both batched, 6 is stored and the next push
    // asks for what follows 6. It takes the value of the latest batched change rather than the
    // greatest, so it depends on extensionsToSync listing changes in ascending generation order.
    const std::int64_t since = database_->lastSyncedGeneration();
    std::int64_t last = since;
    std::vector<QSRecord> records;
    std::vector<QSRecordID> deletions;
    // The folder is made before it is known whether there is anything to send, so each path on
    // which the push finishes, the empty one included, has to remove it.
    const auto made = lumora_createTemporaryDirectoryWithTemplate("ExtensionFolders-XXXXX", outside::xdg::tempDir());
    if (!made) {
        const int code = errno;  // before the log line, which may change it
        syncLog().error("Failed to make a folder for extension archives in {}", {Priv(lumora_logDescription(group))});
        return done(Error::withDescription("NSPOSIXErrorDomain", code, "Cannot make a temporary folder"));
    }
    const fs::path temporary = *made;
    const auto zone = recordZoneID();
    for (const auto& change : database_->extensionsToSync(since)) {
        const std::string id = change.extensionID.uuidString();
        if (change.syncState == SyncState::deleted) {
            syncLog().info("Deleting extension with identifier {} in {}", {Priv(id), Priv(lumora_logDescription(group))});
            deletions.emplace_back(id, zone);
            last = change.syncGeneration;
            continue;
        }
        // A change that is not a deletion but brings no extension has nothing to upload. It is
        // skipped without moving `last`.
        if (!change.vimbleExtension) {
            syncLog().error("Invalid extension with identifier {} in {}", {Priv(id), Priv(lumora_logDescription(group))});
            continue;
        }
        syncLog().info("Updating extension with identifier {}, generation: {} in {}",
                       {Priv(id), Priv(lumora_vimble_records::generationString(change.crdtGeneration)), Priv(lumora_logDescription(group))});
        // The record's archive is a file inside `temporary`, which is why that folder has to stay
        // until the save has been answered.
        auto record = makeRecord(*change.vimbleExtension, change, temporary);
        if (!record) {
            syncLog().error("Failed to compress extension folder for extension with id {}, error {} in {}",
                            {Priv(id), Priv(loggerDescription(record.error())), Priv(lumora_logDescription(group))});
            // One folder that cannot be packed does not fail the push; the other extensions still
            // go.
            continue;
        }
        records.push_back(std::move(*record));
        last = change.syncGeneration;
    }
    // Nothing entered the batch, so `last` still equals `since` and there is no generation to
    // store.
    if (records.empty() && deletions.empty()) {
        removeTemporaryDirectory(temporary, group);
        return done(std::nullopt);
    }
    syncLog().info("Saving extension batch with {} updates and {} deletions in {}",
                   {Pub(std::to_string(records.size())), Pub(std::to_string(deletions.size())), Priv(lumora_logDescription(group))});
    // A weak pointer, so that a save waiting for the server does not keep the coordinator alive.
    // If it has gone when a conflict comes up, the empty answer means that no record is sent
    // again.
    std::weak_ptr<CloudVimbleExtensionSyncCoordinator> weak = weak_from_this();
    store_
        ->saveRecords(std::move(records), std::move(deletions), group,
                      [weak, group](const Store::SaveConflict& conflict) -> std::optional<QSRecord> {
                          auto self = weak.lock();
                          return self ? self->resolveConflict(conflict, group) : std::nullopt;
                      })
        .start([weak, queue = queue_, group, temporary, last, done](outside::Result<Store::BatchSaveOutcome> outcome) {
            // The store's answer is moved to the coordinator's queue before the database is
            // touched, so that it cannot run beside another step.
            queue->async([weak, group, temporary, last, done, outcome = std::move(outcome)] {
                auto self = weak.lock();
                if (!self) return;
                if (!outcome.ok()) {
                    // The stored generation is left alone, so the next push offers the same
                    // changes again.
                    self->removeTemporaryDirectory(temporary, group);
                    return done(outcome.error());
                }
                self->applySaveOutcome(*outcome, group, [group, temporary, last, done](CloudVimbleExtensionSyncCoordinator& self) {
                    // Runs after the last record and deletion of the outcome has been applied. If
                    // the coordinator goes before that, the generation stays at its old value and
                    // the batch counts as not yet pushed.
                    self.database_->setLastSyncedGeneration(last);
                    self.removeTemporaryDirectory(temporary, group);
                    done(std::nullopt);
                });
            });
        });
}

outside::Result<QSRecord> CloudVimbleExtensionSyncCoordinator::makeRecord(const KRTVimbleExtension& extension,
                                                                           const KRTVimbleExtensionsDatabaseController::SyncChange& change,
                                                                           const fs::path& temporaryDirectory) const {
    return lumora_vimble_records::makeRecord(extension, change, temporaryDirectory, recordZoneID());
}

// Answers the store for one refused record: a returned record is to be saved again, nothing means
// the server's state stands. By generation, server 2:A against client 1:B keeps the server's, 1:A
// against 2:B sends the client's again, and equal generations 2:A also favour the client, while
// two empty ones favour the server. It uses its arguments and no coordinator state.
std::optional<QSRecord> CloudVimbleExtensionSyncCoordinator::resolveConflict(const Store::SaveConflict& conflict, const Group& group) {
    const auto& name = conflict.clientRecord().recordID().recordName;
    const auto* changed = std::get_if<Store::SaveConflict::ServerRecordChanged>(&conflict.value);
    // Any conflict other than a changed server record is taken as a remote deletion, which wins
    // over the local edit whatever its generation.
    if (!changed) {
        syncLog().info("Extension with ID {} was deleted remotely, deleting local record in {}", {Priv(name), Priv(lumora_logDescription(group))});
        return std::nullopt;
    }
    if (lumora_vimble_records::serverRecordWins(changed->serverRecord, changed->clientRecord)) {
        syncLog().info("Extension with ID {} conflicts with server record, updating local record in {}", {Priv(name), Priv(lumora_logDescription(group))});
        return std::nullopt;
    }
    syncLog().info("Extension with ID {} conflicts with server record, updating remote record in {}", {Priv(name), Priv(lumora_logDescription(group))});
    // The record sent again is the server's copy filled with the client's values, archive
    // included, rather than the client's own record.
    return lumora_vimble_records::mergeClientRecord(changed->clientRecord, changed->serverRecord);
}

void CloudVimbleExtensionSyncCoordinator::removeTemporaryDirectory(const fs::path& directory, const Group& group) {
    // Deleting a tree can take a while, so it runs on a global queue instead of holding up the
    // pass. The block captures the path and group but no coordinator, so it finishes even after
    // the coordinator has gone, and a failure is logged without affecting the push.
    outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async([directory, group] {
        std::error_code code;
        const auto removed = fs::remove_all(directory, code);
        // A folder that is not there is removed without an error here: it is the no-such-file
        // error of a removal.
        if (!code && removed == 0) code = std::make_error_code(std::errc::no_such_file_or_directory);
        if (!code) return;
        const auto error = Error::withDescription("NSPOSIXErrorDomain", code.value(), code.message());
        if (code == std::errc::no_such_file_or_directory) {
            syncLog().error("Temporary directory storing extensions is somehow already gone: {} in {}",
                            {Priv(loggerDescription(error)), Priv(lumora_logDescription(group))});
        } else {
            syncLog().error("Failed to delete temporary archive directory: {} in {}", {Priv(loggerDescription(error)), Priv(lumora_logDescription(group))});
        }
    });
}

// MARK: Remote changes

void CloudVimbleExtensionSyncCoordinator::fetchRemoteChanges(const Group& group, bool refreshed, Done done) {
    // An absent token means fetching the zone from its start. The subscription is a member because
    // the fetch runs as long as it is held.
    std::weak_ptr<CloudVimbleExtensionSyncCoordinator> weak = weak_from_this();
    // The pages arrive on the queue, in order; each one's records and deletions are queued there
    // behind it and its token saved after them. The end is queued behind the last page's work.
    fetchSubscription_ = store_->fetchChanges(database_->previousServerChangeToken(), group).consume(
        queue_,
        [weak, group](Store::FetchBatch page) {
            auto self = weak.lock();
            if (!self) return;
            // The token goes in as the final task, behind this page's own records and deletions,
            // so a coordinator released halfway through the page leaves that token unsaved. A
            // record that is rejected is logged and does not hold the token back.
            self->applyFetchBatch(page, group, [group, token = page.changeToken](CloudVimbleExtensionSyncCoordinator& self) {
                syncLog().info("Did finish handling record batch, saving change token {} with {}", {Priv(token.opaque), Priv(lumora_logDescription(group))});
                self.database_->setPreviousServerChangeToken(token);
            });
        },
        onQueue([weak, group, refreshed, done](Err error) {
            // The extra hop made by onQueue matters. The end may already be queued when a page's
            // handler runs: with page and end waiting, the handler adds its record and token tasks
            // behind the end, and the end then queues this block behind them. Without the hop, the
            // cleanup below could run before the last records are applied and delete extensions
            // that had just arrived.
            auto self = weak.lock();
            if (error && QSErrorIs(*error, QSErrorCode::ChangeTokenExpired)) {
                if (refreshed) {
                    // The fetch from the start expired as well: fetching again would meet the same answer.
                    syncLog().error("Server change token expired again after a full refresh with {}", {Priv(lumora_logDescription(group))});
                    return done(error);
                }
                syncLog().info("Server change token expired at operation level, preparing for full refresh with {}", {Priv(lumora_logDescription(group))});
                // Marking comes before the token is dropped. A fetch from the start does not
                // report what was deleted in the meantime, so the marks are what lets the end of
                // the fetch find extensions the server no longer sends.
                self->database_->markAllExistingAsProvisional();
                self->database_->setPreviousServerChangeToken(std::nullopt);
                return self->fetchRemoteChanges(group, true, done);
            }
            // The cleanup below must wait for a complete fetch: after a broken one, an extension
            // that did not arrive may still exist on the server.
            if (error) return done(error);
            auto deleted = self->database_->deleteAllProvisionalRecords();
            if (!deleted.empty()) {
                syncLog().info("Deleted {} provisional records after fetch completion with {}", {Pub(std::to_string(deleted.size())), Priv(lumora_logDescription(group))});
            }
            done(std::nullopt);
        }));
}

void CloudVimbleExtensionSyncCoordinator::runChildTasks(std::vector<ChildTask> children, ChildTask then) {
    // With no children, `then` runs at once on the caller's stack, so callers must already be on
    // the queue with the coordinator held, as both are.
    if (children.empty()) return then(*this);
    // Each child is a work item of its own holding the coordinator weakly: once the coordinator
    // is gone, the children not yet run do nothing, and neither does `then`. The serial queue
    // runs them in the order added and `then` after the last.
    std::weak_ptr<CloudVimbleExtensionSyncCoordinator> weak = weak_from_this();
    // `then` becomes the last child and gets the same weak guard. Two records and one deletion
    // make four work items, and a coordinator released after the second skips the other two,
    // `then` included.
    children.push_back(std::move(then));
    for (auto& child : children) {
        queue_->async([weak, child = std::move(child)] {
            if (auto self = weak.lock()) child(*self);
        });
    }
}

void CloudVimbleExtensionSyncCoordinator::applyFetchBatch(const Store::FetchBatch& batch, const Group& group, ChildTask then) {
    std::vector<ChildTask> children;
    for (const auto& record : batch.records) {
        // The record is copied into the task because `batch` is a reference to the page handler's
        // argument, which is gone when the task runs.
        children.push_back([record, group](CloudVimbleExtensionSyncCoordinator& self) { self.applyServerRecord(record, group); });
    }
    for (const auto& [id, type] : batch.deletions) {
        auto uuid = outside::UUID::fromString(id.recordName);
        // A name that is not a UUID cannot match a local extension. It is logged and passed over
        // so that the rest of the page still applies.
        if (!uuid) {
            syncLog().error("Failed to parse extension ID from deleted record: {} with {}", {Priv(id.recordName), Priv(lumora_logDescription(group))});
            continue;
        }
        children.push_back([uuid = *uuid](CloudVimbleExtensionSyncCoordinator& self) { self.database_->deleteExtensionFromSync(uuid); });
    }
    runChildTasks(std::move(children), std::move(then));
}

void CloudVimbleExtensionSyncCoordinator::applySaveOutcome(const Store::BatchSaveOutcome& outcome, const Group& group, ChildTask then) {
    std::vector<ChildTask> children;
    // These go through the same path as fetched records, so the folder rules and archive checks
    // hold for conflicts too.
    for (const auto& record : outcome.serverRecordsToApply) {
        children.push_back([record, group](CloudVimbleExtensionSyncCoordinator& self) { self.applyServerRecord(record, group); });
    }
    for (const auto& id : outcome.recordIDsToDeleteLocally) {
        auto uuid = outside::UUID::fromString(id.recordName);
        if (!uuid) {
            syncLog().error("Failed to parse extension ID from record name: {} with {}", {Priv(id.recordName), Priv(lumora_logDescription(group))});
            continue;
        }
        syncLog().info("Did receive record delete for extension with ID {} in {}", {Priv(id.recordName), Priv(lumora_logDescription(group))});
        children.push_back([uuid = *uuid](CloudVimbleExtensionSyncCoordinator& self) { self.database_->deleteExtensionFromSync(uuid); });
    }
    runChildTasks(std::move(children), std::move(then));
}

void CloudVimbleExtensionSyncCoordinator::applyServerRecord(const QSRecord& record, const Group& group) {
    using Problem = lumora_vimble_records::ReadRecord::Problem;
    // The record's identifier as it describes itself (its zone too).
    const std::string identifier = record.recordID().description();
    // Reads and checks the record without installing it. Each rejection below returns before the
    // database is changed, so an extension already stored keeps its entry.
    auto read = lumora_vimble_records::readRecord(record, database_->directoryURL());
    if (read.problem == Problem::Unreadable) {
        syncLog().error("Failed to parse server record: {} with {}", {Priv(identifier), Priv(lumora_logDescription(group))});
        return;
    }
    // `read.id` may be dereferenced from here on, since an unreadable record has already returned.
    syncLog().info("Did receive record update for extension with ID {} in {}", {Priv(read.id->uuidString()), Priv(lumora_logDescription(group))});
    if (read.problem == Problem::WithoutArchive) {
        syncLog().error("Server record did not include ExtensionFolder archive for record: {} with {}", {Priv(identifier), Priv(lumora_logDescription(group))});
        return;
    }
    // Two refusals share one path: a directory name that is not allowed, and a valid one for which
    // folderForRecord finds no folder to use.
    const auto destination = read.problem == Problem::InvalidDirectoryName ? std::nullopt : folderForRecord(read);
    if (!destination) {
        syncLog().error("Rejecting server record with invalid directory name for record: {} with {}", {Priv(identifier), Priv(lumora_logDescription(group))});
        return;
    }
    // Unpacking comes before the database entry, so a failed unpack registers nothing. The folder
    // name inside the archive is passed separately because the destination may differ: an archive
    // holding "Good-0001/" can end up in the folder named by the extension's identifier.
    if (auto extracted = lumora_vimble_records::extractExtensionFolder(read.archive, *destination, read.folderName); !extracted) {
        syncLog().error("Failed to decompress extension folder archive for record: {}, error: {} with {}",
                        {Priv(identifier), Priv(loggerDescription(extracted.error())), Priv(lumora_logDescription(group))});
        return;
    }
    syncLog().info("Did decompress extension folder for extension with ID {} in {}", {Priv(read.id->uuidString()), Priv(lumora_logDescription(group))});
    // The entry is rebuilt to point at the folder actually used, which need not be the one the
    // record names.
    database_->addOrUpdateExtensionFromSync(lumora_vimble_records::extensionInFolder(*read.extension, *destination), read.generation, read.syncData);
}

std::optional<fs::path> CloudVimbleExtensionSyncCoordinator::folderForRecord(const lumora_vimble_records::ReadRecord& read) const {
    auto normal = [](const fs::path& path) {
        // Gives both spellings of a folder one form, as paths compare by their components:
        // "/store/Teal/" has an empty filename and becomes "/store/Teal", so it equals the path
        // without the slash.
        fs::path out = path.lexically_normal();
        return out.filename().empty() ? out.parent_path() : out;
    };
    const fs::path directory = normal(database_->directoryURL());
    // An extension keeps the folder it has in the store, whatever its record names now.
    for (const auto& e : database_->extensions()) {
        // The folder is kept only if it lies directly in the store directory; an extension based
        // anywhere else is placed like a new one.
        if (e->id() == *read.id && normal(e->baseURL()).parent_path() == directory) return normal(e->baseURL());
    }
    // A new one takes the folder its record names while no other extension uses it and nothing
    // is there (an extension being written, another process's), else the folder named by its
    // identifier, which no other record may name. So the first copy to arrive cannot keep a
    // later one out, nor take or replace its folder.
    const fs::path named = normal(read.destination);
    std::error_code error;
    // symlink_status does not follow links, so a link with that name counts as taken even when its
    // target is missing.
    if (!database_->extensionWithFolder(named) && !fs::exists(fs::symlink_status(named, error))) return named;
    const fs::path own = lumora_vimble_records::identifierFolder(*read.id, directory);
    // The fallback is refused only when another extension is registered there. A folder on disk
    // that no extension uses does not rule it out, unlike for the named folder above.
    if (auto owner = database_->extensionWithFolder(own); owner && owner->id() != *read.id) return std::nullopt;
    return own;
}
