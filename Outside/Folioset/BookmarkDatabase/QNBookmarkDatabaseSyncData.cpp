/*
 * Keeps the per-zone change tokens and the migration flag as one CBOR dictionary under a single
 * state key of the database. Both readers share one decoding path: the strict one answers nothing
 * for absent or undecodable bytes, and the lenient one turns that into a default object. Every
 * write encodes the whole object, so a caller that changes one token starts from the object it
 * read, or the other zones' tokens are missing from what it writes.
 */
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"

#include "Outside/Base/Coding.h"
#include "Outside/Folioset/BookmarkDatabase/_FoliosetStore.h"

using outside::Value;

QNBookmarkDatabaseSyncData QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(const QNBookmarkDatabaseRef& database,
                                                                                   const QNBookmarkDBAccess& databaseAccessor) {
    return readableDatabaseSyncDataInDatabase(database, databaseAccessor).value_or(QNBookmarkDatabaseSyncData());
}

std::optional<QNBookmarkDatabaseSyncData> QNBookmarkDatabaseSyncData::readableDatabaseSyncDataInDatabase(const QNBookmarkDatabaseRef& database,
                                                                                                        const QNBookmarkDBAccess& databaseAccessor) {
    QNBookmarkDatabaseSyncData out;
    auto bytes = databaseAccessor.copyStateValueForKey(outside::folioset::kDatabaseSyncDataKey, database);
    if (!bytes) return std::nullopt;
    // What writeToDatabase() produces nests four levels at most (dictionary, token list, triple,
    // value), well within the depth of 8.
    auto value = outside::cbor::decode(*bytes, {.maxDepth = 8, .maxInputBytes = 1u << 20, .maxElements = 1u << 14});
    const auto* dict = value.ok() ? value->asDictionary() : nullptr;
    if (!dict) return std::nullopt;
    if (auto flag = dict->find("DidNotSaveRecordsAfterMigration"); flag != dict->end()) {
        out.didNotSaveRecordsAfterMigration_ = flag->second.asBool().value_or(false);
    }
    if (auto tokens = dict->find("Tokens"); tokens != dict->end() && tokens->second.asArray()) {
        for (const auto& entry : *tokens->second.asArray()) {
            const auto* triple = entry.asArray();
            // One malformed entry refuses the whole object instead of dropping a single zone's
            // token. The size test comes first because the indexing after it relies on three
            // elements.
            if (!triple || triple->size() != 3 || !(*triple)[0].asString() || !(*triple)[1].asString() || !(*triple)[2].asData()) {
                return std::nullopt;
            }
            // If a zone appears twice, the later token wins.
            out.tokens_.insert_or_assign(QSRecordZoneID(*(*triple)[0].asString(), *(*triple)[1].asString()), *(*triple)[2].asData());
        }
    }
    return out;
}

bool QNBookmarkDatabaseSyncData::writeToDatabase(const QNBookmarkDatabaseRef& database, const QNBookmarkDBAccess& databaseAccessor) const {
    Value::Array tokens;
    for (const auto& [zone, token] : tokens_) {
        // The reader takes these by position, so the order of zone name, owner name and token is
        // part of the stored format.
        tokens.emplace_back(Value::Array{Value(zone.zoneName), Value(zone.ownerName), Value(token)});
    }
    auto bytes = outside::cbor::encode(Value(Value::Dictionary{
        {"Tokens", Value(std::move(tokens))},
        {"DidNotSaveRecordsAfterMigration", Value(didNotSaveRecordsAfterMigration_)},
    }));
    // When encoding fails, the stored value is left as it was and the caller gets false.
    return bytes.ok() && databaseAccessor.setStateValue(*bytes, outside::folioset::kDatabaseSyncDataKey, database);
}

std::optional<outside::Data> QNBookmarkDatabaseSyncData::lastServerChangeTokenForRecordZoneID(const QSRecordZoneID& zoneID) const {
    auto it = tokens_.find(zoneID);
    return it == tokens_.end() ? std::nullopt : std::optional(it->second);
}

void QNBookmarkDatabaseSyncData::setLastServerChangeToken(const std::optional<outside::Data>& token, const QSRecordZoneID& forRecordZoneID) {
    if (token) {
        tokens_.insert_or_assign(forRecordZoneID, *token);
    } else {
        tokens_.erase(forRecordZoneID);
    }
}
