// The tab collection as the services around the sync engine use it: the database path of a
// configuration, a collection opened on a configuration or over a handle someone else opened,
// the sync lock and the maintenance of the file, besides what every tab collection answers
// (profiles for the profile services, whether presence is to be kept).
//
// Used on the main queue only, or on the one queue of whoever opened it.
#pragma once

#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"

class QNTabCollection : public FoliosetTabCollection {
public:
    // The collection of `configuration`, its database opened (and made when it has no file yet);
    // nothing when it cannot be opened. A collection always has its database open: without
    // `openDatabase` there is none.
    static std::shared_ptr<QNTabCollection> initWithConfiguration(const QNCollectionConfiguration& configuration, bool openDatabase);
    // A collection on a handle the caller opened (through `accessor`) and closes itself, so that
    // what it writes goes with the handle's transaction; nothing when the handle is not open.
    static std::shared_ptr<QNTabCollection> initWithTabCollection(const QNCollectionConfiguration& configuration, const QNBookmarkDBAccess& accessor,
                                                                  QNBookmarkDatabaseRef databaseRef);

    // The sync lock: held by one user of the collection's file at a time (the maintenance and
    // whoever else must not overlap it), across processes; refused, not waited for, when
    // another holds it. Released by unlockSync or when the collection goes.
    bool lockSync();
    void unlockSync();
    // Tidies the file: the write-ahead log folded back into it and the query planner's
    // statistics brought up to date. Answers whether both worked.
    bool performMaintenance();
    ~QNTabCollection() override;

private:
    using FoliosetTabCollection::FoliosetTabCollection;
    int syncLockDescriptor_ = -1;
};
