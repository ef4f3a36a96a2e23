// Loading the stored backgrounds, installing them, the start page's queries and the
// reactions to removed tab groups and profiles.
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageFile.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace dispatch = outside::dispatch;
namespace ui = outside::ui;

namespace {

// Set when the stored picture's name is a built-in or asset one; while it is set, the appearance
// is not recomputed from the image.
constexpr const char* kPopoverUsesDefaultBackgroundKey = "StartPagePopoverUsesDefaultBackground";
// Set after the first full load of the global image, so that the recomputation of its appearance
// is tried once and not at each launch.
constexpr const char* kDidRecomputeAppearanceKey = "DidRecomputeStartPageAppearanceAfterFixes";

// A missing array and items that are not strings count as no match.
bool arrayContains(std::string_view key, const std::string& value) {
    auto array = lumora_browserDefaults()->arrayForKey(key);
    if (!array) return false;
    for (const auto& item : *array)
        if (item.asString() && *item.asString() == value) return true;
    return false;
}

void post(std::string_view name, const void* object, outside::Value::Dictionary details = {}) {
    outside::NotificationCenter::defaultCenter().post(std::string(name), object, std::move(details));
}

void onMain(std::function<void()> work) { dispatch::Queue::main()->async(std::move(work)); }

}  // namespace

std::shared_ptr<KRTStartPageBackgroundManager> KRTStartPageBackgroundManager::defaultManager() {
    // The one shared instance, made at the first call over the default profile's file of the
    // folder the background files lie in then (the host places it in its profile first); it
    // lives as long as the process.
    static const auto* shared =
        new std::shared_ptr<KRTStartPageBackgroundManager>(initWithImageURL(Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile()));
    return *shared;
}

// Sets up two serial queues, one for decoding and one for file writes, so a slow write does not
// hold up a decode. The first load is queued here rather than in the constructor because
// shared_from_this needs an owning shared_ptr.
std::shared_ptr<KRTStartPageBackgroundManager> KRTStartPageBackgroundManager::initWithImageURL(const outside::URL& imageURL) {
    std::shared_ptr<KRTStartPageBackgroundManager> self(new KRTStartPageBackgroundManager());
    self->_imageURL = imageURL;
    self->_internalQueue = dispatch::Queue::makeSerial("com.zantic.Lumora.StartPageBackgroundManager.ThumbnailLoadingQueue", dispatch::QoS::UserInitiated);
    self->_imageReadWriteQueue = dispatch::Queue::makeSerial("com.zantic.Lumora.StartPageBackgroundManager", dispatch::QoS::Background);
    // The weak reference keeps this queued load from prolonging the life of a manager that has
    // been dropped in the meantime.
    self->_internalQueue->async([weak = std::weak_ptr(self)] {
        if (auto strong = weak.lock()) strong->loadImageFromDiskForIdentifier("");
    });
    return self;
}

// The empty identifier stands for the global background throughout the class.
std::optional<outside::URL> KRTStartPageBackgroundManager::fileURLForIdentifier(const std::string& identifier) const {
    if (identifier.empty()) return _imageURL;
    return Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(identifier);
}

void KRTStartPageBackgroundManager::loadImageFromDiskForIdentifier(const std::string& identifier) {
    _internalQueue->async([self = shared_from_this(), identifier] { self->_loadImageFromDiskForIdentifier(identifier); });
}

