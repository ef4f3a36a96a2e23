// The accounts list under load, over the generated accounts of the list scenarios (800,
// 10,000 and 50,000): the four scenarios run headless through the performance harness and the
// scenario modifier, exactly as a harness starts them in a window (scrolling the accounts
// list, nine single selections, three rounds of choosing and clearing the all-accounts list,
// typing the first search character). Each reports the interval its scenario handle measured
// (manual time), counting the main queue's own time: the TestScheduler runs the worker queues'
// items (the icon store's writes, the search) on the benchmark's thread, where the program runs
// them beside the main queue, so their time is left out (the time of everything the scenario
// made run is its counter `all_queues_ms`). The 800-account case is the baseline of the larger
// ones. Each scenario runs twice per size: with the accounts list realising only the rows in view (a window's 25 rows,
// as the Qt renderer tells its graph) and with every row realised (the second argument 0, how
// every list was evaluated before). At exit a table puts the sizes beside each other, each
// with its ratio to the 800-account case of the same mode (the source selection scenario also
// reports its time per source selection, `change_ms`). The selection
// scenario also reports the median single selection (`click_ms`, a click on a row, until the
// main queue is idle) and the scenario's time per click with the frames drawn after each
// (`click_frame_ms`, what a person waits for). The one-second
// pauses between steps run on a TestScheduler's virtual clock and are never measured. Beside
// them, a page scroll of the accounts list as a person makes it (the list's viewport moved by
// one window of rows at a time, each frame brought up to date; its figure is the median
// page, the goal 16 ms at every size, the 800-account case its floor), the floor of the first
// search character (a bare case-insensitive substring scan of the same accounts: the
// scenario's search runs on a worker queue, so only `all_queues_ms` holds it), and the account
// store's reload-and-apply of 10,000 saved accounts (unchanged, and with one
// record changed) and, as its baseline in the same run, the bare snapshot load of the
// saved-account store.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Lockwell/Model/VXAccountStore.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Lockwell/Tests/Support/VXAccountsListScrollTestModel.h"
#include "Lockwell/Tests/Support/VXAccountsListScrollTestModifier.h"
#include "SavedAccountVault.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/PerformanceHarness.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using Model = VXAccountsListScrollTestModel;
using outside::ui::perf::ScenarioHandle;

// A dependency store of the benchmark's own (nothing made in it), so the scenarios install
// their mock environment there and never into the shared store.
std::shared_ptr<VXDependencyStore> emptyDependencyStore() {
    VXDependencyStore::Makers makers;
    makers.itemStoreManager = [] { return nullptr; };
    makers.groupsStore = [] { return nullptr; };
    makers.tipsStore = [] { return nullptr; };
    makers.appDefaults = [] { return nullptr; };
    makers.notificationManager = [] { return nullptr; };
    makers.lockPolicyEnforcer = [] { return nullptr; };
    makers.debugSettingsManager = [] { return nullptr; };
    // The scenarios' environment reads its settings from a home of its own, where network
    // fetching is on: the icons come from the caches of this home only.
    makers.accountIconController = [](auto) { return _HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock([] { return false; }); };
    return std::make_shared<VXDependencyStore>(std::move(makers));
}

// A private home for as long as it lives, so nothing reaches the user's own files.
struct PrivateHome {
    outside::testing::TemporaryDirectory directory;
    PrivateHome() {
        outside::xdg::setHomeOverrideForTesting(directory.path());
        // Rows ask for their sites' icons from the caches and the site metadata store of this
        // home, off the main queue; nothing is fetched from the network.
        KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(false);
    }
    ~PrivateHome() { outside::xdg::setHomeOverrideForTesting(std::nullopt); }
};

// A window showing the scenario modifier over a pane, with the harness in its environment.
struct ScenarioWindow {
    PrivateHome home;
    outside::dispatch::TestScheduler scheduler;
    lockwell::testing::ReplacedDependencyStore replaced{emptyDependencyStore()};
    std::shared_ptr<outside::ui::perf::Harness> harness = outside::ui::perf::Harness::make();
    outside::ui::Inspector window{outside::ui::Element(VXAccountsListScrollTestModifier{outside::ui::Text("Pane")}),
                                  outside::ui::EnvironmentValues().with(outside::ui::perf::harness, harness)};

