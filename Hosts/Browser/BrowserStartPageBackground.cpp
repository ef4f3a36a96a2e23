#include "Hosts/Browser/BrowserStartPageBackground.h"

#include <algorithm>
#include <atomic>
#include <any>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "Outside/Marrowin/Support/LumoraInjectedBundleURL.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTStartPageLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTCGImage.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundDefaultsKeys.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/BackgroundImages/KRTBackgroundAppearance.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"
#include "Panemoor/BackgroundImages/KRTBackgroundImageManager.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/StartPage/Background/KRTBackgroundImageResponse.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundImagesDataSource.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/Interface/KRTImageUtilities.h"

namespace fs = std::filesystem;
namespace imaging = outside::imaging;

namespace lumora::browser {

namespace {

constexpr const char* kErrorDomain = "com.zantic.Lumora.StartPageBackground";
enum ErrorCode : std::int64_t { unreadable = 1, notAPicture = 2, damaged = 3, tooLarge = 4, notStored = 5, badSize = 6, notDownloaded = 7, nothingOffered = 8, overtaken = 9, unknownPage = 10, ambiguous = 11 };

// The symbol of the profile's generated background.
constexpr const char* kProfileSymbol = "person.lanyardcard.fill";
constexpr int kLargestWindowEdge = 16384;
// The largest file the decoder reads.
constexpr std::uintmax_t kLargestFile = 256u << 20;

outside::Error failure(ErrorCode code, std::string message) { return outside::Error::withDescription(kErrorDomain, code, std::move(message)); }

std::string quoted(const fs::path& file) { return "\u201C" + file.filename().string() + "\u201D"; }

// Whether a JPEG stream holds all of its picture: its segments and scans lead, marker by
// marker, to the end-of-image marker. The decoder paints the missing part of a cut file grey
// without a word, where a cut PNG fails.
bool jpegIsWhole(const outside::Data& bytes) {
    const std::size_t n = bytes.size();
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    std::size_t at = 2;
    while (at + 1 < n) {
        if (bytes[at] != 0xFF) return false;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill bytes before a marker
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9) return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (at + 1 >= n) return false;
        const std::size_t length = (std::size_t(bytes[at]) << 8) | bytes[at + 1];
        if (length < 2 || at + length > n) return false;
        at += length;
        if (marker != 0xDA) continue;
        // The scan's coded data: a 0xFF in it is stuffed (0x00) or a restart marker; anything
        // else ends the scan.
        while (at + 1 < n && !(bytes[at] == 0xFF && bytes[at + 1] != 0x00 && !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7))) ++at;
    }
    return false;
}

// The centred part of `source` with the window's proportions, scaled to the window.
imaging::Bitmap coverWindow(const imaging::Bitmap& source, int width, int height) {
    int cropWidth = source.width;
    int cropHeight = source.height;
    if (std::int64_t(source.width) * height > std::int64_t(source.height) * width)
        cropWidth = std::max(1, int(std::int64_t(source.height) * width / height));
    else
        cropHeight = std::max(1, int(std::int64_t(source.width) * height / width));
    const imaging::Bitmap part =
        (cropWidth == source.width && cropHeight == source.height)
            ? source
            : imaging::cropped(source, (source.width - cropWidth) / 2, (source.height - cropHeight) / 2, cropWidth, cropHeight);
    if (part.width == width && part.height == height) return part;
    imaging::Bitmap scaled = imaging::drawScaled(part, width, height);
    return part.hasAlpha ? imaging::unpremultiplied(scaled) : scaled;
}

// `tile` repeated from the top left over the window.
imaging::Bitmap tileWindow(const imaging::Bitmap& tile, int width, int height) {
    imaging::Bitmap out;
    out.width = width;
    out.height = height;
    out.hasAlpha = tile.hasAlpha;
    out.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = tile.pixel(0, y % tile.height);
        std::uint8_t* to = out.pixel(0, y);
        for (int x = 0; x < width; x += tile.width) {
            const int run = std::min(tile.width, width - x);
            std::memcpy(to + std::size_t(x) * 4, row, std::size_t(run) * 4);
        }
    }
    return out;
}

// `appearance` is the one the managers keep for the background; without one (the generated
// tile) it comes from the luminance of what is shown.
StartPageBackground finished(imaging::Bitmap bitmap, bool chosen, const std::shared_ptr<const outside::ui::Appearance>& appearance = nullptr) {
    StartPageBackground background;
    background.image = imaging::Image::withBitmap(std::move(bitmap));
    background.appearanceName =
        appearance ? appearance->name() : std::string(backgroundimages::appearanceNameForLuminance(KRTComputeAverageLuminance(background.image.get())));
    background.chosen = chosen;
    return background;
}

// A named profile of the profile's store as the start page background manager asks of it: a
// profile of kind 1, whose own switch of backgrounds (its settings) decides for its page.
class StoreProfile final : public KRTStartPageBackgroundManager::Profile {
public:
    explicit StoreProfile(QNProfile profile) : profile_(std::move(profile)) {}
    std::int64_t kind() const override { return 1; }
    std::string identifier() const override { return profile_.identifier; }
    // A profile that never set one follows the browser's (backgrounds show unless turned off).
    std::optional<bool> settingForKey(std::string_view key) const override {
        const auto found = profile_.settings.find(std::string(key));
        if (found != profile_.settings.end()) return found->second.asBool();
        return lumora_browserDefaults()->boolForKey(key);
    }

private:
    QNProfile profile_;
};

// The named profile whose page it is, as the manager asks of it; none on another page.
std::optional<StoreProfile> storeProfileOf(const QNTabGroupManager& tabGroups, const StartPageOwner& owner) {
    if (!owner.namedProfile) return std::nullopt;
    auto record = tabGroups.profileWithIdentifier(owner.identifier);
    return record ? std::optional<StoreProfile>(std::move(*record)) : std::nullopt;
}

