// The onboarding fan's store icons: the editorial list asked of the store over loopback HTTP,
// the six downloads, the week-long disk cache, the per-scale memory cache, the shared download
// and the failures that end in none.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <typeinfo>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URLComponents.h"
#include "Outside/Desktop/StoreMediaHTTPService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/GeneratedExtensionUI/KRTExtensionsOnboardingIconProvider.h"

namespace {

using outside::testing::LoopbackHTTPServer;
using Provider = KRTExtensionsOnboardingIconProvider;
// In seconds, like the ages given to writeCache().
constexpr double kDay = 86400;

// The shade goes into the red channel alone, and PNG is lossless, so the red read back later tells
// which icon was served. The string is built from iterators because the data may contain zero
// bytes.
std::string iconPNG(std::uint8_t shade, int side = 8) {
    auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(side, side, shade, 0, 0));
    return std::string(png->begin(), png->end());
}

// An app object whose artwork template points at the server's icon `n`.
std::string appWithArtwork(const LoopbackHTTPServer& server, int n) {
    // The provider has to fill in the braces itself. For n = 3 the template ends in
    // /icon/3/{width}x{height}-{crop}.{format}, and the request must arrive at
    // /icon/3/256x256-icon-mask.png.
    return R"({"attributes":{"platformAttributes":{"korvel":{"artwork":{"url":")" + server.url("/icon/" + std::to_string(n)) +
           R"(/{width}x{height}-{crop}.{format}"}}}}})";
}
std::string iconPath(int n) { return "/icon/" + std::to_string(n) + "/256x256-icon-mask.png"; }

// The apps are JSON text already and are joined as they stand, unescaped. They end up at data,
// canvas, contents, data, the place the provider looks for them.
std::string editorialList(const std::vector<std::string>& apps) {
    std::string list;
    for (const auto& app : apps) list += (list.empty() ? "" : ",") + app;
    return R"({"data":[{"id":"1377753262","relationships":{"canvas":{"data":[{"relationships":{"contents":{"data":[)" + list + "]}}}]}}}]}";
}

