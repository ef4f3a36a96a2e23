/*
 * Stores favicons through a database that links pages to icons, a disk cache of icon files keyed
 * by UUID, and a memory cache for private browsing. One serial internal queue guards the members:
 * operations are posted to it, and database answers that touch members hop back to it first.
 * Opening brings up the database, then the disk cache. The icon lookups and edits test isOpen()
 * before touching the database, and test it again after a hop if they need the database once more.
 * Lookups that include private data ask the private cache first.
 */
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"

#include <cstdio>
#include <system_error>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderDatabaseController.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderUtilities.h"
#include "Panemoor/SiteMetadata/KRTOnDiskDataCache.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

namespace fs = std::filesystem;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// A function-local static is built on first use and its initialisation is thread-safe, so the
// handle is ready whichever thread logs first.
const outside::log::Handle& faviconPersistenceLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "FaviconPersistence");
    return handle;
}

// Puts the controller's address into the label, so that the queues of several live controllers can
// be told apart. A 64-bit pointer usually prints as "0x" plus up to 16 digits, 19 bytes with the
// terminator, which fits the 32-byte buffer; snprintf would cut a longer text rather than overrun
// it.
std::string faviconPersistenceQueueLabel(const void* controller) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", controller);
    return std::string("com.zantic.Lumora.KRTFaviconProviderPersistenceController.") + address + ".internalQueue";
}

// Gives the form in which page and icon URLs are stored and compared. Writing and looking up must
// both go through it, or an entry saved under one spelling would not be found under the other. The
// variant and prefix lookups build their strings with their own functions instead.
std::string faviconKey(const std::string& urlString) { return lumora_stringByFormattingForFaviconDatabase(urlString); }

}  // namespace

KRTFaviconProviderPersistenceController::KRTFaviconProviderPersistenceController(fs::path persistenceBaseURL,
                                                                                 std::string databaseName,
                                                                                 outside::imaging::Size preferredIconSize,
                                                                                 bool isReadOnly)
    : preferredIconSize_(preferredIconSize),
      isReadOnly_(isReadOnly),
      internalQueue_(outside::dispatch::Queue::makeSerial(faviconPersistenceQueueLabel(this), outside::dispatch::QoS::Utility)) {
    // A missing argument does not make construction fail. Both paths stay empty, and a later open
    // sees that and answers with status 3.
    if (persistenceBaseURL.empty() || databaseName.empty()) {
        // The two arguments as addresses, nil for a missing one: which was missing, never the path.
        const auto address = [](bool empty, const void* value) {
            char text[32];
            std::snprintf(text, sizeof text, "%p", empty ? nullptr : value);
            return std::string(text);
        };
        faviconPersistenceLog().error("Unexpected nil args for base url ({}) or name ({})",
                                      {Pub(address(persistenceBaseURL.empty(), &persistenceBaseURL)),
                                       Pub(address(databaseName.empty(), &databaseName))});
        return;
    }
    // The database file and the icon directory are siblings named after the same store: base
    // "/data" and name "Icons" give "/data/Icons.db" and "/data/Icons".
    databaseURL_ = persistenceBaseURL / (databaseName + ".db");
    diskCacheURL_ = persistenceBaseURL / databaseName;
}

KRTFaviconProviderPersistenceController::~KRTFaviconProviderPersistenceController() = default;

// MARK: - Lifecycle

