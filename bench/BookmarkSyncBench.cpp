// Bookmark sync: the first sync of 10,000 bookmarks (a device new to sync migrates: every
// identifier converted, every record saved in batches, then the zone fetched and applied) and an incremental sync of 100 renamed bookmarks, each beside the
// bare save and fetch of records of the same shape and number through the record server's
// client library in the same run (the floor: what the engine adds is the local database, the
// merge and the bookkeeping). In process: one record server on SQLite, one device.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncCoordinator.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::nimbra;

namespace {

struct BenchAccounts : LumoraAccountStore {
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override { return LumoraZanticAccount{outside::Data{1}, std::nullopt, true}; }
};

QSOperationGroup benchGroup() {
    QSOperationGroup g;
    g.name = "CloudBookmarks.bench";
    return g;
}

// Runs `start` on the main queue until it calls its argument.
void onMainUntilDone(const std::function<void(std::function<void()>)>& start) {
    outside::dispatch::Queue::main()->async([start] { start([] { outside::dispatch::stopMain(0); }); });
    outside::dispatch::runMain();
}

struct Device {
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    std::shared_ptr<QSContainer> container;
    KRTBookmarkDBAccess accessor{home / "Bookmarks.db"};
    std::shared_ptr<CloudBookmarkSyncCoordinator> coordinator;

    explicit Device(const std::string& account) {
        server = NimbraServer::make(*openSQLiteStorage((home / "records.db").string()));
        QSContainerOptions options;
        options.assetCacheDirectory = home / "assets";
        container = QSContainer::make("com.zantic.Lumora.Bookmarks", makeInProcessTransport(server, *server->provisionDevice(account, "bench")), options);
        coordinator = CloudBookmarkSyncCoordinator::make(CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, container),
                                                         std::make_shared<CloudBookmarkDatabaseLockArbiter>(accessor),
                                                         std::make_shared<BenchAccounts>());
    }
    void addBookmarks(int count) {
        auto db = accessor.createDatabase();
        accessor.openDatabase(db);
        std::int64_t folder = BookmarksRootID;
        for (int i = 0; i < count; ++i) {
            if (i % 100 == 0) {
                auto f = accessor.createFolder(0, BookmarksRootID, -1, db);
                accessor.setValue(outside::Value("Folder " + std::to_string(i / 100)), "Title", f);
                folder = f->localID;
            }
            auto b = accessor.createBookmark(0, folder, -1, db);
            accessor.setValue(outside::Value("A bookmark title of ordinary length"), "Title", b);
            accessor.setValue(outside::Value("https://www.example.com/some/path?query=" + std::to_string(i)), "URL", b);
        }
        accessor.closeDatabase(db, true);
    }
    void renameBookmarks(int count, int round) {
        auto db = accessor.createDatabase();
        accessor.openDatabase(db);
        int renamed = 0;
        for (auto folder : accessor.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db)) {
            for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, db)) {
                if (renamed++ >= count) break;
                accessor.setValue(outside::Value("Renamed " + std::to_string(round)), "Title", accessor.copyItemWithLocalID(id, db));
            }
        }
        accessor.closeDatabase(db, true);
    }
    bool migrate() {
        bool success = false;
        onMainUntilDone([&](std::function<void()> done) {
            coordinator->startCoordinatingMigration(benchGroup(), [&success, done](bool ok) {
                success = ok;
                done();
            });
        });
        return success;
    }
    std::uint64_t sync() {
        std::uint64_t result = 99;
        onMainUntilDone([&](std::function<void()> done) {
            coordinator->beginSyncing(benchGroup(), benchGroup(), [&result, done](std::uint64_t r, auto) {
                result = r;
                done();
            });
        });
        return result;
    }
};

