// An on-disk image cache keyed by strings chosen by its owner (a host name, for instance):
// images in memory, one image file per key in the image directory (PNG or JPEG, named by the
// MD5 digest of the key unless the delegate names it), a set of keys known to have no image,
// and a small settings dictionary kept as "CacheSettings.plist" beside the images. Owners
// retain and release keys; a key released to zero loses its image and file, and a purge
// deletes every image file whose key is not retained.
//
// Thread-safe. A lock guards the in-memory state; work runs on the cache's internal queue and
// all file access on its disk access queue. Callbacks answered from memory run on the caller's
// thread with the lock held and must not call back into the cache; delegate calls come from
// the internal queue (the custom file name question also from the disk access queue).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/KRTCoalescedAsynchronousWriter.h"

enum class KRTSiteMetadataImageType : std::int64_t { PNG = 0, JPEG = 1 };
enum class KRTSiteMetadataImageState : std::int64_t { Unknown = 0, Missing = 1, Available = 2 };

class KRTSiteMetadataImageCache;

class KRTSiteMetadataImageCacheDelegate {
public:
    virtual ~KRTSiteMetadataImageCacheDelegate() = default;
    virtual void siteMetadataImageCacheDidFinishLoadingSettings(KRTSiteMetadataImageCache&) {}
    // `image` may be none: the key turned out to have no image.
    virtual void siteMetadataImageCacheDidFinishLoadingImageForKeyString(KRTSiteMetadataImageCache&, const outside::imaging::ImagePtr&,
                                                                         const std::string&) {}
    virtual void siteMetadataImageCacheDidRemoveImageFromCacheForKeyString(KRTSiteMetadataImageCache&, const std::string&) {}
    virtual void siteMetadataImageCacheDidEmptyCache(KRTSiteMetadataImageCache&) {}
    // Whether the delegate names files itself (then the next answers; none: the digest name).
    virtual bool respondsToCustomFileName() const { return false; }
    virtual std::optional<std::string> siteMetadataImageCacheCustomFileNameForKeyString(KRTSiteMetadataImageCache&,
                                                                                       const std::string&) {
        return std::nullopt;
    }
};

class KRTSiteMetadataImageCache : public std::enable_shared_from_this<KRTSiteMetadataImageCache> {
public:
    using ImageCompletion = std::function<void(outside::imaging::ImagePtr, KRTSiteMetadataImageState)>;

    // Without a directory the cache works in memory only.
    static std::shared_ptr<KRTSiteMetadataImageCache> make(std::optional<std::filesystem::path> imageDirectoryURL,
                                                           KRTSiteMetadataImageType imageType = KRTSiteMetadataImageType::PNG,
                                                           std::uint64_t fileProtectionOptions = 0, bool readOnly = false);
    ~KRTSiteMetadataImageCache();

    const std::optional<std::filesystem::path>& imageDirectoryURL() const { return imageDirectoryURL_; }
    KRTSiteMetadataImageType imageType() const { return imageType_; }
    bool isReadOnly() const { return readOnly_; }
    // Kept for the owner; image files are written with the default protection.
    std::uint64_t fileProtectionOptions() const { return fileProtectionOptions_; }
    bool isTerminating() const { return terminating_.load(std::memory_order_acquire); }
    void setDelegate(std::weak_ptr<KRTSiteMetadataImageCacheDelegate> delegate);

    // Once, after creation: loads the settings asynchronously.
    void setUpImageCache();

    // The image in memory and the key's state; starts a load from disk when the state is
    // Unknown (whose result reaches the delegate).
    outside::imaging::ImagePtr imageForKeyString(const std::string& key, KRTSiteMetadataImageState* state = nullptr);
    void getImageForKeyString(const std::string& key, ImageCompletion completion);
    KRTSiteMetadataImageState imageStateForKeyString(const std::string& key);
    void setImageState(KRTSiteMetadataImageState state, const std::string& key);
    // In memory only; none marks the key missing.
    void setImage(const outside::imaging::ImagePtr& image, const std::string& key);
    void saveImageToDisk(const outside::imaging::ImagePtr& image, const std::string& key,
                         std::function<void(bool)> completion = nullptr);
    void removeImagesFromCacheForKeyStrings(const std::vector<std::string>& keys);
    void removeAllImages();

    void retainImageForKeyString(const std::string& key);
    void retainImagesForKeyStrings(const std::vector<std::string>& keys);
    void retainImageWithKeyStringProvider(const std::function<std::string()>& provider);
    void releaseImageForKeyString(const std::string& key);
    void releaseImagesForKeyStrings(const std::vector<std::string>& keys);
    void releaseImageWithKeyStringProvider(const std::function<std::string()>& provider);
    bool isImageRetainedForKeyString(const std::string& key);

    void purgeUnneededImages();
    void emptyCache();
    // Blocks until every write already dispatched has finished; afterwards nothing touches disk.
    void savePendingChangesBeforeTermination();

    std::optional<outside::Value> settingForKey(const std::string& key);
    void setSetting(std::optional<outside::Value> value, const std::string& key);

    // The file an image of `key` is kept in (none without a directory or a name).
    std::optional<std::filesystem::path> _fileLocationForKeyString(const std::string& key);

    struct State;
    KRTSiteMetadataImageCache(std::optional<std::filesystem::path> imageDirectoryURL, KRTSiteMetadataImageType imageType,
                              std::uint64_t fileProtectionOptions, bool readOnly);

private:
    std::optional<std::string> _fileNameForKeyString(const std::string& key);
    void _requestImageForKeyString(const std::string& key, ImageCompletion completion);
    void _didLoadImage(const outside::imaging::ImagePtr& image, const std::string& key, bool fromDisk);
    void _dispatchDiskWriteBlock(std::function<void()> work);
    void _dispatchDiskReadBlock(std::function<void()> work);
    void _removeImagesPassingTest(std::function<bool(const std::string& fileName)> test);
    void _internalReleaseImageForKeyString(const std::string& key);
    void _internalRemoveImagesFromCacheForKeyStrings(const std::vector<std::string>& keys);
    // The settings file's bytes (the writer's data source; internal queue).
    std::optional<outside::Data> _cacheSettingsData();
    std::shared_ptr<KRTSiteMetadataImageCacheDelegate> delegate() const;

    std::optional<std::filesystem::path> imageDirectoryURL_;
    KRTSiteMetadataImageType imageType_;
    std::uint64_t fileProtectionOptions_;
    bool readOnly_;
    std::atomic<bool> terminating_{false};
    outside::dispatch::QueuePtr internalQueue_;
    // Made at set-up, only with a directory.
    outside::dispatch::QueuePtr diskAccessQueue_;
    // Writes "CacheSettings.plist"; made at set-up, only for a writable cache with a directory.
    std::shared_ptr<KRTCoalescedAsynchronousWriter> cacheSettingsWriter_;
    std::unique_ptr<State> state_;
};
