/*
 * Keeps site images in memory by key string, backed by image files and a settings property list
 * when a directory is given. Changes to images and settings run on a serial internal queue, under
 * one lock; file work goes to a second serial queue, and loaded results come back to the internal
 * queue. A lookup of an unknown key starts a load, and a load that finds nothing marks the key
 * missing, so the disk is not read again. setUpImageCache has to come first, since it creates the
 * disk queue, and savePendingChangesBeforeTermination last, since disk work is refused from then
 * on.
 */
#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCache.h"

#include <QCryptographicHash>
#include <QByteArray>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTCacheRetainReleasePolicy.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

using outside::log::Hashed;
using outside::log::Pub;

namespace {

// The address becomes part of the queue labels, so the queues of two caches alive at once can be
// told apart.
std::string imageCacheAddress(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// The extension is part of the file name, so one key maps to different files in a PNG and a JPEG
// cache. _removeImagesPassingTest looks for the same two extensions.
const char* imageCacheExtension(KRTSiteMetadataImageType type) { return type == KRTSiteMetadataImageType::PNG ? "png" : "jpeg"; }

// The key's MD5 digest as lower-case hex: stable for a key, never the key's own text.
std::string imageCacheDigestName(const std::string& key) {
    // The digest has 16 bytes, so the name is 32 hex digits whatever the key's length. A key such
    // as a URL contains slashes and could not be a file name itself.
    QByteArray digest = QCryptographicHash::hash(QByteArray(key.data(), qsizetype(key.size())), QCryptographicHash::Md5).toHex();
    return std::string(digest.constData(), std::size_t(digest.size()));
}

// Answers none when the file cannot be opened; an existing empty file gives empty data instead.
std::optional<outside::Data> imageCacheReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ifstream::binary);
    if (!in) return std::nullopt;
    return outside::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Written beside and renamed over, so that a crash never leaves half a file under the name.
bool imageCacheWriteFileAtomically(const std::filesystem::path& path, const outside::Data& data) {
    auto temporary = path;
    // Appended to the full name: "x.png" is written as "x.png.partial" in the same directory, so
    // the rename stays within one file system.
    temporary += ".partial";
    {
        // The stream lives only in this block, because closing it flushes the buffered bytes to
        // the temporary file before the rename.
        std::ofstream out(temporary, std::ofstream::binary | std::ofstream::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

}  // namespace

// What callers and queues share. A key with an image in imagesForKeyStrings is Available, one in
// missingImageKeyStrings is Missing, and one in neither is Unknown, so a load may still find it.
// Code that puts a key into one of the two collections must keep it out of the other.
struct KRTSiteMetadataImageCache::State {
    std::mutex lock;
    // Guarded by lock.
    std::map<std::string, outside::imaging::ImagePtr> imagesForKeyStrings;
    // Keys whose load found nothing or whose image was removed; requests for them are answered
    // without touching the disk.
    std::set<std::string> missingImageKeyStrings;
    // An entry marks a load as already requested for its key, even when the list is empty, so
    // later requests join the list instead of reading the file again.
    std::optional<std::map<std::string, std::vector<ImageCompletion>>> keyStringRequestsToCompletionHandlers;
    // None until set-up has read the settings; an empty dictionary means loaded with nothing in
    // it. setSetting relies on that difference.
    std::optional<outside::Value::Dictionary> cacheSettings;
    // Settings set or removed (none) before the file was read: laid over its contents once it
    // is, so neither the file nor the change is lost.
    std::map<std::string, std::optional<outside::Value>> settingsSetBeforeLoading;

    // Installs what set-up read and answers whether changes made meanwhile need writing.
    bool installLoadedSettings(outside::Value::Dictionary settings) {
        // The caller holds the lock. With {a: 1, b: 2} in the file, and a set to 3 and b removed
        // meanwhile, the result is {a: 3} and the answer is true.
        const bool changed = !settingsSetBeforeLoading.empty();
        for (auto& [key, value] : settingsSetBeforeLoading) {
            if (value) settings[key] = std::move(*value);
            else settings.erase(key);
        }
        settingsSetBeforeLoading.clear();
        cacheSettings = std::move(settings);
        return changed;
    }
    // Retain counts of keys; its purge action releases a key's image. Made with the cache.
    std::optional<KRTCacheRetainReleasePolicy> cachePolicy;

    // Separate from lock because purgeUnneededImages holds lock while _fileNameForKeyString asks
    // for the delegate; a single non-recursive mutex would deadlock there. The order is lock
    // first, then delegateLock.
    std::mutex delegateLock;
    std::weak_ptr<KRTSiteMetadataImageCacheDelegate> delegate;

    // The caller holds the lock.
    KRTSiteMetadataImageState stateForKey(const std::string& key) const {
        if (imagesForKeyStrings.count(key)) return KRTSiteMetadataImageState::Available;
        if (missingImageKeyStrings.count(key)) return KRTSiteMetadataImageState::Missing;
        return KRTSiteMetadataImageState::Unknown;
    }
};

std::shared_ptr<KRTSiteMetadataImageCache> KRTSiteMetadataImageCache::make(std::optional<std::filesystem::path> imageDirectoryURL,
                                                                           KRTSiteMetadataImageType imageType,
                                                                           std::uint64_t fileProtectionOptions, bool readOnly) {
    // Shared ownership is required: queued blocks reach the cache through weak_from_this, which is
    // empty for an object that no shared_ptr owns, and they would return without doing their work.
    return std::make_shared<KRTSiteMetadataImageCache>(std::move(imageDirectoryURL), imageType, fileProtectionOptions, readOnly);
}

// Queues no work, because weak_from_this is still empty while the constructor runs; the first
// block is left to setUpImageCache.
KRTSiteMetadataImageCache::KRTSiteMetadataImageCache(std::optional<std::filesystem::path> imageDirectoryURL,
                                                     KRTSiteMetadataImageType imageType, std::uint64_t fileProtectionOptions,
                                                     bool readOnly)
    : imageDirectoryURL_(std::move(imageDirectoryURL)),
      imageType_(imageType),
      fileProtectionOptions_(fileProtectionOptions),
      readOnly_(readOnly),
      internalQueue_(outside::dispatch::Queue::makeSerial(
          "com.zantic.Lumora.KRTSiteMetadataImageCache." + imageCacheAddress(this) + ".internalQueue", outside::dispatch::QoS::Utility)),
      state_(std::make_unique<State>()) {
    // The purge action runs inside a release, a call on this living cache.
    state_->cachePolicy.emplace([this](const std::string& key) { _internalReleaseImageForKeyString(key); });
}

KRTSiteMetadataImageCache::~KRTSiteMetadataImageCache() = default;

void KRTSiteMetadataImageCache::setDelegate(std::weak_ptr<KRTSiteMetadataImageCacheDelegate> delegate) {
    std::lock_guard lock(state_->delegateLock);
    state_->delegate = std::move(delegate);
}

// The strong pointer keeps the delegate alive during the caller's use of it, which happens after
// the mutex is released.
std::shared_ptr<KRTSiteMetadataImageCacheDelegate> KRTSiteMetadataImageCache::delegate() const {
    std::lock_guard lock(state_->delegateLock);
    return state_->delegate.lock();
}

// Starts on the internal queue, reads CacheSettings.plist on the disk queue and installs the
// result back on the internal queue. The settings read is the first block on the new disk queue,
// so image reads wait behind it.
void KRTSiteMetadataImageCache::setUpImageCache() {
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->state_->lock);
            self->state_->keyStringRequestsToCompletionHandlers.emplace();
        }
        // Called without the lock held, so the delegate may read or change settings from inside
        // the notification.
        auto notifySettingsLoaded = [weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate()) delegate->siteMetadataImageCacheDidFinishLoadingSettings(*self);
        };
        if (!self->imageDirectoryURL_) {
            {
                std::lock_guard lock(self->state_->lock);
                // Without a directory the settings live in memory only. Installing an empty set
                // counts as loaded, and the answer is ignored because there is no file to write.
                self->state_->installLoadedSettings({});
            }
            notifySettingsLoaded();
            return;
        }
        self->diskAccessQueue_ = outside::dispatch::Queue::makeSerial(
            "com.zantic.Lumora.KRTSiteMetadataImageCache." + imageCacheAddress(self.get()) + ".diskAccessQueue",
            outside::dispatch::QoS::Utility);
        auto settingsFile = *self->imageDirectoryURL_ / "CacheSettings.plist";
        if (!self->readOnly_) {
            // A read-only cache gets no writer, and the null checks on cacheSettingsWriter_
            // elsewhere depend on that. The data comes from a callback, so a write takes the
            // settings as they are when the callback runs, not when the write was scheduled.
            self->cacheSettingsWriter_ = std::make_shared<KRTCoalescedAsynchronousWriter>(
                "SiteMetadataImageCacheSetting", settingsFile, self->internalQueue_, [weak]() -> std::optional<outside::Data> {
                    auto self = weak.lock();
                    return self ? self->_cacheSettingsData() : std::nullopt;
                });
        }
        self->_dispatchDiskReadBlock([weak, settingsFile, notifySettingsLoaded] {
            outside::Value::Dictionary settings;
            // A file that is absent, does not decode or holds something other than a dictionary
            // gives empty settings, and set-up still completes.
            if (auto data = imageCacheReadFile(settingsFile)) {
                auto decoded = outside::plist::decode(*data);
                if (decoded && decoded->isDictionary()) settings = *decoded->asDictionary();
            }
            auto self = weak.lock();
            if (!self) return;
            // setSetting makes its changes on this queue too, so a change falls either before the
            // installation, into settingsSetBeforeLoading, or after it, into cacheSettings.
            self->internalQueue_->async([weak, settings = std::move(settings), notifySettingsLoaded]() mutable {
                auto self = weak.lock();
                if (!self) return;
                bool changedMeanwhile = false;
                {
                    std::lock_guard lock(self->state_->lock);
                    changedMeanwhile = self->state_->installLoadedSettings(std::move(settings));
                }
                // Changes laid over the file's contents are only in memory so far and need a
                // write; settings taken over unchanged do not.
                if (changedMeanwhile && !self->isTerminating() && self->cacheSettingsWriter_) self->cacheSettingsWriter_->scheduleWrite();
                notifySettingsLoaded();
            });
        });
    });
}