// Answers (off the main queue) the picture the start page background manager shows, scaled to
// cover the window (a generated tile: repeated over it), with the appearance it keeps for it.
void answerCovering(const KRTCGImage& shown, const std::shared_ptr<const outside::ui::Appearance>& appearance, int width, int height,
                    std::function<void(outside::Result<StartPageBackground>)> answer, bool tiled = false) {
    outside::dispatch::Queue::global()->async([shown, appearance, width, height, answer = std::move(answer), tiled] {
        const auto image = shown.image();
        const imaging::Bitmap* bitmap = image ? image->decodedBitmap() : nullptr;
        if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return answer(failure(damaged, "The background could not be shown."));
        answer(finished(tiled ? tileWindow(*bitmap, width, height) : coverWindow(*bitmap, width, height), !tiled, appearance));
    });
}

// The symbol a named profile of the store carries (its folder's "SymbolImageName"); empty
// without one.
std::string symbolOfNamedProfile(const QNTabGroupManager& store, const std::string& identifier) {
    const auto& collection = store.collection();
    const auto item = collection ? collection->bookmarkWithUUID(identifier) : nullptr;
    if (!item) return {};
    const auto symbol = collection->accessor().copyValueForKey("SymbolImageName", item);
    return symbol.asString() ? *symbol.asString() : std::string();
}

// Opens a picture for decoding: a message naming the file and what is wrong with it when it
// cannot be, so nothing over the pixel cap is ever decoded.
outside::Result<std::shared_ptr<imaging::ImageSource>> openPicture(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        const int code = ec ? ec.value() : (fs::exists(file, ec) ? EISDIR : ENOENT);
        return failure(unreadable, "The picture " + quoted(file) + " could not be read: " + std::strerror(code) + ".");
    }
    if (::access(file.c_str(), R_OK) != 0) {
        const int code = errno;
        return failure(unreadable, "The picture " + quoted(file) + " could not be read: " + std::strerror(code) + ".");
    }
    if (const auto bytes = fs::file_size(file, ec); !ec && bytes > kLargestFile)
        return failure(tooLarge, "The picture " + quoted(file) + " is too large: " + std::to_string(bytes >> 20) + " MiB, more than " +
                                     std::to_string(kLargestFile >> 20) + " MiB.");
    auto url = outside::URL::fileURL(fs::absolute(file, ec));
    auto source = KRTImageUtilities::lumora_createBackgroundImageSourceWithURL(url);
    if (!source) return failure(notAPicture, quoted(file) + " is not a picture the start page can show (PNG, JPEG, GIF, TIFF, WebP or HEIC).");
    const auto size = source->pixelSize();
    if (!size || size->width <= 0 || size->height <= 0) return failure(damaged, "The picture " + quoted(file) + " is damaged.");
    if (source->type() == "image/jpeg") {
        const auto bytes = outside::readFile(file, kLargestFile);
        if (!bytes || !jpegIsWhole(*bytes)) return failure(damaged, "The picture " + quoted(file) + " is damaged.");
    }
    if (size->width * size->height > double(imaging::ImageSource::kLargestPixelCount))
        return failure(tooLarge, "The picture " + quoted(file) + " is too large: " + std::to_string(std::int64_t(size->width)) + " x " +
                                     std::to_string(std::int64_t(size->height)) + " pixels, more than " +
                                     std::to_string(imaging::ImageSource::kLargestPixelCount) + " in all.");
    return source;
}

// Whether the background file was written anew: it exists and, where one was there before,
// it is not the one that was. The manager reports a failed save as done.
// The page of the one of `candidates` (identifier, title) that `name` names: by identifier,
// else by a title no other candidate has.
outside::Result<StartPageOwner> pageNamed(const std::string& name, const std::string& kind, const std::vector<QNIndexableTabGroup>& candidates,
                                          bool namedProfile) {
    const QNIndexableTabGroup* titled = nullptr;
    int sameTitle = 0;
    for (const auto& candidate : candidates) {
        if (candidate.uuid == name) return StartPageOwner{candidate.uuid, namedProfile};
        if (candidate.displayTitle == name && ++sameTitle == 1) titled = &candidate;
    }
    if (sameTitle > 1)
        return failure(ambiguous, std::to_string(sameTitle) + " " + kind + "s of the profile are titled \u201C" + name + "\u201D" +
                                      ": name one by its identifier.");
    if (!titled || name.empty()) return failure(unknownPage, "The profile has no " + kind + " \u201C" + name + "\u201D.");
    return StartPageOwner{titled->uuid, namedProfile};
}

bool storedAnew(const fs::path& stored, fs::file_time_type before, bool existed) {
    std::error_code ec;
    const auto after = fs::last_write_time(stored, ec);
    return !ec && !(existed && after == before);
}

}  // namespace