void KRTFaviconProviderPersistenceController::openAndCheckIntegrity(bool checkIntegrity, bool createIfNeeded,
                                                                    bool fallBackToMemoryStoreIfError,
                                                                    std::function<void(std::int64_t)> completionHandler) {
    // The block holds a strong reference to the controller until it has run. shared_from_this()
    // throws if no shared_ptr owns the controller, so it must be created through one.
    internalQueue_->async([=, this, self = shared_from_this()] {
        // The state has to be Opening before any step below can finish, because
        // finishSetUpWithStatus() and dataCacheDidSetUp() ignore an answer that arrives in another
        // state.
        controllerState_ = ControllerState::Opening;
        setUpCompletionHandler_ = completionHandler;
        if (diskCacheURL_.empty() || databaseURL_.empty()) {
            faviconPersistenceLog().error("Cannot open, required database urls are nil");
            // finishSetUpWithStatus() posts its work to this same serial queue, so the handler
            // runs after this block has ended, not inside it.
            return finishSetUpWithStatus(3);
        }
        faviconDiskCache_ = std::make_shared<KRTOnDiskDataCache>(diskCacheURL_);
        // Both stores get a weak reference to the controller. The controller owns them, so a
        // strong one would form a cycle.
        faviconDiskCache_->setDataCacheDelegate(weak_from_this());
        faviconDiskCache_->setIsInMemoryCacheEnabled(false);
        std::error_code ignored;
        // The error code overload keeps a failure from throwing on the queue. The result is not
        // looked at; set-up goes on, and the status reported by the database open decides.
        fs::create_directories(databaseURL_.parent_path(), ignored);
        faviconDatabase_ = std::make_shared<KRTFaviconProviderDatabaseController>(databaseURL_);
        faviconDatabase_->setDelegate(weak_from_this());
        // Starts with no records. Writes and info lookups fill it as they go, and
        // iconInfoForIconURLString() can then answer from it without the database.
        recordsCache_.emplace();
        std::weak_ptr<KRTFaviconProviderPersistenceController> weakSelf = weak_from_this();
        // A read-only controller opens with the shared locking policy, a writing one with the
        // exclusive policy. The callback holds the controller weakly, so a pending open does not
        // keep it alive.
        faviconDatabase_->openAndCheckIntegrity(
            checkIntegrity, createIfNeeded, fallBackToMemoryStoreIfError,
            isReadOnly_ ? KRTSQLiteStore::lockingPolicyShared : KRTSQLiteStore::lockingPolicyExclusive,
            [weakSelf](std::int64_t status) {
                auto controller = weakSelf.lock();
                if (!controller) return;
                controller->internalQueue_->async([controller, status] {
                    // A good database status is only half of the set-up: the disk cache starts
                    // now, and dataCacheDidSetUp() reports the final 0. If the disk cache has been
                    // dropped meanwhile, status 0 becomes 3; a failure status such as 5 is passed
                    // on as 5.
                    if (status == 0 && controller->faviconDiskCache_) return controller->faviconDiskCache_->setUp();
                    controller->finishSetUpWithStatus(status == 0 ? 3 : status);
                });
            });
    });
}

// Last step of a successful open, called by the disk cache through its delegate. The state is
// tested on the internal queue, so a call that arrives after a close or termination has no effect.
void KRTFaviconProviderPersistenceController::dataCacheDidSetUp(KRTDataCache&) {
    internalQueue_->async([this, self = shared_from_this()] {
        if (controllerState_ == ControllerState::Opening) finishSetUpWithStatus(0);
    });
}

// Ends an open with success or failure. It may be called from any thread, since the state change
// and the handler call are both posted to the internal queue.
void KRTFaviconProviderPersistenceController::finishSetUpWithStatus(std::int64_t status) {
    internalQueue_->async([this, self = shared_from_this(), status] {
        // A termination in between already closed the store and answered the open: an open
        // store without its database would be used as if it were there.
        if (controllerState_ != ControllerState::Opening) return;
        if (status == 0) {
            controllerState_ = ControllerState::Open;
        } else {
            // After a failed open neither store may be left behind: other methods test these
            // pointers to decide whether there is something to work on. They are dropped before
            // the handler runs, so the handler already finds the controller closed.
            faviconDatabase_.reset();
            faviconDiskCache_.reset();
            controllerState_ = ControllerState::Closed;
        }
        // The handler is taken out of the member before it is called, so one open is answered at
        // most once. The member is then set to null explicitly, because a moved-from std::function
        // has an unspecified content.
        if (auto handler = std::move(setUpCompletionHandler_)) {
            setUpCompletionHandler_ = nullptr;
            handler(status);
        }
    });
}

// Closes in a fixed order: database, pending icon files on the main queue, then the members on the
// internal queue. The completion handler may be empty and runs on the internal queue once the
// state is Closed.
void KRTFaviconProviderPersistenceController::closeWithCompletionHandler(std::function<void()> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), completionHandler] {
        // Set before the asynchronous steps begin, so that blocks queued between them see a store
        // that is going away even though the pointers are still set.
        controllerState_ = ControllerState::Closing;
        // The database answers on its own queue; the icon file cache saves what it has pending on
        // the main queue, and is then dropped with the rest on the internal queue.
        auto finish = [this, self, diskCache = faviconDiskCache_, completionHandler] {
            outside::dispatch::Queue::main()->async([this, self, diskCache, completionHandler] {
                if (diskCache) diskCache->savePendingChangesBeforeTearDown();
                internalQueue_->async([this, self, completionHandler] {
                    faviconDiskCache_.reset();
                    faviconDatabase_.reset();
                    recordsCache_.reset();
                    controllerState_ = ControllerState::Closed;
                    if (completionHandler) completionHandler();
                });
            });
        };
        // Without a database there is nobody to call finish later, so it runs at once and the
        // close still gets its answer.
        if (!faviconDatabase_) return finish();
        faviconDatabase_->closeWithCompletionHandler(finish);
    });
}

