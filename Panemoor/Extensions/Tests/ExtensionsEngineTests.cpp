// The whole road in the real engine: an unpacked extension with a content script, a background
// service worker, a command shortcut and a new tab override is discovered, validated, enabled,
// loaded into headless Chromium, runs its content script on a loopback page, is disabled and
// removed; a blocklisted one never reaches the engine. One browser for these tests.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebExtensionTestingStubs.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionCommand.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"

using outside::Value;
using namespace std::chrono_literals;

namespace {

void writeEngineTestFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the caller can hand the folder on at once. An existing file is truncated, which lets a
    // test write the standard extension first and then put its own content.js over it.
    std::ofstream(path) << text;
}

// Writes the manifest and the three files it names, so the folder is complete as an unpacked
// extension. The name is spliced into the JSON as it is, so it must not hold a quote or a
// backslash. The match pattern gives no port and therefore covers whichever port the loopback
// server listens on.
void writeEngineTestExtension(const std::filesystem::path& folder, std::string_view name) {
    writeEngineTestFile(folder / "manifest.json", std::string(R"({"manifest_version": 3, "name": ")") + std::string(name) +
                                                      R"(", "version": "1.0",
        "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"], "run_at": "document_end"}],
        "background": {"service_worker": "worker.js"},
        "commands": {"mark": {"description": "Mark the page", "suggested_key": {"default": "Ctrl+Shift+Y"}}},
        "chrome_url_overrides": {"newtab": "newtab.html"}})");
    // A content script runs in its own JavaScript world but shares the DOM with the page. An
    // attribute is therefore a mark that markOfFreshPage can read from the page's world, where a
    // variable set by the script would not be visible.
    writeEngineTestFile(folder / "content.js", "document.documentElement.setAttribute('data-marked-by', 'extension');");
    writeEngineTestFile(folder / "worker.js", "self.addEventListener('install', () => {});");
    writeEngineTestFile(folder / "newtab.html", "<!doctype html><title>New tab</title>");
}

// A plain page at "/" of the loopback server, for a content script to mark.
void servePlainPage(outside::testing::LoopbackHTTPServer& server) {
    // The page has no script and no data-marked-by attribute of its own, so a mark found on it
    // later can only have been put there from outside. The content type makes the engine parse the
    // body as an HTML document.
    outside::testing::LoopbackHTTPServer::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = "<!doctype html><html><body><p>plain page</p></body></html>";
    server.setResponse("/", page);
}

// Loads the page afresh and reads the attribute the content script sets ("" when none did).
std::optional<std::string> markOfFreshPage(outside::dispatch::TestScheduler& scheduler, const outside::webengine::WebsiteDataStorePtr& store,
                                           const std::string& url) {
    // The result keeps two outcomes apart: an empty string means the page loaded and carries no
    // mark, while nullopt means the load or the script failed or timed out. A test that expects no
    // mark compares with "" and so does not pass on a page that never loaded.
    outside::webengine::WebViewConfiguration configuration;
    // The view has to use the store the extension is loaded in, or the extension's content script
    // would have no part in this page.
    configuration.websiteDataStore = store;
    auto view = outside::webengine::WebView::make({0, 0, 640, 480}, configuration);
    std::optional<outside::Status> loaded;
    view->load(url, [&](outside::Status s) { loaded = s; });
    // The optional is empty until the callback has run, so has_value() means "answered" and the
    // status inside it means "succeeded". The wait is in real time because the answer comes from a
    // browser process, not from the scheduler's own clock.
    if (!scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s) || !*loaded) return std::nullopt;
    std::optional<outside::Result<Value>> mark;
    // getAttribute gives null for a missing attribute, and the || '' turns that into an empty
    // string. Without it an unmarked page would fail the string check below and come back as
    // nullopt.
    view->evaluateJavaScript("document.documentElement.getAttribute('data-marked-by') || ''", std::nullopt,
                             outside::webengine::ContentWorld::pageWorld(), [&](outside::Result<Value> r) { mark = std::move(r); });
    if (!scheduler.runUntilRealtime([&] { return mark.has_value(); }, 30s) || !*mark || !(*mark)->asString()) return std::nullopt;
    std::string text = *(*mark)->asString();
    // The view is destroyed before the scheduler is drained, so work queued by its teardown runs
    // here and not in the middle of the caller's next wait.
    view.reset();
    scheduler.runUntilIdle();
    return text;
}

