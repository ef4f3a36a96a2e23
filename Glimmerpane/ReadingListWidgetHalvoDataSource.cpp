/*
 * Answers a load with the first unread items and a picture for each where one is found. loadData
 * selects the items in the store's callback and gives them to a ThumbnailRequest, which asks for
 * thumbnails, falls back to site icons and delivers once no item is pending. Provider answers hop
 * to one serial queue before they touch the request, so its maps and the icon fields of shared
 * items need no lock. Nothing but the callbacks keeps a started request alive.
 */
#include "Glimmerpane/ReadingListWidgetHalvoDataSource.h"

#include <map>
#include <set>

#include "Outside/Marrowin/Support/LumoraInjectedBundleURL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/ReadingList/ReadingListLocations.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCache.h"

namespace {

// One load's pictures. Lives until the last callback the provider holds has run; every change
// happens on the requests' queue, one at a time. Answers after delivery are ignored.
class ThumbnailRequest : public std::enable_shared_from_this<ThumbnailRequest> {
public:
    // One queue for every request: overlapping loads share item objects, whose fallback icon
    // fields the requests write.
    static const outside::dispatch::QueuePtr& sharedQueue() {
        // Allocated and never freed, so static destruction at exit cannot take the queue away from
        // a late callback.
        static const auto* queue = new outside::dispatch::QueuePtr(outside::dispatch::Queue::makeSerial("com.zantic.Lumora.Glimmerpane.ThumbnailRequest"));
        return *queue;
    }

    // Members are initialised in declaration order: items_ must stay declared before
    // itemsWithPendingImage_, which is filled from it and not from the moved-from parameter.
    ThumbnailRequest(std::vector<ReadingListItemPtr> items, bool readingListIsEmpty, std::shared_ptr<ReadingListThumbnailProvider> provider,
                     std::function<void(ReadingListWidgetData)> completionHandler)
        : completionHandler_(std::move(completionHandler)), items_(std::move(items)), itemsWithPendingImage_(items_.begin(), items_.end()),
          readingListIsEmpty_(readingListIsEmpty), thumbnailProvider_(std::move(provider)),
          queue_(sharedQueue()) {}

    // Needs an object owned by a shared_ptr, and at least one item: with none, no callback would
    // ever lead to finish.
    void start() {
        auto self = shared_from_this();
        for (const auto& item : items_)
            thumbnailProvider_->thumbnailImageForItem(item, [self, item](outside::imaging::ImagePtr image) {
                // An answer may be handled on the queue while the loop is still asking. The loop
                // reads only const members, and the pending set already holds the whole selection,
                // so an early answer neither races with the loop nor finishes the request too
                // soon.
                self->queue_->async([self, item, image] {
                    if (image) self->setImage(image, item);
                    else self->fetchFallbackIcon(item);
                });
            });
    }

    // Runs on the queue when the last item settles, or straight from loadData when nothing was
    // selected. Walking items_ keeps the reading list's order, whatever order the pictures came
    // in.
    void finish() {
        if (!isValid_) return;
        ReadingListWidgetData data;
        data.readingListIsEmpty = readingListIsEmpty_;
        for (const auto& item : items_) data.unreadItems.push_back(makeBookmarkItem(item));
        // Marked done and emptied of its completion before the call, so the completion runs at
        // most once, and what it captured is not held here after this returns.
        isValid_ = false;
        auto completion = std::move(completionHandler_);
        completionHandler_ = nullptr;
        completion(std::move(data));
    }

private:
    void fetchFallbackIcon(const ReadingListItemPtr& item) {
        // An icon the item already carries settles it without a new request; a generated one
        // settles it as having no picture.
        if (item->lastRetrievedFallbackIcon) {
            setImage(item->lastRetrievedFallbackIconIsGenerated ? nullptr : item->lastRetrievedFallbackIcon, item);
            return;
        }
        auto self = shared_from_this();
        // The token is stored before any answer is taken: answers wait for this turn of the queue.
        auto token = thumbnailProvider_->getFallbackIconForItem(item, [self, item](outside::imaging::ImagePtr icon, bool isGenerated) {
            self->queue_->async([self, item, icon, isGenerated] {
                // Stored on the item first, so a later load that meets the same item object can
                // use the branch above.
                item->lastRetrievedFallbackIcon = icon;
                item->lastRetrievedFallbackIconIsGenerated = isGenerated;
                self->cancelFallbackIconRequest(item);
                self->setImage(isGenerated ? nullptr : icon, item);
            });
        });
        // Without a token there is nothing to cancel, so an entry left from before is dropped too.
        if (token) fallbackIconRequestTokensByItem_[item] = token;
        else fallbackIconRequestTokensByItem_.erase(item);
    }

