// Sync down: per database, the zones changed since its token; per changed zone, its record
// changes since the zone's token (zones with more records coming fetched again), each record
// and deletion applied; an expired token answered with one full fetch.
#include <algorithm>

#include "LumoraBookmarksSync/Support/ArrayGrouping.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Marrowin/Support/KRTUtilities.h"
#include "Outside/Nimbra/QSError.h"

using outside::log::Pub;

namespace {

const char* databaseName(const std::shared_ptr<QSDatabase>& database) {
    return database->databaseScope() == QSDatabaseScope::Shared ? "shared" : "private";
}

// Each zone's fetch configuration for logs: the zone and the token it is fetched from.
std::string describeConfigurations(const std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>& configurations) {
    std::string out = "{";
    for (const auto& [zone, configuration] : configurations) {
        if (out.size() > 1) out += ", ";
        out += zone.description() + ": " + (configuration.previousServerChangeToken ? configuration.previousServerChangeToken->opaque : "(null)");
    }
    return out + "}";
}

// Each failed zone with its error's privacy-preserving description, for logs.
std::string describeZoneErrors(const std::map<QSRecordZoneID, outside::Error>& errors) {
    std::string out = "{";
    for (const auto& [zone, error] : errors) {
        if (out.size() > 1) out += ", ";
        out += zone.description() + ": " + lumora_errors::privacyPreservingDescription(error);
    }
    return out + "}";
}

}  // namespace

void CloudTabGroupSyncCoordinator::_performSyncDownAfterProcessingChangesInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                                      SyncCompletion completion) {
    _log().notice("Will begin sync down with {}", {Pub(group.name)});
    if (syncPhase_ != 0) syncPhase_ = 3;
    auto afterSyncDown = [weak = weak_from_this(), collection, group, completion](Err error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt);
        if (error) {
            self->_log().error("Error received while syncing down: {} with {}", {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
            return self->_didFailToSyncWithError(*error, collection, group, completion);
        }
        self->_finishHandlingExpiredServerChangeTokenErrorInCollection(collection, group);
        self->_log().notice("Sync coordinator finished sync down with {}", {Pub(group.name)});
        self->_continuePostSyncDownHousekeepingInCollection(collection, group, completion);
    };
    _performSyncDownInCollection(collection, group, [weak = weak_from_this(), collection, group, afterSyncDown](Err error) {
        auto self = weak.lock();
        if (!self) return afterSyncDown(std::move(error));
        if (error && self->_isExpiredChangeTokenError(*error)) {
            return self->_handleExpiredChangeTokenError(*error, collection, group, afterSyncDown);
        }
        afterSyncDown(std::move(error));
    });
}

outside::Error CloudTabGroupSyncCoordinator::_coordinatorGoneError() { return lumora_errors::errorWithCloudBookmarksCode(kErrorCoordinatorGone); }

bool CloudTabGroupSyncCoordinator::_isExpiredChangeTokenError(const outside::Error& error) const {
    if (lumora_errors::isSkyledgerExpiredChangeTokenError(error)) return true;
    if (!lumora_errors::isSkyledgerPartialFailureError(error)) return false;
    const auto items = QSPartialErrors(error);
    // A missing main zone is met as such (the device migrates again), not with a full fetch.
    if (auto main = items.find(bookmarksRecordZoneID().description());
        main != items.end() && lumora_errors::isOrContainsSkyledgerMissingZoneError(main->second)) {
        return false;
    }
    // Only zones (a record's ID names one after an '@'), each with an expired token.
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const auto& item) {
        return item.first.find('@') == std::string::npos && lumora_errors::isSkyledgerExpiredChangeTokenError(item.second);
    });
}

void CloudTabGroupSyncCoordinator::_performSyncDownInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                ErrorCompletion completion) {
    if (collection->lastKnownMinimumSyncAPIVersion() > kCurrentSyncAPIVersion) {
        collection->setLastKnownMinimumSyncAPIVersion(kCurrentSyncAPIVersion);
        if (!collection->isHandlingExpiredServerChangeTokenError()) {
            return _handleExpiredChangeTokenError(outside::Error(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::ChangeTokenExpired)), collection, group, std::move(completion));
        }
    }
    _prepareForSyncDownInOperationGroup(group);
    _performDatabasesSyncDown(collection, group, std::move(completion));
}