void KRTSiteMetadataImageCache::_dispatchDiskWriteBlock(std::function<void()> work) {
    // Nothing is queued without a directory, before set-up has made the disk queue, or once
    // termination has begun. Writes queued earlier still run after that point, unlike reads, and
    // savePendingChangesBeforeTermination waits for them.
    if (!imageDirectoryURL_ || !diskAccessQueue_ || isTerminating()) return;
    // A pending write keeps the process from being ended abruptly until it is over.
    auto guard = std::make_shared<Velloway::SuddenTerminationDisabler>("com.zantic.Velloway.KRTSiteMetadataImageCache");
    diskAccessQueue_->async([work = std::move(work), guard]() mutable {
        work();
        // Let go here, so that the hold on termination ends with the work and not with the
        // destruction of the block.
        guard.reset();
    });
}

void KRTSiteMetadataImageCache::_dispatchDiskReadBlock(std::function<void()> work) {
    if (!imageDirectoryURL_ || !diskAccessQueue_ || isTerminating()) return;
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    // A read that has not started when termination begins is dropped.
    diskAccessQueue_->async([weak, work = std::move(work)] {
        // The strong reference also keeps the cache alive while the work runs.
        auto self = weak.lock();
        if (!self || self->isTerminating()) return;
        work();
    });
}

