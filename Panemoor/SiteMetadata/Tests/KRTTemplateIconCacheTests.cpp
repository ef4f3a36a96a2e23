#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/KRTHistoryNotifications.h"
#include "Panemoor/SiteMetadata/KRTSVGImageRenderingProvider.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconCache.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

namespace {

// Template icons are drawn by the engine: long enough for its pages to load and draw.
constexpr auto kRenderingTime = std::chrono::seconds(60);

class KRTTemplateIconCacheTest : public ::testing::Test {
protected:
    struct Session {
        std::shared_ptr<KRTSiteMetadataManager> manager;
        std::shared_ptr<KRTTemplateIconCache> cache;
    };
    Session open(const std::filesystem::path& cacheDirectory) {
        Session s{KRTSiteMetadataManager::make(), KRTTemplateIconCache::make(cacheDirectory)};
        s.cache->setDefaultIconSize({16, 16});
        s.manager->registerSiteMetadataProvider(s.cache);
        s.manager->registerSiteMetadataProvider(std::make_shared<KRTSVGImageRenderingProvider>());
        scheduler.runUntilIdle();
        return s;
    }
    Session open() { return open(directory / "TemplateIcons"); }
    // Writes the settings file a cache in `cacheDirectory` starts from.
    static void writeSettings(const std::filesystem::path& cacheDirectory, const outside::Value::Dictionary& settings) {
        std::filesystem::create_directories(cacheDirectory);
        auto bytes = outside::plist::encode(outside::Value(settings), outside::plist::Format::Binary);
        ASSERT_TRUE(bytes);
        std::ofstream(cacheDirectory / "CacheSettings.plist", std::ofstream::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    }
    // The settings as the file holds them once every queued change reached it.
    // (Ends the session's writes when `finally`.)
    outside::Value::Dictionary storedSettings(Session& session, const std::filesystem::path& cacheDirectory, bool finally = true) {
        scheduler.runUntilIdle();
        if (finally) session.cache->savePendingChangesBeforeTermination();
        scheduler.runUntilIdle();
        auto bytes = outside::readFile(cacheDirectory / "CacheSettings.plist", 1 << 20);
        if (!bytes) return {};
        auto decoded = outside::plist::decode(*bytes);
        return decoded && decoded->asDictionary() ? *decoded->asDictionary() : outside::Value::Dictionary{};
    }
    static outside::Value::Dictionary templateRecord(bool inCache, std::optional<outside::Date> lastRequest) {
        outside::Value::Dictionary record{{"TemplateIconInCache", outside::Value(inCache)},
                                          {"TemplateIconRequestCount", outside::Value(std::uint64_t(1))}};
        if (lastRequest) record["TemplateIconLastRequestDate"] = outside::Value(*lastRequest);
        return record;
    }
    std::shared_ptr<KRTTemplateIconRequest> request(const char* url) {
        return std::make_shared<KRTTemplateIconRequest>(outside::URL::parse(url), std::string("News"), nullptr, std::nullopt);
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
};

TEST_F(KRTTemplateIconCacheTest, RendersACachedTemplateIconAndKeepsItAcrossARestart) {
    std::ofstream(directory / "mask.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'><rect width='4' height='4' fill='black'/></svg>";
    auto blue = KRTColor::sRGB(0, 0, 1);
    auto session = open();

    std::vector<std::shared_ptr<const KRTTemplateIconResponse>> got;
    auto handler = [&](KRTSiteMetadataResponsePtr r) {
        if (auto t = std::dynamic_pointer_cast<const KRTTemplateIconResponse>(r)) got.push_back(t);
    };
    // No host: a monogram at once and no token.
    EXPECT_FALSE(session.manager->registerRequest(request("file:///x"), KRTSiteMetadataRequestPriority::High, handler));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]->isMonogram());

    got.clear();
    auto news = request("https://www.news.test/today");
    auto token = session.manager->registerRequest(news, KRTSiteMetadataRequestPriority::High, handler);
    ASSERT_TRUE(token);
    scheduler.advance(std::chrono::milliseconds(50));
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back()->isMonogram());  // nothing rendered yet

    bool cached = false;
    KRTTemplateIconCacheRecord record("news.test", *outside::URL::fileURL(directory / "mask.svg"), blue, true);
    session.manager->cacheData(record, news, [&] { cached = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return cached && !got.back()->isMonogram(); }, kRenderingTime));
    auto rendered = got.back();
    EXPECT_EQ(rendered->themeColor(), blue);
    ASSERT_TRUE(rendered->image() && rendered->highlightedImage());
    const auto* normal = rendered->image()->decodedBitmap();
    EXPECT_NEAR(normal->pixel(8, 8)[0], 191, 2);  // drawn flat in grey 0.75
    EXPECT_EQ(rendered->highlightedImage()->decodedBitmap()->pixel(8, 8)[2], 255);  // and in the theme colour
    EXPECT_FALSE(session.cache->shouldRequestTemplateIconForURL(*outside::URL::parse("https://news.test/"), false));
    session.manager->cancelRequestWithToken(token);
    session.cache->savePendingChangesBeforeTermination();
    scheduler.runUntilIdle();
    session = {};
    scheduler.runUntilIdle();

