// lumora-bulk-inference: runs a benchmark suite of the browser's model-driven features in the
// web engine and writes every result document and supplemental file into a results folder,
// then prints one line per subtest. `compare` tells whether two results folders hold the same
// outcomes, leaving out the instants and durations that differ from run to run (an archive is
// compared by its entries, not by the times it recorded).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Hosts/Browser/BrowserPasswordChangeHost.h"
#include "Hosts/BulkInference/FolderSuggestions.h"
#include "Hosts/BulkInference/CatalogFileStore.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/ZipFolderArchive.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/Velloway/TabClustering/KRTClusterManager.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeController.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtestResult.h"
#include "Panemoor/BulkInference/KRTVimbleExtensionsSubtest.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTUserScriptProvider.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace outside;
using namespace outside::webengine;

namespace {

constexpr const char* kUsage = R"(usage: lumora-bulk-inference run SUITE --results DIR [--profile DIR] [--bookmark-folders FILE]
                                 [--store-catalog FILE] [--store-lookup URL]
       lumora-bulk-inference compare DIR DIR
       lumora-bulk-inference --help

Commands:
  run SUITE      run the suite SUITE (a subtest file, or a folder of them run in natural
                 order) in the web engine: each subtest opens its pages as tabs, runs its page
                 scripts and drives its feature; its result document goes to
                 DIR/<subtest>_results.json and its supplemental files beside it; one line is
                 printed per subtest
  compare A B    tell whether the results folders A and B hold the same outcomes, leaving out
                 timestamps, phase timings and durations; a ZIP archive is compared by the
                 entries below its top-level folder

Options:
  --results DIR  where run writes the results (made when missing)
  --profile DIR  where the engine keeps its website data during run (default: a folder in DIR,
                 removed afterwards)
  --bookmark-folders FILE
                 after the suite, evaluate the bookmark folder suggestions over the folders
                 of FILE ({"folders": [{"title": ..., "bookmarks": [URL, ...]}]}): each
                 bookmark, in random order, is left out of its folder once and the folders
                 suggested for its page judged; the reports go to
                 DIR/folder-suggestions_results.json and one line ("folder-suggestions")
                 is printed, failed when a test could not be judged
  --store-catalog FILE
                 the application store's catalog answer (a JSON file) every store search of
                 the generated extensions subtest gets; without it there is no store on this
                 desktop and the subtest's store search fails
  --store-lookup URL
                 the store's item lookup endpoint (https, or http on a loopback address)
  -h, --help     print this help and exit

Exit status: 0 when every subtest passed (compare: the folders are equal); 1 when one failed (an
error, a result recording an error or "success": false, or a validator that answered false);
2 on a usage error; 77 without a web engine.

Test pages are web addresses, "file://" pages below the suite folder, or ".zip" archives of a
saved page whose "lumora_collection_metadata.json" names its "indexFile".
A generated extension is made with the configured model, loaded into the engine on the first
tab's page and removed again; its archive and the page's snapshots are written beside its result.
A password change runs on the first tab's site with the configured model (lumora-language-model
configure); the site's one-time code comes from the code inbox.
See man lumora-bulk-inference.
)";

// A name the harness reports, as a path below the results folder: its components without
// "..", "." or empty ones.
fs::path safeRelativePath(const std::string& name) {
    fs::path out;
    std::stringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (!part.empty() && part != "." && part != "..") out /= part;
    return out.empty() ? fs::path("unnamed") : out;
}