// The stages share one controller and one list of toolbar steps, and each starts from the state
// the one before it left, so they cannot be reordered on their own. The expected step lists in
// particular grow from stage to stage.
TEST(ExtensionsEngine, LoadsRunsDisablesAndRemovesAnUnpackedExtension) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    // Declared first and so destroyed last: the server, the store and the controller below may
    // still have work on the scheduler when they go.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    servePlainPage(server);

    writeEngineTestExtension(dir / "marker", "Marker");
    writeEngineTestExtension(dir / "blocked", "Blocked");
    std::filesystem::create_directories(dir / "managed");
    // The blocklist goes by identifier, and the manifest does not state one, so the folder is
    // opened once just to learn it. The folder is opened again at the end of the test, and the
    // block holds only because both objects report the same identifier.
    const auto blockedIdentifier = KRTExtensionsController::unpackedExtensionAtURL(dir / "blocked")->identifier();
    auto policy = outside::plist::encode(Value(Value::Dictionary{{"Blocklist", Value(Value::Array{Value(blockedIdentifier)})}}),
                                         outside::plist::Format::XML);
    // An assertion, since without this policy file the blocked extension would be an ordinary one
    // and the last stage would have nothing to show.
    ASSERT_TRUE(outside::writeFileAtomically(dir / "managed" / "com.zantic.Lumora.ManagedExtensions.plist", *policy));

    outside::webengine::setChromiumExtensionsEnabled(true);
    // The default profile's store, which the controller runs its extensions in, over the test's folder.
    outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory(dir / "store");
    // Fetched after the directory is set, so that the store's files land in the temporary folder.
    // The same pointer is later given to the page views, which puts the pages and the extensions
    // in one store.
    auto store = outside::webengine::WebsiteDataStore::defaultDataStore();
    ExtensionsTestSystem system(dir.path());
    // The host's data objects hear the toolbar steps of loading and unloading.
    struct ToolbarData : KRTWebExtensionData {
        using KRTWebExtensionData::KRTWebExtensionData;
        // Points into the controller's list without owning it. It is null until
        // ToolbarClass::initWithExtension fills it in, so neither toolbar method may run during
        // construction, nor after the controller has gone.
        std::vector<std::string>* steps = nullptr;
        void _loadToolbarItem() override { steps->push_back("load"); }
        void _unloadToolbarItem() override { steps->push_back("unload"); }
    };
    struct ToolbarController : KRTWebExtensionsController {
        using KRTWebExtensionsController::KRTWebExtensionsController;
        // One list for all the extensions of this controller. The entries do not say whose step
        // they are, so a test tells them apart by the order in which it switches extensions on and
        // off.
        std::vector<std::string> steps;
        // Toolbar data that records its steps in the controller's list.
        struct ToolbarClass final : KRTExtensionDataClass {
            std::shared_ptr<KRTLumoraExtension> initWithExtension(const KRTExtensionPtr& extension,
                                                                  const std::shared_ptr<KRTExtensionsController>& controller) const override {
                // The cast is unchecked. It holds because this class is handed out only by
                // ToolbarController::_extensionDataClass, so the controller passed in is a
                // ToolbarController.
                auto toolbarController = std::static_pointer_cast<ToolbarController>(controller);
                auto data = KRTWebExtensionData::initWithExtension<ToolbarData>(extension, toolbarController);
                // Creation may yield null, which is passed on to the caller unchanged.
                if (data) data->steps = &toolbarController->steps;
                return data;
            }
        };
        const KRTExtensionDataClass& _extensionDataClass() const override {
            // The method returns a reference, so the object must outlive the call. The class has
            // no state, so a single static instance serves every controller of this type.
            static const ToolbarClass dataClass;
            return dataClass;
        }
    };
    outside::webengine::WebExtensionMatchPattern::registerCustomURLScheme(KRTWebExtensionURLScheme);
    auto controller = std::make_shared<TestHostController<ToolbarController>>(defaultProfileServerID(), nullptr);
    // The test extensions are plain folders without a signature, so the controller has to be told
    // to accept them.
    controller->allowUnsigned = true;
    controller->tabOverridePreferencesManager();
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();

    // Discovered and validated.
    auto marker = KRTExtensionsController::unpackedExtensionAtURL(dir / "marker");
    ASSERT_TRUE(marker);
    controller->loadExtension(marker);
    EXPECT_EQ(controller->extensionWithBundleIdentifier(marker->identifier()), marker) << "validated, not blocked";
    // This object is kept for the rest of the test. It survives disabling, and the
    // loadedIdentifier of its context tells at each stage whether the engine currently has the
    // extension.
    auto data = controller->webExtensionForExtension(marker);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->manifestErrors().empty());
    EXPECT_TRUE(data->backgroundPageIsServiceWorker());
    // The manifest declares a single command, so front() is "mark", and its shortcut is the
    // default the manifest suggests.
    EXPECT_EQ(data->commands().front()->shortcut(), "Ctrl+Shift+Y");
    EXPECT_TRUE(data->newTabOverridePageURL());

    // Enabled: loaded into the engine, and its content script runs on the loopback page.
    controller->setExtensionIsEnabled(marker, true);
    // The outer optional says whether the engine has answered, the inner one whether it answered
    // with an error. Success is therefore an outer value holding an empty inner one, and *engine
    // converts to false.
    std::optional<std::optional<outside::Error>> engine;
    // Enabling only starts the work in the browser. The callback comes once the engine has nothing
    // left to do, so the checks on loadedIdentifier and on the page must wait for it.
    controller->whenEngineIsIdle([&](std::optional<outside::Error> e) { engine = e; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine.has_value(); }, 60s));
    ASSERT_FALSE(*engine) << (*engine)->debugDescription();
    EXPECT_TRUE(data->wevcoreContext()->loadedIdentifier());
    EXPECT_EQ(controller->steps, (std::vector<std::string>{"load"}));
    EXPECT_EQ(markOfFreshPage(scheduler, store, server.url("/")), "extension");

    // One a test enables, once loaded, may go everywhere it asks and use what it names.
    writeEngineTestFile(dir / "tester" / "manifest.json", R"({"manifest_version": 3, "name": "Tester", "version": "1.0", "permissions": ["storage"],
        "host_permissions": ["https://tested.example/*"]})");
    auto tester = KRTExtensionsController::unpackedExtensionAtURL(dir / "tester");
    ASSERT_TRUE(tester);
    // The tester was not passed to loadExtension before, so this one call has to register it,
    // enable it and grant what its manifest asks for. The checks below cover both kinds of grant:
    // the host pattern and the storage permission.
    controller->test_enableExtension(tester, dir / "tester");
    // The answer of the previous round is still stored here. Without the reset the wait below
    // would end at once, before the engine has dealt with the new change.
    engine.reset();
    controller->whenEngineIsIdle([&](std::optional<outside::Error> e) { engine = e; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine.has_value(); }, 60s));
    auto tested = controller->webExtensionForExtension(tester);
    ASSERT_TRUE(tested && tested->wevcoreContext()->loadedIdentifier());
    EXPECT_EQ(tested->permissionStateForURL(std::string("https://tested.example/a")), 1);
    EXPECT_TRUE(tested->grantedPermissions().count("storage"));
    controller->setExtensionIsEnabled(tester, false);
    engine.reset();
    controller->whenEngineIsIdle([&](std::optional<outside::Error> e) { engine = e; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine.has_value(); }, 60s));
    // The marker's load comes first, then the tester's load and its unload. The marker was not
    // touched in between, so it adds nothing.
    EXPECT_EQ(controller->steps, (std::vector<std::string>{"load", "load", "unload"}));
    controller->steps = {"load"};  // the marker's steps alone from here

    // Disabled: taken out of the engine; a new page is left alone.
    controller->setExtensionIsEnabled(marker, false);
    engine.reset();
    controller->whenEngineIsIdle([&](std::optional<outside::Error> e) { engine = e; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine.has_value(); }, 60s));
    EXPECT_FALSE(*engine);
    EXPECT_FALSE(data->wevcoreContext()->loadedIdentifier());
    EXPECT_EQ(controller->steps, (std::vector<std::string>{"load", "unload"}));
    // Compared with an empty string and not with nullopt: the page did load and was read, and the
    // content script did not run on it.
    EXPECT_EQ(markOfFreshPage(scheduler, store, server.url("/")), "");

    // Disabled again while its load is still in the engine: the answering load shows no toolbar
    // item for an extension that is off.
    controller->setExtensionIsEnabled(marker, true);
    // The scheduler does not run between the two calls, so the disabling arrives before the engine
    // can have answered the load.
    controller->setExtensionIsEnabled(marker, false);
    engine.reset();
    controller->whenEngineIsIdle([&](std::optional<outside::Error> e) { engine = e; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine.has_value(); }, 60s));
    EXPECT_FALSE(data->wevcoreContext()->loadedIdentifier());
    // The list was load, unload before this round. Switching off adds one unload, and the late
    // answer to the load adds nothing; a toolbar item shown by mistake would appear as another
    // "load".
    EXPECT_EQ(controller->steps, (std::vector<std::string>{"load", "unload", "unload"}));

    controller->removeExtension(marker);
    EXPECT_FALSE(controller->extensionWithBundleIdentifier(marker->identifier()));

    // The blocklisted one is refused before anything of it reaches the engine.
    auto blocked = KRTExtensionsController::unpackedExtensionAtURL(dir / "blocked");
    ASSERT_TRUE(blocked);
    controller->loadExtension(blocked);
    // Enabling is requested outright, so the extension stays out because of the blocklist and not
    // merely because it was never switched on. It still has a data object, whose context can be
    // asked whether it was loaded.
    controller->setExtensionIsEnabled(blocked, true);
    EXPECT_FALSE(controller->isExtensionLoaded(blocked));
    EXPECT_FALSE(controller->webExtensionForExtension(blocked)->wevcoreContext()->loadedIdentifier());

    // Taken down from the user to the used: first the controller, then the last reference to the
    // store held here, then the default directory inside the temporary folder. The scheduler is
    // drained before extensions are switched off for the process, so that leftover work still
    // meets the setup it was queued under.
    controller.reset();
    store.reset();
    outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory({});
    scheduler.runUntilIdle();
    outside::webengine::setChromiumExtensionsEnabled(false);
}