// Loads in stages: a quick preview from the thumbnail, then the file's properties, then the full
// image. Must run on _internalQueue, whose order the stages depend on.
void KRTStartPageBackgroundManager::_loadImageFromDiskForIdentifier(const std::string& identifier) {
    // An identifier that is on neither list has no file of its own, so the global file is read
    // instead.
    const bool perIdentifier = !identifier.empty() && (hasTabGroupSpecificBackgroundImage(identifier) || hasProfileSpecificBackgroundImage(identifier));
    const std::optional<outside::URL> file = perIdentifier ? fileURLForIdentifier(identifier) : _imageURL;
    auto source = file ? KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(*file) : nullptr;
    auto self = shared_from_this();
    // With no readable file the remembered tile answer is dropped. The image, the luminance and
    // the notification are handled just for an identifier with its own background; the global
    // image stays as it is.
    if (!source) {
        const std::string key = file ? file->absoluteString() : std::string();
        onMain([self, perIdentifier, identifier, key] {
            self->_imageURLToTileRequired.erase(key);
            if (!perIdentifier) return;
            self->_backgroundImageIdentifierToImage.erase(identifier);
            self->_backgroundImageIdentifierToLuminance.erase(identifier);
            post(KRTStartPageBackgroundImageDidChangeNotification, self.get());
        });
        return;
    }
    // Queued ahead of the full decode below, which reads the popover flag that this step may set.
    // Swapping the two would let the recomputation run for a built-in picture on the first load.
    _internalQueue->async([self, source, identifier, perIdentifier] { self->_readImagePropertiesFromImageSource(source, identifier, perIdentifier); });
    const KRTCGImage preview = KRTCGImage::fromImage(source->thumbnail().get());
    const auto stored = lumora_browserDefaults()->objectForKey(KRTLastKnownStartPageAppearancePreferenceKey);
    // Both light names map to vibrant light. Another value, or none, gives vibrant dark.
    const bool light = stored && stored->asString() && (*stored->asString() == ui::kAppearanceNameVibrantLight || *stored->asString() == ui::kAppearanceNameLight);
    std::string appearanceName(light ? ui::kAppearanceNameVibrantLight : ui::kAppearanceNameVibrantDark);
    // The preview is installed now, before either queued block runs, so something can be shown
    // while the full image decodes.
    if (preview) _setImageOnAnyQueue(preview, appearanceName, identifier);
    _internalQueue->async([self, source, identifier, perIdentifier, appearanceName]() mutable {
        auto decoded = source->image();
        auto defaults = lumora_browserDefaults();
        const bool popoverUsesDefault = defaults->boolForKey(kPopoverUsesDefaultBackgroundKey);
        const bool recomputed = defaults->boolForKey(kDidRecomputeAppearanceKey);
        // The luminance is measured at most once, for the global image alone, and replaces both
        // the stored appearance and the one used for the preview.
        if (!popoverUsesDefault && !recomputed && !perIdentifier) {
            appearanceName = backgroundimages::appearanceNameForLuminance(KRTComputeAverageLuminance(decoded.get()));
            defaults->setObject(outside::Value(appearanceName), KRTLastKnownStartPageAppearancePreferenceKey);
        }
        // The flag is set even when the popover flag kept the recomputation from running, so later
        // loads do not try again.
        if (!recomputed && !perIdentifier) defaults->setBool(true, kDidRecomputeAppearanceKey);
        // Lets go of the source before the install, as the decoded image is all that is needed
        // from here on.
        source.reset();
        self->_setImage(KRTCGImage::fromImage(decoded.get()), appearanceName, identifier);
    });
}