    auto restarted = open();
    got.clear();
    auto again = restarted.manager->registerRequest(request("https://news.test/other"), KRTSiteMetadataRequestPriority::High, handler);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !got.empty() && !got.back()->isMonogram(); }, kRenderingTime));
    EXPECT_EQ(got.back()->themeColor(), blue);
    restarted.manager->cancelRequestWithToken(again);
    scheduler.runUntilIdle();
}

// The browsing history decides which hosts keep their icons: after a history on disk has loaded,
// the icons of hosts it does not list are purged once; removed items let theirs go.
TEST_F(KRTTemplateIconCacheTest, HistoryHostsKeepTheirIconsAndTheRestArePurgedOnceTheHistoryLoaded) {
    std::ofstream(directory / "mask.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'><rect width='4' height='4' fill='black'/></svg>";
    auto session = open();
    for (const char* host : {"news.test", "kept.test", "other.test", "typed.test"}) {
        bool cached = false;
        KRTTemplateIconCacheRecord record(host, *outside::URL::fileURL(directory / "mask.svg"), std::nullopt, true);
        session.manager->cacheData(record, request((std::string("https://") + host + "/").c_str()), [&] { cached = true; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return cached; }, kRenderingTime));
    }
    const auto iconFile = [&](const std::string& host) { return directory / "TemplateIcons" / (lumora_md5Hash(host) + ".png"); };
    // Whether the host's file is there once every queued change reached the disk.
    auto stored = [&](const std::string& host) {
        scheduler.runUntilIdle();
        return std::filesystem::exists(iconFile(host));
    };
    ASSERT_TRUE(stored("news.test") && stored("kept.test") && stored("other.test") && stored("typed.test"));
    // Kept by what a user typed, under the same key as its host.
    session.cache->retainTemplateIconForURLString(" www.Typed.test/page ");

    auto& center = outside::NotificationCenter::defaultCenter();
    center.post(KRTHistoryItemsWereLoadedNotification, nullptr,
                {{KRTHistoryItemsKey, outside::Value::Array{"https://www.news.test/a", "https://news.test/b", "not a url"}}});
    center.post(KRTHistoryItemsWereAddedNotification, nullptr, {{KRTHistoryItemsKey, outside::Value::Array{"https://kept.test/"}}});
    // A history kept in memory purges nothing.
    center.post(KRTHistoryWasLoadedNotification, nullptr, {{KRTHistoryInMemoryDatabaseKey, outside::Value(true)}});
    EXPECT_TRUE(stored("other.test"));
    center.post(KRTHistoryWasLoadedNotification);
    EXPECT_FALSE(stored("other.test"));
    EXPECT_TRUE(stored("news.test"));
    EXPECT_TRUE(stored("kept.test"));
    EXPECT_TRUE(stored("typed.test"));
    session.cache->releaseTemplateIconForURLString("https://typed.test/");
    EXPECT_FALSE(stored("typed.test"));

    // Removed items release their hosts (one release a host, however many items name it).
    center.post(KRTHistoryItemsWereRemovedNotification, nullptr,
                {{KRTHistoryItemsKey, outside::Value::Array{"https://news.test/a", "https://www.news.test/c"}}});
    EXPECT_FALSE(stored("news.test"));
    EXPECT_TRUE(stored("kept.test"));
    center.post(KRTHistoryWasClearedNotification, nullptr, {{KRTHistoryItemsKey, outside::Value::Array{"https://kept.test/x"}}});
    EXPECT_FALSE(stored("kept.test"));
    session.manager = nullptr;
    session.cache = nullptr;
    scheduler.runUntilIdle();
}