// The host shows no picker of downloadable backgrounds: it keeps their thumbnails installed and
// logs what failed.
struct StartPageBackgrounds::AssetDelegate final : KRTBackgroundImageAssetControllerDelegate {
    void backgroundImageAssetControllerDidInstallBackgroundImageThumbnailAtURL(KRTBackgroundImageAssetController&, const outside::URL& url) override {
        KRTOSLogStartPage().info("Installed background image thumbnail {}", {outside::log::Pub(url.lastPathComponent())});
    }
    void backgroundImageAssetControllerDidFailCatalogDownload(KRTBackgroundImageAssetController&, const outside::Error& error) override {
        KRTOSLogStartPage().info("The background image catalog could not be downloaded: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    }
    void backgroundImageAssetControllerDidFailDownload(KRTBackgroundImageAssetController&, const outside::Error& error) override {
        KRTOSLogStartPage().info("A background image could not be downloaded: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    }
    void backgroundImageAssetControllerDidFailLoad(KRTBackgroundImageAssetController&, const outside::Error& error) override {
        KRTOSLogStartPage().info("A background image could not be loaded: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    }
};

namespace {

fs::path startPageBackgroundFolder(const fs::path& profile) { return profile / "StartPageBackground"; }

// The backgrounds' files of the profile whose start page is drawn now: both managers place and
// find them through the shared file operations.
void placeBackgroundFilesIn(const fs::path& profile) { Velloway::lumora_setStartPageBackgroundImageFolder(startPageBackgroundFolder(profile)); }

}  // namespace

fs::path startPageBackgroundFile(const fs::path& profile) { return startPageBackgroundFolder(profile) / "DefaultProfile.heic"; }

fs::path defaultBrowserProfile() { return outside::xdg::dataHome() / "lumora" / "Browser"; }

namespace {

// One profile however its folder is written: with a trailing slash, or through a link.
fs::path sameProfileFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) resolved = folder.lexically_normal();
    return resolved.has_filename() ? resolved : resolved.parent_path();
}

// A free name beside the synced collection under which the one the service made is kept.
fs::path setAsidePath(const fs::path& synced) {
    std::error_code ec;
    for (int n = 1;; ++n) {
        fs::path aside = synced.parent_path() / (synced.stem().string() + "-SetAside-" + std::to_string(n) + synced.extension().string());
        if (!fs::exists(fs::symlink_status(aside, ec))) return aside;
    }
}

}  // namespace

fs::path browserTabCollectionPath(const fs::path& profile) {
    const fs::path folder = sameProfileFolder(profile);
    if (folder != sameProfileFolder(defaultBrowserProfile())) return profile / "TabCollection.db";
    // The databases are opened without following links, so the folder is named as resolved.
    const fs::path own = folder / "TabCollection.db";
    const fs::path synced = FoliosetTabCollection::databasePathForConfiguration(QNCollectionConfiguration::lumoraTabCollectionConfiguration());
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(own, ec))) return synced;
    auto keepOwn = [&](const char* why) {
        KRTOSLogStartPage().error("The tab collection stays at {}: {}", {outside::log::Pub(own.string()), outside::log::Pub(why)});
        return own;
    };
    if (fs::exists(fs::symlink_status(synced, ec))) {
        // The sync service made its collection before this one moved there. Two databases of tab
        // groups cannot be merged safely here (their items, settings and sync state would be
        // carried over by hand), so when both hold something of their own the person's is kept
        // where it was and used, the synced one left whole for the service.
        const auto syncedHolds = QNBookmarkDBAccess::databaseHoldsUnsyncedItems(synced);
        const auto ownHolds = QNBookmarkDBAccess::databaseHoldsUnsyncedItems(own);
        if (!syncedHolds || !ownHolds) return keepOwn("a collection is in use or cannot be read; the move is tried at the next start");
        if (!*ownHolds) return synced;
        if (*syncedHolds) return keepOwn("the synced collection holds tab groups of its own too; both are kept");
        // What the synced one holds is on the server and comes back with the next sync; it is
        // kept aside all the same, never deleted.
        const fs::path aside = setAsidePath(synced);
        if (!QNBookmarkDBAccess::moveDatabaseIfNeeded(synced, aside)) return keepOwn("the synced collection could not be set aside");
        KRTOSLogStartPage().info("The synced tab collection held nothing of its own and is kept at {}", {outside::log::Pub(aside.string())});
    }
    if (!QNBookmarkDBAccess::moveDatabaseIfNeeded(own, synced)) return keepOwn("it could not be moved to the synced collection");
    KRTOSLogStartPage().info("The tab collection moved to {}", {outside::log::Pub(synced.string())});
    return synced;
}

StartPageBackgrounds::StartPageBackgrounds(const fs::path& profile) : profile_(profile) {
    // A background stored before the files took the shared layout keeps showing.
    std::error_code ec;
    const fs::path earlier = startPageBackgroundFolder(profile) / "Background.heic";
    if (!fs::exists(startPageBackgroundFile(profile), ec) && fs::exists(earlier, ec)) fs::rename(earlier, startPageBackgroundFile(profile), ec);
    // Backgrounds show unless the person turned them off.
    lumora_browserDefaults()->registerDefaults({{std::string(KRTShowBackgroundImagePreferenceKey), outside::Value(true)}});
    auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    configuration.setDatabasePathOverride(browserTabCollectionPath(profile));
    tabGroups_ = std::make_shared<QNTabGroupManager>(FoliosetTabCollection::initWithConfiguration(configuration));
    // The process's profile is drawn by the shared manager, made now over this profile's
    // folder; warming it up starts loading its background. The browser runs with one profile: a
    // further profile drawn in the same process (the host's tests) gets a manager of its own
    // over its folder's file, so that two profiles never share a background.
    placeBackgroundFilesIn(profile);
    static bool sharedManagerTaken = false;  // under forProfile's lock
    if (!std::exchange(sharedManagerTaken, true)) {
        KRTStartPageBackgroundManager::warmUp();
        startPageManager_ = KRTStartPageBackgroundManager::defaultManager();
    } else {
        startPageManager_ = KRTStartPageBackgroundManager::initWithImageURL(Velloway::lumora_startPageBackgroundImageFileURLForDefaultProfile());
    }
    imageManager_ = KRTBackgroundImageManager::initWithTabGroupManager(tabGroups_);
    siteMetadata_ = KRTSiteMetadataManager::make(lumora_lumoraInjectedBundleURLString());
    siteMetadata_->registerSiteMetadataProvider(imageManager_);
    // Both live as long as the process, so the store never holds a manager that went.
    tabGroups_->addTabGroupObserver(startPageManager_.get());
    tabGroups_->addTabGroupObserver(imageManager_.get());
    // The manager announces each stored (or removed) background for cloud sync, after a
    // failed save too; the global one's answers what waits on it.
    storedAnnouncements_ = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTStartPageBackgroundImageNeedsSkyledgerUpdateNotification), nullptr, outside::dispatch::Queue::main(),
        // Kept for the process's life (forProfile).
        [self = this](const outside::Notification& notification) {
            const auto identifier = notification.details.find(std::string(KRTStartPageBackgroundImageIdentifierUserInfoKey));
            if (identifier == notification.details.end() || !identifier->second.asString()) return;
            const auto waiting = self->whenStored_.find(*identifier->second.asString());
            if (waiting == self->whenStored_.end()) return;
            auto stored = std::move(waiting->second);
            self->whenStored_.erase(waiting);
            for (auto& answer : stored) answer();
        });
    assetDelegate_ = std::make_shared<AssetDelegate>();
    assets_ = KRTBackgroundImageAssetController::init();
    if (assets_) assets_->setDelegate(assetDelegate_);
}