class ResultsFolder : public KRTTestResults {
public:
    explicit ResultsFolder(fs::path folder) : folder_(std::move(folder)) {}
    void reportResults(const std::string& bytes, const std::string& name, const std::string&, const std::string& type) override {
        fs::path path = folder_ / safeRelativePath(name);
        static const std::map<std::string, std::string> extensions{{KRTBulkIntelligenceInferenceContentType::json, ".json"},
                                                                   {KRTBulkIntelligenceInferenceContentType::commaSeparatedText, ".csv"},
                                                                   {KRTBulkIntelligenceInferenceContentType::png, ".png"},
                                                                   {KRTBulkIntelligenceInferenceContentType::zipArchive, ".zip"}};
        if (auto extension = extensions.find(type); extension != extensions.end() && path.extension() != extension->second) path += extension->second;
        write(path, bytes);
        const std::string suffix = "_results";
        if (name.size() > suffix.size() && name.ends_with(suffix)) outcomes_.push_back({name.substr(0, name.size() - suffix.size()), judge(bytes)});
    }
    void reportError(const Error& error, const std::string& name) override {
        write(folder_ / safeRelativePath(name + "_error.txt"), error.localizedDescription() + "\n");
        outcomes_.push_back({name, "error: " + error.localizedDescription()});
    }
    // The outcome of an evaluation beside the subtests, with its document.
    void reportEvaluation(const std::string& name, const std::string& document, const std::string& outcome) {
        write(folder_ / safeRelativePath(name + "_results.json"), document);
        outcomes_.push_back({name, outcome});
    }
    // One line per subtest; true when all passed.
    bool printSummary() const {
        bool passed = true;
        std::cout << "subtest                          outcome\n";
        for (const auto& [name, outcome] : outcomes_) {
            std::string padded = name;
            padded.resize(std::max<std::size_t>(padded.size() + 1, 33), ' ');
            std::cout << padded << outcome << "\n";
            passed = passed && outcome == "passed";
        }
        std::cout << outcomes_.size() << " subtests, " << std::count_if(outcomes_.begin(), outcomes_.end(), [](auto& o) { return o.second == "passed"; })
                  << " passed\n";
        return passed;
    }

private:
    static std::string judge(const std::string& bytes) {
        auto result = json::parse(bytes, nullptr, false);
        if (!result.is_object()) return "failed: unreadable result";
        if (result.contains("error")) return "failed: " + result["error"].value("message", std::string());
        const auto& output = result["result"];
        if (output.is_object() && output.contains("success") && output["success"] == false) {
            // The feature's agents say why they stopped (a model that never answered, say).
            std::string why;
            if (const auto metrics = result.find("metrics"); metrics != result.end() && metrics->is_object())
                for (const auto& [role, agent] : metrics->items())
                    if (agent.is_object() && agent.contains("failure") && agent["failure"].is_string() && why.empty())
                        why = agent["failure"].get<std::string>();
            return "failed: the feature did not do what was expected" + (why.empty() ? std::string() : ": " + why);
        }
        if (result.contains("validatorResults"))
            for (const auto& [name, value] : result["validatorResults"].items())
                if (value != true) return "failed: validator " + name;
        return "passed";
    }
    void write(const fs::path& path, const std::string& bytes) {
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
        std::ofstream(path, std::ofstream::binary) << bytes;
    }

    fs::path folder_;
    std::vector<std::pair<std::string, std::string>> outcomes_;
};

// The test account of a password change as a record of our own, kept in memory only: the
// change fills it only into documents of the page's origin.
KRTSavedAccountPtr testAccount(const KRTAutoFillAccountInfo& info, const URL& page) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = UUID::random().uuidString();
    fields.user = info.snapshottedUserName;
    fields.password = info.snapshottedPassword;
    outside::marrowin::ProtectionSpace space;
    space.protocol = page.scheme();
    space.host = page.host().value_or("");
    space.port = page.port().value_or(0);
    fields.protectionSpaces.push_back(std::move(space));
    return KRTSavedAccount::make(std::move(fields));
}

// How long a test page may take to load: LUMORA_BULK_INFERENCE_PAGE_LOAD_SECONDS (a positive
// whole number), else 60 s.
std::chrono::milliseconds pageLoadDeadline() {
    const char* text = std::getenv("LUMORA_BULK_INFERENCE_PAGE_LOAD_SECONDS");
    char* end = nullptr;
    const long seconds = text ? std::strtol(text, &end, 10) : 0;
    if (!text || end == text || *end != '\0' || seconds <= 0 || seconds > 86400) return std::chrono::seconds(60);
    return std::chrono::seconds(seconds);
}

// The host: the application is the engine; the subtests' window is one view per tab.
// The extensions a run tests are unpacked folders, so this host lets unsigned extensions load.
class UnpackedExtensionsController : public KRTWebExtensionsController {
public:
    using KRTWebExtensionsController::KRTWebExtensionsController;
    bool allowUnsignedExtensions() const override { return true; }
    // The administrator's policy names the extensions this host blocks, as in the browser.
    bool _isExtensionBlockedByBlocklist(const KRTExtensionPtr& extension, const std::optional<std::string>& developer) override {
        return isBlockedByManagedPolicy(extension, developer);
    }
};

