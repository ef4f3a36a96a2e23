// Accepting a shared tab group, from a share link with its invitation token or from share
// metadata already read: the share is accepted, its zone fetched from the shared database, the
// tab group placed in the chosen profile and this participant's own records of it (where it is
// kept, which tab was selected, read states) saved in the private main zone. A share the user
// made only has its zone synced down. Nothing of the other account is written before the
// server accepted.
#include <cctype>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarksError.h"
#include "Outside/Nimbra/QSError.h"

using outside::dispatch::Queue;
using outside::log::Hashed;
using outside::log::Pub;

namespace {

// A share link is outside input: one line of printable text with a scheme, of bounded length.
bool isAcceptableShareURL(const std::string& url) {
    // The length test is strict, so a link of exactly the maximum length still passes. The empty
    // link is refused here, before the searches below.
    if (url.empty() || url.size() > kCloudTabGroupMaximumShareURLLength) return false;
    for (unsigned char c : url) {
        // Bytes are read as unsigned, so those of 0x80 and above (UTF-8 sequences, for one) count
        // as too high instead of turning negative and passing as small numbers. What remains is
        // '!' (0x21) to '~' (0x7e): spaces, line breaks and the DEL character 0x7f are refused.
        if (c <= 0x20 || c >= 0x7f) return false;
    }
    const auto scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) return false;
    for (std::size_t i = 0; i < scheme; ++i) {
        const char c = url[i];
        // The cast is needed because std::isalnum is undefined for negative values, and plain char
        // may be signed. Besides letters and digits, only the three marks that URL schemes allow
        // are let through.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return scheme + 3 < url.size();
}

}  // namespace

// Entry point for a link. It moves to the main queue, then waits its turn in the operation queue;
// the work itself is in _acceptShareForURL. The caller gets result 4 with neither share nor error
// when the coordinator has gone away in the meantime, so a completion arrives in that case too.
void CloudTabGroupSyncCoordinator::acceptShareForURL(std::string url, std::optional<outside::Data> invitationTokenData, QSOperationGroup group,
                                                     ShareCompletion completion) {
    // The block holds the coordinator weakly, so a waiting request does not keep it alive. The
    // arguments are moved into the block because it runs after this method has returned.
    Queue::main()->async([weak = weak_from_this(), url = std::move(url), token = std::move(invitationTokenData), group = std::move(group),
                          completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        // The coordinator is looked up again inside the operation, since it may disappear between
        // queueing and running. The arguments are copied into this inner block, not moved.
        self->_enqueueOperation(group, [weak, url, token, group, completion](std::function<void()> finished) {
            auto inner = weak.lock();
            if (!inner) {
                completion(4, std::nullopt, std::nullopt);
                // The operation has to be reported finished on this path as well, or the queue
                // would be left waiting for one that will do nothing more.
                return finished();
            }
            // The end of the operation hangs on this completion: each path through the methods
            // below has to call it exactly once. A path that forgot it would leave the operation
            // open, and one that called it twice would finish it twice. The caller is answered
            // first, then the operation ends.
            inner->_acceptShareForURL(url, token, group, [completion, finished](std::uint64_t result, std::optional<QSRecord> share, Err error) {
                completion(result, std::move(share), std::move(error));
                finished();
            });
        });
    });
}

// Entry point for metadata that was already read. It queues like the link variant, but the caller
// can name a profile here, while a share accepted from a link goes on without one and so lands
// under the root folder.
void CloudTabGroupSyncCoordinator::acceptTabGroupShareForShareMetadata(QSShareMetadata metadata, std::optional<std::string> profileIdentifier,
                                                                       QSOperationGroup group, ShareCompletion completion) {
    Queue::main()->async([weak = weak_from_this(), metadata = std::move(metadata), profile = std::move(profileIdentifier), group = std::move(group),
                          completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        self->_enqueueOperation(group, [weak, metadata, profile, group, completion](std::function<void()> finished) {
            auto inner = weak.lock();
            if (!inner) {
                completion(4, std::nullopt, std::nullopt);
                return finished();
            }
            inner->_acceptTabGroupShareForShareMetadata(metadata, profile, group,
                                                        [completion, finished](std::uint64_t result, std::optional<QSRecord> share, Err error) {
                                                            completion(result, std::move(share), std::move(error));
                                                            finished();
                                                        });
        });
    });
}

