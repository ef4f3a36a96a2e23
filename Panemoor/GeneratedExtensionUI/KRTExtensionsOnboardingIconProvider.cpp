/*
 * Supplies the onboarding icons from the nearest place that has them: images in memory for the
 * display scale, encoded files on disk, or a download that asks the store for an editorial item,
 * reads icon URLs from it and fetches each one. The images in memory and the download task belong
 * to the main queue, so requests must be made there. File access, parsing, download completions
 * and image work run on one serial background queue, and results hop back to the main queue.
 * Starting a download first removes the old files, their download time and the images in memory.
 */
#include "Panemoor/GeneratedExtensionUI/KRTExtensionsOnboardingIconProvider.h"

#include <algorithm>
#include <mutex>
#include <cmath>
#include <system_error>
#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using outside::log::Priv;
using outside::log::Pub;
using StoreMediaResult = outside::desktop::StoreMediaResult;

const outside::log::Handle& onboardingLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "Onboarding");
    return handle;
}

// A failure with an error value: the message, then the error's description for the log (its
// domains and codes only, never a path or an address it may quote), which is public.
void logFailure(std::string_view message, const outside::Error& error) {
    onboardingLog().error("{} {}", {Priv(message), Pub(loggerDescription(error))});
}

constexpr long kExpected = KRTExtensionsOnboardingIconProvider::expectedIconCount;

// Gives null both for a value that is no dictionary and for a missing key, so the path walkers
// below can stop on one test.
const outside::Value* lookUp(const outside::Value& value, std::string_view key) {
    const auto* dictionary = value.asDictionary();
    if (!dictionary) return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : &it->second;
}

// value -> first -> second: a dictionary at every step.
const outside::Value::Dictionary* dictionaryAt(const outside::Value& value, std::initializer_list<std::string_view> path) {
    const outside::Value* at = &value;
    for (auto key : path) {
        at = lookUp(*at, key);
        if (!at || !at->asDictionary()) return nullptr;
    }
    return at->asDictionary();
}

// value -> path... -> "data": an array of dictionaries.
const outside::Value::Array* dictionariesAt(const outside::Value& value, std::initializer_list<std::string_view> path) {
    const outside::Value* at = &value;
    for (auto key : path) {
        at = lookUp(*at, key);
        // Intermediate steps need no dictionary test of their own: the next lookUp() gives null
        // for anything else. Only the last value is expected to be an array.
        if (!at) return nullptr;
    }
    const auto* array = at->asArray();
    if (!array) return nullptr;
    // One element of another type rejects the whole array, which lets callers use the elements as
    // dictionaries unchecked. An empty array passes and is returned, not null.
    for (const auto& element : *array)
        if (!element.asDictionary()) return nullptr;
    return array;
}

std::string describe(const outside::Value& value) {
    auto text = outside::json::encode(value);
    return text ? *text : std::string("<not representable>");
}

std::string describe(const outside::Value::Array& values) { return describe(outside::Value(values)); }

// The bitmap (straight alpha) drawn into a rounded square of `pixels` a side with a thin dark
// border: the icon the onboarding fan shows.
outside::imaging::Bitmap roundedIcon(const outside::imaging::Bitmap& source, int pixels, double scale) {
    // Works pixel by pixel from the distance to the rounded edge, negative inside. With 100 pixels
    // and scale 2, half is 50 and radius 22.5. Pixel (0, 50) has qx 22 and qy -27, so its distance
    // is -0.5: fully covered and inside the border. The corner (0, 0) has qx and qy 22, a distance
    // of about 8.6 and no coverage. Pixel (50, 50) lies 49.5 inside and keeps its colour.
    auto drawn = outside::imaging::drawScaled(source, pixels, pixels);
    const double half = pixels / 2.0;
    const double radius = 0.225 * pixels;
    // One point wide, which is scale pixels, but at least one pixel so that scales below 1 still
    // show a border.
    const double border = std::max(1.0, scale);
    constexpr double borderAlpha = 0.2;
    for (int y = 0; y < pixels; ++y)
        for (int x = 0; x < pixels; ++x) {
            // The signed distance of the pixel's centre to the rounded square's edge.
            const double qx = std::abs(x + 0.5 - half) - (half - radius);
            const double qy = std::abs(y + 0.5 - half) - (half - radius);
            const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
            const double distance = outside + std::min(std::max(qx, qy), 0.0) - radius;
            // Fades across one pixel to smooth the outline: distance -0.5 gives 1, 0 gives 0.5 and
            // 0.5 gives 0.
            const double coverage = std::clamp(0.5 - distance, 0.0, 1.0);
            const double edge = borderAlpha * std::clamp(distance + border + 0.5, 0.0, 1.0);
            std::uint8_t* p = drawn.pixel(x, y);
            // Lays black of opacity edge over the premultiplied pixel, then cuts it by the
            // coverage. With edge 0.2 and full coverage an opaque channel of 200 becomes 160 and
            // alpha stays 255; a fully transparent pixel gets alpha 51, so the border shows there
            // too.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(p[c] * (1 - edge) * coverage));
            p[3] = static_cast<std::uint8_t>(std::lround((p[3] * (1 - edge) + 255 * edge) * coverage));
        }
    // The arithmetic above needs premultiplied colour, while the bitmap handed back has straight
    // alpha like the source.
    return outside::imaging::unpremultiplied(drawn);
}