class Host : public KRTPageTestControllerDelegate,
             public KRTBulkIntelligenceInferenceControllerDelegate,
             public NavigationDelegate,
             public std::enable_shared_from_this<Host> {
public:
    explicit Host(WebViewConfiguration configuration)
        : configuration_(std::move(configuration)),
          autoFill_(std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(), lumora_sharedUIContentWorld())) {
        autoFill_->addUserScriptsToUserContentController(configuration_.userContentController);
    }

    // A new document: AutoFill forgets what it loaded into the old one.
    void didCommitNavigation(WebView& view) override { autoFill_->didCommitLoadForMainFrame(view); }

    // A change of the account's password on the first tab's site, with the AutoFill of the
    // browser's change road and the configured model.
    void createAutomaticPasswordChangeController(KRTBulkIntelligenceInferenceController&, const KRTAutoFillAccountInfo& accountInfo,
                                                 std::function<void(Result<std::shared_ptr<KRTAutomaticPasswordChangeController>>)> completion) override {
        if (tabs_.empty()) return completion(Error::withDescription("lumora-bulk-inference", 3, "No tab is open to change a password in"));
        auto view = tabs_.front().view;
        const auto url = URL::parse(view->url());
        if (!url || !url->host() || url->host()->empty())
            return completion(Error::withDescription("lumora-bulk-inference", 3, "The first tab shows no site to change a password on"));
        KRTAutomaticPasswordChangeRequestContext request;
        request.accountInfo = accountInfo;
        request.url = *url;
        changeHost_ = std::make_shared<lumora::browser::PasswordChangeHost>(view, autoFill_, testAccount(accountInfo, *url),
                                                                            lumora::browser::makeChangeOneTimeCodeProvider());
        auto change = KRTAutomaticPasswordChangeController::make(view, std::move(request), nullptr, *tabs_.front().loadSeconds);
        change->setDelegate(changeHost_);
        completion(change);
    }

    // The view of the first tab, the one the subtests' scripts run in.
    void getWebView(KRTBulkIntelligenceInferenceController&, std::function<void(Result<WebViewPtr>)> completion) override {
        if (tabs_.empty()) return completion(Error::withDescription("lumora-bulk-inference", 4, "No tab is open"));
        completion(tabs_.front().view);
    }
    // The default profile's extensions, run by the engine of its website data store, the tabs'
    // store; their settings live in the run's temporary files.
    void getWebExtensionsController(KRTBulkIntelligenceInferenceController& controller,
                                    std::function<void(Result<std::shared_ptr<KRTWebExtensionsController>>)> completion) override {
        if (!webExtensions_) {
            const KRTPageTestController& test = controller;
            lumora_setBrowserSettingsDirectoryURL(test.temporaryFilesDirectory() / "web-extensions");
            webExtensions_ = KRTWebExtensionsController::make<UnpackedExtensionsController>(
                std::string(KRTExtensionsController::kDefaultProfileServerID), nullptr);
            // Started as the browser starts a profile's: enabled, then what is enabled loaded
            // into the engine, so that an extension added later runs on the tabs.
            webExtensions_->setExtensionsEnabled(true);
            webExtensions_->loadEnabledExtensions();
        }
        completion(webExtensions_);
    }

    void pageTestControllerInitializeApp(KRTPageTestController&, std::function<void(std::optional<Error>)> completion) override { completion(std::nullopt); }
    void pageTestControllerTerminateApp(KRTPageTestController&) override { closeTabs(); }

    void setupWindow(KRTBulkIntelligenceInferenceController& controller, const std::vector<std::string>& urls, const fs::path&,
                     KRTBulkIntelligenceInferenceViewportSize size, ErrorCompletion completion) override {
        closeTabs();
        const KRTPageTestController& test = controller;
        // The pages run their own scripts only when the test allows it; the harness's run
        // either way.
        configuration_.preferences.contentScriptsEnabled = test.allowsContentJavaScript();
        // Without network access a page fetches nothing but from the sites the subtest opens
        // (its own pages, served beside the run): no live site takes part in a benchmark.
        // A page's refresh takes it nowhere unless the test allows it.
        configuration_.preferences.followsRefreshes = test.allowsMetaRefresh();
        configuration_.allowedNetworkHosts.reset();
        if (!test.allowsNetworkAccess()) {
            std::vector<std::string> hosts;
            for (const auto& opened : urls)
                if (auto url = URL::parse(opened); url && url->host() && !url->host()->empty()) hosts.push_back(*url->host());
            configuration_.allowedNetworkHosts = std::move(hosts);
        }
        const double width = size.width > 0 ? size.width : 1280, height = size.height > 0 ? size.height : 800;
        openTab(urls, 0, {0, 0, width, height}, std::move(completion));
    }
    void executeAsyncScript(KRTBulkIntelligenceInferenceController&, const std::string& script,
                            std::function<void(Result<std::optional<Value>>)> completion) override {
        if (tabs_.empty()) return completion(Error::withDescription("lumora-bulk-inference", 1, "No tab is open to run a script in"));
        tabs_.front().view->callAsyncJavaScript(script, {}, std::nullopt, ContentWorld::pageWorld(), [completion](Result<Value> value) {
            if (!value) return completion(value.error());
            completion(value->isNull() ? std::optional<Value>() : std::optional<Value>(*value));
        });
    }
    void awaitEmbeddingAvailability(KRTBulkIntelligenceInferenceController&, ErrorCompletion completion) override {
        // The pages' embeddings are made by the clustering engine itself, from their text.
        completion(std::nullopt);
    }
    // A cluster manager over the window's tabs, each page's context made of its title and text,
    // with the language the page declares.
    void getClusterManager(KRTBulkIntelligenceInferenceController&, std::function<void(Result<std::shared_ptr<KRTClusterManager>>)> completion) override {
        auto infos = std::make_shared<std::vector<KRTBulkIntelligenceInferenceTabInfo>>();
        describeTab(0, std::nullopt, infos, [this, completion](Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>> tabs) {
            if (!tabs) return completion(tabs.error());
            auto items = std::make_shared<std::vector<KRTClusterManager::ItemPtr>>(clusterItemsOf(*tabs));
            readLanguages(0, items, [completion, items] {
                auto manager = KRTClusterManager::make(std::make_shared<KRTPageContextManager>());
                manager->setItems(*items);
                completion(manager);
            });
        });
    }
    // The opened pages are the bookmarks; their clusters are the engine's grouping of them.
    void getBookmarkInformation(KRTBulkIntelligenceInferenceController&, const KRTTextExtractionConfiguration& extraction,
                                std::function<void(Result<std::vector<KRTBulkIntelligenceInferenceBookmarkInfo>>)> completion) override {
        auto infos = std::make_shared<std::vector<KRTBulkIntelligenceInferenceTabInfo>>();
        describeTab(0, extraction, infos, [this, completion](Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>> tabs) {
            if (!tabs) return completion(tabs.error());
            std::vector<KRTBulkIntelligenceInferenceBookmarkInfo> bookmarks;
            for (const auto& tab : *tabs) bookmarks.emplace_back(tab.urlString(), tab.uuid(), tab.title(), tab.isActive(), tab.domRepresentation());
            bookmarks_ = bookmarks;
            completion(std::move(bookmarks));
        });
    }
    void computeBookmarkClusters(KRTBulkIntelligenceInferenceController&, bool,
                                 std::function<void(Result<std::vector<KRTBulkIntelligenceInferenceClusterInfo>>)> completion) override {
        std::vector<KRTBulkIntelligenceInferenceClusterInfo> clusters;
        const auto grouped = KRTClusterManager::clusterItems(clusterItemsOf(bookmarks_), KRTPageContextConfiguration::defaultConfiguration().maximumDistance(),
                                                             KRTClusterManager::SortMode::byFirstTab);
        for (const auto& cluster : grouped.clusters) {
            std::vector<std::string> itemUUIDs;
            for (const auto& item : cluster.items) itemUUIDs.push_back(item->id());
            clusters.emplace_back(cluster.title, std::move(itemUUIDs));
        }
        completion(std::move(clusters));
    }
    void getBookmarkContextsCSV(KRTBulkIntelligenceInferenceController&, std::function<void(Result<std::string>)> completion) override {
        std::string csv = "url,title\n";
        for (const auto& bookmark : bookmarks_)
            csv += KRTBulkIntelligenceInferenceCSVField(bookmark.urlString()) + "," + KRTBulkIntelligenceInferenceCSVField(bookmark.title()) + "\n";
        completion(csv);
    }
    void teardownBookmarkEvaluationState(KRTBulkIntelligenceInferenceController&, std::function<void()> completion) override {
        bookmarks_.clear();
        completion();
    }
    void getTabInformation(KRTBulkIntelligenceInferenceController&, const std::optional<KRTTextExtractionConfiguration>& extraction,
                           std::function<void(Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>>)> completion) override {
        auto infos = std::make_shared<std::vector<KRTBulkIntelligenceInferenceTabInfo>>();
        describeTab(0, extraction, infos, std::move(completion));
    }

