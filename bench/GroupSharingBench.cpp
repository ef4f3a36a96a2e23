// Sharing 1,000 accounts through a group of the record server (in process, SQLite), each beside
// a floor measured in the same run:
//   - moving them into a group: the saved-account store's move of each account into the group
//     (one store write each, awaited in turn, as the bulk move does), then the shared accounts'
//     pass that seals and sends them; beside the same count of bare
//     writes of the encoded accounts into a new secure item store (one transaction), each
//     account's fields sealed under a group key, and the sealed records saved bare in the
//     server's batches;
//   - opening the group on the other member's device: that member's pass bringing the records
//     into an empty store (`shown_ms`: until the store announces the change that brought them
//     in, when the accounts list shows them); beside that member's device fetching the same records from the
//     group's zone in its shared database and opening each bare with the group key.
// Wall time of one iteration (the preparation of each, and the closing of the stores it used, is
// left out).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/Tests/GroupPeopleSupport.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Crypto/AesGcm.h"
#include "Outside/SealedRecords/GroupKey.h"
#include "Outside/SealedRecords/MemberKeyStore.h"
#include "Outside/SealedRecords/SealedRecord.h"
#include "SavedAccountVault.h"

using outside::lockwell::GroupAccountSync;
using outside::sealedrecords::SharedGroups;
namespace nt = outside::nimbra::testing;

namespace {

// A step that must not fail: the run stops with where it failed.
#define GROUP_BENCH_CHECK(condition)                                                   \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "failed at line %d: %s\n", __LINE__, #condition);    \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

constexpr int kAccounts = 1000;
constexpr std::size_t kServerBatch = 300;

void fill(int i, KRTSavedAccount::Fields& f) {
    const std::string n = std::to_string(i);
    f.user = "member" + n + "@example.org";
    f.password = "Shared-Pw-" + n + "-x7Q!";
    f.protectionSpaces = {{"shop" + n + ".example", 443, "https", ""}};
    f.notesEntry = std::string("A note kept with the account ") + n;
}

// The plaintext of one shared account as it travels (the same fields, the same shape).
std::string plaintextOf(int i) {
    KRTSavedAccount::Fields f;
    fill(i, f);
    outside::Value::Dictionary d{{"revision", std::uint64_t{1}},
                                 {"contributor", std::string("alice@example.org")},
                                 {"user", *f.user},
                                 {"password", *f.password},
                                 {"sites", outside::Value::Array{outside::Value(f.protectionSpaces.front().host)}},
                                 {"title", std::string()},
                                 {"notes", *f.notesEntry}};
    return *outside::json::encode(outside::Value(std::move(d)));
}

// Records saved bare in the server's batches.
void saveBare(QSDatabase& db, std::vector<QSRecord> records) {
    for (std::size_t i = 0; i < records.size(); i += kServerBatch) {
        std::vector<QSRecord> batch(std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(i)),
                                    std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), i + kServerBatch))));
        GROUP_BENCH_CHECK(!nt::save(db, std::move(batch)).error);
    }
}

struct World {
    nt::InProcessFixture fx;
    std::shared_ptr<SharedGroups> alice, bob;
    // Alice's own containers for the floors' bare records (a database needs its container).
    std::shared_ptr<QSContainer> alicesPhone, alicesLaptop;
    int serial = 0;

    World() {
        GROUP_BENCH_CHECK(fx.ok());
        alice = outside::lockwell::testing::personOnServer(fx, "alice", fx.container("alice/phone"));
        bob = outside::lockwell::testing::personOnServer(fx, "bob", fx.container("bob/tablet"));
        alicesPhone = fx.container("alice/phone");
        alicesLaptop = fx.container("alice/laptop");
        GROUP_BENCH_CHECK(alice && bob);
    }
    std::filesystem::path fresh(const std::string& what) { return fx.home.path() / (what + std::to_string(serial++)); }

    GroupAccountSync passFor(const std::shared_ptr<KRTSavedAccountStore>& store, const std::shared_ptr<SharedGroups>& groups,
                             const std::string& handle) {
        return GroupAccountSync({store, groups, handle, fresh("state") / "shared-accounts.json"});
    }

