/*
 * Runs the cache against real files in a temporary directory, with its queued work done only when
 * the scheduler is drained. A store or a read ends in a call to the delegate, which the recorder
 * keeps, and leaves the key loaded, not loaded or missing. makeCache returns a cache that has
 * finished setting up, and store drains the scheduler before it answers, so tests go on from
 * finished work. A test that opens a second cache on the same directory swaps the recorder first,
 * because makeCache expects exactly one set-up on it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/SiteMetadata/KRTOnDiskDataCache.h"

namespace fs = std::filesystem;

namespace {

struct OnDiskCacheRecorder : KRTDataCacheDelegate {
    int setUps = 0;
    int resets = 0;
    // In arrival order. A null entry means the read found no file; a failed write goes to failures
    // instead.
    std::vector<std::pair<std::string, KRTDataCacheEntry>> loads;
    std::vector<std::string> failures;
    void dataCacheDidSetUp(KRTDataCache&) override { ++setUps; }
    void dataCacheDidLoadEntryForKeyString(KRTDataCache&, const KRTDataCacheEntry& entry, const std::string& key) override {
        loads.emplace_back(key, entry);
    }
    void dataCacheDidFailToLoadEntryForKeyStringError(KRTDataCache&, const std::string& key,
                                                      const std::optional<outside::Error>&) override {
        failures.push_back(key);
    }
    void dataCacheDidReset(KRTDataCache&) override { ++resets; }
};

// Entries are shared pointers, so tests dereference both sides to compare the bytes rather than
// the addresses.
KRTDataCacheEntry onDiskCacheBytes(std::string_view text) {
    return std::make_shared<const outside::Data>(text.begin(), text.end());
}

class OnDiskDataCache : public ::testing::Test {
protected:
    std::shared_ptr<KRTOnDiskDataCache> makeCache(bool inMemory = true) {
        auto cache = std::make_shared<KRTOnDiskDataCache>(directory);
        // The delegate and the memory setting go in before setUp, so that the set-up is reported
        // to the recorder and the first entries already follow the setting.
        cache->setDataCacheDelegate(recorder);
        cache->setIsInMemoryCacheEnabled(inMemory);
        cache->setUp();
        scheduler.runUntilIdle();
        EXPECT_EQ(recorder->setUps, 1);
        return cache;
    }
    bool store(KRTOnDiskDataCache& cache, std::string_view text, const std::string& key) {
        std::optional<bool> result;
        // The completion writes to a local, so the scheduler is drained before returning. A
        // completion that never ran gives false, the same as a failed write.
        cache.setEntry(onDiskCacheBytes(text), key, [&](bool ok, std::optional<outside::Error>) { result = ok; });
        scheduler.runUntilIdle();
        return result.value_or(false);
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    // Only the path is made here, not the directory, so tests can put something else in its place.
    // It is built from home and must stay declared after it.
    fs::path directory = home / "Caches" / "Icons";
    std::shared_ptr<OnDiskCacheRecorder> recorder = std::make_shared<OnDiskCacheRecorder>();
};

TEST_F(OnDiskDataCache, EntriesLiveInFilesNamedByTheKeysHash) {
    auto cache = makeCache();
    // The key holds path separators and parent steps. If it were used as a file name, the entry
    // would land outside the cache directory.
    const std::string key = "https://example.com/../../etc/passwd";
    ASSERT_TRUE(store(*cache, "icon bytes", key));
    const auto file = directory / lumora_md5Hash(key);
    EXPECT_EQ(cache->entryFileURL(key), file);
    std::ifstream in(file, std::fstream::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "icon bytes");
    // Only the hash names the file: nothing of the key reaches the directory listing.
    for (const auto& item : fs::directory_iterator(directory)) EXPECT_EQ(item.path().filename().string().size(), 32u);

    // With copies in memory the entry is loaded and served without a read.
    EXPECT_EQ(cache->entryStateForKeyString(key), KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateLoaded);
    // With the file gone, only the copy in memory can answer the next request.
    fs::remove(file);
    auto served = cache->requestEntryForKeyString(key);
    ASSERT_TRUE(served);
    EXPECT_EQ(*served, *onDiskCacheBytes("icon bytes"));
    // A key that differs only in case is another entry.
    EXPECT_EQ(cache->entryStateForKeyString("HTTPS://example.com/../../etc/passwd"),
              KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateNotLoaded);
}

TEST_F(OnDiskDataCache, AnEntryOfAnySizeReadsBackWhole) {
    auto cache = makeCache(false);
    // One byte more than 64 MiB, 67,108,865 in all, to show that a read does not stop at that
    // size.
    const std::string large((64u << 20) + 1, 'x');
    ASSERT_TRUE(store(*cache, large, "large"));
    // Memory copies are off, so the request returns nothing at once and only starts a read; the
    // bytes arrive through the delegate.
    EXPECT_FALSE(cache->requestEntryForKeyString("large"));
    scheduler.runUntilIdle();
    ASSERT_EQ(recorder->loads.size(), 2u) << "the store, then the read";
    ASSERT_TRUE(recorder->loads[1].second) << "read back, not missing";
    EXPECT_EQ(recorder->loads[1].second->size(), large.size());
    // The read entry was handed over but not kept, so the state stays not loaded even though the
    // file exists.
    EXPECT_EQ(cache->entryStateForKeyString("large"), KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateNotLoaded);
}

// The copies in memory are bounded: the entries used longest ago go first, and come back from disk.
TEST_F(OnDiskDataCache, InMemoryCopiesAreBoundedByTheirBytes) {
    auto cache = makeCache();
    // Integer division rounds down, so three such entries fit within the limit and a fourth
    // exceeds it.
    const std::string third(KRTOnDiskDataCache::inMemoryCacheByteLimit / 3, 'x');
    ASSERT_TRUE(store(*cache, third, "a"));
    ASSERT_TRUE(store(*cache, third, "b"));
    ASSERT_TRUE(store(*cache, third, "c"));
    // The order of use was a, b, c; this request makes it b, c, a. Storing d then pushes out b.
    EXPECT_TRUE(cache->requestEntryForKeyString("a")) << "a is now the most recently used";
    ASSERT_TRUE(store(*cache, third, "d"));
    const auto state = [&](const std::string& key) { return cache->entryStateForKeyString(key); };
    using State = KRTOnDiskDataCacheEntryState;
    EXPECT_EQ(state("a"), State::KRTOnDiskDataCacheEntryStateLoaded);
    EXPECT_EQ(state("b"), State::KRTOnDiskDataCacheEntryStateNotLoaded) << "used longest ago";
    EXPECT_EQ(state("c"), State::KRTOnDiskDataCacheEntryStateLoaded);
    EXPECT_EQ(state("d"), State::KRTOnDiskDataCacheEntryStateLoaded);

    EXPECT_FALSE(cache->requestEntryForKeyString("b"));
    scheduler.runUntilIdle();
    ASSERT_TRUE(cache->requestEntryForKeyString("b")) << "read from disk again";
    // Bringing b back pushes out c, the oldest after a moved up. Asking for a state does not count
    // as a use: otherwise a, asked about first above, would have gone instead.
    EXPECT_EQ(state("c"), State::KRTOnDiskDataCacheEntryStateNotLoaded);

    // An entry larger than the whole bound is stored on disk only.
    ASSERT_TRUE(store(*cache, std::string(KRTOnDiskDataCache::inMemoryCacheByteLimit + 1, 'y'), "huge"));
    EXPECT_EQ(state("huge"), State::KRTOnDiskDataCacheEntryStateNotLoaded);
    EXPECT_EQ(state("b"), State::KRTOnDiskDataCacheEntryStateLoaded) << "and pushes nothing out";
}

// A disk operation queued keeps the process from being ended abruptly until it is over.
TEST_F(OnDiskDataCache, AQueuedDiskOperationHoldsOffSuddenTermination) {
    auto cache = makeCache();
    // The check is a static one for the whole process, so the test first makes sure that nothing
    // else is holding termination off.
    ASSERT_FALSE(Velloway::SuddenTerminationDisabler::suddenTerminationDisabled());
    bool written = false;
    cache->setEntry(onDiskCacheBytes("blob"), "key", [&](bool ok, std::optional<outside::Error>) { written = ok; });
    EXPECT_TRUE(Velloway::SuddenTerminationDisabler::suddenTerminationDisabled()) << "while the write waits";
    scheduler.runUntilIdle();
    EXPECT_TRUE(written);
    EXPECT_FALSE(Velloway::SuddenTerminationDisabler::suddenTerminationDisabled()) << "once it is over";
}

TEST_F(OnDiskDataCache, RequestsReadOnceAndReportMissingFiles) {
    {
        auto writer = makeCache(false);
        ASSERT_TRUE(store(*writer, "blob", "present"));
        EXPECT_EQ(writer->entryStateForKeyString("present"),
                  KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateNotLoaded);
        // Ends the first cache before another opens the same directory. It kept no copies in
        // memory, so what the second one finds must come from disk.
        writer->savePendingChangesBeforeTearDown();
    }
    recorder = std::make_shared<OnDiskCacheRecorder>();
    auto cache = makeCache();
    EXPECT_FALSE(cache->requestEntryForKeyString("present"));
    EXPECT_FALSE(cache->requestEntryForKeyString("present"));
    // The requests return nothing while their reads are queued. The repeated one for "present"
    // joins the read already waiting, which leaves two loads for three requests.
    EXPECT_FALSE(cache->requestEntryForKeyString("absent"));
    scheduler.runUntilIdle();
    ASSERT_EQ(recorder->loads.size(), 2u) << "two requests before the read finished make one read";
    EXPECT_EQ(recorder->loads[0].first, "present");
    ASSERT_TRUE(recorder->loads[0].second);
    EXPECT_EQ(*recorder->loads[0].second, *onDiskCacheBytes("blob"));
    EXPECT_EQ(recorder->loads[1].first, "absent");
    // A file that is not there is reported as a load with a null entry, and the key then counts as
    // missing.
    EXPECT_FALSE(recorder->loads[1].second);
    EXPECT_EQ(cache->entryStateForKeyString("absent"), KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateMissing);
    EXPECT_TRUE(cache->requestEntryForKeyString("present"));

    cache->removeEntriesForKeyStrings({"present"}, nullptr);
    scheduler.runUntilIdle();
    // Removal leaves the key missing rather than not loaded: the cache knows that there is no
    // file.
    EXPECT_EQ(cache->entryStateForKeyString("present"), KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateMissing);
    EXPECT_FALSE(fs::exists(cache->entryFileURL("present")));
}

TEST_F(OnDiskDataCache, PurgeKeepsListedEntriesHiddenItemsAndSettings) {
    auto cache = makeCache(false);
    ASSERT_TRUE(store(*cache, "a", "keep"));
    ASSERT_TRUE(store(*cache, "b", "drop"));
    cache->setSetting(outside::Value("v"), "k");
    scheduler.runUntilIdle();
    // Neither this file nor the stray directory below was made by the cache. The purge spares
    // names that begin with a dot but takes the directory.
    std::ofstream(directory / ".hidden") << "x";
    fs::create_directories(directory / "stray");
    bool done = false;
    // The list holds keys while the files carry hashes, so the cache has to turn the keys into
    // file names before it compares. The settings file is spared without being listed.
    cache->removeEntriesForKeyStringsNotIncludedIn({"keep"}, [&] { done = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_TRUE(fs::exists(cache->entryFileURL("keep")));
    EXPECT_FALSE(fs::exists(cache->entryFileURL("drop")));
    EXPECT_FALSE(fs::exists(directory / "stray"));
    EXPECT_TRUE(fs::exists(directory / ".hidden"));
    EXPECT_TRUE(fs::exists(directory / KRTOnDiskDataCache::settingsFileName));
}

TEST_F(OnDiskDataCache, SettingsSurviveARestartAndResetClearsEverything) {
    {
        auto cache = makeCache();
        cache->setSetting(outside::Value(std::int64_t{7}), "version");
        cache->setSetting(outside::Value("gone"), "other");
        // Setting no value removes the key, so after the restart "other" must be absent rather
        // than hold its old value.
        cache->setSetting(std::nullopt, "other");
        scheduler.runUntilIdle();
        cache->savePendingChangesBeforeTearDown();
    }
    recorder = std::make_shared<OnDiskCacheRecorder>();
    auto cache = makeCache();
    ASSERT_TRUE(cache->settingForKey("version"));
    // The fallback of -1 makes a value that came back as another type fail the comparison instead
    // of dereferencing an empty optional.
    EXPECT_EQ(cache->settingForKey("version")->asInt64().value_or(-1), 7);
    EXPECT_FALSE(cache->settingForKey("other"));

    ASSERT_TRUE(store(*cache, "x", "entry"));
    cache->reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(recorder->resets, 1);
    EXPECT_FALSE(cache->settingForKey("version"));
    // After a reset the cache knows nothing about the key, so it is not loaded rather than
    // missing. The directory itself stays, but without the settings file.
    EXPECT_EQ(cache->entryStateForKeyString("entry"), KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateNotLoaded);
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_TRUE(fs::is_empty(directory));
}

TEST_F(OnDiskDataCache, AMalformedSettingsFileCountsAsEmpty) {
    fs::create_directories(directory);
    // Written before the cache exists, so that set-up is what meets it. makeCache still expects
    // the set-up to be reported.
    std::ofstream(directory / KRTOnDiskDataCache::settingsFileName) << "not a property list";
    auto cache = makeCache();
    EXPECT_FALSE(cache->settingForKey("anything"));
}

TEST_F(OnDiskDataCache, AFailedWriteMarksTheKeyMissingAndAnswersNo) {
    auto cache = makeCache();
    // A plain file where the directory should be: neither creating nor writing can succeed.
    fs::create_directories(directory.parent_path());
    // This relies on set-up not having made the directory, since a file cannot be opened for
    // writing where a directory stands.
    std::ofstream(directory) << "in the way";
    EXPECT_FALSE(store(*cache, "x", "key"));
    ASSERT_EQ(recorder->failures, std::vector<std::string>{"key"});
    EXPECT_EQ(cache->entryStateForKeyString("key"), KRTOnDiskDataCacheEntryState::KRTOnDiskDataCacheEntryStateMissing);
}

TEST_F(OnDiskDataCache, AfterTearDownNothingIsWrittenOrAnswered) {
    auto cache = makeCache();
    cache->savePendingChangesBeforeTearDown();
    EXPECT_TRUE(cache->isTerminating());
    bool setCalled = false;
    cache->setEntry(onDiskCacheBytes("x"), "late", [&](bool, std::optional<outside::Error>) { setCalled = true; });
    // The outer optional tells whether the callback ran, the inner one what it was given. The
    // check comes before the scheduler runs, so the answer has to be immediate.
    std::optional<std::optional<fs::path>> url;
    cache->getEntryURLForKeyString("late", [&](std::optional<fs::path> u) { url = u; });
    ASSERT_TRUE(url) << "answered at once";
    EXPECT_FALSE(*url);
    scheduler.runUntilIdle();
    // A late store is dropped without calling its completion, unlike the URL lookup, which answers
    // with no URL. Callers cannot count on a completion after tear-down.
    EXPECT_FALSE(setCalled);
    EXPECT_FALSE(fs::exists(cache->entryFileURL("late")));
    EXPECT_FALSE(cache->requestEntryForKeyString("late"));
}

}  // namespace
