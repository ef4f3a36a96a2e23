// Keeps the start page backgrounds of profiles and of named tab groups that have one of their
// own: one file per background, a cache of loaded images with their luminance and appearance,
// and the defaults lists of which profiles and tab groups have their own. Serves start pages
// as a site metadata provider (concurrent requests for one background share one load), writes,
// clears and deletes backgrounds, and reads any background file with its attributes.
//
// Request bookkeeping and deliveries run on the internal queue; files are read, decoded and
// written on the image queue; completions come on the main queue. The response caches are
// read on callers' threads under one process-wide lock.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/UI/Appearance.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTRBImage.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageContentRequest.h"
#include "Panemoor/BackgroundImages/KRTGeneratedProfileBackground.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"
#include "Panemoor/StartPage/Background/KRTBackgroundImageCache.h"
#include "Panemoor/StartPage/Background/KRTBackgroundImageResponse.h"

#include <set>

inline constexpr std::string_view KRTBackgroundImageNeedsSkyledgerUpdateNotification = "KRTBackgroundImageNeedsSkyledgerUpdateNotification";

// A start page's request for its full-size background.
class KRTBackgroundImageRequest : public KRTBackgroundImageContentRequest {
public:
    using KRTBackgroundImageContentRequest::KRTBackgroundImageContentRequest;
    std::string className() const override { return "KRTBackgroundImageRequest"; }
};
// A start page's request for background thumbnails.
class KRTBackgroundImageThumbnailRequest : public KRTBackgroundImageContentRequest {
public:
    using KRTBackgroundImageContentRequest::KRTBackgroundImageContentRequest;
    std::string className() const override { return "KRTBackgroundImageThumbnailRequest"; }
};