// Synchronous counterpart of the close: when it returns, the database has been told to save and
// has been released, and the disk cache has been told to save. It waits on the internal queue, so
// it must not be called from a block running on that queue, which would then wait for itself.
void KRTFaviconProviderPersistenceController::savePendingChangesBeforeTermination() {
    std::shared_ptr<KRTOnDiskDataCache> diskCache;
    std::function<void(std::int64_t)> interruptedSetUp;
    internalQueue_->sync([&] {
        // Closed or closing: only an icon file cache left behind is saved, below.
        if (controllerState_ == ControllerState::Closed || controllerState_ == ControllerState::Closing) {
            // Takes over the member's reference, if there is one, so that the save can happen
            // after the queue has been released. While a close is still under way, its finish step
            // holds a reference of its own to the same cache.
            diskCache = std::move(faviconDiskCache_);
            faviconDiskCache_.reset();
            return;
        }
        if (controllerState_ == ControllerState::Opening) {
            // A disk cache that was still being set up is dropped here without a save. The move
            // further down then yields null, and the save after the sync block is skipped.
            faviconDiskCache_.reset();
            // The open is cut short: whoever waits for it is told that the store could not be
            // opened, rather than waiting for an answer that the dropped store will never give.
            interruptedSetUp = std::move(setUpCompletionHandler_);
            setUpCompletionHandler_ = nullptr;
        }
        // Closing and Closed are both set within this one block, so other blocks on the queue see
        // only the state before it or Closed. A late set-up answer finds the state no longer
        // Opening and is ignored.
        controllerState_ = ControllerState::Closing;
        if (faviconDatabase_) faviconDatabase_->savePendingChangesBeforeTermination();
        faviconDatabase_.reset();
        controllerState_ = ControllerState::Closed;
        diskCache = std::move(faviconDiskCache_);
        faviconDiskCache_.reset();
    });
    // Runs on the caller's thread after the sync block has returned, so the internal queue is not
    // held while the icon files are saved.
    if (diskCache) diskCache->savePendingChangesBeforeTearDown();
    // Posted rather than called directly, so the interrupted open gets its status 3 on the
    // internal queue, where finishSetUpWithStatus() would also have delivered it.
    if (interruptedSetUp) internalQueue_->async([interruptedSetUp] { interruptedSetUp(3); });
}

// Called by the database store when its integrity check fails. It deletes the database file and
// then lets the store go on; the icon files are not touched here.
void KRTFaviconProviderPersistenceController::sqliteStoreDidFailDatabaseIntegrityCheck(KRTSQLiteStore&,
                                                                                       std::function<void()> completionHandler) {
    std::error_code error;
    // This overload reports through the error code and does not throw. A file that is already gone
    // is not an error, so nothing is logged for it.
    fs::remove(databaseURL_, error);
    if (error)
        faviconPersistenceLog().error(
            "Failed to remove corrupted database at {}, error: {}",
            {Pub(databaseURL_.string()),
             Pub(siteMetadataErrorDescription(error))});
    // Called whether or not the removal worked, because the store is waiting for this answer.
    completionHandler();
}

// The fallback is only logged. The controller's state does not change, and the outcome of the open
// still arrives through its status callback.
void KRTFaviconProviderPersistenceController::sqliteStoreDidFallBackToInMemoryStore(KRTSQLiteStore&) {
    faviconPersistenceLog().error("Using in-memory representation for database {}", {Pub(databaseURL_.string())});
}

// MARK: - Helpers

void KRTFaviconProviderPersistenceController::removeOrphan(const std::optional<std::string>& uuid) {
    // The database hands back a UUID only when a change left an icon behind, so nullopt is the
    // ordinary case and means there is nothing to clear. Must run on the internal queue, since it
    // uses recordsCache_ and faviconDiskCache_; either may be gone already after a close.
    if (!uuid) return;
    if (recordsCache_) recordsCache_->removeRecordForIconUUIDs({*uuid});
    if (faviconDiskCache_) faviconDiskCache_->removeEntriesForKeyStrings({*uuid}, nullptr);
}