// Takes from the file what was written with it: the picture's name, the luminance and whether it
// is a generated tile. The results go to the defaults and, by way of the main queue, to the maps.
void KRTStartPageBackgroundManager::_readImagePropertiesFromImageSource(std::shared_ptr<outside::imaging::ImageSource> source,
                                                                        const std::string& identifier, bool isNonGlobalBackgroundImage) {
    const auto metadata = source->metadata();
    auto defaults = lumora_browserDefaults();
    if (auto name = metadata ? metadata->tag(KRTBackgroundImageFileNameMetadataTag) : std::nullopt) {
        defaults->setObject(outside::Value(*name), KRTLastKnownStartPageBackgroundImageNameKey);
        if (backgroundimages::builtInBackgroundImageNames().contains(*name) ||
            KRTBackgroundImageAssetController::rivariDidadBackgroundImageNamesOnDisk().contains(*name))
            defaults->setBool(true, kPopoverUsesDefaultBackgroundKey);
    }
    auto self = shared_from_this();
    if (isNonGlobalBackgroundImage && metadata) {
        if (auto comment = metadata->tag(std::string(outside::imaging::kXMPPrefixEXIF) + ":" + std::string(outside::imaging::kEXIFUserComment))) {
            // The luminance is stored as text in the EXIF user comment: "0.42" gives 0.42, and
            // text that does not start with a number gives 0. A file without the comment leaves
            // the map unchanged.
            const double luminance = std::strtod(comment->c_str(), nullptr);
            onMain([self, identifier, luminance] { self->_backgroundImageIdentifierToLuminance[identifier] = luminance; });
        }
    }
    const auto file = isNonGlobalBackgroundImage ? fileURLForIdentifier(identifier) : _imageURL;
    const bool tile = _isGeneratedBackgroundImageInImageSource(source.get());
    // Saves getHasGeneratedBackgroundImage from opening the file again. The key is the file's URL,
    // so an identifier that falls back to the global file shares its entry.
    if (file) onMain([self, key = file->absoluteString(), tile] { self->_imageURLToTileRequired[key] = tile; });
}

bool KRTStartPageBackgroundManager::_isGeneratedBackgroundImageInImageSource(const outside::imaging::ImageSource* source) {
    return backgroundimages::isGeneratedBackgroundImageInImageSource(source);
}

// May be called from different threads because the two kinds of state are guarded differently: the
// global image is set at once under _imageLock, while the per-identifier map is changed on the
// main queue. An empty image removes the identifier's entry.
void KRTStartPageBackgroundManager::_setImageOnAnyQueue(const KRTCGImage& image, std::optional<std::string> appearanceName,
                                                        const std::string& identifier) {
    auto self = shared_from_this();
    if (!identifier.empty()) {
        onMain([self, image, identifier] {
            if (image) self->_backgroundImageIdentifierToImage[identifier] = image;
            else self->_backgroundImageIdentifierToImage.erase(identifier);
        });
    } else {
        std::lock_guard guard(_imageLock);
        _image = image;
    }
    // The answer remembered for this file may belong to the picture being replaced.
    if (auto file = fileURLForIdentifier(identifier)) onMain([self, key = file->absoluteString()] { self->_imageURLToTileRequired.erase(key); });
    std::optional<outside::URL> prefetched;
    bool neitherPrefetched = false;
    {
        std::lock_guard guard(_imageLock);
        // The stored appearance belongs to the global image alone; an identifier's appearance is
        // derived from its luminance when asked for. Without a name or an image it becomes null.
        if (identifier.empty()) _appearance = appearanceName && image ? ui::Appearance::named(*appearanceName) : nullptr;
        prefetched = _prefetchedImageURL;
        // Taken at the time of the install, while the latest request is read again on the main
        // queue to catch one made in between.
        neitherPrefetched = !_prefetchedImageURL && !_lastPrefetchedFilePath;
    }
    const bool hasImage = static_cast<bool>(image);
    onMain([self, hasImage, neitherPrefetched, prefetched] {
        std::optional<std::string> latest;
        {
            std::lock_guard guard(self->_imageLock);
            latest = self->_lastPrefetchedFilePath;
        }
        // Holds the notification back while another picture is on its way, to spare observers a
        // short-lived change. With A prefetched and B requested it is withheld; with A as both it
        // is posted. An empty image is announced in either case, and so is one installed when
        // nothing had been prefetched or requested.
        const bool newerPrefetchComing = hasImage && !neitherPrefetched && (!prefetched || !latest || prefetched->absoluteString() != *latest);
        if (!newerPrefetchComing) post(KRTStartPageBackgroundImageDidChangeNotification, self.get());
    });
}

