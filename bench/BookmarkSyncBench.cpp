// Bookmark sync: the first sync of 10,000 bookmarks (a device new to sync migrates: every
// identifier converted, every record saved in batches, then the zone fetched and applied) and an
// incremental sync of 100 renamed bookmarks, each beside the bare save and fetch of records of
// the same shape and number through the record server's client library in the same run (the
// floor: what the engine adds is the local database, the merge and the bookkeeping). In process:
// one record server on SQLite, one device.
//
// Then the road two profiles take over loopback HTTP: a profile's first sync of 5,000 bookmarks
// and the other profile's first sync, which fetches them all. Both stand beside one floor: the
// same rows inserted into a local SQLite table in batches of 100, and each batch the first
// profile sent posted once over loopback to a bare HTTP handler that only inserts its records.
// And each beside a floor of its own that keeps the record server's work: the same bare
// inserts, and every exchange that profile's sync had with the server sent again, the same
// bytes in the same order, through the client's HTTP transport to the same record server (a
// new one for the first profile; for the other, one that holds the first profile's sync).
// And each beside the fair floor: the same bare inserts, and the same exchanges sent to a
// loopback server that does nothing but answer each with the bytes the record server answered.
// The first profile's sync runs on PostgreSQL too (a cluster the program starts as the record
// server's tests do), beside the same floor on that server; it counts the mean time of its first
// five and last five upload batches.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdlib>
#include <future>
#include <numeric>
#include <thread>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncCoordinator.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSFetchRecordZoneChangesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/Server/NimbraHTTPServer.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "RecordingTransport.h"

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
        connect(makeInProcessTransport(server, *server->provisionDevice(account, "bench")));
    }
    // A device of `server` reached through its HTTP front at `url`.
    Device(const std::shared_ptr<NimbraServer>& server, const std::string& url, const std::string& account, const std::string& name) {
        wire = std::make_shared<bench::RecordingTransport>(*makeHTTPTransport({url, *server->provisionDevice(account, name)}));
        connect(wire);
    }
    std::shared_ptr<bench::RecordingTransport> wire;
    void connect(std::shared_ptr<NimbraTransport> transport) {
        QSContainerOptions options;
        options.assetCacheDirectory = home / "assets";
        container = QSContainer::make("com.zantic.Lumora.Bookmarks", std::move(transport), options);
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
        for (auto folder : accessor.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db).value_or(std::vector<std::int64_t>{})) {
            for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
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

// ---- Two profiles over loopback HTTP ----

constexpr int kProfileBookmarks = 5000;

// The record server on SQLite (or on a fresh database of the program's PostgreSQL cluster)
// with its HTTP front on a free loopback port.
struct LoopbackServer {
    explicit LoopbackServer(bool postgres = false)
        : server(NimbraServer::make(postgres ? *openStorage("postgresql:" + *outside::nimbra::testing::PostgresCluster::shared().createDatabase())
                                             : *openSQLiteStorage((home / "records.db").string()))) {}
    static bool postgresAvailable() { return outside::nimbra::testing::PostgresCluster::shared().unavailableReason().empty(); }
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    NimbraHTTPServer http{server};
    std::string url = "http://127.0.0.1:" + std::to_string(*http.start(0));
};

// Bookmarks (not folders) in the device's tree.
int bookmarksIn(Device& device) {
    auto db = device.accessor.createDatabase();
    device.accessor.openDatabase(db);
    int count = 0;
    std::vector<std::int64_t> folders{BookmarksRootID};
    while (!folders.empty()) {
        const auto folder = folders.back();
        folders.pop_back();
        for (auto id : device.accessor.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
            auto item = device.accessor.copyItemWithLocalID(id, db);
            if (device.accessor.copyValueForKey("URL", item).asString()) ++count;
            else folders.push_back(id);
        }
    }
    device.accessor.closeDatabase(db, false);
    return count;
}

// The record batches a first profile's first sync of kProfileBookmarks sends (the floor posts
// the same bytes), captured once per run.
const std::vector<std::string>& firstSyncBatches() {
    static const std::vector<std::string> batches = [] {
        LoopbackServer rig;
        Device first(rig.server, rig.url, "capture", "one");
        first.addBookmarks(kProfileBookmarks);
        first.migrate();
        std::vector<std::string> bodies;
        for (auto& exchange : first.wire->take()) {
            if (exchange.operation == "records/modify") bodies.push_back(std::move(exchange.request));
        }
        return bodies;
    }();
    return batches;
}

// Every exchange each profile's first sync had with the server, captured once per run.
struct ProfileExchanges {
    std::vector<bench::RecordingTransport::Exchange> first, other;
};
const ProfileExchanges& profileExchanges() {
    static const ProfileExchanges captured = [] {
        LoopbackServer rig;
        ProfileExchanges out;
        Device first(rig.server, rig.url, "replayed", "one");
        first.addBookmarks(kProfileBookmarks);
        first.migrate();
        out.first = first.wire->take();
        Device other(rig.server, rig.url, "replayed", "two");
        other.migrate();
        out.other = other.wire->take();
        return out;
    }();
    return captured;
}

// The local half of both floors: the profile's rows inserted into a bare SQLite table (WAL, every
// commit flushed) in transactions of 100.
void bareLocalInserts(const std::filesystem::path& file);

// The floor of a profile's first sync: the bare local inserts, then every exchange of the sync
// sent again to `server` as device `deviceName` of `account`; the number of exchanges that failed.
// The answers' bytes are counted into `answered`.
int bareInsertsAndReplay(const std::filesystem::path& file, const std::shared_ptr<NimbraServer>& server, const std::string& url,
                         const std::string& account, const std::string& deviceName,
                         const std::vector<bench::RecordingTransport::Exchange>& exchanges, std::size_t& answered) {
    auto transport = *makeHTTPTransport({url, *server->provisionDevice(account, deviceName)});
    bareLocalInserts(file);
    int failed = 0;
    for (const auto& exchange : exchanges) {
        auto answer = transport->send(exchange.operation, exchange.request, exchange.identityGeneration);
        if (!answer) ++failed;
        else answered += answer->size();
    }
    return failed;
}

// What the path's own exchanges answered, beside the replay's answers (a replay the server
// answers with less, a token it does not know, would make the floor too cheap).
void countAnswers(benchmark::State& state, const std::vector<bench::RecordingTransport::Exchange>& exchanges, std::size_t replayed) {
    std::size_t path = 0;
    for (const auto& exchange : exchanges) path += exchange.answer.size();
    state.counters["exchanges"] = static_cast<double>(exchanges.size());
    state.counters["path_answer_bytes"] = static_cast<double>(path);
    state.counters["replay_answer_bytes"] = static_cast<double>(replayed) / static_cast<double>(state.iterations());
}

void BM_FloorInsertsAndFirstProfileExchangesToTheServer(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    if (postgres && !LoopbackServer::postgresAvailable()) return state.SkipWithError("PostgreSQL cannot run here");
    const auto& exchanges = profileExchanges().first;
    std::size_t answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoopbackServer rig(postgres);
        state.ResumeTiming();
        if (bareInsertsAndReplay(rig.home / "local.db", rig.server, rig.url, "replay" + std::to_string(benchCounter()++), "one", exchanges, answered) > 0)
            state.SkipWithError("the server refused an exchange of the first sync");
    }
    countAnswers(state, exchanges, answered);
    state.SetItemsProcessed(state.iterations() * kProfileBookmarks);
}
BENCHMARK(BM_FloorInsertsAndFirstProfileExchangesToTheServer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FloorInsertsAndOtherProfileExchangesToTheServer(benchmark::State& state) {
    const auto& exchanges = profileExchanges().other;
    std::size_t answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoopbackServer rig;
        const std::string account = "replay" + std::to_string(benchCounter()++);
        Device first(rig.server, rig.url, account, "one");
        first.addBookmarks(kProfileBookmarks);
        if (!first.migrate()) state.SkipWithError("the first profile's sync failed");
        state.ResumeTiming();
        if (bareInsertsAndReplay(rig.home / "local.db", rig.server, rig.url, account, "two", exchanges, answered) > 0)
            state.SkipWithError("the server refused an exchange of the other profile's sync");
    }
    countAnswers(state, exchanges, answered);
    state.SetItemsProcessed(state.iterations() * kProfileBookmarks);
}
BENCHMARK(BM_FloorInsertsAndOtherProfileExchangesToTheServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ProfileFirstSyncOf5000BookmarksOverHTTP(benchmark::State& state) {
    const bool postgres = state.range(0) == 1;
    if (postgres && !LoopbackServer::postgresAvailable()) return state.SkipWithError("PostgreSQL cannot run here");
    double first5 = 0, last5 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LoopbackServer rig(postgres);
        Device first(rig.server, rig.url, "one" + std::to_string(benchCounter()++), "one");
        first.addBookmarks(kProfileBookmarks);
        state.ResumeTiming();
        if (!first.migrate()) state.SkipWithError("the first sync failed");
        state.PauseTiming();
        std::vector<double> batches;
        for (const auto& exchange : first.wire->take()) {
            if (exchange.operation == "records/modify") batches.push_back(exchange.milliseconds);
        }
        if (batches.size() >= 10) {
            first5 += std::accumulate(batches.begin(), batches.begin() + 5, 0.0) / 5;
            last5 += std::accumulate(batches.end() - 5, batches.end(), 0.0) / 5;
        }
        state.ResumeTiming();
    }
    // The upload batches' exchanges as the zone fills: the mean of the first five and of the
    // last five (flat when the server's work per batch does not grow with the zone).
    state.counters["batch_first5_ms"] = first5 / static_cast<double>(state.iterations());
    state.counters["batch_last5_ms"] = last5 / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kProfileBookmarks);
}
// 0: the record server on SQLite; 1: on PostgreSQL.
BENCHMARK(BM_ProfileFirstSyncOf5000BookmarksOverHTTP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OtherProfileFirstSyncFetching5000OverHTTP(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        LoopbackServer rig;
        const std::string account = "two" + std::to_string(benchCounter()++);
        Device first(rig.server, rig.url, account, "one");
        first.addBookmarks(kProfileBookmarks);
        if (!first.migrate()) state.SkipWithError("the first profile's sync failed");
        Device other(rig.server, rig.url, account, "two");
        state.ResumeTiming();
        if (!other.migrate()) state.SkipWithError("the other profile's sync failed");
        state.PauseTiming();
        if (bookmarksIn(other) != kProfileBookmarks) state.SkipWithError("the other profile did not get every bookmark");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kProfileBookmarks);
}
BENCHMARK(BM_OtherProfileFirstSyncFetching5000OverHTTP)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// An SQLite file as both sides of the floor keep it: WAL, every commit flushed.
struct BareTable {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    explicit BareTable(const std::filesystem::path& file, const char* columns, const char* insertSQL) {
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, (std::string("CREATE TABLE t(") + columns + ")").c_str(), nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, insertSQL, -1, &insert, nullptr);
    }
    ~BareTable() {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    void step() {
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
};

// The profile's local rows, as bare as SQLite takes them.
struct LocalTable : BareTable {
    explicit LocalTable(const std::filesystem::path& file)
        : BareTable(file, "id INTEGER PRIMARY KEY, parent INTEGER, position INTEGER, title TEXT, url TEXT",
                    "INSERT INTO t(parent, position, title, url) VALUES(?1, ?2, ?3, ?4)") {}
    // Inserts the next transaction of (at most) 100 rows from `from`; the count inserted after it.
    int insertRows(int from) {
        const std::string title = "A bookmark title of ordinary length";
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const int end = std::min(kProfileBookmarks, from + 100);
        for (int i = from; i < end; ++i) {
            const std::string url = "https://www.example.com/some/path?query=" + std::to_string(i);
            sqlite3_bind_int64(insert, 1, i / 100);
            sqlite3_bind_int64(insert, 2, i % 100);
            sqlite3_bind_text(insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, url.c_str(), -1, SQLITE_TRANSIENT);
            step();
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return end;
    }
};

void bareLocalInserts(const std::filesystem::path& file) {
    LocalTable local(file);
    for (int inserted = 0; inserted < kProfileBookmarks;) inserted = local.insertRows(inserted);
}

void BM_FloorBatchedInsertsAndLoopbackPostsOf5000(benchmark::State& state) {
    const auto& batches = firstSyncBatches();
    if (batches.empty()) return state.SkipWithError("no batches captured");
    for (auto _ : state) {
        state.PauseTiming();
        outside::testing::TemporaryDirectory home;
        LocalTable local(home / "local.db");
        auto remote = std::make_unique<BareTable>(home / "remote.db", "name TEXT PRIMARY KEY, type TEXT, record TEXT",
                                                  "INSERT OR REPLACE INTO t VALUES(?1, ?2, ?3)");
        httplib::Server server;
        server.set_tcp_nodelay(true);
        server.Post("/v1/records/modify", [&remote](const httplib::Request& request, httplib::Response& response) {
            const auto body = nlohmann::json::parse(request.body, nullptr, false);
            sqlite3_exec(remote->db, "BEGIN", nullptr, nullptr, nullptr);
            if (body.is_object() && body.contains("save") && body["save"].is_array()) {
                for (const auto& record : body["save"]) {
                    const auto id = record.find("recordID");
                    const std::string name = id != record.end() && id->is_object() ? id->value("name", std::string()) : std::string();
                    const std::string type = record.value("type", std::string());
                    const std::string text = record.dump();
                    sqlite3_bind_text(remote->insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(remote->insert, 2, type.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(remote->insert, 3, text.c_str(), -1, SQLITE_TRANSIENT);
                    remote->step();
                }
            }
            sqlite3_exec(remote->db, "COMMIT", nullptr, nullptr, nullptr);
            response.set_content("{}", "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&server] { server.listen_after_bind(); });
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        const httplib::Headers headers{{"Authorization", "Bearer 0123456789abcdef0123456789abcdef"}};
        state.ResumeTiming();

        int inserted = 0;
        for (const auto& batch : batches) {
            inserted = local.insertRows(inserted);
            auto answer = client.Post("/v1/records/modify", headers, batch, "application/json");
            if (!answer || answer->status != 200) state.SkipWithError("the bare handler did not answer");
        }

        state.PauseTiming();
        server.stop();
        serving.join();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kProfileBookmarks);
}
BENCHMARK(BM_FloorBatchedInsertsAndLoopbackPostsOf5000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The fair floor of each profile's first sync: the bare local inserts, and every exchange that
// sync had with the server sent again through the client's HTTP transport, the same bytes in
// the same order, to a loopback HTTP server that does nothing but answer each with the bytes
// the record server answered it (the same number of requests of the same sizes, both ways).
// 0: the first profile's exchanges; 1: the other profile's.
void BM_FloorInsertsAndExchangesToAServerThatDoesNothing(benchmark::State& state) {
    const auto& exchanges = state.range(0) == 0 ? profileExchanges().first : profileExchanges().other;
    std::size_t answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        outside::testing::TemporaryDirectory home;
        httplib::Server server;
        server.set_tcp_nodelay(true);
        std::size_t next = 0;
        server.Post(R"(/v1/.+)", [&exchanges, &next](const httplib::Request&, httplib::Response& response) {
            const auto& answer = exchanges[std::min(next++, exchanges.size() - 1)].answer;
            response.set_content(answer.data(), answer.size(), "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&server] { server.listen_after_bind(); });
        auto transport = *makeHTTPTransport({"http://127.0.0.1:" + std::to_string(port), "0123456789abcdef0123456789abcdef"});
        state.ResumeTiming();

        bareLocalInserts(home / "local.db");
        for (const auto& exchange : exchanges) {
            auto answer = transport->send(exchange.operation, exchange.request, exchange.identityGeneration);
            if (!answer) state.SkipWithError("the loopback server did not answer");
            else answered += answer->size();
        }

        state.PauseTiming();
        server.stop();
        serving.join();
        state.ResumeTiming();
    }
    countAnswers(state, exchanges, answered);
    state.SetItemsProcessed(state.iterations() * kProfileBookmarks);
}
BENCHMARK(BM_FloorInsertsAndExchangesToAServerThatDoesNothing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