std::shared_ptr<StartPageBackgrounds> StartPageBackgrounds::forProfile(const fs::path& profile) {
    static std::mutex mutex;
    static std::map<fs::path, std::shared_ptr<StartPageBackgrounds>> profiles;
    std::error_code ec;
    const fs::path key = fs::absolute(profile, ec).lexically_normal();
    std::lock_guard lock(mutex);
    // The browser runs with one profile; the files follow whichever profile is asked for.
    placeBackgroundFilesIn(key);
    auto& backgrounds = profiles[key];
    if (!backgrounds) backgrounds.reset(new StartPageBackgrounds(key));
    return backgrounds;
}

void StartPageBackgrounds::choose(const fs::path& imageFile, std::function<void(outside::Status)> completion, const StartPageOwner& owner) {
    {
        std::lock_guard guard(choicesLock_);
        choices_.push_back(Choice{imageFile, std::move(completion), owner});
        if (choosing_) return;
        choosing_ = true;
    }
    chooseNext();
}

void StartPageBackgrounds::chooseNext() {
    Choice choice;
    {
        std::lock_guard guard(choicesLock_);
        if (choices_.empty()) {
            choosing_ = false;
            return;
        }
        choice = std::move(choices_.front());
        choices_.pop_front();
    }
    const fs::path& imageFile = choice.imageFile;
    // Kept for the process's life (forProfile).
    auto done = [self = this, completion = std::move(choice.completion)](outside::Status status) {
        if (completion) completion(std::move(status));
        self->chooseNext();
    };
    // A bare name that names no file here is a published background: its full-size image is
    // downloaded, read back as a background file, then chosen like any picture.
    std::error_code ec;
    if (assets_ && imageFile.has_filename() && !imageFile.has_parent_path() && !fs::exists(imageFile, ec))
        return chooseDownloaded(imageFile.string(), std::move(done), choice.owner);
    chooseFile(imageFile, std::move(done), choice.owner);
}

void StartPageBackgrounds::chooseDownloaded(const std::string& name, std::function<void(outside::Status)> completion, const StartPageOwner& owner) {
    auto answer = [completion](outside::Status status) {
        outside::dispatch::Queue::main()->async([completion, status = std::move(status)] { completion(status); });
    };
    assets_->downloadTidepackBackgroundImage(
        // Kept for the process's life (forProfile).
        name, [self = this, name, answer, completion, owner](std::optional<outside::URL> installed, std::optional<outside::Error> error) {
            if (!installed || !installed->filePath())
                return answer(failure(notDownloaded, "The background " + quoted(fs::path(name)) + " could not be downloaded" +
                                                         (error ? ": " + error->localizedDescription() : std::string(": it is not published."))));
            self->imageManager_->loadImageFromDiskAtURL(
                *installed, [self, name, file = *installed->filePath(), answer, completion, owner](std::shared_ptr<KRTRBImage> image,
                                                                                          std::optional<KRTBackgroundImageManager::Attributes>,
                                                                                          std::optional<outside::Error>) {
                    if (!image) return answer(failure(damaged, "The downloaded background " + quoted(fs::path(name)) + " is damaged."));
                    self->chooseFile(file, completion, owner);
                });
        });
}

fs::path StartPageBackgrounds::storedFile(const StartPageOwner& owner) const {
    if (!owner.identifier.empty()) {
        // The manager's file of the tab group or named profile.
        const auto url = Velloway::lumora_startPageBackgroundImageFileURLForIdentifier(owner.identifier);
        return url && url->filePath() ? *url->filePath() : fs::path();
    }
    // The profile's background file, where the background image manager keeps it.
    const auto url = imageManager_->backgroundImageURLForIdentifier(KRTDefaultProfileIdentifier);
    return url && url->filePath() ? *url->filePath() : startPageBackgroundFile(profile_);
}

std::function<void(outside::Status)> StartPageBackgrounds::answeredOnceReread(std::function<void(outside::Status)> completion) {
    // Once stored, the background image manager reads the file again, and the change is
    // answered when it has: what it kept of the file before goes, and none of its reading is
    // left running when the caller ends the process on the answer.
    // Kept for the process's life (forProfile).
    return [self = this, completion = std::move(completion)](outside::Status status) {
        if (!status.ok()) return completion(std::move(status));
        outside::dispatch::Queue::main()->async([self, completion] {
            self->imageManager_->reloadDefaultProfileBackgroundImage();
            self->siteMetadata_->registerOneTimeRequest(std::make_shared<KRTBackgroundImageRequest>(KRTDefaultProfileIdentifier),
                                                        KRTSiteMetadataRequestPriority::High, outside::dispatch::Queue::main(),
                                                        [completion](KRTSiteMetadataResponsePtr) { completion(outside::Status()); });
        });
    };
}