// A profile of kind 1 answers from its own setting, with a missing value taken as off. Other
// profiles, and no profile, follow the browser-wide preference.
bool KRTStartPageBackgroundManager::showsBackground(const Profile* profile) const {
    if (profile && profile->kind() == 1) return profile->settingForKey(KRTShowBackgroundImagePreferenceKey).value_or(false);
    return lumora_browserDefaults()->boolForKey(KRTShowBackgroundImagePreferenceKey);
}

// Looks at the browser-wide preference alone; imageForIdentifier is the query that respects a
// profile's setting.
KRTCGImage KRTStartPageBackgroundManager::image() const {
    if (!lumora_browserDefaults()->boolForKey(KRTShowBackgroundImagePreferenceKey)) return {};
    std::lock_guard guard(_imageLock);
    return _image;
}

// The list in the defaults, not the presence of a file, decides whether a tab group has its own
// background. It can therefore say yes before the image has been loaded.
bool KRTStartPageBackgroundManager::hasTabGroupSpecificBackgroundImage(const std::string& identifier) const {
    return arrayContains(KRTTabGroupsWithSpecifiedStartPageBackgroundImage, identifier);
}

bool KRTStartPageBackgroundManager::hasProfileSpecificBackgroundImage(const std::string& identifier) const {
    return arrayContains(KRTProfilesWithSpecifiedStartPageBackgroundImage, identifier);
}

// The list has to be kept in step with the file: saving an image adds the identifier, while a
// clear or a removed tab group takes it off.
void KRTStartPageBackgroundManager::_setHasTabGroupSpecificBackgroundImage(bool flag, const std::string& identifier) {
    if (flag) lumora_addStringValue(*lumora_browserDefaults(), identifier, KRTTabGroupsWithSpecifiedStartPageBackgroundImage);
    else lumora_removeStringValue(*lumora_browserDefaults(), identifier, KRTTabGroupsWithSpecifiedStartPageBackgroundImage);
}

void KRTStartPageBackgroundManager::_setHasProfileSpecificBackgroundImage(bool flag, const std::string& identifier) {
    if (flag) lumora_addStringValue(*lumora_browserDefaults(), identifier, KRTProfilesWithSpecifiedStartPageBackgroundImage);
    else lumora_removeStringValue(*lumora_browserDefaults(), identifier, KRTProfilesWithSpecifiedStartPageBackgroundImage);
}

// Looks at the default profile's file rather than _imageURL, so a manager made over another file
// gets the same answer. An error while checking counts as no file.
bool KRTStartPageBackgroundManager::hasGlobalBackgroundImage() const {
    std::error_code ec;
    return std::filesystem::exists(*Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile().filePath(), ec);
}

bool KRTStartPageBackgroundManager::hasAnyBackgroundImage() const {
    auto nonEmpty = [](std::string_view key) {
        auto array = lumora_browserDefaults()->arrayForKey(key);
        return array && !array->empty();
    };
    return hasGlobalBackgroundImage() || nonEmpty(KRTTabGroupsWithSpecifiedStartPageBackgroundImage) || nonEmpty(KRTProfilesWithSpecifiedStartPageBackgroundImage);
}

// No tab group means the global image. In the default profile a group uses it unless it has its
// own; in another profile the answer is no, and the inheritance rule below decides instead.
bool KRTStartPageBackgroundManager::_tabGroupShouldUseGlobalBackgroundImage(const std::string& tabGroup, const std::string& profile) const {
    if (tabGroup.empty()) return true;
    if (profile == KRTDefaultProfileIdentifier) return !hasTabGroupSpecificBackgroundImage(tabGroup);
    return false;
}

// Holds for a real tab group without its own background in a profile other than the default. An
// identifier equal to the profile's is the profile itself and has nothing to inherit from.
bool KRTStartPageBackgroundManager::_tabGroupShouldInheritProfileBackgroundImage(const std::string& tabGroup, const std::optional<std::string>& profile) const {
    if (!profile || tabGroup == *profile || tabGroup.empty() || *profile == KRTDefaultProfileIdentifier) return false;
    return !hasTabGroupSpecificBackgroundImage(tabGroup);
}