class KRTBackgroundImageManager : public KRTSiteMetadataProvider,
                                  public QNTabGroupManagerObserver,
                                  public std::enable_shared_from_this<KRTBackgroundImageManager> {
public:
    // What a background file says of its image, by key: kLuminanceAttribute a double (0 to 1),
    // kAppearanceAttribute a std::shared_ptr<const outside::ui::Appearance>, kIsTiledAttribute
    // and kIsCustomAttribute a bool. "No attributes" is none; an empty dictionary has nothing
    // in it.
    using Attributes = std::map<std::string, std::any, std::less<>>;
    static constexpr std::string_view kLuminanceAttribute = "luminance";
    static constexpr std::string_view kAppearanceAttribute = "appearance";
    static constexpr std::string_view kIsTiledAttribute = "isTiled";
    static constexpr std::string_view kIsCustomAttribute = "isCustom";
    using LoadCompletion =
        std::function<void(std::shared_ptr<KRTRBImage> image, std::optional<Attributes> attributes, std::optional<outside::Error> error)>;

    static std::shared_ptr<KRTBackgroundImageManager> make();
    // The manager reads tab groups and profiles from `tabGroupManager`; the host adds it as an
    // observer there, so that it hears of removals.
    static std::shared_ptr<KRTBackgroundImageManager> initWithTabGroupManager(std::shared_ptr<QNTabGroupManager> tabGroupManager);
    const std::shared_ptr<QNTabGroupManager>& tabGroupManager() const { return _tabGroupManager; }

    // The background file of a tab group's or profile's identifier; none for "" or a UUID
    // that maps to no identifier.
    std::optional<outside::URL> backgroundImageURLForIdentifier(const std::string& uuid) const;
    // Main thread.
    bool hasGeneratedBackgroundImageForProfileIdentifier(const std::string& identifier);
    // Writes the image at `sourceURL` as the background of a profile or tab group; the
    // completion gets whether it was stored (on the main queue; at once with false without a
    // source or identifier).
    void updateImageFromURL(const std::optional<outside::URL>& sourceURL, const std::string& identifier, bool isGeneratedImage, bool withinProfile,
                            std::function<void(bool)> completionHandler);
    // Draws the profile's symbol tile and writes it to a temporary file; with `persist`, stores
    // it as the profile's background (generated). The completion gets the tile or none, once:
    // at once without a symbol or profile, on the main queue after a persisted write, else on
    // the image queue.
    void generateProfileSpecificBackgroundImageWithSymbol(const std::string& symbol, const std::string& profileIdentifier,
                                                          const std::optional<KRTNamedColorOption>& color, bool persist,
                                                          std::function<void(std::shared_ptr<KRTRBImage>)> completionHandler);
    void reloadBackgroundImageFromDiskForIdentifier(const std::string& uuid);
    void reloadDefaultProfileBackgroundImage();
    void clearImageForIdentifier(const std::string& uuid);

    // KRTSiteMetadataProvider
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    void stopWatchingUpdatesForRequest(const KRTSiteMetadataRequestPtr& request) override;
    std::string providerName() const override { return "KRTBackgroundImageManager"; }

    // QNTabGroupManagerObserver (main queue).
    void tabGroupManagerDidRemoveTabGroupWithUUID(QNTabGroupManager& manager, const std::string& uuid) override;
    void tabGroupManagerDidRemoveProfileWithIdentifier(QNTabGroupManager& manager, const std::string& identifier) override;

    // The file's first image with its attributes. Without a URL the completion is called at
    // once on the caller's thread with code 259 "Invalid parameters"; a missing file gives code
    // 260 with the path, an unreadable or undecodable one code 259 "Unable to create image from
    // image source" and empty attributes (all of the general error domain).
    void loadImageFromDiskAtURL(const std::optional<outside::URL>& url, LoadCompletion completionHandler);

    // The tile tag of an opened file's first image.
    static bool _isGeneratedBackgroundImageInImageSource(const outside::imaging::ImageSource* source);

    const outside::dispatch::QueuePtr& imageOperationQueue() const { return _imageOperationQueue; }

private:
    // Only make() builds a manager: it is the one that gives it its two queues.
    KRTBackgroundImageManager() = default;

    std::optional<std::string> _backgroundImageIdentifierForTabGroupUUID(const std::string& uuid) const;
    // The two defaults lists of profiles and tab groups with a background of their own; the
    // setters add with true and remove with false.
    static bool _hasProfileSpecificBackgroundImage(const std::string& identifier);
    static bool _hasTabGroupSpecificBackgroundImage(const std::string& uuid);
    static void _setHasProfileSpecificBackgroundImage(bool has, const std::string& identifier);
    static void _setHasTabGroupSpecificBackgroundImage(bool has, const std::string& uuid);
    // Internal queue: a full-size or thumbnail request joins its cache's request set (false for
    // any other request, which goes no further); then the cached response is handed out or a
    // load of the request's identifier starts unless one is under way.
    bool _registerRequest(const KRTSiteMetadataRequestPtr& request);
    void _loadImageFromDiskIfNeededForRequest(const KRTSiteMetadataRequestPtr& request);
    void _loadImageThumbnailsFromDiskIfNeededForRequest(const KRTSiteMetadataRequestPtr& request);
    // The request's identifier when it needs a load from disk: none when it maps to none, when
    // its cached response was just handed out, or when a load of it is under way.
    std::optional<std::string> identifierToLoadForRequest(const KRTSiteMetadataRequestPtr& request, KRTBackgroundImageCache& cache);
    // The generated tile's steps: the symbol's scale, the opacity of each set of copies on the
    // ground colour, and a symbol image recoloured with one colour.
    static backgroundimages::SymbolScale _generatedImageScaleWithSymbol(const std::string& symbol);
    static double _iconOpacityForBackgroundColor(const KRTColor& color, bool forDarkIcon);
    static std::shared_ptr<KRTRBImage> _templateImageWithImage(const outside::imaging::Image& image, const KRTColor& color);
    // The tile drawn with the three steps above; none (logged) when no image came out.
    static outside::imaging::ImagePtr _drawGeneratedTile(const std::string& symbol, const std::optional<KRTNamedColorOption>& color);
    std::optional<outside::URL> fileURLForBackgroundIdentifier(const std::string& identifier) const;
    // Internal queue.
    void _loadImageFromDiskForIdentifier(const std::optional<std::string>& identifier);
    void _loadImageThumbnailsFromDiskForIdentifier(const std::string& identifier);
    void sendResponse(const std::shared_ptr<const KRTSiteMetadataResponse>& response, const std::string& identifier, bool newData);
    void _removeResponseForUUID(const std::string& identifier, KRTBackgroundImageCache& cache);
    void removeResponsesUnderLock(const std::string& identifier);
    void _deleteImageWithIdentifier(const std::string& identifier);
    void _clearGeneratedImageForDefaultProfileIfNeeded();

    outside::dispatch::QueuePtr _internalQueue;
    outside::dispatch::QueuePtr _imageOperationQueue;
    KRTBackgroundImageCache _backgroundImageCache;           // requests and pending loads: _internalQueue; responses: the lock
    KRTBackgroundImageCache _backgroundImageThumbnailCache;  // the same
    std::shared_ptr<QNTabGroupManager> _tabGroupManager;
    std::set<std::string> _profilesWithGeneratedBackgroundImages;  // main thread
};