    ScenarioWindow(int accounts, bool rowsInView) {
        // 800 as the scenarios make them; larger sizes set at once (setting up is not measured).
        Model::mockAccounts() = Model::MockAccounts{accounts / 4, accounts == 800};
        if (rowsInView) window.graph().setDefaultVisibleListRows(visibleRows);
        scheduler.keepOffMainQueueTimes();
    }
    static constexpr std::size_t visibleRows = 25;  // a 700-pixel list of 28-pixel rows
    ~ScenarioWindow() { Model::mockAccounts() = Model::MockAccounts{}; }

    // The main queue's own part of [from, to]: the scheduler runs the worker queues' items on
    // this thread too, where the program runs them on other threads beside the main queue.
    double mainQueueMilliseconds(ScenarioHandle::Clock::time_point from, ScenarioHandle::Clock::time_point to) const {
        return std::chrono::duration<double, std::milli>((to - from) - scheduler.offMainQueueTime(from, to)).count();
    }
    // The same for the scenario's measured interval and for each finished sub-scenario `sub`.
    double mainQueueMilliseconds(const ScenarioHandle& handle) const {
        std::optional<ScenarioHandle::Clock::time_point> begin, end;
        for (const auto& event : handle.events()) {
            if (event.kind == ScenarioHandle::EventKind::started) begin = event.at;
            if (event.kind == ScenarioHandle::EventKind::finished) end = event.at;
        }
        return begin && end ? mainQueueMilliseconds(*begin, *end) : 0;
    }
    std::vector<double> subScenarioMainQueueMilliseconds(const ScenarioHandle& handle, std::string_view sub) const {
        std::vector<double> result;
        std::optional<ScenarioHandle::Clock::time_point> begin;
        for (const auto& event : handle.events()) {
            if (event.name != sub) continue;
            if (event.kind == ScenarioHandle::EventKind::subScenarioStarted) begin = event.at;
            if (event.kind == ScenarioHandle::EventKind::subScenarioFinished && begin) {
                result.push_back(mainQueueMilliseconds(*begin, event.at));
                begin.reset();
            }
        }
        return result;
    }

    std::shared_ptr<ScenarioHandle> run(std::string_view name) {
        auto handle = harness->start(outside::ui::perf::ScenarioName(std::string(name)), window.graph());
        scheduler.runUntil([&] {
            window.update();  // the frames a window would draw
            return handle->outcome() == ScenarioHandle::Outcome::finished || handle->outcome() == ScenarioHandle::Outcome::failed;
        });
        return handle;
    }
};