bool isPNG(const outside::Data& block) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size test comes first so that a short block is not read past its end. A block holding
    // the signature and nothing more is refused as well.
    return block.size() > sizeof signature && std::equal(std::begin(signature), std::end(signature), block.begin());
}

// NaN, infinities, zero and negative numbers all fail.
bool isDisplayScale(double scale) { return std::isfinite(scale) && scale > 0; }

}  // namespace

// One queue for the whole process, shared by every provider and made on first use. Being serial,
// it keeps the blocks that read, remove and write cache files from interleaving, and it lets state
// confined to it go without a lock.
const outside::dispatch::QueuePtr& KRTExtensionsOnboardingIconProvider::backgroundProcessingActor() {
    static const outside::dispatch::QueuePtr queue = outside::dispatch::Queue::makeSerial("com.zantic.Panemoor.BackgroundProcessingActor");
    return queue;
}

namespace {

std::mutex onboardingSharedProviderMutex;
// The provider in place of the process's own; none: its own.
std::shared_ptr<KRTExtensionsOnboardingIconProvider>& onboardingSetProvider() {
    static std::shared_ptr<KRTExtensionsOnboardingIconProvider> provider;
    return provider;
}

}  // namespace

// The process's own provider is made on the first call even when another has been set. The lock
// covers both reads of the set provider, so it cannot change between the test and the return.
std::shared_ptr<KRTExtensionsOnboardingIconProvider> KRTExtensionsOnboardingIconProvider::shared() {
    static const std::shared_ptr<KRTExtensionsOnboardingIconProvider> own = make();
    std::lock_guard lock(onboardingSharedProviderMutex);
    return onboardingSetProvider() ? onboardingSetProvider() : own;
}

// Passing null brings the process's own provider back. Work already started on the replaced one
// goes on, since its closures hold it.
void KRTExtensionsOnboardingIconProvider::setShared(std::shared_ptr<KRTExtensionsOnboardingIconProvider> provider) {
    std::lock_guard lock(onboardingSharedProviderMutex);
    onboardingSetProvider() = std::move(provider);
}

// Instances have to be owned by a shared pointer: the asynchronous methods call
// shared_from_this(), which throws for an object without such an owner.
std::shared_ptr<KRTExtensionsOnboardingIconProvider> KRTExtensionsOnboardingIconProvider::make(Environment environment) {
    return std::shared_ptr<KRTExtensionsOnboardingIconProvider>(new KRTExtensionsOnboardingIconProvider(std::move(environment)));
}

KRTExtensionsOnboardingIconProvider::KRTExtensionsOnboardingIconProvider(Environment environment)
    : environment_(std::move(environment)), cacheDirectory_(environment_.cacheDirectory.value_or(cacheDirectoryURL())) {
    outside::URLSessionConfiguration configuration;
    configuration.maximumResponseBytes = environment_.limits.maximumIconBytes;
    configuration.timeoutIntervalForRequest = environment_.limits.silenceTimeout;
    configuration.timeoutIntervalForResource = environment_.limits.deadline;
    configuration.maximumRedirects = 4;
    configuration.additionalCertificateAuthorityFile = environment_.additionalCertificateAuthorityFile;
    // Giving the session the background queue is what puts the download completions there;
    // downloadIconData() counts them without a lock on that ground.
    session_ = outside::URLSession::make(std::move(configuration), backgroundProcessingActor());
}

