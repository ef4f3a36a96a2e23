// The browser's account picker over a password store of 10,000 saved accounts (3,000 sites,
// about three accounts each, and one crowded site with 1,000 of them):
//   - focus to picker shown: what the program does between a sign-in field's focus and the
//     picker's window content (the site's accounts matched, the picker's model made, its view
//     evaluated), beside a plain pass over the store's snapshot comparing each account's hosts
//     with the page's host and its high-level domain (worked out once), its floor, and the
//     store's own match query for the same site;
//   - a keystroke in the picker's search field (the search text set, the listing searched,
//     the view evaluated again), on the typical site and on the crowded one, beside a plain
//     case-insensitive substring scan of the same accounts' titles and user names, and of
//     every saved account with a password (a search lists them all).
// The engine is not involved: the page's side (the focus message, the form read with its
// document's mark) is measured by the web engine benchmarks. The picker's view is evaluated as
// its window shows it: the list realises the rows in view (a 450-point window's ten), as the Qt
// renderer tells its graph.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Hosts/Browser/BrowserAccountPicker.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/ViewGraph.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTUserScriptProvider.h"

namespace {

using lumora::browser::BrowserAccountPicker;

constexpr int kAccounts = 10000;
constexpr int kCrowded = 1000;

// The site of account `i`: the crowded one for the first kCrowded, else one of 3,000.
std::string siteOf(int i) { return i < kCrowded ? "login.crowded.example" : "www.site" + std::to_string(i % 3000) + ".example"; }

KRTSavedAccount::Fields accountFields(int i) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = outside::UUID::random().uuidString();
    fields.user = "member" + std::to_string(i) + "@mail.example";
    fields.password = "Picker-" + std::to_string(i * 104729) + "-pw";
    fields.protectionSpaces = {{siteOf(i), 443, "https", ""}};
    if (i % 4 == 0) fields.customTitle = "Account " + std::to_string(i);
    fields.creationDate = fields.lastModifiedDate = outside::Date{5000.0 + i};
    return fields;
}

// Everything the rows share: the store on a temporary folder, the picker over it (no windows:
// its content is evaluated by an inspector as a window's would be), a virtual clock.
struct Fixture {
    outside::testing::TemporaryDirectory directory;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<BrowserAccountPicker> picker;
    std::optional<VXDependencyStoreProxy::Scope> scope;

    Fixture() {
        auto vault = *outside::vaultring::Vaultring::open({directory.path(), true});
        const auto caller = outside::vaultring::CallerIdentity::currentProcess();
        (void)vault->performTransaction([&]() -> outside::Status {
            for (int i = 0; i < kAccounts; ++i) {
                const auto fields = accountFields(i);
                const auto encoded = *outside::cbor::encode(KRTSavedAccount(KRTSavedAccount::Fields(fields)).encoded());
                outside::vaultring::VaultringItem item;
                item.service = std::string(KRTSavedAccountStore::vaultringItemService);
                item.account = fields.uniqueIdentifier;
                item.data.assign(encoded.begin(), encoded.end());
                if (!vault->add(caller, std::move(item))) std::abort();
            }
            return {};
        });
        vault->checkpoint();
        vault.reset();
        KRTSavedAccountStore::Options options;
        options.directory = directory.path();
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        store = *KRTSavedAccountStore::makeWithOptions(options);
        auto controller = std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(),
                                                                                     lumora_sharedUIContentWorld());
        picker = BrowserAccountPicker::make(controller, store, nullptr);
        scope.emplace(picker->dependencies());
        if (store->savedAccounts().size() != static_cast<std::size_t>(kAccounts)) std::abort();
    }
    ~Fixture() {
        picker.reset();
        scope.reset();
        scheduler.runUntilIdle();
    }

    static BrowserAccountPicker::SignInForm formOn(const std::string& host) {
        BrowserAccountPicker::SignInForm target;
        target.frame.frameID = "main";
        target.frame.isMainFrame = true;
        target.frame.url = "https://" + host + "/sign-in";
        target.frame.securityOrigin = "https://" + host;
        target.form.formID = 1;
        target.form.formType = KRTAutoFillFormType::AutoFillableLogin;
        target.form.usernameElementID = "ControlID-1";
        target.form.passwordElementID = "ControlID-2";
        target.documentMark = "mark";
        return target;
    }
};

Fixture& fixture() {
    static Fixture* made = new Fixture();  // kept to the end: the benchmark process exits
    return *made;
}

constexpr std::size_t kRowsInView = 10;

std::unique_ptr<outside::ui::Inspector> pickerWindow(const std::shared_ptr<VXAccountPickerModel>& model) {
    // The rows in view are set before the view's first evaluation, as the window's renderer
    // sets them (an inspector evaluates what it is made with: it starts empty).
    auto window = std::make_unique<outside::ui::Inspector>(outside::ui::Element(outside::ui::Text("")));
    window->graph().setDefaultVisibleListRows(kRowsInView);
    window->graph().setRoot(outside::ui::Element(VXAccountPickerView{model}));
    window->update();
    return window;
}

const std::string kTypicalSite = siteOf(kCrowded + 42);
const std::string kCrowdedSite = siteOf(0);