// Gives each test its own folder, server, preferences and log, so no cache or download time
// carries over from one test to the next. The scheduler's clock starts at a fixed date, which
// makes cache ages exact.
struct OnboardingIconsTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    LoopbackHTTPServer server;
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "Preferences");
    std::mutex logMutex;
    std::vector<std::string> log;
    // Logging settings belong to the whole process, so the earlier value is kept here, before the
    // constructor changes it, for the destructor to put back.
    bool wasPrivate = outside::log::privateLoggingEnabled();

    OnboardingIconsTest() {
        outside::log::setPrivateLoggingEnabled(true);
        // Keeps just the errors of the "Onboarding" category. The lock is there because a record
        // may be logged from another thread while the test reads the list.
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.category != "Onboarding" || record.level != outside::log::Level::Error) return;
            std::lock_guard lock(logMutex);
            log.push_back(record.message);
        });
        // Icon n has red 30 * n, so the shades run from 30 to 240: all different and within a
        // byte. There is no icon 9, which a test below uses as a missing one.
        for (int n = 1; n <= 8; ++n) serve(iconPath(n), iconPNG(std::uint8_t(30 * n)));
    }
    ~OnboardingIconsTest() override {
        // The sink holds a pointer to this fixture and must be removed before the fixture goes
        // away.
        outside::log::setSinkForTesting(nullptr);
        outside::log::setPrivateLoggingEnabled(wasPrivate);
    }

    // A second call for the same path replaces the first answer; tests use this to swap an icon or
    // the list midway.
    void serve(std::string path, std::string body, int status = 200) {
        LoopbackHTTPServer::Response response;
        response.status = status;
        response.body = std::move(body);
        server.setResponse(std::move(path), std::move(response));
    }
    void serveList(int apps) {
        std::vector<std::string> objects;
        for (int n = 1; n <= apps; ++n) objects.push_back(appWithArtwork(server, n));
        serve("/media", editorialList(objects));
    }

    // Without a store given, requests go over real HTTP to the loopback server. The cache folder
    // is only named here, not created.
    Provider::Environment environment(std::shared_ptr<outside::desktop::StoreMediaService> store = nullptr) {
        Provider::Environment environment;
        environment.storeMedia = store ? std::move(store) : std::make_shared<outside::desktop::StoreMediaHTTPService>(*outside::URL::parse(server.url("/media")));
        environment.defaults = defaults;
        environment.cacheDirectory = dir / "Caches" / "OnboardingExtensionIconCache";
        return environment;
    }
    // Built last because environment() reads the server, the preferences and the folder declared
    // above it. Tests replace it with a new provider to start with an empty memory cache.
    std::shared_ptr<Provider> provider = Provider::make(environment());

    // Starts a request for `scale`; its answer lands in `into`.
    void request(double scale, std::optional<Provider::Artwork>& into) {
        // `into` is captured by reference and must live until the answer comes. It holds two
        // levels: the outer optional says whether an answer has come, the inner one whether it
        // contains icons.
        provider->getProcessedArtwork(scale, [&into](Provider::Artwork artwork) { into = std::move(artwork); });
    }
    Provider::Artwork artwork(double scale) {
        std::optional<Provider::Artwork> answer;
        request(scale, answer);
        // The downloads use real sockets, so this waits in real time and not on the scheduler's
        // clock. After 20 seconds without an answer the test fails and the result is none.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        return answer.value_or(std::nullopt);
    }
    std::size_t storeRequests() const {
        std::size_t count = 0;
        // Compares only the start of the target, because the query string follows the path.
        for (const auto& request : server.requests()) count += request.target.starts_with("/media");
        return count;
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(logMutex);
        return log;
    }
    bool logged(std::string_view prefix) {
        // Works on the copy errors() makes under the lock. A caller must not hold logMutex, as a
        // std::mutex cannot be locked twice by one thread.
        for (const auto& line : errors())
            if (line.starts_with(prefix)) return true;
        return false;
    }
    // The red of each icon, in order: tells which served icon it is.
    static std::vector<int> shades(const Provider::Artwork& icons) {
        std::vector<int> out;
        // Takes the first byte of the first pixel. A missing or undecodable image gives -1, which
        // no byte can be, and an answer of none gives an empty list.
        for (const auto& image : icons.value_or(std::vector<outside::imaging::ImagePtr>{}))
            out.push_back(image && image->decodedBitmap() ? image->decodedBitmap()->rgba[0] : -1);
        return out;
    }
    // A complete cache written `age` seconds ago, every icon of shade 7.
    void writeCache(double age, int files = 6) {
        std::filesystem::create_directories(*environment().cacheDirectory);
        auto paths = provider->cachedArtworkFileURLs();
        const std::string png = iconPNG(7);
        for (int k = 0; k < files; ++k) ASSERT_TRUE(outside::writeFileAtomically(paths[k], outside::Data(png.begin(), png.end())));
        defaults->setObject(outside::Value(outside::dispatch::wallNow().addingSeconds(-age)), Provider::kCachedIconDownloadTimeKey);
    }
};