    // Every account of `store` moved into `groupID`, one after another as the bulk move does.
    static void moveAll(KRTSavedAccountStore& store, const std::string& groupID) {
        for (const auto& account : store.savedAccounts()) {
            auto moved = outside::lockwell::testing::awaitStore<bool>([&](auto done) { store._moveSavedAccount(account, groupID, done); });
            GROUP_BENCH_CHECK(moved && *moved);
        }
    }
};

World& world() {
    static World w;
    return w;
}

void MoveIntoGroup(benchmark::State& state) {
    auto& w = world();
    // Each iteration's store and pass close while the clock stands, as the next are made.
    std::shared_ptr<KRTSavedAccountStore> store;
    std::optional<GroupAccountSync> pass;
    for (auto _ : state) {
        state.PauseTiming();
        pass.reset();
        store = makeFilledSavedAccountStore(w.fresh("store"), kAccounts, fill);
        auto group = w.alice->createGroup("Bench", {});
        GROUP_BENCH_CHECK(group);
        pass.emplace(w.passFor(store, w.alice, "alice@example.org"));
        state.ResumeTiming();
        World::moveAll(*store, group->id);
        GROUP_BENCH_CHECK(pass->synchronize());
        state.PauseTiming();
        auto records = w.alice->fetchRecords(group->id);
        GROUP_BENCH_CHECK(records && records->size() >= kAccounts);
        GROUP_BENCH_CHECK(w.alice->deleteGroup(group->id));
        state.ResumeTiming();
    }
    state.counters["accounts"] = kAccounts;
}

