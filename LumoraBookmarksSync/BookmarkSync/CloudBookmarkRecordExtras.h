// What every bookmark-family record shares outside its configured fields: the state
// ("Deleted"), the minimum API version, the position dictionary, and the fields of the zone's
// bookkeeping records ("SyncRequirements", "MigrationState", "EncryptionInfo") and of device
// metadata records. Absent or malformed fields read as 0, no value or an empty generation.
// Also the identity hash check of a fetched record. Pure functions of the record given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"
#include "Outside/Velloway/SyncSupport/KRTHashGenerator.h"

// The sync API version this client speaks; records asking for a newer one are beyond it.
inline constexpr std::int64_t CloudBookmarkCurrentAPIVersion = 4;
// The minimum API version this client writes into records.
inline constexpr std::int64_t CloudBookmarkMinimumWrittenAPIVersion = 1;

const std::string& lumora_recordName(const QSRecord& record);
// What a record costs in a request, in bytes: an estimate from its names and values.
std::size_t lumora_recordSize(const QSRecord& record);
// 0 live, 1 deleted, 2 passed through; anything else reads as 0.
std::int64_t lumora_state(const QSRecord& record);
void lumora_setState(QSRecord& record, std::int64_t state);
std::int64_t lumora_minimumAPIVersion(const QSRecord& record);
void lumora_setMinimumAPIVersion(QSRecord& record, std::int64_t version);

bool lumora_isSyncRequirementsRecord(const QSRecord& record);
bool lumora_isEncryptionInfoRecord(const QSRecord& record);
bool lumora_isMigrationStateRecord(const QSRecord& record);
bool lumora_isMetadataDevice(const QSRecord& record);
std::int64_t lumora_minimumSyncAPIVersion(const QSRecord& record);
void lumora_setMinimumSyncAPIVersion(QSRecord& record, std::int64_t version);
// 0, 1 or 2; 0 when absent; -1 (with a fault) for anything else.
std::int64_t lumora_migrationState(const QSRecord& record);
void lumora_setMigrationState(QSRecord& record, std::int64_t state);
std::optional<std::string> lumora_migratorDeviceIdentifier(const QSRecord& record);
// None removes the field.
void lumora_setMigratorDeviceIdentifier(QSRecord& record, const std::optional<std::string>& identifier);
// "Belmar" 2, "Quarn" 1, anything else 0.
std::int64_t lumora_deviceOSKind(const QSRecord& record);
std::int64_t lumora_deviceOSKindForOSName(const std::string& osName);
// The raw text fields of a device record of the metadata zone; nothing when absent.
std::optional<std::string> lumora_deviceOSName(const QSRecord& record);
std::optional<std::string> lumora_deviceOSVersion(const QSRecord& record);
std::optional<std::string> lumora_deviceOSBuild(const QSRecord& record);
std::optional<std::string> lumora_deviceOSVersionNumber(const QSRecord& record);
std::optional<std::string> lumora_deviceSoftwareBundleID(const QSRecord& record);
std::optional<std::string> lumora_deviceSoftwareVersion(const QSRecord& record);

// The position dictionary, read and written where the transformer keeps it.
outside::Value lumora_positionDictionaryRepresentation(const QSRecord& record, const CloudBookmarkAttributeValueTransformer& transformer);
void lumora_setPositionDictionaryRepresentation(QSRecord& record, const outside::Value& dictionary,
                                                const CloudBookmarkAttributeValueTransformer& transformer);
// "1.2.3@device" for logs and listings; "(null)" for none.
std::string lumora_positionDescription(const std::optional<KRTCRDTPosition>& position);
std::optional<KRTCRDTPosition> lumora_defaultPosition(const QSRecord& record, const CloudBookmarkAttributeValueTransformer& transformer);
// Nothing leaves the dictionary as it is.
void lumora_setDefaultPosition(QSRecord& record, const std::optional<KRTCRDTPosition>& position,
                               const CloudBookmarkAttributeValueTransformer& transformer);
void lumora_incrementGeneration(QSRecord& record, const std::string& deviceIdentifier, const std::string& key);

// The hash generator of an "EncryptionInfo" record, and the record of a generator.
std::optional<KRTHashGenerator> lumora_hashGeneratorWithEncryptionInfoRecord(const QSRecord& record);
QSRecord lumora_encryptionInfoRecord(const KRTHashGenerator& generator, const QSRecordZoneID& zone);
// Whether the record's "IdentityHash" matches its identity fields under the zone's key.
// Records beyond this client's API version and the top bookmark list pass unexamined.
bool lumora_verifyIdentityHashInBookmarkRecord(const KRTHashGenerator& generator, const QSRecord& record,
                                               const CloudBookmarkItemConfiguration& configuration);