void KRTFaviconProviderPersistenceController::flushPrivateDataFromMemoryWithCompletionHandler(
    std::function<void(std::vector<std::string>)> completionHandler) {
    // There is no isOpen() test here: the private cache lives in memory and does not depend on the
    // database or the disk cache, so it can be flushed in any state.
    internalQueue_->async([this, self = shared_from_this(), completionHandler] {
        privateCache_.removeAllImageDataWithCompletionHandler(completionHandler);
    });
}

// Loads an icon file, or shares the image if an earlier caller still holds it. The cache keeps
// weak references, so it does not keep images alive by itself; an expired entry is overwritten by
// the next successful load. A failed load is not remembered, so the next call tries the file
// again. Must run on the internal queue, which guards the map.
outside::imaging::ImagePtr KRTFaviconProviderPersistenceController::imageFromURL(const std::optional<fs::path>& url) {
    if (!url) return nullptr;
    if (auto found = inMemoryImageCache_.find(*url); found != inMemoryImageCache_.end()) {
        if (auto image = found->second.lock()) return image;
    }
    auto image = KRTFaviconProviderUtilities::imageWithURL(*url, preferredIconSize_);
    if (image) inMemoryImageCache_[*url] = image;
    return image;
}

void KRTFaviconProviderPersistenceController::iconForIconUUID(const std::optional<std::string>& uuid,
                                                              std::function<void(std::optional<fs::path>)> completionHandler) {
    // With no UUID or no disk cache the answer comes at once, inside the call. This relies on the
    // callers already being on the internal queue, where the handler is expected to run.
    if (!uuid || !faviconDiskCache_) return completionHandler(std::nullopt);
    faviconDiskCache_->getEntryURLForKeyString(*uuid, [this, self = shared_from_this(), completionHandler](std::optional<fs::path> url) {
        // Hops back to the internal queue, because the handlers passed in go on to imageFromURL(),
        // which uses the image map.
        internalQueue_->async([url, completionHandler] { completionHandler(url); });
    });
}

void KRTFaviconProviderPersistenceController::iconForIconInfo(IconInfo info, ImageHandler completionHandler) {
    if (!info || !info->UUIDString()) return completionHandler(nullptr);
    const auto uuid = *info->UUIDString();
    // The database is captured now because a termination may clear the member before the file
    // lookup answers. The repair below then works on the database that supplied this info, or is
    // skipped if there was none.
    iconForIconUUID(uuid, [this, self = shared_from_this(), uuid, database = faviconDatabase_,
                           completionHandler](std::optional<fs::path> url) {
        // A file that exists but cannot be turned into an image gives a null image and leaves the
        // database entry alone. Only a missing file leads to the removal below.
        if (url) return completionHandler(imageFromURL(url));
        // The database knows an icon whose file is gone: forget it, so no page points at nothing.
        if (!database) return completionHandler(nullptr);
        database->removeAllDataForIconUUID(uuid, [completionHandler] { completionHandler(nullptr); });
    });
}

// MARK: - Icon operations