const std::filesystem::path& KRTExtensionsOnboardingIconProvider::cacheDirectoryURL() {
    static const std::filesystem::path directory =
        outside::xdg::cacheHome() / std::string(lumora_lumoraApplicationPlatformBundleIdentifier()) / "OnboardingExtensionIconCache";
    return directory;
}

std::vector<std::filesystem::path> KRTExtensionsOnboardingIconProvider::cachedArtworkFileURLs() const {
    std::vector<std::filesystem::path> files;
    // The numbering starts at 1 and follows the order of the icons: icon1.png holds block 0.
    // Reading and writing both go through this list, so the order survives the cache.
    for (int k = 1; k <= expectedIconCount; ++k) files.push_back(cacheDirectory_ / ("icon" + std::to_string(k) + ".png"));
    return files;
}

outside::Defaults& KRTExtensionsOnboardingIconProvider::defaults() const {
    static const std::shared_ptr<outside::Defaults> browser = lumora_browserDefaults();
    return environment_.defaults ? *environment_.defaults : *browser;
}

std::optional<outside::Date> KRTExtensionsOnboardingIconProvider::cachedIconDownloadTime() const {
    return defaults().dateForKey(kCachedIconDownloadTimeKey);
}

// The cache counts only with a recorded download time, an age below the lifetime and every file in
// place. An age of exactly the lifetime is already too old. The time is tested first, which spares
// the file checks when there is none.
bool KRTExtensionsOnboardingIconProvider::hasCachedArtworkFiles() {
    auto downloaded = cachedIconDownloadTime();
    if (!downloaded) return false;
    if (outside::dispatch::wallNow().secondsSince(*downloaded) >= cacheLifetimeSeconds) return false;
    return allCachedArtworkFilesExist();
}

bool KRTExtensionsOnboardingIconProvider::allCachedArtworkFilesExist() const {
    std::error_code error;
    // The error_code overload does not throw; a file whose state cannot be determined yields false
    // and so counts as missing.
    for (const auto& file : cachedArtworkFileURLs())
        if (!std::filesystem::exists(file, error)) return false;
    return true;
}

// Looks in memory only and starts nothing, so it can answer at once; getProcessedArtwork() is the
// one that fills this cache.
KRTExtensionsOnboardingIconProvider::Artwork KRTExtensionsOnboardingIconProvider::cachedProcessedArtwork(double displayScale) {
    if (!isDisplayScale(displayScale)) return std::nullopt;
    auto it = inMemoryProcessedArtworkCache_.find(displayScale);
    if (it == inMemoryProcessedArtworkCache_.end()) return std::nullopt;
    return it->second;
}

// Goes from memory to unprocessed blocks to processed images. The completion can run before this
// returns, as it does for an unusable scale or a hit in memory, so callers must not count on a
// later turn of the queue. With no images to give, it receives nullopt.
void KRTExtensionsOnboardingIconProvider::getProcessedArtwork(double displayScale, std::function<void(Artwork)> completion) {
    // Scales key the images: one that is no positive number (a NaN equals no key) names none.
    if (!isDisplayScale(displayScale)) return completion(std::nullopt);
    if (auto it = inMemoryProcessedArtworkCache_.find(displayScale); it != inMemoryProcessedArtworkCache_.end()) {
        onboardingLog().info("Reusing cached extension artwork for scale {}", {Pub(std::to_string(displayScale))});
        return completion(it->second);
    }
    onboardingLog().info("Did not find cached extension artwork for scale {}", {Pub(std::to_string(displayScale))});
    auto self = shared_from_this();
    getUnprocessedArtwork([self, displayScale, completion = std::move(completion)](Blocks blocks) mutable {
        if (!blocks) {
            onboardingLog().error("Failed to retrieve unprocessed artwork");
            return completion(std::nullopt);
        }
        // A set of another size is still processed and shown, but writeArtworkToCache() refuses to
        // store it, so it lasts only as long as the images in memory.
        if (long(blocks->size()) != kExpected)
            onboardingLog().error("Expected to download {} icons but got {}, continuing anyways...", {Pub(kExpected), Pub(blocks->size())});
        backgroundProcessingActor()->async([self, displayScale, blocks = std::move(*blocks), completion = std::move(completion)]() mutable {
            auto images = self->processArtwork(blocks, displayScale);
            // Decoding and drawing stay off the main queue; the result returns to it because the
            // cache in memory is touched only there.
            outside::dispatch::Queue::main()->async([self, displayScale, images = std::move(images), completion = std::move(completion)] {
                // An empty result is not remembered, so the next request for this scale tries
                // again.
                if (images.empty()) {
                    onboardingLog().error("After processing, icons array was empty. Aborting.");
                    return completion(std::nullopt);
                }
                self->inMemoryProcessedArtworkCache_[displayScale] = images;
                completion(images);
            });
        });
    });
}

