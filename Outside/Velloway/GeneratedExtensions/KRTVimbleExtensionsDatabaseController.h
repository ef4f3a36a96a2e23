// The store of generated extensions: the saved ones, kept in an index file beside their
// folders, and the one extension the controller has staged (created or opened, not yet saved).
//
// Layout of `directoryURL()`:
//     GeneratedExtensions.json      {"version": 1, "extensions": [record, ...]}
//     <name>-<4 hex digits>/        one folder per kept extension
//     .Staging/<name>/              the folders agents write in before an extension is kept
// A record holds the extension's fields and its folder's name; a folder outside the directory
// is kept as an absolute path. The index is replaced atomically on every change, so a crash
// leaves the old or the new index. An index that cannot be read is reported and moved aside
// (GeneratedExtensions.json.unreadable), never written over, and the store starts empty.
//
// Nothing unfinished is left in the store. A creation or refinement writes in a staging folder
// (KRTVimbleExtensionStagingFolder), which its process holds (an advisory lock on the folder)
// for as long as it writes or tries the extension. Keeping a staged extension moves its folder
// into the store and writes the index under the store's lock, the folder going back when the
// index cannot be written. Every start of the store sweeps, under that lock, the staging
// folders no process holds and the folders directly in the store that the index does not list
// and nothing changed for kOrphanGracePeriod (the sync service fills a folder before it
// indexes it); nothing is swept while the index cannot be read.
//
// Sync state, kept in the index beside the records: a local change generation raised by every
// local add, update and delete (each extension remembers the generation of its last local
// change, each deletion leaves a tombstone until it has been pushed), the replicated-value
// generation of each extension, the archived server record it was last synced with, the
// generation up to which local changes were pushed, the zone's server change token, the hash
// of the account the sync data belongs to, and the provisional marks of a full refresh.
//
// The store is shared by the browser and the sync service: every change takes an inter-process
// lock on ".GeneratedExtensions.lock" and first reads the index again, so neither side writes
// over the other's changes. An extension object whose record did not change on disk is kept,
// so objects held by callers stay the store's.
//
// Every change that adds, replaces or deletes saved extensions posts
// `vimbleExtensionsDidUpdateNotification` on the default notification centre, with the store as
// object and, under the three keys below, the identifiers of the extensions' platform objects
// (`KRTVimbleExtension::nsExtensionIdentifier()`); a key with no extension is left out. Keeping
// an extension that was tried also lists among the deleted the object it was tried as (the
// unpacked extension of its staging folder, which keeping moved), so whoever ran it drops it as
// the kept one comes. It is
// posted once the change is on disk, after the store's lock is let go, on the thread of the
// change (the store's queue for local changes, the caller's for sync).
//
// Thread-safe. Changes run in order on the store's serial queue; each completion runs there.
// The sync operations run on the caller's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <map>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSRecordZone.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTGeneration.h"

// A folder inside "<store>/.Staging/" an agent writes an extension in before it is kept. While
// the object lives the folder is held, so no start of the store in any process sweeps it; the
// object never removes the folder itself. Thread-safe.
namespace outside::desktop {
class Extension;
}
namespace outside::webengine {
class WebExtension;
}

class KRTVimbleExtensionStagingFolder {
public:
    static constexpr const char* kDirectoryName = ".Staging";
    // Makes and holds "<store>/.Staging/<name>/". A name that is in use there (by a held folder)
    // or in the store is refused with EEXIST; a leftover no one holds is replaced.
    static outside::Result<std::shared_ptr<KRTVimbleExtensionStagingFolder>> make(const std::filesystem::path& store, const std::string& name);
    ~KRTVimbleExtensionStagingFolder();
    KRTVimbleExtensionStagingFolder(const KRTVimbleExtensionStagingFolder&) = delete;
    KRTVimbleExtensionStagingFolder& operator=(const KRTVimbleExtensionStagingFolder&) = delete;

    // The folder, "/"-terminated.
    std::filesystem::path path() const;
    // The folder's name, which a kept extension's folder takes.
    std::string name() const;
    // Gives the folder another name (the same rules as make()); on failure it keeps its name.
    outside::Status rename(const std::string& name);
    // Whether `folder` lies in the staging area of `store`.
    static bool isStaging(const std::filesystem::path& folder, const std::filesystem::path& store);

private:
    KRTVimbleExtensionStagingFolder(std::filesystem::path store, std::string name, int descriptor);
    const std::filesystem::path store_;
    mutable std::mutex mutex_;
    std::string name_;
    const int descriptor_;
};