void CloudTabGroupSyncCoordinator::_performDatabasesSyncDown(const CollectionRef& collection, const QSOperationGroup& group, ErrorCompletion completion) {
    auto ignored = std::make_shared<std::set<QSRecordZoneID>>();
    auto container = bookmarkStore_->container();
    auto privateDatabase = container->privateCloudDatabase();
    auto sharedDatabase = container->sharedCloudDatabase();
    const auto privateToken = collection->lastPrivateDatabaseServerChangeToken();
    const auto sharedToken = collection->lastSharedDatabaseServerChangeToken();
    std::vector<QSRecordZoneID> moreComing;
    std::map<QSRecordZoneID, QSServerChangeToken> zoneTokens;
    collection->getRecordZoneIDsWithMoreRecordsComingForSyncDown(moreComing, zoneTokens);
    const auto split = lumora_splitArrayUsingCondition(moreComing, [](const QSRecordZoneID& zone) { return lumora_isInPrivateDatabase(zone); });
    const std::vector<QSRecordZoneID>& privateMore = split.first;
    const std::vector<QSRecordZoneID>& sharedMore = split.second;

    _log().notice("Performing sync down with last server change token in private database: {} with {}",
                  {Pub(privateToken ? privateToken->opaque : "(null)"), Pub(group.name)});
    _fetchChangedRecordZonesSinceServerChangeToken(
        privateToken, privateMore, zoneTokens, privateDatabase, collection, group,
        [weak = weak_from_this(), ignored, collection, group, completion, sharedDatabase, sharedToken, sharedMore, zoneTokens](
            std::optional<QSServerChangeToken> privateNew, std::set<QSRecordZoneID> unhandled, Err error) {
            auto self = weak.lock();
            if (!self) return completion(_coordinatorGoneError());
            ignored->insert(unhandled.begin(), unhandled.end());
            if (!privateNew) {
                self->_didFinishSyncDownInCollection(*collection, group, false);
                self->_notifyDelegateAboutIgnoredRecordZoneIDsIfNeeded(*ignored, group);
                return completion(error);
            }
            if (!collection->userHasSharedTabGroups()) {
                self->_didFinishSyncDownInCollection(*collection, group, true);
                collection->setLastPrivateDatabaseServerChangeToken(privateNew);
                self->_notifyDelegateAboutIgnoredRecordZoneIDsIfNeeded(*ignored, group);
                self->_notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishSyncDown, self.get());
                return completion(std::nullopt);
            }
            self->_log().notice("Performing sync down with last server change token in shared database: {} with {}",
                                {Pub(sharedToken ? sharedToken->opaque : "(null)"), Pub(group.name)});
            self->_fetchChangedRecordZonesSinceServerChangeToken(
                sharedToken, sharedMore, zoneTokens, sharedDatabase, collection, group,
                [weak, ignored, collection, group, completion, privateNew](std::optional<QSServerChangeToken> sharedNew, std::set<QSRecordZoneID> unhandled,
                                                                    Err sharedError) {
                    auto again = weak.lock();
                    if (!again) return completion(_coordinatorGoneError());
                    again->_notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishSyncDown, again.get());
                    ignored->insert(unhandled.begin(), unhandled.end());
                    again->_notifyDelegateAboutIgnoredRecordZoneIDsIfNeeded(*ignored, group);
                    again->_didFinishSyncDownInCollection(*collection, group, sharedNew.has_value());
                    if (!sharedNew) return completion(sharedError);
                    collection->setLastPrivateDatabaseServerChangeToken(privateNew);
                    collection->setLastSharedDatabaseServerChangeToken(sharedNew);
                    completion(std::nullopt);
                });
        });
}