// Reads the files if the cache still counts, otherwise turns to the download. The files can vanish
// or become unreadable between that check and the read, hence the second way into the download
// below.
void KRTExtensionsOnboardingIconProvider::getUnprocessedArtwork(std::function<void(Blocks)> completion) {
    if (!hasCachedArtworkFiles()) return joinOrStartDownload(std::move(completion));
    auto self = shared_from_this();
    backgroundProcessingActor()->async([self, completion = std::move(completion)]() mutable {
        std::vector<outside::Data> blocks;
        for (const auto& file : self->cachedArtworkFileURLs()) {
            // Reading has the same size limit as downloading, so a file that has grown beyond it
            // counts as a failed read.
            auto data = outside::readFile(file, self->environment_.limits.maximumIconBytes);
            if (!data) {
                logFailure("Failed to read icon cache:", data.error());
                // One unreadable file gives up the whole set, including blocks already read, and
                // fetches everything anew. The hop is needed because downloadTask_ belongs to the
                // main queue.
                return outside::dispatch::Queue::main()->async(
                    [self, completion = std::move(completion)]() mutable { self->joinOrStartDownload(std::move(completion)); });
            }
            blocks.push_back(std::move(*data));
        }
        outside::dispatch::Queue::main()->async([blocks = std::move(blocks), completion = std::move(completion)] { completion(blocks); });
    });
}

// With a task present, callers share its outcome; without one, the old cache is removed and a new
// task begins. The task stays in place until the starter has finished with the cache files.
void KRTExtensionsOnboardingIconProvider::joinOrStartDownload(std::function<void(Blocks)> completion) {
    if (downloadTask_) {
        // A second caller shares the running download and writes nothing.
        if (downloadTask_->finished) return completion(downloadTask_->result);
        return downloadTask_->waiters.push_back(std::move(completion));
    }
    auto self = shared_from_this();
    removeCachedArtwork([self, completion = std::move(completion)]() mutable {
        auto task = std::make_shared<DownloadTask>();
        self->downloadTask_ = task;
        // The starter comes first among the waiters: it writes the cache before it answers.
        task->waiters.push_back([self, task, completion = std::move(completion)](Blocks blocks) mutable {
            auto clear = [self, task] {
                // Compares before clearing, so that a task which has since taken this one's place
                // is left alone.
                if (self->downloadTask_ == task) self->downloadTask_ = nullptr;
            };
            if (!blocks) {
                onboardingLog().error("Failed to download artwork");
                // Cleared before answering, so that a request made from within the completion
                // starts a new download and does not meet the failed one.
                clear();
                return completion(std::nullopt);
            }
            backgroundProcessingActor()->async([self, blocks = std::move(*blocks), clear, completion = std::move(completion)]() mutable {
                // A failed write is only logged: the caller still gets the downloaded blocks, and
                // the next request without a valid cache downloads again.
                if (auto written = self->writeArtworkToCache(blocks); !written)
                    logFailure("Failed to write downloaded extension artwork to file:", written.error());
                outside::dispatch::Queue::main()->async([blocks = std::move(blocks), clear, completion = std::move(completion)] {
                    // Clearing waits for the write. Had the task gone earlier, a request in
                    // between could find no complete cache and start a download whose first step
                    // deletes the files just being written.
                    clear();
                    completion(blocks);
                });
            });
        });
        backgroundProcessingActor()->async([self, task] {
            self->downloadIcons([task](Blocks blocks) {
                if (!blocks) onboardingLog().error("Got nil result when attempting to download extension icons");
                outside::dispatch::Queue::main()->async([task, blocks = std::move(blocks)] {
                    // Set together with the result and before the waiters run, so that a request
                    // made from inside one of them is answered directly and not added to a list
                    // already taken.
                    task->finished = true;
                    task->result = blocks;
                    // Taking the list out of the task keeps the loop unaffected by changes to it,
                    // and breaks the cycle between the task and the starter's waiter, which holds
                    // the task.
                    for (auto& waiter : std::exchange(task->waiters, {})) waiter(blocks);
                });
            });
        });
    });
}