// The floor: records shaped like the engine's (encrypted title and URL, parent, position,
// generations), saved 100 at a time and fetched back through the client library alone.
void bareSaveAndFetch(QSContainer& container, const std::string& zone, int count, int round, std::optional<QSServerChangeToken>& token) {
    const QSRecordZoneID zoneID(zone);
    {
        std::promise<void> done;
        auto op = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(zoneID)});
        op->modifyRecordZonesCompletionBlock = [&done](auto, auto, auto) { done.set_value(); };
        container.privateCloudDatabase()->addOperation(op);
        done.get_future().wait();
    }
    const auto& config = *CloudBookmarkItemConfiguration::bookmarkConfiguration();
    for (int start = 0; start < count; start += 100) {
        std::vector<QSRecord> records;
        for (int i = start; i < std::min(count, start + 100); ++i) {
            QSRecord r("BookmarkLeaf", QSRecordID("r" + std::to_string(i), zoneID));
            config.setLocalValue(outside::Value("A bookmark title " + std::to_string(round)), "Title", r);
            config.setLocalValue(outside::Value("https://www.example.com/some/path?query=" + std::to_string(i)), "URL", r);
            config.setLocalValue(outside::Value("folder"), "ParentFolder", r);
            lumora_setDefaultPosition(r, KRTCRDTPosition({static_cast<std::uint16_t>(i + 1)}, "bench"), *config.valueTransformerForAttributeKey("Position"));
            lumora_setGeneration(r, KRTCRDTGeneration("bench", static_cast<std::uint64_t>(round + 1)), "TitleURLAndIdentityHash");
            records.push_back(std::move(r));
        }
        std::promise<void> done;
        auto op = std::make_shared<QSModifyRecordsOperation>(std::move(records));
        op->savePolicy = QSRecordSavePolicy::ChangedKeys;
        op->modifyRecordsCompletionBlock = [&done](auto, auto, auto) { done.set_value(); };
        container.privateCloudDatabase()->addOperation(op);
        done.get_future().wait();
    }
    std::promise<void> done;
    auto op = std::make_shared<QSFetchRecordZoneChangesOperation>(std::vector<QSRecordZoneID>{zoneID},
                                                                  std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{{zoneID, {token, 0}}});
    op->recordZoneFetchCompletionBlock = [&token](auto, std::optional<QSServerChangeToken> next, auto, auto, auto) { token = next; };
    op->fetchRecordZoneChangesCompletionBlock = [&done](auto) { done.set_value(); };
    container.privateCloudDatabase()->addOperation(op);
    done.get_future().wait();
}

// BOOKMARK_BENCH_COUNT overrides the 10,000 bookmarks (to see how the times grow).
int bookmarkCount() {
    static const int count = [] {
        const char* text = std::getenv("BOOKMARK_BENCH_COUNT");
        const int n = text ? std::atoi(text) : 0;
        return n > 0 ? n : 10000;
    }();
    return count;
}

int& benchCounter() {
    static int c = 0;
    return c;
}

void BM_FirstSyncOf10000Bookmarks(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Device device("first" + std::to_string(benchCounter()++));
        device.addBookmarks(bookmarkCount());
        state.ResumeTiming();
        if (!device.migrate()) state.SkipWithError("migration failed");
    }
    state.SetItemsProcessed(state.iterations() * bookmarkCount());
}
BENCHMARK(BM_FirstSyncOf10000Bookmarks)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_BareSaveAndFetchOf10000Records(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Device device("bare" + std::to_string(benchCounter()++));
        state.ResumeTiming();
        std::optional<QSServerChangeToken> token;
        bareSaveAndFetch(*device.container, "Bare", bookmarkCount(), 0, token);
    }
    state.SetItemsProcessed(state.iterations() * bookmarkCount());
}
BENCHMARK(BM_BareSaveAndFetchOf10000Records)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_IncrementalSyncOf100Changes(benchmark::State& state) {
    Device device("incremental");
    device.addBookmarks(bookmarkCount());
    device.migrate();
    device.sync();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        device.renameBookmarks(100, ++round);
        state.ResumeTiming();
        if (device.sync() != 0) state.SkipWithError("sync failed");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_IncrementalSyncOf100Changes)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_BareSaveAndFetchOf100Records(benchmark::State& state) {
    Device device("bare100");
    std::optional<QSServerChangeToken> token;
    bareSaveAndFetch(*device.container, "Bare", bookmarkCount(), 0, token);
    int round = 0;
    for (auto _ : state) bareSaveAndFetch(*device.container, "Bare", 100, ++round, token);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_BareSaveAndFetchOf100Records)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