void StartPageBackgrounds::clearGeneratedThen(std::function<void()> next) {
    // A generated background kept in the file is cleared first, so that the start page shows
    // the chosen picture as soon as it is installed, not the tile kept before it until the
    // picture is stored. A picture chosen earlier stays until the new one replaces it. The
    // manager answers whether the start page's background (no tab group, the default profile)
    // is a generated tile, on the main queue where it keeps what it learnt of its files; the
    // background image manager, on the same queue, whether it knows the profile to carry the
    // generated background it stored.
    outside::dispatch::Queue::main()->async([manager = startPageManager_, images = imageManager_, next = std::move(next)] {
        const bool known = images->hasGeneratedBackgroundImageForProfileIdentifier(std::string(KRTDefaultProfileIdentifier));
        manager->getHasGeneratedBackgroundImage("", std::string(KRTDefaultProfileIdentifier), [images, next, known](bool generated) {
            if (known || generated) images->clearImageForIdentifier(KRTDefaultProfileIdentifier);
            next();
        });
    });
}

void StartPageBackgrounds::whenStored(const std::string& identifier, std::function<void()> stored) {
    whenStored_[identifier].push_back(std::move(stored));
}

bool StartPageBackgrounds::ownsBackground(const StartPageOwner& owner) const {
    if (owner.identifier.empty()) return false;
    return owner.namedProfile ? startPageManager_->hasProfileSpecificBackgroundImage(owner.identifier)
                              : startPageManager_->hasTabGroupSpecificBackgroundImage(owner.identifier);
}

void StartPageBackgrounds::chooseFile(const fs::path& imageFile, std::function<void(outside::Status)> completion, const StartPageOwner& owner) {
    auto manager = startPageManager_;
    const fs::path stored = storedFile(owner);
    // The start page background manager's own answer, asked while its files are this
    // profile's: whether a background is stored there.
    std::error_code ec;
    const bool existed = owner.identifier.empty() ? manager->hasGlobalBackgroundImage() : ownsBackground(owner) && fs::exists(stored, ec);
    // A choice replaces what was offered.
    offeredLuminance_.reset();
    ++prefetchUses_;
    if (owner.identifier.empty()) completion = answeredOnceReread(std::move(completion));
    outside::dispatch::Queue::global()->async([self = this, manager, imageFile, stored, existed, completion, owner] {
        auto answer = [completion](outside::Status status) {
            outside::dispatch::Queue::main()->async([completion, status = std::move(status)] { completion(status); });
        };
        auto source = openPicture(imageFile);
        if (!source) return answer(source.error());
        std::error_code ec;
        const auto url = outside::URL::fileURL(fs::absolute(imageFile, ec));
        if (!url) return answer(failure(unreadable, "The picture " + quoted(imageFile) + " could not be read."));
        const auto before = existed ? fs::last_write_time(stored, ec) : fs::file_time_type();
        // The manager decodes, turns upright and post-processes the picture, then stores it.
        manager->cacheImageFromURL(*url, [self, manager, imageFile, stored, before, existed, answer, completion, owner](KRTCGImage decoded) {
            if (!decoded) {
                // Nothing stays chosen: the manager's choice names no picture again.
                manager->clearPrefetchedImage();
                return answer(failure(damaged, "The picture " + quoted(imageFile) + " is damaged."));
            }
            auto commit = [manager, stored, before, existed, completion, owner] {
                // The manager answers the processing only when a picture is still prefetched:
                // one cleared meanwhile (Remove Background, a later offer) is never answered, so
                // the choice waits at most a minute and then says the background was not stored.
                auto answered = std::make_shared<std::atomic<bool>>(false);
                auto finish = [answered, manager, stored, before, existed, completion] {
                    if (answered->exchange(true)) return;
                    if (!storedAnew(stored, before, existed)) {
                        manager->clearPrefetchedImage();
                        return completion(failure(notStored, "The background could not be stored in the profile."));
                    }
                    completion(outside::Status());
                };
                // A tab group's or a named profile's own background is stored under its
                // identifier, which marks it as having one.
                manager->processImageForIdentifier(owner.identifier, false, owner.namedProfile, finish);
                outside::dispatch::Queue::main()->after(std::chrono::minutes(1), finish);
            };
            // Only the profile's own page can show a generated background.
            if (!owner.identifier.empty()) return outside::dispatch::Queue::main()->async(commit);
            self->clearGeneratedThen(commit);
        });
    });
}

