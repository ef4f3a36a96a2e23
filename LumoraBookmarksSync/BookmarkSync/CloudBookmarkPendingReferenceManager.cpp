/*
 * Decides whether a fetched reference can be written at once, and holds it back when its target is
 * not yet in the local database. Each call to shouldApplyReference either answers true, leaving
 * the write to the caller, or stores the reference in pending_ by record name and attribute and
 * answers false. applyAllPendingReferencesWithUpdater then looks each target up again and hands
 * the outcome to CloudBookmark, one call per record. It must therefore run after the sync's last
 * record is in.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkPendingReferenceManager.h"

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"

namespace {

using outside::log::Pub;

std::string pendingReferenceGenerationText(const KRTCRDTGeneration& g) {
    return std::to_string(g.generation()) + "@" + g.deviceIdentifier();
}

}  // namespace

bool CloudBookmarkPendingReferenceManager::shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation,
                                                                const std::string& attribute, const std::string& recordName) {
    auto& log = lumora_cloudBookmarksLog();
    const auto& target = reference.recordID.recordName;
    const auto generationText = pendingReferenceGenerationText(generation);
    // An empty target name clears the attribute, so there is no item to wait for.
    if (target.empty()) {
        log.info("Clearing referenced record with generation: {} for attribute: {} in record: {}",
                 {Pub(generationText), Pub(attribute), Pub(recordName)});
        return true;
    }
    if (accessor_.copyItemWithServerId(target, database_)) {
        log.info("Did find referenced record: {} generation: {} for attribute: {} in record: {}",
                 {Pub(target), Pub(generationText), Pub(attribute), Pub(recordName)});
        return true;
    }
    log.info("Could not find referenced record: {} generation: {} for attribute: {} in record: {}",
             {Pub(target), Pub(generationText), Pub(attribute), Pub(recordName)});
    // The entry is created only after both early returns, so a record in pending_ has at least one
    // held attribute.
    auto& forRecord = pending_[recordName];
    // One reference is held per attribute and the later call wins, without comparing generations.
    // The log reads the old pair by reference, so it has to come before insert_or_assign
    // overwrites it.
    if (auto earlier = forRecord.find(attribute); earlier != forRecord.end()) {
        const auto& [earlierReference, earlierGeneration] = earlier->second;
        log.error("Overriding previous referenced record : {} generation: {} with referenced record: {} generation: {} for attribute: {} in record: {}",
                  {Pub(earlierReference ? earlierReference->recordID.recordName : std::string()), Pub(pendingReferenceGenerationText(earlierGeneration)),
                   Pub(target), Pub(generationText), Pub(attribute), Pub(recordName)});
    }
    forRecord.insert_or_assign(attribute, std::make_pair(std::optional<QSReference>(reference), generation));
    return false;
}

void CloudBookmarkPendingReferenceManager::applyAllPendingReferencesWithUpdater(CloudBookmarkUpdater& updater) {
    auto& log = lumora_cloudBookmarksLog();
    for (const auto& [recordName, attributes] : pending_) {
        CloudBookmarkPendingReferences toApply;
        for (const auto& [attribute, pair] : attributes) {
            const auto& [reference, generation] = pair;
            // The lookup is repeated because the target may have been added since the reference
            // was held, as when a child is fetched before its folder.
            if (reference && accessor_.copyItemWithServerId(reference->recordID.recordName, database_)) {
                toApply.emplace(attribute, pair);
                continue;
            }
            log.error("Cannot apply reference: {} with generation: {} to attribute {} of record name: {} because the item is missing locally.",
                      {Pub(reference ? reference->recordID.recordName : std::string()), Pub(pendingReferenceGenerationText(generation)),
                       Pub(attribute), Pub(recordName)});
            // Cleared, but the generation stays recorded so the item does not take an older value later.
            toApply.emplace(attribute, std::make_pair(std::optional<QSReference>(), generation));
        }
        if (toApply.empty()) {
            log.error("No references to apply");
            continue;
        }
        CloudBookmark::applyPendingReferences(toApply, recordName, database_, accessor_, updater);
    }
}