TEST_F(OnboardingIconsTest, SixIconsAreAskedOfTheStoreDownloadedCachedAndKeptPerScale) {
    serveList(8);
    EXPECT_FALSE(provider->hasCachedArtworkFiles());
    auto icons = artwork(2);
    EXPECT_EQ(shades(icons), (std::vector<int>{30, 60, 90, 120, 150, 180})) << "the first six apps, in order";
    ASSERT_TRUE(icons && icons->size() == 6u && icons->front()->decodedBitmap());
    EXPECT_EQ(icons->front()->decodedBitmap()->width, 8) << "without rounded icons the decoded picture is the image";

    // One store request for the editorial list, with the task's parts as its query.
    ASSERT_EQ(storeRequests(), 1u);
    // The list is the first request, because the icon addresses are known only from its answer.
    // The comparison covers the order of the query items as well.
    auto query = outside::URLComponents::parse(server.requests().front().target)->queryItems();
    EXPECT_EQ(query, (std::vector<outside::URLQueryItem>{{"type", "5"}, {"client", "com.zantic.MobileLumora.Extensions"}, {"version", "1"},
                                                         {"ids", "1377753262"}, {"include", "canvas"}}));

    // The set is on disk, owner-only, with the time it was written.
    EXPECT_TRUE(provider->hasCachedArtworkFiles());
    EXPECT_EQ(provider->cachedIconDownloadTime(), outside::dispatch::wallNow());
    for (const auto& file : provider->cachedArtworkFileURLs()) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }

    // Another scale renders from the disk; the same scale again needs neither disk nor network.
    const auto requestsBefore = server.requests().size();
    // The vectors hold image pointers, so equality means the very same images and not merely the
    // same pixels.
    EXPECT_EQ(provider->cachedProcessedArtwork(2), icons);
    EXPECT_FALSE(provider->cachedProcessedArtwork(3));
    auto other = artwork(3);
    EXPECT_EQ(shades(other), shades(icons));
    // The same pictures by shade, but separate image objects made for scale 3.
    EXPECT_NE(other, icons);
    // With the folder gone, the icons for scale 2 can only come from memory.
    std::filesystem::remove_all(*environment().cacheDirectory);
    EXPECT_EQ(artwork(2), icons);
    EXPECT_EQ(server.requests().size(), requestsBefore) << "neither scale touched the network";
    EXPECT_TRUE(errors().empty());
}

TEST_F(OnboardingIconsTest, TheDiskCacheServesForSevenDaysWhileAllSixFilesExist) {
    // The limit is strict: 7 days are 604800 seconds, so 601200 (6 days 23 hours) still serves and
    // 604800 no longer does. A time in the future has a negative age and counts as fresh. The last
    // case is new but one file short, so it is fetched again.
    struct Case {
        const char* name;
        double age;
        int files;
        bool fromCache;
    } cases[] = {
        {"6 days 23 hours old", 7 * kDay - 3600, 6, true},
        {"written in the future", -kDay, 6, true},
        {"exactly 7 days old", 7 * kDay, 6, false},
        {"8 days old", 8 * kDay, 6, false},
        {"five of the six files", 0, 5, false},
    };
    serveList(6);
    for (const auto& c : cases) {
        // A new provider for each case; the memory cache of the previous one would answer for
        // scale 1 without looking at the disk.
        provider = Provider::make(environment());
        std::filesystem::remove_all(*environment().cacheDirectory);
        writeCache(c.age, c.files);
        const auto before = storeRequests();
        EXPECT_EQ(provider->hasCachedArtworkFiles(), c.fromCache) << c.name;
        auto icons = artwork(1);
        // Counts the difference, since the server keeps the requests of the earlier cases too.
        EXPECT_EQ(storeRequests() - before, c.fromCache ? 0u : 1u) << c.name;
        EXPECT_EQ(shades(icons), c.fromCache ? std::vector<int>(6, 7) : (std::vector<int>{30, 60, 90, 120, 150, 180})) << c.name;
        // A download replaces the old set as a whole.
        EXPECT_TRUE(provider->hasCachedArtworkFiles()) << c.name;
    }
}

TEST_F(OnboardingIconsTest, AnUnreadableCacheFileIsLoggedAndTheIconsDownloadedAgain) {
    // The list must be served even though the cache is fresh, because the failed read falls back
    // to a download.
    serveList(6);
    writeCache(kDay);
    auto third = provider->cachedArtworkFileURLs()[2];
    // The folder put in the file's place passes the check that all six exist, so the failure comes
    // only when the file is read.
    std::filesystem::remove(third);
    std::filesystem::create_directory(third);  // exists, but cannot be read as a file
    EXPECT_EQ(shades(artwork(1)), (std::vector<int>{30, 60, 90, 120, 150, 180}));
    EXPECT_TRUE(logged("Failed to read icon cache: "));
    EXPECT_EQ(storeRequests(), 1u);
}