// The settings' version decides whether the records and icons of an older cache are kept: a
// version that is missing, not a number or 6 or lower starts the cache anew (records, icons and
// fallback keys gone, version 7); a kept record answers whether to render again by its age.
TEST_F(KRTTemplateIconCacheTest, AnOlderVersionStartsAnewAndKeptRecordsAreRenderedAgainAfterFourDays) {
    const auto day = 86400.0;
    const auto now = outside::dispatch::wallNow();
    const struct {
        const char* name;
        std::optional<outside::Value> version;
        bool kept;
    } versions[] = {
        {"no version", std::nullopt, false},       {"version 6", outside::Value(std::int64_t(6)), false},
        {"version 6.0", outside::Value(6.0), false}, {"a text", outside::Value("7"), false},
        {"version 7", outside::Value(std::int64_t(7)), true}, {"version 7.0", outside::Value(7.0), true},
        {"version 8", outside::Value(std::int64_t(8)), true},
    };
    // Host, whether the record says its icon is stored, days since its last rendering, and
    // whether to render again without and with refresh allowed.
    const struct {
        const char* host;
        bool inCache;
        std::optional<double> daysAgo;
        bool render, refresh;
    } records[] = {
        {"fresh.test", true, 1, false, false},  {"stale.test", true, 5, false, true},   {"missing.test", false, 5, true, true},
        {"recent.test", false, 1, false, false}, {"undated.test", false, std::nullopt, false, false},
    };
    for (const auto& v : versions) {
        outside::testing::TemporaryDirectory caseDirectory;
        const auto cacheDirectory = caseDirectory / "TemplateIcons";
        outside::Value::Dictionary icons;
        for (const auto& r : records) {
            icons[r.host] = outside::Value(templateRecord(r.inCache, r.daysAgo ? std::optional(now.addingSeconds(-*r.daysAgo * day)) : std::nullopt));
        }
        outside::Value::Dictionary settings{{"TemplateIcons", outside::Value(icons)},
                                            {"TemplateIconFallbackConfiguration", outside::Value("fallback")}};
        if (v.version) settings["TemplateIconCacheVersion"] = *v.version;
        writeSettings(cacheDirectory, settings);

        auto session = open(cacheDirectory);
        for (const auto& r : records) {
            auto url = *outside::URL::parse(std::string("https://www.") + r.host + "/");
            // A host without a record whose image was never looked for is not rendered.
            EXPECT_EQ(session.cache->shouldRequestTemplateIconForURL(url, false), v.kept && r.render) << v.name << " " << r.host;
            EXPECT_EQ(session.cache->shouldRequestTemplateIconForURL(url, true), v.kept && r.refresh) << v.name << " " << r.host;
        }
        auto stored = storedSettings(session, cacheDirectory);
        EXPECT_EQ(stored.count("TemplateIcons"), v.kept ? 1u : 0u) << v.name;
        EXPECT_EQ(stored.count("TemplateIconFallbackConfiguration"), v.kept ? 1u : 0u) << v.name;
        if (!v.kept) EXPECT_EQ(stored["TemplateIconCacheVersion"].asInt64(), std::optional<std::int64_t>(7)) << v.name;
        session = {};
        scheduler.runUntilIdle();
    }
}

// A response made without a theme colour writes the records again: a rendering kept in memory
// only reaches the file then. A record without a colour stays without one.
TEST_F(KRTTemplateIconCacheTest, AResponseWithoutThemeColourWritesTheRecordsAgain) {
    std::ofstream(directory / "mask.svg")
        << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'><rect width='4' height='4' fill='black'/></svg>";
    const auto cacheDirectory = directory / "TemplateIcons";
    writeSettings(cacheDirectory, {{"TemplateIconCacheVersion", outside::Value(std::int64_t(7))},
                                   {"TemplateIcons", outside::Value(outside::Value::Dictionary{
                                                         {"plain.test", outside::Value(templateRecord(false, outside::dispatch::wallNow()))}})}});
    auto session = open(cacheDirectory);
    bool cached = false;
    KRTTemplateIconCacheRecord memoryOnly("memory.test", *outside::URL::fileURL(directory / "mask.svg"), KRTColor::sRGB(0, 0, 1), false);
    session.manager->cacheData(memoryOnly, request("https://memory.test/"), [&] { cached = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return cached; }, kRenderingTime));
    auto recordsOnFile = [&](bool finally) {
        auto stored = storedSettings(session, cacheDirectory, finally);
        auto* icons = stored["TemplateIcons"].asDictionary();
        return icons ? *icons : outside::Value::Dictionary{};
    };
    EXPECT_EQ(recordsOnFile(false).count("memory.test"), 0u);  // kept in memory only

    std::vector<KRTSiteMetadataResponsePtr> got;
    auto token = session.manager->registerRequest(request("https://plain.test/"), KRTSiteMetadataRequestPriority::High,
                                                  [&](KRTSiteMetadataResponsePtr r) { got.push_back(std::move(r)); });
    ASSERT_TRUE(token);
    ASSERT_TRUE(scheduler.runUntil([&] { return !got.empty(); }));
    auto records = recordsOnFile(true);
    EXPECT_EQ(records.count("memory.test"), 1u);
    ASSERT_TRUE(records["plain.test"].asDictionary());
    EXPECT_EQ(records["plain.test"].asDictionary()->count("TemplateIconThemeColor"), 0u);
    session.manager->cancelRequestWithToken(token);
    scheduler.runUntilIdle();
}

