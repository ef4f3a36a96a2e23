// Start-page tiles for tab groups: the icons of a group's first tabs in a 2 x 2 grid on white,
// drawn by the bookmark folder tile provider. The provider also observes the tab group manager,
// so that the tile follows changes of the group's tabs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Panemoor/SiteMetadata/Favicons/KRTBookmarkFolderTouchIconProvider.h"

class KRTTabGroupIconRequest : public KRTSiteMetadataRequest, public KRTIconRequest {
public:
    // The tab provider is the tab group manager, which looks the group's tabs up.
    KRTTabGroupIconRequest(const QNTabGroup& tabGroup, std::weak_ptr<const QNTabGroupManager> tabProvider);

    std::string className() const override { return "KRTTabGroupIconRequest"; }
    const std::string& tabGroupUUID() const { return tabGroupUUID_; }
    std::shared_ptr<const QNTabGroupManager> tabProvider() const { return tabProvider_.lock(); }
    // Looked up at each call; empty when the provider or the group is gone.
    std::vector<QNTab> tabs() const;

    outside::imaging::Size sizeForDrawing() const override { return {64, 64}; }
    std::optional<KRTColor> backgroundColor() const override { return std::nullopt; }
    std::string uniqueIdentifier() const override { return tabGroupUUID_; }

    // Equal for the same group, whatever tab provider each was made with.
    bool isEqual(const KRTSiteMetadataRequest& other) const override;
    std::size_t hash() const override;

private:
    std::string tabGroupUUID_;
    std::weak_ptr<const QNTabGroupManager> tabProvider_;
};

// Added as an observer of the tab group manager, the provider follows the groups' changes.
class KRTTabGroupTouchIconProvider : public KRTBookmarkFolderTouchIconProvider, public QNTabGroupManagerObserver {
public:
    KRTTabGroupTouchIconProvider() : KRTBookmarkFolderTouchIconProvider("KRTTabGroupTouchIconProvider") {}
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTBookmarkFolderTouchIconConfigurationPtr configurationForRequest(const KRTSiteMetadataRequestPtr&) override;
    outside::imaging::ImagePtr defaultFolderIconForRequest(const KRTSiteMetadataRequestPtr&) override { return nullptr; }
    bool canProvideUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) override;
    std::optional<std::string> folderUUIDForRequest(const KRTSiteMetadataRequestPtr& request) override;
    // Touch icon requests for the first tabs that have a host, at most `maximumNumberOfSubrequests`.
    std::vector<KRTSiteMetadataRequestPtr> subrequestsForRequest(const KRTSiteMetadataRequestPtr& request,
                                                                 std::size_t maximumNumberOfSubrequests) override;
    std::string providerName() const override { return "KRTTabGroupTouchIconProvider"; }

    // White.
    static KRTColor backgroundColor();
    KRTColor providerBackgroundColor() const override { return backgroundColor(); }
    outside::imaging::ImagePtr iconForTabGroup(const QNTabGroup& tabGroup) const { return cachedImageForFolderUUID(tabGroup.uuid); }

    void tabGroupManagerDidUpdateTabsInTabGroupWithUUID(QNTabGroupManager&, const std::string& uuid) override {
        contentOfFolderDidUpdateWithUUID(uuid);
    }
    void tabGroupManagerDidRemoveTabGroupWithUUID(QNTabGroupManager&, const std::string& uuid) override {
        requestsWithFolderUUIDsDidBecomeInvalid({uuid});
    }
};