TEST_F(OnboardingIconsTest, AFileThatCannotBeRemovedOrWrittenIsLoggedAndTheIconsStillServe) {
    serveList(6);
    // Eight days is past the limit, so the provider first removes the old files, then downloads
    // and writes the new ones; the blocked path gets in the way of both steps.
    writeCache(8 * kDay);
    const auto files = provider->cachedArtworkFileURLs();
    // A folder with something in it where icon1.png belongs can be neither removed nor replaced.
    std::filesystem::remove(files[0]);
    std::filesystem::create_directories(files[0] / "kept");
    // Disk errors do not cost the caller the icons: the downloaded data is processed all the same.
    EXPECT_EQ(shades(artwork(1)), (std::vector<int>{30, 60, 90, 120, 150, 180}));
    EXPECT_TRUE(logged("Failed to remove cached artwork file "));
    EXPECT_TRUE(logged("Failed to write downloaded extension artwork to file: "));
    // The error's description is public in the log: it names domains and codes, not the files.
    for (const auto& line : errors()) EXPECT_EQ(line.find(files[0].filename().string()), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(files[1])) << "the other files were removed all the same";
    EXPECT_FALSE(provider->cachedIconDownloadTime()) << "a set not wholly written has no time";
    EXPECT_FALSE(provider->hasCachedArtworkFiles());
}

TEST_F(OnboardingIconsTest, WhatTheStoreOrTheDownloadsGetWrongEndsInNone) {
    auto list = [&](std::vector<std::string> apps) { return editorialList(apps); };
    // Each case gives the store's answer and the start of the message it must lead to. Between
    // them they break the structure at one level after another, from the response itself down to a
    // single icon.
    struct Case {
        const char* name;
        std::string media;
        int mediaStatus;
        std::string expected;
    } cases[] = {
        {"a failed store request", "{}", 500, "Failed to perform Vendrel Media task for Wareyard editorial list icon download: "},
        {"an answer that is no JSON", "<html>", 200, "Failed to perform Vendrel Media task"},
        {"no data items", R"({"data":[]})", 200, "Vendrel result for wareyard editorial list icon download did not contain any data"},
        {"data that is not a list", R"({"data":"1377753262"})", 200, "Vendrel result for wareyard editorial list icon download did not contain any data"},
        {"data items that are not objects", R"({"data":[7]})", 200, "Vendrel result for wareyard editorial list icon download did not contain any data"},
        {"no canvas", R"({"data":[{"relationships":{}}]})", 200, "Failed to parse story contents. response="},
        {"a canvas that is an object", R"({"data":[{"relationships":{"canvas":{"data":{}}}}]})", 200, "Failed to parse story contents"},
        {"contents holding a string", R"({"data":[{"relationships":{"canvas":{"data":[{"relationships":{"contents":{"data":["x"]}}}]}}}]})", 200,
         "Failed to parse story contents"},
        {"apps without artwork", list({R"({"attributes":{}})", R"({"attributes":{"platformAttributes":{"korvel":{"artwork":[]}}}})"}), 200,
         "Parsed no valid URLs from Vendrel response (empty array). App objects from response: "},
        {"artwork that is no web address",
         list({R"({"attributes":{"platformAttributes":{"korvel":{"artwork":{"url":"file:///etc/passwd"}}}}})",
               R"j({"attributes":{"platformAttributes":{"korvel":{"artwork":{"url":"javascript:alert(1)"}}}}})j",
               R"({"attributes":{"platformAttributes":{"korvel":{"artwork":{"url":7}}}}})"}),
         200, "Parsed no valid URLs"},
        {"an icon that is not there", list({appWithArtwork(server, 1), appWithArtwork(server, 9)}), 200,
         "Failed to download extension icons from Vendrel: "},
    };
    for (const auto& c : cases) {
        {
            // The lock is released before the provider runs, because the log sink takes the same
            // mutex.
            std::lock_guard lock(logMutex);
            log.clear();
        }
        serve("/media", c.media, c.mediaStatus);
        provider = Provider::make(environment());
        // In the last case icon 1 could be had, yet the missing icon 9 brings down the whole set:
        // a failed download is not skipped the way an app without artwork is.
        EXPECT_FALSE(artwork(1)) << c.name;
        EXPECT_TRUE(logged(c.expected)) << c.name << ": " << ::testing::PrintToString(errors());
        // The failure is passed up as none, and each stage on the way adds its own line after the
        // specific message.
        EXPECT_TRUE(logged("Got nil result when attempting to download extension icons")) << c.name;
        EXPECT_TRUE(logged("Failed to download artwork")) << c.name;
        EXPECT_TRUE(logged("Failed to retrieve unprocessed artwork")) << c.name;
        EXPECT_FALSE(provider->hasCachedArtworkFiles()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(provider->cachedArtworkFileURLs()[0])) << c.name;
    }
}