// Runs on the disk queue for loads, saves and removals, but on the internal queue with the lock
// held during a purge, so the delegate's name callback must not call methods that take the lock. A
// key has to give the same name each time, or its file is not found again.
std::optional<std::string> KRTSiteMetadataImageCache::_fileNameForKeyString(const std::string& key) {
    std::optional<std::string> name;
    auto delegate = this->delegate();
    if (delegate && delegate->respondsToCustomFileName()) {
        name = delegate->siteMetadataImageCacheCustomFileNameForKeyString(*this, key);
        if (name) {
            siteMetadataLog().notice("File for icon saved in TouchIconCacheSettings.db; keyString={}; fileName={}",
                                     {Hashed(key), Hashed(*name)});
        } else {
            siteMetadataLog().notice("File for icon not saved in TouchIconCacheSettings.db; keyString={}", {Hashed(key)});
        }
        // A delegate's name must be a plain file name: anything that could leave the
        // directory falls back to the digest.
        if (name && (name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..")) name.reset();
    }
    if (!name) name = imageCacheDigestName(key);
    // In a PNG cache a delegate's name "icon" becomes "icon.png", and a digest becomes 32 hex
    // digits plus ".png", 36 characters.
    return *name + "." + imageCacheExtension(imageType_);
}

std::optional<std::filesystem::path> KRTSiteMetadataImageCache::_fileLocationForKeyString(const std::string& key) {
    if (!imageDirectoryURL_) return std::nullopt;
    auto name = _fileNameForKeyString(key);
    if (!name) return std::nullopt;
    return *imageDirectoryURL_ / *name;
}

// Answers from memory at once when it can, on the caller's thread and with the lock still held, so
// a completion must not call methods that take the lock. Otherwise the request moves to the
// internal queue.
void KRTSiteMetadataImageCache::_requestImageForKeyString(const std::string& key, ImageCompletion completion) {
    // Called with the lock held.
    auto& s = *state_;
    if (key.empty() || isTerminating()) {
        // An empty key or a terminating cache is answered with Available and a null image, so
        // callers must test the image and not the state alone.
        if (completion) completion(nullptr, KRTSiteMetadataImageState::Available);
        return;
    }
    if (auto it = s.imagesForKeyStrings.find(key); it != s.imagesForKeyStrings.end()) {
        if (completion) completion(it->second, KRTSiteMetadataImageState::Available);
        return;
    }
    if (s.missingImageKeyStrings.count(key)) {
        if (completion) completion(nullptr, KRTSiteMetadataImageState::Missing);
        return;
    }
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak, key, completion] {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion(nullptr, KRTSiteMetadataImageState::Available);
            return;
        }
        auto& s = *self->state_;
        {
            std::unique_lock lock(s.lock);
            // Looked at again because the state may have changed before this block's turn, for
            // example through a setImage queued earlier.
            auto state = s.stateForKey(key);
            if (state != KRTSiteMetadataImageState::Unknown) {
                // The subscript is reached only for a key that is present, so it cannot insert a
                // null image.
                if (completion) completion(state == KRTSiteMetadataImageState::Available ? s.imagesForKeyStrings[key] : nullptr, state);
                return;
            }
            if (!s.keyStringRequestsToCompletionHandlers) s.keyStringRequestsToCompletionHandlers.emplace();
            auto& waiting = *s.keyStringRequestsToCompletionHandlers;
            auto it = waiting.find(key);
            // Three requests for one key before its file is read cause one disk read: the first
            // creates the entry, the other two add their completions and return.
            if (it != waiting.end()) {
                if (completion) it->second.push_back(completion);
                return;
            }
            // Created even without a completion, as when imageForKeyString asks, because the entry
            // itself is what stops a second read.
            auto& list = waiting[key];
            if (completion) list.push_back(completion);
        }
        // The lock is already released here, as _didLoadImage takes it. With no directory there is
        // nowhere to look, and the key becomes Missing at once.
        if (!self->imageDirectoryURL_) {
            self->_didLoadImage(nullptr, key, true);
            return;
        }
        self->_dispatchDiskReadBlock([weak, key] {
            auto self = weak.lock();
            if (!self) return;
            outside::imaging::ImagePtr image;
            if (auto path = self->_fileLocationForKeyString(key)) {
                // Without a file the image stays null, which _didLoadImage records as Missing.
                if (auto data = imageCacheReadFile(*path)) image = outside::imaging::Image::withData(*data);
            }
            self->internalQueue_->async([weak, key, image] {
                auto self = weak.lock();
                if (self && !self->isTerminating()) self->_didLoadImage(image, key, true);
            });
        });
    });
}