// Runs inside a queued operation. It checks the link and token, asks the server for the share's
// metadata and, back on the main queue, hands that metadata to the same method the metadata entry
// point uses. From there on both ways of accepting are one.
void CloudTabGroupSyncCoordinator::_acceptShareForURL(const std::string& url, const std::optional<outside::Data>& token, const QSOperationGroup& group,
                                                      ShareCompletion completion) {
    auto& log = _log();
    log.notice("Attempting to accept share for shareURL {} with {}", {Hashed(url), Pub(group.name)});
    // Used for failures before a collection has been prepared, hence the null collection.
    // _didFailToSyncWithError supplies the result number, and the inner completion only adds the
    // empty share that a ShareCompletion expects.
    auto failed = [weak = weak_from_this(), group, completion](const outside::Error& error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        self->_didFailToSyncWithError(error, nullptr, group, [completion](std::uint64_t r, Err e) { completion(r, std::nullopt, std::move(e)); });
    };
    // A missing token is fine, as a link can come without one. A token that is present but empty
    // is refused, and so is one over the limit; one of exactly the maximum length passes.
    if (!isAcceptableShareURL(url) || (token && (token->empty() || token->size() > kCloudTabGroupMaximumInvitationTokenLength))) {
        // Nothing is asked of the server for a link or token that cannot be one.
        log.error("Failed to fetch QSShareMetadata record for URL {} with {}", {Hashed(url), Pub(group.name)});
        return failed(outside::Error(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::InvalidArguments)));
    }
    bookmarkStore_->fetchShareMetadataWithURL(url, token, group,
                                              [weak = weak_from_this(), group, completion, failed](std::string fetchedURL, std::optional<QSShareMetadata> metadata,
                                                                                                   Err error) {
                                                  // The answer is taken back to the main queue before
                                                  // the coordinator is touched, because its state,
                                                  // such as the chosen profile's record ID, is read
                                                  // and changed there without a lock.
                                                  Queue::main()->async([weak, group, completion, failed, fetchedURL, metadata, error] {
                                                      auto self = weak.lock();
                                                      if (!self) return completion(4, std::nullopt, std::nullopt);
                                                      // The metadata decides here, not the error. When it
                                                      // is missing and no error came with it, UnknownItem
                                                      // stands in, so that the caller still gets a reason.
                                                      if (!metadata) {
                                                          self->_log().error("Failed to fetch QSShareMetadata record for URL {} with {}",
                                                                             {Hashed(fetchedURL), Pub(group.name)});
                                                          return failed(error.value_or(outside::Error(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::UnknownItem))));
                                                      }
                                                      self->_log().info("Did fetch share metadata for shareURL {}, {} with {}",
                                                                        {Hashed(fetchedURL), Hashed(metadata->zoneID.description()), Pub(group.name)});
                                                      // The captured metadata is constant in this block,
                                                      // so a copy is made to fill in the URL. Later steps
                                                      // log the metadata's own URL, which would otherwise
                                                      // be empty for this share.
                                                      QSShareMetadata withURL = *metadata;
                                                      if (withURL.url.empty()) withURL.url = fetchedURL;
                                                      // Already running: not queued again.
                                                      self->_acceptTabGroupShareForShareMetadata(withURL, std::nullopt, group, completion);
                                                  });
                                              });
}

// First of two overloads: it gets the collection ready and passes it to the second. It does not
// queue itself, so it must be called from within an operation that is already running.
void CloudTabGroupSyncCoordinator::_acceptTabGroupShareForShareMetadata(const QSShareMetadata& metadata, const std::optional<std::string>& profileIdentifier,
                                                                        const QSOperationGroup& group, ShareCompletion completion) {
    _prepareForSyncingWithOperationGroup(group, [weak = weak_from_this(), metadata, profileIdentifier, group, completion](std::uint64_t result,
                                                                                                                       CollectionRef collection, Err error) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        // A result other than 0 means there is no collection to work with. It goes to the caller
        // as it came, without passing through _didFailToSyncWithError.
        if (result != 0) return completion(result, std::nullopt, std::move(error));
        // Set before the two cases below part, so it is set for the user's own share as well, and
        // before the server has answered.
        collection->setHasSharedTabGroups(true);
        self->_acceptTabGroupShareForShareMetadata(metadata, profileIdentifier, collection, group, completion);
    });
}