void KRTFaviconProviderPersistenceController::setIconData(std::optional<outside::Data> iconData, std::string pageURLString,
                                                          std::string iconURLString, outside::imaging::Size iconSize,
                                                          bool hasGeneratedResolutions, bool isPrivate,
                                                          std::function<void()> completionHandler) {
    // The lambda is mutable so that the image bytes can be moved along from step to step instead
    // of being copied at each hop.
    internalQueue_->async([=, this, self = shared_from_this(), iconData = std::move(iconData)]() mutable {
        if (!isOpen()) return completionHandler();
        const auto page = faviconKey(pageURLString);
        const auto icon = faviconKey(iconURLString);
        // Private browsing leaves nothing on disk.
        if (isPrivate) {
            // New data for a page and icon clears an earlier private rejection of the same pair.
            privateCache_.setIsRejectedResource(false, page, icon);
            privateCache_.setImageData(std::move(iconData), page, icon, iconSize, hasGeneratedResolutions);
            return completionHandler();
        }
        auto database = faviconDatabase_;
        // The database goes first because the icon file is stored under the UUID that it returns.
        // It may also hand back the UUID of an icon that this new link left without a page.
        database->linkAndUpdateTimestampForIconWithPageURLString(
            page, icon, iconSize, hasGeneratedResolutions,
            [=, this, iconData = std::move(iconData)](KRTFaviconProviderIconInfo info, std::optional<std::string> orphan) mutable {
                internalQueue_->async([=, this, iconData = std::move(iconData)]() mutable {
                    // Done before the early returns below, so the orphan is cleared even when the
                    // new icon cannot be stored.
                    removeOrphan(orphan);
                    if (!faviconDiskCache_ || !info.UUIDString()) return completionHandler();
                    if (recordsCache_)
                        recordsCache_->setDateAdded(info.dateAdded(), icon, *info.UUIDString(),
                                                    iconData ? iconSize : outside::imaging::Size{}, info.hasGeneratedResolutions());
                    // Absent and empty data are treated alike: no file is written, and an older
                    // file under this UUID is removed so that it cannot be served for the new
                    // state. The page's link in the database stays.
                    if (!iconData || iconData->empty())
                        return faviconDiskCache_->removeEntriesForKeyStrings({*info.UUIDString()}, completionHandler);
                    faviconDiskCache_->setEntry(
                        std::make_shared<const outside::Data>(std::move(*iconData)), *info.UUIDString(),
                        [database, page, completionHandler](bool success, std::optional<outside::Error> error) {
                            if (success) return completionHandler();
                            const auto text = error ? lumora_privacyPreservingDescription(*error) : std::string("none");
                            // The error line carries only the privacy-preserving description. The
                            // page URL appears in the debug line alone, marked as private.
                            faviconPersistenceLog().error("Failed to write icon data, error: {}", {Pub(text)});
                            faviconPersistenceLog().debug("Failed to write icon data for page url {}, error: {}",
                                                          {Priv(page), Pub(text)});
                            // No page may point at an icon file that was never written.
                            database->removePageURLString(page, [completionHandler](auto) { completionHandler(); });
                        });
                });
            });
    });
}

// Records that an icon was rejected for a page, or lifts that mark. A private call changes the
// memory cache only, so the verdict does not reach the database.
void KRTFaviconProviderPersistenceController::setIconIsRejectedResource(bool isRejected, std::string pageURLString,
                                                                        std::string iconURLString, bool isPrivate,
                                                                        std::function<void()> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler();
        if (isPrivate) {
            privateCache_.setIsRejectedResource(isRejected, faviconKey(pageURLString), faviconKey(iconURLString));
            return completionHandler();
        }
        // Drops the database's success flag: the caller learns that the step is over, not whether
        // it worked.
        auto done = [completionHandler](bool) { completionHandler(); };
        if (isRejected) {
            faviconDatabase_->markRejectedIconAtPageURLString(faviconKey(pageURLString), faviconKey(iconURLString), done);
        } else {
            faviconDatabase_->markValidIconAtPageURLString(faviconKey(pageURLString), faviconKey(iconURLString), done);
        }
    });
}

// An answer of nullopt means that the store is not open, which callers can tell apart from a list
// without entries.
void KRTFaviconProviderPersistenceController::rejectedResourceInfosForPageURLString(
    std::string pageURLString, std::string iconURLString, bool includingPrivateData,
    std::function<void(std::optional<std::vector<KRTFaviconProviderIconInfo>>)> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler(std::nullopt);
        if (includingPrivateData) {
            auto infos = privateCache_.rejectedResourceInfosForPageURLString(faviconKey(pageURLString), faviconKey(iconURLString));
            // The two sources are not merged. If the private cache knows one rejection and the
            // database two, the caller gets the one; the database is asked only when the private
            // list is empty.
            if (!infos.empty()) return completionHandler(std::move(infos));
        }
        faviconDatabase_->rejectedResourceIconInfosForPageURLString(faviconKey(pageURLString), faviconKey(iconURLString),
                                                                    [completionHandler](auto infos) { completionHandler(infos); });
    });
}

// Lets a page use an icon that is addressed by its icon URL. Private links are settled in memory
// and answered within the same block; others wait for the database.
void KRTFaviconProviderPersistenceController::linkPageURLString(std::string pageURLString, std::string toIconURLString,
                                                                bool isPrivate, std::function<void(bool)> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler(false);
        if (isPrivate) return completionHandler(privateCache_.linkPageURLString(faviconKey(pageURLString), faviconKey(toIconURLString)));
        faviconDatabase_->linkPageURLString(faviconKey(pageURLString), faviconKey(toIconURLString),
                                            [this, self, completionHandler](bool success, std::optional<std::string> orphan) {
                                                internalQueue_->async([this, self, success, orphan, completionHandler] {
                                                    // A failed link changes nothing further here: the
                                                    // orphan is cleared only on success, and the caller
                                                    // gets the flag either way.
                                                    if (success) removeOrphan(orphan);
                                                    completionHandler(success);
                                                });
                                            });
    });
}