void StartPageBackgrounds::offer(const fs::path& imageFile, std::function<void(outside::Result<OfferedStartPageBackground>)> completion,
                                 const StartPageOwner& owner) {
    const auto number = ++offers_;
    ++prefetchUses_;
    offering_ = true;
    offeredLuminance_.reset();
    // Kept for the process's life (forProfile).
    auto answer = [self = this, number, completion](outside::Result<OfferedStartPageBackground> offered) {
        outside::dispatch::Queue::main()->async([self, number, completion, offered = std::move(offered)] {
            if (number == self->offers_) self->offering_ = false;
            completion(offered);
        });
    };
    outside::dispatch::Queue::global()->async([self = this, manager = startPageManager_, imageFile, number, answer, owner] {
        auto source = openPicture(imageFile);
        if (!source) return answer(source.error());
        std::error_code ec;
        const auto url = outside::URL::fileURL(fs::absolute(imageFile, ec));
        if (!url) return answer(failure(unreadable, "The picture " + quoted(imageFile) + " could not be read."));
        // A ready-made background's name carries its luminance (name.L.ext); the manager is
        // handed it with the picture.
        const double named = KRTStartPageBackgroundImagesDataSource::luminanceFromFileURL(*url);
        auto prefetched = [self, manager, imageFile, url = *url, named, number, answer, owner](KRTCGImage decoded) {
            // A picture with no luminance in its name is kept with its own: the manager's
            // decoding answers the picture it holds prefetched, without decoding it again.
            const double luminance = !decoded || named > 0 ? named : KRTComputeAverageLuminance(manager->fetchImage(url).image().get());
            outside::dispatch::Queue::main()->async([self, manager, imageFile, decoded, luminance, number, answer, owner] {
                // The manager answers an overtaken request with what it holds then: the newer
                // offer's answer tells what is offered.
                if (number != self->offers_)
                    return answer(failure(overtaken, "Another picture was offered in place of " + quoted(imageFile) + "."));
                if (!decoded) {
                    // Nothing stays offered: the manager's choice names no picture again.
                    manager->clearPrefetchedImage();
                    return answer(failure(damaged, "The picture " + quoted(imageFile) + " is damaged."));
                }
                // Shown as the page's owner shows backgrounds: a named profile by its own switch,
                // not the browser's, which would offer a thumbnail its page does not show.
                const std::optional<StoreProfile> namedProfile = storeProfileOf(*self->tabGroups_, owner);
                const StoreProfile* profile = namedProfile ? &*namedProfile : nullptr;
                OfferedStartPageBackground offered;
                offered.thumbnail = manager->prefetchedImageThumbnailForProfile(profile).image();
                offered.name = manager->prefetchedImageNameForProfile(profile);
                self->offeredLuminance_ = luminance;
                answer(std::move(offered));
            });
        };
        // Handed to the manager in the order offered: an offer overtaken before it got there
        // is not decoded at all.
        outside::dispatch::Queue::main()->async([self, manager, url = *url, named, number, answer, imageFile, prefetched = std::move(prefetched)]() mutable {
            if (number != self->offers_) return answer(failure(overtaken, "Another picture was offered in place of " + quoted(imageFile) + "."));
            if (named > 0) return manager->prefetchImage(url, named, std::move(prefetched));
            manager->prefetchImage(url, std::move(prefetched));
        });
    });
}

void StartPageBackgrounds::keepOffered(std::function<void(outside::Status)> completion, const StartPageOwner& owner) {
    if (owner.identifier.empty()) completion = answeredOnceReread(std::move(completion));
    if (!offeredLuminance_)
        return outside::dispatch::Queue::main()->async(
            [completion] { completion(failure(nothingOffered, "No picture is offered as the start page's background.")); });
    const double luminance = *std::exchange(offeredLuminance_, std::nullopt);
    const fs::path stored = storedFile(owner);
    std::error_code ec;
    const bool existed = owner.identifier.empty() ? startPageManager_->hasGlobalBackgroundImage() : ownsBackground(owner) && fs::exists(stored, ec);
    const auto before = existed ? fs::last_write_time(stored, ec) : fs::file_time_type();
    auto keep = [self = this, luminance, stored, before, existed, completion, owner] {
        self->whenStored(owner.identifier, [manager = self->startPageManager_, stored, before, existed, completion] {
            if (!storedAnew(stored, before, existed)) {
                manager->clearPrefetchedImage();
                return completion(failure(notStored, "The background could not be stored in the profile."));
            }
            completion(outside::Status());
        });
        // Kept as offered: the luminance of the offer gives its appearance. A tab group's or a
        // named profile's is stored under its identifier, which marks it as having its own.
        self->startPageManager_->commitPrefetchedImageWithLuminance(luminance, owner.identifier, false, owner.namedProfile);
    };
    // Only the profile's own page can show a generated background.
    if (!owner.identifier.empty()) return keep();
    clearGeneratedThen(std::move(keep));
}

void StartPageBackgrounds::remove(std::function<void(outside::Status)> completion, const StartPageOwner& owner) {
    offeredLuminance_.reset();
    // It empties the manager's prefetched picture.
    ++prefetchUses_;
    if (!owner.identifier.empty()) {
        // A named profile's page shows its generated tile again once its own picture is gone.
        tilesGenerated_.erase(owner.identifier);
        // What was offered and not kept goes with the removal, as on the profile's page.
        startPageManager_->clearPrefetchedImage();
        // It takes the group's or profile's file at once, then clears the identifier on its
        // queue and announces that (after the announcement of the removed file, which the main
        // queue delivers before this block runs).
        startPageManager_->clearImageWithIdentifier(owner.identifier, owner.namedProfile);
        return outside::dispatch::Queue::main()->async([self = this, owner, completion] {
            self->whenStored(owner.identifier, [self, owner, stored = self->storedFile(owner), completion] {
                std::error_code ec;
                if (fs::exists(stored, ec) || self->ownsBackground(owner))
                    return completion(failure(notStored, "The background could not be removed from the profile."));
                completion(outside::Status());
            });
        });
    }
    completion = answeredOnceReread(std::move(completion));
    whenStored("", [stored = storedFile(), completion] {
        std::error_code ec;
        if (fs::exists(stored, ec)) return completion(failure(notStored, "The background could not be removed from the profile."));
        completion(outside::Status());
    });
    startPageManager_->clearImage();
}

bool StartPageBackgrounds::hasBackground(const StartPageOwner& owner) const {
    return owner.identifier.empty() ? startPageManager_->hasAnyBackgroundImage() : ownsBackground(owner);
}

