// Loading a snapshot of the saved-account store (open, read, decrypt, decode, sort; with and
// without the whole-file check the app's open makes) beside a
// bare SQLite select of the same rows with one decryption per row; searching 10,000 accounts
// beside a plain case-insensitive substring scan of their titles and users; and
// "lumora-passwords show ID" / "code ID" on 10,000 accounts beside the sqlite3 program
// selecting one row of the same file; and the peak memory of "lumora-passwords list" beside
// the sqlite3 program reading every row with the same page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Crypto/AesGcm.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Vaultring/MasterKey.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

namespace fs = std::filesystem;
using outside::vaultring::Vaultring;

struct Store {
    fs::path directory;
    // An account in the middle of the store: its unique identifier and its item's row id.
    std::string accountID;
    std::string itemID;
    // An account with a verification-code generator.
    std::string accountWithCodeID;
};

// A store with `count` accounts, made once per size and removed at exit.
const Store& storeWith(int count) {
    static std::map<int, Store> made;
    static struct Cleanup {
        ~Cleanup() {
            for (auto& [n, s] : made) fs::remove_all(s.directory);
        }
    } cleanup;
    if (auto it = made.find(count); it != made.end()) return it->second;
    Store store;
    auto dir = fs::temp_directory_path() / ("lumora-bench-store-" + std::to_string(count) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    store.directory = dir;
    auto vault = *Vaultring::open({dir, true});
    auto caller = outside::vaultring::CallerIdentity::currentProcess();
    (void)vault->performTransaction([&]() -> outside::Status {
        for (int i = 0; i < count; ++i) {
            KRTSavedAccount::Fields f;
            f.uniqueIdentifier = outside::UUID::random().uuidString();
            f.user = "user" + std::to_string(i) + "@mail.example";
            f.password = "Password-" + std::to_string(i * 7919) + "-xyz";
            f.protectionSpaces = {{"www.site" + std::to_string(i % 3000) + ".example", 443, "https", ""}};
            if (i % 5 == 0) f.customTitle = "Shop number " + std::to_string(i);
            if (i == count / 2 + 1) f.totpGenerators = {*KRTTOTPGenerator::fromUserProvidedString("JBSWY3DPEHPK3PXP")};
            f.creationDate = f.lastModifiedDate = outside::Date{1000.0 + i};
            auto bytes = *outside::cbor::encode(KRTSavedAccount(f).encoded());
            outside::vaultring::VaultringItem item;
            item.service = std::string(KRTSavedAccountStore::vaultringItemService);
            item.account = f.uniqueIdentifier;
            item.data.assign(bytes.begin(), bytes.end());
            auto added = vault->add(caller, std::move(item));
            if (!added) std::abort();
            if (i == count / 2) store.accountID = f.uniqueIdentifier, store.itemID = added->persistentID;
            if (i == count / 2 + 1) store.accountWithCodeID = f.uniqueIdentifier;
        }
        return {};
    });
    vault->checkpoint();
    return made[count] = store;
}

// Argument 0: the number of accounts; argument 1: 1 to open as the app does, with SQLite's
// whole-file check (which runs beside the read), 0 to open as the read-only commands do,
// without it. The load uses the processors the benchmark may run on (`taskset` narrows them):
// "Time" is the wall time, "CPU" that of the whole process. Freeing the store
// and its snapshot afterwards is outside the timing (a store is loaded once and kept); its CPU
// time is reported beside it as `free_ms`.
void StoreSnapshotLoad(benchmark::State& state) {
    const auto& dir = storeWith(static_cast<int>(state.range(0))).directory;
    auto cpuSeconds = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    double freeing = 0;
    for (auto _ : state) {
        KRTSavedAccountStore::Options options;
        options.directory = dir;
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        options.checkIntegrity = state.range(1) != 0;
        auto store = *KRTSavedAccountStore::makeWithOptions(options);
        auto snapshot = store->savedAccounts();
        benchmark::DoNotOptimize(snapshot.data());
        if (snapshot.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong count");
        state.PauseTiming();
        const double before = cpuSeconds();
        snapshot = {};
        store.reset();
        freeing += cpuSeconds() - before;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (state.iterations() > 0) state.counters["free_ms"] = freeing * 1e3 / static_cast<double>(state.iterations());
}

// The floor: read the same rows with SQLite and open each sealed box, nothing more.
void BaselineSelectAndDecrypt(benchmark::State& state) {
    const auto& dir = storeWith(static_cast<int>(state.range(0))).directory;
    for (auto _ : state) {
        auto key = *outside::vaultring::MasterKey::loadOrCreate(dir / Vaultring::kKeyFileName, false);
        sqlite3* db = nullptr;
        sqlite3_open_v2((dir / Vaultring::kDatabaseFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, access_group, sealed FROM items ORDER BY rowid", -1, &s, nullptr);
        std::size_t opened = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string aad = "vaultring.item.v1";
            aad.push_back('\0');
            aad += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            aad.push_back('\0');
            aad += reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            outside::crypto::ByteView box(static_cast<const std::uint8_t*>(sqlite3_column_blob(s, 2)),
                                          static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
            auto plain = outside::crypto::AesGcm::open(key.sealingKey(), box, outside::crypto::asBytes(aad));
            opened += plain.ok();
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (opened != static_cast<std::size_t>(state.range(0))) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const std::vector<KRTSavedAccountPtr>& snapshot10k() {
    static const auto accounts = [] {
        KRTSavedAccountStore::Options options;
        options.directory = storeWith(10000).directory;
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        return (*KRTSavedAccountStore::makeWithOptions(options))->savedAccounts();
    }();
    return accounts;
}

void StoreSearch10k(benchmark::State& state) {
    const auto& accounts = snapshot10k();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& a : accounts) found += a->searchMatchForUserTypedSearchPattern("shop 12").has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(accounts.size()));
}

// The floor: lower-case copies of title and user, one substring test each.
void BaselineSubstringScan10k(benchmark::State& state) {
    const auto& accounts = snapshot10k();
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& a : accounts) {
            found += lower(a->effectiveTitle()).find("shop") != std::string::npos ||
                     lower(a->user().value_or("")).find("shop") != std::string::npos;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(accounts.size()));
}

// Runs a program to its end with its output thrown away; false when it fails. Adds the CPU
// time the program used (user and system) to `cpuSeconds`: on a loaded machine the wall time
// of a short program is mostly waiting for a core.
bool run(std::vector<std::string> arguments, double& cpuSeconds) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program to its end with its output thrown away, as run() does, and answers the peak
// resident memory of the program itself in kilobytes (VmHWM, read as it exits); nothing when it
// fails. The rusage of a child cannot tell it: its peak counts the memory of the process it
// was started from, which it shares until it runs the program.
std::optional<long> runForPeakMemory(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::optional<long> peak;
    int status = 0;
    // Stopped once the program is running (the exec's trap): from then on it stops as it exits.
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return std::nullopt;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/status");
            for (std::string line; std::getline(in, line);)
                if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
            ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
            continue;
        }
        // Any other stop is a signal for the program: hand it on.
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return peak;
}

// The child's mean CPU time per run, beside the wall time the benchmark measures.
void reportChildCPU(benchmark::State& state, double cpuSeconds) {
    if (state.iterations() > 0) state.counters["cpu_ms"] = cpuSeconds * 1e3 / static_cast<double>(state.iterations());
}

// The floor of the command-line rows: the sqlite3 program selecting the account's one row.
std::vector<std::string> sqliteOneRowSelect(const Store& store) {
    return {"/usr/bin/sqlite3", (store.directory / Vaultring::kDatabaseFileName).string(),
            "SELECT hex(sealed) FROM items WHERE id = '" + store.itemID + "'"};
}

// "lumora-passwords show ID" (0) or "code ID" (1), the identifier's first 8 characters as
// "list" shows them. The floor also runs after each run, untimed, so that both meet the same
// load: `floor_cpu_ms` is its CPU time and `x_floor` the ratio of the two.
void PasswordsShowOrCode10k(benchmark::State& state) {
    const auto& store = storeWith(10000);
    const bool code = state.range(0) == 1;
    const auto id = (code ? store.accountWithCodeID : store.accountID).substr(0, 8);
    double cpu = 0;
    double floorCPU = 0;
    for (auto _ : state) {
        if (!run({LUMORA_PASSWORDS_PROGRAM, "--store", store.directory.string(), code ? "code" : "show", id}, cpu)) {
            state.SkipWithError("lumora-passwords failed");
        }
        state.PauseTiming();
        if (!run(sqliteOneRowSelect(store), floorCPU)) state.SkipWithError("sqlite3 failed");
        state.ResumeTiming();
    }
    reportChildCPU(state, cpu);
    if (state.iterations() > 0 && floorCPU > 0) {
        state.counters["floor_cpu_ms"] = floorCPU * 1e3 / static_cast<double>(state.iterations());
        state.counters["x_floor"] = cpu / floorCPU;
    }
}

// The floor of the list row: the sqlite3 program printing every item's row, sealed box and all,
// with the page cache the store gives a read of every item once (128 KiB).
std::vector<std::string> sqliteAllRowsSelect(const Store& store) {
    return {"/usr/bin/sqlite3", "-cmd", "PRAGMA cache_size = -128", (store.directory / Vaultring::kDatabaseFileName).string(),
            "SELECT id, access_group, hex(sealed) FROM items ORDER BY rowid"};
}

// "lumora-passwords list" on 10,000 accounts: the peak resident memory of the program
// (`rss_mb`, the median of its runs) beside that of the sqlite3 program reading the same rows
// with the same page cache (`floor_rss_mb`), each run after the other; `x_floor` is their ratio. The time includes
// tracing the program to its exit.
void PasswordsListRSS10k(benchmark::State& state) {
    const auto& store = storeWith(10000);
    std::vector<long> peaks, floorPeaks;
    for (auto _ : state) {
        auto peak = runForPeakMemory({LUMORA_PASSWORDS_PROGRAM, "--store", store.directory.string(), "list"});
        state.PauseTiming();
        auto floorPeak = runForPeakMemory(sqliteAllRowsSelect(store));
        state.ResumeTiming();
        if (!peak || !floorPeak) {
            state.SkipWithError(!peak ? "lumora-passwords failed" : "sqlite3 failed");
            return;
        }
        peaks.push_back(*peak);
        floorPeaks.push_back(*floorPeak);
    }
    if (peaks.empty()) return;
    auto median = [](std::vector<long> v) {
        std::sort(v.begin(), v.end());
        return static_cast<double>(v[v.size() / 2]) / 1024.0;
    };
    const double rss = median(peaks);
    const double floorRSS = median(floorPeaks);
    state.counters["rss_mb"] = rss;
    state.counters["floor_rss_mb"] = floorRSS;
    if (floorRSS > 0) state.counters["x_floor"] = rss / floorRSS;
}

// Starting the program alone: "lumora-passwords --help" opens no store.
void PasswordsHelp(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        if (!run({LUMORA_PASSWORDS_PROGRAM, "list", "--help"}, cpu)) state.SkipWithError("lumora-passwords failed");
    }
    reportChildCPU(state, cpu);
}

// The floor: the sqlite3 program selecting the account's one row.
void BaselineSqliteOneRowSelect10k(benchmark::State& state) {
    const auto& store = storeWith(10000);
    double cpu = 0;
    for (auto _ : state) {
        if (!run(sqliteOneRowSelect(store), cpu)) state.SkipWithError("sqlite3 failed");
    }
    reportChildCPU(state, cpu);
}

}  // namespace

BENCHMARK(PasswordsShowOrCode10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PasswordsListRSS10k)->Unit(benchmark::kMillisecond);
BENCHMARK(PasswordsHelp)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineSqliteOneRowSelect10k)->Unit(benchmark::kMillisecond);
// CPU is the whole process's: the open's whole-file check runs on a thread of its own.
BENCHMARK(StoreSnapshotLoad)->ArgsProduct({{10000, 50000}, {1, 0}})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineSelectAndDecrypt)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreSearch10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineSubstringScan10k)->Unit(benchmark::kMillisecond);