// The one place where an image enters memory, whether loaded, set or saved. It runs on the
// internal queue and takes the lock itself, so callers must not hold it. A null image normally
// turns the key Missing.
void KRTSiteMetadataImageCache::_didLoadImage(const outside::imaging::ImagePtr& image, const std::string& key, bool fromDisk) {
    auto& s = *state_;
    bool notify = false;
    std::vector<ImageCompletion> waiting;
    {
        std::lock_guard lock(s.lock);
        auto before = s.stateForKey(key);
        // An image set while the file was being read is newer than the file. If setImage stores B
        // while A is on its way from disk, B stays in memory and the delegate is not told about A.
        if (!(fromDisk && before == KRTSiteMetadataImageState::Available)) {
            if (image) {
                s.imagesForKeyStrings[key] = image;
                s.missingImageKeyStrings.erase(key);
            } else {
                s.imagesForKeyStrings.erase(key);
                s.missingImageKeyStrings.insert(key);
            }
            // A null result is reported only when it settles an Unknown key; a repeated miss, or
            // null put in place of an image, is not.
            notify = image || before == KRTSiteMetadataImageState::Unknown;
        }
        if (s.keyStringRequestsToCompletionHandlers) {
            auto it = s.keyStringRequestsToCompletionHandlers->find(key);
            if (it != s.keyStringRequestsToCompletionHandlers->end()) {
                waiting = std::move(it->second);
                // With the entry gone, a later request can start a fresh load if the key becomes
                // Unknown again.
                s.keyStringRequestsToCompletionHandlers->erase(it);
            }
        }
    }
    // Run after the lock is released, so these completions may call back into the cache.
    for (auto& completion : waiting) {
        completion(image, image ? KRTSiteMetadataImageState::Available : KRTSiteMetadataImageState::Missing);
    }
    if (notify) {
        if (auto delegate = this->delegate()) delegate->siteMetadataImageCacheDidFinishLoadingImageForKeyString(*this, image, key);
    }
}