// The median scenario time (ms) by scenario, mode and size, for the table printed at exit.
using Key = std::tuple<std::string, bool, long>;
std::map<Key, double>& medians() {
    static std::map<Key, double> m;
    return m;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void printTable() {
    if (medians().empty()) return;
    std::printf("\nScenario medians (ms), each size beside the 800-account case of the same mode:\n");
    std::printf("%-42s %-14s %10s %18s %18s\n", "scenario", "rows", "800", "10,000", "50,000");
    std::string last;
    for (const auto& [key, ms] : medians()) {
        const auto& [name, inView, size] = key;
        if (size != 800) continue;
        std::printf("%-42s %-14s %10.2f", name.c_str(), inView ? "in view" : "all", ms);
        for (long larger : {10000L, 50000L}) {
            auto it = medians().find({name, inView, larger});
            if (it == medians().end()) std::printf(" %18s", "-");
            else std::printf(" %9.2f (%5.2fx)", it->second, ms > 0 ? it->second / ms : 0.0);
        }
        std::printf("\n");
    }
}

void runScenario(benchmark::State& state, std::string_view name) {
    // The medians outlive the handler that prints them (made before it is registered).
    static const bool tablePrinted = [] {
        medians();
        return std::atexit(printTable) == 0;
    }();
    (void)tablePrinted;
    const bool inView = state.range(1) != 0;
    ScenarioWindow window(static_cast<int>(state.range(0)), inView);
    // Each single selection of the selection scenario (a click on a row) on its own.
    std::vector<double> clicks, runs, wholeRuns;
    double perClickWithFrames = 0;
    for (auto _ : state) {
        auto handle = window.run(name);
        if (handle->outcome() != ScenarioHandle::Outcome::finished) {
            state.SkipWithError(handle->failureReason().value_or("the scenario did not finish").c_str());
            break;
        }
        const double mainMs = window.mainQueueMilliseconds(*handle);
        state.SetIterationTime(mainMs / 1000);
        runs.push_back(mainMs);
        wholeRuns.push_back(std::chrono::duration<double, std::milli>(handle->duration()).count());
        const auto measured = window.subScenarioMainQueueMilliseconds(*handle, Model::selectionSubScenario);
        clicks.insert(clicks.end(), measured.begin(), measured.end());
        if (!measured.empty()) perClickWithFrames += mainMs / double(measured.size());
    }
    if (!clicks.empty()) {
        state.counters["click_ms"] = median(clicks);  // the goal is 2 ms at every size
        state.counters["click_frame_ms"] = perClickWithFrames / double(state.iterations());
    }
    if (!runs.empty()) {
        // Everything the scenario made run, the worker queues' items included.
        state.counters["all_queues_ms"] = median(wholeRuns);
        // Each round chooses the all-accounts list and clears it again: two source selections.
        if (name == Model::sourceSelectionTest) state.counters["change_ms"] = median(runs) / (2 * Model::sourceSelectionRounds);
        medians()[{std::string(name), inView, long(state.range(0))}] = median(runs);
        if (auto base = medians().find({std::string(name), inView, 800L}); base != medians().end() && base->second > 0)
            state.counters["x800"] = median(runs) / base->second;
    }
    state.SetLabel(std::string(inView ? "rows in view" : "all rows") + (state.range(0) == 800 ? ", baseline" : ""));
}

// The list with the most rows under `node` (the accounts list beside the sidebar's).
outside::ui::Node* longestList(outside::ui::Node& node) {
    outside::ui::Node* best = node.kind == outside::ui::Kind::list ? &node : nullptr;
    for (const auto& child : node.children) {
        if (!child) continue;
        auto* found = longestList(*child);
        if (found && (!best || found->listRowCount() > best->listRowCount())) best = found;
    }
    return best;
}

// The accounts list of the app's navigation (as the selection scenario leaves it, one account
// selected, rows in view) paged down: each page moves the viewport by the rows in view and
// brings the graph up to date, what a frame after a page scroll costs before it is painted.
void AppAccountsListPageScroll(benchmark::State& state) {
    ScenarioWindow window(static_cast<int>(state.range(0)), /*rowsInView=*/true);
    if (window.run(Model::selectionTest)->outcome() != ScenarioHandle::Outcome::finished) {
        state.SkipWithError("the selection scenario did not finish");
        return;
    }
    auto* list = window.window.graph().root() ? longestList(*window.window.graph().root()) : nullptr;
    if (!list || list->listRowCount() < 4 * ScenarioWindow::visibleRows) {
        state.SkipWithError("no accounts list of several pages");
        return;
    }
    const std::size_t lastPage = list->listRowCount() / ScenarioWindow::visibleRows - 1;
    std::size_t page = 0;
    std::vector<double> pages;
    for (auto _ : state) {
        page = page == lastPage ? 1 : page + 1;
        const auto begin = std::chrono::steady_clock::now();
        window.window.graph().setListViewport(*list, page * ScenarioWindow::visibleRows, ScenarioWindow::visibleRows);
        window.window.update();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(spent.count());
        pages.push_back(spent.count() * 1000);
    }
    const double ms = median(pages);
    state.counters["page_ms"] = ms;  // the goal is 16 ms at every size
    state.counters["rows"] = double(list->listRowCount());
    medians()[{"AppAccountsListPageScroll", true, long(state.range(0))}] = ms;
    if (auto base = medians().find({"AppAccountsListPageScroll", true, 800L}); base != medians().end() && base->second > 0)
        state.counters["x800"] = ms / base->second;
    state.SetLabel(state.range(0) == 800 ? "rows in view, baseline" : "rows in view");
}

// The floor of the first search character: a bare case-insensitive substring scan of the
// same accounts' titles, user names and domains (each lower-cased anew, as nothing is kept
// before a first search), over the accounts the scenarios list.
void BaselineFirstCharacterScan(benchmark::State& state) {
    ScenarioWindow window(static_cast<int>(state.range(0)), /*rowsInView=*/true);
    if (window.run(Model::selectionTest)->outcome() != ScenarioHandle::Outcome::finished) {
        state.SkipWithError("the selection scenario did not finish");
        return;
    }
    auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    const auto accounts = store ? store->accounts.get() : std::vector<VXAccount>{};
    std::vector<std::array<std::string, 3>> texts;
    for (const auto& account : accounts)
        texts.push_back({account.effectiveTitle(), account.userName().value_or(""), account.userVisibleDomainIfPossibleOrEffectiveTitle()});
    auto lowered = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::vector<double> scans;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        std::size_t matches = 0;
        for (const auto& fields : texts)
            for (const auto& field : fields)
                if (lowered(field).find(Model::searchText) != std::string::npos) {
                    ++matches;
                    break;
                }
        benchmark::DoNotOptimize(matches);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(spent.count());
        scans.push_back(spent.count() * 1000);
    }
    medians()[{"BaselineFirstCharacterScan", true, long(state.range(0))}] = median(scans);
    state.counters["accounts"] = double(texts.size());
    state.SetLabel("floor");
}

