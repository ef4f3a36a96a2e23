/*
 * Merges the items of the registered providers into one dated list and one device list, and
 * balances link preview retains against the items held. Registering a provider or a provider's own
 * request leads to an ingest, which replaces that provider's set, retains for the new items,
 * releases for the old ones and then rebuilds both lists from all sets. Observers are told last,
 * when the lists are already in place.
 */
#include "Panemoor/StartPage/KRTRecentsStore.h"

#include <algorithm>
#include <unordered_set>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Velloway/SyncSupport/KRTCloudSettingKeys.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataProvider.h"

namespace {

// Forwards to the link metadata provider while it lives.
class ProviderRetainer : public KRTRecentsStore::LinkPreviewRetainer {
public:
    explicit ProviderRetainer(std::weak_ptr<KRTLPLinkMetadataProvider> provider) : provider_(std::move(provider)) {}
    void retainResponseForURLString(const std::string& urlString, bool allowPreloading) override {
        if (auto provider = provider_.lock()) provider->retainResponseForURLString(urlString, allowPreloading);
    }
    void releaseResponseForURLString(const std::string& urlString) override {
        if (auto provider = provider_.lock()) provider->releaseResponseForURLString(urlString);
    }

private:
    std::weak_ptr<KRTLPLinkMetadataProvider> provider_;
};

}  // namespace

std::shared_ptr<KRTRecentsStore> KRTRecentsStore::initWithLinkglanceMetadataProvider(const std::shared_ptr<KRTLPLinkMetadataProvider>& provider) {
    std::shared_ptr<KRTRecentsStore> store(new KRTRecentsStore());
    store->linkglanceMetadataProvider_ = provider;
    // The store refers to its retainer weakly, so ownedRetainer_ must keep this adapter alive;
    // otherwise it would be gone as soon as this function returns.
    store->ownedRetainer_ = std::make_shared<ProviderRetainer>(provider);
    store->retainer_ = store->ownedRetainer_;
    return store;
}

std::shared_ptr<KRTRecentsStore> KRTRecentsStore::initWithLinkPreviewRetainer(const std::shared_ptr<LinkPreviewRetainer>& retainer) {
    std::shared_ptr<KRTRecentsStore> store(new KRTRecentsStore());
    // The caller has to keep this retainer alive. Once it is gone, retains and releases are
    // skipped.
    store->retainer_ = retainer;
    return store;
}

KRTRecentsStore::~KRTRecentsStore() {
    auto retainer = retainer_.lock();
    if (!retainer) return;
    // Gives back one retain for each held item. An item's URL is const, so the string released
    // here is the one that was retained.
    for (const auto& items : recentItemsByProviderIndex_) {
        for (const auto& item : items) retainer->releaseResponseForURLString(item->URL().absoluteString());
    }
}

void KRTRecentsStore::registerProvider(const std::shared_ptr<KRTRecentsProvider>& provider) {
    if (!provider) return;
    providers_.push_back(provider);
    // The empty set keeps both lists the same length and must exist before the ingest below, which
    // looks up the provider's index and moves out the set stored there.
    recentItemsByProviderIndex_.emplace_back();
    provider->setRecentsStore(shared_from_this());
    ingestRecentItemsFromProvider(*provider);
}

void KRTRecentsStore::ingestRecentItemsFromProvider(const KRTRecentsProvider& provider) {
    // Providers are matched by address, not by content.
    auto found = std::find_if(providers_.begin(), providers_.end(), [&](const auto& registered) { return registered.get() == &provider; });
    if (found == providers_.end()) return;
    const auto index = static_cast<std::size_t>(found - providers_.begin());
    KRTRecentItemSet newItems = provider.recentItems();
    KRTRecentItemSet oldItems = std::move(recentItemsByProviderIndex_[index]);

    // Read anew on each ingest and passed on as permission to preload; items are retained whether
    // or not it is set.
    const bool consent = outside::Defaults::standard()->boolForKey(KRTCloudTabsOnStartPageConsentPreferenceKey);
    auto retainer = retainer_.lock();
    KRTRecentItemSet kept;
    for (const auto& item : newItems) {
        auto old = oldItems.find(item);
        // An item equal to an old one keeps the old object, so pointers held elsewhere stay
        // current; only its device and date are taken from the new item. With old {A, B} and new
        // {B', C}, where B' equals B, the kept set is {B, C}.
        KRTRecentItemPtr keptItem = old != oldItems.end() ? *old : item;
        keptItem->setDevice(item->device());
        keptItem->setDate(item->date());
        kept.insert(keptItem);
        if (retainer) retainer->retainResponseForURLString(keptItem->URL().absoluteString(), consent);
    }
    recentItemsByProviderIndex_[index] = std::move(kept);
    // After the retains, so that a URL in both sets never drops to no retain.
    if (retainer) {
        // In that example B and C are retained first, then A and B released: B goes from one
        // retain to two and back to one, C ends with one and A with none.
        for (const auto& item : oldItems) retainer->releaseResponseForURLString(item->URL().absoluteString());
    }
    rebuild();
}

std::shared_ptr<KRTRecentsProvider> KRTRecentsStore::providerForItem(const KRTRecentItem& item) const {
    // Both lists are walked with the same index, so registration order decides when several
    // providers hold an equal item.
    for (std::size_t i = 0; i < providers_.size(); ++i) {
        for (const auto& held : recentItemsByProviderIndex_[i]) {
            if (held->isEqual(item)) return providers_[i];
        }
    }
    return nullptr;
}

void KRTRecentsStore::rebuild() {
    std::vector<KRTRecentItemPtr> items;
    std::vector<KRTCloudTabProviderPtr> devices;
    std::unordered_set<const KRTCloudTabProvider*> seenDevices;
    for (const auto& set : recentItemsByProviderIndex_) {
        for (const auto& item : set) {
            items.push_back(item);
            // The insertion succeeds only the first time a device's address is seen, so a device
            // with many tabs is listed once. Items without a device add nothing.
            if (item->device() && seenDevices.insert(item->device().get()).second) devices.push_back(item->device());
        }
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->date() > b->date(); });
    displayableRecentItems_ = std::move(items);

    // Devices with equal names keep the order in which they were gathered.
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    // Compared before the old list is overwritten, and order counts as well as membership.
    const bool devicesChanged = !availableDevices_ || *availableDevices_ != devices;
    availableDevices_ = std::move(devices);

    auto& center = outside::NotificationCenter::defaultCenter();
    if (devicesChanged) center.post(KRTRecentsStoreDidUpdateAvailableDevicesNotification, this);
    center.post(KRTRecentsStoreDidRebuildRecentItemsNotification, this);
}