// Answers from memory and does not wait for the disk. An Unknown key starts a load, so a later
// call may find the image. An empty key gives null with Available, as in
// _requestImageForKeyString.
outside::imaging::ImagePtr KRTSiteMetadataImageCache::imageForKeyString(const std::string& key, KRTSiteMetadataImageState* state) {
    outside::imaging::ImagePtr image;
    auto found = KRTSiteMetadataImageState::Available;
    {
        std::lock_guard lock(state_->lock);
        if (!key.empty() && !isTerminating()) {
            found = state_->stateForKey(key);
            if (found == KRTSiteMetadataImageState::Available) image = state_->imagesForKeyStrings[key];
            // The load's result reaches the delegate and other waiting callbacks, not this caller.
            if (found == KRTSiteMetadataImageState::Unknown) _requestImageForKeyString(key, nullptr);
        }
    }
    if (state) *state = found;
    return image;
}

void KRTSiteMetadataImageCache::getImageForKeyString(const std::string& key, ImageCompletion completion) {
    std::lock_guard lock(state_->lock);
    _requestImageForKeyString(key, std::move(completion));
}

// Only looks and starts no load. An empty key is Unknown here, whereas imageForKeyString reports
// Available for it.
KRTSiteMetadataImageState KRTSiteMetadataImageCache::imageStateForKeyString(const std::string& key) {
    if (key.empty()) return KRTSiteMetadataImageState::Unknown;
    std::lock_guard lock(state_->lock);
    return state_->stateForKey(key);
}

void KRTSiteMetadataImageCache::setImageState(KRTSiteMetadataImageState state, const std::string& key) {
    if (key.empty()) return;
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak, state, key] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->state_->lock);
        // An image in memory overrides the requested state, so Missing has no effect on it.
        // Available without an image just removes the missing mark, which makes the key Unknown
        // and lets the next request read the disk. Unknown changes nothing.
        auto effective = self->state_->imagesForKeyStrings.count(key) ? KRTSiteMetadataImageState::Available : state;
        if (effective == KRTSiteMetadataImageState::Missing) self->state_->missingImageKeyStrings.insert(key);
        if (effective == KRTSiteMetadataImageState::Available) self->state_->missingImageKeyStrings.erase(key);
    });
}

// Changes memory only and writes no file; a null image marks the key Missing. The change is
// queued, so a lookup right after this call can still see the old state.
void KRTSiteMetadataImageCache::setImage(const outside::imaging::ImagePtr& image, const std::string& key) {
    if (key.empty()) return;
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak, image, key] {
        auto self = weak.lock();
        if (self && !self->isTerminating()) self->_didLoadImage(image, key, false);
    });
}

// Goes from the internal queue to the disk queue and back: the image enters memory only after the
// write step reports success. The completion runs on the caller's thread for an empty key,
// otherwise on one of the two queues, depending on where the path ends.
void KRTSiteMetadataImageCache::saveImageToDisk(const outside::imaging::ImagePtr& image, const std::string& key,
                                                std::function<void(bool)> completion) {
    if (key.empty()) {
        if (completion) completion(false);
        return;
    }
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak, image, key, completion] {
        auto self = weak.lock();
        if (!self || self->isTerminating()) {
            if (completion) completion(false);
            return;
        }
        // Null only marks the key Missing in memory. An existing file stays, and the answer is
        // false because nothing was written.
        if (!image) {
            self->_didLoadImage(nullptr, key, false);
            if (completion) completion(false);
            return;
        }
        self->_dispatchDiskWriteBlock([weak, image, key, completion] {
            auto self = weak.lock();
            if (!self) return;
            auto path = self->_fileLocationForKeyString(key);
            const auto* bitmap = image->decodedBitmap();
            if (!path || !bitmap) {
                if (completion) completion(false);
                return;
            }
            std::error_code error;
            // Done on each save because the directory may not exist yet; one that already exists
            // is no error.
            std::filesystem::create_directories(path->parent_path(), error);
            if (error) {
                siteMetadataLog().error("Error \"{}\" trying to create image cache folder.", {Pub(lumora_privacyPreservingDescription(outside::posixError(error.value(), "image cache folder")))});
                if (completion) completion(false);
                return;
            }
            // The encoding follows imageType_, as the extension does, so the content matches the
            // file name.
            auto encoded = self->imageType_ == KRTSiteMetadataImageType::PNG ? outside::imaging::encodePNG(*bitmap)
                                                                             : outside::imaging::encodeJPEG(*bitmap);
            if (!encoded || !imageCacheWriteFileAtomically(*path, *encoded)) {
                if (completion) completion(false);
                return;
            }
            self->internalQueue_->async([weak, image, key, completion] {
                // The save is over by now, so the completion answers true even when the cache is
                // gone.
                if (auto self = weak.lock()) self->_didLoadImage(image, key, false);
                if (completion) completion(true);
            });
        });
    });
}