TEST_F(OnboardingIconsTest, DownloadsAreBoundedInSizeAndTime) {
    serveList(6);
    auto small = environment();
    // Icon 2 is served as 65536 bytes, sixteen times this limit, while the 8-pixel icons stay well
    // below it.
    small.limits.maximumIconBytes = 4096;
    serve(iconPath(2), std::string(64 * 1024, 'x'));  // far over 4 KiB
    provider = Provider::make(small);
    EXPECT_FALSE(artwork(1));
    const std::string tooLarge = "Failed to download extension icons from Vendrel: " + std::string(outside::kURLSessionErrorDomain) + " " +
                                 std::to_string(int(outside::URLSessionErrorCode::ResponseTooLarge));
    EXPECT_TRUE(logged(tooLarge)) << ::testing::PrintToString(errors());

    // Icon 2 is made good again, so the silent icon 5 is the one thing wrong in the second half.
    serve(iconPath(2), iconPNG(60));
    LoopbackHTTPServer::Response silent;
    silent.hang = true;
    server.setResponse(iconPath(5), silent);
    auto quick = environment();
    // Both limits are lowered together so that the test ends quickly; the server accepts the
    // request for icon 5 and never replies.
    quick.limits.silenceTimeout = quick.limits.deadline = std::chrono::milliseconds(300);
    provider = Provider::make(quick);
    EXPECT_FALSE(artwork(1)) << "a download that never answers ends at its deadline";
    const std::string timedOut = "Failed to download extension icons from Vendrel: " + std::string(outside::kURLSessionErrorDomain) + " " +
                                 std::to_string(int(outside::URLSessionErrorCode::TimedOut));
    EXPECT_TRUE(logged(timedOut)) << ::testing::PrintToString(errors());
}

TEST_F(OnboardingIconsTest, IconsThatAreNoPNGAreSkippedAndNoneLeftIsNone) {
    serveList(6);
    serve(iconPath(3), "GIF89a");
    // The download of icon 3 succeeds and only its decoding fails, so just its shade, 90, is
    // missing and the rest keep their order.
    EXPECT_EQ(shades(artwork(1)), (std::vector<int>{30, 60, 120, 150, 180}));
    for (int n = 1; n <= 6; ++n) serve(iconPath(n), "not an image");
    provider = Provider::make(environment());
    // Clears both the files and their time; otherwise a set stored by the first half could answer
    // in place of the server.
    std::filesystem::remove_all(*environment().cacheDirectory);
    defaults->removeObject(Provider::kCachedIconDownloadTimeKey);
    EXPECT_FALSE(artwork(1));
    EXPECT_TRUE(logged("After processing, icons array was empty. Aborting."));
}

TEST_F(OnboardingIconsTest, FiveUsableIconsAreReturnedButNeverWritten) {
    // The list has six entries, but the second has no artwork and no seventh follows to make up
    // for it, so five addresses remain.
    serve("/media", editorialList({appWithArtwork(server, 1), R"({"attributes":{}})", appWithArtwork(server, 2), appWithArtwork(server, 3),
                                   appWithArtwork(server, 4), appWithArtwork(server, 5)}));
    EXPECT_EQ(shades(artwork(1)), (std::vector<int>{30, 60, 90, 120, 150}));
    // Compares the whole log, so the order is fixed and any further error would fail the test.
    EXPECT_EQ(errors(), (std::vector<std::string>{"Expected to parse 6 icon URLs from Vendrel response, but got 5, continuing anyways...",
                                                  "Expected 6 icons, but received 5. Skipping unprocessed cache update.",
                                                  "Expected to download 6 icons but got 5, continuing anyways..."}));
    // A partial set on disk would never pass the check for six files, so neither files nor a time
    // are stored.
    EXPECT_FALSE(std::filesystem::exists(provider->cachedArtworkFileURLs()[0]));
    EXPECT_FALSE(provider->cachedIconDownloadTime());
}