// The zone decides the course. A zone in the private database is the user's own and is only synced
// down; for another one the share is accepted and its zone then fetched from the shared database.
// In the second case acceptedTabGroupParentProfileRecordID_ is set from just before the request
// until the sync down has ended, so an exit added in between has to clear it, which failWith does.
void CloudTabGroupSyncCoordinator::_acceptTabGroupShareForShareMetadata(const QSShareMetadata& metadata, const std::optional<std::string>& profileIdentifier,
                                                                        const CollectionRef& collection, const QSOperationGroup& group,
                                                                        ShareCompletion completion) {
    auto& log = _log();
    const QSRecordZoneID zone = metadata.zoneID;
    // Taken before any server work, so the time spent accepting and fetching counts towards the
    // age that _sendRecentAcceptanceNoticeIfNeeded tests. A slow acceptance may therefore bring no
    // notice.
    const outside::Date acceptanceDate = outside::dispatch::wallNow();
    // Shared by the failure paths of both cases. The second argument is the collection once a sync
    // down has worked on it, and null when the acceptance itself was refused.
    auto failWith = [weak = weak_from_this(), group, completion](const outside::Error& error, const CollectionRef& withCollection) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        // Not kept after a failure: every shared tab group record fetched later would be moved
        // into the profile chosen for this one, also those the participant filed elsewhere.
        self->acceptedTabGroupParentProfileRecordID_.reset();
        self->_didFailToSyncWithError(error, withCollection, group, [completion](std::uint64_t r, Err e) { completion(r, std::nullopt, std::move(e)); });
    };

    if (lumora_isInPrivateDatabase(zone)) {
        // The user's own share: only its zone is synced down.
        std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration> configurations;
        // With a stored change token the fetch can continue from where the last one stopped.
        // Without one the zone gets no entry in the map at all, instead of an entry with an empty
        // token.
        if (auto token = collection->lastServerChangeTokenForRecordZoneID(zone)) configurations[zone].previousServerChangeToken = *token;
        log.notice("Attempted to accept share in zoneID: {} even though it was created by this user, syncing down the zone instead with {}",
                   {Pub(zone.description()), Pub(group.name)});
        // Preparation comes directly before the fetch, here and in _syncDownAcceptedShare; a new
        // sync down added to this class should keep the pair together.
        _prepareForSyncDownInOperationGroup(group);
        return _performSyncDownForRecordZoneIDs(
            {zone}, configurations, bookmarkStore_->container()->privateCloudDatabase(), collection, group,
            [weak = weak_from_this(), zone, metadata, collection, group, acceptanceDate, completion, failWith](Err error) {
                auto self = weak.lock();
                if (!self) return completion(4, std::nullopt, std::nullopt);
                // Called before the error is looked at, because a failed sync down has to be
                // closed as well; the last argument tells the two apart.
                self->_didFinishSyncDownInCollection(*collection, group, !error);
                // The fetch told the observers it began; they learn it ended too, or the sync
                // debugger's sync-down event would stay open and be dropped by the next one.
                self->_notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishSyncDown, self.get());
                if (error) {
                    self->_log().error("Did fail to perform sync down of zone {} shared by this user; error: {} with {}",
                                       {Pub(zone.description()), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                    return failWith(*error, collection);
                }
                // The answer is the metadata's share, whether or not the tab group is here; metadata
                // that came without one (from a connection) answers with the share the tab group keeps.
                std::optional<QSRecord> share = metadata.share;
                // The tab group is found in two steps: the zone gives the name of its root record,
                // and that name is the server ID of the bookmark. If either step finds nothing,
                // there is no notice, but the sync still counts as successful.
                if (auto root = self->bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(zone)) {
                    if (auto tabGroup = collection->bookmarkWithServerID(*root, true)) {
                        self->_sendRecentAcceptanceNoticeIfNeeded(tabGroup, *collection, acceptanceDate);
                        if (!share) share = self->_cachedShareRecordOfBookmark(tabGroup, *collection);
                    }
                }
                self->_log().notice("Successfully performed sync down for zone {} shared by this user with {}", {Pub(zone.description()), Pub(group.name)});
                self->_didFinishSyncingWithResult(0, std::nullopt, group, [completion, share](std::uint64_t r, Err e) { completion(r, share, std::move(e)); });
            });
    }

    // Has to be set before the sync down starts, because the fetched tab group record is placed by
    // it as it is applied. It holds a value from here on, since the lookup falls back to the root
    // folder; the log line below relies on that when it dereferences it.
    acceptedTabGroupParentProfileRecordID_ = _profileRecordIDForProfileWithIdentifier(profileIdentifier, *collection, group);
    log.notice("Will begin accepting tab group share with zoneID: {} for shareURL: {} as child of recordID {} with {}",
               {Pub(zone.description()), Hashed(metadata.url), Pub(acceptedTabGroupParentProfileRecordID_->description()), Pub(group.name)});
    // The callback hands back the metadata that was asked about, along with the share record if
    // the server sent one. The steps that follow use this returned metadata.
    bookmarkStore_->acceptSkyledgerShareWithMetadata(
        metadata, group,
        [weak = weak_from_this(), collection, group, acceptanceDate, completion, failWith](QSShareMetadata asked, std::optional<QSRecord> accepted, Err error) {
            Queue::main()->async([weak, collection, group, acceptanceDate, completion, failWith, asked, accepted, error] {
                auto self = weak.lock();
                if (!self) return completion(4, std::nullopt, std::nullopt);
                auto& innerLog = self->_log();
                if (error) {
                    innerLog.error("Failed to fetch accept share with zoneID {} for metadata {}; error: {} with {}",
                                   {Pub(asked.zoneID.description()), Hashed(asked.url), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                    // No sync down has begun at this point, so no collection is handed on with the
                    // failure.
                    return failWith(*error, nullptr);
                }
                innerLog.notice("Successfully accepted share with zoneID {} for shareURL: {} with {}",
                                {Pub(asked.zoneID.description()), Hashed(asked.url), Pub(group.name)});
                // The accepted share comes with the acceptance. A server may send none; passing
                // none on would complete a successful acceptance without its share, and the
                // caller could not show or manage the share it just accepted, so it is then read
                // from the shared database. The share is accepted either way, so a failed read
                // does not fail the acceptance: the zone's own fetch brings the share too.
                if (accepted) return self->_syncDownAcceptedShare(asked, accepted, asked.url, collection, group, acceptanceDate, completion, failWith);
                // The share record lives in the zone it shares, so its ID can be put together from
                // the metadata alone.
                const QSRecordID shareID(asked.shareRecordName, asked.zoneID);
                // In the callback below the name "accepted" changes its meaning: it is the share's
                // metadata there, while the record that was read is called "share".
                self->bookmarkStore_->fetchRecordWithID(
                    shareID, self->bookmarkStore_->container()->sharedCloudDatabase(), group,
                    [weak, collection, group, acceptanceDate, completion, failWith, asked, accepted = asked](std::optional<QSRecord> share,
                                                                                                                  std::optional<QSRecordID>, Err shareError) {
                        Queue::main()->async([weak, collection, group, acceptanceDate, completion, failWith, asked, accepted, share, shareError] {
                            auto again = weak.lock();
                            if (!again) return completion(4, std::nullopt, std::nullopt);
                            // There is deliberately no return here: the share goes on empty, and
                            // _didSyncDownAcceptedShare fills it from the tab group's sync data if
                            // it can.
                            if (!share) {
                                again->_log().error("Could not read the accepted share of zone {}; error: {} with {}",
                                                    {Pub(accepted.zoneID.description()), Pub(lumora_errors::privacyPreservingDescription(shareError)),
                                                     Pub(group.name)});
                            }
                            again->_syncDownAcceptedShare(accepted, share, asked.url, collection, group, acceptanceDate, completion, failWith);
                        });
                    });
            });
        });
}

// Fetches the zone of a share the server has accepted. The configuration map is empty, so no
// earlier change token is used, unlike for the user's own share. The chosen profile must still be
// set while this runs; failWith clears it after an error and _didSyncDownAcceptedShare after
// success.
void CloudTabGroupSyncCoordinator::_syncDownAcceptedShare(const QSShareMetadata& accepted, const std::optional<QSRecord>& share, const std::string& url,
                                                          const CollectionRef& collection, const QSOperationGroup& group, outside::Date acceptanceDate,
                                                          ShareCompletion completion, std::function<void(const outside::Error&, const CollectionRef&)> failWith) {
    const QSRecordZoneID zone = accepted.zoneID;
    _log().notice("Will perform sync down of zone {} with {}", {Pub(zone.description()), Pub(group.name)});
    _prepareForSyncDownInOperationGroup(group);
    _performSyncDownForRecordZoneIDs(
        {zone}, {}, bookmarkStore_->container()->sharedCloudDatabase(), collection, group,
        [weak = weak_from_this(), collection, group, acceptanceDate, completion, failWith, accepted, share, url](Err syncError) {
            auto again = weak.lock();
            if (!again) return completion(4, std::nullopt, std::nullopt);
            // Closes the sync down in either outcome, before the error is handled, so that a
            // failed fetch does not leave it open.
            again->_didFinishSyncDownInCollection(*collection, group, !syncError);
            // As for one's own share: the observers learn the fetch they were told of ended.
            again->_notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishSyncDown, again.get());
            if (syncError) {
                again->_log().error("Did fail to perform sync down of zone {} for shareURL {} with {}",
                                    {Pub(accepted.zoneID.description()), Hashed(url), Pub(group.name)});
                return failWith(*syncError, collection);
            }
            again->_log().notice("Successfully performed sync down for zone {} of shareURL {} with {}",
                                 {Pub(accepted.zoneID.description()), Hashed(url), Pub(group.name)});
            again->_didSyncDownAcceptedShare(accepted, share, collection, group, acceptanceDate, completion);
        });
}

// Last stage for a share from someone else. The order matters: the position and the read states
// are written to the local sync data first, because the private participant records saved at the
// end are built from that data. Saved earlier, they would carry the old state.
void CloudTabGroupSyncCoordinator::_didSyncDownAcceptedShare(const QSShareMetadata& accepted, std::optional<QSRecord> share, const CollectionRef& collection,
                                                             const QSOperationGroup& group, outside::Date acceptanceDate, ShareCompletion completion) {
    auto& log = _log();
    // The counterpart of the reset in failWith. It comes before the lookup, so the choice is also
    // gone when the tab group turns out to be missing.
    acceptedTabGroupParentProfileRecordID_.reset();
    const auto root = bookmarkStore_->rootRecordNameForSecondaryRecordZoneID(accepted.zoneID);
    // A zone without a known root record and a root record without a bookmark both give null. Here
    // that is a failure, whereas for the user's own share the sync still succeeds.
    auto tabGroup = root ? collection->bookmarkWithServerID(*root, true) : nullptr;
    if (!tabGroup) {
        log.error("Root tab group record is missing in the shared tab group zone after sync down probably because the MinimumAPIVersion is not supported "
                  "in zone {} for shareURL {} with {}",
                  {Pub(accepted.zoneID.description()), Hashed(accepted.url), Pub(group.name)});
        // The failure is reported directly, not through failWith, because the chosen profile has
        // already been cleared above.
        return _didFailToSyncWithError(outside::Error(KRTCloudBookmarksErrorDomain, kErrorAcceptedTabGroupMissing), collection, group,
                                       [completion](std::uint64_t r, Err e) { completion(r, std::nullopt, std::move(e)); });
    }
    // The share may still be empty after this, if none is in the sync data. The acceptance then
    // completes with result 0 and no share, so callers must not take a share for granted on
    // success.
    if (!share) share = _cachedShareRecordOfBookmark(tabGroup, *collection);
    // Its record placed it in the chosen profile as it was applied; that position is this
    // participant's own: marked modified (its generation raised for this device), saved, and
    // logged as a change so that it goes up (in its extras).
    {
        auto bytes = collection->accessor().copySyncDataWithItem(tabGroup);
        // Missing and unreadable sync data are treated alike: both start from an empty object, so
        // the placement can still be recorded.
        auto syncData = (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
        // A position that came with the applied record is kept; a new one is made only when there
        // is none, since there would otherwise be nothing to mark as modified.
        if (!syncData.position()) syncData.setPosition(_generateSyncPositionForBookmark(tabGroup, *collection));
        collection->markAttributesAsModified(QNBookmarkSyncModifiedAttributePosition, tabGroup, syncData);
        // The change is logged only if the save succeeded, as the right side is not evaluated
        // otherwise. A failure of either is logged and the acceptance goes on. The sync data is
        // moved away here and must not be used afterwards.
        if (!collection->saveBookmark(tabGroup, std::move(syncData), {}) ||
            !collection->accessor().generateModificationChangeForItem(tabGroup, QNBookmarkSyncModifiedAttributePosition)) {
            log.error("Failed to mark the placement of accepted tab group {} as modified with {}", {Pub(*root), Pub(group.name)});
        }
    }
    // The tabs that came with the group are not news to someone who has just joined. This has to
    // precede the save below, which takes each read status from the generation raised here.
    _markChildrenInFolderAsRead(tabGroup, *collection);
    _sendRecentAcceptanceNoticeIfNeeded(tabGroup, *collection, acceptanceDate);
    _notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidBeginSyncUp, this);
    // The error is left out on purpose of what the caller sees: the share is accepted and its zone
    // is here, so the result is 0 even if the private records could not be saved. The save method
    // logs that failure itself.
    _savePrivateParticipantRecordsForAcceptedSharedTabGroup(tabGroup, collection, group, [weak = weak_from_this(), share, group, completion](Err) {
        auto self = weak.lock();
        if (!self) return completion(4, std::nullopt, std::nullopt);
        self->_notifyObservers(&CloudTabGroupSyncCoordinatorObserving::syncCoordinatorDidFinishSyncUp, self.get());
        self->_didFinishSyncingWithResult(0, std::nullopt, group, [completion, share](std::uint64_t r, Err e) { completion(r, share, std::move(e)); });
    });
}

// Tells the delegate about an acceptance, for the user's own shares as well as for others,
// provided it is recent enough.
void CloudTabGroupSyncCoordinator::_sendRecentAcceptanceNoticeIfNeeded(const QNBookmarkItemRef& tabGroup, FoliosetCollection& collection,
                                                                       outside::Date acceptanceDate) {
    // At exactly the threshold the notice is no longer sent. The age comes from the wall clock, so
    // if the clock is set back in between, the age is negative and counts as recent.
    if (outside::dispatch::wallNow().secondsSince(acceptanceDate) >= static_cast<double>(thresholdForRecentlyAcceptedShare.count())) return;
    auto delegate = this->delegate();
    if (!delegate) return;
    // An item without a UUID is reported with an empty string, which the delegate has to be ready
    // for.
    delegate->cloudTabGroupSyncCoordinatorDidFetchRecentlyAcceptedSharedTabGroupWithUUID(*this, collection.accessor().copyUUIDWithItem(tabGroup).value_or(""),
                                                                                       acceptanceDate);
}

// Turns a profile's UUID into the record ID used as parent for the accepted tab group. It cannot
// fail: an identifier that is missing, unknown or not that of a profile leads to the root folder,
// so a wrong choice of profile does not stop the acceptance.
QSRecordID CloudTabGroupSyncCoordinator::_profileRecordIDForProfileWithIdentifier(const std::optional<std::string>& identifier,
                                                                                  FoliosetCollection& collection, const QSOperationGroup& group) {
    auto& log = _log();
    if (!identifier || identifier->empty() || *identifier == KRTDefaultProfileIdentifier) {
        log.info("No named profile specified, using root folder with {}", {Pub(group.name)});
        return _makeRootRecordID();
    }
    const auto& accessor = collection.accessor();
    auto profile = collection.bookmarkWithUUID(*identifier);
    if (!profile) {
        log.error("Unknown bookmark with UUID {}, {}", {Pub(*identifier), Pub(group.name)});
        return _makeRootRecordID();
    }
    // Whether the item is a folder is settled first, because the folder type asked for next only
    // has meaning for folders.
    if (accessor.itemTypeWithItem(profile) != 1) {
        log.error("Bookmark with UUID {} is not a folder, {}", {Pub(*identifier), Pub(group.name)});
        return _makeRootRecordID();
    }
    if (accessor.folderTypeWithFolder(profile) != QNProfileFolderSubtype) {
        log.error("Bookmark with UUID {} is not a profile, {}", {Pub(*identifier), Pub(group.name)});
        return _makeRootRecordID();
    }
    // The stored record is preferred to the bare server ID because its record ID carries the zone
    // too, which then needs no assumption.
    auto bytes = accessor.copySyncDataWithItem(profile);
    auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
    if (syncData && syncData->record()) {
        log.info("Found profile with recordID {} for UUID {}, {}", {Pub(syncData->record()->recordID().description()), Pub(*identifier), Pub(group.name)});
        return syncData->record()->recordID();
    }
    // With a server ID but no stored record, the ID is built on the assumption that the profile
    // belongs in the bookmarks zone. The record it names may not be on the server yet.
    if (auto serverID = accessor.copyServerIdWithItem(profile); serverID && !serverID->empty()) {
        QSRecordID id(*serverID, bookmarksRecordZoneID());
        log.error("Profile with UUID {} has not synced yet, using recordID {}, {}", {Pub(*identifier), Pub(id.description()), Pub(group.name)});
        return id;
    }
    log.error("Profile with UUID {} does not have a server ID, {}", {Pub(*identifier), Pub(group.name)});
    return _makeRootRecordID();
}

// Saves this participant's own records of the tab group through the batch saver that migration
// uses. That saver is given three things: a builder that makes the records for a bookmark ID, a
// merge handler for records the server already has, and a completion.
void CloudTabGroupSyncCoordinator::_savePrivateParticipantRecordsForAcceptedSharedTabGroup(const QNBookmarkItemRef& tabGroup, const CollectionRef& collection,
                                                                                           const QSOperationGroup& group, ErrorCompletion completion) {
    auto bytes = collection->accessor().copySyncDataWithItem(tabGroup);
    auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
    const std::string recordID = syncData && syncData->record() ? syncData->record()->recordID().description() : "(null)";
    _log().info("Will begin saving private participant records for accepted shared tab group with ID {} with {}", {Pub(recordID), Pub(group.name)});
    // Remembers which records have been overridden during this save. It is held by a shared
    // pointer because the handler may be copied, and each copy has to see the same set.
    auto handled = std::make_shared<std::set<QSRecordID>>();
    // The usual sync-up handler is still called in both outcomes below, for its effects and for
    // the success flag it may set. Its returned record is not used.
    auto standard = _syncUpMergeHandler(collection, group);
    // Records made here that the server already has: this device's placement and read states
    // go onto the server's copies.
    MigrationMergeHandler merge = [weak = weak_from_this(), handled, standard, collection](const QSRecord& local, const std::optional<QSRecord>& remote,
                                                                                          CloudBookmarkStoreMergeKind kind, bool& successful) -> std::optional<QSRecord> {
        auto self = weak.lock();
        if (!self || !remote) return std::nullopt;
        // A record is overridden once per save. If the same one conflicts again, nothing is
        // returned for it, which keeps two devices from overriding each other's copy in an endless
        // round.
        if (handled->contains(remote->recordID())) return std::nullopt;
        // The result starts as the server's record and only the fields named below are replaced,
        // so the others it holds stay as they are.
        QSRecord server = *remote;
        const std::string& type = local.recordType();
        const std::string device = self->cachedDeviceIdentifier_;
        // Carries over absence as well as values: if the local record has no LastSelectedTab, the
        // server's one is erased instead of surviving as a stale selection. The flag picks the
        // encrypted or the plain fields on both sides, so a value cannot move from one kind to the
        // other.
        auto copyKey = [&](const char* key, bool encrypted) {
            auto& from = encrypted ? local.encryptedValues() : local.values();
            auto& to = encrypted ? server.encryptedValues() : server.values();
            if (auto found = from.find(key); found != from.end()) {
                to.insert_or_assign(key, found->second);
            } else {
                to.erase(key);
            }
        };
        bool overriding = true;
        if (type == CloudTabGroupParticipantExtrasRecordType) {
            // Position is kept among the encrypted values and ParentFolder among the plain ones.
            // The two share one generation, ParentAndPosition, because a position only makes sense
            // within its parent; they have to be replaced together.
            copyKey("Position", true);
            copyKey("ParentFolder", false);
            // The generation is raised on the server's copy, so it counts on from what the server
            // has and not from the freshly made local record.
            lumora_incrementGeneration(server, device, "ParentAndPosition");
            copyKey("LastSelectedTab", false);
            lumora_incrementGeneration(server, device, "LastSelectedTab");
        } else if (type == CloudTabGroupParticipantPositionRecordType) {
            // This record type has no parent copied, so its position has a generation of its own,
            // under a different key than in the extras record.
            copyKey("Position", true);
            lumora_incrementGeneration(server, device, "Position");
            copyKey("LastSelectedTab", false);
            lumora_incrementGeneration(server, device, "LastSelectedTab");
        } else if (type == CloudTabGroupTabParticipantStatusRecordType) {
            const std::string& name = local.recordID().recordName;
            const std::string prefix = CloudTabGroupReadStatusRecordNamePrefix;
            // The record's name is the prefix followed by the tab's server ID; cutting off the
            // prefix gives the key for the lookup. A name without the prefix, or a tab no longer
            // in the collection, leads to the generation stored in the local record.
            auto tab = name.starts_with(prefix) ? collection->bookmarkWithServerID(name.substr(prefix.size()), true) : nullptr;
            if (tab) {
                // Raises the tab's generation in the collection. The sync data is read after this
                // call, not before, so that the raised value is the one that goes to the server.
                self->_markBookmarkAsRead(tab, *collection);
                auto bytes = collection->accessor().copySyncDataWithItem(tab);
                auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
                // Set, not incremented: the server's copy takes over exactly the generation this
                // device holds, so both agree after the save.
                lumora_setGeneration(server, syncData ? syncData->generationForKey("ReadStatus") : lumora_generationForKey(local, "ReadStatus"), "ReadStatus");
            } else {
                lumora_setGeneration(server, lumora_generationForKey(local, "ReadStatus"), "ReadStatus");
            }
        } else {
            // Other record types are left as the server has them, since there is no rule here for
            // which of their fields belong to this device.
            overriding = false;
        }
        if (overriding) {
            // Noted before the merged record is returned, so that a further conflict on it is
            // recognised by the test at the top.
            handled->insert(server.recordID());
            self->_log().error("Record {} of type {} already exist on the server despite being created during tab group share acceptance, overriding the "
                               "remote record with local data",
                               {Pub(server.recordID().description()), Pub(type)});
            standard(local, remote, kind, successful);
            return server;
        }
        self->_log().error("Record {} of type {} already exist on the server despite being created during tab group share acceptance, leaving remote record "
                           "unchanged",
                           {Pub(server.recordID().description()), Pub(type)});
        standard(local, remote, kind, successful);
        return std::nullopt;
    };
    // The queue starts with the accepted tab group alone, so the save is limited to this group and
    // does not touch the participant records of others.
    auto queue = std::make_shared<BookmarkIDQueue>(BookmarkIDQueue{tabGroup->localID});
    _saveNextMigrationRecordBatchWithBookmarkIDQueue(
        queue, collection, group,
        [weak = weak_from_this(), collection, group](std::int64_t bookmarkID) -> std::vector<QSRecord> {
            // If the coordinator is gone the builder gives no records, which lets the batch run
            // out without anything more to save.
            auto self = weak.lock();
            return self ? self->_privateParticipantRecordsForBookmarkID(bookmarkID, *collection, group) : std::vector<QSRecord>{};
        },
        merge,
        [weak = weak_from_this(), recordID, group, completion](Err error) {
            // The coordinator is needed only for logging. The completion is called outside this
            // block, so the caller hears of the end even when the coordinator no longer exists.
            if (auto self = weak.lock()) {
                if (error) {
                    self->_log().error("Did fail to save participant records in private record zone for newly accepted tab group with ID {}, error: {}, {}",
                                       {Pub(recordID), Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                } else {
                    self->_log().info("Did finish saving participant records in private record zone for newly accepted tab group with ID {}, {}",
                                      {Pub(recordID), Pub(group.name)});
                }
            }
            completion(error);
        });
}

// Makes the private records for one bookmark: the extras, a position record for devices without
// profiles where that is enabled, and a read status. An item that does not exist or has no
// configuration yields an empty list.
std::vector<QSRecord> CloudTabGroupSyncCoordinator::_privateParticipantRecordsForBookmarkID(std::int64_t bookmarkID, FoliosetCollection& collection,
                                                                                            const QSOperationGroup& /*group*/) {
    std::vector<QSRecord> out;
    const auto& accessor = collection.accessor();
    auto item = accessor.copyItemWithLocalID(bookmarkID, collection.database());
    auto configuration = item ? _configurationForBookmark(item, collection) : nullptr;
    if (!configuration) return out;
    // The records are built inside the update so that they and the sync data they come from are
    // kept or dropped together. The block works on its own copy and returns it to be stored.
    const bool updated = collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        const std::string serverID = accessor.copyServerIdWithItem(item).value_or("");
        CloudTabGroupParticipantBuild build;
        build.serverID = serverID;
        build.attributes = _syncingAttributesForBookmark(item, syncData, *configuration, collection);
        auto extras = CloudTabGroupParticipantExtrasRecordForTabGroup(syncData, build, bookmarksRecordZoneID());
        std::optional<QSRecord> position;
        // The older kind of record is only made alongside an extras record: an item that yields no
        // extras gets no position record either.
        if (extras && shouldCreateLegacyPreProfileRecordsForSharedTabGroups_) {
            // A copy, so that the changes made for older devices do not alter the attributes the
            // extras record was built from.
            auto legacyAttributes = build.attributes;
            // A group already at the root keeps its attributes as they are. One filed in a profile
            // needs a substitute, as devices without profiles could not show it under a parent
            // they do not know.
            if (accessor.parentLocalIDWithItem(item) != BookmarksRootID) {
                // Devices without profiles keep it among the top-level tab groups, first.
                QNBookmarkSyncData placed;
                // Before the first record of no parent: the top level, which the collection names so.
                placed.setPosition(collection.generatePositionBeforeFirstRecordInParentWithServerID(QNTopBookmarkListServerID));
                // Replaces the whole set of attributes, not just these two. Parent and position
                // have to change together, since the position was generated among the top-level
                // items and would mean nothing inside the profile.
                legacyAttributes = {{"ParentFolder", outside::Value(KRTCloudBookmarkListRecordNameTopBookmark)}, {"Position", placed.positionDictionary()}};
            }
            position = _tabGroupParticipantPositionRecordForBookmark(item, syncData, *configuration, 516, legacyAttributes, collection);
        }
        // Uses the generation stored in the sync data, so a tab marked as read just before is
        // described as read in its private record.
        auto readStatus = CloudTabGroupReadStatusRecordForTab(syncData, serverID, syncData.generationForKey("ReadStatus"), 0, 0, bookmarksRecordZoneID());
        // A record that was not made is an empty optional and is skipped, so the list holds
        // between zero and three records.
        for (auto* record : {&extras, &position, &readStatus}) {
            if (*record) out.push_back(**record);
        }
        return syncData;
    });
    // Records whose sync data could not be kept would be sent again as new ones next time.
    if (!updated) return {};
    return out;
}

// Reads the share record from the sync data cached for the item, without a request to the server.
// Empty when the sync data holds no share.
std::optional<QSRecord> CloudTabGroupSyncCoordinator::_cachedShareRecordOfBookmark(const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    std::optional<QSRecord> share;
    collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(item, [&](const QNBookmarkSyncData& syncData) { share = syncData.shareRecord(); });
    return share;
}

// Being read is expressed as a generation raised in this device's name, not as a flag, so repeated
// calls keep raising it.
void CloudTabGroupSyncCoordinator::_markBookmarkAsRead(const QNBookmarkItemRef& item, FoliosetCollection& collection) {
    const std::string device = collection.deviceIdentifier();
    collection.updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.incrementGenerationForKey("ReadStatus", device);
        return syncData;
    });
}

// Marks the direct children only; it does not go down into folders among them. The updates run in
// one transaction, so a group with many tabs does not need one for each.
void CloudTabGroupSyncCoordinator::_markChildrenInFolderAsRead(const QNBookmarkItemRef& folder, FoliosetCollection& collection) {
    const auto& accessor = collection.accessor();
    collection.performDatabaseUpdatesWithTransaction(
        [&] {
            // A folder whose children cannot be listed is treated as empty: nothing is marked and
            // the block still reports success.
            for (std::int64_t localID : accessor.copyLocalIDsInFolderWithLocalID(folder->localID, collection.database()).value_or(std::vector<std::int64_t>{})) {
                // An ID whose item can no longer be loaded is passed over, and the remaining tabs
                // are still marked.
                if (auto child = accessor.copyItemWithLocalID(localID, collection.database())) _markBookmarkAsRead(child, collection);
            }
            return true;
        },
        false);
}