void AppAccountsListScrollTest(benchmark::State& state) { runScenario(state, Model::scrollTest); }
void AppAccountsListSelectionTest(benchmark::State& state) { runScenario(state, Model::selectionTest); }
void AppSourceSelectionTest(benchmark::State& state) { runScenario(state, Model::sourceSelectionTest); }
void AppAccountsListFirstCharacterSearchTest(benchmark::State& state) { runScenario(state, Model::firstCharacterSearchTest); }

// A saved-account store with `count` accounts written straight into its secure item store.
struct FilledStore {
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<VXAccountStore> accountStore;

    explicit FilledStore(int count) {
        outside::xdg::setHomeOverrideForTesting(home.path());
        store = makeFilledSavedAccountStore(home.path() / "vaultring", count, [](int i, KRTSavedAccount::Fields& f) {
            f.user = "member" + std::to_string(i);
            f.password = "Secret-" + std::to_string(i * 104729) + "-pw";
            f.protectionSpaces = {{"login.host" + std::to_string(i % 4000) + ".example", 443, "https", ""}};
            if (i % 4 == 0) f.sharedGroupID = KRTSavedAccount::GroupID{"group" + std::to_string(i % 7)};
        });
        accountStore = VXAccountStore::make(store);
    }
    ~FilledStore() {
        accountStore.reset();
        store.reset();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
};

FilledStore& filledStore() {
    static FilledStore filled(10000);
    return filled;
}

void SavedAccountStoreSnapshotLoad(benchmark::State& state) {
    auto& s = filledStore();
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.store->savedAccounts().size());
        benchmark::DoNotOptimize(s.store->allRecentlyDeletedSavedAccounts());
        benchmark::DoNotOptimize(s.store->savedAccountsWithNeverSaveMarker().size());
        benchmark::DoNotOptimize(s.store->savedAccountsWithTOTPGenerators().size());
    }
    state.SetLabel("baseline");
}

void AccountStoreReloadAndApply(benchmark::State& state) {
    auto& s = filledStore();
    for (auto _ : state) {
        s.accountStore->applyReloadedAccounts(s.store->savedAccounts(), s.store->allRecentlyDeletedSavedAccounts(),
                                              s.store->savedAccountsWithNeverSaveMarker(), s.store->savedAccountsWithTOTPGenerators());
        benchmark::DoNotOptimize(s.accountStore->accounts.snapshot()->size());
    }
}

// The same reload after one record changed (a new revision of it, as another process's
// edit brings): the iterations hand over the two revisions of that record in turn.
void AccountStoreReloadAndApplyOneChanged(benchmark::State& state) {
    auto& s = filledStore();
    const auto saved = s.store->savedAccounts();
    auto changed = saved;
    auto fields = saved[saved.size() / 2]->fields();
    ++fields.revision;
    fields.notesEntry = "changed";
    changed[saved.size() / 2] = std::make_shared<const KRTSavedAccount>(fields);
    bool change = false;
    for (auto _ : state) {
        change = !change;
        s.accountStore->applyReloadedAccounts(change ? changed : saved, s.store->allRecentlyDeletedSavedAccounts(),
                                              s.store->savedAccountsWithNeverSaveMarker(), s.store->savedAccountsWithTOTPGenerators());
        benchmark::DoNotOptimize(s.accountStore->accounts.snapshot()->size());
    }
}

