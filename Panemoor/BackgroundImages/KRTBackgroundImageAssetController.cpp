/*
 * Installs start page background images from an asset service into two folders and keeps track of
 * what is there. Thumbnails arrive through the service's callbacks, are recorded on a private
 * serial queue, copied into their folder and announced to the delegate; full images are fetched by
 * name on request. The recorded assets are touched on that queue alone, while the file names,
 * download states and delegate are shared between threads under stateLock_. An object has to come
 * from one of the init functions, which create the queue that the other methods rely on.
 */
#include "Panemoor/BackgroundImages/KRTBackgroundImageAssetController.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTStartPageLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"

namespace dispatch = outside::dispatch;
namespace fs = std::filesystem;
using namespace Velloway;

namespace {

constexpr const char* kThumbnailAttribute = "IsBackgroundImageThumbnailV1";
constexpr const char* kPlaceholderFileName = "Vurez Ivozerur Ovuvo.heic";

// The text of `key` in this library's string tables, in the user's language.
std::string localizedString(const char* key) {
    auto bundle = outside::Bundle::named("Panemoor");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}
// Set once the placeholder has been dealt with, also when there was nothing to remove, so the work
// is not repeated at later starts.
constexpr const char* kDidRemovePlaceholderKey = "KRTDidRemovePlaceholderTidepack";
constexpr const char* kSuddenTerminationReason = "com.zantic.Lumora.Panemoor.KRTBackgroundImageAssetController";

// The folder must be a file URL, as its path is used without a test. The name must be a plain file
// name: an absolute path on the right of the slash operator would replace the folder altogether.
outside::URL child(const outside::URL& folder, const std::string& name) {
    return *outside::URL::fileURL(*folder.filePath() / name);
}

// A name that is missing, is no text or is empty gives none, and callers then skip the asset or
// refuse the request.
std::optional<std::string> fileNameOf(const outside::Value::Dictionary& attributes) {
    auto it = attributes.find(KRTBackgroundImageTidepackFileNameKey);
    if (it == attributes.end() || !it->second.asString() || it->second.asString()->empty()) return std::nullopt;
    // A name that is no plain file name could reach outside the folders.
    const std::string& name = *it->second.asString();
    // "../x" is caught by its slash, but "." and ".." have none and need their own test. A null
    // character would end the path early once it reaches the system.
    if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return std::nullopt;
    return name;
}

// The error code keeps the call from throwing; a path that cannot be examined counts as absent.
bool exists(const outside::URL& url) {
    std::error_code ec;
    return std::filesystem::exists(*url.filePath(), ec);
}

}  // namespace