// The keys turn Missing at once, loaded or not, while their files are deleted later on the disk
// queue. The mark keeps new requests from loading a file that is about to go.
void KRTSiteMetadataImageCache::_internalRemoveImagesFromCacheForKeyStrings(const std::vector<std::string>& keys) {
    // Lock held.
    for (const auto& key : keys) {
        state_->imagesForKeyStrings.erase(key);
        state_->missingImageKeyStrings.insert(key);
    }
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    _dispatchDiskWriteBlock([weak, keys] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& key : keys) {
            // Errors are ignored, since a key need not have a file.
            std::error_code ignored;
            if (auto path = self->_fileLocationForKeyString(key)) std::filesystem::remove(*path, ignored);
        }
    });
}

void KRTSiteMetadataImageCache::removeImagesFromCacheForKeyStrings(const std::vector<std::string>& keys) {
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak, keys] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->state_->lock);
        self->_internalRemoveImagesFromCacheForKeyStrings(keys);
    });
}

// The test receives the file name with its extension, not the key, because a digest cannot be
// turned back into its key. It runs later on the disk queue, so it must own what it captures.
void KRTSiteMetadataImageCache::_removeImagesPassingTest(std::function<bool(const std::string&)> test) {
    auto directory = imageDirectoryURL_;
    // The directory can be dereferenced inside the block because nothing is queued without one.
    _dispatchDiskWriteBlock([directory, test] {
        std::error_code error;
        std::vector<std::filesystem::path> doomed;
        for (const auto& entry : std::filesystem::directory_iterator(*directory, error)) {
            auto name = entry.path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            auto extension = entry.path().extension().string();
            // Other files are passed over, so CacheSettings.plist in the same directory survives a
            // purge.
            if (extension != ".png" && extension != ".jpeg") continue;
            // Collected first and deleted after the walk, because it is unspecified whether a
            // directory iterator notices removals made while it runs.
            if (test(name)) doomed.push_back(entry.path());
        }
        for (const auto& path : doomed) std::filesystem::remove(path, error);
    });
}

void KRTSiteMetadataImageCache::removeAllImages() {
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->state_->lock);
            // Missing rather than Unknown, so that requests do not read files still waiting for
            // deletion. Settings and retain counts are left alone.
            for (const auto& [key, image] : self->state_->imagesForKeyStrings) self->state_->missingImageKeyStrings.insert(key);
            self->state_->imagesForKeyStrings.clear();
        }
        self->_removeImagesPassingTest([](const std::string&) { return true; });
    });
}

// Changes the count only; no load is started for the key.
void KRTSiteMetadataImageCache::retainImageForKeyString(const std::string& key) {
    if (key.empty()) return;
    std::lock_guard lock(state_->lock);
    state_->cachePolicy->retainEntryForKeyString(key);
}

// The lock is taken for each key in turn, so other threads can get in between two keys.
void KRTSiteMetadataImageCache::retainImagesForKeyStrings(const std::vector<std::string>& keys) {
    for (const auto& key : keys) retainImageForKeyString(key);
}

void KRTSiteMetadataImageCache::retainImageWithKeyStringProvider(const std::function<std::string()>& provider) {
    // The provider runs before the lock is taken, so it may use the cache itself.
    if (provider) retainImageForKeyString(provider());
}

