// The work inside one cloud database: finding zones, fetching their changes into the dump, and
// fetching single records by identifier.
#include <map>

#include "LumoraBookmarksSync/DatabaseDownloader/SkyledgerDatabaseDownloader.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"

using outside::Error;

namespace {

constexpr const char* kMetadataZoneName = "metadata_zone";

QSOperationConfiguration userInitiated() {
    QSOperationConfiguration configuration;
    configuration.qualityOfService = QSOperationConfiguration::QualityOfService::UserInitiated;
    return configuration;
}

bool isPrivate(const QSDatabase& database) { return database.databaseScope() == QSDatabaseScope::Private; }

std::string changeTokenOrigin(const QSDatabase& database, const QSRecordZoneID& zone) {
    return SkyledgerDatabaseDownloader::scopeName(database) + "/" + zoneIDDumpText(zone);
}

// A zone of the service: its main zone, or one whose name has the service's secondary prefix.
bool isZoneOfService(const SkyledgerServiceDefinition& service, const QSRecordZoneID& zone) {
    return zone.zoneName == service.mainRecordZoneName ||
           (service.secondaryRecordZoneNamePrefix && zone.zoneName.starts_with(*service.secondaryRecordZoneNamePrefix));
}

}  // namespace

void SkyledgerDatabaseDownloader::listAllZones(std::shared_ptr<QSDatabase> database,
                                               std::function<void(std::vector<QSRecordZoneID>, std::optional<Error>)> completion) {
    auto operation = std::make_shared<QSFetchRecordZonesOperation>();
    operation->setConfiguration(userInitiated());
    // In the order the zones arrive. A listing that ended with any error, a partial one too,
    // gives no list.
    auto list = std::make_shared<std::vector<QSRecordZoneID>>();
    operation->perRecordZoneResultBlock = [list](const QSRecordZoneID& id, const QSRecordZone&) { list->push_back(id); };
    operation->fetchRecordZonesCompletionBlock = [completion, list](std::map<QSRecordZoneID, QSRecordZone>, std::optional<Error> error) {
        if (error) {
            printDownloaderLine("Error fetching zones: " + error->localizedDescription());
            return completion({}, error);
        }
        completion(std::move(*list), std::nullopt);
    };
    database->addOperation(operation);
}

void SkyledgerDatabaseDownloader::fetchAllZoneChanges(std::shared_ptr<QSDatabase> database, std::shared_ptr<QSContainer> container,
                                                      Completion completion) {
    const std::string scope = scopeName(*database);
    printDownloaderLine("Fetching all zones from " + scope + " database...");
    auto self = shared_from_this();
    listAllZones(database, [self, database, container, completion, scope](std::vector<QSRecordZoneID> zones, std::optional<Error> error) {
        if (error) return completion(error);
        const QSRecordZoneID metadata(kMetadataZoneName);
        if (isPrivate(*database) && std::find(zones.begin(), zones.end(), metadata) == zones.end()) zones.push_back(metadata);
        if (zones.empty()) {
            printDownloaderLine("No zones found in " + scope + " database.");
            return completion(std::nullopt);
        }
        printDownloaderLine("Found " + std::to_string(zones.size()) + " zone(s) in " + scope + " database.");
        self->fetchZoneChanges(std::move(zones), database, container, completion);
    });
}

void SkyledgerDatabaseDownloader::fetchServiceZoneChanges(const SkyledgerServiceDefinition& service, std::shared_ptr<QSDatabase> database,
                                                          std::shared_ptr<QSContainer> container, Completion completion) {
    const std::string where = containerDisplayName(*container) + " " + scopeName(*database) + " database";
    const QSRecordZoneID metadata(kMetadataZoneName);
    if (!service.secondaryRecordZoneNamePrefix) {
        std::vector<QSRecordZoneID> zones{QSRecordZoneID(service.mainRecordZoneName)};
        if (isPrivate(*database)) zones.push_back(metadata);
        printDownloaderLine("Fetching zone \"" + service.mainRecordZoneName + "\" from " + where + "...");
        return fetchZoneChanges(std::move(zones), database, container, std::move(completion));
    }
    printDownloaderLine("Discovering zones in " + where + "...");
    auto self = shared_from_this();
    listAllZones(database, [self, service, database, container, completion, where, metadata](std::vector<QSRecordZoneID> all,
                                                                                              std::optional<Error> error) {
        if (error) return completion(error);
        std::vector<QSRecordZoneID> kept;
        for (const auto& zone : all) {
            if (isZoneOfService(service, zone)) {
                kept.push_back(zone);
            } else {
                printDownloaderLine("Ignoring zone " + zoneIDDumpText(zone) + " in " + where + ".");
            }
        }
        if (isPrivate(*database) && std::find(kept.begin(), kept.end(), metadata) == kept.end()) kept.push_back(metadata);
        if (kept.empty()) {
            printDownloaderLine("No matching zones found in " + where + ".");
            return completion(std::nullopt);
        }
        printDownloaderLine("Fetching " + std::to_string(kept.size()) + " matching zone(s) in " + where + ".");
        self->fetchZoneChanges(std::move(kept), database, container, completion);
    });
}