// In the engine controller's testing mode an extension's call of an API the engine lacks answers
// as a stub, so its content script goes on past it; outside testing mode the call throws and the
// script stops there.
TEST(ExtensionsEngine, InTestingModeAnAPITheEngineLacksAnswersAsAStub) {
    if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    outside::testing::LoopbackHTTPServer server;
    servePlainPage(server);
    writeEngineTestExtension(dir / "caller", "Caller");
    // Replaces the standard content script. Without a stub chrome.notAnEngineAPI is undefined, so
    // reading .ask from it throws and the page stays unmarked. With one the call gives a promise
    // that resolves, and the mark is set. The check of chrome.runtime.id shows that the stubs
    // leave the engine's real APIs in place; "no runtime" would give away that they did not.
    writeEngineTestFile(dir / "caller" / "content.js", R"(chrome.notAnEngineAPI.ask("x").then(() => {
        document.documentElement.setAttribute("data-marked-by", chrome.runtime.id ? "extension" : "no runtime");
    });)");

    outside::webengine::setChromiumExtensionsEnabled(true);
    outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory(dir / "store");
    auto store = outside::webengine::WebsiteDataStore::defaultDataStore();
    ExtensionsTestSystem system(dir.path());
    // Both rounds use the same extension folder and the same store but a controller of their own,
    // so the first round has to leave the engine without the extension.
    for (const bool testingMode : {false, true}) {
        auto controller = KRTWebExtensionsController::make<TestHostController<>>(defaultProfileServerID(), nullptr);
        controller->allowUnsigned = true;
        // Each round has its own defaults, in "plain" or "testing", so neither the flag nor the
        // list of enabled extensions carries over. The flag is stored before extensions are
        // switched on, and the assertion below confirms that the engine's controller took it up.
        controller->extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / (testingMode ? "testing" : "plain"));
        controller->extensionDefaults->setBool(testingMode, KRTDebugStubUnsupportedWebExtensionAPIsKey);
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        ASSERT_EQ(controller->wevcoreController()->testingMode(), testingMode);
        auto caller = KRTExtensionsController::unpackedExtensionAtURL(dir / "caller");
        ASSERT_TRUE(caller);
        controller->loadExtension(caller);
        controller->setExtensionIsEnabled(caller, true);
        std::optional<std::optional<outside::Error>> engine;
        controller->whenEngineIsIdle([&](std::optional<outside::Error> e) { engine = e; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine.has_value(); }, 60s)) << testingMode;
        ASSERT_TRUE(controller->webExtensionForExtension(caller)->wevcoreContext()->loadedIdentifier()) << testingMode;
        EXPECT_EQ(markOfFreshPage(scheduler, store, server.url("/")), testingMode ? "extension" : "") << testingMode;
        // The controller goes away at the end of the round, so the extension is taken out and the
        // engine awaited while there is still a controller to do it.
        controller->setExtensionIsEnabled(caller, false);
        engine.reset();
        controller->whenEngineIsIdle([&](std::optional<outside::Error> e) { engine = e; });
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return engine.has_value(); }, 60s)) << testingMode;
    }
    store.reset();
    outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory({});
    scheduler.runUntilIdle();
    outside::webengine::setChromiumExtensionsEnabled(false);
}