// Call on the main thread, since the map is read without a lock. An image that belongs to the
// identifier or is inherited but is not loaded gives an empty result, not the global image.
KRTCGImage KRTStartPageBackgroundManager::imageForIdentifier(const std::string& identifier, const Profile* profile) const {
    if (!showsBackground(profile)) return {};
    const std::optional<std::string> profileIdentifier = profile ? std::optional(profile->identifier()) : std::nullopt;
    const bool inherit = _tabGroupShouldInheritProfileBackgroundImage(identifier, profileIdentifier);
    // With nothing of its own and nothing to inherit, the identifier shows the global image.
    if (identifier.empty() || (!hasTabGroupSpecificBackgroundImage(identifier) && !hasProfileSpecificBackgroundImage(identifier) && !inherit)) {
        std::lock_guard guard(_imageLock);
        return _image;
    }
    auto it = _backgroundImageIdentifierToImage.find(inherit ? *profileIdentifier : identifier);
    return it == _backgroundImageIdentifierToImage.end() ? KRTCGImage() : it->second;
}

// Follows the choice of image to find the matching appearance, and like imageForIdentifier reads
// the maps without a lock, so it belongs on the main thread.
KRTStartPageBackgroundManager::AppearancePtr KRTStartPageBackgroundManager::appearanceForImageWithIdentifier(const std::string& identifier,
                                                                                                             const Profile* profile) const {
    if (!showsBackground(profile)) return nullptr;
    // Copies just the fact that an image exists, so the lock is released before
    // appearanceIfImageExists is called.
    auto globalAppearance = [&] {
        bool exists;
        {
            std::lock_guard guard(_imageLock);
            exists = static_cast<bool>(_image);
        }
        return appearanceIfImageExists(exists);
    };
    if (identifier.empty()) return globalAppearance();
    // The identifier has its own background but it is not loaded yet. Null avoids pairing it with
    // the global image's appearance.
    if ((hasTabGroupSpecificBackgroundImage(identifier) || hasProfileSpecificBackgroundImage(identifier)) &&
        !_backgroundImageIdentifierToImage.contains(identifier))
        return nullptr;
    const std::optional<std::string> profileIdentifier = profile ? std::optional(profile->identifier()) : std::nullopt;
    const std::string key = _tabGroupShouldInheritProfileBackgroundImage(identifier, profileIdentifier) ? *profileIdentifier : identifier;
    if (_backgroundImageIdentifierToImage.contains(key)) {
        // An image can be present without a luminance, for example when its file carries no user
        // comment; the appearance is then null.
        auto luminance = _backgroundImageIdentifierToLuminance.find(key);
        return luminance == _backgroundImageIdentifierToLuminance.end() ? nullptr : appearanceForLuminance(luminance->second);
    }
    return globalAppearance();
}

// The global image is the right one for an identifier on neither list. One that is listed needs
// its own entry in the map, even if the global image is loaded.
bool KRTStartPageBackgroundManager::isCorrectBackgroundImageLoadedForIdentifier(const std::string& identifier) const {
    bool global;
    {
        std::lock_guard guard(_imageLock);
        global = static_cast<bool>(_image);
    }
    if (global && (identifier.empty() || (!hasTabGroupSpecificBackgroundImage(identifier) && !hasProfileSpecificBackgroundImage(identifier))))
        return true;
    return _backgroundImageIdentifierToImage.contains(identifier);
}

