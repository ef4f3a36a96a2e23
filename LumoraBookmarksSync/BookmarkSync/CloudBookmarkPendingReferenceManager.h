// References in fetched records whose target record is not in the local database yet (it may
// arrive later in the same sync down). They are held back while the sync fetches and written
// at its end: the target's reference when the target arrived meanwhile, else nothing (the
// attribute is cleared) with the reference's generation kept, so a later winner still wins.
//
// Lives for one sync; main queue only, with the database open and locked by the sync.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"

class CloudBookmarkUpdater;

// Per attribute key: the reference (none: clear the attribute) and the generation it came with.
using CloudBookmarkPendingReferences = std::map<std::string, std::pair<std::optional<QSReference>, KRTCRDTGeneration>>;

class CloudBookmarkPendingReferenceManager {
public:
    CloudBookmarkPendingReferenceManager(QNBookmarkDatabaseRef database, KRTBookmarkDBAccess accessor)
        : database_(std::move(database)), accessor_(std::move(accessor)) {}

    // True when the reference may be written now (it clears the attribute, or its target
    // exists locally); otherwise it is held back, replacing one held for the same attribute.
    bool shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
                              const std::string& recordName);
    // At the end of a successful sync: writes everything held back into the local items.
    void applyAllPendingReferencesWithUpdater(CloudBookmarkUpdater& updater);

    const std::map<std::string, CloudBookmarkPendingReferences>& pendingReferences() const { return pending_; }
    const QNBookmarkDatabaseRef& databaseRef() const { return database_; }
    const KRTBookmarkDBAccess& databaseAccessor() const { return accessor_; }

private:
    std::map<std::string, CloudBookmarkPendingReferences> pending_;
    QNBookmarkDatabaseRef database_;
    KRTBookmarkDBAccess accessor_;
};
