// The downloader's record schemas: for each record type of each synced service, the fields a
// record carries and the decoder of each. Built once per process on first use, read-only
// afterwards. The schema service keys are the containers' display names ("bookmarks", "tabs",
// "settings", "history", "historyMorwen").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/DatabaseDownloader/Schemas/FieldDecoders.h"
#include "Outside/Nimbra/Client/QSContainer.h"

// One declared field of a record type.
struct RecordFieldSchema {
    std::string key;
    // Absent in an entry that only declares generation companions.
    FieldDecoderRef decoder;
    // The record carries key + "_generation" and key + "_deviceIdentifier".
    bool hasGeneration = false;
    // The record carries a value under `key` itself.
    bool hasMainField = true;
    // When set, the companions are stored under this name's companions instead.
    std::optional<std::string> generationColumnName;
};

struct RecordTypeSchema {
    std::string recordType;
    std::map<std::string, RecordFieldSchema> fields;
    std::map<std::string, std::string> columnRenames;

    RecordTypeSchema() = default;
    // Expands the declared list: main fields under their key, generation companions as plain
    // text fields, and the renames of companions that have a column name.
    RecordTypeSchema(std::string recordType, const std::vector<RecordFieldSchema>& declared);
};

// One downloadable service: its container and zones.
struct SkyledgerServiceDefinition {
    std::string name;
    std::shared_ptr<QSContainer> container;
    std::string mainRecordZoneName;
    std::optional<std::string> secondaryRecordZoneNamePrefix;
    bool supportsSharedDatabase = false;
};

// Nothing when the service key is absent, names no service, or the service has no such type.
const RecordTypeSchema* recordTypeSchema(const std::string& recordType, const std::optional<std::string>& service);