private:
    // The engine's items for pages, each context made of the page's title and text.
    // (Tabs or bookmarks alike.)
    template <class Record>
    static std::vector<KRTClusterManager::ItemPtr> clusterItemsOf(const std::vector<Record>& pages) {
        std::vector<KRTClusterManager::ItemPtr> items;
        for (const auto& page : pages) {
            auto url = URL::parse(page.urlString());
            if (!url) continue;
            auto context = KRTPageContext::make(0, *url, page.title(), page.domRepresentation(), std::nullopt);
            items.push_back(std::make_shared<KRTClusterManager::Item>(page.uuid().uuidString(), page.title(), context));
        }
        return items;
    }

    struct Tab {
        std::shared_ptr<WebView> view;
        UUID uuid;
        // How long its page took to load: a password change on it gets the rest of its time.
        std::shared_ptr<double> loadSeconds = std::make_shared<double>(0);
    };
    // Each page has pageLoadDeadline() to load: one that never finishes (endless, or too large
    // to load in that time) fails its subtest, and the load is stopped.
    void openTab(std::vector<std::string> urls, std::size_t index, Rect frame, ErrorCompletion completion) {
        if (index >= urls.size()) return completion(std::nullopt);
        auto view = WebView::make(frame, configuration_);
        view->setNavigationDelegate(weak_from_this());
        tabs_.push_back({view, UUID::random()});
        const auto loadSeconds = tabs_.back().loadSeconds;
        const auto loadStarted = dispatch::now();
        const std::string url = urls[index];
        auto settled = std::make_shared<bool>(false);
        auto done = std::make_shared<ErrorCompletion>(std::move(completion));
        const auto deadline = pageLoadDeadline();
        view->load(url, [this, urls = std::move(urls), index, frame, done, settled, url, loadSeconds, loadStarted](Status loaded) mutable {
            if (std::exchange(*settled, true)) return;
            *loadSeconds = std::chrono::duration<double>(dispatch::now() - loadStarted).count();
            if (!loaded) return (*done)(Error::withDescription("lumora-bulk-inference", 2, url + " did not load: " + loaded.error().localizedDescription()));
            openTab(std::move(urls), index + 1, frame, std::move(*done));
        });
        dispatch::Queue::main()->after(deadline, [weak = std::weak_ptr<WebView>(view), done, settled, url, deadline] {
            if (std::exchange(*settled, true)) return;
            if (auto stopped = weak.lock()) stopped->load("about:blank");
            (*done)(Error::withDescription("lumora-bulk-inference", 3,
                                           url + " did not load within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()) + " s"));
        });
    }
    // Each tab's URL, title and page text: extracted with the configuration a subtest gave,
    // else the engine's text of the whole page.
    void describeTab(std::size_t index, std::optional<KRTTextExtractionConfiguration> extraction,
                     std::shared_ptr<std::vector<KRTBulkIntelligenceInferenceTabInfo>> infos,
                     std::function<void(Result<std::vector<KRTBulkIntelligenceInferenceTabInfo>>)> completion) {
        if (index >= tabs_.size()) return completion(*infos);
        const Tab tab = tabs_[index];
        tab.view->evaluateJavaScript("document.title", std::nullopt, ContentWorld::pageWorld(), [=, this](Result<Value> title) {
            auto described = [=, this](Result<std::string> text) {
                const std::string* titleText = title ? title->asString() : nullptr;
                infos->emplace_back(tab.view->url(), tab.uuid, titleText ? *titleText : std::string(), index == 0, text ? *text : std::string());
                describeTab(index + 1, extraction, infos, completion);
            };
            if (extraction) return lumora_textExtractionWithConfiguration(*tab.view, *extraction, described);
            tab.view->pageText(described);
        });
    }
    // Sets each item's page language to the one its tab's document declares (none when it
    // declares none).
    void readLanguages(std::size_t index, std::shared_ptr<std::vector<KRTClusterManager::ItemPtr>> items, std::function<void()> completion) {
        if (index >= tabs_.size()) return completion();
        const Tab tab = tabs_[index];
        tab.view->evaluateJavaScript("document.documentElement.lang", std::nullopt, ContentWorld::pageWorld(), [=, this](Result<Value> language) {
            const std::string* text = language ? language->asString() : nullptr;
            for (const auto& item : *items)
                if (item->id() == tab.uuid.uuidString() && item->pageContext() && text && !text->empty()) item->pageContext()->setPageLanguage(*text);
            readLanguages(index + 1, items, completion);
        });
    }
    void closeTabs() {
        changeHost_.reset();
        for (auto& tab : tabs_) tab.view->close();
        tabs_.clear();
    }

    WebViewConfiguration configuration_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill_;
    // The page side of the running password change; the change holds it weakly.
    std::shared_ptr<lumora::browser::PasswordChangeHost> changeHost_;
    std::vector<Tab> tabs_;
    std::vector<KRTBulkIntelligenceInferenceBookmarkInfo> bookmarks_;
    std::shared_ptr<KRTWebExtensionsController> webExtensions_;
};

// The comparable form of a result file: instants and durations left out.
json comparable(json value) {
    // Instants, durations, and identifiers each run makes afresh (a cluster's topic, an
    // evaluation run).
    static const std::set<std::string> varying{"timestamp", "timings", "created_at", "updated_at", "startDate", "spans", "topicID",
                                             "uniqueID"};
    if (value.is_object()) {
        json out = json::object();
        for (auto& [key, member] : value.items()) {
            if (varying.count(key) || key.ends_with("Seconds")) continue;
            out[key] = comparable(member);
        }
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (auto& element : value) out.push_back(comparable(element));
        return out;
    }
    return value;
}

std::map<std::string, std::string> folderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ifstream::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[it->path().lexically_relative(folder).string()] = bytes.str();
    }
    return files;
}