// Call on the main thread, because the remembered answers are read without a lock. A remembered
// answer, or the lack of a file, calls the handler before this method returns; otherwise it is
// called later on the main queue.
void KRTStartPageBackgroundManager::getHasGeneratedBackgroundImage(const std::string& tabGroupIdentifier, const std::string& profileIdentifier,
                                                                   std::function<void(bool)> completionHandler) {
    std::optional<outside::URL> file;
    // The order matters, as the last branch assumes a group with its own file. In a profile P
    // other than the default, a group without its own background leads to P's file and one with
    // its own leads to that group's file.
    if (_tabGroupShouldUseGlobalBackgroundImage(tabGroupIdentifier, profileIdentifier)) file = _imageURL;
    else if (_tabGroupShouldInheritProfileBackgroundImage(tabGroupIdentifier, profileIdentifier)) file = fileURLForIdentifier(profileIdentifier);
    else file = fileURLForIdentifier(tabGroupIdentifier);
    if (!file) {
        if (completionHandler) completionHandler(false);
        return;
    }
    if (auto known = _imageURLToTileRequired.find(file->absoluteString()); known != _imageURLToTileRequired.end()) {
        if (completionHandler) completionHandler(known->second);
        return;
    }
    _internalQueue->async([self = shared_from_this(), file = *file, completionHandler] {
        auto source = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(file);
        // A file that cannot be opened counts as not generated, and that answer is remembered too.
        const bool tile = source && _isGeneratedBackgroundImageInImageSource(source.get());
        onMain([self, key = file.absoluteString(), tile, completionHandler] {
            self->_imageURLToTileRequired[key] = tile;
            if (completionHandler) completionHandler(tile);
        });
    });
}

// Changes the maps directly, so it must run on the main thread. It leaves the identifier on its
// list for the caller to remove, and does nothing for the empty identifier, so the global file
// cannot be deleted this way.
void KRTStartPageBackgroundManager::_deleteImageWithIdentifier(const std::string& identifier) {
    if (identifier.empty()) return;
    const auto file = fileURLForIdentifier(identifier);
    if (file) {
        std::error_code ec;
        // The error code overload keeps a missing file from throwing; the entries below are
        // dropped whatever the result.
        std::filesystem::remove(*file->filePath(), ec);
        _imageURLToTileRequired.erase(file->absoluteString());
    }
    _backgroundImageIdentifierToImage.erase(identifier);
    _backgroundImageIdentifierToLuminance.erase(identifier);
    outside::Value::Dictionary details{{std::string(KRTStartPageBackgroundImageIdentifierUserInfoKey), outside::Value(identifier)}};
    // Read from the list, so callers must take the identifier off it after this call and not
    // before.
    if (hasProfileSpecificBackgroundImage(identifier)) details[std::string(KRTProfileBackgroundImageUserInfoKey)] = outside::Value(true);
    post(KRTStartPageBackgroundImageNeedsSkyledgerUpdateNotification, nullptr, std::move(details));
}

// The group has already left the manager's current groups, hence the lookup among the removed
// ones. Local and private groups, and those without their own background, are left alone.
void KRTStartPageBackgroundManager::tabGroupManagerDidRemoveTabGroupWithUUID(QNTabGroupManager& manager, const std::string& uuid) {
    auto group = manager.removedTabGroupWithUUID(uuid);
    if (!group || group->isLocal || group->isPrivateBrowsing || !hasTabGroupSpecificBackgroundImage(group->uuid)) return;
    _deleteImageWithIdentifier(group->uuid);
    _setHasTabGroupSpecificBackgroundImage(false, group->uuid);
}

// Drops the profile's own background and, once no named profile is left, may clear the global one
// as well.
void KRTStartPageBackgroundManager::tabGroupManagerDidRemoveProfileWithIdentifier(QNTabGroupManager& manager, const std::string& identifier) {
    if (!manager.profileWithIdentifier(identifier) || !hasProfileSpecificBackgroundImage(identifier)) return;
    _deleteImageWithIdentifier(identifier);
    _setHasProfileSpecificBackgroundImage(false, identifier);
    if (!manager.namedProfiles().empty()) return;
    // A global background made from a profile's symbol goes with the last named profile.
    getHasGeneratedBackgroundImage("", identifier, [weak = weak_from_this()](bool tile) {
        if (auto self = weak.lock(); self && tile) self->clearImageWithIdentifier("", false);
    });
}