// The floor of a reload with one record changed: the lists a reload publishes made bare from
// the accounts already made, as the same value types (every account, the personal ones, the
// ones of each group; the never-save, passkey and code lists are empty here), the changed
// record's account made anew, the lists before dropped. The iterations change that record in
// turn, as the path's do.
void BaselinePublishedListsOneChanged(benchmark::State& state) {
    auto& s = filledStore();
    const auto saved = s.store->savedAccounts();
    s.accountStore->applyReloadedAccounts(saved, s.store->allRecentlyDeletedSavedAccounts(), s.store->savedAccountsWithNeverSaveMarker(),
                                          s.store->savedAccountsWithTOTPGenerators());
    const auto built = s.accountStore->accounts.snapshot();
    const std::size_t middle = saved.size() / 2;
    auto fields = saved[middle]->fields();
    ++fields.revision;
    fields.notesEntry = "changed";
    const auto revisions = std::array{saved[middle], std::make_shared<const KRTSavedAccount>(fields)};
    std::vector<VXAccount> all, personal;
    VXAccountStore::AccountsByGroup byGroup;
    bool change = false;
    for (auto _ : state) {
        change = !change;
        std::vector<VXAccount> nextAll, nextPersonal;
        VXAccountStore::AccountsByGroup nextByGroup;
        nextAll.reserve(built->size());
        for (std::size_t i = 0; i < built->size(); ++i) {
            if (i == middle) nextAll.emplace_back(revisions[change ? 1 : 0]);
            else nextAll.push_back((*built)[i]);
            const KRTSavedAccount& record = *saved[i];
            if (record.sharedGroupIDView()) nextByGroup[*record.sharedGroupID()].push_back(nextAll.back());
            else nextPersonal.push_back(nextAll.back());
        }
        all = std::move(nextAll);
        personal = std::move(nextPersonal);
        byGroup = std::move(nextByGroup);
        benchmark::DoNotOptimize(all.size() + personal.size() + byGroup.size());
    }
    state.SetLabel("floor");
}

}  // namespace

// Every iteration prepares a fresh environment (unmeasured but not free), so the counts stay small.
// The second argument: 1 realises the rows in view, 0 every row. Realising every row of 10,000 or
// 50,000 accounts takes seconds a run (a selection scenario at 50,000 some twenty), so those
// cases run once each, the others five times: the whole program then runs in a few minutes.
#define LIST_SCENARIO_CASES(name, sizes, inView, iterations) \
    BENCHMARK(name)->ArgNames({"accounts", "inView"})->ArgsProduct({sizes, {inView}})->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond)
#define LIST_SCENARIO(name)                                          \
    LIST_SCENARIO_CASES(name, (std::vector<std::int64_t>{800, 10000, 50000}), 1, 5); \
    LIST_SCENARIO_CASES(name, (std::vector<std::int64_t>{800}), 0, 5);               \
    LIST_SCENARIO_CASES(name, (std::vector<std::int64_t>{10000, 50000}), 0, 1)
LIST_SCENARIO(AppAccountsListScrollTest);
LIST_SCENARIO(AppAccountsListSelectionTest);
LIST_SCENARIO(AppSourceSelectionTest);
LIST_SCENARIO(AppAccountsListFirstCharacterSearchTest);
BENCHMARK(BaselineFirstCharacterScan)->ArgName("accounts")->Arg(800)->Arg(10000)->Arg(50000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppAccountsListPageScroll)->ArgName("accounts")->Arg(800)->Arg(10000)->Arg(50000)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(SavedAccountStoreSnapshotLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(AccountStoreReloadAndApply)->Unit(benchmark::kMillisecond);
BENCHMARK(AccountStoreReloadAndApplyOneChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselinePublishedListsOneChanged)->Unit(benchmark::kMillisecond);