// The copy a testing-mode extension runs from: each of its scripts runs the stubs first, in
// whichever form its manifest names them.
TEST(ExtensionsEngine, ATestingModeCopyRunsTheStubsBeforeEachScript) {
    // Only files are staged and read back here, so this test needs no Chromium and is not skipped
    // without one.
    outside::testing::TemporaryDirectory dir;
    const struct {
        const char* background;
        const char* manifestBackground;  // what the copy's manifest names
        // A classic worker pulls in the stubs and then the real worker with importScripts, in that
        // order. A module worker cannot call importScripts, so it gets two static imports, with
        // "./" because a bare name is not a valid module path. A list of background scripts needs
        // no wrapper: the stubs become its first entry.
        const char* worker;              // the copy's worker ("" when none)
    } cases[] = {
        {R"({"service_worker": "worker.js"})", R"({"service_worker":"lumora-testing-worker.js"})",
         "importScripts(\"lumora-testing-stubs.js\", \"worker.js\");\n"},
        {R"({"service_worker": "worker.js", "type": "module"})", R"({"service_worker":"lumora-testing-worker.js","type":"module"})",
         "import \"./lumora-testing-stubs.js\";\nimport \"./worker.js\";\n"},
        {R"({"scripts": ["a.js", "b.js"]})", R"({"scripts":["lumora-testing-stubs.js","a.js","b.js"]})", ""},
    };
    // Every case stages from the same folder to the same destination, so nothing of an earlier
    // case may show in the copy. The last case expects no worker file although the two before it
    // had one.
    for (const auto& c : cases) {
        writeEngineTestFile(dir / "ext" / "manifest.json", std::string(R"({"manifest_version": 3, "name": "S", "version": "1", "background": )") +
                                                              c.background + R"(, "content_scripts": [{"matches": ["<all_urls>"], "js": ["c.js"]}]})");
        // The content script exists because the copy is checked for it. The background scripts are
        // not written: what is expected of them follows from their names in the manifest.
        writeEngineTestFile(dir / "ext" / "c.js", "//");
        auto staged = outside::webengine::stageExtensionWithUnsupportedAPIStubs(dir / "ext", dir / "staged");
        ASSERT_TRUE(staged) << c.background;
        auto manifest = outside::readFile(*staged / "manifest.json", 1 << 20);
        ASSERT_TRUE(manifest);
        // The manifest is compared as parsed JSON, so spacing and key order do not matter. The
        // worker is compared as text, because there the order of the two imports is the point.
        const auto parsed = nlohmann::json::parse(manifest->begin(), manifest->end());
        EXPECT_EQ(parsed["background"], nlohmann::json::parse(c.manifestBackground)) << c.background;
        EXPECT_EQ(parsed["content_scripts"][0]["js"], nlohmann::json::parse(R"(["lumora-testing-stubs.js", "c.js"])")) << c.background;
        EXPECT_TRUE(std::filesystem::exists(*staged / "lumora-testing-stubs.js")) << c.background;
        EXPECT_TRUE(std::filesystem::exists(*staged / "c.js")) << c.background;
        auto worker = outside::readFile(*staged / "lumora-testing-worker.js", 1 << 20);
        EXPECT_EQ(worker ? std::string(worker->begin(), worker->end()) : std::string(), c.worker) << c.background;
    }
}

}  // namespace