class KRTVimbleExtensionsDatabaseController : public std::enable_shared_from_this<KRTVimbleExtensionsDatabaseController> {
public:
    static constexpr const char* kIndexFileName = "GeneratedExtensions.json";
    static constexpr const char* kLockFileName = ".GeneratedExtensions.lock";
    // How long a folder the index does not list is left alone after its last change.
    static constexpr auto kOrphanGracePeriod = std::chrono::minutes(5);
    static constexpr const char* vimbleExtensionsDidUpdateNotification = "KRTVimbleExtensionsDidUpdateNotification";
    static constexpr const char* addedExtensionsUserInfoKey = "addedExtensions";
    static constexpr const char* updatedExtensionsUserInfoKey = "updatedExtensions";
    static constexpr const char* deletedExtensionsUserInfoKey = "deletedExtensions";

    enum class SyncState { existing, deleted, provisional };
    // One local change not pushed yet: an extension added or changed (with its current value),
    // or a deletion.
    struct SyncChange {
        outside::UUID extensionID;
        std::int64_t syncGeneration = 0;
        SyncState syncState = SyncState::existing;
        KRTVimbleExtensionPtr vimbleExtension;
        std::optional<KRTCRDTGeneration> crdtGeneration;
        // The server record this extension was last synced with (system fields only).
        std::optional<QSRecord> record;
    };

    // The process-wide store, in defaultDirectory(), or the one put in its place (null puts the
    // process's back).
    static std::shared_ptr<KRTVimbleExtensionsDatabaseController> shared();
    static void setShared(std::shared_ptr<KRTVimbleExtensionsDatabaseController> database);
    // "Lumora/VimbleExtensions" under the user's data directory.
    static std::filesystem::path defaultDirectory();
    // A store over `directory` (created when missing), swept of what unfinished runs left; made
    // with std::make_shared.
    explicit KRTVimbleExtensionsDatabaseController(std::filesystem::path directory);

    // The folder under which generated extensions are written.
    const std::filesystem::path& directoryURL() const { return directory_; }

    // Held weakly: the staged extension lives as long as its controller keeps it. Staging one
    // that is not saved makes it stand as a tried extension (KRTVimbleExtension::desqExtension)
    // until it is kept; nothing of its folder is read then.
    KRTVimbleExtensionPtr stagedExtension() const;
    void setStagedExtension(const KRTVimbleExtensionPtr& extension);

    // The generated extension made from the platform extension object `extension` (the same
    // folder): a saved one, or the staged one. Nothing for another extension.
    KRTVimbleExtensionPtr vimbleExtension(const std::shared_ptr<outside::desktop::Extension>& extension) const;
    // The same for the engine's extension object of a loaded extension (its resource folder).
    KRTVimbleExtensionPtr vimbleExtension(const std::shared_ptr<outside::webengine::WebExtension>& extension) const;
    // Whether the platform extension object `extension` is one of the saved extensions (not only
    // staged).
    bool isSavedExtension(const std::shared_ptr<outside::desktop::Extension>& extension) const;
    // The saved extensions, in the order they were added.
    std::vector<KRTVimbleExtensionPtr> extensions() const;

    // Adds (or, for an id already saved, replaces) the extension and writes the index; the
    // completion has the error when it could not (a mended fault: answering nothing, a save
    // that failed would be taken for a kept extension). An extension in a staging folder is kept in
    // place: its folder moves into the store (and back, with the old folder kept, when the index
    // cannot be written); kept, it no longer stands as a tried extension.
    void addExtension(KRTVimbleExtensionPtr extension, std::function<void(std::optional<outside::Error>)> completion);
    // The same for callers that need no answer: a failure is logged.
    void addExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion = nullptr);
    // Writes the index with the extension's current fields and a new modified date; an
    // extension that is not saved is left unsaved.
    void updateExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion = nullptr);
    // Removes the record and the extension's folder (only a folder inside `directoryURL()`).
    void deleteExtension(KRTVimbleExtensionPtr extension, std::function<void()> completion = nullptr);

    // Sync side. open() reads the store again (the browser may have changed it); close() lets
    // the copy go stale until the next open().
    void open();
    void close();
    // This store's identifier in replicated-value generations (made once, kept in the index).
    std::string deviceIdentifier() const;
    // Forgets every sync data when the sync data belongs to another account (or none), then
    // remembers `accountHash`; every extension is offered again by the next push.
    outside::Status resetSyncDataIfNeeded(const outside::Data& accountHash);
    // Forgets every sync data (the zone is gone), keeping the account hash.
    outside::Status resetSyncDataForMissingRecordZone();
    std::int64_t lastSyncedGeneration() const;
    // Also drops the tombstones up to `generation`.
    void setLastSyncedGeneration(std::int64_t generation);
    std::optional<QSServerChangeToken> previousServerChangeToken() const;
    void setPreviousServerChangeToken(std::optional<QSServerChangeToken> token);
    // The changes after `generation`, ordered by their generation.
    std::vector<SyncChange> extensionsToSync(std::int64_t generation) const;
    // A full refresh: every extension is marked; the marks of those the fetch brings again go.
    void markAllExistingAsProvisional();
    // Deletes the marked extensions (records and folders) and answers their identifiers.
    std::vector<outside::UUID> deleteAllProvisionalRecords();
    // Adds or replaces an extension that came from the server, with its generation and the
    // archived record; this is not a local change and is not pushed back.
    void addOrUpdateExtensionFromSync(KRTVimbleExtensionPtr extension, std::optional<KRTCRDTGeneration> generation,
                                      std::optional<outside::Data> syncData);
    void deleteExtensionFromSync(const outside::UUID& id);
    // The saved extension that uses `folder`, if any.
    KRTVimbleExtensionPtr extensionWithFolder(const std::filesystem::path& folder) const;

