/*
 * Reads and writes a generation as a pair of record fields, treating the pair as unusable unless
 * both halves are present and of the right type.
 */
#include "LumoraBookmarksSync/Support/RecordGenerations.h"

KRTCRDTGeneration lumora_generationForKey(const QSRecord& record, const std::string& key) {
    const auto* generation = record.objectForKey(key + "_generation");
    const auto* device = record.objectForKey(key + "_deviceIdentifier");
    // The sign is checked before the cast below: a stored -1 would otherwise become the largest
    // 64-bit generation instead of the empty one.
    if (!generation || !device || !generation->asInt64() || *generation->asInt64() < 0 || !device->asString()) return {};
    return KRTCRDTGeneration(*device->asString(), static_cast<std::uint64_t>(*generation->asInt64()));
}

void lumora_setGeneration(QSRecord& record, const std::optional<KRTCRDTGeneration>& generation, const std::string& key) {
    if (!generation) {
        record.setObject(key + "_generation", std::nullopt);
        record.setObject(key + "_deviceIdentifier", std::nullopt);
        return;
    }
    record.setObject(key + "_generation", QSRecordValue(static_cast<std::int64_t>(generation->generation())));
    record.setObject(key + "_deviceIdentifier", QSRecordValue(generation->deviceIdentifier()));
}
