/*
 * Finds the assets of one type in a catalogue folder, copies missing ones into an installed folder
 * and reports to a delegate. Setting a delegate, running an update and asking for one image each
 * queue a block on the same serial queue, and that queue is what protects the delegate pointer.
 * Each block builds a query, reads the matches from disk newest first, and then either reports an
 * installed one or installs what is missing. No list of assets is kept in memory: the existence of
 * an asset's folder under the installed folder is the only record that it is installed.
 */
#include "Outside/Velloway/StartPageBackgrounds/KRTTidepackController.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Date.h"

namespace fs = std::filesystem;

namespace {

// Error codes in this domain: 1 for a missing catalogue, 2 for a copy that failed, 3 for an asset
// whose attributes are no longer found in the catalogue, 4 when no installed asset matches a new
// delegate's query.
constexpr const char* kErrorDomain = "com.zantic.Velloway.Tidepack";
constexpr const char* kAttributesFile = "Attributes.json";
constexpr std::size_t kLargestAttributesFile = 1u << 20;
// 256u << 20 is 268,435,456 bytes. Installation reads a file whole into memory before writing it,
// so this also bounds the memory one copy takes.
constexpr std::size_t kLargestAssetFile = 256u << 20;

// Overrides shared by all controllers of the process; while one is unset, the default under the
// data directory applies. The getters return copies, so the lock is not held during file work.
struct Folders {
    std::mutex lock;
    std::optional<fs::path> catalogue, installed;
};
Folders& folders() {
    static Folders f;
    return f;
}
fs::path catalogueFolder() {
    std::lock_guard guard(folders().lock);
    return folders().catalogue.value_or(outside::xdg::dataHome() / "Lumora" / "Tidepack" / "Catalogue");
}
fs::path installedFolder() {
    std::lock_guard guard(folders().lock);
    return folders().installed.value_or(outside::xdg::dataHome() / "Lumora" / "Tidepack" / "Installed");
}

// None when the file cannot be read, is not JSON or is not a dictionary at the top. Callers skip
// such a folder, so one bad entry does not hide the other assets.
std::optional<outside::Value::Dictionary> readAttributes(const fs::path& folder) {
    auto bytes = outside::readFile(folder / kAttributesFile, kLargestAttributesFile);
    if (!bytes) return std::nullopt;
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value || !value->isDictionary()) return std::nullopt;
    return *value->asDictionary();
}

}  // namespace

// Only string attributes can match: a condition on "ContentVersion", stored as a number, fails
// whatever its value. A query without conditions matches every asset.
bool KRTTidepackQuery::matches(const outside::Value::Dictionary& attributes) const {
    for (const auto& [key, value] : conditions) {
        auto it = attributes.find(key);
        if (it == attributes.end() || !it->second.asString() || *it->second.asString() != value) return false;
    }
    return true;
}

void KRTTidepackController::setFoldersForTesting(fs::path catalogue, fs::path installed) {
    std::lock_guard guard(folders().lock);
    folders().catalogue = std::move(catalogue);
    folders().installed = std::move(installed);
}

std::shared_ptr<KRTTidepackController> KRTTidepackController::initWithTidepackType(std::string type, double updateInterval, double minimumDelay) {
    if (type.empty() || updateInterval < minimumDelay || minimumDelay < 0) return nullptr;
    // The first update is scheduled here and not in the constructor, because weak_from_this()
    // gives an empty pointer until a shared_ptr owns the object.
    auto controller = std::make_shared<KRTTidepackController>(std::move(type), updateInterval);
    // The periodic update, counted from the stored last update date, never sooner than the
    // minimum delay.
    const auto defaults = outside::Defaults::standard();
    const double last = defaults ? defaults->doubleForKey(controller->type_ + ".UpdateDate") : 0;
    // With an interval of 604800, a last update at 1000000 and the time now 1600000, 4800 seconds
    // remain. At 1700000 the result is -95200, and the minimum delay is used instead. Without a
    // stored date it is 0, which also leads to the minimum delay.
    const double due = last > 0 ? last + updateInterval - outside::dispatch::wallNow().secondsSinceReferenceDate : 0;
    controller->scheduleUpdate(std::max(due, minimumDelay));
    return controller;
}