    void cancelFallbackIconRequest(const ReadingListItemPtr& item) {
        auto it = fallbackIconRequestTokensByItem_.find(item);
        if (it == fallbackIconRequestTokensByItem_.end()) return;
        thumbnailProvider_->cancelFallbackIconRequestForToken(it->second);
        fallbackIconRequestTokensByItem_.erase(it);
    }

    // Settles an item, with or without a picture. For items A and B, a null image for A leaves {B}
    // pending; B's image then empties the set and finish delivers both, A without a thumbnail.
    // erase returns 0 for an item already settled, so a repeated answer cannot finish again.
    void setImage(const outside::imaging::ImagePtr& image, const ReadingListItemPtr& item) {
        if (image) imagesByItem_[item] = image;
        if (itemsWithPendingImage_.erase(item) && itemsWithPendingImage_.empty()) finish();
    }

    BookmarkItem makeBookmarkItem(const ReadingListItemPtr& item) const {
        BookmarkItem result{item->title.value_or(""), item->domainString.value_or(""),
                            lumora_URLForReadingListItemWithUUIDString(item->UUID.value_or("")), nullptr,
                            // The store hands out only items with a well-formed identifier.
                            outside::UUID::fromString(item->UUID.value_or("")).value_or(outside::UUID::random())};
        // An item without an entry keeps the null thumbnail, which the views take as no picture.
        if (auto it = imagesByItem_.find(item); it != imagesByItem_.end()) result.thumbnail = it->second;
        return result;
    }

    std::function<void(ReadingListWidgetData)> completionHandler_;
    std::map<ReadingListItemPtr, ReadingListThumbnailProvider::Token> fallbackIconRequestTokensByItem_;
    std::map<ReadingListItemPtr, outside::imaging::ImagePtr> imagesByItem_;
    bool isValid_ = true;
    const std::vector<ReadingListItemPtr> items_;
    std::set<ReadingListItemPtr> itemsWithPendingImage_;
    const bool readingListIsEmpty_;
    const std::shared_ptr<ReadingListThumbnailProvider> thumbnailProvider_;
    const outside::dispatch::QueuePtr queue_;
};

}  // namespace

std::shared_ptr<ReadingListWidgetHalvoDataSource> ReadingListWidgetHalvoDataSource::shared() {
    // Made once (thread-safe), kept to the process's end and never destroyed.
    static const auto* source = new std::shared_ptr<ReadingListWidgetHalvoDataSource>([] {
        auto dataStore = ReadingListDataStore::initWithStoredTitle("com.zantic.ReadingList");
        auto manager = KRTSiteMetadataManager::make(lumora_lumoraInjectedBundleURLString());
        // Must come before the std::move below, after which this local can no longer be relied on.
        manager->registerSiteMetadataProvider(KRTTouchIconCache::sharedCache());
        auto fileIOQueue = outside::dispatch::Queue::makeSerial("com.zantic.Lumora.Glimmerpane.ReadingListArchives", outside::dispatch::QoS::UserInitiated);
        auto thumbnailProvider = ReadingListThumbnailProvider::initWithSiteMetadataManager(
            std::move(manager), lumora_defaultReadingListArchivesDirectory(), std::move(fileIOQueue));
        // The constructor is private, so make_shared could not call it.
        return std::shared_ptr<ReadingListWidgetHalvoDataSource>(new ReadingListWidgetHalvoDataSource(std::move(dataStore), std::move(thumbnailProvider)));
    }());
    return *source;
}

ReadingListWidgetHalvoDataSource::ReadingListWidgetHalvoDataSource(std::shared_ptr<ReadingListDataStore> dataStore,
                                                                   std::shared_ptr<ReadingListThumbnailProvider> thumbnailProvider)
    : dataStore_(std::move(dataStore)), thumbnailProvider_(std::move(thumbnailProvider)) {}

void ReadingListWidgetHalvoDataSource::loadData(std::size_t maximumItemCount, std::function<void(ReadingListWidgetData)> completionHandler) const {
    auto store = dataStore_;
    auto provider = thumbnailProvider_;
    // The callback holds the store and the provider rather than this, so a load does not depend on
    // the data source staying alive.
    store->loadItemsWithCompletionHandler([store, provider, maximumItemCount, completionHandler = std::move(completionHandler)] {
        std::vector<ReadingListItemPtr> selected;
        for (const auto& item : store->items()) {
            // With a limit of 2, a list of read, unread, unread, unread gives its second and third
            // items.
            if (selected.size() >= maximumItemCount) break;
            if (item->isUnread) selected.push_back(item);
        }
        // Judged on the whole list and not on the selection: a list with only read items is not
        // empty, and the widget then says "All caught up!" instead of "No Items".
        const bool readingListIsEmpty = store->items().empty();
        // Taken before selected is moved into the request.
        const bool anySelected = !selected.empty();
        auto request = std::make_shared<ThumbnailRequest>(std::move(selected), readingListIsEmpty, provider, completionHandler);
        if (anySelected) request->start();
        else request->finish();
    });
}
