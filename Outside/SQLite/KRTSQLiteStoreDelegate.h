// What a KRTSQLiteStore asks or tells its owner while opening. Held weakly by the store; called
// on the store's database queue.
#pragma once

#include <functional>

class KRTSQLiteStore;

class KRTSQLiteStoreDelegate {
public:
    virtual ~KRTSQLiteStoreDelegate() = default;

    // The file failed the integrity check (or is not a database at all). Opening waits until
    // `completionHandler` has been called, from any thread; after that the store sets the
    // damaged file aside and creates a fresh one when the open allows creating. A handler never
    // called leaves the open pending.
    virtual void sqliteStoreDidFailDatabaseIntegrityCheck(KRTSQLiteStore& store, std::function<void()> completionHandler) = 0;
    // The file could not be used and the store now runs on a private database in memory, whose
    // content is lost when it closes.
    virtual void sqliteStoreDidFallBackToInMemoryStore(KRTSQLiteStore& store) = 0;
};