// A rendering that gives no image for a host whose image state is already known answers the
// host's requests with the responses they were given, as nothing new: they hear nothing more.
TEST_F(KRTTemplateIconCacheTest, ARenderingWithoutImageAnswersWithTheResponseAlreadyGiven) {
    auto session = open();
    std::vector<std::shared_ptr<const KRTTemplateIconResponse>> got;
    auto handler = [&](KRTSiteMetadataResponsePtr r) {
        if (auto t = std::dynamic_pointer_cast<const KRTTemplateIconResponse>(r)) got.push_back(t);
    };
    auto blank = request("https://blank.test/");
    // The first answer is a delayed monogram, while the image state is looked up; asked again,
    // the request gets its prepared response.
    auto first = session.manager->registerRequest(blank, KRTSiteMetadataRequestPriority::High, handler);
    ASSERT_TRUE(first);
    ASSERT_TRUE(scheduler.runUntil([&] { return !got.empty(); }));
    scheduler.runUntilIdle();
    auto second = session.manager->registerRequest(request("https://blank.test/"), KRTSiteMetadataRequestPriority::High, handler);
    ASSERT_TRUE(second);
    scheduler.runUntilIdle();
    const auto answered = got.size();
    ASSERT_GE(answered, 2u);
    EXPECT_TRUE(got.back()->isMonogram());

    bool cached = false;
    KRTTemplateIconCacheRecord unreadable("blank.test", *outside::URL::fileURL(directory / "absent.svg"), std::nullopt, true);
    session.manager->cacheData(unreadable, blank, [&] { cached = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return cached; }, kRenderingTime));
    scheduler.runUntilIdle();
    EXPECT_EQ(got.size(), answered);
    // The rendering was recorded: the host is not rendered again before four days.
    EXPECT_FALSE(session.cache->shouldRequestTemplateIconForURL(*outside::URL::parse("https://blank.test/"), true));
    session.manager->cancelRequestWithToken(first);
    session.manager->cancelRequestWithToken(second);
    scheduler.runUntilIdle();
}

// A request that stops being watched keeps its prepared response: responses are made once per
// request, and a later registration is answered with the same one without drawing again.
TEST_F(KRTTemplateIconCacheTest, ARequestNoLongerWatchedKeepsItsResponseForTheNextRegistration) {
    auto session = open();
    int answers = 0;
    auto watched = request("https://gone.test/");
    auto token = session.manager->registerRequest(watched, KRTSiteMetadataRequestPriority::High, [&](KRTSiteMetadataResponsePtr) { ++answers; });
    ASSERT_TRUE(token);
    ASSERT_TRUE(scheduler.runUntil([&] { return answers > 0; }));
    scheduler.runUntilIdle();
    // Asked again, the request gets its prepared response, which the cache now holds.
    auto again = session.manager->registerRequest(request("https://gone.test/"), KRTSiteMetadataRequestPriority::High,
                                                  [&](KRTSiteMetadataResponsePtr) { ++answers; });
    ASSERT_TRUE(again);
    scheduler.runUntilIdle();
    bool willProvideUpdates = false;
    auto held = session.cache->responseForRequest(watched, willProvideUpdates);
    ASSERT_TRUE(held) << "held while watched";
    session.manager->cancelRequestWithToken(token);
    session.manager->cancelRequestWithToken(again);
    scheduler.runUntilIdle();
    EXPECT_EQ(session.cache->responseForRequest(request("https://gone.test/"), willProvideUpdates), held);
    KRTSiteMetadataResponsePtr answer;
    auto later = session.manager->registerRequest(request("https://gone.test/"), KRTSiteMetadataRequestPriority::High,
                                                  [&](KRTSiteMetadataResponsePtr r) { answer = r; });
    EXPECT_EQ(answer, held) << "answered at once with the kept response";
    session.manager->cancelRequestWithToken(later);
    scheduler.runUntilIdle();
}

}  // namespace

// A record's bytes as the cache has always written them (the theme colour as three sRGB
// components) read back to the same colour, exactly, and are written again the same way.
TEST(KRTTemplateIconCacheRecordTest, AStoredThemeColourReadsBackExactly) {
    using outside::Value;
    const Value stored(Value::Dictionary{{"host", Value("news.test")},
                                         {"templateIconURL", Value("https://news.test/mask.svg")},
                                         {"canSaveToDisk", Value(true)},
                                         {"themeColor", Value(Value::Array{Value(0.2), Value(0.4), Value(0.6)})}});
    auto record = KRTTemplateIconCacheRecord::fromData(*outside::plist::encode(stored, outside::plist::Format::Binary));
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->themeColor);
    EXPECT_EQ(*record->themeColor, KRTColor::sRGB(0.2, 0.4, 0.6));
    auto again = outside::plist::decode(record->data());
    ASSERT_TRUE(again && again->asDictionary());
    EXPECT_EQ(again->asDictionary()->at("themeColor"), stored.asDictionary()->at("themeColor"));
}
