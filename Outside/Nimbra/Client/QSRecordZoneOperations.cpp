// The two zone operations share the decoding of zones.
#include "Outside/Nimbra/Client/QSFetchRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/_NimbraCall.h"

using namespace outside::nimbra;

namespace {

// Returns nothing when the zone ID is absent or unreadable, and the callers then skip the entry.
// The other members are optional: a missing count reads as 0 and a missing `atomic` as true.
std::optional<QSRecordZone> decodeZone(const wire::json& j) {
    auto id = wire::decodeZoneID(j.value("zoneID", wire::json()));
    if (!id) return std::nullopt;
    QSRecordZone zone(*id);
    zone.deviceCount = j.value("deviceCount", std::int64_t{0});
    zone.atomic = j.value("atomic", true);
    return zone;
}

outside::Error noDatabase() { return QSMakeError(QSErrorCode::BadDatabase, "The operation has no database"); }

}  // namespace

void QSModifyRecordZonesOperation::failWithoutDatabase() {
    if (modifyRecordZonesCompletionBlock) modifyRecordZonesCompletionBlock({}, {}, noDatabase());
}

void QSModifyRecordZonesOperation::main(QSDatabase& database) {
    wire::json saves = wire::json::array(), deletes = wire::json::array();
    // Only the ID of a zone is sent; its deviceCount and atomic values are not.
    for (const auto& z : recordZonesToSave) saves.push_back(wire::encodeZoneID(z.zoneID));
    for (const auto& id : recordZoneIDsToDelete) deletes.push_back(wire::encodeZoneID(id));
    auto reply = callServer(database, "zones/modify", {{"save", saves}, {"delete", deletes}});
    if (!reply) {
        if (modifyRecordZonesCompletionBlock) modifyRecordZonesCompletionBlock({}, {}, reply.error());
        return;
    }
    std::vector<QSRecordZone> saved;
    // The saved zones are built from the reply, so they carry the server's values and not those of
    // recordZonesToSave.
    for (const auto& j : reply->ok.value("saved", wire::json::array())) {
        if (auto z = decodeZone(j)) saved.push_back(*z);
    }
    std::vector<QSRecordZoneID> deleted;
    for (const auto& j : reply->ok.value("deleted", wire::json::array())) {
        if (auto id = wire::decodeZoneID(j)) deleted.push_back(*id);
    }
    // The lists and the error can come together, so a caller must look at both when only some
    // zones failed.
    if (modifyRecordZonesCompletionBlock) modifyRecordZonesCompletionBlock(std::move(saved), std::move(deleted), reply->error);
}

void QSFetchRecordZonesOperation::failWithoutDatabase() {
    if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock({}, noDatabase());
}

void QSFetchRecordZonesOperation::main(QSDatabase& database) {
    wire::json body = wire::json::object();
    // Leaving the key out is what asks for every zone, so it is added only when there are IDs to
    // list.
    if (!recordZoneIDs.empty()) {
        body["zoneIDs"] = wire::json::array();
        for (const auto& id : recordZoneIDs) body["zoneIDs"].push_back(wire::encodeZoneID(id));
    }
    auto reply = callServer(database, "zones/fetch", body);
    if (!reply) {
        // When the whole request fails, only the completion block hears of it; the per-zone block
        // is not called.
        if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock({}, reply.error());
        return;
    }
    std::map<QSRecordZoneID, QSRecordZone> zones;
    for (const auto& j : reply->ok.value("zones", wire::json::array())) {
        auto z = decodeZone(j);
        if (!z) continue;
        // Runs while the reply is still being read, which keeps the server's order; the map below
        // is sorted by zone ID instead.
        if (perRecordZoneResultBlock) perRecordZoneResultBlock(z->zoneID, *z);
        // emplace keeps the first of two entries for the same zone, though the block above is
        // called for both.
        zones.emplace(z->zoneID, *z);
    }
    if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock(std::move(zones), reply->error);
}