void BareWriteSealAndSave(benchmark::State& state) {
    auto& w = world();
    auto db = w.alicesPhone->privateCloudDatabase();
    std::shared_ptr<outside::vaultring::Vaultring> vault;
    for (auto _ : state) {
        state.PauseTiming();
        auto key = *outside::sealedrecords::GroupKey::generate(1);
        const std::string zone = "bare-save-" + std::to_string(w.serial++);
        GROUP_BENCH_CHECK(!nt::createZone(*db, zone));
        vault.reset();
        vault = *outside::vaultring::Vaultring::open({w.fresh("bare"), true});
        auto caller = outside::vaultring::CallerIdentity::currentProcess();
        std::vector<std::string> plaintexts;
        for (int i = 0; i < kAccounts; ++i) plaintexts.push_back(plaintextOf(i));
        state.ResumeTiming();
        std::vector<QSRecord> records;
        (void)vault->performTransaction([&]() -> outside::Status {
            for (int i = 0; i < kAccounts; ++i) {
                KRTSavedAccount::Fields f;
                f.uniqueIdentifier = outside::UUID::random().uuidString();
                fill(i, f);
                addEncodedSavedAccount(*vault, caller, f);
                const std::string name = "account." + f.uniqueIdentifier;
                const auto& text = plaintexts[static_cast<std::size_t>(i)];
                auto sealed = outside::sealedrecords::sealRecord(
                    key, name, outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
                GROUP_BENCH_CHECK(sealed);
                QSRecord r("Account", QSRecordID(name, QSRecordZoneID(zone)));
                r.setObject("sealed", QSRecordValue(std::move(*sealed)));
                records.push_back(std::move(r));
            }
            return {};
        });
        saveBare(*db, std::move(records));
    }
    state.counters["accounts"] = kAccounts;
}

// The plain floor of the move: the same accounts written bare into a fresh SQLite file of one
// table and its identity index, as durable as the store keeps its items (write-ahead log, full
// sync), in one transaction, each account's encoded record sealed (AES-256-GCM) under a local
// key as the store seals its items and again under the group key for the server, and the
// group's records saved bare in the server's batches.
void BareSQLiteWriteSealAndSave(benchmark::State& state) {
    auto& w = world();
    auto db = w.alicesPhone->privateCloudDatabase();
    const auto localKey = *outside::crypto::AesGcm::generateKey();
    for (auto _ : state) {
        state.PauseTiming();
        auto key = *outside::sealedrecords::GroupKey::generate(1);
        const std::string zone = "bare-sqlite-save-" + std::to_string(w.serial++);
        GROUP_BENCH_CHECK(!nt::createZone(*db, zone));
        const auto folder = w.fresh("bare-sqlite");
        std::filesystem::create_directories(folder);
        sqlite3* file = nullptr;
        GROUP_BENCH_CHECK(sqlite3_open((folder / "items.db").c_str(), &file) == SQLITE_OK);
        for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                                "CREATE TABLE items(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, access_group TEXT NOT NULL,"
                                " service TEXT NOT NULL, account TEXT NOT NULL, sealed BLOB NOT NULL)",
                                "CREATE UNIQUE INDEX items_identity ON items(access_group, service, account)"})
            GROUP_BENCH_CHECK(sqlite3_exec(file, sql, nullptr, nullptr, nullptr) == SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        GROUP_BENCH_CHECK(sqlite3_prepare_v2(file, "INSERT INTO items(id, access_group, service, account, sealed) VALUES (?1, ?2, ?3, ?4, ?5)", -1,
                                             &insert, nullptr) == SQLITE_OK);
        std::vector<std::string> plaintexts;
        for (int i = 0; i < kAccounts; ++i) plaintexts.push_back(plaintextOf(i));
        state.ResumeTiming();
        std::vector<QSRecord> records;
        GROUP_BENCH_CHECK(sqlite3_exec(file, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK);
        for (int i = 0; i < kAccounts; ++i) {
            KRTSavedAccount::Fields f;
            f.uniqueIdentifier = outside::UUID::random().uuidString();
            fill(i, f);
            const auto encoded = *outside::cbor::encode(KRTSavedAccount(f).encoded());
            const auto box = outside::crypto::AesGcm::seal(localKey, outside::crypto::ByteView(encoded.data(), encoded.size()));
            GROUP_BENCH_CHECK(box);
            sqlite3_bind_text(insert, 1, f.uniqueIdentifier.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, "bench", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, KRTSavedAccountStore::vaultringItemService.data(), static_cast<int>(KRTSavedAccountStore::vaultringItemService.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, f.uniqueIdentifier.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert, 5, box->data(), static_cast<int>(box->size()), SQLITE_TRANSIENT);
            GROUP_BENCH_CHECK(sqlite3_step(insert) == SQLITE_DONE);
            sqlite3_reset(insert);
            const std::string name = "account." + f.uniqueIdentifier;
            const auto& text = plaintexts[static_cast<std::size_t>(i)];
            auto sealed = outside::sealedrecords::sealRecord(key, name, outside::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            GROUP_BENCH_CHECK(sealed);
            QSRecord r("Account", QSRecordID(name, QSRecordZoneID(zone)));
            r.setObject("sealed", QSRecordValue(std::move(*sealed)));
            records.push_back(std::move(r));
        }
        GROUP_BENCH_CHECK(sqlite3_exec(file, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
        saveBare(*db, std::move(records));
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(file);
        state.ResumeTiming();
    }
    state.counters["accounts"] = kAccounts;
}

// A group of alice's with bob in it (his key delivered) holding her 1,000 accounts.
struct SharedWithBob {
    std::string groupID;
    SharedWithBob() {
        auto& w = world();
        auto group = w.alice->createGroup("Family", {{"bob@example.org", SharedGroups::Permission::readWrite, {}, {}}});
        GROUP_BENCH_CHECK(group && w.bob->acceptInvitation(group->id) && w.alice->refresh(group->id));
        groupID = group->id;
        auto store = makeFilledSavedAccountStore(w.fresh("alices"), kAccounts, fill);
        World::moveAll(*store, groupID);
        GROUP_BENCH_CHECK(w.passFor(store, w.alice, "alice@example.org").synchronize());
    }
};

const SharedWithBob& sharedWithBob() {
    static SharedWithBob shared;
    return shared;
}

void OpenSharedGroup(benchmark::State& state) {
    auto& w = world();
    const auto& shared = sharedWithBob();
    std::shared_ptr<KRTSavedAccountStore> store;
    std::optional<GroupAccountSync> pass;
    // What the person sees: the accounts list shows the group when the store announces the
    // change that brought its accounts in; the pass's own bookkeeping goes on after.
    using Clock = std::chrono::steady_clock;
    double shownMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pass.reset();
        store = makeFilledSavedAccountStore(w.fresh("bobs"), 0, fill);
        pass.emplace(w.passFor(store, w.bob, "bob@example.org"));
        std::atomic<Clock::rep> shownAt{0};
        auto watch = outside::NotificationCenter::defaultCenter().addObserver(
            std::string(KRTSavedAccountStoreDidChangeNotification), store.get(), nullptr, [&](const outside::Notification&) {
                if (shownAt.load() == 0 && store->savedAccountsForGroupID({shared.groupID}).size() == kAccounts)
                    shownAt.store(Clock::now().time_since_epoch().count());
            });
        const auto began = Clock::now();
        state.ResumeTiming();
        GROUP_BENCH_CHECK(pass->synchronize());
        state.PauseTiming();
        watch.cancel();
        GROUP_BENCH_CHECK(shownAt.load() != 0);
        shownMs += std::chrono::duration<double, std::milli>(Clock::duration(shownAt.load()) - began.time_since_epoch()).count();
        GROUP_BENCH_CHECK(store->savedAccountsForGroupID({shared.groupID}).size() == kAccounts);
        state.ResumeTiming();
    }
    state.counters["accounts"] = kAccounts;
    state.counters["shown_ms"] = benchmark::Counter(shownMs, benchmark::Counter::kAvgIterations);
}

// The same records as bob's device reaches them: the group's zone in his shared database, and
// the group key his own key unwraps.
struct BobsView {
    QSRecordZoneID zone;
    std::shared_ptr<QSContainer> tablet = world().fx.container("bob/tablet");
    outside::sealedrecords::GroupKey key;
    BobsView() {
        auto& w = world();
        const auto& groupID = sharedWithBob().groupID;
        auto zones = nt::fetchDatabaseChanges(*tablet->sharedCloudDatabase());
        GROUP_BENCH_CHECK(!zones.error);
        auto found = std::find_if(zones.changed.begin(), zones.changed.end(), [&](const auto& z) { return z.zoneName == groupID; });
        GROUP_BENCH_CHECK(found != zones.changed.end());
        zone = *found;
        auto vault = outside::vaultring::Vaultring::open({w.fx.home.path() / "bob" / "vaultring", false});
        GROUP_BENCH_CHECK(vault);
        auto mine = outside::sealedrecords::MemberKeyStore(*vault, outside::vaultring::CallerIdentity::currentProcess()).keyFor("bob@example.org");
        GROUP_BENCH_CHECK(mine);
        auto records = nt::fetchChanges(*tablet->sharedCloudDatabase(), zone);
        GROUP_BENCH_CHECK(!records.error);
        // The group key wrapped to each member: bob's is the one his key opens.
        for (const auto& r : records.records) {
            if (r.recordID().recordName.rfind("groupkey.", 0) != 0) continue;
            auto wrapped = r.objectForKey("wrapped");
            if (!wrapped || !wrapped->asData()) continue;
            auto unwrapped = outside::sealedrecords::unwrapGroupKey(
                outside::crypto::ByteView(wrapped->asData()->data(), wrapped->asData()->size()), *mine, groupID);
            if (!unwrapped) continue;
            key = std::move(*unwrapped);
            return;
        }
        GROUP_BENCH_CHECK(!"bob's wrapped group key was found");
    }
};

void BareFetchAndOpen(benchmark::State& state) {
    static BobsView bob;
    const auto& groupID = sharedWithBob().groupID;
    for (auto _ : state) {
        auto changes = nt::fetchChanges(*bob.tablet->sharedCloudDatabase(), bob.zone);
        GROUP_BENCH_CHECK(!changes.error);
        std::size_t opened = 0, bytes = 0;
        for (const auto& r : changes.records) {
            const auto& name = r.recordID().recordName;
            if (name.rfind("account.", 0) != 0) continue;
            auto v = r.objectForKey("sealed");
            GROUP_BENCH_CHECK(v && v->asData());
            const auto& d = *v->asData();
            auto plain = outside::sealedrecords::openRecord(bob.key, groupID + "/" + name, outside::crypto::ByteView(d.data(), d.size()));
            GROUP_BENCH_CHECK(plain);
            bytes += plain->size();
            ++opened;
        }
        GROUP_BENCH_CHECK(opened == kAccounts);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["accounts"] = kAccounts;
}

}  // namespace

BENCHMARK(MoveIntoGroup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BareWriteSealAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BareSQLiteWriteSealAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(OpenSharedGroup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BareFetchAndOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