void StartPageBackgrounds::load(int width, int height, std::function<void(outside::Result<StartPageBackground>)> completion, const StartPageOwner& owner) {
    auto answer = [completion](outside::Result<StartPageBackground> background) {
        outside::dispatch::Queue::main()->async([completion, background = std::move(background)] { completion(background); });
    };
    if (width < 1 || height < 1 || width > kLargestWindowEdge || height > kLargestWindowEdge)
        return answer(failure(badSize, "A window of " + std::to_string(width) + " x " + std::to_string(height) + " pixels has no background."));
    // Whether the page shows a background at all, its own or the profile's, is the manager's
    // rule: a named profile's own switch decides for its page (a profile of kind 1 follows its
    // own setting), the browser's for the profile's page and a tab group's. Switched off, the
    // page has none, and none is drawn for it: falling back to the profile's background, or
    // drawing the generated tile, would show one the person turned off.
    const std::optional<StoreProfile> named = storeProfileOf(*tabGroups_, owner);
    const StoreProfile* profile = named ? &*named : nullptr;
    const bool shows = profile ? profile->settingForKey(KRTShowBackgroundImagePreferenceKey).value_or(false)
                               : lumora_browserDefaults()->boolForKey(KRTShowBackgroundImagePreferenceKey);
    if (!shows) return answer(StartPageBackground());
    // A named profile without a background of its own gets one drawn from its symbol first;
    // its page is loaded once that is stored.
    if (generatesOwnTile(owner, [self = this, width, height, completion, owner] { self->load(width, height, completion, owner); })) return;
    // A tab group's or a named profile's page shows its own background once the manager holds
    // it (its page's opening had it read); until then, and without one, the profile's. A
    // generated tile is repeated over the window.
    if (ownsBackground(owner)) {
        if (const KRTCGImage own = startPageManager_->imageForIdentifier(owner.identifier, profile)) {
            auto appearance = startPageManager_->appearanceForImageWithIdentifier(owner.identifier, profile);
            // A named profile's page is its own local group's (the group's UUID is the profile's).
            const std::string profileIdentifier = owner.namedProfile ? owner.identifier : std::string(KRTDefaultProfileIdentifier);
            return startPageManager_->getHasGeneratedBackgroundImage(
                owner.identifier, profileIdentifier, [own, appearance, width, height, answer](bool tiled) { answerCovering(own, appearance, width, height, answer, tiled); });
        }
    }
    // The start page shows the global background (no tab group, the default profile). When the
    // manager does not hold it although a file is stored (its first read is still under way, or
    // the file was put there after that read found none), it reads the file again; it announces
    // the picture once installed, and the page's watchers load again.
    if (!startPageManager_->isCorrectBackgroundImageLoadedForIdentifier("") && startPageManager_->hasGlobalBackgroundImage())
        startPageManager_->loadImageFromDiskForIdentifier("");
    // The profile's own background first, as the background image manager serves start pages;
    // without one, the picture the person chose, else the generated tile.
    siteMetadata_->registerOneTimeRequest(
        std::make_shared<KRTBackgroundImageRequest>(KRTDefaultProfileIdentifier), KRTSiteMetadataRequestPriority::High, outside::dispatch::Queue::main(),
        // Kept for the process's life (forProfile).
        [self = this, width, height, answer, completion](KRTSiteMetadataResponsePtr response) {
            auto own = std::dynamic_pointer_cast<const KRTBackgroundImageResponse>(response);
            if (!own || !own->image()) return self->loadChosenOrGenerated(width, height, completion);
            outside::dispatch::Queue::global()->async([own, width, height, answer] {
                const auto decoded = own->image().image();
                const imaging::Bitmap* bitmap = decoded ? decoded->decodedBitmap() : nullptr;
                if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return answer(failure(damaged, "The background could not be shown."));
                answer(finished(own->isTiled() ? tileWindow(*bitmap, width, height) : coverWindow(*bitmap, width, height), !own->isTiled(),
                                own->appearance()));
            });
        });
}

void StartPageBackgrounds::loadChosenOrGenerated(int width, int height, std::function<void(outside::Result<StartPageBackground>)> completion) {
    auto answer = [completion](outside::Result<StartPageBackground> background) {
        outside::dispatch::Queue::main()->async([completion, background = std::move(background)] { completion(background); });
    };
    // The profile's own global background, while the browser shows backgrounds.
    if (const KRTCGImage shown = startPageManager_->image())
        return answerCovering(shown, startPageManager_->appearanceForImageWithIdentifier("", nullptr), width, height, answer);
    auto tileOver = [width, height, answer](const std::shared_ptr<KRTRBImage>& tile) {
        const imaging::Bitmap* bitmap = tile && tile->RBImage() ? tile->RBImage()->decodedBitmap() : nullptr;
        if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return answer(failure(notStored, "The profile background could not be drawn."));
        answer(finished(tileWindow(*bitmap, width, height), false));
    };
    // Drawn once: each drawing leaves a temporary file behind.
    if (generatedTile_) return outside::dispatch::Queue::global()->async([tile = generatedTile_, tileOver] { tileOver(tile); });
    // Stored as the profile's background (a generated one, tiled), which the background image
    // manager serves from then on, in this run and the next. Where it cannot be stored (a
    // profile folder that cannot be written), it is drawn for this run alone.
    const auto color = KRTStartPageBackgroundManager::presetIconColorForSymbol(kProfileSymbol);
    auto keep = [self = this, tileOver](std::shared_ptr<KRTRBImage> tile) {
        if (tile) outside::dispatch::Queue::main()->async([self, tile] { self->generatedTile_ = tile; });
        tileOver(tile);
    };
    imageManager_->generateProfileSpecificBackgroundImageWithSymbol(
        kProfileSymbol, KRTDefaultProfileIdentifier, color, true,
        // Kept for the process's life (forProfile).
        [self = this, color, keep](std::shared_ptr<KRTRBImage> tile) {
            if (tile) return keep(tile);
            self->imageManager_->generateProfileSpecificBackgroundImageWithSymbol(kProfileSymbol, KRTDefaultProfileIdentifier, color, false, keep);
        });
}