void KRTFaviconProviderPersistenceController::removeIconWithPageURLString(std::string pageURLString,
                                                                          std::function<void()> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler();
        // The call has no private flag, so the page is taken out of the private cache as well as
        // the database.
        privateCache_.removeImageDataForPageURLString(faviconKey(pageURLString));
        faviconDatabase_->removePageURLString(faviconKey(pageURLString), [this, self, completionHandler](auto orphan) {
            internalQueue_->async([this, self, orphan, completionHandler] {
                removeOrphan(orphan);
                completionHandler();
            });
        });
    });
}

void KRTFaviconProviderPersistenceController::removeAllIconsWithCompletionHandler(std::function<void()> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler();
        // Nobody waits for the private part; the completion handler is tied to the database and
        // the steps after it.
        privateCache_.removeAllImageDataWithCompletionHandler(nullptr);
        faviconDatabase_->removeAllPageURLStringsWithCompletionHandler([this, self, completionHandler] {
            internalQueue_->async([this, self, completionHandler] {
                // Records and files are cleared only after the database has dropped its pages. The
                // other way round, the database would for a while still name UUIDs whose files
                // were gone.
                if (recordsCache_) recordsCache_->removeAllRecords();
                if (faviconDiskCache_) faviconDiskCache_->reset();
                completionHandler();
            });
        });
    });
}

// Removes the stored pages that are not in the given list, then the records and files of the icons
// left without a page. The private cache is not touched. An empty list removes every stored page.
void KRTFaviconProviderPersistenceController::removeIconsWithURLStringsNotFoundIn(std::vector<std::string> pageURLStringsToKeep,
                                                                                  std::function<void()> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler();
        std::set<std::string> kept;
        // The list is converted to key form first, because the strings fetched from the database
        // are compared with it as they are.
        for (const auto& page : pageURLStringsToKeep) kept.insert(faviconKey(page));
        faviconDatabase_->fetchAllKnownPageURLStringsWithCompletionHandler([this, self, kept, completionHandler](auto stored) {
            internalQueue_->async([this, self, kept, stored, completionHandler] {
                // The store may have closed while the pages were being fetched, and
                // faviconDatabase_ is dereferenced again below.
                if (!isOpen()) return completionHandler();
                std::set<std::string> doomed;
                // Keeping {a, b} with {b, c} stored dooms only c. An entry such as a, which is
                // kept but not stored, has no effect.
                for (const auto& page : stored)
                    if (!kept.count(page)) doomed.insert(page);
                if (doomed.empty()) return completionHandler();
                faviconDatabase_->removePageURLStrings(doomed, [this, self, completionHandler](auto orphans) {
                    internalQueue_->async([this, self, orphans, completionHandler] {
                        const std::vector<std::string> uuids(orphans.begin(), orphans.end());
                        if (recordsCache_) recordsCache_->removeRecordForIconUUIDs(uuids);
                        // With no orphans there are no files to delete, so the caller is answered
                        // directly. Otherwise the disk cache calls the handler once it is done
                        // with the files.
                        if (!faviconDiskCache_ || uuids.empty()) return completionHandler();
                        faviconDiskCache_->removeEntriesForKeyStrings(uuids, completionHandler);
                    });
                });
            });
        });
    });
}

// Purges icon files whose UUID the database does not know. It tests the two stores instead of
// isOpen(), so it can also run while an open is still in progress. The completion handler may be
// empty.
void KRTFaviconProviderPersistenceController::removeIconFilesNotReferencedInDatabaseWithCompletionHandler(
    std::function<void()> completionHandler) {
    internalQueue_->async([this, self = shared_from_this(), completionHandler] {
        // Without a store there is nothing to remove, and whoever waits goes on.
        if (!faviconDatabase_ || !faviconDiskCache_) return completionHandler ? completionHandler() : void();
        // This reference serves as an identity check later: if the member no longer points to the
        // same cache, the one this purge was meant for has been dropped or replaced.
        auto diskCache = faviconDiskCache_;
        faviconDatabase_->fetchAllIconUUIDsWithCompletionHandler([this, self, diskCache, completionHandler](auto uuids) {
            internalQueue_->async([this, self, diskCache, uuids, completionHandler] {
                // An icon file cache closed meanwhile (termination drops it here, on this queue)
                // drops the purge and would never answer it: whoever waits, set-up among them,
                // goes on. One still ours queues the purge before it can be closed, and so answers.
                if (faviconDiskCache_ != diskCache || diskCache->isTerminating())
                    return completionHandler ? completionHandler() : void();
                // The fetched UUIDs are the ones to keep; whatever else the cache holds is
                // removed.
                diskCache->removeEntriesForKeyStringsNotIncludedIn(uuids, completionHandler);
            });
        });
    });
}