// Argument: 0 the typical site, 1 the crowded one.
const std::string& siteFor(const benchmark::State& state) { return state.range(0) ? kCrowdedSite : kTypicalSite; }

void FocusToPickerShown(benchmark::State& state) {
    auto& f = fixture();
    const auto target = Fixture::formOn(siteFor(state));
    std::size_t rows = 0;
    for (auto _ : state) {
        if (!f.picker->present(target)) state.SkipWithError("no accounts for the site");
        auto window = pickerWindow(f.picker->model());
        rows = f.picker->model()->listedItems.get().size();
        benchmark::DoNotOptimize(window->root().exists());
    }
    state.counters["accounts"] = static_cast<double>(rows);
}

void BaselineStoreMatchQuery(benchmark::State& state) {
    auto& f = fixture();
    auto url = *outside::URL::parse(Fixture::formOn(siteFor(state)).frame.url);
    std::size_t found = 0;
    for (auto _ : state) {
        const KRTSavedAccountMatchCriteria criteria(url,
                                                    KRTSavedAccountMatchOptionExactHost | KRTSavedAccountMatchOptionSameHighLevelDomain |
                                                        KRTSavedAccountMatchOptionAssociatedDomains,
                                                    KRTStringQuery::queryThatMatchesEverything(), nullptr, std::nullopt);
        found = f.store->savedAccountsMatchingCriteria(criteria).matchesForPasswordAutoFill().size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["accounts"] = static_cast<double>(found);
}

// The floor of a focus: the page's host and high-level domain worked out once, then one pass
// over the store's accounts as it holds them, each account's hosts compared with the host and
// its high-level domain (kept with the account from its first search) with the site's.
void BaselineSnapshotHostPass(benchmark::State& state) {
    auto& f = fixture();
    const std::string& host = siteFor(state);
    std::size_t found = 0;
    for (auto _ : state) {
        const std::string domain = outside::highLevelDomain(host).value_or(host);
        std::vector<KRTSavedAccountPtr> matches;
        for (const auto& account : f.store->savedAccounts()) {
            const auto& accountDomain = account->highLevelDomainForSearch();
            bool match = accountDomain && *accountDomain == domain;
            for (const auto& space : account->protectionSpaces()) match = match || space.host == host;
            if (match) matches.push_back(account);
        }
        found = matches.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["accounts"] = static_cast<double>(found);
}

// Typing "member1" a letter at a time and clearing it again: each iteration is one keystroke.
const std::vector<std::string>& keystrokes() {
    static const std::vector<std::string> typed = [] {
        std::vector<std::string> texts;
        const std::string word = "member1";
        for (std::size_t n = 1; n <= word.size(); ++n) texts.push_back(word.substr(0, n));
        texts.push_back("");
        return texts;
    }();
    return typed;
}

void PickerKeystroke(benchmark::State& state) {
    auto& f = fixture();
    if (!f.picker->present(Fixture::formOn(siteFor(state)))) state.SkipWithError("no accounts for the site");
    auto model = f.picker->model();
    const std::size_t listed = model->listedItems.get().size();
    auto window = pickerWindow(model);
    std::size_t next = 0;
    for (auto _ : state) {
        model->searchText.set(keystrokes()[next++ % keystrokes().size()]);
        f.scheduler.runUntilIdle();
        window->update();
    }
    state.counters["accounts"] = static_cast<double>(listed);
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using TitlesAndUsers = std::vector<std::pair<std::string, std::string>>;

// The scan itself: the titles and user names lowered once, as a list keeps them for searching,
// and each keystroke's lowered text found in them.
void scanTitlesAndUsers(benchmark::State& state, TitlesAndUsers rows) {
    for (auto& [title, user] : rows) {
        title = lowered(std::move(title));
        user = lowered(std::move(user));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string text = lowered(keystrokes()[next++ % keystrokes().size()]);
        std::size_t hits = 0;
        for (const auto& [title, user] : rows) hits += text.empty() || title.find(text) != std::string::npos || user.find(text) != std::string::npos;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["accounts"] = static_cast<double>(rows.size());
}

void BaselineSubstringScan(benchmark::State& state) {
    auto& f = fixture();
    if (!f.picker->present(Fixture::formOn(siteFor(state)))) state.SkipWithError("no accounts for the site");
    TitlesAndUsers rows;
    for (const auto& item : f.picker->model()->listedItems.get())
        if (const VXAccount* account = item.account()) rows.emplace_back(account->effectiveTitle(), account->userName().value_or(""));
    scanTitlesAndUsers(state, std::move(rows));
}

// The fair floor of a keystroke now that searching lists every saved account with a password:
// the same scan over all of those accounts' titles and user names.
void BaselineSubstringScanAllAccounts(benchmark::State& state) {
    TitlesAndUsers rows;
    for (const auto& saved : fixture().store->savedAccounts()) {
        if (!saved->password() || saved->userIsNeverSaveMarker()) continue;
        const VXAccount account(saved);
        rows.emplace_back(account.effectiveTitle(), account.userName().value_or(""));
    }
    scanTitlesAndUsers(state, std::move(rows));
}

BENCHMARK(FocusToPickerShown)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineSnapshotHostPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineStoreMatchQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(PickerKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineSubstringScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineSubstringScanAllAccounts)->Unit(benchmark::kMicrosecond);

}  // namespace
