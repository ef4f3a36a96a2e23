// Start-page tiles for bookmark folders (and tab groups): the icons of a folder's first few
// bookmarks laid out in a small grid. The provider asks the site metadata manager for each
// bookmark's icon as a subrequest, draws the grid once the answers are in (answers arriving
// close together make one drawing), caches the tile per folder and answers the folder request.
//
// The provider is abstract: a subclass tells which requests are folder requests, which folder a
// request is for, which icon requests make up the folder and what the default folder icon is.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

// The colour of the browser's folder glyphs.
KRTColor KRTFolderGlyphColor();

// The grid's layout constants; immutable once made.
class KRTBookmarkFolderTouchIconConfiguration {
public:
    // 3 x 3 with thumbnails of 0.24 of the tile (0.25 while the 2024 favourites design,
    // KRTFeatureAvailability::is2024FavoritesEnabled, is on).
    static std::shared_ptr<const KRTBookmarkFolderTouchIconConfiguration> initFor3x3Layout();
    static std::shared_ptr<const KRTBookmarkFolderTouchIconConfiguration> initFor2x2Layout();
    static std::shared_ptr<const KRTBookmarkFolderTouchIconConfiguration> initFor2x2LayoutWithOuterMarginScaleFactor(double outerMargin);
    // 2 x 2 on a tile filled with the request's background colour; empty slots and the wash
    // that separates a thumbnail from a like background are the tertiary grouped background.
    static std::shared_ptr<const KRTBookmarkFolderTouchIconConfiguration> initForTabGroup();

    bool fillIconWithBackgroundColor = false;
    std::size_t maximumNumberOfThumbnailsPerRow = 0;
    std::size_t maximumNumberOfThumbnailRows = 0;
    std::size_t maximumNumberOfThumbnailIcons = 0;
    double thumbnailIconScaleFactor = 0;
    double thumbnailIconOuterMarginScaleFactor = 0;
    double thumbnailIconInnerMarginScaleFactor = 0;
    double shadowBlurRadius = 0;
    std::optional<KRTColor> backgroundColorForEmptySlots;
    std::optional<KRTColor> colorForDarkeningThumbnailBackground;
    outside::imaging::Size shadowOffset;

private:
    KRTBookmarkFolderTouchIconConfiguration(std::size_t columns, std::size_t rows, double scaleFactor, double outerMargin);
    // Icon count, inner margin and shadow from the grid, scale factor and outer margin.
    void _commonKRTBookmarkFolderIconConfigurationInit();
};

using KRTBookmarkFolderTouchIconConfigurationPtr = std::shared_ptr<const KRTBookmarkFolderTouchIconConfiguration>;

// Where the thumbnails of a W x H tile go, in points, origin at the top left: margins and the
// thumbnail side snapped to the device pixel grid, then nudged so the grid fills the tile
// where a whole pixel is off.
struct KRTBookmarkFolderTouchIconLayout {
    double outerX = 0, innerX = 0, outerY = 0, innerY = 0, thumbnailSide = 0;
    std::vector<outside::imaging::Rect> slotRects;  // one per icon of the configuration, in list order
};
KRTBookmarkFolderTouchIconLayout KRTBookmarkFolderTouchIconComputeLayout(const KRTBookmarkFolderTouchIconConfiguration& configuration,
                                                                         outside::imaging::Size tileSize, double pixelsPerPoint,
                                                                         bool leftToRight);

// A slot of the tile: a thumbnail (none: nothing drawn) and a colour filling the slot under it.
struct KRTBookmarkFolderTouchIconSlot {
    outside::imaging::ImagePtr thumbnail;
    std::optional<KRTColor> color;
};
// The tile as an image of `tileSize` points drawn at whatever scale it is drawn at.
outside::imaging::ImagePtr KRTBookmarkFolderTouchIconDraw(const KRTBookmarkFolderTouchIconConfigurationPtr& configuration,
                                                          outside::imaging::Size tileSize, std::vector<KRTBookmarkFolderTouchIconSlot> tileSlots,
                                                          KRTColor backgroundColor, bool leftToRight);