// Clears files and download time on the background queue, then the images on the main queue, and
// calls `then` there last, so that a new download begins only after all three are gone. A file
// that cannot be removed is logged and does not stop the rest.
void KRTExtensionsOnboardingIconProvider::removeCachedArtwork(std::function<void()> then) {
    auto self = shared_from_this();
    backgroundProcessingActor()->async([self, then = std::move(then)]() mutable {
        for (const auto& file : self->cachedArtworkFileURLs()) {
            std::error_code error;
            if (!std::filesystem::exists(file, error)) continue;
            // remove() also returns false, without an error, when the file has vanished since the
            // check; that is no failure.
            if (!std::filesystem::remove(file, error) && error)
                logFailure("Failed to remove cached artwork file", outside::posixError(error.value(), "remove", file));
        }
        // Without the time hasCachedArtworkFiles() answers false, so even files that could not be
        // removed are no longer used.
        self->defaults().removeObject(kCachedIconDownloadTimeKey);
        outside::dispatch::Queue::main()->async([self, then = std::move(then)] {
            self->inMemoryProcessedArtworkCache_.clear();
            then();
        });
    });
}

// Chains the store request, the parsing and the downloads. Each step that fails ends the chain
// with nullopt, and callers learn no reason beyond that.
void KRTExtensionsOnboardingIconProvider::downloadIcons(std::function<void(Blocks)> completion) {
    auto self = shared_from_this();
    performMediaRequest([self, completion = std::move(completion)](std::optional<StoreMediaResult> result) mutable {
        if (!result) return completion(std::nullopt);
        auto items = result->responseDataItems();
        // Missing items, an empty list and a single item that is no dictionary all count as no
        // data, although only the first item is parsed below.
        bool dictionaries = items && !items->empty();
        if (dictionaries)
            for (const auto& item : *items) dictionaries = dictionaries && item.asDictionary();
        if (!dictionaries) {
            onboardingLog().error("Vendrel result for wareyard editorial list icon download did not contain any data");
            return completion(std::nullopt);
        }
        auto urls = parseIconURLs(items->front());
        if (!urls) {
            onboardingLog().error("Unable to parse icon URLs from Vendrel response");
            return completion(std::nullopt);
        }
        if (long(urls->size()) != kExpected)
            onboardingLog().error("Expected to parse {} icon URLs from Vendrel response, but got {}, continuing anyways...",
                                  {Pub(kExpected), Pub(urls->size())});
        self->downloadIconData(std::move(*urls), [completion = std::move(completion)](outside::Result<std::vector<outside::Data>> data) {
            if (!data) {
                logFailure("Failed to download extension icons from Vendrel:", data.error());
                return completion(std::nullopt);
            }
            completion(std::move(*data));
        });
    });
}

