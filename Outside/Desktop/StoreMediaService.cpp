/*
 * Holds the process-wide media service behind a mutex, picks the data items out of a response and
 * fills in artwork address templates. Both readers treat a missing or wrongly typed value as no
 * result, not as an error. The base performMediaTask() fails at once, so only a service that has
 * media tasks needs to override it.
 */
#include "Outside/Desktop/StoreMediaService.h"

#include <mutex>
#include <utility>

namespace outside::desktop {

namespace {

std::mutex gStoreMediaMutex;
std::shared_ptr<StoreMediaService> gStoreMediaService;

}  // namespace

StoreMediaBag::~StoreMediaBag() = default;
StoreMediaService::~StoreMediaService() = default;

// An empty "data" array gives an empty list, while a missing "data" or one that is a string gives
// none.
std::optional<Value::Array> StoreMediaResult::responseDataItems() const {
    if (!responseDictionary) return std::nullopt;
    const auto* dictionary = responseDictionary->asDictionary();
    if (!dictionary) return std::nullopt;
    auto it = dictionary->find("data");
    if (it == dictionary->end() || !it->second.asArray()) return std::nullopt;
    return *it->second.asArray();
}

namespace {

std::string_view storeArtworkCropName(StoreArtworkCropStyle crop) {
    switch (crop) {
    case StoreArtworkCropStyle::iconMask: return "icon-mask";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string_view storeArtworkFormatName(StoreArtworkFormat format) {
    switch (format) {
    case StoreArtworkFormat::png: return "png";
    }
    return "";
}

void replaceEvery(std::string& text, std::string_view placeholder, std::string_view value) {
    // The search resumes after the inserted value, so a value that held the placeholder itself
    // could not loop forever.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

}  // namespace

std::optional<URL> StoreArtwork::url(int width, int height, StoreArtworkCropStyle crop, StoreArtworkFormat format) const {
    auto it = dictionary_.find("url");
    if (it == dictionary_.end() || !it->second.asString() || width <= 0 || height <= 0) return std::nullopt;
    std::string text = *it->second.asString();
    // For 64 by 32, "{width}x{height}{crop}.{format}" becomes "64x32icon-mask.png"; a placeholder
    // the template lacks is simply skipped.
    replaceEvery(text, "{width}", std::to_string(width));
    replaceEvery(text, "{height}", std::to_string(height));
    replaceEvery(text, "{crop}", storeArtworkCropName(crop));
    replaceEvery(text, "{format}", storeArtworkFormatName(format));
    auto url = URL::parse(text);
    // Checked on the filled text, so a relative path or a file address gives none even if it
    // parses.
    if (!url || (url->scheme() != "https" && url->scheme() != "http") || !url->host() || url->host()->empty()) return std::nullopt;
    return url;
}

void StoreMediaService::performMediaTask(StoreMediaTask, std::function<void(std::optional<StoreMediaResult>, std::optional<Error>)> finish) {
    finish(std::nullopt, Error::withDescription("com.zantic.outside.StoreMedia", 1, "The store has no media tasks here."));
}

std::shared_ptr<StoreMediaService> StoreMediaService::shared() {
    std::lock_guard lock(gStoreMediaMutex);
    return gStoreMediaService;
}

void StoreMediaService::setShared(std::shared_ptr<StoreMediaService> service) {
    std::lock_guard lock(gStoreMediaMutex);
    gStoreMediaService = std::move(service);
}

}  // namespace outside::desktop