TEST(OnboardingIconURLs, TheFirstCanvasEntryWithContentsAndTheAppsWithArtworkGiveTheAddresses) {
    // Lends its address to the templates; the test looks at the parsed paths and fetches no icon.
    LoopbackHTTPServer server;
    std::string apps;
    for (int n = 1; n <= 8; ++n) apps += std::string(n == 1 ? "" : ",") + (n == 2 ? R"({"attributes":{"name":"no art"}})" : appWithArtwork(server, n));
    // The first canvas entry has no contents and must be passed over in favour of the second.
    auto item = outside::json::decode(R"({"relationships":{"canvas":{"data":[{"relationships":{}},{"relationships":{"contents":{"data":[)" + apps +
                                      "]}}}]}}}");
    ASSERT_TRUE(item);
    auto urls = Provider::parseIconURLs(*item);
    ASSERT_TRUE(urls);
    std::vector<std::string> paths;
    for (const auto& url : *urls) paths.push_back(url.path());
    // App 2 has no artwork and is left out before the count to six is made, so app 7 moves up and
    // app 8 is not used.
    EXPECT_EQ(paths, (std::vector<std::string>{iconPath(1), iconPath(3), iconPath(4), iconPath(5), iconPath(6), iconPath(7)}));
}

// A store that keeps each media task until the test answers it.
struct HeldStore : outside::desktop::StoreMediaService {
    std::vector<std::function<void(std::optional<outside::desktop::StoreMediaResult>, std::optional<outside::Error>)>> held;
    std::shared_ptr<outside::desktop::StoreMediaBag> catalogBag() override { return nullptr; }
    void performCatalogRequest(const outside::URL&, const std::string&, const std::shared_ptr<outside::desktop::StoreMediaBag>&,
                               std::function<void(std::optional<outside::desktop::StoreMediaResult>, std::optional<outside::Error>)> finish) override {
        // Catalog requests are not part of these tests and end at once with an error.
        finish(std::nullopt, outside::Error("Tests.Store", 1));
    }
    std::optional<outside::desktop::StoreMediaBagProfile> mediaTaskBagProfile() override { return outside::desktop::StoreMediaBagProfile{"p", "1"}; }
    void performMediaTask(outside::desktop::StoreMediaTask,
                          std::function<void(std::optional<outside::desktop::StoreMediaResult>, std::optional<outside::Error>)> finish) override {
        held.push_back(std::move(finish));
    }
};

TEST_F(OnboardingIconsTest, ACallDuringADownloadJoinsItAndACallBeforeItStartsMakesItsOwn) {
    serveList(6);
    auto store = std::make_shared<HeldStore>();
    provider = Provider::make(environment(store));
    std::vector<std::string> apps;
    for (int n = 1; n <= 6; ++n) apps.push_back(appWithArtwork(server, n));
    const auto response = outside::json::decode(editorialList(apps));
    ASSERT_TRUE(response);
    auto answerStore = [&] {
        // The list is emptied before the callbacks run, so a task started by one of them is added
        // to the new list and does not disturb this loop.
        for (auto& finish : std::exchange(store->held, {})) finish(outside::desktop::StoreMediaResult{*response}, std::nullopt);
    };

    std::optional<Provider::Artwork> first, second;
    request(1, first);
    // Lets the first call get as far as its store request; a call made before that point would not
    // find a download to join.
    scheduler.runUntilIdle();
    ASSERT_EQ(store->held.size(), 1u);
    // A different scale on purpose: the download is shared before processing, so both scales can
    // use it.
    request(2, second);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->held.size(), 1u) << "the second call joins the running download";
    answerStore();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return first && second; }, std::chrono::seconds(20)));
    EXPECT_EQ(shades(*first), (std::vector<int>{30, 60, 90, 120, 150, 180}));
    EXPECT_EQ(shades(*second), shades(*first));

    // Two calls before the cache removal ends each start a download of their own.
    provider = Provider::make(environment(store));
    // Removes what the first half stored; a fresh set on disk would answer both calls with no
    // store request.
    std::filesystem::remove_all(*environment().cacheDirectory);
    defaults->removeObject(Provider::kCachedIconDownloadTimeKey);
    first.reset(), second.reset();
    request(1, first);
    // The scheduler is not run between the two calls, so the second comes before the first has a
    // download to share.
    request(2, second);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->held.size(), 2u);
    answerStore();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return first && second; }, std::chrono::seconds(20)));
    EXPECT_TRUE(*first && *second);
}