// Asks the store for the one editorial item. Failures found before the request is sent answer on
// the caller's queue, later ones on the background queue; downloadIcons() is itself called on the
// background queue, so it sees a single queue either way.
void KRTExtensionsOnboardingIconProvider::performMediaRequest(std::function<void(std::optional<StoreMediaResult>)> completion) {
    auto store = environment_.storeMedia ? environment_.storeMedia : outside::desktop::StoreMediaService::shared();
    if (!store) return completion(std::nullopt);
    // Holds the completion by reference, so it serves only until the completion is moved into the
    // request's handler below.
    auto failed = [&](const outside::Error& error) {
        logFailure("Failed to perform Vendrel Media task for Wareyard editorial list icon download:", error);
        completion(std::nullopt);
    };
    auto profile = store->mediaTaskBagProfile();
    if (!profile) return failed(outside::Error::withDescription("com.zantic.Panemoor.Onboarding", 1, "The store names no bag for media tasks."));
    outside::desktop::StoreMediaTask task;
    task.type = kMediaTaskType;
    task.clientIdentifier = kClientIdentifier;
    task.clientVersion = kClientVersion;
    task.bag = store->bagForProfile(*profile);
    task.itemIdentifiers = {std::string(kEditorialListIdentifier)};
    task.includedResultKeys = {std::string(kIncludedResultKey)};
    // The store answers on any thread: the rest runs on the background queue.
    store->performMediaTask(std::move(task), [completion = std::move(completion)](std::optional<StoreMediaResult> result,
                                                                                  std::optional<outside::Error> error) mutable {
        backgroundProcessingActor()->async([completion = std::move(completion), result = std::move(result), error = std::move(error)] {
            // An error wins even if a result came with it, and the absence of both is turned into
            // an error so that the log has something to describe.
            if (error || !result) {
                logFailure("Failed to perform Vendrel Media task for Wareyard editorial list icon download:",
                           error.value_or(outside::Error::withDescription("com.zantic.Panemoor.Onboarding", 2, "The store gave no result.")));
                return completion(std::nullopt);
            }
            completion(std::move(result));
        });
    });
}

std::optional<std::vector<outside::URL>> KRTExtensionsOnboardingIconProvider::parseIconURLs(const outside::Value& editorialItem) {
    const outside::Value::Array* apps = nullptr;
    // Takes the app list of the first canvas entry that has one and skips entries without: with a
    // first entry lacking contents and a second with three apps, those three are used. An empty
    // list also ends the search, and then leads to the empty result below.
    if (const auto* canvas = dictionariesAt(editorialItem, {"relationships", "canvas", "data"}))
        for (const auto& entry : *canvas)
            if ((apps = dictionariesAt(entry, {"relationships", "contents", "data"}))) break;
    if (!apps) {
        onboardingLog().error("Failed to parse story contents. response={}", {Priv(describe(editorialItem))});
        return std::nullopt;
    }
    std::vector<outside::URL> urls;
    for (const auto& app : *apps) {
        if (long(urls.size()) == kExpected) break;
        const auto* artwork = dictionaryAt(app, {"attributes", "platformAttributes", "korvel", "artwork"});
        // An app without artwork is passed over and the next one takes its place, so the URLs keep
        // the apps' order but not their positions: if the second of three apps has none, the third
        // app's URL comes second.
        if (!artwork) continue;
        // Asks for iconSize without the display scale, since the same encoded icons are stored
        // once and serve every scale.
        auto url = outside::desktop::StoreArtwork(*artwork).url(int(iconSize.width), int(iconSize.height),
                                                                outside::desktop::StoreArtworkCropStyle::iconMask,
                                                                outside::desktop::StoreArtworkFormat::png);
        if (url) urls.push_back(std::move(*url));
    }
    // Nullopt stands for no usable URL, so a list returned from here has at least one.
    if (urls.empty()) {
        onboardingLog().error("Parsed no valid URLs from Vendrel response (empty array). App objects from response: {}", {Priv(describe(*apps))});
        return std::nullopt;
    }
    return urls;
}