// A ZIP archive's entries below its top-level folder, with their contents (the folder's own name,
// which a run makes afresh, and the archive's timestamps left out); none when it cannot be
// unpacked.
std::optional<std::map<std::string, std::string>> archiveEntries(const std::string& bytes) {
    std::error_code error;
    const fs::path scratch = fs::temp_directory_path(error) / ("lumora-bulk-inference-" + UUID::random().uuidString());
    if (error || !fs::create_directory(scratch, error)) return std::nullopt;
    std::optional<std::map<std::string, std::string>> entries;
    std::ofstream(scratch / "archive.zip", std::ofstream::binary) << bytes;
    fs::create_directory(scratch / "entries", error);
    if (!error && ziparchive::extractArchive(scratch / "archive.zip", scratch / "entries")) {
        entries.emplace();
        for (const auto& [name, content] : folderFiles(scratch / "entries")) {
            const auto slash = name.find('/');
            (*entries)[slash == std::string::npos ? name : name.substr(slash + 1)] = content;
        }
    }
    fs::remove_all(scratch, error);
    return entries;
}

int compare(const fs::path& a, const fs::path& b) {
    // A folder that is not there holds no outcomes to compare (an empty one does).
    for (const auto& folder : {a, b}) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            std::cerr << "lumora-bulk-inference: " << folder.string() << (fs::exists(folder, error) ? " is not a folder\n" : " does not exist\n");
            return 1;
        }
    }
    auto left = folderFiles(a), right = folderFiles(b);
    for (const auto& [name, bytes] : left) {
        auto other = right.find(name);
        if (other == right.end()) {
            std::cout << name << ": only in " << a.string() << "\n";
            return 1;
        }
        bool same = bytes == other->second;
        if (name.ends_with(".json")) {
            same = comparable(json::parse(bytes, nullptr, false)) == comparable(json::parse(other->second, nullptr, false));
        } else if (name.ends_with(".zip") && !same) {
            const auto entries = archiveEntries(bytes);
            same = entries && entries == archiveEntries(other->second);
        }
        if (!same) {
            std::cout << name << ": differs\n";
            return 1;
        }
    }
    for (const auto& [name, bytes] : right)
        if (!left.count(name)) {
            std::cout << name << ": only in " << b.string() << "\n";
            return 1;
        }
    std::cout << left.size() << " files compare equal\n";
    return 0;
}