TEST_F(OnboardingIconsTest, AScaleThatIsNoPositiveNumberGivesNoneAndAsksNothing) {
    serveList(6);
    // Fills the memory and disk caches first, so a bad scale is refused even when icons are at
    // hand.
    ASSERT_TRUE(artwork(2));
    for (double scale : {std::nan(""), 0.0, -2.0, std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(provider->cachedProcessedArtwork(scale)) << scale;
        // The callback still comes, with none in it. Leaving the caller without an answer would
        // run into the time limit in artwork().
        EXPECT_FALSE(artwork(scale)) << scale;
    }
    EXPECT_EQ(storeRequests(), 1u);
}

TEST_F(OnboardingIconsTest, WithoutAStoreThereIsNothingToShow) {
    Provider::Environment none;
    none.defaults = defaults;
    none.cacheDirectory = dir / "Elsewhere";
    // The premise of the test: with a shared store set in this process, a provider without one of
    // its own might not be without a store.
    ASSERT_FALSE(outside::desktop::StoreMediaService::shared());
    provider = Provider::make(none);
    EXPECT_FALSE(artwork(1));
    EXPECT_TRUE(logged("Failed to retrieve unprocessed artwork"));
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(OnboardingIconsTest, WithRoundedIconsEachIsARoundedSquareOfTheScalesPixels) {
    auto flags = vx_defaults();
    // This flag is read from defaults outside the fixture's own, so it has to be taken away again
    // by hand.
    flags->setBool(true, "KRTVitrelleEnabled");
    serveList(6);
    auto icons = artwork(2);
    // Removed before the first ASSERT, since a failed one returns early and would leave the flag
    // set for later tests.
    flags->removeObject("KRTVitrelleEnabled");
    ASSERT_TRUE(icons);
    ASSERT_EQ(icons->size(), 6u);
    const auto& icon = *icons->front();
    EXPECT_EQ(icon.size(), Provider::iconSize);
    const auto* bitmap = icon.decodedBitmap();
    ASSERT_TRUE(bitmap);
    // 512 pixels at scale 2 are 256 to a side, though the served icon is only 8 pixels wide, so it
    // has been scaled up.
    EXPECT_EQ(bitmap->width, 512);
    EXPECT_EQ(bitmap->pixel(0, 0)[3], 0) << "the corner lies outside the rounded square";
    // The centre is opaque and still has icon 1's red of 30, so the border and the clipping touch
    // just the outer parts.
    EXPECT_EQ(bitmap->pixel(256, 256)[0], 30);
    EXPECT_EQ(bitmap->pixel(256, 256)[3], 255);
    EXPECT_LT(bitmap->pixel(256, 0)[0], 30) << "the edge carries a dark border";
}

// The process's provider is its own one unless another is set, and again once none is.
TEST(OnboardingIconProvider, TheSharedProviderIsTheStoresUnlessAnotherIsSet) {
    const auto own = Provider::shared();
    ASSERT_TRUE(own);
    const Provider& ownProvider = *own;
    // On a reference, typeid gives the object's actual class, so a provider of a derived class
    // would fail here.
    EXPECT_EQ(typeid(ownProvider), typeid(Provider)) << "the store's provider itself, no stand-in";
    EXPECT_EQ(Provider::shared(), own) << "one for the process";
    const auto other = Provider::make();
    Provider::setShared(other);
    EXPECT_EQ(Provider::shared(), other);
    // Null does not leave the process without a provider: the earlier object comes back, and later
    // tests find the shared state as it was.
    Provider::setShared(nullptr);
    EXPECT_EQ(Provider::shared(), own);
}

}  // namespace
