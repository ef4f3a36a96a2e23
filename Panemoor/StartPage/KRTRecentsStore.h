// The recent items of the start page: gathers the items of every registered provider, lists
// them newest first with the devices they came from (by name), and keeps their link previews
// warm: for each item it holds, it holds one retain of the link metadata response of the
// item's URL, which it gives back when the item goes or the store is destroyed.
//
// After every ingest it posts "KRTRecentsStoreDidRebuildRecentItems", first
// "KRTRecentsStoreDidUpdateAvailableDevices" when the device list changed, both on the default
// centre with the store as object. No locks, no queue: the store and its providers are used on
// one thread, and the notifications are posted on it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Panemoor/StartPage/KRTRecentsProvider.h"

class KRTLPLinkMetadataProvider;

inline constexpr const char* KRTRecentsStoreDidRebuildRecentItemsNotification = "KRTRecentsStoreDidRebuildRecentItems";
inline constexpr const char* KRTRecentsStoreDidUpdateAvailableDevicesNotification = "KRTRecentsStoreDidUpdateAvailableDevices";

class KRTRecentsStore : public std::enable_shared_from_this<KRTRecentsStore> {
public:
    // What the store asks of the link metadata provider.
    class LinkPreviewRetainer {
    public:
        virtual ~LinkPreviewRetainer() = default;
        virtual void retainResponseForURLString(const std::string& urlString, bool allowPreloading) = 0;
        virtual void releaseResponseForURLString(const std::string& urlString) = 0;
    };

    // The provider is held weakly.
    static std::shared_ptr<KRTRecentsStore> initWithLinkglanceMetadataProvider(const std::shared_ptr<KRTLPLinkMetadataProvider>& provider);
    // The same over another retainer (held weakly), such as a test's.
    static std::shared_ptr<KRTRecentsStore> initWithLinkPreviewRetainer(const std::shared_ptr<LinkPreviewRetainer>& retainer);
    ~KRTRecentsStore();
    KRTRecentsStore(const KRTRecentsStore&) = delete;
    KRTRecentsStore& operator=(const KRTRecentsStore&) = delete;

    void registerProvider(const std::shared_ptr<KRTRecentsProvider>& provider);
    // Re-reads a registered provider's items and rebuilds; a provider that was never registered
    // is ignored.
    void ingestRecentItemsFromProvider(const KRTRecentsProvider& provider);
    // The first registered provider that holds an item equal to this one.
    std::shared_ptr<KRTRecentsProvider> providerForItem(const KRTRecentItem& item) const;

    // Newest first.
    const std::vector<KRTRecentItemPtr>& displayableRecentItems() const { return displayableRecentItems_; }
    // The distinct devices of all items, by name; empty before the first rebuild.
    std::vector<KRTCloudTabProviderPtr> availableDevices() const { return availableDevices_.value_or(std::vector<KRTCloudTabProviderPtr>{}); }
    std::shared_ptr<KRTLPLinkMetadataProvider> linkglanceMetadataProvider() const { return linkglanceMetadataProvider_.lock(); }

private:
    KRTRecentsStore() = default;
    void rebuild();

    // Parallel lists: the set at index i holds exactly the items ingested from provider i, and
    // the store holds one link metadata retain for each of them.
    std::vector<std::shared_ptr<KRTRecentsProvider>> providers_;
    std::vector<KRTRecentItemSet> recentItemsByProviderIndex_;
    std::vector<KRTRecentItemPtr> displayableRecentItems_;
    // None until the first rebuild, so that the first one always announces the devices.
    std::optional<std::vector<KRTCloudTabProviderPtr>> availableDevices_;
    std::weak_ptr<KRTLPLinkMetadataProvider> linkglanceMetadataProvider_;
    std::shared_ptr<LinkPreviewRetainer> ownedRetainer_;
    std::weak_ptr<LinkPreviewRetainer> retainer_;
};