void SkyledgerDatabaseDownloader::fetchZoneChanges(std::vector<QSRecordZoneID> zones, std::shared_ptr<QSDatabase> database,
                                                   std::shared_ptr<QSContainer> container, Completion completion) {
    if (zones.empty()) return completion(std::nullopt);
    const std::string containerName = containerDisplayName(*container);
    const std::string scope = scopeName(*database);
    // The run's bookkeeping, touched only by the operation's callbacks (one at a time).
    struct Run {
        std::map<QSRecordZoneID, QSServerChangeToken> latestTokens;
        std::map<QSRecordZoneID, std::size_t> changed;
        std::map<QSRecordZoneID, std::size_t> deleted;
        std::size_t failedZones = 0;
        bool absentMetadataZone = false;
    };
    auto run = std::make_shared<Run>();
    std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations;
    for (const auto& zone : zones) {
        std::optional<QSServerChangeToken> token;
        databaseQueue_->sync([&] { token = latestServerChangeToken(ServerChangeTokenType::zone, containerName, changeTokenOrigin(*database, zone)); });
        configurations[zone].previousServerChangeToken = token;
        if (token) run->latestTokens[zone] = *token;
    }
    auto operation = std::make_shared<QSFetchRecordZoneChangesOperation>(zones, std::move(configurations));
    operation->setConfiguration(userInitiated());
    operation->fetchAllChanges = true;
    auto self = shared_from_this();
    std::weak_ptr<QSDatabase> weakDatabase = database;
    auto storeToken = [self, containerName, scope](const QSRecordZoneID& zone, const QSServerChangeToken& token) {
        auto archive = archiveToken(token);
        if (!archive) return;
        const std::string origin = scope + "/" + zoneIDDumpText(zone);
        self->databaseQueue_->sync([&] { self->saveServerChangeToken(*archive, ServerChangeTokenType::zone, containerName, origin); });
    };
    operation->recordChangedBlock = [self, run, containerName](const QSRecord& record) {
        ++run->changed[record.recordID().zoneID];
        self->saveRecord(record, containerName);
    };
    operation->recordFetchFailedBlock = [](const QSRecordID& recordID, const Error& error) {
        printDownloaderLine("Error fetching record " + recordIDDumpText(recordID) + ": " + error.localizedDescription());
    };
    operation->recordWithIDWasDeletedBlock = [self, run](const QSRecordID& recordID, const std::string& recordType) {
        ++run->deleted[recordID.zoneID];
        auto token = run->latestTokens.find(recordID.zoneID);
        self->saveDeletedRecord(recordID, recordType, token == run->latestTokens.end() ? std::nullopt : std::optional(token->second));
    };
    operation->recordZoneChangeTokensUpdatedBlock = [run, storeToken](const QSRecordZoneID& zone, const QSServerChangeToken& token,
                                                                      std::optional<outside::Data>) {
        run->latestTokens[zone] = token;
        storeToken(zone, token);
    };
    const bool privateDatabase = isPrivate(*database);
    operation->recordZoneFetchCompletionBlock = [run, storeToken, privateDatabase](const QSRecordZoneID& zone, std::optional<QSServerChangeToken> token,
                                                                                   std::optional<outside::Data>, bool, std::optional<Error> error) {
        // The metadata zone is asked for whether or not the account has one: an account whose
        // devices have not made it yet (a new one) has nothing there, which is no failure.
        if (error && privateDatabase && zone == QSRecordZoneID(kMetadataZoneName) && QSErrorIs(*error, QSErrorCode::ZoneNotFound)) {
            run->absentMetadataZone = true;
            return;
        }
        if (error) {
            ++run->failedZones;
            printDownloaderLine("Error fetching zone " + zoneIDDumpText(zone) + ": " + error->localizedDescription());
            return;
        }
        if (token) storeToken(zone, *token);
        printDownloaderLine("Zone " + zoneIDDumpText(zone) + "  " + std::to_string(run->changed[zone]) + " modified, " +
                            std::to_string(run->deleted[zone]) + " deleted");
    };
    operation->fetchRecordZoneChangesCompletionBlock = [run, completion, containerName, scope](std::optional<Error> error) {
        // Zones that failed one by one were printed; when none but an absent metadata zone did
        // (alone, its error is the operation's), the fetch did all there was to do.
        if (error && run->absentMetadataZone && run->failedZones == 0 &&
            (QSErrorIs(*error, QSErrorCode::PartialFailure) || QSErrorIs(*error, QSErrorCode::ZoneNotFound)))
            error.reset();
        if (error) {
            printDownloaderLine("Error completing fetch: " + error->localizedDescription());
            return completion(error);
        }
        std::size_t changed = 0, deleted = 0;
        for (const auto& [zone, n] : run->changed) changed += n;
        for (const auto& [zone, n] : run->deleted) deleted += n;
        printDownloaderLine("Fetched " + std::to_string(changed) + " record(s) and " + std::to_string(deleted) + " deletion(s) from " +
                            containerName + " " + scope + " database.");
        completion(std::nullopt);
    };
    database->addOperation(operation);
}