std::set<std::string> KRTBackgroundImageAssetController::tidepackBackgroundImageNamesOnDisk() {
    // Every entry of the folder, hidden ones too; an unreadable or missing folder gives none.
    std::set<std::string> names;
    std::error_code ec;
    // Both opening and advancing report through ec, so an error ends the loop without an exception
    // and the names read so far are kept.
    for (fs::directory_iterator it(*lumora_startPageBackgroundImageTidepackFolderURL().filePath(), ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

std::shared_ptr<KRTBackgroundImageAssetController> KRTBackgroundImageAssetController::init() {
    auto assetController = KRTTidepackController::initWithTidepackType(tidepackType(), 604800, 180);
    // Without a service there is no controller here. The function below does accept a null
    // service: such an object lists what is on disk and refuses downloads.
    if (!assetController) return nullptr;
    return initWithTidepackController(std::move(assetController));
}

std::shared_ptr<KRTBackgroundImageAssetController> KRTBackgroundImageAssetController::initWithTidepackController(
    std::shared_ptr<KRTTidepackControllerProtocol> assetController) {
    auto self = std::make_shared<KRTBackgroundImageAssetController>();
    char address[32];
    // The address goes into the queue's label so that the queues of several controllers can be
    // told apart.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(self.get()));
    self->_queue = dispatch::Queue::makeSerial(std::string("com.zantic.Lumora.Panemoor.KRTBackgroundImageAssetController.KRTBackgroundImageAssetController.") +
                                               address + "._queue");
    self->_assetController = std::move(assetController);
    // Done after the queue exists, because the service's callbacks put work on it. The service
    // gets a weak pointer, so the two objects do not keep each other alive.
    if (self->_assetController) self->_assetController->setDelegate(std::weak_ptr<KRTTidepackControllerDelegate>(self));
    // This has to come before the folder is listed below, or the thumbnail of the placeholder
    // would enter the list of names and stay there after its file is gone.
    if (KRTFeatureAvailability::isInternalInstall()) self->_removePlaceholderTidepackIfNeeded();
    const auto thumbnails = lumora_startPageBackgroundImageThumbnailTidepackFolderURL();
    for (const auto& name : lumora_fileNamesInFolder(thumbnails))
        if (lumora_imageExistsAtFileURL(child(thumbnails, name))) self->_fileNames.push_back(name);
    const auto images = lumora_startPageBackgroundImageTidepackFolderURL();
    for (const auto& name : lumora_fileNamesInFolder(images))
        if (lumora_imageExistsAtFileURL(child(images, name))) self->_imageNamesToDownloadStates[name] = downloaded;
    // The observer's closure holds the controller weakly, so being registered does not keep it
    // alive; a notification that arrives after its end does nothing.
    std::weak_ptr<KRTBackgroundImageAssetController> weak = self;
    // Installations made by the browser's other processes arrive here as well.
    lumora_receiveDistributedNotificationsNamed(std::string(KRTBackgroundImageTidepackDidInstallBackgroundImageNotification));
    self->installedObservation_ = lumora_distributedNotificationCenter().addObserver(
        std::string(KRTBackgroundImageTidepackDidInstallBackgroundImageNotification), nullptr, nullptr, [weak](const outside::Notification& n) {
            auto it = n.details.find(KRTBackgroundImageTidepackFileNameKey);
            if (it == n.details.end() || !it->second.asString() || it->second.asString()->empty()) return;
            dispatch::Queue::main()->async([weak, name = *it->second.asString()] {
                if (auto strong = weak.lock()) strong->setDownloadState(name, downloaded);
            });
        });
    return self;
}

std::shared_ptr<KRTBackgroundImageAssetControllerDelegate> KRTBackgroundImageAssetController::currentDelegate() const {
    std::lock_guard guard(stateLock_);
    // The strong pointer returned keeps the delegate alive for the caller after the lock is
    // released, so its methods can be called without holding stateLock_.
    return _delegate.lock();
}

void KRTBackgroundImageAssetController::setDownloadState(const std::string& fileName, std::int64_t state) {
    std::lock_guard guard(stateLock_);
    _imageNamesToDownloadStates[fileName] = state;
}

std::int64_t KRTBackgroundImageAssetController::downloadStateForFileName(const std::string& fileName) const {
    std::lock_guard guard(stateLock_);
    auto it = _imageNamesToDownloadStates.find(fileName);
    // A name that was never recorded counts as not downloaded, so the table needs no entry for it.
    return it == _imageNamesToDownloadStates.end() ? notDownloaded : it->second;
}

std::vector<std::string> KRTBackgroundImageAssetController::fileNames() const {
    std::vector<std::string> names;
    {
        std::lock_guard guard(stateLock_);
        names = _fileNames;
    }
    // Sorts a copy, so the lock is not held meanwhile. The comparison with > 0 makes the order
    // descending and ignores case: "a", "C", "b" becomes "C", "b", "a".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) > 0; });
    return names;
}

std::shared_ptr<KRTBackgroundImageAssetControllerDelegate> KRTBackgroundImageAssetController::delegate() const {
    // Read on the queue, after the delegate changes queued before it. A delegate asking from
    // its own callback is already on the queue, where waiting for it would never end: it reads
    // the delegate there and then.
    if (_queue->isCurrent()) return currentDelegate();
    std::shared_ptr<KRTBackgroundImageAssetControllerDelegate> current;
    _queue->sync([&] { current = currentDelegate(); });
    return current;
}

void KRTBackgroundImageAssetController::setDelegate(std::weak_ptr<KRTBackgroundImageAssetControllerDelegate> delegate) {
    // The change takes effect later, on the queue, in the order of the calls. The block holds the
    // controller strongly, so a change already queued is still carried out.
    _queue->async([self = shared_from_this(), delegate] {
        auto next = delegate.lock();
        // Setting the same delegate again stops here; otherwise every recorded thumbnail would be
        // installed and announced a second time.
        if (next == self->currentDelegate()) return;
        {
            std::lock_guard guard(self->stateLock_);
            self->_delegate = delegate;
        }
        // Assets may have been recorded while there was no delegate; a new one is told of them
        // now.
        if (next) self->_sendBackgroundImageThumbnailAssetsToDelegate(next);
    });
}

void KRTBackgroundImageAssetController::savePendingChangesBeforeTermination() {
    // An empty block on a serial queue runs after everything queued before it, so waiting for it
    // waits for those installations. It must not be called from the queue itself, where the wait
    // would never end.
    _queue->sync([] {});
}

// Refusals call the completion handler before this method returns, on the caller's thread.
// Otherwise it is called from the service's answer, so callers must be ready for both.
void KRTBackgroundImageAssetController::downloadTidepackBackgroundImage(const std::string& fileName, DownloadCompletion completionHandler) {
    if (fileName.empty()) {
        outside::Error error(std::string(KRTBackgroundImageAssetErrorDomain), -1);
        error.set(outside::ErrorKey::localizedFailureReason, outside::Value(localizedString("No file name provided.")));
        if (completionHandler) completionHandler(std::nullopt, error);
        return;
    }
    // A name that is no plain file name would reach outside the folder.
    if (!fileNameOf({{std::string(KRTBackgroundImageTidepackFileNameKey), outside::Value(fileName)}})) {
        if (completionHandler) completionHandler(std::nullopt, outside::Error::withDescription(std::string(KRTBackgroundImageAssetErrorDomain), -1, "Invalid file name."));
        return;
    }
    if (!_assetController) {
        if (completionHandler) completionHandler(std::nullopt, outside::Error::withDescription(std::string(KRTBackgroundImageAssetErrorDomain), -1, "No asset service."));
        return;
    }
    // Set before the service is asked: an answer that comes at once would otherwise have its final
    // state overwritten by this one.
    setDownloadState(fileName, downloading);
    // Held until the service answers, so the caller always hears back.
    auto strong = shared_from_this();
    _assetController->downloadTidepackBackgroundImage(fileName, [strong, fileName, completionHandler](std::optional<KRTTidepackAsset> asset,
                                                                                                    std::optional<outside::Error> error) {
        auto self = strong;
        const auto destination = child(lumora_startPageBackgroundImageTidepackFolderURL(), fileName);
        // The order of the tests matters: the asset and its folder must be there before they are
        // read, and the destination folder must exist before the file is put into it.
        const bool saved = asset && asset->localURL && lumora_ensureDirectoryExists(lumora_startPageBackgroundImageTidepackFolderURL()) &&
                           _saveAssetAtURL(child(*asset->localURL, fileName), destination);
        if (!saved) {
            // Back to not downloaded, so that a failed attempt does not leave the image marked as
            // downloading.
            self->setDownloadState(fileName, notDownloaded);
            if (completionHandler) completionHandler(std::nullopt, error);
            return;
        }
        // The state changes before the notification goes out, so an observer that asks for it at
        // once sees the image as downloaded.
        self->setDownloadState(fileName, downloaded);
        outside::NotificationCenter::defaultCenter().post(std::string(KRTBackgroundImageTidepackDidInstallBackgroundImageNotification), self.get(),
                                                          {{std::string(KRTBackgroundImageTidepackFileNameKey), outside::Value(fileName)}});
        if (completionHandler) completionHandler(destination, error);
    });
}

bool KRTBackgroundImageAssetController::_saveAssetAtURL(const outside::URL& source, const outside::URL& destination) {
    // Covers the replacement until the function returns, on either path, so the process is not
    // ended abruptly in the middle of it.
    SuddenTerminationDisabler guard(kSuddenTerminationReason);
    auto replaced = lumora_replaceItemAtURL(destination, source);
    if (!replaced) {
        KRTOSLogStartPage().error("[StartPageBackground] FileManager could not save Tidepack asset. {}",
                                  {outside::log::Pub(lumora_privacyPreservingDescription(replaced.error()))});
        return false;
    }
    return true;
}

void KRTBackgroundImageAssetController::_removePlaceholderTidepackIfNeeded() {
    auto defaults = lumora_browserDefaults();
    if (defaults->boolForKey(kDidRemovePlaceholderKey)) return;
    // When the full image is on disk as well, its thumbnail is kept and the matter is closed.
    if (exists(child(lumora_startPageBackgroundImageTidepackFolderURL(), kPlaceholderFileName))) {
        defaults->setBool(true, kDidRemovePlaceholderKey);
        return;
    }
    const auto thumbnail = child(lumora_startPageBackgroundImageThumbnailTidepackFolderURL(), kPlaceholderFileName);
    if (exists(thumbnail)) {
        std::error_code ec;
        std::filesystem::remove(*thumbnail.filePath(), ec);
        // Leaves before the flag is set, so a removal that failed is tried again at the next
        // start.
        if (ec) {
            KRTOSLogStartPage().error("Failed to remove Lumora's placeholder Tidepack asset with error: {}", {outside::log::Pub(ec.message())});
            return;
        }
    }
    defaults->setBool(true, kDidRemovePlaceholderKey);
}

void KRTBackgroundImageAssetController::recordAsset(const outside::URL& localURL, const outside::Value::Dictionary& attributes) {
    _queue->async([self = shared_from_this(), localURL, attributes] {
        // The key is the asset's URL, so a second report of the same asset replaces its attributes
        // and does not add an entry. Without a delegate the entry waits until setDelegate sends
        // it.
        self->_assetURLToAttributes.insert_or_assign(localURL.absoluteString(), std::make_pair(localURL, attributes));
        self->_sendBackgroundImageThumbnailAssetsToDelegateIfPossible();
    });
}

void KRTBackgroundImageAssetController::_sendBackgroundImageThumbnailAssetsToDelegateIfPossible() {
    if (auto delegate = currentDelegate()) _sendBackgroundImageThumbnailAssetsToDelegate(delegate);
}

// Runs on the queue. The argument just shows that there is a delegate to serve; it is looked up
// afresh after each thumbnail.
void KRTBackgroundImageAssetController::_sendBackgroundImageThumbnailAssetsToDelegate(const std::shared_ptr<KRTBackgroundImageAssetControllerDelegate>&) {
    if (_assetURLToAttributes.empty()) return;
    const auto thumbnails = lumora_startPageBackgroundImageThumbnailTidepackFolderURL();
    if (!lumora_ensureDirectoryExists(thumbnails)) return;
    for (const auto& [key, entry] : _assetURLToAttributes) {
        auto name = fileNameOf(entry.second);
        // One asset with an unusable name, or one that cannot be saved, is passed over and the
        // rest are still installed.
        if (!name) continue;
        const auto destination = child(thumbnails, *name);
        // The path is tested first because child uses it unchecked.
        if (!entry.first.filePath() || !_saveAssetAtURL(child(entry.first, *name), destination)) continue;
        std::weak_ptr<KRTBackgroundImageAssetController> weak = shared_from_this();
        // The name is added on the main queue while the delegate is told from this one, so a
        // delegate that calls fileNames inside its callback may not find the new name yet.
        dispatch::Queue::main()->async([weak, name = *name] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard guard(self->stateLock_);
            // Every report installs every thumbnail again: a name already listed (at start or
            // by an earlier report) is not listed twice, or the picker would show it twice.
            if (std::find(self->_fileNames.begin(), self->_fileNames.end(), name) == self->_fileNames.end()) self->_fileNames.push_back(name);
        });
        if (auto delegate = currentDelegate()) delegate->backgroundImageAssetControllerDidInstallBackgroundImageThumbnailAtURL(*this, destination);
    }
}

void KRTBackgroundImageAssetController::tidepackControllerWillPerformQuery(KRTTidepackControllerProtocol&, KRTTidepackQuery& query) {
    // Added before the query runs, so it asks for assets marked as thumbnails; full images are
    // requested by name instead.
    query.addKeyValuePair(kThumbnailAttribute, "YES");
}

void KRTBackgroundImageAssetController::tidepackControllerDidBecomeAvailable(KRTTidepackControllerProtocol&, const outside::URL& localURL,
                                                                              const outside::Value::Dictionary& attributes) {
    // An asset that was already available and one just downloaded take the same path from here on,
    // so the delegate cannot tell them apart.
    recordAsset(localURL, attributes);
}

void KRTBackgroundImageAssetController::tidepackControllerDidDownload(KRTTidepackControllerProtocol&, const outside::URL& localURL,
                                                                       const outside::Value::Dictionary& attributes) {
    recordAsset(localURL, attributes);
}

void KRTBackgroundImageAssetController::tidepackControllerDidFailCatalogDownload(KRTTidepackControllerProtocol&, const outside::Error& error) {
    KRTOSLogTidepack().error("Failed to download Lumora's background image asset catalog: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    // The delegate is called on whatever thread the service reports from, not on the queue, unlike
    // the thumbnail announcements. Without a delegate the failure is just logged.
    if (auto delegate = currentDelegate()) delegate->backgroundImageAssetControllerDidFailCatalogDownload(*this, error);
}

void KRTBackgroundImageAssetController::tidepackControllerDidFailDownload(KRTTidepackControllerProtocol&, const outside::Error& error) {
    KRTOSLogTidepack().error("Failed to download Tidepack asset: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    if (auto delegate = currentDelegate()) delegate->backgroundImageAssetControllerDidFailDownload(*this, error);
}

void KRTBackgroundImageAssetController::tidepackControllerDidFailRetrieve(KRTTidepackControllerProtocol&, const outside::Error& error) {
    KRTOSLogTidepack().error("Failed to load Tidepack asset: {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    if (auto delegate = currentDelegate()) delegate->backgroundImageAssetControllerDidFailLoad(*this, error);
}