// The policy's purge action runs inside this call, with the lock held. That is why
// _internalReleaseImageForKeyString takes no lock and only queues work.
void KRTSiteMetadataImageCache::releaseImageForKeyString(const std::string& key) {
    if (key.empty()) return;
    std::lock_guard lock(state_->lock);
    state_->cachePolicy->releaseEntryForKeyString(key);
}

void KRTSiteMetadataImageCache::releaseImagesForKeyStrings(const std::vector<std::string>& keys) {
    for (const auto& key : keys) releaseImageForKeyString(key);
}

void KRTSiteMetadataImageCache::releaseImageWithKeyStringProvider(const std::function<std::string()>& provider) {
    if (provider) releaseImageForKeyString(provider());
}

bool KRTSiteMetadataImageCache::isImageRetainedForKeyString(const std::string& key) {
    if (key.empty()) return false;
    std::lock_guard lock(state_->lock);
    return state_->cachePolicy->isEntryRetainedForKeyString(key);
}

void KRTSiteMetadataImageCache::_internalReleaseImageForKeyString(const std::string& key) {
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    // Through the main queue to the internal queue: a key released and retained again before
    // then keeps its image.
    outside::dispatch::Queue::main()->async([weak, key] {
        auto cache = weak.lock();
        if (!cache) return;
        cache->internalQueue_->async([weak, key] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->state_->lock);
                // Checked and removed under one hold of the lock, so no retain can slip in
                // between.
                if (self->state_->cachePolicy->isEntryRetainedForKeyString(key)) return;
                self->_internalRemoveImagesFromCacheForKeyStrings({key});
            }
            // Told after the lock is released; the file's deletion may still be waiting on the
            // disk queue.
            if (auto delegate = self->delegate()) delegate->siteMetadataImageCacheDidRemoveImageFromCacheForKeyString(*self, key);
        });
    });
}

void KRTSiteMetadataImageCache::purgeUnneededImages() {
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Images in memory are purged with or without a directory; files only with one.
        std::set<std::string> keep;
        {
            std::lock_guard lock(self->state_->lock);
            auto& s = *self->state_;
            for (auto it = s.imagesForKeyStrings.begin(); it != s.imagesForKeyStrings.end();) {
                if (s.cachePolicy->isEntryRetainedForKeyString(it->first)) {
                    ++it;
                } else {
                    // The key is copied before the erase, which destroys it along with its
                    // element.
                    s.missingImageKeyStrings.insert(it->first);
                    it = s.imagesForKeyStrings.erase(it);
                }
            }
            for (const auto& key : s.cachePolicy->retainedKeyStrings()) {
                if (self->imageDirectoryURL_) {
                    if (auto name = self->_fileNameForKeyString(key)) keep.insert(*name);
                }
                // Makes a retained key without an image Unknown again, so its next request looks
                // at the disk.
                s.missingImageKeyStrings.erase(key);
            }
        }
        // Names are compared, not keys. If a retained key has the name "abc" in a PNG cache,
        // "abc.png" is kept, while "abc.jpeg" and the image files of other keys are deleted.
        if (self->imageDirectoryURL_) self->_removeImagesPassingTest([keep](const std::string& name) { return !keep.count(name); });
    });
}