void SkyledgerDatabaseDownloader::fetchRecordsInDatabase(const SkyledgerServiceDefinition& service, std::vector<ParsedRecordIdentifier> entries,
                                                         std::shared_ptr<QSDatabase> database, std::shared_ptr<QSContainer> container,
                                                         std::shared_ptr<FoundIdentifiers> found, Completion completion) {
    const bool privateDatabase = isPrivate(*database);
    auto belongsHere = [privateDatabase](const QSRecordID& id) {
        const bool ownedByCurrentUser = id.zoneID.ownerName == QSCurrentUserDefaultName;
        return ownedByCurrentUser == privateDatabase;
    };
    const bool anyBare = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.bareRecordName() != nullptr; });
    auto self = shared_from_this();
    // Fetches the records of the candidate map, then completes.
    auto fetch = [self, database, container, found, completion](std::map<QSRecordID, std::vector<std::string>> candidates) {
        if (candidates.empty()) return completion(std::nullopt);
        std::vector<QSRecordID> ids;
        for (const auto& [id, strings] : candidates) ids.push_back(id);
        auto operation = std::make_shared<QSFetchRecordsOperation>(std::move(ids));
        operation->setConfiguration(userInitiated());
        auto fetched = std::make_shared<std::set<QSRecordID>>();
        const std::string containerName = containerDisplayName(*container);
        operation->perRecordCompletionBlock = [self, fetched, containerName](const QSRecordID& id, std::optional<QSRecord> record,
                                                                             std::optional<Error> error) {
            if (record && !error) {
                fetched->insert(id);
                self->saveRecord(*record, containerName);
            } else if (error && !QSErrorIs(*error, QSErrorCode::UnknownItem)) {
                printDownloaderLine("Error fetching record " + recordIDDumpText(id) + ": " + error->localizedDescription());
            }
        };
        operation->fetchRecordsCompletionBlock = [fetched, found, completion, candidates = std::move(candidates)](
                                                     std::map<QSRecordID, QSRecord>, std::optional<Error> error) {
            if (error && !QSErrorIs(*error, QSErrorCode::PartialFailure)) {
                printDownloaderLine("Error fetching records: " + error->localizedDescription());
            }
            {
                std::lock_guard guard(found->lock);
                for (const auto& id : *fetched) {
                    auto strings = candidates.find(id);
                    if (strings != candidates.end()) found->strings.insert(strings->second.begin(), strings->second.end());
                }
            }
            completion(std::nullopt);
        };
        database->addOperation(operation);
    };
    // Builds the candidate map over the zones a bare record name is looked for in.
    auto candidatesIn = [entries, belongsHere](const std::vector<QSRecordZoneID>& zones) {
        std::map<QSRecordID, std::vector<std::string>> candidates;
        for (const auto& entry : entries) {
            if (const QSRecordID* id = entry.fullyQualified()) {
                if (belongsHere(*id)) candidates[*id].push_back(entry.given);
                continue;
            }
            for (const auto& zone : zones) candidates[QSRecordID(*entry.bareRecordName(), zone)].push_back(entry.given);
        }
        return candidates;
    };
    if (anyBare && service.secondaryRecordZoneNamePrefix) {
        listAllZones(database, [service, fetch, candidatesIn, completion](std::vector<QSRecordZoneID> all, std::optional<Error> error) {
            if (error) {
                printDownloaderLine("Error discovering zones for service \"" + service.name + "\": " + error->localizedDescription());
                return completion(error);
            }
            std::erase_if(all, [&](const QSRecordZoneID& zone) { return !isZoneOfService(service, zone); });
            fetch(candidatesIn(all));
        });
        return;
    }
    fetch(candidatesIn(anyBare ? std::vector<QSRecordZoneID>{QSRecordZoneID(service.mainRecordZoneName)} : std::vector<QSRecordZoneID>{}));
}