struct StoreOptions {
    std::optional<fs::path> catalog;
    std::optional<std::string> lookup;
};

// Installs the store the options name; false (with a message) when they name none usable.
bool installStore(const StoreOptions& store) {
    if (store.catalog) {
        auto installed = lumora::bulk_inference::installCatalogFileStore(*store.catalog);
        if (!installed) {
            std::cerr << "lumora-bulk-inference: " << installed.error().localizedDescription() << "\n";
            return false;
        }
    }
    if (store.lookup) {
        auto url = URL::parse(*store.lookup);
        const auto host = url ? url->host().value_or("") : std::string();
        const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
        if (!url || !(url->scheme() == "https" || (url->scheme() == "http" && loopback))) {
            std::cerr << "lumora-bulk-inference: the store lookup must be an https address, or http on a loopback address\n";
            return false;
        }
        KRTVimbleExtensionsSubtest::environment().lookupEndpoint = *url;
    }
    return true;
}

int run(const fs::path& suite, const fs::path& results, std::optional<fs::path> profile, std::optional<fs::path> bookmarkFolders) {
    if (!chromiumExecutable()) {
        std::cerr << "lumora-bulk-inference: no Chromium executable (install the chromium package)\n";
        return 77;
    }
    std::error_code error;
    fs::create_directories(results, error);
    if (error) {
        std::cerr << "lumora-bulk-inference: cannot make " << results.string() << ": " << error.message() << "\n";
        return 1;
    }
    auto controller = KRTBulkIntelligenceInferenceController::initWithSuiteURL(fs::absolute(suite));
    if (!controller) {
        std::cerr << "lumora-bulk-inference: " << controller.error().localizedDescription() << "\n";
        return 1;
    }
    // The harness runs extensions in the pages (generated ones): the engine accepts them only
    // when told so before it starts.
    setChromiumExtensionsEnabled(static_cast<const KRTPageTestController&>(**controller).allowsExtensions());
    WebViewConfiguration configuration;
    // The run's engine profile is the default profile's store, so the extensions the default
    // profile's controller loads run in the tabs' browser. It goes once the engine has ended.
    const fs::path engineProfile = profile.value_or(results / ".engine-profile");
    WebsiteDataStore::setDefaultDataStoreDirectory(engineProfile);
    configuration.websiteDataStore = lumora_defaultDataStore();
    configuration.userContentController = lumora_defaultProfileUserContentController();
    auto host = std::make_shared<Host>(configuration);
    auto folder = std::make_shared<ResultsFolder>(results);
    (*controller)->setDelegate(host);
    (*controller)->setIntelligenceDelegate(host);
    dispatch::Queue::main()->async([&] {
        (*controller)->runTestsAndStoreResultsIn(folder, [&] {
            if (!bookmarkFolders) return dispatch::stopMain(0);
            lumora::bulk_inference::evaluateFolderSuggestions(*bookmarkFolders, [&](Result<lumora::bulk_inference::FolderSuggestionsOutcome> outcome) {
                if (outcome) folder->reportEvaluation("folder-suggestions", outcome->document, outcome->summary);
                else folder->reportError(outcome.error(), "folder-suggestions");
                dispatch::stopMain(0);
            });
        });
    });
    dispatch::runMain(true);
    const bool passed = folder->printSummary();
    (*controller)->setIntelligenceDelegate(nullptr);
    host.reset();
    configuration.websiteDataStore->shutDownEngine();
    std::error_code ignored;
    fs::remove_all(engineProfile, ignored);
    // The engine writes its extension settings into the temporary files folder as it shuts
    // down, after the controller removed the folder: it goes once the engine has ended.
    fs::remove_all(static_cast<const KRTPageTestController&>(**controller).temporaryFilesDirectory(), ignored);
    return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string& command = args[0];
    if (command == "compare" && args.size() == 3) return compare(args[1], args[2]);
    if (command == "run" && args.size() >= 2) {
        std::optional<fs::path> results, profile, bookmarkFolders;
        StoreOptions store;
        std::size_t i = 2;
        for (; i + 1 < args.size(); i += 2) {
            if (args[i] == "--results") results = args[i + 1];
            else if (args[i] == "--profile") profile = args[i + 1];
            else if (args[i] == "--bookmark-folders") bookmarkFolders = args[i + 1];
            else if (args[i] == "--store-catalog") store.catalog = args[i + 1];
            else if (args[i] == "--store-lookup") store.lookup = args[i + 1];
            else break;
        }
        if (results && i == args.size()) {
            if (!installStore(store)) return 2;
            return run(args[1], *results, profile, bookmarkFolders);
        }
    }
    std::cerr << kUsage;
    return 2;
}