void CloudTabGroupSyncCoordinator::_fetchChangedRecordZonesSinceServerChangeToken(
    std::optional<QSServerChangeToken> token, std::vector<QSRecordZoneID> moreComing, std::map<QSRecordZoneID, QSServerChangeToken> zoneTokens,
    std::shared_ptr<QSDatabase> database, const CollectionRef& collection, const QSOperationGroup& group, ZoneChangesCompletion completion) {
    if (!_isDataclassEnabled()) {
        _log().notice("Discontinuing sync because bookmarks dataclass was disabled during sync with {}", {Pub(group.name)});
        return completion(std::nullopt, {}, lumora_errors::errorWithCloudBookmarksCode(kErrorDataclassDisabled));
    }
    // Every part the server has, in one answer: the zones of later parts are fetched in this
    // run, and the database token moves past them only once they are.
    bookmarkStore_->fetchChangesSinceServerChangeToken(
        token, true, database, group,
        [weak = weak_from_this(), moreComing = std::move(moreComing), zoneTokens = std::move(zoneTokens), database, collection, group,
         completion = std::move(completion)](std::optional<QSServerChangeToken> serverChangeToken, std::vector<QSRecordZoneID> changed,
                                             std::vector<QSRecordZoneID> deleted, std::vector<QSRecordZoneID> ignored, bool, Err error) {
            KRTDispatchAsyncToMainQueueWithAutoreleasePool([weak, moreComing, zoneTokens, database, collection, group, completion,
                                                            serverChangeToken = std::move(serverChangeToken), changed = std::move(changed),
                                                            deleted = std::move(deleted), ignored = std::move(ignored), error = std::move(error)] {
                auto self = weak.lock();
                if (!self) return completion(std::nullopt, {}, _coordinatorGoneError());
                auto& log = self->_log();
                std::set<QSRecordZoneID> unhandled(ignored.begin(), ignored.end());
                if (std::find(deleted.begin(), deleted.end(), self->bookmarksRecordZoneID()) != deleted.end()) {
                    log.error("Primary record zone has disappeared, we need to migrate again with {}", {Pub(group.name)});
                    return completion(std::nullopt, unhandled, outside::Error(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::ZoneNotFound)));
                }
                if (error) return completion(std::nullopt, unhandled, error);
                if (!deleted.empty()) {
                    log.notice("Found {} zones deleted in database {}, deleting local records with {}",
                               {Pub(deleted.size()), Pub(databaseName(database)), Pub(group.name)});
                    self->_handleDeletedRecordZoneIDs(deleted, *collection);
                }
                std::vector<QSRecordZoneID> zones;
                for (const auto& list : {moreComing, changed}) {
                    for (const auto& zone : list) {
                        if (std::find(zones.begin(), zones.end(), zone) == zones.end()) zones.push_back(zone);
                    }
                }
                zones = self->_filteredUpdatedRecordZoneIDs(zones, *collection, group);
                if (zones.empty()) {
                    log.notice("Found no zones to update in database {} with {}", {Pub(databaseName(database)), Pub(group.name)});
                    return completion(serverChangeToken, unhandled, std::nullopt);
                }
                log.notice("Found {} zones with IDs {} updated in database {}, fetching records with {}",
                           {Pub(zones.size()), Pub(_describe(zones)), Pub(databaseName(database)), Pub(group.name)});
                std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations;
                for (const auto& zone : zones) {
                    if (auto found = zoneTokens.find(zone); found != zoneTokens.end()) configurations[zone].previousServerChangeToken = found->second;
                }
                self->_performSyncDownForRecordZoneIDs(zones, configurations, database, collection, group,
                                                       [completion, token = serverChangeToken, unhandled](Err error) {
                                                           completion(error ? std::nullopt : token, unhandled, error);
                                                       });
            });
        });
}

