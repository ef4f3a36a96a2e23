/*
 * Turns a tab group into the touch icon requests that fill its tile. A request keeps the group's
 * UUID and a weak reference to the manager, not the tabs, so the same request gives new
 * subrequests once the group has changed. The provider knows its requests by their dynamic type
 * and hands the UUID on as the folder UUID, the key under which the tile is cached.
 */
#include "Panemoor/SiteMetadata/Favicons/KRTTabGroupTouchIconProvider.h"

#include <functional>

#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

KRTTabGroupIconRequest::KRTTabGroupIconRequest(const QNTabGroup& tabGroup, std::weak_ptr<const QNTabGroupManager> tabProvider)
    : tabGroupUUID_(tabGroup.uuid), tabProvider_(std::move(tabProvider)) {}

std::vector<QNTab> KRTTabGroupIconRequest::tabs() const {
    std::shared_ptr<const QNTabGroupManager> provider = tabProvider_.lock();
    if (!provider) return {};
    std::optional<QNTabGroup> group = provider->tabGroupWithUUID(tabGroupUUID_);
    return group ? std::move(group->tabs) : std::vector<QNTab>{};
}

bool KRTTabGroupIconRequest::isEqual(const KRTSiteMetadataRequest& other) const {
    if (this == &other) return true;
    const auto* request = dynamic_cast<const KRTTabGroupIconRequest*>(&other);
    return request && tabGroupUUID_ == request->tabGroupUUID_;
}

// Must rest on nothing beyond what isEqual compares: two requests for one group with different
// managers are equal, so they have to hash alike.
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
    // The manager names a changed group by its UUID, so a group without one could not be matched
    // to its notices.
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
    for (const QNTab& tab : tabGroupRequest->tabs()) {
        // Counts the tabs accepted, not those visited: with a maximum of 2, a blank tab followed
        // by three with hosts gives the first two of the three, and a maximum of 0 gives none.
        if (subrequests.size() >= maximumNumberOfSubrequests) break;
        if (!tab.url || !tab.url->host() || tab.url->host()->empty()) continue;  // blank tabs have nothing to show
        subrequests.push_back(KRTTouchIconRequest::requestWithTitle(tab.bookmark.title, lumora_URLWithUserTypedString(tab.bookmark.address),
                                                                   {32, 32}, {64, 64}));
    }
    return subrequests;
}

KRTColor KRTTabGroupTouchIconProvider::backgroundColor() { return KRTColor::sRGB(1, 1, 1, 1); }