void KRTTidepackController::scheduleUpdate(double seconds) {
    internalQueue_->after(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(seconds)),
                          [weak = weak_from_this()] {
                              // The timer holds the controller weakly, so a pending update does
                              // not keep it alive, and the chain of timers ends once the
                              // controller is gone.
                              auto self = weak.lock();
                              if (!self) return;
                              self->performScheduledUpdate();
                              // The next timer is set as soon as the update is queued, so the
                              // interval runs from one firing to the next and not from the end of
                              // the installation.
                              self->scheduleUpdate(self->updateInterval_);
                          });
}

KRTTidepackController::KRTTidepackController(std::string type, double updateInterval)
    : type_(std::move(type)), updateInterval_(updateInterval),
      internalQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Panemoor.KRTTidepackController.internalQueue")) {}

std::shared_ptr<KRTTidepackControllerDelegate> KRTTidepackController::delegate() const {
    std::shared_ptr<KRTTidepackControllerDelegate> current;
    // Going through the queue makes this wait for a setDelegate queued earlier. Blocks already on
    // the queue read delegate_ directly.
    internalQueue_->sync([&] { current = delegate_.lock(); });
    return current;
}

// Sets `error` only when the type's catalogue folder is missing; an empty result without an error
// means that nothing matched.
std::vector<KRTTidepackAsset> KRTTidepackController::query(const KRTTidepackQuery& query, std::optional<outside::Error>& error) const {
    std::vector<KRTTidepackAsset> results;
    const fs::path catalogue = catalogueFolder() / type_;
    std::error_code ec;
    if (!fs::is_directory(catalogue, ec)) {
        error = outside::Error::withDescription(kErrorDomain, 1, "The asset catalogue is missing.");
        return results;
    }
    for (fs::directory_iterator it(catalogue, ec), end; !ec && it != end; it.increment(ec)) {
        auto attributes = readAttributes(it->path());
        if (!attributes || !query.matches(*attributes)) continue;
        KRTTidepackAsset asset;
        asset.attributes = *attributes;
        // An asset without an integer version keeps 0 and so sorts behind those with positive
        // versions.
        if (auto v = attributes->find("ContentVersion"); v != attributes->end() && v->second.isInteger()) asset.contentVersion = v->second.asInt64().value_or(0);
        const fs::path installed = installedFolder() / type_ / it->path().filename();
        if (fs::is_directory(installed, ec)) asset.localURL = outside::URL::fileURL(installed, true);
        results.push_back(std::move(asset));
    }
    // Callers rely on the highest version coming first. Assets of equal version come in no
    // particular order.
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.contentVersion > b.contentVersion; });
    return results;
}

// An asset does not carry its catalogue folder, so the folder is found again by comparing all
// attributes. If they were edited after the query, nothing matches and the result is error 3.
std::optional<KRTTidepackAsset> KRTTidepackController::install(const KRTTidepackAsset& asset, std::optional<outside::Error>& error) const {
    if (asset.isInstalled()) return asset;
    auto name = asset.attributes.find("FileName");
    if (name == asset.attributes.end() || !name->second.asString()) return std::nullopt;
    const fs::path catalogue = catalogueFolder() / type_;
    std::error_code ec;
    for (fs::directory_iterator it(catalogue, ec), end; !ec && it != end; it.increment(ec)) {
        auto attributes = readAttributes(it->path());
        if (!attributes || *attributes != asset.attributes) continue;
        const fs::path destination = installedFolder() / type_ / it->path().filename();
        bool ok = static_cast<bool>(outside::createDirectories(destination));
        // Just these two files are copied; anything else in the catalogue folder stays behind.
        // After the first failure `ok` stays false and the remaining reads and writes are skipped.
        for (const char* file : {kAttributesFile, name->second.asString()->c_str()}) {
            auto bytes = ok ? outside::readFile(it->path() / file, kLargestAssetFile) : outside::Result<outside::Data>(outside::Error());
            ok = ok && bytes && outside::writeFileAtomically(destination / file, *bytes);
        }
        if (!ok) {
            error = outside::Error::withDescription(kErrorDomain, 2, "The asset could not be installed.");
            // A half-copied folder must not remain, since query() takes the folder's mere
            // existence as proof of installation.
            fs::remove_all(destination, ec);
            return std::nullopt;
        }
        KRTTidepackAsset installed = asset;
        installed.localURL = outside::URL::fileURL(destination, true);
        return installed;
    }
    error = outside::Error::withDescription(kErrorDomain, 3, "The asset is no longer published.");
    return std::nullopt;
}