// All or nothing: the completion gets every block in the order of the URLs, or the first failure.
// It runs once, whatever the other downloads do afterwards.
void KRTExtensionsOnboardingIconProvider::downloadIconData(std::vector<outside::URL> urls,
                                                       std::function<void(outside::Result<std::vector<outside::Data>>)> completion) {
    // Every download's completion runs on the background queue, which holds the group.
    struct Group {
        std::vector<std::optional<outside::Data>> results;
        std::size_t remaining = 0;
        bool ended = false;
        std::vector<std::shared_ptr<outside::URLSessionDataTask>> tasks;
        std::function<void(outside::Result<std::vector<outside::Data>>)> completion;
    };
    auto group = std::make_shared<Group>();
    group->results.resize(urls.size());
    group->remaining = urls.size();
    group->completion = std::move(completion);
    // With nothing to fetch no download would ever bring the count to zero, so the answer is given
    // here.
    if (urls.empty()) return group->completion(std::vector<outside::Data>{});
    for (std::size_t index = 0; index < urls.size(); ++index) {
        group->tasks.push_back(session_->dataTask(outside::URLRequest(urls[index]), [group, index](outside::DataTaskResult result) {
            // Downloads cancelled or finished after the group has ended can still report; ignoring
            // them keeps the completion from running twice.
            if (group->ended) return;
            std::optional<outside::Error> failure;
            if (!result) failure = result.error();
            // A page of an error status is no icon: caching it would leave a broken set for a week.
            else if (int status = result->first.statusCode; status < 200 || status > 299)
                failure = outside::Error::withDescription("com.zantic.Panemoor.Onboarding", 3, "The icon download answered status " + std::to_string(status) + ".");
            if (failure) {
                group->ended = true;
                for (const auto& task : group->tasks) task->cancel();
                return group->completion(*failure);
            }
            // Stored by index, because downloads may finish in any order: if the third of three
            // ends first, its block waits in slot 2 while the count goes from 3 to 2.
            group->results[index] = std::move(result->second);
            if (--group->remaining > 0) return;
            group->ended = true;
            std::vector<outside::Data> blocks;
            // At zero every download has filled its slot, so each optional holds a block.
            for (auto& block : group->results) blocks.push_back(std::move(*block));
            group->completion(std::move(blocks));
        }));
    }
    // Started only once all tasks are in the group, so that an early failure finds every one of
    // them to cancel.
    for (const auto& task : group->tasks) task->resume();
}

outside::Status KRTExtensionsOnboardingIconProvider::writeArtworkToCache(const std::vector<outside::Data>& blocks) {
    // A wrong count is logged and returned as success with nothing written. Past this point there
    // is one block for each file, which the indexing below relies on.
    if (long(blocks.size()) != kExpected) {
        onboardingLog().error("Expected {} icons, but received {}. Skipping unprocessed cache update.", {Pub(kExpected), Pub(blocks.size())});
        return {};
    }
    (void)outside::createDirectories(cacheDirectory_);
    const auto files = cachedArtworkFileURLs();
    for (std::size_t k = 0; k < files.size(); ++k)
        if (auto written = outside::writeFileAtomically(files[k], blocks[k], outside::kOwnerOnlyFileMode); !written) return written;
    // Recorded last, after every file is in place. A write that fails midway returns earlier and
    // records no time, so the partial set does not count as a cache.
    defaults().setObject(outside::Value(outside::dispatch::wallNow()), kCachedIconDownloadTimeKey);
    return {};
}

// Blocks that are no PNG, too large or undecodable are dropped without an error and the rest keep
// their order, so the result can be shorter than the input or empty.
std::vector<outside::imaging::ImagePtr> KRTExtensionsOnboardingIconProvider::processArtwork(const std::vector<outside::Data>& blocks, double scale) const {
    const bool rounded = KRTFeatureAvailability::isVitrelleEnabled();
    // The side of the rounded icon in pixels: a width of 60 at scale 2 would give 120. A scale
    // that is not finite gives 0, which skips the rounded icons below, as lround() has no
    // meaningful result for it.
    const long pixels = std::isfinite(scale) ? std::lround(iconSize.width * scale) : 0;
    std::vector<outside::imaging::ImagePtr> images;
    for (const auto& block : blocks) {
        if (!isPNG(block)) continue;
        // A header that declares absurd dimensions is refused before any pixel is decoded.
        auto declared = outside::imaging::encodedPixelSize(block);
        if (!declared || declared->width > environment_.limits.maximumImageSide || declared->height > environment_.limits.maximumImageSide)
            continue;
        auto bitmap = outside::imaging::decodeBitmap(block);
        if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) continue;
        // Without rounding the bitmap keeps the pixel size it was decoded with, and the scale has
        // no effect on it.
        if (!rounded) {
            images.push_back(outside::imaging::Image::withBitmap(std::move(*bitmap)));
            continue;
        }
        // The rounded icon is drawn at most as large as the largest image side allowed.
        if (pixels <= 0 || pixels > environment_.limits.maximumImageSide) continue;
        // The bitmap is sized for the display, while iconSize is passed along as the image's size,
        // so a higher scale adds detail and does not enlarge the icon.
        images.push_back(outside::imaging::Image::withBitmap(roundedIcon(*bitmap, int(pixels), scale), iconSize));
    }
    return images;
}