void CloudTabGroupSyncCoordinator::_performSyncDownForRecordZoneIDs(std::vector<QSRecordZoneID> zoneIDs,
                                                                    std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations,
                                                                    std::shared_ptr<QSDatabase> database, const CollectionRef& collection,
                                                                    const QSOperationGroup& group, ErrorCompletion completion) {
    auto& log = _log();
    if (!_isDataclassEnabled()) {
        log.notice("Discontinuing sync because bookmarks dataclass was disabled during sync with {}", {Pub(group.name)});
        return completion(lumora_errors::errorWithCloudBookmarksCode(kErrorDataclassDisabled));
    }
    if (zoneIDs.empty()) {
        log.notice("No record zone IDs to update in database {} with {}", {Pub(databaseName(database)), Pub(group.name)});
        return completion(std::nullopt);
    }
    log.notice("Performing sync down for record zone IDs {} in database: {}, configurations: {} with {}",
               {Pub(_describe(zoneIDs)), Pub(databaseName(database)), Pub(describeConfigurations(configurations)), Pub(group.name)});
    _notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidBeginSyncDown, this, configurations);

    struct State {
        std::vector<QSRecordZoneID> moreComing;
        std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> nextConfigurations;
        std::map<QSRecordZoneID, outside::Error> zoneErrors;
        bool failed = false;
    };
    auto state = std::make_shared<State>();
    // The store reports in change order (a zone's end after its changes); each report moves to
    // the main queue in that order, so a zone's token is stored only after its changes.
    bookmarkStore_->fetchRecordZoneChangesInZonesWithIDs(
        zoneIDs, configurations, false, database, group,
        [weak = weak_from_this(), collection, group](const QSRecordID& id, std::optional<QSRecord> record, Err error) {
            KRTDispatchAsyncToMainQueueWithAutoreleasePool([weak, collection, group, id, record = std::move(record), error = std::move(error)] {
                auto self = weak.lock();
                if (!self) return;
                if (record) {
                    self->_didFetchRecord(*record, *collection, group, false);
                } else {
                    self->_log().notice("Failed to finish fetching record with ID {}, error: {} with {}",
                                        {Pub(id.description()), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                }
            });
        },
        [weak = weak_from_this(), collection, group](const QSRecordID& id, const std::string& type) {
            KRTDispatchAsyncToMainQueueWithAutoreleasePool([weak, collection, group, id, type] {
                if (auto self = weak.lock()) self->_handleDeletedRecordWithID(id, type, *collection, group);
            });
        },
        [weak = weak_from_this(), state, collection, group, configurations](const QSRecordZoneID& zone, std::optional<QSServerChangeToken> token,
                                                                            std::optional<outside::Data>, bool moreComing, Err error) {
            KRTDispatchAsyncToMainQueueWithAutoreleasePool([weak, state, collection, group, configurations, zone, token, moreComing, error] {
                auto self = weak.lock();
                if (!self) return;
                auto& log = self->_log();
                if (token) {
                    auto previous = configurations.find(zone);
                    log.notice("Did finish receiving record changes from zone {} from server change token {} has more records coming {}, new server change token {} with {}",
                               {Pub(zone.description()),
                                Pub(previous != configurations.end() && previous->second.previousServerChangeToken ? previous->second.previousServerChangeToken->opaque
                                                                                                                   : "(null)"),
                                Pub(moreComing ? "YES" : "NO"), Pub(token->opaque), Pub(group.name)});
                    collection->setLastServerChangeToken(token, moreComing, zone);
                    if (moreComing) {
                        if (zone == self->bookmarksRecordZoneID()) {
                            state->moreComing.insert(state->moreComing.begin(), zone);
                        } else {
                            state->moreComing.push_back(zone);
                        }
                        state->nextConfigurations[zone].previousServerChangeToken = token;
                    }
                    return;
                }
                if (!error) return;
                state->zoneErrors.insert_or_assign(zone, *error);
                if (lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) {
                    log.notice("Secondary record zone {} is missing, deleting zone and its records with {}", {Pub(zone.description()), Pub(group.name)});
                    self->_handleDeletedRecordZoneIDs({zone}, *collection);
                } else {
                    log.error("Failed to fetch record changes from zone {} error: {} with {}",
                              {Pub(zone.description()), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                    state->failed = true;
                }
            });
        },
        [weak = weak_from_this(), state, database, collection, group, zoneIDs, configurations, completion = std::move(completion)](Err error) {
            // After every report of the fetch, which were queued to the main queue before this.
            KRTDispatchAsyncToMainQueueWithAutoreleasePool([weak, state, database, collection, group, zoneIDs, configurations, completion, error] {
                auto self = weak.lock();
                if (!self) return completion(_coordinatorGoneError());
                auto& log = self->_log();
                // A zone that failed fails the fetch even when the fetch as a whole reported no
                // error: the run does not count as successful with that zone's changes missing
                // (its token stays, so the next run fetches them). The zone's own error is
                // reported then.
                if (state->failed) {
                    Err reported = error;
                    for (const auto& [zone, zoneError] : state->zoneErrors) {
                        if (!reported && !lumora_errors::isOrContainsSkyledgerMissingZoneError(zoneError)) reported = zoneError;
                    }
                    log.error("Failed to sync down records with error: {}, per record zone errors: {} with {}",
                              {Pub(lumora_errors::privacyPreservingDescription(reported)), Pub(describeZoneErrors(state->zoneErrors)), Pub(group.name)});
                    return completion(reported);
                }
                // The zones are fetched again for as long as the server says more is coming: every
                // answer moves their tokens on, and a run cut short goes on from there next time.
                if (!state->moreComing.empty()) {
                    log.notice("Record zones with IDs {} have more records to fetch, configurations {} with {}",
                               {Pub(_describe(state->moreComing)), Pub(describeConfigurations(state->nextConfigurations)), Pub(group.name)});
                    return self->_performSyncDownForRecordZoneIDs(state->moreComing, state->nextConfigurations, database, collection, group, completion);
                }
                log.notice("Did finish sync down for record zone IDs {}, configurations: {} with {}",
                           {Pub(_describe(zoneIDs)), Pub(describeConfigurations(configurations)), Pub(group.name)});
                completion(std::nullopt);
            });
        });
}

void CloudTabGroupSyncCoordinator::_handleExpiredChangeTokenError(const outside::Error& error, const CollectionRef& collection,
                                                                  const QSOperationGroup& group, ErrorCompletion completion) {
    // A second expiry during the full fetch ends the sync.
    if (collection->isHandlingExpiredServerChangeTokenError()) return completion(error);
    _log().notice("Change token is expired; trying a full sync down with {}", {Pub(group.name)});
    collection->beginHandlingExpiredServerChangeTokenError();
    _performSyncDownInCollection(collection, group, std::move(completion));
}

void CloudTabGroupSyncCoordinator::_prepareForSyncDownInOperationGroup(const QSOperationGroup& group) {
    _log().notice("Will prepare for sync down with {}", {Pub(group.name)});
    _setUpUnknownRecordIDsToPendingAuxiliaryRecordSetsInOperationGroup(group);
}

void CloudTabGroupSyncCoordinator::_didFinishSyncDownInCollection(FoliosetCollection&, const QSOperationGroup& group, bool isSuccessful) {
    _log().notice("Did finish sync down successfully {} with {}", {Pub(isSuccessful ? "YES" : "NO"), Pub(group.name)});
    _clearUnknownRecordIDsToPendingAuxiliaryRecordSetsInOperationGroup(group);
}

void CloudTabGroupSyncCoordinator::_finishHandlingExpiredServerChangeTokenErrorInCollection(const CollectionRef& collection, const QSOperationGroup& group) {
    // The items the full fetch after an expired token did not name are gone from the server.
    const bool mainZoneMadeAgain = collection->isHandlingExpiredServerChangeTokenError() && _mainRecordZoneWasMadeAgainInCollection(*collection);
    std::vector<std::string> sendAgain;
    collection->finishHandlingExpiredServerChangeTokenErrorIfPossibleUsingDeleteRecordBlock([&](const std::string& serverID) {
        // Deleted here included: a deletion the full fetch did not confirm is of a record the
        // server no longer has, and goes with the item instead of being sent.
        auto item = collection->bookmarkWithServerID(serverID, false);
        if (!item) return;
        if (mainZoneMadeAgain && !collection->isDeleted(item)) {
            // Unless the main zone was made again elsewhere: then it lacks them, not deleted
            // them. Removing them would lose what the other device never fetched; they go up
            // again instead, in a sync up at the end of the housekeeping.
            auto bytes = collection->accessor().copySyncDataWithItem(item);
            auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
            if (syncData && syncData->record() && syncData->record()->recordID().zoneID == bookmarksRecordZoneID()) {
                sendAgain.push_back(serverID);
                return;
            }
        }
        const bool was = collection->database()->recordsLocalChanges();
        collection->database()->setRecordsLocalChanges(false);
        _removeBookmarkWithServerID(serverID, *collection);
        collection->database()->setRecordsLocalChanges(was);
    });
    _markItemsTheRemadeMainZoneLacksForSending(sendAgain, *collection, group);
}

// Once a whole sync down is in, an item still waiting in the recovered bookmarks folder waits for
// a folder the server no longer has: it was deleted elsewhere (a tab moved into a tab group another
// device deleted meanwhile). Left there, the tab would be lost to the person, whose tab lists never
// show that folder, and to every other device, which never hears of it again. It goes to the top
// level instead and that place goes up, as a bookmark added into a folder deleted elsewhere does.
// A sync down cut short never gets here, so an item whose folder merely comes later keeps waiting.
void CloudTabGroupSyncCoordinator::_keepItemsWhoseFolderIsGoneInCollection(FoliosetCollection& collection, const QSOperationGroup& group) {
    const auto recovered = collection.bookmarksWithSubtype(QNRecoveredBookmarksSpecialID);
    if (recovered.empty()) return;
    const auto& accessor = collection.accessor();
    collection.performDatabaseUpdatesWithTransaction(
        [&] {
            for (auto childID : accessor.copyLocalIDsInFolderWithLocalID(recovered.front()->localID, collection.database()).value_or(std::vector<std::int64_t>{})) {
                auto item = accessor.copyItemWithLocalID(childID, collection.database());
                if (!item) continue;
                auto bytes = accessor.copySyncDataWithItem(item);
                auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
                const std::string parent = syncData && syncData->parentRecordID() ? *syncData->parentRecordID() : std::string("(null)");
                if (syncData && syncData->parentRecordID() && collection.bookmarkWithServerID(*syncData->parentRecordID(), true)) continue;
                _log().notice("Parent bookmark with server ID {} is gone, keeping the item at the root with {}", {Pub(parent), Pub(group.name)});
                {
                    QNBookmarkDatabaseLocalChangesNotRecorded quiet(collection.database());
                    if (!accessor.moveItem(item, BookmarksRootID, 0)) return false;
                }
                collection.updateSyncDataForBookmark(item, [](QNBookmarkSyncData data) -> std::optional<QNBookmarkSyncData> {
                    data.setPosition(std::nullopt);
                    data.setParentRecordID(std::nullopt);
                    return data;
                });
                if (!_markPlacementOfBookmarkAsModified(item, collection, QNBookmarkSyncModifiedAttributePlace)) return false;
            }
            return collection.fixRecoveredBookmarksIfNeeded();
        },
        false);
}

void CloudTabGroupSyncCoordinator::_continuePostSyncDownHousekeepingInCollection(const CollectionRef& collection, const QSOperationGroup& group,
                                                                                 SyncCompletion completion) {
    if (_startNextPostSyncDownHousekeepingJobInCollection(collection, group, completion)) return;
    // A job of the housekeeping may have met an expired token of its own.
    _finishHandlingExpiredServerChangeTokenErrorInCollection(collection, group);
    // Beyond the finish of the recovery, three steps keep what would otherwise be lost once a
    // whole sync down is in (each explained where it is made): tabs still waiting for a folder
    // the server no longer has, items a main zone made again elsewhere lacks (sent again), and
    // the key of the main zone that tells the next recovery whether the zone was made again.
    // Without them those tabs and items were gone for good on every device.
    _keepItemsWhoseFolderIsGoneInCollection(*collection, group);
    if (_sendAgainItemsTheRemadeMainZoneLacks(collection, group, completion)) return;
    _rememberMainRecordZoneKeyInCollection(*collection);
    _log().notice("Post sync down housekeeping done with {}", {Pub(group.name)});
    _didFinishSyncingWithResult(0, std::nullopt, group, std::move(completion));
}

void CloudTabGroupSyncCoordinator::_notifyDelegateAboutIgnoredRecordZoneIDsIfNeeded(const std::set<QSRecordZoneID>& zoneIDs, const QSOperationGroup& group) {
    if (zoneIDs.empty()) return;
    _log().notice("Will notify delegate that changes for some record zones were ignored with IDs: {} with {}", {Pub(_describe(zoneIDs)), Pub(group.name)});
    KRTDispatchAsyncToMainQueueWithAutoreleasePool([weak = weak_from_this(), zoneIDs] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->cloudTabGroupSyncCoordinatorDidReceiveChangesForUnhandledRecordZoneIDs(*self, zoneIDs);
    });
}
