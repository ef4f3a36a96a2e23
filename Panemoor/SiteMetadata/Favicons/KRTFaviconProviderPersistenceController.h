// The storage under the favicon provider: the favicon database (which page uses which icon)
// and the icon files (one per icon UUID, in an on-disk data cache), with URL strings keyed
// without trailing slashes. It deletes the file of every icon that no page uses any more and
// repairs a database row whose file went missing. Private browsing lives in memory only.
//
// Layout under the base directory B with the name N: B/N.db (the database) and B/N/ (the
// icon files). Every operation but savePendingChangesBeforeTermination is asynchronous and
// runs on the internal queue; icon operations answer at once with their empty value unless
// the controller is open. Handlers may run on any of the controller's queues.
// Create with std::make_shared.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Outside/SQLite/KRTSQLiteStoreDelegate.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderIconInfo.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPrivateCache.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderRecordCache.h"
#include "Panemoor/SiteMetadata/KRTDataCache.h"

class KRTOnDiskDataCache;
class KRTFaviconProviderDatabaseController;

class KRTFaviconProviderPersistenceController : public KRTDataCacheDelegate,
                                                public KRTSQLiteStoreDelegate,
                                                public std::enable_shared_from_this<KRTFaviconProviderPersistenceController> {
public:
    using IconInfo = std::optional<KRTFaviconProviderIconInfo>;
    using ImageHandler = std::function<void(outside::imaging::ImagePtr)>;

    KRTFaviconProviderPersistenceController(std::filesystem::path persistenceBaseURL, std::string databaseName,
                                            outside::imaging::Size preferredIconSize, bool isReadOnly);
    ~KRTFaviconProviderPersistenceController() override;

    // 0 open; 1 to 3 the database's failure statuses (3 also without usable URLs).
    void openAndCheckIntegrity(bool checkIntegrity, bool createIfNeeded, bool fallBackToMemoryStoreIfError,
                               std::function<void(std::int64_t status)> completionHandler);
    void closeWithCompletionHandler(std::function<void()> completionHandler);
    // Synchronous; must not be called on the internal queue.
    void savePendingChangesBeforeTermination();
    // Drops the icons of private browsing (their rejections stay); answers the pages that had one.
    void flushPrivateDataFromMemoryWithCompletionHandler(std::function<void(std::vector<std::string>)> completionHandler);

    void setIconData(std::optional<outside::Data> iconData, std::string pageURLString, std::string iconURLString,
                     outside::imaging::Size iconSize, bool hasGeneratedResolutions, bool isPrivate,
                     std::function<void()> completionHandler);
    void setIconIsRejectedResource(bool isRejected, std::string pageURLString, std::string iconURLString, bool isPrivate,
                                   std::function<void()> completionHandler);
    void rejectedResourceInfosForPageURLString(std::string pageURLString, std::string iconURLString, bool includingPrivateData,
                                               std::function<void(std::optional<std::vector<KRTFaviconProviderIconInfo>>)> completionHandler);
    void linkPageURLString(std::string pageURLString, std::string toIconURLString, bool isPrivate,
                           std::function<void(bool)> completionHandler);
    void removeIconWithPageURLString(std::string pageURLString, std::function<void()> completionHandler);
    void removeAllIconsWithCompletionHandler(std::function<void()> completionHandler);
    void removeIconsWithURLStringsNotFoundIn(std::vector<std::string> pageURLStringsToKeep, std::function<void()> completionHandler);
    // Only while the database exists (right after a successful open).
    void removeIconFilesNotReferencedInDatabaseWithCompletionHandler(std::function<void()> completionHandler);
    void iconForPageURLString(std::string pageURLString, bool includingPrivateData, ImageHandler completionHandler);
    void iconForIconURLString(std::string iconURLString, bool includingPrivateData, ImageHandler completionHandler);
    // The icon of the first of the page URL's variants (the page itself, then its site's roots)
    // that has one, with the variant that matched.
    void firstIconForVariantsOfPageURLString(std::string pageURLString, bool includingPrivateData,
                                             std::function<void(std::optional<std::string>, outside::imaging::ImagePtr)> completionHandler);
    // The stored page URLs starting with the domain's roots (https, https www., http, http www.).
    void pageURLStringsPrefixedWithVariantsOfDomainString(std::string domain, bool includingPrivateData,
                                                         std::function<void(std::optional<std::vector<std::string>>)> completionHandler);
    // The icon stored for the domain's root favicon URLs (https, https www., http, http www.).
    void firstIconForVariantsOfDomainString(std::string domain, bool includingPrivateData, ImageHandler completionHandler);
    void iconInfoForPageURLString(std::string pageURLString, bool includingPrivateData, std::function<void(IconInfo)> completionHandler);
    void iconInfoForIconURLString(std::string iconURLString, bool includingPrivateData, std::function<void(IconInfo)> completionHandler);

    const std::filesystem::path& databaseURL() const { return databaseURL_; }
    const std::filesystem::path& diskCacheURL() const { return diskCacheURL_; }

    // KRTDataCacheDelegate
    void dataCacheDidSetUp(KRTDataCache& cache) override;
    // KRTSQLiteStoreDelegate
    void sqliteStoreDidFailDatabaseIntegrityCheck(KRTSQLiteStore& store, std::function<void()> completionHandler) override;
    void sqliteStoreDidFallBackToInMemoryStore(KRTSQLiteStore& store) override;

private:
    enum class ControllerState : std::int64_t { Closed = 0, Opening = 1, Open = 2, Closing = 3 };

    // On the internal queue.
    void finishSetUpWithStatus(std::int64_t status);
    bool isOpen() const { return controllerState_ == ControllerState::Open; }
    void removeOrphan(const std::optional<std::string>& uuid);
    outside::imaging::ImagePtr imageFromURL(const std::optional<std::filesystem::path>& url);
    // The icon file of a UUID, or none (no UUID, or no such file); answered on the internal queue.
    void iconForIconUUID(const std::optional<std::string>& uuid,
                         std::function<void(std::optional<std::filesystem::path>)> completionHandler);
    // The image of a page's or an icon's info; a database icon whose file is gone is forgotten.
    void iconForIconInfo(IconInfo info, ImageHandler completionHandler);

    std::filesystem::path databaseURL_;
    std::filesystem::path diskCacheURL_;
    const outside::imaging::Size preferredIconSize_;
    const bool isReadOnly_;
    const outside::dispatch::QueuePtr internalQueue_;

    // Touched on the internal queue only.
    std::shared_ptr<KRTOnDiskDataCache> faviconDiskCache_;
    std::shared_ptr<KRTFaviconProviderDatabaseController> faviconDatabase_;
    std::optional<KRTFaviconProviderRecordCache> recordsCache_;
    // Lives as long as the controller, across every open and close; never written to disk.
    KRTFaviconProviderPrivateCache privateCache_;
    std::function<void(std::int64_t)> setUpCompletionHandler_;
    ControllerState controllerState_ = ControllerState::Closed;
    // Decoded icons, shared while anyone holds them.
    std::map<std::filesystem::path, std::weak_ptr<outside::imaging::Image>> inMemoryImageCache_;
};