// Clears images, missing marks and settings, but not retain counts, so keys become Unknown. The
// delegate is told once memory is empty, which may be before the directory has been deleted.
void KRTSiteMetadataImageCache::emptyCache() {
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::map<std::string, std::vector<ImageCompletion>> waiting;
        {
            std::lock_guard lock(self->state_->lock);
            auto& s = *self->state_;
            // Cleared but not reset, so settings that were loaded still count as loaded. No write
            // is scheduled, because the file goes with the directory.
            if (s.cacheSettings) s.cacheSettings->clear();
            s.settingsSetBeforeLoading.clear();
            s.missingImageKeyStrings.clear();
            s.imagesForKeyStrings.clear();
            if (s.keyStringRequestsToCompletionHandlers) waiting.swap(*s.keyStringRequestsToCompletionHandlers);
        }
        for (auto& [key, list] : waiting) {
            // Unknown, not Missing: the request was cut short, which says nothing about whether an
            // image exists.
            for (auto& completion : list) completion(nullptr, KRTSiteMetadataImageState::Unknown);
        }
        if (self->imageDirectoryURL_) {
            auto directory = *self->imageDirectoryURL_;
            self->_dispatchDiskWriteBlock([weak, directory] {
                std::error_code error;
                std::filesystem::remove_all(directory, error);
                if (error) {
                    siteMetadataLog().error("Error \"{}\" trying to delete image cache folder.", {Pub(lumora_privacyPreservingDescription(outside::posixError(error.value(), "image cache folder")))});
                    return;
                }
                std::filesystem::create_directories(directory, error);
                if (error) siteMetadataLog().error("Error \"{}\" trying to create image cache folder.", {Pub(lumora_privacyPreservingDescription(outside::posixError(error.value(), "image cache folder")))});
                // The settings writer writes on a queue of its own: settings set after the
                // emptying may have reached the file before this deletion took it. Those are
                // written again now, or they would be lost until the next change.
                auto self = weak.lock();
                if (!self) return;
                self->internalQueue_->async([weak] {
                    auto self = weak.lock();
                    if (!self || self->isTerminating() || !self->cacheSettingsWriter_) return;
                    bool setSinceEmptying = false;
                    {
                        std::lock_guard lock(self->state_->lock);
                        // Empty settings need no file, since an absent one loads as empty.
                        setSinceEmptying = self->state_->cacheSettings && !self->state_->cacheSettings->empty();
                    }
                    if (setSinceEmptying) self->cacheSettingsWriter_->scheduleWrite();
                });
            });
        }
        if (auto delegate = self->delegate()) delegate->siteMetadataImageCacheDidEmptyCache(*self);
    });
}

// Must not be called on the internal queue: a serial queue waiting for its own next block never
// gets there. A second call skips the settings write but still waits for the disk queue.
void KRTSiteMetadataImageCache::savePendingChangesBeforeTermination() {
    internalQueue_->sync([this] {
        if (isTerminating()) return;
        // Set on the internal queue before the pending write is completed, so blocks that run
        // there afterwards see it and schedule no further settings writes.
        terminating_.store(true, std::memory_order_release);
        if (cacheSettingsWriter_) cacheSettingsWriter_->completePendingWriteSynchronously();
    });
    // An empty block on a serial queue returns only when the blocks ahead of it are done, so image
    // writes queued earlier reach the disk; reads that have not started skip their work.
    if (diskAccessQueue_) diskAccessQueue_->sync([] {});
}

// Answers none until set-up has read the file, even for a key already given to setSetting.
std::optional<outside::Value> KRTSiteMetadataImageCache::settingForKey(const std::string& key) {
    if (key.empty()) return std::nullopt;
    std::lock_guard lock(state_->lock);
    if (!state_->cacheSettings) return std::nullopt;
    auto it = state_->cacheSettings->find(key);
    if (it == state_->cacheSettings->end()) return std::nullopt;
    return it->second;
}

// No value removes the key. The change is queued, so settingForKey may still give the old value
// right after this call. A read-only cache ignores it altogether, in memory too.
void KRTSiteMetadataImageCache::setSetting(std::optional<outside::Value> value, const std::string& key) {
    if (key.empty() || readOnly_) return;
    std::weak_ptr<KRTSiteMetadataImageCache> weak = weak_from_this();
    internalQueue_->async([weak, value = std::move(value), key] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->state_->lock);
            // Before set-up has read the file, a write would replace it with this one key.
            if (!self->state_->cacheSettings) {
                self->state_->settingsSetBeforeLoading[key] = value;
                return;
            }
            if (value) {
                (*self->state_->cacheSettings)[key] = *value;
            } else {
                self->state_->cacheSettings->erase(key);
            }
        }
        if (self->imageDirectoryURL_ && !self->isTerminating() && self->cacheSettingsWriter_) self->cacheSettingsWriter_->scheduleWrite();
    });
}

// Internal queue: the settings as a binary property list, or nothing when they cannot be encoded.
std::optional<outside::Data> KRTSiteMetadataImageCache::_cacheSettingsData() {
    outside::Value::Dictionary settings;
    {
        // Copied under the lock and encoded after it is released, so encoding does not hold up
        // lookups.
        std::lock_guard lock(state_->lock);
        if (state_->cacheSettings) settings = *state_->cacheSettings;
    }
    const outside::Value value(std::move(settings));
    auto encoded = outside::plist::encode(value, outside::plist::Format::Binary);
    if (!encoded) {
        siteMetadataLog().error("Could not generate plist data with cache settings: {}, error: {}",
                                {outside::log::Priv(value.debugDescription()), Pub(lumora_privacyPreservingDescription(encoded.error()))});
        return std::nullopt;
    }
    return std::move(*encoded);
}