bool StartPageBackgrounds::generatesOwnTile(const StartPageOwner& owner, std::function<void()> then) {
    if (!owner.namedProfile || tilesGenerated_.contains(owner.identifier) || ownsBackground(owner)) return false;
    // The start page background manager keeps one prefetched picture, which an offer or a
    // choice on this page also takes. The tile is made only while neither is under way or held
    // (an offer waits in that slot until it is kept or dropped), and it is committed only when
    // none began while it was drawn and decoded; else the offer or choice keeps the slot, and
    // the tile is made again at a later load.
    {
        std::lock_guard guard(choicesLock_);
        if (choosing_) return false;
    }
    if (offering_ || offeredLuminance_) return false;
    const std::string symbol = symbolOfNamedProfile(*tabGroups_, owner.identifier);
    if (symbol.empty()) return false;
    tilesGenerated_.insert(owner.identifier);
    // The store keeps no colour of a profile: the symbol's preset one (none: the light grey).
    const auto color = KRTStartPageBackgroundManager::presetIconColorForSymbol(symbol);
    const std::uint64_t began = prefetchUses_;
    // Kept for the process's life (forProfile).
    startPageManager_->generateProfileSpecificBackgroundImageWithSymbol(
        symbol, owner.identifier, color, [self = this, owner, began, then = std::move(then)](std::optional<outside::URL> drawn) {
            // A tile that could not be drawn or written is not tried again in this run.
            if (!drawn || !drawn->filePath()) return then();
            // The fresh folder the generator made for the file goes once the manager has it.
            auto discard = [folder = drawn->filePath()->parent_path()] {
                std::error_code ec;
                fs::remove_all(folder, ec);
            };
            self->startPageManager_->prefetchImage(*drawn, [self, owner, began, then, discard](KRTCGImage tile) {
                const double luminance = tile ? KRTComputeAverageLuminance(tile.image().get()) : 0;
                outside::dispatch::Queue::main()->async([self, owner, began, then, discard, tile, luminance] {
                    if (!tile || began != self->prefetchUses_) {
                        discard();
                        // Overtaken, the manager answers with what it holds then, often nothing:
                        // the tile is forgotten whatever the answer, so a later load makes it
                        // again. Only a tile of its own that could not be read stays unmade.
                        if (began != self->prefetchUses_) self->tilesGenerated_.erase(owner.identifier);
                        return then();
                    }
                    self->whenStored(owner.identifier, [discard, then] {
                        discard();
                        then();
                    });
                    // Stored as the named profile's own, tagged as a generated tile.
                    self->startPageManager_->commitPrefetchedImageWithLuminance(luminance, owner.identifier, true, true);
                });
            });
        });
    return true;
}

void StartPageBackgrounds::savePendingChangesBeforeTermination() {
    if (assets_) assets_->savePendingChangesBeforeTermination();
}

outside::Subscription StartPageBackgrounds::watch(std::function<void()> changed, const StartPageOwner& owner) {
    // The page of a tab group or a named profile with a background of its own has just
    // opened: its file is read again (another run may have stored or removed it since), and
    // the manager's announcement of it makes the page load again. Only here, never at each
    // load: a file that vanished is announced as a change, and a load that read it again would
    // load the page again without end.
    if (ownsBackground(owner)) {
        if (owner.namedProfile) startPageManager_->reloadProfileSpecificBackgroundImageFromDisk(owner.identifier);
        else startPageManager_->reloadTabGroupSpecificBackgroundImageFromDisk(owner.identifier);
    }
    // The file the start page background manager changed (stored, or removed with a tab group
    // or the last named profile) is the one the background image manager serves first: it
    // reads it again before the start page asks.
    return outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTStartPageBackgroundImageDidChangeNotification), startPageManager_.get(), outside::dispatch::Queue::main(),
        [images = imageManager_, changed = std::move(changed)](const outside::Notification&) {
            images->reloadBackgroundImageFromDiskForIdentifier(KRTDefaultProfileIdentifier);
            changed();
        });
}

outside::Result<StartPageOwner> StartPageBackgrounds::tabGroupPage(const std::string& name) const {
    std::vector<QNIndexableTabGroup> groups;
    if (const auto& collection = tabGroups_->collection()) groups = collection->tabGroupsInProfile(BookmarksRootID);
    return pageNamed(name, "tab group", groups, false);
}

outside::Result<StartPageOwner> StartPageBackgrounds::namedProfilePage(const std::string& name) const {
    std::vector<QNIndexableTabGroup> profiles;
    for (const auto& profile : tabGroups_->namedProfiles()) profiles.push_back(QNIndexableTabGroup{0, profile.identifier, profile.title});
    return pageNamed(name, "named profile", profiles, true);
}

void chooseStartPageBackground(const fs::path& profile, const fs::path& imageFile, std::function<void(outside::Status)> completion,
                               const StartPageOwner& owner) {
    StartPageBackgrounds::forProfile(profile)->choose(imageFile, std::move(completion), owner);
}

void loadStartPageBackground(const fs::path& profile, int width, int height, std::function<void(outside::Result<StartPageBackground>)> completion,
                             const StartPageOwner& owner) {
    StartPageBackgrounds::forProfile(profile)->load(width, height, std::move(completion), owner);
}

}  // namespace lumora::browser