// Finds a page's image: private bytes first if asked for, then the database for the UUID, then the
// disk cache for the file. A database entry whose file is missing is removed on the way.
void KRTFaviconProviderPersistenceController::iconForPageURLString(std::string pageURLString, bool includingPrivateData,
                                                                   ImageHandler completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler(nullptr);
        if (includingPrivateData) {
            // Private bytes that cannot be decoded do not end the lookup; it goes on to the
            // database as if there were none.
            if (auto data = privateCache_.imageDataForPageURLString(faviconKey(pageURLString)))
                if (auto image = outside::imaging::Image::withData(*data)) return completionHandler(image);
        }
        faviconDatabase_->iconInfoForPageURLString(faviconKey(pageURLString), [this, self, completionHandler](IconInfo info) {
            internalQueue_->async([this, self, info, completionHandler] {
                // A close may have run between the database's answer and this block, so the state
                // is tested again before the file lookup.
                if (!isOpen()) return completionHandler(nullptr);
                iconForIconInfo(info, completionHandler);
            });
        });
    });
}

// Works like iconForPageURLString(), but starts from the icon's own URL, so no page has to be
// known.
void KRTFaviconProviderPersistenceController::iconForIconURLString(std::string iconURLString, bool includingPrivateData,
                                                                   ImageHandler completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler(nullptr);
        if (includingPrivateData) {
            if (auto data = privateCache_.imageDataForIconURLString(faviconKey(iconURLString)))
                if (auto image = outside::imaging::Image::withData(*data)) return completionHandler(image);
        }
        faviconDatabase_->iconInfoForIconURLString(faviconKey(iconURLString), [this, self, completionHandler](IconInfo info) {
            internalQueue_->async([this, self, info, completionHandler] {
                if (!isOpen()) return completionHandler(nullptr);
                iconForIconInfo(info, completionHandler);
            });
        });
    });
}

// Returns the description of a page's icon without loading the image. recordsCache_ is not
// consulted, because it is searched by icon URL and only the page is known here.
void KRTFaviconProviderPersistenceController::iconInfoForPageURLString(std::string pageURLString, bool includingPrivateData,
                                                                       std::function<void(IconInfo)> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler(std::nullopt);
        if (includingPrivateData) {
            if (auto info = privateCache_.imageInfoForPageURLString(faviconKey(pageURLString))) return completionHandler(info);
        }
        faviconDatabase_->iconInfoForPageURLString(faviconKey(pageURLString), [this, self, completionHandler](IconInfo info) {
            internalQueue_->async([this, self, info, completionHandler] {
                if (!isOpen()) return completionHandler(std::nullopt);
                // The result is remembered under the icon URL, which lets a later
                // iconInfoForIconURLString() answer without the database. An info without a UUID
                // is passed on but not recorded, since the record needs one.
                if (info && info->UUIDString() && recordsCache_)
                    recordsCache_->setDateAdded(info->dateAdded(), faviconKey(info->iconURLString()), *info->UUIDString(),
                                                info->size(), info->hasGeneratedResolutions());
                completionHandler(info);
            });
        });
    });
}

// Asks the sources from nearest to farthest: private cache if requested, records in memory, then
// the database. Changes made through this class must therefore keep recordsCache_ in step, or old
// records would hide what the database holds.
void KRTFaviconProviderPersistenceController::iconInfoForIconURLString(std::string iconURLString, bool includingPrivateData,
                                                                       std::function<void(IconInfo)> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler(std::nullopt);
        const auto icon = faviconKey(iconURLString);
        if (includingPrivateData) {
            if (auto info = privateCache_.imageInfoForIconURLString(icon)) return completionHandler(info);
        }
        if (recordsCache_) {
            if (auto info = recordsCache_->iconInfoForURLString(icon)) return completionHandler(info);
        }
        faviconDatabase_->iconInfoForIconURLString(icon, [this, self, icon, completionHandler](IconInfo info) {
            internalQueue_->async([this, self, icon, info, completionHandler] {
                if (!isOpen()) return completionHandler(std::nullopt);
                // Only a hit is recorded. An icon URL that the database does not know is asked for
                // again on the next call.
                if (info && info->UUIDString() && recordsCache_)
                    recordsCache_->setDateAdded(info->dateAdded(), icon, *info->UUIDString(), info->size(),
                                                info->hasGeneratedResolutions());
                completionHandler(info);
            });
        });
    });
}

