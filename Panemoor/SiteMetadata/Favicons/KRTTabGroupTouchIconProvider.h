// Start-page tiles for tab groups: the icons of a group's first tabs in a 2 x 2 grid on white,
// drawn by the bookmark folder tile provider. The provider also observes the tab group manager,
// so that the tile follows changes of the group's tabs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Panemoor/SiteMetadata/Favicons/KRTBookmarkFolderTouchIconProvider.h"

class FoliosetTabCollection;

// One tab as the tile needs it: the address it shows, and its bookmark's title and address.
struct KRTTabGroupTab {
    std::string url;
    std::string bookmarkTitle;
    std::string bookmarkAddress;
};

struct KRTTabGroup {
    std::string uuid;
    std::vector<KRTTabGroupTab> tabs;  // in the group's order
};

// The tab group manager's interface that looks up tab groups.
class KRTTabGroupTabProvider {
public:
    virtual ~KRTTabGroupTabProvider() = default;
    // Nothing when no group has that identifier.
    virtual std::optional<KRTTabGroup> tabGroupWithUUID(const std::string& uuid) const = 0;
};

// What the tab group manager tells its observers.
class KRTTabGroupManagerObserver {
public:
    virtual ~KRTTabGroupManagerObserver() = default;
    virtual void tabGroupManagerDidUpdateTabsInTabGroupWithUUID(const std::string& uuid) = 0;
    virtual void tabGroupManagerDidRemoveTabGroupWithUUID(const std::string& uuid) = 0;
};

// The tab groups of a browser store's tab collection (in the default profile and in every
// profile): a tab is a bookmark of the group's folder, its address the bookmark's "URL". The
// collection is read on the main queue, whatever queue asks.
class KRTFoliosetTabGroupProvider : public KRTTabGroupTabProvider {
public:
    explicit KRTFoliosetTabGroupProvider(std::shared_ptr<FoliosetTabCollection> collection);
    std::optional<KRTTabGroup> tabGroupWithUUID(const std::string& uuid) const override;

private:
    std::optional<KRTTabGroup> readTabGroupWithUUID(const std::string& uuid) const;
    std::shared_ptr<FoliosetTabCollection> collection_;
};

class KRTTabGroupIconRequest : public KRTSiteMetadataRequest, public KRTIconRequest {
public:
    KRTTabGroupIconRequest(std::string tabGroupUUID, std::weak_ptr<const KRTTabGroupTabProvider> tabProvider);

    std::string className() const override { return "KRTTabGroupIconRequest"; }
    const std::string& tabGroupUUID() const { return tabGroupUUID_; }
    std::shared_ptr<const KRTTabGroupTabProvider> tabProvider() const { return tabProvider_.lock(); }
    // Looked up at each call; empty when the provider or the group is gone.
    std::vector<KRTTabGroupTab> tabs() const;

    outside::imaging::Size sizeForDrawing() const override { return {64, 64}; }
    std::optional<KRTColor> backgroundColor() const override { return std::nullopt; }
    std::string uniqueIdentifier() const override { return tabGroupUUID_; }

    // Equal for the same group, whatever tab provider each was made with.
    bool isEqual(const KRTSiteMetadataRequest& other) const override;
    std::size_t hash() const override;

private:
    std::string tabGroupUUID_;
    std::weak_ptr<const KRTTabGroupTabProvider> tabProvider_;
};

class KRTTabGroupTouchIconProvider : public KRTBookmarkFolderTouchIconProvider, public KRTTabGroupManagerObserver {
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
    outside::imaging::ImagePtr iconForTabGroup(const std::string& tabGroupUUID) const { return cachedImageForFolderUUID(tabGroupUUID); }

    void tabGroupManagerDidUpdateTabsInTabGroupWithUUID(const std::string& uuid) override { contentOfFolderDidUpdateWithUUID(uuid); }
    void tabGroupManagerDidRemoveTabGroupWithUUID(const std::string& uuid) override { requestsWithFolderUUIDsDidBecomeInvalid({uuid}); }
};
