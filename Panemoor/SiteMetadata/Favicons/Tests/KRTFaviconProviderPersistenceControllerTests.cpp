/*
 * Tests the layer that joins the favicon database to the icon files on disk, using a temporary
 * directory and a scheduler drained by hand. The fixture's helpers save an icon, look it up, read
 * its UUID and count files, so each test can compare what the controller answers with what is
 * stored. Several tests damage the disk state on purpose, or end the controller at an awkward
 * moment, and check that rows and files still agree. One test goes through a local HTTP server to
 * cover the path from a page's declared icon to a restart.
 */
#include <gtest/gtest.h>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/LinkMetadata.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"

namespace fs = std::filesystem;

namespace {

// Decodes to a one-pixel image, the size the restart test expects back. The decoder's result is
// dereferenced unchecked, so the text must remain valid base64.
outside::Data faviconTestPNG() {
    return *outside::base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
}

// Tests may open several controllers in turn on the same directory, which is how a restart is
// played out.
class FaviconPersistence : public ::testing::Test {
protected:
    // Starting the status at -1 means the callback has to arrive and report 0. The check is
    // non-fatal because Google Test's fatal assertions can't be used in a function that returns a
    // value.
    std::shared_ptr<KRTFaviconProviderPersistenceController> open() {
        auto controller = std::make_shared<KRTFaviconProviderPersistenceController>(home.path(), "Favicons",
                                                                                    outside::imaging::Size{32, 32}, false);
        std::int64_t status = -1;
        controller->openAndCheckIntegrity(true, true, false, [&](std::int64_t s) { status = s; });
        scheduler.runUntilIdle();
        EXPECT_EQ(status, 0);
        return controller;
    }
    void close(KRTFaviconProviderPersistenceController& controller) {
        bool closed = false;
        controller.closeWithCompletionHandler([&] { closed = true; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(closed);
    }
    // Passing no data records the link between page and icon without an icon file, which one test
    // uses to learn a UUID before any file exists. The completion is required even when the write
    // fails.
    void save(KRTFaviconProviderPersistenceController& controller, const std::string& page, const std::string& icon,
              std::optional<outside::Data> data, bool isPrivate = false) {
        bool saved = false;
        controller.setIconData(std::move(data), page, icon, {1, 1}, false, isPrivate, [&] { saved = true; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(saved);
    }
    // A null image is a proper answer, so whether the callback came is tracked separately from
    // what it brought.
    outside::imaging::ImagePtr iconFor(KRTFaviconProviderPersistenceController& controller, const std::string& page) {
        outside::imaging::ImagePtr out;
        bool answered = false;
        controller.iconForPageURLString(page, false, [&](outside::imaging::ImagePtr image) {
            out = image;
            answered = true;
        });
        scheduler.runUntilIdle();
        EXPECT_TRUE(answered);
        return out;
    }
    // Counts every entry except the settings file, directories included. A folder that does not
    // exist yet counts as zero.
    std::size_t iconFiles() {
        std::size_t count = 0;
        if (fs::exists(home / "Favicons"))
            for (const auto& item : fs::directory_iterator(home / "Favicons")) count += item.path().filename() != "Settings.plist";
        return count;
    }
    // The empty string stands for both no row and a row without a UUID, which lets tests ask
    // simply whether the page is still linked.
    std::string uuidOf(KRTFaviconProviderPersistenceController& controller, const std::string& page) {
        KRTFaviconProviderPersistenceController::IconInfo info;
        controller.iconInfoForPageURLString(page, false, [&](auto i) { info = i; });
        scheduler.runUntilIdle();
        return info && info->UUIDString() ? *info->UUIDString() : "";
    }

    // Stores an icon for the page, then deletes its file behind the store's back; the icon's UUID.
    std::string saveThenLoseTheIconFile(KRTFaviconProviderPersistenceController& controller, const std::string& page,
                                        const std::string& icon) {
        save(controller, page, icon, faviconTestPNG());
        const auto uuid = uuidOf(controller, page);
        // An icon's file is named by the MD5 hash of its UUID. Without a UUID there is no name to
        // work out, so nothing is removed and the caller sees the empty string.
        if (!uuid.empty()) fs::remove(home / "Favicons" / lumora_md5Hash(uuid));
        return uuid;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
};

TEST_F(FaviconPersistence, IconsAreKeyedWithoutTrailingSlashesAndSharedBetweenPages) {
    auto controller = open();
    EXPECT_TRUE(fs::exists(home / "Favicons.db"));
    // The page is saved with three trailing slashes and found with none, so both forms have to
    // lead to the same key.
    save(*controller, "https://a.test///", "https://a.test/icon.png", faviconTestPNG());
    ASSERT_TRUE(iconFor(*controller, "https://a.test"));
    save(*controller, "https://a.test/other", "https://a.test/icon.png", faviconTestPNG());
    EXPECT_EQ(iconFiles(), 1u) << "one file per icon, whatever the number of pages";

    // The last page leaving an icon takes its file with it.
    save(*controller, "https://a.test/", "https://a.test/new.png", faviconTestPNG());
    // At this point /other still uses icon.png while the first page uses new.png, hence two files.
    // Once /other moves as well, icon.png has no page and its file must go.
    EXPECT_EQ(iconFiles(), 2u);
    save(*controller, "https://a.test/other", "https://a.test/new.png", faviconTestPNG());
    EXPECT_EQ(iconFiles(), 1u);
    close(*controller);
}

TEST_F(FaviconPersistence, AMissingIconFileIsForgottenAndAFailedWriteLeavesNoLink) {
    auto controller = open();
    ASSERT_FALSE(saveThenLoseTheIconFile(*controller, "https://m.test/", "https://m.test/i.png").empty());
    // This lookup finds the row but not the file. It has to answer no image and also drop the row,
    // which the next check confirms.
    EXPECT_FALSE(iconFor(*controller, "https://m.test/"));
    EXPECT_TRUE(uuidOf(*controller, "https://m.test/").empty()) << "the row of the vanished file is gone";

    // A directory where the icon file should go makes the write fail.
    save(*controller, "https://w.test/", "https://w.test/i.png", std::nullopt);
    // The link saved without data already has a UUID, and that gives the file name to block before
    // the real write is tried.
    const auto blocked = uuidOf(*controller, "https://w.test/");
    ASSERT_FALSE(blocked.empty());
    // The inner directory keeps the blocking one from being empty, so it can't simply be removed
    // or replaced by a file.
    fs::create_directories(home / "Favicons" / lumora_md5Hash(blocked) / "x");
    save(*controller, "https://w.test/", "https://w.test/i.png", faviconTestPNG());
    // The link existed before this save, yet the failed write must take it away. Otherwise the
    // page would point at an icon that has no file.
    EXPECT_TRUE(uuidOf(*controller, "https://w.test/").empty());
    close(*controller);
}

// Only the lookups of a page or an icon forget an icon whose file vanished; the lookups by
// variants of a page or by domain answer no image and leave the row for those.
TEST_F(FaviconPersistence, VariantAndDomainLookupsLeaveAVanishedIconsRow) {
    auto controller = open();
    const auto uuid = saveThenLoseTheIconFile(*controller, "https://d.test/page", "https://d.test/favicon.ico");
    ASSERT_FALSE(uuid.empty());

    bool answered = false;
    controller->firstIconForVariantsOfDomainString("d.test", false, [&](outside::imaging::ImagePtr image) {
        EXPECT_FALSE(image);
        answered = true;
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(answered);
    std::optional<std::string> matched;
    // Cleared so that the second lookup has to prove its own callback and can't pass on the first
    // one's answer.
    answered = false;
    controller->firstIconForVariantsOfPageURLString("https://d.test/page", false,
                                                    [&](std::optional<std::string> page, outside::imaging::ImagePtr image) {
                                                        matched = page;
                                                        EXPECT_FALSE(image);
                                                        answered = true;
                                                    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(answered);
    // The matching page is reported even though its image is null: the row was found and only the
    // file is missing.
    EXPECT_EQ(matched, "https://d.test/page");
    EXPECT_EQ(uuidOf(*controller, "https://d.test/page"), uuid) << "still there";

    // The ordinary page lookup comes last because it changes the state. Run earlier, it would
    // remove the row the other two lookups need.
    EXPECT_FALSE(iconFor(*controller, "https://d.test/page"));
    EXPECT_TRUE(uuidOf(*controller, "https://d.test/page").empty()) << "the page's lookup forgets it";
    close(*controller);
}

TEST_F(FaviconPersistence, PrivateIconsNeverReachTheDiskAndNothingAnswersBeforeOpen) {
    // This controller is never opened. A lookup on it must still call back, with no info, so that
    // callers aren't left waiting.
    auto controller = std::make_shared<KRTFaviconProviderPersistenceController>(home.path(), "Favicons",
                                                                                outside::imaging::Size{32, 32}, false);
    bool answered = false;
    controller->iconInfoForPageURLString("https://p.test/", false, [&](auto info) {
        EXPECT_FALSE(info);
        answered = true;
    });
    scheduler.runUntilIdle();
    EXPECT_TRUE(answered);

    controller = open();
    save(*controller, "https://p.test/", "https://p.test/i.png", faviconTestPNG(), true);
    EXPECT_EQ(iconFiles(), 0u);
    // Asked without the private flag, the store must not admit to knowing the page. With the flag,
    // the lookup below finds the image in memory.
    EXPECT_TRUE(uuidOf(*controller, "https://p.test/").empty());
    outside::imaging::ImagePtr privateIcon;
    controller->iconForPageURLString("https://p.test", true, [&](auto image) { privateIcon = image; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(privateIcon) << "seen with the private flag";
    std::vector<std::string> flushed;
    controller->flushPrivateDataFromMemoryWithCompletionHandler([&](auto pages) { flushed = pages; });
    scheduler.runUntilIdle();
    // The flushed page is listed under its key, without the trailing slash it was saved with.
    EXPECT_EQ(flushed, std::vector<std::string>{"https://p.test"});

    save(*controller, "https://keep.test/", "https://keep.test/i.png", faviconTestPNG());
    save(*controller, "https://drop.test/", "https://drop.test/i.png", faviconTestPNG());
    bool pruned = false;
    // The list names pages to keep, written with a slash although the keys have none. drop.test is
    // not on it, so its icon file goes and one file remains.
    controller->removeIconsWithURLStringsNotFoundIn({"https://keep.test/"}, [&] { pruned = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(pruned);
    EXPECT_EQ(iconFiles(), 1u);
    EXPECT_TRUE(iconFor(*controller, "https://keep.test"));
    close(*controller);
}

// A page declaring its icon with <link rel=icon>, served on loopback: the icon is fetched once,
// stored, and after a restart answered from disk with no request to the server.
TEST_F(FaviconPersistence, ALoopbackPagesDeclaredIconIsFetchedStoredAndServedAfterARestart) {
    outside::testing::LoopbackHTTPServer server;
    const auto png = faviconTestPNG();
    server.setResponse("/", {200, {{"Content-Type", "text/html"}},
                             R"html(<html><head><link rel="icon" href="/static/site-icon.png" sizes="32x32"></head></html>)html"});
    server.setResponse("/static/site-icon.png", {200, {{"Content-Type", "image/png"}}, std::string(png.begin(), png.end())});
    const auto page = server.url("/");

    std::optional<outside::webengine::LinkMetadata> metadata;
    {
        // The provider lives only in this block, while the metadata it delivers is declared
        // outside and outlives it.
        outside::webengine::LinkMetadataProvider service;
        bool done = false;
        service.startFetchingMetadataForURL(*outside::URL::parse(page), nullptr, [&](auto m, auto) {
            metadata = m;
            done = true;
        });
        // The fetch uses real sockets, so draining queued work is not enough. This waits in real
        // time until the callback comes, for at most 20 seconds.
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return done; }, std::chrono::seconds(20)));
    }
    ASSERT_TRUE(metadata && metadata->icon);
    EXPECT_EQ(metadata->icon->url, server.url("/static/site-icon.png"));
    {
        auto controller = open();
        save(*controller, page, metadata->icon->url, metadata->icon->data);
        // There is no ordinary close here. The termination call alone has to leave the row and the
        // file in a state that the next controller can read.
        controller->savePendingChangesBeforeTermination();
    }
    // Taken after the fetch and before reopening, so any request made to answer the lookup would
    // change the count.
    const auto requestsBefore = server.requests().size();
    auto controller = open();
    auto icon = iconFor(*controller, page);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), (outside::imaging::Size{1, 1}));
    EXPECT_EQ(server.requests().size(), requestsBefore);
    close(*controller);
}

// Runs `work` after `hops` rounds of the queued work: each round queues the next behind what
// is queued by then.
void afterHops(int hops, std::function<void()> work) {
    // With zero hops the work runs at once, before anything queued gets a turn. With two, it runs
    // inside the second queued block, behind whatever was waiting when each was added.
    if (hops == 0) return work();
    outside::dispatch::Queue::global()->async([hops, work] { afterHops(hops - 1, work); });
}

// A termination at any step of the opening (before the database answers, while the icon files
// are set up, or after) answers the open exactly once and leaves the store closed.
TEST_F(FaviconPersistence, ATerminationWhileOpeningAnswersTheOpenOnce) {
    // Nine moments are tried, from directly after the open call to eight rounds later. All share
    // one directory, so later rounds open whatever the earlier terminations left there.
    for (int hops = 0; hops <= 8; ++hops) {
        auto controller = std::make_shared<KRTFaviconProviderPersistenceController>(home.path(), "Favicons",
                                                                                    outside::imaging::Size{32, 32}, false);
        // Collecting every status catches a second answer as well as a missing one. The value
        // itself is not checked, since it may depend on how far the opening got.
        std::vector<std::int64_t> statuses;
        controller->openAndCheckIntegrity(true, true, false, [&](std::int64_t status) { statuses.push_back(status); });
        // The closure holds its own reference to the controller, so it is still alive when the
        // delayed termination runs.
        afterHops(hops, [controller] { controller->savePendingChangesBeforeTermination(); });
        scheduler.runUntilIdle();
        EXPECT_EQ(statuses.size(), 1u) << "termination after " << hops << " steps";
        EXPECT_FALSE(iconFor(*controller, "https://a.test/")) << "the store is closed, and still answers";
    }
}

}  // namespace