private:
    struct SyncInfo {
        std::int64_t syncGeneration = 0;
        KRTCRDTGeneration crdtGeneration;
        std::optional<outside::Data> syncData;
        bool provisional = false;
    };
    struct Tombstone {
        outside::UUID id;
        std::int64_t syncGeneration = 0;
        std::optional<outside::Data> syncData;
    };
    struct SyncStateData {
        std::int64_t changeGeneration = 0;
        std::int64_t lastSyncedGeneration = 0;
        std::optional<std::string> serverChangeToken;
        std::optional<std::string> accountHash;
        std::string deviceIdentifier;
        std::vector<Tombstone> tombstones;
    };
    class InterProcessLock;
    friend class KRTVimbleExtensionStagingFolder;
    enum class IndexRead { absent, read, unreadable };

    // Removes what unfinished runs left (under the inter-process lock).
    void sweep();
    // What keeping an extension did: whether it replaced a saved one, and the identifier of the
    // object it stood as while tried (its staging folder's), which it no longer is.
    struct Kept {
        bool replaced = false;
        std::optional<std::string> triedAs;
    };
    // Under both locks.
    outside::Result<Kept> keep(const KRTVimbleExtensionPtr& extension);
    void loadIfNeeded() const;
    // Reads the index again (under the inter-process lock), keeping unchanged objects.
    void reload() const;
    IndexRead readIndex(bool keepUnchangedObjects) const;
    IndexRead readIndex(const outside::Result<outside::Data>& bytes, bool keepUnchangedObjects) const;
    // Replaces the saved extension with the same identifier (true), or adds it.
    bool putSaved(const KRTVimbleExtensionPtr& extension);
    void noteLocalChange(const outside::UUID& id);
    void resetSyncData();
    void removeFolder(const KRTVimbleExtension& extension) const;
    void writeIndexOrLog(const char* what) const;
    // Posts the update notification (never under `mutex_`).
    // `deletedObjects`: identifiers of further platform objects that are gone, listed among the
    // deleted after the extensions'.
    void postDidUpdate(const std::vector<outside::UUID>& added, const std::vector<outside::UUID>& updated,
                       const std::vector<outside::UUID>& deleted, const std::vector<std::string>& deletedObjects = {}) const;
    void postAddedOrReplaced(const outside::UUID& id, bool replaced, const std::vector<std::string>& deletedObjects = {}) const;
    outside::Status writeIndex() const;
    // The saved or staged extension in `folder` (none for an empty path); under `mutex_`.
    KRTVimbleExtensionPtr extensionInFolderLocked(const std::filesystem::path& folder) const;

    const std::filesystem::path directory_;
    const outside::dispatch::QueuePtr queue_;
    // Guards the fields below.
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable std::vector<KRTVimbleExtensionPtr> saved_;
    mutable std::map<outside::UUID, SyncInfo> syncInfo_;
    mutable SyncStateData sync_;
    // What the start's sweep read of the index, and the bytes it read it from: the first read
    // after it takes this while the index holds the same bytes.
    struct SweptIndex {
        outside::Data bytes;
        std::vector<KRTVimbleExtensionPtr> saved;
        std::map<outside::UUID, SyncInfo> syncInfo;
        SyncStateData sync;
    };
    mutable std::optional<SweptIndex> swept_;
    std::weak_ptr<KRTVimbleExtension> staged_;
};
