#include "Panemoor/SiteMetadata/Favicons/KRTTabGroupTouchIconProvider.h"

#include <functional>

#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

KRTFoliosetTabGroupProvider::KRTFoliosetTabGroupProvider(std::shared_ptr<FoliosetTabCollection> collection)
    : collection_(std::move(collection)) {}

std::optional<KRTTabGroup> KRTFoliosetTabGroupProvider::tabGroupWithUUID(const std::string& uuid) const {
    if (!collection_ || uuid.empty()) return std::nullopt;
    // The collection is read on the main thread. A caller already there reads it at once: the
    // main queue's own work, and the main thread outside it (a program before it runs the main
    // queue), whose wait for the main queue would never end while work stands queued on it.
    const auto main = outside::dispatch::Queue::main();
    if (main->isCurrent() || outside::dispatch::isMainThread()) return readTabGroupWithUUID(uuid);
    std::optional<KRTTabGroup> group;
    main->sync([&] { group = readTabGroupWithUUID(uuid); });
    return group;
}

std::optional<KRTTabGroup> KRTFoliosetTabGroupProvider::readTabGroupWithUUID(const std::string& uuid) const {
    const QNBookmarkDBAccess& access = collection_->accessor();
    const QNBookmarkDatabaseRef& database = collection_->database();
    const auto text = [&](const char* key, const QNBookmarkItemRef& item) {
        const outside::Value value = access.copyValueForKey(key, item);
        return value.asString() ? *value.asString() : std::string();
    };
    // Groups sit under the root (the default profile) or under a profile folder.
    const std::function<QNBookmarkItemRef(std::int64_t)> findGroup = [&](std::int64_t parent) -> QNBookmarkItemRef {
        for (std::int64_t id : access.copyLocalIDsInFolderWithLocalID(parent, database)) {
            QNBookmarkItemRef item = access.copyItemWithLocalID(id, database);
            if (access.itemTypeWithItem(item) != 1) continue;
            const std::int64_t subtype = access.folderTypeWithFolder(item);
            if (subtype == QNTabGroupFolderSubtype && access.copyUUIDWithItem(item) == uuid) return item;
            if (subtype == QNProfileFolderSubtype && parent == BookmarksRootID)
                if (QNBookmarkItemRef group = findGroup(id)) return group;
        }
        return nullptr;
    };
    QNBookmarkItemRef folder = findGroup(BookmarksRootID);
    if (!folder) return std::nullopt;
    KRTTabGroup group{uuid, {}};
    for (std::int64_t id : access.copyLocalIDsInFolderWithLocalID(folder->localID, database)) {
        QNBookmarkItemRef tab = access.copyItemWithLocalID(id, database);
        if (access.itemTypeWithItem(tab) != 0) continue;
        std::string address = text("URL", tab);
        group.tabs.push_back({address, text("Title", tab), address});
    }
    return group;
}

KRTTabGroupIconRequest::KRTTabGroupIconRequest(std::string tabGroupUUID, std::weak_ptr<const KRTTabGroupTabProvider> tabProvider)
    : tabGroupUUID_(std::move(tabGroupUUID)), tabProvider_(std::move(tabProvider)) {}

std::vector<KRTTabGroupTab> KRTTabGroupIconRequest::tabs() const {
    std::shared_ptr<const KRTTabGroupTabProvider> provider = tabProvider_.lock();
    if (!provider) return {};
    std::optional<KRTTabGroup> group = provider->tabGroupWithUUID(tabGroupUUID_);
    return group ? std::move(group->tabs) : std::vector<KRTTabGroupTab>{};
}

bool KRTTabGroupIconRequest::isEqual(const KRTSiteMetadataRequest& other) const {
    if (this == &other) return true;
    const auto* request = dynamic_cast<const KRTTabGroupIconRequest*>(&other);
    return request && tabGroupUUID_ == request->tabGroupUUID_;
}

std::size_t KRTTabGroupIconRequest::hash() const { return std::hash<std::string>{}(tabGroupUUID_); }

bool KRTTabGroupTouchIconProvider::canHandleRequest(const KRTSiteMetadataRequestPtr& request) {
    return dynamic_cast<const KRTTabGroupIconRequest*>(request.get()) != nullptr;
}

KRTBookmarkFolderTouchIconConfigurationPtr KRTTabGroupTouchIconProvider::configurationForRequest(const KRTSiteMetadataRequestPtr&) {
    static const KRTBookmarkFolderTouchIconConfigurationPtr configuration = KRTBookmarkFolderTouchIconConfiguration::initForTabGroup();
    return configuration;
}

bool KRTTabGroupTouchIconProvider::canProvideUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) {
    const auto* tabGroupRequest = dynamic_cast<const KRTTabGroupIconRequest*>(request.get());
    return tabGroupRequest && !tabGroupRequest->tabGroupUUID().empty();
}

std::optional<std::string> KRTTabGroupTouchIconProvider::folderUUIDForRequest(const KRTSiteMetadataRequestPtr& request) {
    const auto* tabGroupRequest = dynamic_cast<const KRTTabGroupIconRequest*>(request.get());
    if (!tabGroupRequest) return std::nullopt;
    return tabGroupRequest->tabGroupUUID();
}

std::vector<KRTSiteMetadataRequestPtr> KRTTabGroupTouchIconProvider::subrequestsForRequest(const KRTSiteMetadataRequestPtr& request,
                                                                                            std::size_t maximumNumberOfSubrequests) {
    std::vector<KRTSiteMetadataRequestPtr> subrequests;
    const auto* tabGroupRequest = dynamic_cast<const KRTTabGroupIconRequest*>(request.get());
    if (!tabGroupRequest) return subrequests;
    for (const KRTTabGroupTab& tab : tabGroupRequest->tabs()) {
        if (subrequests.size() >= maximumNumberOfSubrequests) break;
        const std::optional<outside::URL> url = outside::URL::parse(tab.url);
        if (!url || !url->host() || url->host()->empty()) continue;  // blank tabs have nothing to show
        subrequests.push_back(KRTTouchIconRequest::requestWithTitle(tab.bookmarkTitle, lumora_bestURLForUserTypedString(tab.bookmarkAddress),
                                                                   {32, 32}, {64, 64}));
    }
    return subrequests;
}

KRTColor KRTTabGroupTouchIconProvider::backgroundColor() { return KRTColor::sRGB(1, 1, 1, 1); }