// Tries several spellings of a page URL and reports the one that matched together with its image.
// The returned page can thus differ from the one passed in.
void KRTFaviconProviderPersistenceController::firstIconForVariantsOfPageURLString(
    std::string pageURLString, bool includingPrivateData,
    std::function<void(std::optional<std::string>, outside::imaging::ImagePtr)> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen()) return completionHandler(std::nullopt, nullptr);
        const auto variants = lumora_urlStringVariantsForFaviconDatabase(pageURLString);
        if (includingPrivateData) {
            std::string matched;
            // The matched spelling is handed out only if the private bytes also decode; otherwise
            // the database does its own matching over the same variants.
            if (auto data = privateCache_.firstImageDataMatchingPageURLStringIn(variants, &matched))
                if (auto image = outside::imaging::Image::withData(*data)) return completionHandler(matched, image);
        }
        faviconDatabase_->firstIconUUIDMatchingPageURLStringIn(
            variants, [this, self, completionHandler](std::optional<std::string> page, std::optional<std::string> uuid) {
                internalQueue_->async([this, self, page, uuid, completionHandler] {
                    if (!isOpen()) return completionHandler(std::nullopt, nullptr);
                    // A missing file is not repaired here: the page's own lookup does that.
                    iconForIconUUID(uuid, [this, self, page, completionHandler](std::optional<fs::path> url) {
                        // If no file or UUID was found, the image is null while the page may still
                        // be set, so callers must test the two separately.
                        completionHandler(page, imageFromURL(url));
                    });
                });
            });
    });
}

// Finds a site's icon by its domain alone, matching likely icon URLs built from the domain rather
// than page URLs.
void KRTFaviconProviderPersistenceController::firstIconForVariantsOfDomainString(std::string domain, bool,
                                                                                 ImageHandler completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        // An empty domain is answered with null before any variants are built from it.
        if (!isOpen() || domain.empty()) return completionHandler(nullptr);
        faviconDatabase_->firstIconInfoMatchingIconURLStringIn(
            lumora_domainFaviconURLStringVariantsForFaviconDatabase(domain), [this, self, completionHandler](IconInfo info) {
                internalQueue_->async([this, self, info, completionHandler] {
                    if (!isOpen()) return completionHandler(nullptr);
                    // A missing file is not repaired here: the lookups of its pages do that.
                    iconForIconUUID(info ? info->UUIDString() : std::nullopt,
                                    [this, self, completionHandler](std::optional<fs::path> url) { completionHandler(imageFromURL(url)); });
                });
            });
    });
}

// Lists the known pages of a domain. A closed store or an empty domain gives nullopt, whereas a
// domain without known pages gives an empty list.
void KRTFaviconProviderPersistenceController::pageURLStringsPrefixedWithVariantsOfDomainString(
    std::string domain, bool includingPrivateData, std::function<void(std::optional<std::vector<std::string>>)> completionHandler) {
    internalQueue_->async([=, this, self = shared_from_this()] {
        if (!isOpen() || domain.empty()) return completionHandler(std::nullopt);
        const auto prefixes = lumora_domainURLStringPrefixVariantsForFaviconDatabase(domain);
        // The set merges both sources, drops duplicates and sorts the result: private {b} and
        // stored {a, b} give {a, b}.
        std::set<std::string> found;
        if (includingPrivateData)
            for (auto& page : privateCache_.pageURLStringsWithPrefixesIn(prefixes)) found.insert(std::move(page));
        // There is no hop back to the internal queue here, because the callback uses only its
        // captured set and no members. The handler therefore runs wherever the database delivers
        // its answer.
        faviconDatabase_->fetchPageURLStringsWithPrefixesIn(prefixes, [found, completionHandler](std::vector<std::string> pages) mutable {
            found.insert(pages.begin(), pages.end());
            completionHandler(std::vector<std::string>(found.begin(), found.end()));
        });
    });
}