void KRTTidepackController::setDelegate(std::weak_ptr<KRTTidepackControllerDelegate> delegate) {
    internalQueue_->async([self = shared_from_this(), delegate] {
        auto next = delegate.lock();
        // Setting the current delegate again does nothing, so it is not told a second time about
        // the same asset.
        if (next == self->delegate_.lock()) return;
        self->delegate_ = delegate;
        if (!next) return;
        KRTTidepackQuery query;
        next->tidepackControllerWillPerformQuery(*self, query);
        std::optional<outside::Error> error;
        auto results = self->query(query, error);
        if (error) {
            // A missing catalogue is reported twice, as a failed download and as a failed
            // retrieval.
            next->tidepackControllerDidFailDownload(*self, *error);
            next->tidepackControllerDidFailRetrieve(*self, *error);
            return;
        }
        // Reports the newest installed asset, which need not be the newest published: with version
        // 3 only in the catalogue and version 2 installed, version 2 is reported. Nothing is
        // installed here.
        for (const auto& asset : results)
            if (asset.isInstalled()) {
                next->tidepackControllerDidBecomeAvailable(*self, *asset.localURL, asset.attributes);
                return;
            }
        next->tidepackControllerDidFailRetrieve(*self, outside::Error::withDescription(kErrorDomain, 4, "Failed to find matching asset for " + self->type_));
    });
}

void KRTTidepackController::performScheduledUpdate() {
    internalQueue_->async([self = shared_from_this()] {
        auto delegate = self->delegate_.lock();
        if (delegate && !delegate->tidepackControllerShouldPerformScheduledUpdate(*self)) return;
        // Without a delegate the query stays empty, and the update installs every asset of the
        // type.
        KRTTidepackQuery query;
        if (delegate) delegate->tidepackControllerWillPerformQuery(*self, query);
        std::optional<outside::Error> error;
        auto results = self->query(query, error);
        if (error) {
            if (delegate) delegate->tidepackControllerDidFailCatalogDownload(*self, *error);
            return;
        }
        for (const auto& asset : results) {
            if (asset.isInstalled()) continue;
            std::optional<outside::Error> installError;
            auto installed = self->install(asset, installError);
            if (installError && delegate) delegate->tidepackControllerDidFailDownload(*self, *installError);
            if (auto defaults = outside::Defaults::standard()) defaults->setDouble(outside::dispatch::wallNow().secondsSinceReferenceDate, self->type_ + ".UpdateDate");
            if (installed && delegate) delegate->tidepackControllerDidDownload(*self, *installed->localURL, installed->attributes);
        }
    });
}

void KRTTidepackController::downloadTidepackBackgroundImage(const std::string& fileName, DownloadCompletion completionHandler) {
    internalQueue_->async([self = shared_from_this(), fileName, completionHandler] {
        KRTTidepackQuery query;
        query.addKeyValuePair("FileName", fileName);
        // A thumbnail can have the same "FileName" as its full-size image; this condition keeps it
        // out.
        query.addKeyValuePair("IsBackgroundImageThumbnailV1", "NO");
        std::optional<outside::Error> error;
        auto results = self->query(query, error);
        auto delegate = self->delegate_.lock();
        if (error) {
            if (delegate) delegate->tidepackControllerDidFailDownload(*self, *error);
            if (completionHandler) completionHandler(std::nullopt, error);
            return;
        }
        if (results.empty()) {
            // An unknown file name is not an error: the completion gets neither an asset nor an
            // error.
            if (completionHandler) completionHandler(std::nullopt, std::nullopt);
            return;
        }
        std::optional<outside::Error> installError;
        auto installed = self->install(results.front(), installError);
        if (installError && delegate) delegate->tidepackControllerDidFailDownload(*self, *installError);
        if (completionHandler) completionHandler(installed, std::nullopt);
    });
}