class KRTBookmarkFolderTouchIconProvider : public KRTSiteMetadataProvider,
                                           public std::enable_shared_from_this<KRTBookmarkFolderTouchIconProvider> {
public:
    KRTBookmarkFolderTouchIconProvider();
    ~KRTBookmarkFolderTouchIconProvider() override;

    // Subclass hooks.
    bool canHandleRequest(const KRTSiteMetadataRequestPtr&) override { return false; }
    virtual std::optional<std::string> folderUUIDForRequest(const KRTSiteMetadataRequestPtr&) { return std::nullopt; }
    virtual outside::imaging::ImagePtr defaultFolderIconForRequest(const KRTSiteMetadataRequestPtr&) { return nullptr; }
    // At most `maximumNumberOfSubrequests` requests that are also KRTIconRequests.
    virtual std::vector<KRTSiteMetadataRequestPtr> subrequestsForRequest(const KRTSiteMetadataRequestPtr&, std::size_t maximumNumberOfSubrequests);
    virtual bool canProvideUpdatesForRequest(const KRTSiteMetadataRequestPtr&) { return true; }
    virtual KRTBookmarkFolderTouchIconConfigurationPtr configurationForRequest(const KRTSiteMetadataRequestPtr&);
    virtual void didCreateTouchIcon(outside::imaging::Image& icon);
    // Whether the first bookmark sits at the left; read once per process.
    virtual bool appUsesLeftToRightLayout();

    // White at half opacity.
    static KRTColor backgroundColor();
    // The tile's colour for requests without one of their own; a subclass may have its own.
    virtual KRTColor providerBackgroundColor() const { return backgroundColor(); }
    // The request's own background colour when it is an icon request that has one.
    KRTColor backgroundColorForRequest(const KRTSiteMetadataRequestPtr& request) const;

    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) override;
    void contentOfFolderDidUpdateWithUUID(const std::string& folderUUID);
    void requestsWithFolderUUIDsDidBecomeInvalid(const std::vector<std::string>& folderUUIDs);
    std::vector<std::string> allFolderUUIDs() const;
    outside::imaging::ImagePtr cachedImageForFolderUUID(const std::string& folderUUID) const;
    std::string providerName() const override { return "KRTBookmarkFolderTouchIconProvider"; }

    const outside::dispatch::QueuePtr& internalQueue() const { return internalQueue_; }

protected:
    // A subclass names itself: its internal queue's label carries its class name.
    explicit KRTBookmarkFolderTouchIconProvider(const char* className);

private:
    struct RequestInfo;
    struct FolderInfo {
        std::vector<outside::imaging::ImagePtr> thumbnailImages;
        std::vector<std::optional<KRTColor>> backgroundColors;
        outside::imaging::ImagePtr touchIcon;
    };
    using RequestSet = std::unordered_set<KRTSiteMetadataRequestPtr, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>;

    void _prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse);
    void _stopWatchingUpdatesForRequests(const std::vector<KRTSiteMetadataRequestPtr>& requests);
    void _registerRequestInfo(const KRTSiteMetadataRequestPtr& request, std::shared_ptr<RequestInfo> info);
    void _coalesceResponseDispatchForRequest(const KRTSiteMetadataRequestPtr& request);
    void _dispatchResponseForRequest(const KRTSiteMetadataRequestPtr& request);
    void _dispatchIcon(const KRTSiteMetadataRequestPtr& request, outside::imaging::ImagePtr icon);
    outside::imaging::ImagePtr _drawTouchIconForRequest(const KRTSiteMetadataRequestPtr& request, const RequestInfo& info);
    std::shared_ptr<const KRTSiteMetadataResponse> _responseWithIcon(const KRTSiteMetadataRequestPtr& request,
                                                                     outside::imaging::ImagePtr icon) const;

    outside::dispatch::QueuePtr internalQueue_;
    std::unordered_map<std::string, RequestSet> bookmarkFolderIdentifiersToRequestSets_;
    std::unordered_map<KRTSiteMetadataRequestPtr, std::shared_ptr<RequestInfo>, KRTSiteMetadataRequestHash, KRTSiteMetadataRequestEqual>
        requestsToRequestInfos_;
    mutable std::mutex folderCacheMutex_;
    std::unordered_map<std::string, FolderInfo> folderUUIDsToTouchIconInfo_;
};
