// The extensions controller without an engine: discovery from the application registry,
// validation (signature, blocklist, manifest), the stored state and enablement, permissions
// kept in the state entry, the administrator's policy, commands, the new tab override, and
// removal with the delayed deletion of the removed extension's state; the observer that keeps
// a web view informed of the enabled extensions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Base/URLProtocol.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/LocalStorage.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/Velloway/TranslatedFileURL/ExtensionURLTranslator.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsAnalyticsEventCoalescer.h"
#include "Panemoor/Extensions/KRTLumoraExtensionStateObserver.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTUsagewellExtensionsStatistics.h"
#include "Panemoor/Extensions/KRTWebExtensionCommand.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionNewTabOverridePreferencesManager.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTDiagnosticStateCollector.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"

using outside::Value;
using namespace std::chrono_literals;

namespace {

constexpr const char* kColorsManifest = R"({"manifest_version": 3, "name": "Colors", "version": "1.2",
    "permissions": ["storage", "tabs"], "host_permissions": ["https://*.example.com/*"],
    "optional_host_permissions": ["https://optional.example.org/*"],
    "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}],
    "background": {"service_worker": "worker.js"},
    "commands": {"paint": {"description": "Paint the page", "suggested_key": {"default": "Ctrl+Shift+Y"}}},
    "chrome_url_overrides": {"newtab": "newtab.html"}, "icons": {"128": "large.png"}})";

void writeControllerTestFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The "codeResources" seal of the files of `folder` (relative to its parent, the folder of the
// app's manifest), as a signed app's manifest carries it.
std::string sealOfFolder(const std::filesystem::path& folder) {
    std::string seal;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        auto bytes = outside::readFile(entry.path(), 1 << 20);
        seal += std::string(seal.empty() ? "" : ", ") + "\"" + folder.filename().string() + "/" + entry.path().filename().string() + "\": \"" +
                outside::hexEncode(outside::crypto::Sha256::hash(*bytes)) + "\"";
    }
    return "{" + seal + "}";
}

// The messages logged while it lives.
class CapturedLog {
public:
    CapturedLog() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard lock(mutex_);
            messages_.push_back(record.message);
        });
    }
    ~CapturedLog() { outside::log::setSinkForTesting(nullptr); }
    std::ptrdiff_t count(const std::string& message) {
        std::lock_guard lock(mutex_);
        return std::count(messages_.begin(), messages_.end(), message);
    }
    std::ptrdiff_t countStartingWith(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        return std::count_if(messages_.begin(), messages_.end(), [&](const std::string& m) { return m.starts_with(prefix); });
    }

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

// While it lives, a cloud extension state manager stands in the process's place; its sync agent
// counts how often it is told that the generated extensions changed.
struct CountingCloudStateManager {
    struct Agent : KRTCloudExtensionSyncAgent {
        int databaseUpdates = 0;
        void userDidUpdateVimbleExtensionsDatabase() override { ++databaseUpdates; }
        void getCloudExtensionStates(std::function<void(Value::Dictionary, Value::Array, std::optional<outside::Error>)> completion) override {
            completion({}, {}, std::nullopt);
        }
        void saveExtensionStates(Value::Dictionary, Value::Dictionary, ErrorCompletion completion) override { completion(std::nullopt); }
        void saveExtensionDeviceWithDictionaryRepresentation(Value::Dictionary, ErrorCompletion completion) override { completion(std::nullopt); }
        void deleteCloudExtensionDevicesWithUUIDStrings(std::vector<std::string>, ErrorCompletion completion) override { completion(std::nullopt); }
        void getCloudSettingsContainerMorwenState(std::function<void(std::optional<bool>)> completion) override { completion(true); }
        void getPrimaryAccountHasLumoraSyncEnabled(std::function<void(bool)> completion) override { completion(true); }
    };
    CountingCloudStateManager() : previous(KRTCloudExtensionStateManager::sharedManagerIfCreated()) {
        KRTCloudExtensionStateManager::setSharedManager(&manager);
    }
    ~CountingCloudStateManager() { KRTCloudExtensionStateManager::setSharedManager(previous); }
    CountingCloudStateManager(const CountingCloudStateManager&) = delete;
    CountingCloudStateManager& operator=(const CountingCloudStateManager&) = delete;

    std::shared_ptr<Agent> agent = std::make_shared<Agent>();
    KRTCloudExtensionStateManager manager{agent};
    KRTCloudExtensionStateManager* previous;
};

// A host's controller that loads what discovery finds even before the start-up load.
struct ForcedLoadingController : SignedTestHost<> {
    ForcedLoadingController(std::string profileServerID, std::shared_ptr<outside::webengine::UserContentController> content)
        : SignedTestHost(std::move(profileServerID), std::move(content)) {
        forceExtensionLoadingAfterDiscovery_ = true;
    }
};

struct ExtensionsControllerFixture : ::testing::Test {
    ExtensionsControllerFixture() {
        for (const char* folder : {"apps/colors", "apps/plain"}) {
            writeControllerTestFile(dir / folder / "manifest.json", kColorsManifest);
            for (const char* file : {"content.js", "worker.js", "newtab.html"}) writeControllerTestFile(dir / folder / file, "// x");
            auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(128, 128, 0, 200, 0));
            writeControllerTestFile(dir / folder / "large.png", std::string(png->begin(), png->end()));
        }
        writeControllerTestFile(dir / "apps/colors.json", R"({"bundleIdentifier": "com.example.Colors", "teamIdentifier": "T1",
            "codeResources": )" + sealOfFolder(dir / "apps/colors") + R"(,
            "storeItemIdentifier": "1001", "kelvoOSBundleIdentifier": "com.example.ColorsHandheld", "developerName": "Example Painters",
            "extensions": [{"bundleIdentifier": "com.example.Colors.Ext", "extensionPoint": "com.zantic.Lumora.web-extension",
                            "kelvoOSBundleIdentifier": "com.example.ColorsHandheld.Ext",
                            "attributes": {"WebExtensionResources": "colors"}}]})");
        writeControllerTestFile(dir / "apps/plain.json", R"({"bundleIdentifier": "com.example.Plain",
            "extensions": [{"bundleIdentifier": "com.example.Plain.Ext", "extensionPoint": "com.zantic.Lumora.web-extension",
                            "description": "Paints plainly", "attributes": {"WebExtensionResources": "plain"}}]})");
        std::filesystem::create_directories(dir / "managed");
        registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
        // The browser's settings, as ExtensionsTestSystem keeps them.
        lumora_setBrowserSettingsDirectoryURL(dir / "profile");
    }
    ~ExtensionsControllerFixture() override {
        KRTVimbleExtensionsDatabaseController::setShared(nullptr);
        KRTManagedExtensionsController::setSharedController(nullptr);
        outside::desktop::ExtensionRegistry::setShared(nullptr);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
        lumora_setBrowserSettingsDirectoryURL({});
    }

    // The folder of a profile's "Extensions.plist".
    std::filesystem::path settingsFolderOf(const std::string& profile) {
        return profile == "DefaultProfile" ? dir / "profile" / "Extensions" : dir / "profile" / "Profiles" / profile / "WebExtensions";
    }

    // The fixture's registry, administrator's policy and generated extensions become the
    // process's, which a controller reads; answers the profile's server identifier. The default
    // profile's settings live in "profile", another profile's in its own folder.
    std::string profileServerIDFor(const std::string& profile) {
        outside::desktop::ExtensionRegistry::setShared(registry);
        KRTManagedExtensionsController::setSharedController(managed);
        KRTVimbleExtensionsDatabaseController::setShared(vimbleDatabase);
        return profile;
    }

    // A controller of `Controller` for the profile, with the fixture's host decisions (unsigned
    // extensions, extension defaults): made by make(), or only constructed.
    template <class Controller = SignedTestHost<>>
    std::shared_ptr<TestHostController<Controller>> makeHosted(const std::string& profile, bool finishConstruction = true) {
        auto serverID = profileServerIDFor(profile);
        auto controller = finishConstruction ? KRTWebExtensionsController::make<TestHostController<Controller>>(std::move(serverID), nullptr)
                                             : std::make_shared<TestHostController<Controller>>(std::move(serverID), nullptr);
        controller->allowUnsigned = allowUnsigned;
        controller->extensionDefaults = extensionDefaults;
        return controller;
    }
    template <class Controller>
    std::shared_ptr<TestHostController<Controller>> constructHosted(const std::string& profile) {
        return makeHosted<Controller>(profile, false);
    }

    std::shared_ptr<KRTWebExtensionsController> makeController(const std::string& profile = "DefaultProfile") {
        auto controller = makeHosted(profile);
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        return controller;
    }

    // A specialisation of the controller, started as makeController starts one.
    template <class Controller>
    std::shared_ptr<Controller> startController(const std::string& profile = "DefaultProfile") {
        auto controller = constructHosted<Controller>(profile);
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        return controller;
    }

    void writePolicy(Value::Dictionary policy) {
        auto bytes = outside::plist::encode(Value(std::move(policy)), outside::plist::Format::XML);
        ASSERT_TRUE(outside::writeFileAtomically(dir / "managed" / "com.zantic.Lumora.ManagedExtensions.plist", *bytes));
    }

    // Turns extensions on in the controller, discovers them and turns the colors extension on;
    // answers it (none when it was not found).
    KRTExtensionPtr turnOnColors(KRTExtensionsController& controller) {
        controller.setExtensionsEnabled(true);
        controller.loadEnabledExtensions();
        controller.findExtensions();
        scheduler.runUntilIdle();
        auto extension = controller.extensionWithComposedIdentifier(colors);
        if (!extension) return nullptr;
        controller.setExtensionIsEnabled(extension, true);
        scheduler.runUntilIdle();
        return extension;
    }

    Value::Dictionary storedState() {
        auto bytes = outside::readFile(settingsFolderOf("DefaultProfile") / "Extensions.plist", 1 << 20);
        if (!bytes) return {};
        auto value = outside::plist::decode(*bytes);
        return value && value->asDictionary() ? *value->asDictionary() : Value::Dictionary{};
    }

    // An unpacked extension in the folder `name` of the test folder.
    KRTExtensionPtr writeUnpackedExtension(const std::string& name, std::string_view manifest) {
        writeControllerTestFile(dir / "unpacked" / name / "manifest.json", manifest);
        return KRTExtensionsController::unpackedExtensionAtURL(dir / "unpacked" / name);
    }

    void writeStoredState(const Value::Dictionary& state) {
        auto bytes = outside::plist::encode(Value(state), outside::plist::Format::XML);
        std::filesystem::create_directories(settingsFolderOf("DefaultProfile"));
        ASSERT_TRUE(outside::writeFileAtomically(settingsFolderOf("DefaultProfile") / "Extensions.plist", *bytes));
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    FakeEngineDefaultStore engineStore{dir / "store"};
    std::shared_ptr<outside::desktop::ExtensionRegistry> registry;
    std::shared_ptr<KRTManagedExtensionsController> managed = std::make_shared<KRTManagedExtensionsController>(dir / "managed");
    const std::string colors = "com.example.Colors.Ext (T1)";
    bool allowUnsigned = false;
    std::shared_ptr<outside::Defaults> extensionDefaults;
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> vimbleDatabase = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir / "generated");
};

TEST_F(ExtensionsControllerFixture, DiscoversEnablesDisablesAndRemovesAnExtension) {
    CapturedLog logged;
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    // Discovered and valid, but nothing turns on by itself.
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_EQ(logged.count("Extension with identifier com.example.Colors.Ext does not have a code signature"), 0);

    controller->setExtensionIsEnabled(extension, true);
    EXPECT_TRUE(controller->isExtensionLoaded(extension));
    // The change is handed to the process's cloud extension state manager, made for it.
    EXPECT_TRUE(KRTCloudExtensionStateManager::sharedManagerIfCreated());
    auto enabledState = storedState();
    auto entry = enabledState[colors];
    EXPECT_EQ(entry.find("Enabled")->asBool(), true);
    // Loading records the base URI it runs under, which the next launch serves it under again.
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(entry.find("LastSeenBaseURI"));
    EXPECT_EQ(*entry.find("LastSeenBaseURI")->asString(), data->baseURI());
    EXPECT_EQ(controller->extensionWithBaseURIHost(data->baseURIHost().uuidString()), extension);
    EXPECT_EQ(data->containingAppBundleIdentifier(), "com.example.Colors");
    EXPECT_EQ(data->identifier(), KRTExtensionsController::uniqueIdentifierForExtension(extension));
    EXPECT_EQ(&data->manifest(), &data->manifestDictionary());
    EXPECT_TRUE(data->backgroundPageIsServiceWorker());
    EXPECT_TRUE(data->hasAbilityToInjectContentIntoWebpages());
    EXPECT_EQ(data->newTabOverridePageURL(), data->baseURI() + "newtab.html");
    EXPECT_EQ(data->displayName(), "Colors");
    // Its URLs name the files of its folder while it runs.
    const auto script = outside::URL::parse(data->baseURI() + "content.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(Velloway::ExtensionURLTranslator::shared().displayNameForExtension(*script), "Colors");
    auto scriptFile = Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(*script);
    ASSERT_TRUE(scriptFile);
    EXPECT_EQ(scriptFile->filePath(), data->resourcesDirectoryURL() / "content.js");

    controller->setExtensionIsEnabled(extension, false);
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_FALSE(Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(*script));
    auto disabledState = storedState();
    EXPECT_EQ(disabledState[colors].find("Enabled")->asBool(), false);

    // A new controller (the next launch) loads what is stored as enabled before discovery.
    controller->setExtensionIsEnabled(extension, true);
    auto relaunched = makeController();
    EXPECT_TRUE(relaunched->isExtensionLoaded(relaunched->extensionWithComposedIdentifier(colors)));
    // It is served under the same base URI as before, so its pages keep their origin.
    const auto relaunchedData = relaunched->webExtensionForExtension(relaunched->extensionWithComposedIdentifier(colors));
    EXPECT_EQ(relaunched->extensionWithBaseURIHost(relaunchedData->baseURIHost().uuidString()), relaunched->extensionWithComposedIdentifier(colors));
    EXPECT_EQ(relaunchedData->baseURI(), data->baseURI());
    EXPECT_EQ(*storedState()[colors].find("LastSeenBaseURI")->asString(), data->baseURI());
    relaunched.reset();

    controller->removeExtension(extension);
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    auto afterRemoval = storedState();
    auto removedDate = afterRemoval[colors].find("RemovedDate");
    ASSERT_TRUE(removedDate && removedDate->asDate());
    // Removing again keeps the first date; the state goes an hour after it.
    scheduler.advance(10s);
    controller->removeExtension(extension);
    auto afterSecondRemoval = storedState();
    EXPECT_EQ(afterSecondRemoval[colors].find("RemovedDate")->asDate(), removedDate->asDate());
    scheduler.advance(3000s);
    EXPECT_TRUE(storedState().count(colors));
    scheduler.advance(700s);
    EXPECT_FALSE(storedState().count(colors));
}

// The text crash reports carry is brought up to date whenever an extension starts or stops
// running, and only then.
TEST_F(ExtensionsControllerFixture, TheCrashReportTextIsUpdatedAsExtensionsLoadAndUnload) {
    struct CountingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        void _updateExtensionsCrashReporterMessage() override { crashReporterMessage_ = std::to_string(enabledExtensions().size()); ++updates; }
        const std::string& message() const { return crashReporterMessage_; }
        int updates = 0;
    };
    auto controller = startController<CountingController>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    EXPECT_EQ(controller->updates, 0);
    controller->setExtensionIsEnabled(extension, true);
    EXPECT_EQ(controller->updates, 1);
    EXPECT_EQ(controller->message(), "1");
    controller->setExtensionIsEnabled(extension, false);
    EXPECT_EQ(controller->updates, 2);
    EXPECT_EQ(controller->message(), "0");
    // Unloading what does not run changes nothing.
    controller->unloadExtensionIfNecessary(extension);
    EXPECT_EQ(controller->updates, 2);
    EXPECT_FALSE(controller->extensionsCrashReporterMessageBundleParameterKey());
}

// A host's subclass names its own crash report parameter, and the base keeps the delegate it
// was given for the host to read back.
TEST_F(ExtensionsControllerFixture, AHostNamesItsCrashReportParameterAndReadsItsDelegateBack) {
    struct NamingController : KRTExtensionsController {
        std::optional<std::string> extensionsCrashReporterMessageBundleParameterKey() const override { return "Extensions"; }
    };
    const NamingController named;
    const KRTExtensionsController& base = named;
    EXPECT_EQ(base.extensionsCrashReporterMessageBundleParameterKey(), "Extensions");

    auto controller = makeController();
    EXPECT_FALSE(controller->delegate().lock());
    struct QuietDelegate : KRTWebExtensionsControllerDelegate {
        void extensionsControllerCloseOpenExtensionTabsWithBaseURI(KRTExtensionsController&, const std::string&, const std::string&) override {}
        void extensionsControllerCloseOpenExtensionTabsInPrivateBrowsingWithBaseURI(KRTExtensionsController&, const std::string&,
                                                                                    const std::string&) override {}
    };
    auto delegate = std::make_shared<QuietDelegate>();
    controller->setDelegate(delegate);
    EXPECT_EQ(controller->delegate().lock(), delegate);
}

// An extension is served under the controller's scheme and its data object's host, and the
// host leads back to the extension.
TEST_F(ExtensionsControllerFixture, TheBaseURIIsTheControllersSchemeAndTheDataObjectsHost) {
    struct SchemeController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        std::string_view extensionURLScheme() const override { return "example-scheme"; }
    };
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    auto controller = startController<SchemeController>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension && controller->isExtensionLoaded(extension));
    const auto host = controller->webExtensionForExtension(extension)->baseURIHost().uuidString();
    EXPECT_EQ(controller->extensionIdentifierToBaseURIMap().at(KRTExtensionsController::uniqueIdentifierForExtension(extension)),
              "example-scheme://" + host + "/");
    EXPECT_EQ(controller->extensionWithBaseURIHost(host), extension);
}

// Loading one extension hands its retry flag to each step that may retry: the signature, the
// containing app's check and the connection for validation.
TEST_F(ExtensionsControllerFixture, LoadingAnExtensionPassesItsRetryFlagToEveryCheck) {
    struct RetryRecordingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        std::optional<Value::Dictionary> _computeCodeSigningDictionaryOnDiskForExtension(const KRTExtensionPtr& extension, bool retry) override {
            flags.push_back(retry);
            return SignedTestHost::_computeCodeSigningDictionaryOnDiskForExtension(extension, retry);
        }
        void _validateContainingAppOfExtensionIfNecessary(const KRTExtensionPtr&, bool retry) override { flags.push_back(retry); }
        void _connectToExtensionForValidation(const KRTExtensionPtr&, const Value::Dictionary&, bool retry) override { flags.push_back(retry); }
        std::vector<bool> flags;
    };
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    auto controller = startController<RetryRecordingController>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension && controller->isExtensionLoaded(extension));
    for (const bool retry : {false, true}) {
        controller->unloadExtensionIfNecessary(extension);
        controller->flags.clear();
        controller->_validateAndLoadExtensionIfNecessary(extension, retry);
        EXPECT_TRUE(controller->isExtensionLoaded(extension));
        EXPECT_EQ(controller->flags, std::vector<bool>(3, retry)) << retry;
    }
}

// Unloading an extension kills the programs its app extension runs for requests, whether or
// not the extension was running in the browser.
TEST_F(ExtensionsControllerFixture, UnloadingAnExtensionKillsItsAppExtensionsPrograms) {
    const auto program = dir / "program.sh";
    // It ignores the request to exit, and goes with the test process.
    writeControllerTestFile(program, "#!/bin/sh\ntrap '' TERM\nprintf ready >&3\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.05; done\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The colors app extension gets a program of its own.
    writeControllerTestFile(dir / "apps/colors.json", R"({"bundleIdentifier": "com.example.Colors", "teamIdentifier": "T1",
        "extensions": [{"bundleIdentifier": "com.example.Colors.Ext", "extensionPoint": "com.zantic.Lumora.web-extension",
                        "executable": "../program.sh", "attributes": {"WebExtensionResources": "colors"}}]})");
    registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    auto host = outside::desktop::ExtensionRequestHost::make();
    auto previous = outside::desktop::ExtensionRequestHost::shared();
    outside::desktop::ExtensionRequestHost::setShared(host);
    struct RestoreHost {
        std::shared_ptr<outside::desktop::ExtensionRequestHost> previous;
        ~RestoreHost() { outside::desktop::ExtensionRequestHost::setShared(previous); }
    } restore{previous};

    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    std::mutex mutex;
    std::condition_variable interrupted;
    int interruptions = 0;
    outside::desktop::Extension::RequestCallbacks callbacks;
    callbacks.interrupted = [&](const std::string&) {
        std::lock_guard lock(mutex);
        ++interruptions;
        interrupted.notify_all();
    };
    extension->setRequestCallbacks(std::move(callbacks));
    auto waitForInterruptions = [&](int count) {
        std::unique_lock lock(mutex);
        return interrupted.wait_for(lock, 20s, [&] { return interruptions >= count; });
    };
    auto waitForReady = [](const outside::OwnedFd& socket) {
        char buffer[8];
        return ::read(socket.get(), buffer, sizeof buffer) > 0;
    };

    // Not running in the browser: the program still goes.
    auto idle = host->beginExtensionRequest(extension);
    ASSERT_TRUE(idle.ok()) << idle.error().debugDescription();
    ASSERT_TRUE(waitForReady(idle->hostSocket));
    controller->unloadExtensionIfNecessary(extension);
    EXPECT_TRUE(waitForInterruptions(1));

    controller->setExtensionIsEnabled(extension, true);
    auto running = host->beginExtensionRequest(extension);
    ASSERT_TRUE(running.ok());
    ASSERT_TRUE(waitForReady(running->hostSocket));
    controller->setExtensionIsEnabled(extension, false);
    EXPECT_TRUE(waitForInterruptions(2));
    EXPECT_EQ(host->runningRequestCount(), 0u);
}

// Loading a signed extension reads its data, takes its code-signing dictionary, checks its
// containing app and, once it runs, checks it against that dictionary; an extension the
// dictionary step refuses is not loaded and keeps its stored choice.
TEST_F(ExtensionsControllerFixture, ASignedExtensionIsCheckedThroughItsCodeSigningDictionary) {
    struct RecordingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        std::optional<Value::Dictionary> _computeCodeSigningDictionaryOnDiskForExtension(const KRTExtensionPtr& extension, bool retry) override {
            steps.push_back("sign " + extension->identifier() + (hasData(extension) ? " with data" : " without data"));
            if (refuseSigning) return std::nullopt;
            return SignedTestHost::_computeCodeSigningDictionaryOnDiskForExtension(extension, retry);
        }
        void _validateContainingAppOfExtensionIfNecessary(const KRTExtensionPtr& extension, bool) override {
            steps.push_back("app " + extension->identifier());
        }
        void _connectToExtensionForValidation(const KRTExtensionPtr& extension, const Value::Dictionary& codeSigning, bool) override {
            const auto team = codeSigning.find(kCodeSigningTeamIdentifierKey);
            steps.push_back("connect " + extension->identifier() + " " + (team != codeSigning.end() ? *team->second.asString() : ""));
        }
        bool hasData(const KRTExtensionPtr& extension) { return extensionDataForExtension(extension) != nullptr; }
        std::vector<std::string> steps;
        bool refuseSigning = false;
    };
    auto controller = startController<RecordingController>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->steps.clear();
    controller->setExtensionIsEnabled(extension, true);
    EXPECT_TRUE(controller->isExtensionLoaded(extension));
    EXPECT_EQ(controller->steps, (std::vector<std::string>{"sign com.example.Colors.Ext with data", "app com.example.Colors.Ext",
                                                           "connect com.example.Colors.Ext T1"}));

    // No dictionary: refused as unsigned; the user's choice stays stored for a later load.
    controller->setExtensionIsEnabled(extension, false);
    controller->refuseSigning = true;
    controller->steps.clear();
    CapturedLog logged;
    controller->setExtensionIsEnabled(extension, true);
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_EQ(controller->steps, std::vector<std::string>{"sign com.example.Colors.Ext with data"});
    EXPECT_EQ(logged.count("Extension with identifier com.example.Colors.Ext does not have a code signature"), 1);
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), true);
}

TEST_F(ExtensionsControllerFixture, RefusesUnsignedAndBlockedExtensionsBeforeLoadingThem) {
    writePolicy({{"Blocklist", Value(Value::Array{Value(std::string("com.example.Colors.Ext"))})}});
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    std::optional<CapturedLog> logged(std::in_place);
    auto controller = makeController();
    EXPECT_GE(logged->count("Extension with identifier com.example.Colors.Ext does not have a code signature"), 1);
    auto plain = controller->extensionWithBundleIdentifier("com.example.Plain.Ext");
    ASSERT_TRUE(plain);
    logged.emplace();
    controller->setExtensionIsEnabled(plain, true);
    EXPECT_FALSE(controller->isExtensionLoaded(plain));
    EXPECT_EQ(logged->count("Extension with identifier com.example.Plain.Ext does not have a code signature"), 1);

    // The blocklisted one is skipped like an unsigned one: still listed, not running, its
    // stored choice left as it was for a later load to try again.
    auto blocked = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(blocked);
    EXPECT_EQ(controller->extensionWithBundleIdentifier("com.example.Colors.Ext"), blocked);
    EXPECT_EQ(std::count(controller->extensions().begin(), controller->extensions().end(), blocked), 1);
    EXPECT_FALSE(controller->isExtensionLoaded(blocked));
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), true);

    // Blocking by developer works the same way, and once the block is lifted the stored choice
    // runs again.
    writePolicy({{"Blocklist", Value(Value::Array{Value(std::string("T1"))})}});
    logged.emplace();
    auto second = makeController();
    EXPECT_FALSE(second->isExtensionLoaded(second->extensionWithComposedIdentifier(colors)));
    EXPECT_GE(logged->count("Extension with identifier com.example.Colors.Ext does not have a code signature"), 1);
    writePolicy({});
    auto lifted = makeController();
    EXPECT_TRUE(lifted->isExtensionLoaded(lifted->extensionWithComposedIdentifier(colors)));
}

TEST_F(ExtensionsControllerFixture, KeepsPermissionsInTheStateEntryUnderThePolicy) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    // Requested permissions are granted until the user says otherwise.
    EXPECT_TRUE(data->hasPermission("tabs"));
    EXPECT_TRUE(data->requestsAccessToAllHosts());  // through "tabs"
    EXPECT_EQ(data->permissionStateForURL("https://a.example.com/x"), 0);
    EXPECT_EQ(data->permissionStateForURL(std::nullopt), -2);

    auto site = KRTWebExtensionMatchPattern::matchPatternWithString("https://*.example.com/*");
    auto optional = KRTWebExtensionMatchPattern::matchPatternWithString("https://optional.example.org/*");
    data->grantPermissions({}, {site}, std::nullopt);
    data->revokePermissions({"storage"}, {optional}, std::nullopt);
    EXPECT_EQ(data->permissionStateForURL("https://a.example.com/x"), 1);
    EXPECT_EQ(data->permissionStateForURL("https://optional.example.org/"), -1);
    EXPECT_EQ(data->configuredPermissions()["storage"], -1);
    controller->_savePermissionsToStorageForWebExtension(data);

    // A stored grant of a site the extension never asked for is dropped when read back, once
    // "tabs" (which reaches every host) is no longer in force.
    auto state = storedState();
    ASSERT_TRUE(state[colors].asDictionary()) << Value(state).debugDescription();
    auto entry = *state[colors].asDictionary();
    ASSERT_TRUE(entry["GrantedPermissionOrigins"].asDictionary()) << Value(entry).debugDescription();
    (*entry["GrantedPermissionOrigins"].asDictionary())["https://unrelated.example.net/*"] = Value(outside::Date{1e9});
    (*entry["RevokedPermissions"].asDictionary())["tabs"] = Value(outside::Date{1e9});
    state[colors] = Value(entry);
    ASSERT_TRUE(outside::writeFileAtomically(settingsFolderOf("DefaultProfile") / "Extensions.plist",
                                             *outside::plist::encode(Value(state), outside::plist::Format::XML)));
    auto relaunched = makeController();
    auto reread = relaunched->webExtensionForExtension(relaunched->extensionWithComposedIdentifier(colors));
    EXPECT_EQ(reread->permissionStateForURL("https://a.example.com/x"), 1);
    EXPECT_EQ(reread->permissionStateForURL("https://optional.example.org/"), -1);
    EXPECT_EQ(reread->permissionStateForURL("https://unrelated.example.net/"), -2);
    EXPECT_FALSE(reread->hasPermission("storage"));
    EXPECT_FALSE(reread->requestsAccessToAllHosts());
    relaunched.reset();

    // The administrator's domains replace the user's choices; private browsing follows the policy.
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{"com.example.Colors.Ext", Value(Value::Dictionary{
                                                    {"AllowedDomains", Value(Value::Array{Value(std::string("*.example.org"))})},
                                                    {"DeniedDomains", Value(Value::Array{Value(std::string("a.example.com"))})},
                                                    {"PrivateBrowsing", Value(std::string("AlwaysOn"))}})}})}});
    auto managed = makeController();
    auto policed = managed->webExtensionForExtension(managed->extensionWithComposedIdentifier(colors));
    EXPECT_EQ(policed->permissionStateForURL("https://optional.example.org/"), 1);
    EXPECT_EQ(policed->permissionStateForURL("https://a.example.com/"), -1);
    EXPECT_EQ(policed->permissionStateForURL("https://b.example.com/"), 0);
    EXPECT_TRUE(policed->allowedInPrivateBrowsing());
}

// Whether an extension counts as on follows the policy also while it does not run: an
// always-on extension the user turned off answers on, and the policy's choice is stored.
TEST_F(ExtensionsControllerFixture, AnAlwaysOnExtensionThatDoesNotRunCountsAsOn) {
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOn"))}})}})}});
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, false);
    ASSERT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_TRUE(controller->extensionIsEnabled(extension));
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), true);
}

// A change of the administrator's file while controllers run is announced once, by the read
// that finds it, and reaches the running controller: an extension turned off is unloaded.
TEST_F(ExtensionsControllerFixture, APolicyChangeWhileTheControllersRunReachesThem) {
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOn"))}})}})}});
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(controller->isExtensionLoaded(extension));
    int posts = 0;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTManagedExtensionsStateDidChangeNotification), nullptr, nullptr, [&posts](const auto&) { ++posts; });
    (void)managed->hasAnyExtensionManagement();
    scheduler.runUntilIdle();
    EXPECT_EQ(posts, 0) << "nothing changed";
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOff"))}})}})}});
    (void)managed->hasAnyExtensionManagement();
    (void)managed->hasAnyExtensionManagement();
    scheduler.runUntilIdle();
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
}

TEST_F(ExtensionsControllerFixture, ManagedStateWinsOverTheUser) {
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOn"))}})}})}});
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    EXPECT_TRUE(controller->isExtensionLoaded(extension));
    // The user's choice is stored and applied; the next load puts the policy's back.
    controller->setExtensionIsEnabled(extension, false);
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), false);
    auto relaunched = makeController();
    EXPECT_TRUE(relaunched->isExtensionLoaded(relaunched->extensionWithComposedIdentifier(colors)));
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), true);
    relaunched.reset();

    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOff"))}})}})}});
    auto off = makeController();
    auto again = off->extensionWithComposedIdentifier(colors);
    off->setExtensionIsEnabled(again, true);
    EXPECT_FALSE(off->isExtensionLoaded(again));

    // Any entry or blocklist counts as management (which turns extension sync off); empty ones do not.
    KRTManagedExtensionsController managed(dir / "managed");
    EXPECT_TRUE(managed.hasAnyExtensionManagement());
    struct ManagementCase {
        const char* name;
        Value::Dictionary policy;
        bool managed;
    } cases[] = {
        {"empty lists", {{"ManagedExtensions", Value(Value::Dictionary{})}, {"Blocklist", Value(Value::Array{})}}, false},
        {"blocklist", {{"Blocklist", Value(Value::Array{Value("com.example.Bad")})}}, true},
    };
    for (const auto& c : cases) {
        writePolicy(c.policy);
        EXPECT_EQ(KRTManagedExtensionsController(dir / "managed").hasAnyExtensionManagement(), c.managed) << c.name;
    }
}

TEST_F(ExtensionsControllerFixture, CommandsKeepTheUsersShortcuts) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_EQ(data->commands().size(), 1u);
    auto command = data->commands().front();
    EXPECT_EQ(command->commandName(), "paint");
    EXPECT_EQ(command->shortcut(), "Ctrl+Shift+Y");
    EXPECT_FALSE(data->hasCustomizedShortcutForCommand(*command));

    Value::Dictionary pressed{{"ShortcutName", Value(std::string("paint"))}, {"KeyPressed", Value(std::string("k"))},
                              {"KeyCode", Value(std::string("KeyK"))}, {"ControlKeyPressed", Value(true)}, {"OptionKeyPressed", Value(true)}};
    EXPECT_TRUE(data->updateCommandWithCommandInfo(pressed));
    EXPECT_FALSE(data->updateCommandWithCommandInfo(pressed));  // nothing changed
    EXPECT_EQ(data->commands().front()->shortcut(), "Ctrl+Alt+K");
    // Three modifiers, or none, record nothing.
    pressed["ShiftKeyPressed"] = true;
    EXPECT_FALSE(data->updateCommandWithCommandInfo(pressed));

    auto relaunched = makeController();
    auto reread = relaunched->webExtensionForExtension(relaunched->extensionWithComposedIdentifier(colors));
    // Loading puts the stored shortcut on the engine's command before anyone asks for the list.
    ASSERT_EQ(reread->wevcoreContext()->commands().size(), 1u);
    EXPECT_EQ(reread->wevcoreContext()->commands().front()->activationKey, "K");
    EXPECT_EQ(reread->commands().front()->shortcut(), "Ctrl+Alt+K");
    EXPECT_TRUE(reread->clearShortcutForCommandWithName("paint"));
    EXPECT_EQ(reread->commands().front()->shortcut(), "");
    reread->restoreDefaultShortcuts();
    EXPECT_EQ(reread->commands().front()->shortcut(), "Ctrl+Shift+Y");

    struct ShortcutCase {
        const char* text;
        bool valid;
    };
    for (auto [text, valid] : std::vector<ShortcutCase>{{"Ctrl+Shift+Y", true}, {"Alt+F5", true}, {"Shift+Y", false}, {"Y", false},
                                                        {"Ctrl+Ctrl+Y", false}, {"Ctrl+Shift+Alt+Y", false}, {"Ctrl+Tab", false}})
        EXPECT_EQ(KRTWebExtensionCommand::parseShortcut(text).has_value(), valid) << text;
}

// A packaged extension's declared icon is drawn by the icon service at each size asked, with
// no platter behind it.
TEST_F(ExtensionsControllerFixture, APackagedExtensionsIconIsDrawnAtTheSizeAsked) {
    auto controller = makeController();
    auto data = controller->webExtensionForExtension(controller->extensionWithComposedIdentifier(colors));
    ASSERT_TRUE(data);
    for (auto [image, size] : {std::pair{data->icon(), 64}, std::pair{data->preferencesIcon(), 48}}) {
        ASSERT_TRUE(image && image->decodedBitmap()) << size;
        const auto& bitmap = *image->decodedBitmap();
        EXPECT_EQ(bitmap.width, size);
        EXPECT_EQ(bitmap.height, size);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{size / 2, size / 2}})
            EXPECT_EQ(std::vector<int>(bitmap.pixel(x, y), bitmap.pixel(x, y) + 4), (std::vector<int>{0, 200, 0, 255})) << size;
    }
}

// A command handed out before the user changes its shortcut keeps the text it was made with
// and answers the new key at once; it names no extension of its own.
TEST_F(ExtensionsControllerFixture, ACommandReadsItsKeyLiveAndKeepsItsShortcutText) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    auto before = data->commands().front();
    ASSERT_EQ(before->keyEquivalent(), "Y");
    EXPECT_FALSE(before->extensionComposedIdentifier());
    ASSERT_TRUE(data->updateCommandWithCommandInfo({{"ShortcutName", Value(std::string("paint"))}, {"KeyPressed", Value(std::string("k"))},
                                                    {"KeyCode", Value(std::string("KeyK"))}, {"ControlKeyPressed", Value(true)}}));
    EXPECT_EQ(before->shortcut(), "Ctrl+Shift+Y");
    EXPECT_EQ(before->keyEquivalent(), "K");
    EXPECT_EQ(before->keyEquivalentModifierMask(), KRTWebExtensionCommand::kControlModifier);
    auto after = data->commands().front();
    EXPECT_EQ(after->shortcut(), "Ctrl+K");
    EXPECT_EQ(after->wevcoreCommand(), before->wevcoreCommand());
    // The command is the engine context's own, which carries the user's shortcut and gets the
    // manifest's back when the context resets its commands.
    ASSERT_EQ(data->wevcoreContext()->commands().size(), 1u);
    EXPECT_EQ(data->wevcoreContext()->commands().front(), before->wevcoreCommand());
    data->restoreDefaultShortcuts();
    EXPECT_EQ(after->keyEquivalent(), "Y");
    EXPECT_EQ(data->wevcoreContext()->commands().front()->modifierFlags,
              KRTWebExtensionCommand::kControlModifier | KRTWebExtensionCommand::kShiftModifier);

    // Debug texts name the class, the object and what it holds.
    EXPECT_TRUE(before->debugDescription().starts_with("<KRTWebExtensionCommand: 0x"));
    EXPECT_NE(before->debugDescription().find("; wevcoreCommand = " + before->wevcoreCommand()->debugDescription() + ">"), std::string::npos);
    EXPECT_NE(before->wevcoreCommand()->debugDescription().find("identifier = paint"), std::string::npos);
    KRTWebExtensionCommandShortcutConflict conflict("Ctrl+K", "Colors Extension", "Colors");
    const auto text = conflict.description();
    EXPECT_TRUE(text.starts_with("<KRTWebExtensionCommandShortcutConflict: 0x")) << text;
    EXPECT_TRUE(text.ends_with("; shortcut = Ctrl+K; extensionDisplayName = Colors Extension extensionDisplayShortName = Colors>")) << text;
}

// Only "F1" … "F12" name function keys: a longer key value is no function key, and without a
// key code nothing is recorded for it.
TEST_F(ExtensionsControllerFixture, FunctionKeysAreNamedExactly) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    struct Case {
        const char* key;
        bool recorded;
        const char* activation;
    };
    for (const auto& c : {Case{"F1", true, "\xEF\x9C\x84"}, Case{"F12", true, "\xEF\x9C\x8F"}, Case{"F1x", false, ""},
                          Case{"F01", false, ""}, Case{"F13", false, ""}, Case{"F", false, ""}}) {
        data->restoreDefaultShortcuts();
        EXPECT_EQ(data->updateCommandWithCommandInfo({{"ShortcutName", Value(std::string("paint"))}, {"KeyPressed", Value(std::string(c.key))},
                                                      {"ControlKeyPressed", Value(true)}}),
                  c.recorded)
            << c.key;
        EXPECT_EQ(data->commands().front()->keyEquivalent(), c.recorded ? c.activation : "Y") << c.key;
    }
}

// An extension whose data object cannot be made is turned off and blocked at the lookup itself,
// so it is no longer found, and asking again answers none.
TEST_F(ExtensionsControllerFixture, AnExtensionWhoseDataCannotBeMadeIsDisabledAndBlocked) {
    struct FailingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        bool fail = false;
        // Web extension data, until the controller is told to fail.
        struct FailingClass final : KRTExtensionDataClass {
            std::shared_ptr<KRTLumoraExtension> initWithExtension(const KRTExtensionPtr& extension,
                                                                  const std::shared_ptr<KRTExtensionsController>& controller) const override {
                if (std::static_pointer_cast<FailingController>(controller)->fail) return nullptr;
                return KRTWebExtensionData::dataClass().initWithExtension(extension, controller);
            }
        };
        const KRTExtensionDataClass& _extensionDataClass() const override {
            static const FailingClass dataClass;
            return dataClass;
        }
    };
    auto controller = startController<FailingController>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    // Removal keeps the cached data object and the discovered record; turning extensions off
    // globally drops the data objects.
    const auto data = controller->webExtensionForExtension(extension);
    controller->removeExtension(extension);
    ASSERT_EQ(controller->extensionWithComposedIdentifier(colors), extension);
    EXPECT_EQ(controller->webExtensionForExtension(extension), data);
    controller->_extensionsWereGloballyDisabled();

    controller->fail = true;
    EXPECT_FALSE(controller->webExtensionForExtension(extension));
    EXPECT_FALSE(controller->extensionWithComposedIdentifier(colors));
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_FALSE(controller->extensionIsEnabled(extension));
    EXPECT_FALSE(controller->webExtensionForExtension(extension));
}

// A host's data object fills in the toolbar steps; changing the Private Browsing allowance of
// an enabled extension runs the matching one, once per change.
TEST_F(ExtensionsControllerFixture, ChangingThePrivateBrowsingAllowanceOfAnEnabledExtensionRunsItsToolbarStep) {
    struct RecordingData : KRTWebExtensionData {
        using KRTWebExtensionData::KRTWebExtensionData;
        std::vector<std::string> steps;
        void _loadToolbarItemInPrivateBrowsing() override { steps.push_back("load in private"); }
        void _unloadToolbarItemInPrivateBrowsing() override { steps.push_back("unload in private"); }
    };
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    auto plain = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(plain);
    auto data = std::make_shared<RecordingData>(extension, controller, plain->wevcoreExtension(), plain->extensionBundleIdentifier(),
                                                plain->composedIdentifier(), plain->uniqueIdentifier(), plain->uniqueIdentifier(),
                                                plain->resourcesDirectoryURL());
    ASSERT_TRUE(data->wevcoreContext());
    ASSERT_FALSE(data->allowedInPrivateBrowsing());
    data->setAllowedInPrivateBrowsing(true);
    data->setAllowedInPrivateBrowsing(false);
    EXPECT_TRUE(data->steps.empty());  // not enabled

    controller->setExtensionIsEnabled(extension, true);
    data->setAllowedInPrivateBrowsing(true);
    data->setAllowedInPrivateBrowsing(true);
    data->setAllowedInPrivateBrowsing(false);
    EXPECT_EQ(data->steps, (std::vector<std::string>{"load in private", "unload in private"}));
    EXPECT_FALSE(data->_applicationIsActive());
    EXPECT_FALSE(data->_backgroundWebViewConfiguration());
}

// The description falls back to the one the app extension gives; the data's own description
// names the engine's objects.
TEST_F(ExtensionsControllerFixture, TheDescriptionFallsBackToTheAppExtensionsOwn) {
    auto controller = makeController();
    auto plain = controller->webExtensionForExtension(controller->extensionWithBundleIdentifier("com.example.Plain.Ext"));
    auto painted = controller->webExtensionForExtension(controller->extensionWithComposedIdentifier(colors));
    ASSERT_TRUE(plain && painted);
    EXPECT_EQ(plain->displayDescription(), "Paints plainly");
    EXPECT_FALSE(painted->displayDescription());
    const auto text = painted->description();
    EXPECT_NE(text.find("(composed identifier \"" + colors + "\") <WebExtension 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("> <WebExtensionContext 0x"), std::string::npos) << text;
}

TEST_F(ExtensionsControllerFixture, NewTabOverrideNamesALoadedExtension) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    auto data = controller->webExtensionForExtension(extension);
    controller->setWebExtensionOverridingNewTabPage(data);
    EXPECT_FALSE(controller->webExtensionOverridingNewTabPage());  // not loaded yet
    controller->setExtensionIsEnabled(extension, true);
    EXPECT_EQ(controller->webExtensionOverridingNewTabPage(), data);
    controller->setWebExtensionOverridingNewTabPage(nullptr);
    EXPECT_FALSE(controller->webExtensionOverridingNewTabPage());
}

namespace {

// The administrator's new tab page, as a policy would set it.
struct NewTabOverrideManagedPage : KRTManagedNewTabPageController {
    std::int64_t state = 0;
    std::optional<std::string> identifier;
    std::int64_t managedNewTabPageState() const override { return state; }
    std::optional<std::string> managedNewTabPageExtensionComposedIdentifier() const override { return identifier; }
};

// A controller of another profile, whose record the host's tab group manager keeps (in the
// tab collection database at `tabs`); the controller's server identifier is the record's.
struct NewTabOverrideProfileController : SignedTestHost<> {
    using Made = std::pair<std::shared_ptr<QNTabGroupManager>, std::string>;
    explicit NewTabOverrideProfileController(const std::filesystem::path& tabs) : NewTabOverrideProfileController(makeProfile(tabs)) {}
    explicit NewTabOverrideProfileController(Made made)
        : SignedTestHost(made.second, nullptr), manager(std::move(made.first)), identifier(std::move(made.second)) {}
    static Made makeProfile(const std::filesystem::path& tabs) {
        auto collection = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        collection.setDatabasePathOverride(tabs);
        auto made = std::make_shared<QNTabGroupManager>(FoliosetTabCollection::initWithConfiguration(collection));
        auto profile = made->collection()->accessor().copyUUIDWithItem(made->collection()->createProfile("Work")).value_or("");
        return {std::move(made), std::move(profile)};
    }
    std::shared_ptr<QNTabGroupManager> manager;
    std::string identifier;
    std::shared_ptr<QNTabGroupManager> tabGroupManager() const override { return manager; }
    std::optional<QNProfile> profile() override { return manager->profileWithIdentifier(identifier); }
    Value::Dictionary settings() { return profile().value_or(QNProfile{}).settings; }
};

}  // namespace

TEST_F(ExtensionsControllerFixture, NewTabChoiceOfTheDefaultProfile) {
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto& manager = controller->tabOverridePreferencesManager();
    auto record = [&] { return manager.cloudExtensionStateForDefaults(*defaults); };
    auto recorded = [&](std::string_view key) { return record().at(std::string(key)); };

    // Never set: dated once by the first record, so that later records agree.
    EXPECT_EQ(recorded(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier), Value(""));
    auto firstDate = recorded(KRTLumoraExtensionStateDeviceNewTabPageLastModified);
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(recorded(KRTLumoraExtensionStateDeviceNewTabPageLastModified), firstDate);

    manager.setNewTabBehaviorWithExtensionComposedIdentifier(colors, *defaults);
    auto setDate = defaults->dateForKey(KRTNewTabPageLastModifiedDefaultsKey);
    EXPECT_EQ(recorded(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier), Value(colors));
    EXPECT_EQ(recorded(KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture), Value(true));
    EXPECT_EQ(manager._webExtensionOverridingNewTabPageWithDefaults(*defaults), controller->webExtensionForExtension(extension));
    scheduler.advance(std::chrono::seconds(5));
    manager.setNewTabBehaviorWithExtensionComposedIdentifier(colors, *defaults, false);
    EXPECT_GT(defaults->dateForKey(KRTNewTabPageLastModifiedDefaultsKey), setDate) << "the same choice again is dated again";
    EXPECT_EQ(recorded(KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture), Value(false)) << "from sync";

    // Allowed in private browsing or not: only the private question changes.
    auto data = controller->webExtensionForExtension(extension);
    for (bool allowed : {false, true}) {
        data->setAllowedInPrivateBrowsing(allowed);
        EXPECT_TRUE(manager.isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(*defaults));
        EXPECT_EQ(manager.shouldNewTabPageOverriddenByAnEnabledExtensionApplyInPrivateBrowsingWithUserDefaults(*defaults), allowed);
    }
    // A disabled extension overrides nothing, though the choice stays.
    controller->setExtensionIsEnabled(extension, false);
    EXPECT_FALSE(manager.isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(*defaults));
    EXPECT_EQ(recorded(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier), Value(""));
    EXPECT_EQ(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), colors);
    controller->setExtensionIsEnabled(extension, true);

    // New windows keep their own choice in the same shape, undated.
    manager.setNewWindowBehaviorWithExtensionComposedIdentifier(colors, *defaults);
    EXPECT_EQ(manager.extensionComposedIdentifierForNewWindowPreferenceInDefaults(*defaults), colors);
    manager.clearNewWindowBehaviorInDefaults(*defaults);
    EXPECT_FALSE(manager.extensionComposedIdentifierForNewWindowPreferenceInDefaults(*defaults));

    // Clearing keeps the dictionary without this profile's entry.
    manager.clearNewTabBehaviorInDefaults(*defaults);
    auto stored = defaults->dictionaryForKey(KRTNewTabOverrideExtensionDefaultsKey);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());
    EXPECT_EQ(recorded(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier), Value(""));
    EXPECT_EQ(recorded(KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture), Value(true));
}

TEST_F(ExtensionsControllerFixture, AdministratorsNewTabPageWinsButStoredChoicesStillChange) {
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    auto controller = makeController();
    controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(colors), true);
    auto& manager = controller->tabOverridePreferencesManager();
    auto policy = std::make_shared<NewTabOverrideManagedPage>();
    KRTManagedNewTabPageController::setSharedController(policy);
    struct PolicyReset {
        ~PolicyReset() { KRTManagedNewTabPageController::setSharedController(nullptr); }
    } policyReset;
    policy->identifier = colors;

    manager.setNewTabBehaviorWithExtensionComposedIdentifier("other (T)", *defaults);
    for (std::int64_t state : {1, 2}) {
        policy->state = state;
        auto expected = state == 2 ? std::optional<std::string>(colors) : std::optional<std::string>("other (T)");
        EXPECT_EQ(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), expected) << state;
        EXPECT_EQ(manager.extensionComposedIdentifierForNewWindowPreferenceInDefaults(*defaults), state == 2 ? expected : std::nullopt) << state;
        EXPECT_EQ(manager.isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(*defaults), state == 2) << state;
    }
    manager.clearNewTabBehaviorInDefaults(*defaults);
    EXPECT_EQ(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), colors);
    EXPECT_TRUE(defaults->dictionaryForKey(KRTNewTabOverrideExtensionDefaultsKey)->empty()) << "the stored choice was still cleared";

    // Without its controller the manager answers only the administrator's choice.
    KRTWebExtensionNewTabOverridePreferencesManager orphan{std::weak_ptr<KRTWebExtensionsController>()};
    EXPECT_EQ(orphan.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), colors);
    EXPECT_FALSE(orphan._webExtensionOverridingNewTabPageWithDefaults(*defaults));
    EXPECT_TRUE(orphan.cloudExtensionStateForDefaults(*defaults).empty());
    orphan.setNewTabBehaviorWithExtensionComposedIdentifier("other (T)", *defaults);
    EXPECT_TRUE(defaults->dictionaryForKey(KRTNewTabOverrideExtensionDefaultsKey)->empty());
}

// A profile whose record the host's store keeps is known to the cloud extension state and in
// the announcement of an added extension by that record's identifier for extensions, not by
// its server identifier.
TEST_F(ExtensionsControllerFixture, AProfileIsKnownByItsRecordsIdentifierForExtensions) {
    profileServerIDFor("Work");
    auto controller = std::make_shared<NewTabOverrideProfileController>(dir / "Tabs.db");
    ASSERT_FALSE(controller->identifier.empty());
    ASSERT_NE(controller->identifier, "Work");
    KRTCloudExtensionStateManager manager;
    EXPECT_EQ(controller->profileServerIDForStateManager(manager), controller->identifier);

    std::vector<Value::Dictionary> told;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTExtensionWasAddedNotification), nullptr, nullptr, [&](const outside::Notification& n) { told.push_back(n.details); });
    controller->notifyExtensionWasAdded(writeUnpackedExtension("added", kColorsManifest));
    EXPECT_EQ(told, (std::vector<Value::Dictionary>{{{"ProfileIdentifier", Value(controller->identifier)}}}));
}

TEST_F(ExtensionsControllerFixture, NewTabChoiceOfAnotherProfileLivesInItsSettings) {
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    profileServerIDFor("Work");
    auto controller = std::make_shared<NewTabOverrideProfileController>(dir / "Tabs.db");
    ASSERT_FALSE(controller->identifier.empty());
    controller->setExtensionsEnabled(true);
    controller->findExtensions();
    scheduler.runUntilIdle();
    controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(colors), true);
    auto& manager = controller->tabOverridePreferencesManager();

    manager.setNewTabBehaviorWithExtensionComposedIdentifier(colors, *defaults);
    manager.setNewWindowBehaviorWithExtensionComposedIdentifier(colors, *defaults);
    EXPECT_EQ(controller->settings(), (Value::Dictionary{{std::string(KRTNewTabExtensionIdentifierSettingKey), Value(colors)},
                                           {std::string(KRTNewTabsBehaviorSettingKey), Value(6)},
                                           {std::string(KRTNewWindowExtensionIdentifierSettingKey), Value(colors)},
                                           {std::string(KRTNewWindowBehaviorSettingKey), Value(7)}}));
    EXPECT_TRUE(manager.isNewTabPageOverriddenByAnEnabledExtensionInUserDefaults(*defaults));
    EXPECT_FALSE(defaults->objectForKey(KRTNewTabOverrideExtensionDefaultsKey)) << "the default profile's storage is not touched";
    EXPECT_FALSE(defaults->objectForKey(KRTNewTabPageLastModifiedDefaultsKey));
    EXPECT_TRUE(manager.cloudExtensionStateForDefaults(*defaults).empty()) << "only the default profile is shared";

    manager.clearNewTabBehaviorInDefaults(*defaults);
    EXPECT_EQ(controller->settings().at(std::string(KRTNewTabExtensionIdentifierSettingKey)), Value(""));
    EXPECT_EQ(controller->settings().at(std::string(KRTNewTabsBehaviorSettingKey)), Value(6)) << "the behaviour stays";
    EXPECT_EQ(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), "");
    EXPECT_FALSE(manager._webExtensionOverridingNewTabPageWithDefaults(*defaults)) << "the empty string names nothing";
    controller->manager->updateProfileWithIdentifier(
        controller->identifier, true, [](QNMutableProfile& record) { record.settings[std::string(KRTNewTabExtensionIdentifierSettingKey)] = Value(7); },
        nullptr);
    EXPECT_FALSE(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults)) << "not a string: no choice";
}

TEST_F(ExtensionsControllerFixture, NewTabCandidatesAndTheOlderStorageFormat) {
    writeControllerTestFile(dir / "apps/alpha/manifest.json", R"({"manifest_version": 3, "name": "alpha", "version": "1",
        "chrome_url_overrides": {"newtab": "newtab.html"}})");
    writeControllerTestFile(dir / "apps/alpha/newtab.html", "<p>alpha</p>");
    writeControllerTestFile(dir / "apps/alpha.json", R"({"bundleIdentifier": "com.example.Alpha", "teamIdentifier": "T1",
        "extensions": [{"bundleIdentifier": "com.example.Alpha.Ext", "extensionPoint": "com.zantic.Lumora.web-extension",
                        "attributes": {"WebExtensionResources": "alpha"}}]})");
    writeControllerTestFile(dir / "apps/apfel/manifest.json", R"({"manifest_version": 3, "name": "\u00c4pfel", "version": "1",
        "chrome_url_overrides": {"newtab": "newtab.html"}})");
    writeControllerTestFile(dir / "apps/apfel/newtab.html", "<p>apfel</p>");
    writeControllerTestFile(dir / "apps/apfel.json", R"({"bundleIdentifier": "com.example.Apfel", "teamIdentifier": "T1",
        "extensions": [{"bundleIdentifier": "com.example.Apfel.Ext", "extensionPoint": "com.zantic.Lumora.web-extension",
                        "attributes": {"WebExtensionResources": "apfel"}}]})");
    registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    auto controller = makeController();
    const std::string alpha = "com.example.Alpha.Ext (T1)", apfel = "com.example.Apfel.Ext (T1)";
    auto& manager = controller->tabOverridePreferencesManager();
    EXPECT_TRUE(manager.sortedComposedIdentifiersForExtensionsWithOverridePages().empty()) << "none enabled";
    for (const auto& identifier : {alpha, colors, apfel}) controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(identifier), true);
    EXPECT_EQ(manager.sortedComposedIdentifiersForExtensionsWithOverridePages(), (std::vector<std::string>{alpha, apfel, colors}))
        << "by display name in the language's order, whatever the case and accents";
    for (const auto& identifier : {colors, apfel}) controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(identifier), false);
    EXPECT_EQ(manager.sortedComposedIdentifiersForExtensionsWithOverridePages(), (std::vector<std::string>{alpha}));

    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    defaults->setObject(Value(alpha), KRTNewTabOverrideExtensionDefaultsKey);
    defaults->setObject(Value(Value::Dictionary{{"Work", Value(colors)}}), KRTNewWindowOverrideExtensionDefaultsKey);
    for (int run = 0; run < 2; ++run) {
        KRTWebExtensionNewTabOverridePreferencesManager::migrateStorageToPerProfileFormatIfNecessaryWithDefaults(*defaults);
        EXPECT_EQ(defaults->objectForKey(KRTNewTabOverrideExtensionDefaultsKey), Value(Value::Dictionary{{"DefaultProfile", Value(alpha)}})) << run;
        EXPECT_EQ(defaults->objectForKey(KRTNewWindowOverrideExtensionDefaultsKey), Value(Value::Dictionary{{"Work", Value(colors)}})) << run;
    }
    EXPECT_EQ(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), alpha);
}

TEST_F(ExtensionsControllerFixture, ExternallyChangedOriginsAreAnnouncedAsSuch) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    auto site = KRTWebExtensionMatchPattern::matchPatternWithString("https://*.example.com/*");
    std::vector<bool> flags;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTWebExtensionPermissionsWereGrantedNotification), data.get(), nullptr, [&](const outside::Notification& n) {
            flags.push_back(n.details.find(KRTWebExtensionPermissionsWereUpdatedDueToAnExternalChangeNotificationUserInfoKey)->second.asBool().value_or(false));
        });
    // Nothing changed: nothing is announced.
    data->previouslyGrantedPermissionOriginsMayHaveBeenChangedExternally(data->grantedPermissionOrigins(), data->revokedPermissionOrigins());
    EXPECT_TRUE(flags.empty());
    // Another process granted the site: the grant is re-applied and marked external.
    auto before = data->grantedPermissionOrigins();
    data->setGrantedPermissionOrigins({{site, outside::Date{1e12}}});
    data->previouslyGrantedPermissionOriginsMayHaveBeenChangedExternally(before, {});
    EXPECT_EQ(flags, std::vector<bool>{true});
    EXPECT_EQ(data->permissionStateForURL("https://a.example.com/"), 1);
    EXPECT_FALSE(data->permissionsAreBeingUpdatedDueToAnExternalChange());
}

struct RecordingStateWebView : KRTExtensionStateWebView {
    std::vector<std::string> calls;
    void extensionsWereEnabled(const std::map<std::string, std::string>& hostsToNames) override {
        std::string call = "enabled";
        for (const auto& [host, name] : hostsToNames) call += " " + host + "=" + name;
        calls.push_back(call);
    }
    void extensionsWereDisabled(const std::set<std::string>& hosts) override {
        std::string call = "disabled";
        for (const auto& host : hosts) call += " " + host;
        calls.push_back(call);
    }
};

TEST_F(ExtensionsControllerFixture, StateObserverTellsTheWebViewOfEnabledAndDisabledExtensions) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    auto webView = std::make_shared<RecordingStateWebView>();
    KRTLumoraExtensionStateObserver observer(webView, controller);
    observer.startObservingExtensionStateChanges();
    EXPECT_TRUE(webView->calls.empty());  // nothing enabled yet

    const auto host = controller->webExtensionForExtension(extension)->baseURIHost().uuidString();
    controller->setExtensionIsEnabled(extension, true);
    controller->setExtensionIsEnabled(extension, false);
    // Notifications of extensions the controller does not know are ignored.
    outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionEnabledStateDidChangeNotification), webView.get());
    EXPECT_EQ(webView->calls, (std::vector<std::string>{"enabled " + host + "=Colors", "disabled " + host}));

    // Removing an extension that is already disabled says nothing.
    controller->removeExtension(extension);
    EXPECT_EQ(webView->calls.size(), 2u);
}

TEST_F(ExtensionsControllerFixture, StateObserverStartsWithTheEnabledOnesAndForgetsRemovedOnes) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    const auto host = controller->webExtensionForExtension(extension)->baseURIHost().uuidString();

    auto webView = std::make_shared<RecordingStateWebView>();
    KRTLumoraExtensionStateObserver observer(webView, controller);
    observer.startObservingExtensionStateChanges();
    EXPECT_EQ(webView->calls, (std::vector<std::string>{"enabled " + host + "=Colors"}));

    controller->removeExtension(extension);
    EXPECT_EQ(webView->calls, (std::vector<std::string>{"enabled " + host + "=Colors", "disabled " + host}));

    // Once the web view is gone, the next notification ends the observation.
    webView.reset();
    EXPECT_TRUE(observer.isObserving());
    outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionWasAddedNotification), nullptr);
    EXPECT_FALSE(observer.isObserving());
}

TEST_F(ExtensionsControllerFixture, StateObserverNamesTheHostOfTheBaseURIAndSkipsExtensionsWithoutOne) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    EXPECT_EQ(data->lumoraExtensionBaseURI(), data->baseURI());  // given when the controller served it

    // Without a base URI the extension adds nothing: nothing is sent at the start, and its
    // enabling sends an empty map.
    data->setLumoraExtensionBaseURI(std::nullopt);
    auto webView = std::make_shared<RecordingStateWebView>();
    KRTLumoraExtensionStateObserver observer(webView, controller);
    observer.startObservingExtensionStateChanges();
    EXPECT_TRUE(webView->calls.empty());
    outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionEnabledStateDidChangeNotification), extension.get());
    EXPECT_EQ(webView->calls, std::vector<std::string>{"enabled"});

    // The host told is the base URI's, whatever the data object's own host.
    data->setLumoraExtensionBaseURI("lumora-extension://Served-Elsewhere/");
    outside::NotificationCenter::defaultCenter().post(std::string(KRTExtensionEnabledStateDidChangeNotification), extension.get());
    EXPECT_EQ(webView->calls.back(), "enabled Served-Elsewhere=Colors");
}

TEST_F(ExtensionsControllerFixture, ExportsTheEnabledExtensionsAndOwnsOneCoalescer) {
    auto controller = makeController();
    EXPECT_TRUE(controller->extensionsDataForExport().empty());
    controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(colors), true);
    // With what the registry says of it and its app: the developer, the store item and the
    // handheld twins by which another system finds it.
    const std::vector<Value::Dictionary> expected{
        {{"displayName", Value(std::string("Colors"))},
         {"composedIdentifier", Value(colors)},
         {"developerName", Value(std::string("Example Painters"))},
         {"marketplaceLookup", Value(Value::Dictionary{{"storeIdentifier", Value(std::string("1001"))},
                                                       {"kelvoOSExtensionBundleIdentifier", Value(std::string("com.example.ColorsHandheld.Ext"))},
                                                       {"kelvoOSAppBundleIdentifier", Value(std::string("com.example.ColorsHandheld"))}})}}};
    EXPECT_EQ(controller->extensionsDataForExport(), expected);
    // The controller is the exporter's data source itself.
    KRTExtensionsExportDataSource& source = *controller;
    EXPECT_EQ(source.extensionsDataForExport(), expected);
    // What storage says is on counts, also before it runs; an entry of an extension no longer
    // installed does not.
    Value::Dictionary stored = storedState();
    stored["com.example.Gone.Ext (T1)"] = Value(Value::Dictionary{{"Enabled", Value(true)}});
    writeStoredState(stored);
    auto relaunched = makeHosted("DefaultProfile");
    EXPECT_TRUE(relaunched->enabledExtensions().empty());
    EXPECT_EQ(relaunched->extensionsDataForExport(), expected);

    EXPECT_EQ(controller->analyticsEventCoalescer(), controller->analyticsEventCoalescer());
    EXPECT_TRUE(controller->analyticsEventCoalescer()->didInjectScriptForExtensionWithIdentifier(colors));
}

// Another device's choice reaches this profile through the cloud extension state manager: the
// controller answers the manager's questions and turns the extension on or off here, marking a
// remote turn-on so the host can tell the user once.
TEST_F(ExtensionsControllerFixture, CloudStateFromAnotherDeviceTurnsTheExtensionOnAndOffHere) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    const std::string plain = "com.example.Plain.Ext (UNSIGNED)";
    KRTCloudExtensionStateManager manager;
    EXPECT_EQ(controller->profileServerIDForStateManager(manager), "DefaultProfile");
    EXPECT_TRUE(controller->hasExtensionWithComposedIdentifier(colors));
    EXPECT_TRUE(controller->hasExtensionWithComposedIdentifier(plain));
    EXPECT_FALSE(controller->hasExtensionWithComposedIdentifier("com.example.Gone (T1)"));

    std::vector<Value::Dictionary> banners;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTLumoraExtensionWasEnabledRemotelyNotification), nullptr, nullptr,
        [&](const outside::Notification& n) { banners.push_back(n.details); });
    const Value::Dictionary expectedBanner{{"IdentifierOfRemotelyEnabledExtension", Value(colors)},
                                           {"RemotelyEnabledExtensionProfile", Value(std::string("DefaultProfile"))}};

    // The other device turned it on by hand; the manager decides and tells this profile.
    manager.addProvider(controller);
    Value::Dictionary otherDevice{{"DeviceUUIDString", Value(std::string("OTHER"))},
                                  {"Profiles", Value(Value::Dictionary{{"DefaultProfile", Value(Value::Dictionary{
                                                                            {"Enabled", Value(true)},
                                                                            {"EnabledByUserGesture", Value(true)},
                                                                            {"LastEnabledModificationDate", Value(outside::Date{1e9})}})}})}};
    manager._setCloudData({{colors, Value(Value::Array{Value(otherDevice)})}}, {});
    manager._updateStateProvidersFromCloudExtensionState();
    EXPECT_TRUE(controller->isExtensionLoaded(extension));
    auto entry = storedState()[colors];
    EXPECT_EQ(entry.find("Enabled")->asBool(), true);
    // Not the user of this device: the change is marked remote, with its time.
    EXPECT_EQ(entry.find("EnabledByUserGesture")->asBool(), false);
    EXPECT_EQ(entry.find("ShowRemotelyEnabledBannerOnNextLoad")->asBool(), true);
    const auto modified = entry.find("LastEnabledModificationDate")->asDate();
    ASSERT_TRUE(modified);
    // The banner is announced once the load that turned the extension on is done.
    EXPECT_TRUE(banners.empty());
    scheduler.runUntilIdle();
    EXPECT_EQ(banners, std::vector<Value::Dictionary>{expectedBanner});

    // The same value again is the current state: nothing is written or announced.
    scheduler.advance(5s);
    controller->setExtensionWithComposedIdentifierIsEnabledInCloud(colors, true);
    EXPECT_EQ(storedState()[colors].find("LastEnabledModificationDate")->asDate(), modified);
    EXPECT_EQ(banners.size(), 1u);
    // An identifier this profile does not have changes nothing.
    controller->setExtensionWithComposedIdentifierIsEnabledInCloud("com.example.Gone (T1)", true);
    EXPECT_FALSE(storedState().count("com.example.Gone (T1)"));

    // Every load announces it until the host reports the banner shown.
    auto relaunched = makeController();
    EXPECT_EQ(banners.size(), 2u);
    relaunched->remotelyEnabledExtensionBannerWasShownForComposedIdentifier(colors);
    EXPECT_FALSE(storedState()[colors].find("ShowRemotelyEnabledBannerOnNextLoad"));
    relaunched.reset();
    EXPECT_EQ(makeController() != nullptr, true);
    EXPECT_EQ(banners.size(), 2u);

    // Turned off from the cloud, then on by the user here: no banner for the user's own choice.
    controller->setExtensionWithComposedIdentifierIsEnabledInCloud(colors, false);
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), false);
    controller->setExtensionIsEnabled(extension, true);
    auto byUser = storedState()[colors];
    EXPECT_EQ(byUser.find("EnabledByUserGesture")->asBool(), true);
    EXPECT_FALSE(byUser.find("ShowRemotelyEnabledBannerOnNextLoad"));
    EXPECT_EQ(banners.size(), 2u);

    // What the default profile publishes: installed extensions from the app store, with what
    // other devices know them by; the unsigned one and an entry of an extension no longer here
    // stay on this device.
    controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(plain), true);
    ASSERT_TRUE(storedState().count(plain));
    auto published = controller->cloudExtensionStateForStateManager(manager);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(*published.at(colors).find("DisplayName")->asString(), "Colors");
    EXPECT_EQ(*published.at(colors).find("ContainingAppTolvanID")->asString(), "1001");
    EXPECT_EQ(*published.at(colors).find("KelvoOSAppBundleIdentifier")->asString(), "com.example.ColorsHandheld");
    EXPECT_EQ(*published.at(colors).find("KelvoOSExtensionBundleIdentifier")->asString(), "com.example.ColorsHandheld.Ext");
    EXPECT_EQ(published.at(colors).find("Enabled")->asBool(), true);
    // Those keys are for other devices only: the stored entry has none of them.
    EXPECT_FALSE(storedState()[colors].find("ContainingAppTolvanID"));
    manager.removeProvider(controller);
}

// Another profile publishes its stored entries as they are: its choices ride on the default
// profile's device record.
TEST_F(ExtensionsControllerFixture, AnotherProfilePublishesItsStoredStateAsItIs) {
    auto work = makeController("Work");
    work->setExtensionIsEnabled(work->extensionWithComposedIdentifier("com.example.Plain.Ext (UNSIGNED)"), true);
    KRTCloudExtensionStateManager manager;
    EXPECT_EQ(work->profileServerIDForStateManager(manager), "Work");
    // Unsigned entries too (this one refused to turn on, and keeps the user's choice), and nothing
    // is added to them.
    auto published = work->cloudExtensionStateForStateManager(manager);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published.at("com.example.Plain.Ext (UNSIGNED)").find("Enabled")->asBool(), true);
    EXPECT_FALSE(published.at(colors).find("DisplayName"));
}

// The host hears that an extension is gone for good once its state is deleted, an hour after a
// removal the user may undo, while its stored entry is still there (and also when none is left);
// without a host the browser's new tab choice naming it stays.
TEST_F(ExtensionsControllerFixture, TheHostHearsOfAnExtensionGoneForGoodBeforeItsEntryGoes) {
    struct Host : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        std::function<bool()> hasEntry;
        std::vector<std::pair<std::string, bool>> told;
        void _clearNewTabPreferenceIfNecessaryForRemovedExtensionWithComposedIdentifier(const std::string& composedIdentifier) override {
            told.emplace_back(composedIdentifier, hasEntry());
        }
    };
    auto controller = startController<Host>();
    controller->hasEntry = [this] { return storedState().count(colors) > 0; };
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    controller->removeExtension(extension);
    scheduler.advance(3000s);
    EXPECT_TRUE(controller->told.empty());
    scheduler.advance(700s);
    EXPECT_FALSE(storedState().count(colors));
    EXPECT_EQ(controller->told, (std::vector<std::pair<std::string, bool>>{{colors, true}}));
    controller->_deleteStateForExtensionWithComposedIdentifier(colors);
    EXPECT_EQ(controller->told.back(), std::make_pair(colors, false));

    auto defaults = lumora_browserDefaults();
    auto plain = makeController();
    auto& manager = plain->tabOverridePreferencesManager();
    manager.setNewTabBehaviorWithExtensionComposedIdentifier(colors, *defaults);
    plain->_deleteStateForExtensionWithComposedIdentifier(colors);
    EXPECT_EQ(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), colors);
    manager.clearNewTabBehaviorInDefaults(*defaults);
}

// A test enables an extension at once, without validation (this one is unsigned); while it
// heads the discovered list a discovery answer leaves the list alone, also once it is removed
// (the discovered list keeps it).
TEST_F(ExtensionsControllerFixture, ATestEnabledExtensionLoadsAtOnceAndHoldsTheDiscoveredList) {
    auto controller = KRTWebExtensionsController::make(profileServerIDFor("DefaultProfile"), nullptr);
    auto found = registry->findExtensions({{std::string(outside::desktop::ExtensionRegistry::kExtensionPointKey),
                                            Value(std::string(KRTExtensionsController::kWebExtensionPointIdentifier))}});
    ASSERT_TRUE(found && found->size() == 2u);
    auto plain = found->back();
    ASSERT_EQ(plain->identifier(), "com.example.Plain.Ext");

    // Its extension URLs are served from the folder the test names, until it is unloaded.
    controller->test_enableExtension(plain, dir / "served");
    EXPECT_TRUE(controller->isExtensionLoaded(plain));
    EXPECT_EQ(controller->extensions(), std::vector<KRTExtensionPtr>{plain});
    auto data = controller->webExtensionForExtension(plain);
    EXPECT_EQ(controller->extensionWithBaseURIHost(data->baseURIHost().uuidString()), plain);
    const auto page = outside::URL::parse(data->baseURI() + "popup.html");
    ASSERT_TRUE(page);
    auto served = Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(*page);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->filePath(), dir / "served" / "popup.html");
    controller->_beginMatchingExtensionsWithAttributesCompletedWithMatchingExtensions(*found);
    EXPECT_EQ(controller->allDiscoveredExtensions(), std::vector<KRTExtensionPtr>{plain});
    EXPECT_FALSE(controller->hasPopulatedAllExtensionsFromExtensionDiscoveryAtLeastOnce());

    // Unloading empties what the data object lists as injected.
    data->setInjectedScripts({outside::webengine::UserScript{.source = "paint()"}});
    data->setInjectedStyleSheets({std::make_shared<outside::webengine::UserStyleSheet>("body {}", outside::webengine::UserStyleSheet::Options{})});
    controller->removeExtension(plain);
    EXPECT_TRUE(data->injectedScripts().empty());
    EXPECT_TRUE(data->injectedStyleSheets().empty());
    EXPECT_FALSE(Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(*page));
    EXPECT_TRUE(controller->isTestExtension(plain));
    EXPECT_EQ(controller->webExtensionForExtension(plain), data);
    controller->_beginMatchingExtensionsWithAttributesCompletedWithMatchingExtensions(*found);
    EXPECT_EQ(controller->allDiscoveredExtensions(), std::vector<KRTExtensionPtr>{plain});
    EXPECT_TRUE(std::regex_match(controller->debugDescription(),
                                 std::regex("<KRTWebExtensionsController: 0x[0-9a-f]+; profile server ID = DefaultProfile>")))
        << controller->debugDescription();
}

// Without a website data store an enabled extension cannot run: its load fails with the reason.
// Each profile's extensions run in the store its server identifier names: the default store for
// the default profile, the profile's own for a UUID. A controller without a profile server
// identifier has none, and so has one whose identifier names no store, whose enabled
// extensions then fail to load with the reason.
TEST_F(ExtensionsControllerFixture, EachProfilesExtensionsRunInTheStoreItsServerIdentifierNames) {
    EXPECT_EQ(makeController()->websiteDataStore(), outside::webengine::WebsiteDataStore::defaultDataStore());
    const std::string profile = "4C1D2A77-0B7E-4E0C-9C39-1B7C6A1C0D55";
    const auto store = makeController(profile)->websiteDataStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store, lumora_dataStoreForProfileWithIdentifier(profile));
    EXPECT_EQ(store->identifier(), outside::UUID::fromString(profile));
    EXPECT_FALSE(std::make_shared<KRTExtensionsController>()->websiteDataStore());

    auto controller = makeController("Work");
    EXPECT_FALSE(controller->websiteDataStore());
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    scheduler.runUntilIdle();
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(data);
    const auto errors = data->wevcoreContext()->errors();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const outside::Error& error) {
        return error.localizedDescription() == "No website data store to load the extension in";
    }));
}

// A host's own class, wherever it is declared, goes by its plain name in texts.
TEST_F(ExtensionsControllerFixture, ADescriptionNamesTheControllersOwnClass) {
    struct HostController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
    };
    const auto controller = std::make_shared<HostController>(profileServerIDFor("DefaultProfile"), nullptr);
    EXPECT_TRUE(controller->debugDescription().starts_with("<HostController: 0x")) << controller->debugDescription();
    // Made as hosts make theirs, its queue for validating app bundles carries its name too.
    const auto made = KRTWebExtensionsController::make<HostController>(profileServerIDFor("DefaultProfile"), nullptr);
    const std::string& label = made->appBundleValidationQueue()->label();
    EXPECT_NE(label.find(".HostController.0x"), std::string::npos) << label;
    EXPECT_TRUE(label.ends_with("._appBundleValidationQueue")) << label;
}

// A subclass names the extensions a newer one makes obsolete. An obsolete extension is still
// validated as the list loads, but it is neither managed nor announced as added, and from the
// next load on no lookup finds it.
TEST_F(ExtensionsControllerFixture, AReplacedExtensionIsValidatedButNeitherManagedNorAnnounced) {
    writeControllerTestFile(dir / "apps/newer.json", R"({"bundleIdentifier": "com.example.Newer", "teamIdentifier": "T2",
        "extensions": [{"bundleIdentifier": "com.example.Newer.Ext", "extensionPoint": "com.zantic.Lumora.web-extension",
                        "attributes": {"WebExtensionResources": "colors"}}]})");
    registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    struct ReplacingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        std::vector<std::string> validated;
        void _replaceExtensionsObsoletedByExtension(const KRTExtensionPtr& extension, const std::optional<std::string>& developer) override {
            validated.push_back(extension->identifier() + " " + developer.value_or("-"));
            if (extension->identifier() == "com.example.Newer.Ext") composedIdentifiersOfReplacedExtensions_.insert("com.example.Colors.Ext (T1)");
        }
    };
    (void)makeHosted("Unused");  // the extension URL scheme is registered
    auto controller = constructHosted<ReplacingController>("DefaultProfile");
    std::vector<std::string> announced;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTExtensionWasAddedNotification), nullptr, nullptr, [&](const outside::Notification& n) {
            if (auto extension = controller->extensionForNotificationObject(n.object)) announced.push_back(extension->identifier());
            // Each announcement names the profile.
            EXPECT_EQ(n.details, (Value::Dictionary{{"ProfileIdentifier", Value(std::string("DefaultProfile"))}}));
        });
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    controller->findExtensions();
    scheduler.runUntilIdle();

    EXPECT_EQ(controller->validated, (std::vector<std::string>{"com.example.Colors.Ext T1", "com.example.Newer.Ext T2"}));
    std::vector<std::string> managed;
    for (const auto& extension : controller->extensions()) managed.push_back(extension->identifier());
    EXPECT_EQ(managed, (std::vector<std::string>{"com.example.Newer.Ext", "com.example.Plain.Ext"}));
    EXPECT_EQ(announced, (std::vector<std::string>{"com.example.Newer.Ext", "com.example.Plain.Ext"}));

    controller->validated.clear();
    controller->_loadExtensions(controller->allDiscoveredExtensions(), true);
    EXPECT_EQ(controller->validated, (std::vector<std::string>{"com.example.Colors.Ext T1", "com.example.Newer.Ext T2"}));
    EXPECT_FALSE(controller->extensionWithComposedIdentifier(colors));
    EXPECT_FALSE(controller->extensionWithBundleIdentifier("com.example.Colors.Ext"));
    EXPECT_TRUE(controller->extensionWithBundleIdentifier("com.example.Newer.Ext"));
    EXPECT_EQ(controller->extensions().size(), 2u);
}

// The engine keeps each extension's storage in a folder named by its composed identifier, in a
// folder of the profile inside the browser's settings folder (the fixture's "profile"). It goes
// when the extension's state goes (an hour after its removal), unless the debug key keeps it;
// deleting all of the profile's extension data takes the profile's folder away.
TEST_F(ExtensionsControllerFixture, TheEngineStorageOfAnExtensionGoesWithItsState) {
    struct Case {
        const char* profile;
        const char* profileFolder;
        bool keepStorage;
    };
    for (const Case& c : {Case{"DefaultProfile", "Default", false}, Case{"Work", "Work", false}, Case{"DefaultProfile", "Default", true}}) {
        SCOPED_TRACE(std::string(c.profile) + (c.keepStorage ? " kept" : ""));
        std::filesystem::remove_all(settingsFolderOf("DefaultProfile"));
        std::filesystem::remove_all(dir / c.profile);
        auto controller = makeHosted(c.profile);
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        const auto profileStorage = dir / "profile" / "Wevcore" / "WebExtensions" / c.profileFolder;
        EXPECT_EQ(controller->_urlForWevcoreExtensionsDirectory(), profileStorage);
        writeControllerTestFile(profileStorage / colors / "LocalStorage.db", "x");
        writeControllerTestFile(profileStorage / "com.example.Plain.Ext (UNSIGNED)" / "LocalStorage.db", "y");
        auto standard = outside::Defaults::standard();
        if (c.keepStorage) standard->setBool(true, KRTDebugUseNonPersistentExtensionStorageKey);

        auto extension = controller->extensionWithComposedIdentifier(colors);
        ASSERT_TRUE(extension);
        controller->setExtensionIsEnabled(extension, true);
        controller->removeExtension(extension);
        scheduler.advance(3000s);
        EXPECT_TRUE(std::filesystem::exists(profileStorage / colors)) << "a removal may still be undone";
        scheduler.advance(700s);
        EXPECT_EQ(std::filesystem::exists(profileStorage / colors), c.keepStorage);
        EXPECT_TRUE(std::filesystem::exists(profileStorage / "com.example.Plain.Ext (UNSIGNED)"));
        standard->removeObject(KRTDebugUseNonPersistentExtensionStorageKey);

        controller->unloadAndDeleteStateForAllExtensions();
        EXPECT_FALSE(std::filesystem::exists(profileStorage));
    }
    // A profile server identifier that is no folder name names no storage.
    EXPECT_TRUE(makeHosted("..")->_urlForWevcoreExtensionsDirectory().empty());
}

// Settings folders with one parent keep their extensions' engine storage apart: deleting all of
// one's extension data leaves the other's.
TEST_F(ExtensionsControllerFixture, SettingsFoldersBesideEachOtherKeepTheirEngineStorageApart) {
    lumora_setBrowserSettingsDirectoryURL(dir / "profiles" / "B");
    const auto storageOfB = makeHosted("DefaultProfile")->_urlForWevcoreExtensionsDirectory();
    writeControllerTestFile(storageOfB / colors / "LocalStorage.db", "b");
    lumora_setBrowserSettingsDirectoryURL(dir / "profiles" / "A");
    auto controller = makeHosted("DefaultProfile");
    const auto storageOfA = controller->_urlForWevcoreExtensionsDirectory();
    writeControllerTestFile(storageOfA / colors / "LocalStorage.db", "a");

    controller->unloadAndDeleteStateForAllExtensions();

    EXPECT_FALSE(std::filesystem::exists(storageOfA));
    EXPECT_TRUE(std::filesystem::exists(storageOfB / colors / "LocalStorage.db"));
}

// The usage report names every extension of the profile with its figures; access to every
// website shows both there and in the data object's questions a permission prompt asks.
TEST_F(ExtensionsControllerFixture, StatisticsReportAndAccessToEveryWebsite) {
    auto defaults = lumora_browserDefaults();
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    const auto farFuture = outside::Date{4e9};
    data->setGrantedPermissionOrigins({{KRTWebExtensionMatchPattern::matchPatternWithString("https://*.example.com/*"), farFuture}});
    data->setRevokedPermissionOrigins({{KRTWebExtensionMatchPattern::matchPatternWithString("https://optional.example.org/*"), farFuture}});
    // "tabs" asks for every host, which it does not have yet.
    EXPECT_TRUE(data->requestsAccessToAllHosts());
    EXPECT_FALSE(data->hasPermissionToAccessAllHosts());
    EXPECT_TRUE(data->hasMoreThanOneRequestedOriginNotAlreadyConfigured());
    // Both host patterns are decided; the content script's site is still only asked for.
    EXPECT_EQ(data->requestedPermissionOriginsNotAlreadyConfigured().size(), 1u);

    auto report = controller->extensionStatisticsReport();
    EXPECT_FALSE(report.newTabPageIsOverridden());
    ASSERT_EQ(report.entries().size(), 2u);
    EXPECT_EQ(report.enabledExtensionsCount(), 1u);
    for (const auto& entry : report.entries()) {
        if (entry.composedIdentifier == colors) {
            EXPECT_EQ(entry.developerIdentifier, "T1");
            EXPECT_EQ(entry.telemetry, (KRTExtensionTelemetryData{true, colors, 3, false, 1, 1, true}));
        } else {
            EXPECT_EQ(entry.composedIdentifier, "com.example.Plain.Ext (UNSIGNED)");
            EXPECT_FALSE(entry.developerIdentifier);
            EXPECT_FALSE(entry.telemetry.enabled);
        }
    }

    data->grantPermissions({}, {KRTWebExtensionMatchPattern::matchPatternWithString("<all_urls>")}, farFuture);
    EXPECT_TRUE(data->hasPermissionToAccessAllHosts());
    EXPECT_TRUE(data->hasPermissionToAccessAllURLs());
    EXPECT_FALSE(data->hasMoreThanOneRequestedOriginNotAlreadyConfigured());
    controller->tabOverridePreferencesManager().setNewTabBehaviorWithExtensionComposedIdentifier(colors, *defaults);
    auto after = controller->extensionStatisticsReport();
    EXPECT_TRUE(after.newTabPageIsOverridden());
    const auto& first = after.entries().front().composedIdentifier == colors ? after.entries().front() : after.entries().back();
    EXPECT_TRUE(first.telemetry.allWebsitesPermissionLevel);
    controller->tabOverridePreferencesManager().clearNewTabBehaviorInDefaults(*defaults);
}

// A change of an extension's site access is saved a moment later, once for a burst of changes,
// and announced; waiting requests for the granted site are answered at once. A change another
// process made is in the file already: it is only announced.
TEST_F(ExtensionsControllerFixture, PermissionChangesAreSavedSoonAndAnnounced) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    std::vector<bool> announced;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTWebExtensionPermissionDidChangeNotification), data.get(), nullptr, [&](const outside::Notification& n) {
            announced.push_back(n.details.find(KRTWebExtensionPermissionsWereUpdatedDueToAnExternalChangeNotificationUserInfoKey)->second.asBool().value_or(false));
        });
    int answered = 0;
    data->addPendingWebsiteRequest({.urls = {"https://a.example.com/"}, .completionHandler = [&] { ++answered; }, .apiName = std::nullopt, .expirationDate = outside::Date{4e9}});

    auto site = KRTWebExtensionMatchPattern::matchPatternWithString("<all_urls>");
    auto optional = KRTWebExtensionMatchPattern::matchPatternWithString("https://optional.example.org/*");
    data->grantPermissions({}, {site}, std::nullopt);
    EXPECT_EQ(answered, 1);
    data->revokePermissions({}, {optional}, std::nullopt);
    auto before = storedState()[colors];
    EXPECT_FALSE(before.find("RevokedPermissionOrigins") && before.find("RevokedPermissionOrigins")->find("https://optional.example.org/*"));
    scheduler.advance(20ms);
    EXPECT_EQ(announced, std::vector<bool>{false});
    auto saved = storedState()[colors];
    ASSERT_TRUE(saved.find("GrantedPermissionOrigins") && saved.find("RevokedPermissionOrigins"));
    EXPECT_TRUE(saved.find("GrantedPermissionOrigins")->find("<all_urls>"));
    EXPECT_TRUE(saved.find("RevokedPermissionOrigins")->find("https://optional.example.org/*"));

    // Another process revoked the site: reconciled here, announced, not written again.
    data->setGrantedPermissionOrigins({});
    scheduler.advance(20ms);
    announced.clear();
    auto previous = storedState()[colors];
    data->previouslyGrantedPermissionOriginsMayHaveBeenChangedExternally({{site, outside::Date{4e9}}}, {});
    scheduler.advance(20ms);
    EXPECT_EQ(announced, std::vector<bool>{true});
    EXPECT_EQ(storedState()[colors], previous);
}

// The Private Browsing allowance is the default profile's, kept in the extension's entry across
// launches; another profile's data object follows it and stores nothing of its own.
TEST_F(ExtensionsControllerFixture, PrivateBrowsingAllowanceIsStoredAndFollowedByOtherProfiles) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto work = makeController("Work");
    auto workData = work->webExtensionForComposedIdentifier(colors);
    ASSERT_TRUE(workData);
    EXPECT_FALSE(workData->allowedInPrivateBrowsing());
    int posts = 0;
    auto subscription = Velloway::lumora_distributedNotificationCenter().addObserver(
        std::string(KRTWebExtensionDidChangeEnabledStateInPrivateBrowsingNotification), nullptr, nullptr, [&](const outside::Notification&) { ++posts; });

    auto data = controller->webExtensionForExtension(extension);
    data->setAllowedInPrivateBrowsing(true);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(storedState()[colors].find("AllowInPrivateBrowsing")->asBool(), true);
    EXPECT_TRUE(workData->allowedInPrivateBrowsing());
    data->setAllowedInPrivateBrowsing(true);
    EXPECT_EQ(posts, 1) << "the same value changes nothing";
    // Another profile cannot change it.
    workData->setAllowedInPrivateBrowsing(false);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(data->allowedInPrivateBrowsing());

    auto relaunched = makeController();
    EXPECT_TRUE(relaunched->webExtensionForExtension(relaunched->extensionWithComposedIdentifier(colors))->allowedInPrivateBrowsing());

    // Another process's default profile turns it off: the change arrives through the
    // system-wide notifications, and the profiles of this process follow it.
    auto payload = outside::json::encode(Value(Value::Dictionary{
        {"sender", Value(std::string("another process"))},
        {"details", Value(Value::Dictionary{{std::string(KRTWebExtensionComposedIdentifierKey), Value(colors)},
                                            {std::string(KRTExtensionEnabledInPrivateBrowsingNotificationKey), Value(false)}})}}));
    ASSERT_TRUE(payload);
    outside::ipc::SystemNotificationCenter::shared().post(std::string(KRTWebExtensionDidChangeEnabledStateInPrivateBrowsingNotification), *payload);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !workData->allowedInPrivateBrowsing(); }, 20s));
    EXPECT_FALSE(data->allowedInPrivateBrowsing());
}

}  // namespace

TEST_F(ExtensionsControllerFixture, StoredStateIsCopiedToAnotherProfileResetAndReloaded) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    EXPECT_FALSE(controller->hasShownPerSiteAccessPermissionForExtension(*extension));
    controller->didShowPerSiteAccessPermissionForExtension(*extension);
    EXPECT_TRUE(controller->hasShownPerSiteAccessPermissionForExtension(*extension));
    EXPECT_EQ(storedState()[colors].find("OpenedPerSitePopover")->asBool(), true);

    // Only the enablement, dates, shortcuts and permissions pass to the other profile, for
    // every entry.
    auto work = makeController("Work");
    work->copyEnabledExtensionStateFromExtensionsController(*controller);
    auto copied = work->_extensionStateForComposedIdentifier(colors);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->find("Enabled")->second.asBool(), true);
    for (const char* key : {"AddedDate", "EnabledByUserGesture", "LastEnabledModificationDate", "Permissions", "AccessibleOrigins"})
        EXPECT_TRUE(copied->count(key)) << key;
    EXPECT_EQ(copied->find("Permissions")->second, Value(Value::Array{Value(std::string("storage")), Value(std::string("tabs"))}));
    for (const char* key : {"LastSeenBaseURI", "OpenedPerSitePopover"}) EXPECT_FALSE(copied->count(key)) << key;
    EXPECT_TRUE(work->_extensionStateForComposedIdentifier("com.example.Plain.Ext (UNSIGNED)"));

    int announced = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTExtensionEnabledStateDidChangeNotification), extension.get(), nullptr, [&](const outside::Notification&) { ++announced; });
    // A reset deletes the extensions' storage but leaves the person's new tab choice alone.
    auto defaults = lumora_browserDefaults();
    auto& manager = controller->tabOverridePreferencesManager();
    manager.setNewTabBehaviorWithExtensionComposedIdentifier(colors, *defaults);
    controller->_resetExtensionsState();
    EXPECT_EQ(manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults), colors);
    manager.clearNewTabBehaviorInDefaults(*defaults);
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(storedState().empty());
    EXPECT_FALSE(controller->hasShownPerSiteAccessPermissionForExtension(*extension));

    // Reloading finds the extensions again as newly added, turned off.
    controller->setExtensionIsEnabled(extension, true);
    controller->resetExtensionsStateAndReloadExtensions();
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    auto reloaded = storedState();
    ASSERT_TRUE(reloaded.count(colors));
    EXPECT_TRUE(reloaded[colors].find("AddedDate"));
    EXPECT_FALSE(reloaded[colors].find("Enabled"));
}

// The state file is written for a change only: bytes equal to the file on disk are not written
// again (no new file is made and renamed over it), and every change, made here or to the file
// behind the controller's back, is written and read back by a controller made afresh.
TEST_F(ExtensionsControllerFixture, TheStateFileIsRewrittenOnlyWhenItWouldChange) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    auto work = makeController("Work");
    const auto file = settingsFolderOf("Work") / "Extensions.plist";
    // Every write renames a new file over the old one, so the inode tells a write.
    auto inode = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    auto enabledOnDisk = [&] {
        auto bytes = outside::readFile(file, 1 << 20);
        auto state = bytes ? outside::plist::decode(*bytes) : outside::Result<Value>(Value());
        const Value* entry = state ? state->find(colors) : nullptr;
        const Value* enabled = entry ? entry->find("Enabled") : nullptr;
        return enabled ? enabled->asBool() : std::nullopt;
    };

    work->copyEnabledExtensionStateFromExtensionsController(*controller);
    const auto first = inode();
    ASSERT_NE(first, ino_t(0));
    EXPECT_EQ(enabledOnDisk(), true);
    const auto bytes = outside::readFile(file, 1 << 20);
    ASSERT_TRUE(bytes);

    // The same state again: the file stays the one written.
    work->copyEnabledExtensionStateFromExtensionsController(*controller);
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(outside::readFile(file, 1 << 20).valueOr(outside::Data{}), *bytes);

    // A change is written.
    controller->setExtensionIsEnabled(extension, false);
    work->copyEnabledExtensionStateFromExtensionsController(*controller);
    EXPECT_NE(inode(), first);
    EXPECT_EQ(enabledOnDisk(), false);
    const auto changed = outside::readFile(file, 1 << 20);
    ASSERT_TRUE(changed);

    // The file changed behind the controller's back: the state the controller wrote last is
    // written again, since it is not what the file holds.
    writeControllerTestFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n");
    work->copyEnabledExtensionStateFromExtensionsController(*controller);
    EXPECT_EQ(outside::readFile(file, 1 << 20).valueOr(outside::Data{}), *changed);

    // And a controller made afresh reads the change.
    auto fresh = makeController("Work");
    auto entry = fresh->_extensionStateForComposedIdentifier(colors);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->count("Enabled"));
    EXPECT_EQ(entry->find("Enabled")->second.asBool(), false);
}

TEST_F(ExtensionsControllerFixture, TemporarySiteAccessLastsADayUnlessTheDebugKeyShortensIt) {
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    EXPECT_EQ(KRTExtensionsController::temporarySiteAccessTimeInterval(*defaults), 86400);
    const std::pair<double, double> cases[] = {{0, 86400}, {-5, 86400}, {0.5, 0.5}, {3600, 3600}, {86400, 86400}, {90000, 86400}};
    for (auto [stored, expected] : cases) {
        defaults->setDouble(stored, KRTDebugExtensionTemporarySiteAccessTimeIntervalKey);
        EXPECT_EQ(KRTExtensionsController::temporarySiteAccessTimeInterval(*defaults), expected) << stored;
    }
}

// A package folder is named by its canonical path however it is reached: the apps' folder
// through a link, a package folder that is itself a link (named where it lies), a folder named
// by more than one step.
TEST_F(ExtensionsControllerFixture, PackageFoldersAreNamedByTheirCanonicalPaths) {
    CapturedLog logged;
    for (const char* folder : {"elsewhere/linked", "apps/nested/deep"}) {
        writeControllerTestFile(dir / folder / "manifest.json", kColorsManifest);
        for (const char* file : {"content.js", "worker.js", "newtab.html"}) writeControllerTestFile(dir / folder / file, "// x");
    }
    std::filesystem::create_directory_symlink(dir / "elsewhere/linked", dir / "apps/linked");
    std::filesystem::create_directory_symlink(dir / "apps", dir / "viaLink");
    writeControllerTestFile(dir / "apps/links.json", R"({"bundleIdentifier": "com.example.Links", "teamIdentifier": "T1", "extensions": [
        {"bundleIdentifier": "com.example.Links.Linked", "extensionPoint": "com.zantic.Lumora.web-extension", "attributes": {"WebExtensionResources": "linked"}},
        {"bundleIdentifier": "com.example.Links.Deep", "extensionPoint": "com.zantic.Lumora.web-extension", "attributes": {"WebExtensionResources": "nested/deep"}}]})");
    registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "viaLink"}, dir / "elections.json"));
    auto controller = makeController();
    const auto apps = std::filesystem::canonical(dir / "apps");
    const std::pair<std::string, std::filesystem::path> cases[] = {
        {colors, apps / "colors"},
        {"com.example.Links.Linked (T1)", std::filesystem::canonical(dir / "elsewhere/linked")},
        {"com.example.Links.Deep (T1)", apps / "nested/deep"},
    };
    for (const auto& [identifier, expected] : cases) {
        SCOPED_TRACE(identifier);
        auto extension = controller->extensionWithComposedIdentifier(identifier);
        ASSERT_TRUE(extension);
        EXPECT_EQ(logged.count("Extension with identifier " + extension->identifier() + " does not have a code signature"), 0);
        auto data = controller->webExtensionForExtension(extension);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->resourcesDirectoryURL(), expected);
    }
}

TEST_F(ExtensionsControllerFixture, OtherProfilesGiveExtensionsAProfileIdentifierOfTheirOwn) {
    auto work = makeController("Work");
    auto extension = work->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    work->setExtensionIsEnabled(extension, true);
    const auto identifier = work->webExtensionForExtension(extension)->privacyPreservingProfileIdentifier();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(*work->_extensionStateForComposedIdentifier(colors)->at("ProfileIdentifier").asString(), identifier->uuidString());
    EXPECT_TRUE(work->_extensionStateForComposedIdentifier(colors)->count("AddedDate"));

    // The same profile keeps it across launches; the default profile hands out none.
    auto again = makeController("Work");
    EXPECT_EQ(again->webExtensionForExtension(again->extensionWithComposedIdentifier(colors))->privacyPreservingProfileIdentifier(), identifier);
    auto controller = makeController();
    auto own = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(own, true);
    EXPECT_FALSE(controller->webExtensionForExtension(own)->privacyPreservingProfileIdentifier());
    EXPECT_FALSE(storedState()[colors].find("ProfileIdentifier"));
}

TEST(WebExtensionUpgradeCheck, TurnsOffAnUpdateThatCanNewlyInjectOrTrack) {
    struct Case {
        std::optional<bool> inject, tracking;
        bool injectsNow, tracksNow, disable;
    };
    const Case cases[] = {
        {false, std::nullopt, true, false, true},    // newly injects content
        {false, std::nullopt, false, true, false},   // no record of tracking: nothing to compare
        {true, false, true, true, false},            // could inject before: nothing new
        {std::nullopt, false, false, true, true},    // newly reaches sites through its rules
        {std::nullopt, false, false, false, false},
        {std::nullopt, true, false, true, false},
        {std::nullopt, std::nullopt, true, true, false},
        {false, false, false, true, true},
    };
    for (const auto& c : cases) {
        Value::Dictionary previous;
        if (c.inject) previous[std::string(KRTLumoraExtensionStateHasAbilityToInjectContentIntoWebpagesKey)] = *c.inject;
        if (c.tracking) previous[std::string(KRTLumoraExtensionStateRequestsTrackingKey)] = *c.tracking;
        EXPECT_EQ(KRTWebExtensionsController::_shouldDisableExtension(c.injectsNow, c.tracksNow, previous), c.disable)
            << "case " << (&c - cases);
    }
}

TEST_F(ExtensionsControllerFixture, AnUpdateThatCanNewlyInjectContentIsTurnedOffOnLoad) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    controller->savePermissionStateUsedToDetermineIfExtensionShouldBeDisabledOnUpgradeForWebExtension(data);
    EXPECT_EQ(storedState()[colors].find("HasAbilityToInjectContentIntoWebpages")->asBool(), true);
    EXPECT_TRUE(KRTWebExtensionsController::_shouldSkipMigratingWebsiteAccessForWebExtension(*data, false, false));
    EXPECT_FALSE(KRTWebExtensionsController::_shouldSkipMigratingWebsiteAccessForWebExtension(*data, true, false));

    // The version the user turned on could not inject content, and a site is granted.
    auto entry = *controller->_extensionStateForComposedIdentifier(colors);
    entry[std::string(KRTLumoraExtensionStateHasAbilityToInjectContentIntoWebpagesKey)] = false;
    controller->_setExtensionState(entry, *extension);
    data->grantPermissions({}, {KRTWebExtensionMatchPattern::matchPatternWithString("https://granted.example.net/*")}, std::nullopt);
    controller->_savePermissionsToStorageForWebExtension(data);
    controller.reset();
    struct PromptController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        void _showPromptForExtensionDisabledBecauseItHasRequestedAdditionalPermissions(const std::string& name, const std::string& identifier) override {
            prompts.push_back(name + " " + identifier);
        }
        std::vector<std::string> prompts;
    };
    auto relaunched = startController<PromptController>();
    auto again = relaunched->extensionWithComposedIdentifier(colors);
    EXPECT_FALSE(relaunched->isExtensionLoaded(again));
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), false);
    // The user is told, by the extension's shown name and its unique identifier.
    EXPECT_EQ(relaunched->prompts, std::vector<std::string>{"Colors " + KRTExtensionsController::uniqueIdentifierForExtension(again).uuidString()});

    relaunched->clearPermissionStateUsedToDetermineIfExtensionShouldBeDisabledOnUpgradeForExtension(again);
    EXPECT_FALSE(storedState()[colors].find("HasAbilityToInjectContentIntoWebpages"));
}

namespace {

TEST_F(ExtensionsControllerFixture, LooksExtensionsUpAndKeepsPageURLsAcrossBaseURIChanges) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(data);
    const auto host = data->baseURIHost().uuidString();
    EXPECT_EQ(controller->webExtensionForBaseURIHost(host), data);
    EXPECT_FALSE(controller->webExtensionForBaseURIHost("not-a-uuid"));
    EXPECT_EQ(controller->webExtensionForExtensionIdentifier(data->uniqueIdentifier()), data);
    EXPECT_FALSE(controller->webExtensionForExtensionIdentifier(outside::UUID::random()));
    EXPECT_EQ(controller->webExtensionForBundleIdentifier("com.example.Colors.Ext"), data);
    EXPECT_EQ(controller->webExtensionForURL(data->baseURI() + "popup.html"), data);
    EXPECT_FALSE(controller->webExtensionForURL("https://example.com/"));
    ASSERT_TRUE(controller->installationDateForExtension(extension));

    // The persistent form names the extension, not its base URI, and comes back loadable.
    const std::string page = data->baseURI() + "options/page.html?tab=2#top";
    auto persistent = controller->_persistentStateURLForExtensionURL(page);
    ASSERT_TRUE(persistent);
    EXPECT_EQ(*persistent, "lumora-web-extension://com.example.Colors.Ext%20(T1)/options/page.html?tab=2#top");
    EXPECT_EQ(controller->_extensionURLToLoadFromPersistentStateURL(persistent), page);
    EXPECT_EQ(controller->canonicalURLForWebExtensionURL(*persistent), page);
    EXPECT_EQ(controller->canonicalURLForWebExtensionURL(page), page);
    EXPECT_FALSE(controller->canonicalURLForWebExtensionURL("lumora-web-extension://" + outside::UUID::random().uuidString() + "/a.html"));

    // The entry remembers the app extension's identifier once saved.
    EXPECT_FALSE(controller->lastSeenUniqueIdentiferForWebExtension(*data));
    controller->saveUniqueIdentifierToStorageForWebExtension(*data);
    EXPECT_EQ(controller->lastSeenUniqueIdentiferForWebExtension(*data), data->uniqueIdentifier().uuidString());

    // A removed unpacked extension is gone for these lookups, and may be loaded again.
    allowUnsigned = true;
    auto developer = makeController();
    auto unpacked = writeUnpackedExtension("dev", R"({"manifest_version": 3, "name": "Dev", "version": "1"})");
    ASSERT_TRUE(developer->loadUnpackedExtension(unpacked));
    auto devData = developer->webExtensionForExtension(unpacked);
    auto devPersistent = developer->_persistentStateURLForExtensionURL(devData->baseURI() + "page.html");
    ASSERT_TRUE(devPersistent);
    developer->removeExtension(unpacked);
    EXPECT_FALSE(developer->_extensionURLToLoadFromPersistentStateURL(devPersistent));
    EXPECT_FALSE(developer->webExtensionForBaseURIHost(devData->baseURIHost().uuidString()));
    EXPECT_TRUE(developer->loadUnpackedExtension(unpacked));
}

// A persistent page URL names its extension by the decoded host and no profile; a URL of another
// scheme or without a host names nothing.
TEST(ExtensionURLs, APersistentURLNamesItsExtensionsComposedIdentifier) {
    using Named = std::optional<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* url;
        Named expected;
    };
    for (const Case& c : {Case{"lumora-web-extension://com.example.Colors.Ext%20(T1)/options.html", Named{{"com.example.Colors.Ext (T1)", std::nullopt}}},
                          Case{"lumora-web-extension://com.example.Plain/", Named{{"com.example.Plain", std::nullopt}}},
                          Case{"https://com.example.Plain/", std::nullopt}, Case{"lumora-web-extension:page.html", std::nullopt}}) {
        auto url = outside::URL::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(lumora_composedIdentifierAndProfileIdentifierInLumoraWebExtensionURL(*url), c.expected) << c.url;
    }
}

TEST_F(ExtensionsControllerFixture, UnpackedExtensionsTurnOnByThemselvesOnlyInTheDefaultProfileAndLoadOnce) {
    allowUnsigned = true;
    constexpr const char* blocker = R"({"manifest_version": 3, "name": "Blocker", "version": "1", "permissions": ["declarativeNetRequest"],
        "declarative_net_request": {"rule_resources": [{"id": "r", "enabled": true, "path": "rules.json"}]}})";
    auto unpacked = writeUnpackedExtension("blocker", blocker);
    writeControllerTestFile(dir / "unpacked" / "blocker" / "rules.json", "[]");
    ASSERT_TRUE(unpacked);

    auto other = makeController("4C1D2A77-0B7E-4E0C-9C39-1B7C6A1C0D55");
    ASSERT_TRUE(other->loadUnpackedExtension(unpacked));
    EXPECT_FALSE(other->isExtensionLoaded(unpacked));
    EXPECT_FALSE(other->anyWebExtensionContentBlockerEnabled());

    auto controller = makeController();
    ASSERT_TRUE(controller->loadUnpackedExtension(unpacked));
    EXPECT_FALSE(controller->loadUnpackedExtension(unpacked));
    EXPECT_EQ(controller->unpackedExtensionWithIdentifier(unpacked->identifier()), unpacked);
    EXPECT_TRUE(controller->isExtensionLoaded(unpacked));
    auto entry = storedState()[unpacked->identifier() + " (UNSIGNED)"];
    ASSERT_TRUE(entry.find("Enabled") && entry.find("EnabledByUserGesture"));
    EXPECT_EQ(entry.find("Enabled")->asBool(), true);
    EXPECT_EQ(entry.find("EnabledByUserGesture")->asBool(), false);
    // What the entry held before (the manifest's requests) stays.
    EXPECT_TRUE(entry.find("Permissions"));
    EXPECT_TRUE(controller->hasAnyEnabledExtensionsInStorage());
    EXPECT_TRUE(controller->anyWebExtensionContentBlockerEnabled());
    // A packed extension that nobody turned on stays off.
    EXPECT_FALSE(controller->isExtensionLoaded(controller->extensionWithComposedIdentifier(colors)));

    // Listed for Private Browsing only while allowed there.
    auto data = controller->webExtensionForExtension(unpacked);
    data->setAllowedInPrivateBrowsing(false);
    EXPECT_EQ(controller->enabledExtensionsWithPrivateBrowsingEnabled(false).size(), 1u);
    EXPECT_TRUE(controller->enabledExtensionsWithPrivateBrowsingEnabled(true).empty());
    data->setAllowedInPrivateBrowsing(true);
    EXPECT_EQ(controller->enabledExtensionsWithPrivateBrowsingEnabled(true).size(), 1u);

    controller->setExtensionIsEnabled(unpacked, false);
    EXPECT_FALSE(controller->anyWebExtensionContentBlockerEnabled());
    EXPECT_FALSE(controller->hasAnyEnabledExtensionsInStorage());
}

struct VersionPromptController : SignedTestHost<> {
    using SignedTestHost::SignedTestHost;
    std::vector<std::pair<std::string, std::string>> prompts;
    void _showPromptForExtensionDisabledBecauseItDoesNotSupportThisVersionOfLumoraWithMessage(const std::string& message,
                                                                                            const std::string& identifier) override {
        prompts.emplace_back(message, identifier);
    }
    // The running version the host names (none: it names none).
    std::optional<std::string> hostVersion;
    std::optional<std::string> _lumoraShortVersion() const override { return hostVersion; }
};

// Without a host's subclass the host operations answer nothing: no running version, no options
// page shown, no named profiles, no extension test mode, and the default profile, whose record
// has no title, gives no profile name.
TEST_F(ExtensionsControllerFixture, WithoutAHostTheHostOperationsAnswerNothing) {
    auto controller = makeHosted("DefaultProfile");
    EXPECT_FALSE(controller->_lumoraShortVersion());
    EXPECT_FALSE(controller->showOptionsForExtension(nullptr, nullptr));
    EXPECT_FALSE(controller->hasNamedProfiles());
    EXPECT_FALSE(controller->test_isRunningExtensionTestMode());
    EXPECT_FALSE(controller->profileName());
}

// An extension is checked against the version the host says is running; a host that names
// none has it checked against the version the feature tables describe.
TEST_F(ExtensionsControllerFixture, ExtensionsAreCheckedAgainstTheVersionTheHostNames) {
    allowUnsigned = true;
    const struct {
        const char* folder;
        std::optional<std::string> hostVersion;
        bool loads;
    } cases[] = {{"older", "15.0", false}, {"same", "16.0", true}, {"unnamed", std::nullopt, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(writeUnpackedExtension(c.folder, R"({"name": "Sixteen", "version": "1", "manifest_version": 3,
            "browser_specific_settings": {"lumora": {"strict_min_version": "16.0"}}})"));
        auto controller = makeHosted<VersionPromptController>("DefaultProfile");
        controller->hostVersion = c.hostVersion;
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        auto extension = KRTExtensionsController::unpackedExtensionAtURL(dir / "unpacked" / c.folder);
        ASSERT_TRUE(extension);
        controller->loadUnpackedExtension(extension);
        scheduler.runUntilIdle();
        EXPECT_EQ(controller->lumoraShortVersion(), c.hostVersion);
        EXPECT_EQ(controller->isExtensionLoaded(extension), c.loads);
    }
}

TEST_F(ExtensionsControllerFixture, AnExtensionStoredOnThatDoesNotSupportThisVersionIsTurnedOffWithAMessage) {
    allowUnsigned = true;
    struct Case {
        const char* folder;
        const char* settings;  // the manifest's version keys
        bool storedOn;
        const char* message;  // none when nothing is said
    } cases[] = {
        {"newer", R"("manifest_version": 3, "browser_specific_settings": {"lumora": {"strict_min_version": "99.0"}})", true,
         "\u201CNewer\u201D has been turned off because it requires a newer version of Lumora."},
        {"older", R"("manifest_version": 3, "browser_specific_settings": {"lumora": {"strict_max_version": "1.0"}})", true,
         "\u201COlder\u201D has been turned off because it requires an older version of Lumora."},
        {"ancient", R"("manifest_version": 1)", true, "\u201CAncient\u201D has been turned off because it requires an older version of Lumora."},
        {"future", R"("manifest_version": 4)", true, "\u201CFuture\u201D has been turned off because it requires a newer version of Lumora."},
        {"off", R"("manifest_version": 3, "browser_specific_settings": {"lumora": {"strict_min_version": "99.0"}})", false, nullptr},
    };
    Value::Dictionary stored;
    for (const auto& c : cases) {
        std::string name = c.folder;
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        auto written = writeUnpackedExtension(c.folder, std::string(R"({"name": ")") + name + R"(", "version": "1", )" + c.settings + "}");
        ASSERT_TRUE(written);
        stored[written->identifier() + " (UNSIGNED)"] = Value(Value::Dictionary{{"Enabled", Value(c.storedOn)}});
    }
    writeStoredState(stored);
    auto controller = constructHosted<VersionPromptController>("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    for (const auto& c : cases) {
        controller->prompts.clear();
        auto extension = KRTExtensionsController::unpackedExtensionAtURL(dir / "unpacked" / c.folder);
        ASSERT_TRUE(extension);
        const std::string composed = extension->identifier() + " (UNSIGNED)";
        controller->loadUnpackedExtension(extension);
        EXPECT_FALSE(controller->isExtensionLoaded(extension)) << c.folder;
        EXPECT_EQ(storedState()[composed].find("Enabled")->asBool(), false) << c.folder;
        if (!c.message) {
            EXPECT_TRUE(controller->prompts.empty()) << c.folder;
            continue;
        }
        ASSERT_EQ(controller->prompts.size(), 1u) << c.folder;
        EXPECT_EQ(controller->prompts[0].first, c.message);
        EXPECT_EQ(controller->prompts[0].second, controller->webExtensionForExtension(extension)->uniqueIdentifier().uuidString());
        // Turning it on again changes nothing: it cannot load.
        controller->setExtensionIsEnabled(extension, true);
        EXPECT_EQ(storedState()[composed].find("Enabled")->asBool(), false) << c.folder;
    }
}

TEST_F(ExtensionsControllerFixture, CommandsSortByShortNameAndConflictOnTheSameShortcut) {
    allowUnsigned = true;
    auto controller = makeController();
    auto manifest = [](const char* name, const char* commands) {
        return std::string(R"({"manifest_version": 3, "name": ")") + name + R"(", "version": "1", "commands": )" + commands + "}";
    };
    auto alpha = writeUnpackedExtension("alpha", manifest("alpha", R"({"go": {"description": "Go", "suggested_key": {"default": "Ctrl+Shift+Y"}}})"));
    auto ten = writeUnpackedExtension("ten", manifest("Tool 10", R"({"stop": {"description": "Stop", "suggested_key": {"default": "Alt+Shift+K"}}})"));
    auto nine = writeUnpackedExtension("nine", manifest("Tool 9", R"({"mark": {"description": "Mark", "suggested_key": {"default": "Ctrl+Shift+Y"}},
                                                                      "bare": {"description": "No key"}})"));
    // An accented letter sorts with its letter (the user's language's order), not after every
    // unaccented one as its bytes would.
    auto accented = writeUnpackedExtension("accented", manifest("\u00C9cran", "{}"));
    for (const auto& extension : {alpha, ten, nine, accented}) ASSERT_TRUE(extension && controller->loadUnpackedExtension(extension));
    auto sorted = controller->enabledWebExtensionsSortedByDisplayShortName();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0]->displayShortName(), "alpha");
    EXPECT_EQ(sorted[1]->displayShortName(), "\u00C9cran");
    EXPECT_EQ(sorted[2]->displayShortName(), "Tool 9");
    EXPECT_EQ(sorted[3]->displayShortName(), "Tool 10");
    sorted.erase(sorted.begin() + 1);

    // The caller passes the other extensions; only the command with a shortcut conflicts.
    auto conflicts = KRTWebExtensionsController::_commandShortcutConflictsForExtension(*controller->webExtensionForExtension(nine), {sorted[0], sorted[2]});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0], KRTWebExtensionCommandShortcutConflict("Ctrl+Shift+Y", "alpha", "alpha"));
    EXPECT_TRUE(KRTWebExtensionsController::_commandShortcutConflictsForExtension(*controller->webExtensionForExtension(ten), {sorted[0], sorted[1]}).empty());
}

TEST(WebExtensionUtilities, JSONStorageSizesIdentifiersAndTheDefaultProfile) {
    EXPECT_EQ(KRTWebExtensionUtilities::serializeObjectToJSON(Value(Value::Dictionary{})), "{}");
    EXPECT_EQ(KRTWebExtensionUtilities::serializeObjectToJSON(Value(Value::Dictionary{{"a", Value(Value::Array{Value(1), Value(std::string("x"))})}})),
              R"({"a":[1,"x"]})");
    EXPECT_FALSE(KRTWebExtensionUtilities::serializeObjectToJSON(std::nullopt));
    EXPECT_EQ(KRTWebExtensionUtilities::storageSizeForKeyOrValue("\u00E9"), 2);
    EXPECT_EQ(KRTWebExtensionUtilities::storageSizeForKeyOrValue(""), 0);
    EXPECT_EQ(KRTWebExtensionUtilities::storageSizeForKeysAndValues({}), 0);
    EXPECT_EQ(KRTWebExtensionUtilities::storageSizeForKeysAndValues({{"ab", "cde"}, {"f", ""}}), 6);
    const double tab = KRTWebExtensionUtilities::nextTabID(), window = KRTWebExtensionUtilities::nextWindowID();
    EXPECT_GE(tab, 1);
    EXPECT_GE(window, 1);
    EXPECT_EQ(KRTWebExtensionUtilities::nextTabID(), tab + 1);
    EXPECT_EQ(KRTWebExtensionUtilities::nextWindowID(), window + 1);
    EXPECT_TRUE(KRTWebExtensionUtilities::isProfileServerIDForDefaultProfile("DefaultProfile"));
    EXPECT_FALSE(KRTWebExtensionUtilities::isProfileServerIDForDefaultProfile("4C1D2A77-0B7E-4E0C-9C39-1B7C6A1C0D55"));
}

// The links to internal reports of a generated extension carry the report's fields, each
// encoded so no text of the prompt can add a field of its own.
TEST(WebExtensionUtilities, ReportLinksOfGeneratedExtensionsCarryTheirFields) {
    auto fields = [](const std::string& link) {
        EXPECT_TRUE(link.starts_with(std::string(KRTInternalFeedbackReport::kLinkPrefix) + "?")) << link;
        std::vector<std::pair<std::string, std::string>> out;
        std::string query = link.substr(link.find('?') + 1);
        for (std::size_t start = 0; start <= query.size();) {
            auto end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            auto item = query.substr(start, end - start);
            auto equals = item.find('=');
            out.emplace_back(item.substr(0, equals), outside::percentDecode(item.substr(equals + 1)).value_or("?"));
            start = end + 1;
        }
        return out;
    };
    using Fields = std::vector<std::pair<std::string, std::string>>;
    const std::string component(KRTInternalFeedbackReport::kLumoraExtensionsAllComponent);
    EXPECT_EQ(fields(KRTWebExtensionUtilities::tapToSnagboardURLForVimbleExtensionCreationFailureWithPrompt("dim & tint=1", "no model")),
              (Fields{{"component", component},
                      {"title", "[Vimble Extensions] Error creating extension with prompt: 'dim & tint=1'"},
                      {"description", "Extension Prompt:\ndim & tint=1\nError Message:\nno model\n"},
                      {"classification", "Serious Bug"},
                      {"reproducibility", "Not Applicable"}}));

    outside::testing::TemporaryDirectory dir;
    writeControllerTestFile(dir / "made/manifest.json", R"({"manifest_version": 3, "name": "Made", "version": "1",
        "browser_specific_settings": {"lumora": {"prompt": "make links blue"}}})");
    auto made = KRTExtensionsController::unpackedExtensionAtURL(dir / "made");
    ASSERT_TRUE(made);
    auto controller = KRTWebExtensionsController::make(std::string(KRTExtensionsController::kDefaultProfileServerID), nullptr);
    auto data = KRTWebExtensionData::initWithExtension(made, controller);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->vimbleExtensionPrompt(), "make links blue");
    EXPECT_EQ(fields(KRTWebExtensionUtilities::tapToSnagboardURLForVimbleExtensionRefinementFailureWithPrompt(data->vimbleExtensionPrompt().value_or("") + " and red", *data, "Stopped", "timed out")),
              (Fields{{"component", component},
                      {"title", "[Vimble Extensions] Error refining extension with prompt: 'make links blue and red'"},
                      {"description", "Refinement Prompt:\nmake links blue and red\nOriginal Extension Prompt:\nmake links blue\n"
                                      "Error Title:\nStopped\nError Message:\ntimed out\n"},
                      {"classification", "Serious Bug"},
                      {"reproducibility", "Not Applicable"},
                      {"attachment", made->bundleURL().string()}}));
    auto issue = fields(data->vimbleExtensionIssueTapToSnagboardURL());
    ASSERT_EQ(issue.size(), 6u);
    EXPECT_EQ(issue[1].second, "[Vimble Extensions] Extension creation issue with 'Made'");
    EXPECT_EQ(issue[2].second, "Extension Prompt:\nmake links blue\n\nDescribe:\n- The expected behavior of the extension you created\n"
                               "- The actual behavior of the extension.");

    // Each level of the prompt's path must be an object.
    for (const char* settings : {R"("browser_specific_settings": {"lumora": "prompt"})", R"("browser_specific_settings": {"lumora": {"prompt": 3}})",
                                 R"("browser_specific_settings": [])"}) {
        auto other = KRTWebExtensionData::initWithManifestDictionary(
            *outside::json::decode(std::string(R"({"manifest_version": 3, "name": "M", "version": "1", )") + settings + "}")->asDictionary(),
            "m", outside::UUID::random());
        EXPECT_FALSE(other->vimbleExtensionPrompt()) << settings;
    }
}

}  // namespace

namespace {

struct ClosingDelegate : KRTWebExtensionsControllerDelegate {
    std::vector<std::string> closed;
    void extensionsControllerCloseOpenExtensionTabsWithBaseURI(KRTExtensionsController&, const std::string& baseURI, const std::string& composed) override {
        closed.push_back("all " + composed + " " + baseURI);
    }
    void extensionsControllerCloseOpenExtensionTabsInPrivateBrowsingWithBaseURI(KRTExtensionsController&, const std::string& baseURI,
                                                                                const std::string& composed) override {
        closed.push_back("private " + composed + " " + baseURI);
    }
};

// Extensions are off until the host turns them on: a controller then neither discovers nor
// loads what storage has on, and the enabled notification alone does not turn them on.
TEST_F(ExtensionsControllerFixture, ExtensionsStayOffUntilTheHostTurnsThemOn) {
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    auto controller = makeHosted("DefaultProfile");
    EXPECT_FALSE(controller->extensionsEnabled());
    controller->loadEnabledExtensions();
    controller->findExtensions();
    controller->loadSuitableDiscoveredExtensions();
    scheduler.runUntilIdle();
    EXPECT_FALSE(controller->loadEnabledExtensionsWasCalled());
    EXPECT_FALSE(controller->hasDiscoveredExtensions());
    EXPECT_FALSE(controller->hasAnyEnabledExtensions());

    auto& center = outside::NotificationCenter::defaultCenter();
    center.post(std::string(KRTExtensionsWereEnabledNotification));
    scheduler.runUntilIdle();
    EXPECT_FALSE(controller->extensionsEnabled()) << "only the host writes the switch";
    EXPECT_FALSE(controller->hasAnyEnabledExtensions());

    controller->setExtensionsEnabled(true);
    center.post(std::string(KRTExtensionsWereEnabledNotification));
    scheduler.runUntilIdle();
    EXPECT_TRUE(controller->hasDiscoveredExtensions());
    EXPECT_TRUE(controller->isExtensionLoaded(controller->extensionWithComposedIdentifier(colors)));
    controller->setExtensionsEnabled(false);
    center.post(std::string(KRTExtensionsWereDisabledNotification));
    scheduler.runUntilIdle();
    EXPECT_FALSE(controller->extensionsEnabled());
    EXPECT_FALSE(controller->hasAnyEnabledExtensions());
}

TEST_F(ExtensionsControllerFixture, GlobalSwitchPolicyChangesAndTheHostsPagesReachEveryExtension) {
    auto controller = makeController();
    auto delegate = std::make_shared<ClosingDelegate>();
    controller->setDelegate(delegate);
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    const auto baseURI = controller->webExtensionForExtension(extension)->baseURI();

    // Losing Private Browsing closes only its private pages.
    auto data = controller->webExtensionForExtension(extension);
    data->setAllowedInPrivateBrowsing(true);
    data->setAllowedInPrivateBrowsing(false);
    EXPECT_EQ(delegate->closed, std::vector<std::string>{"private " + colors + " " + baseURI});

    // The host writes the switch before it tells the controllers.
    auto& center = outside::NotificationCenter::defaultCenter();
    controller->setExtensionsEnabled(false);
    center.post(std::string(KRTExtensionsWereDisabledNotification));
    scheduler.runUntilIdle();
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_TRUE(controller->extensions().empty());
    ASSERT_EQ(delegate->closed.size(), 2u);
    EXPECT_EQ(delegate->closed[1], "all " + colors + " " + baseURI);
    // The choice stays stored, so turning extensions on again brings the extension back.
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), true);
    controller->setExtensionsEnabled(true);
    center.post(std::string(KRTExtensionsWereEnabledNotification));
    scheduler.runUntilIdle();
    extension = controller->extensionWithComposedIdentifier(colors);
    EXPECT_TRUE(controller->isExtensionLoaded(extension));

    // The administrator turns it off, then requires it on: the next read of the policy
    // notices each change and tells the controllers.
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOff"))}})}})}});
    (void)managed->hasAnyExtensionManagement();
    scheduler.runUntilIdle();
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    controller->setExtensionIsEnabled(extension, false);
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOn"))}})}})}});
    (void)managed->hasAnyExtensionManagement();
    scheduler.runUntilIdle();
    EXPECT_TRUE(controller->isExtensionLoaded(extension));

    // Deleting all state unloads everything and takes the settings folder away.
    writePolicy({});
    controller->unloadAndDeleteStateForAllExtensions();
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_FALSE(std::filesystem::exists(settingsFolderOf("DefaultProfile")));
}

// The host closes an unloaded extension's pages once its files are no longer served, while its
// base URI is still known.
TEST_F(ExtensionsControllerFixture, AnUnloadedExtensionsPagesCloseAfterItsFilesGoAndBeforeItsBaseURI) {
    struct OrderDelegate : ClosingDelegate {
        void extensionsControllerCloseOpenExtensionTabsWithBaseURI(KRTExtensionsController& controller, const std::string& baseURI,
                                                                   const std::string&) override {
            const auto script = outside::URL::parse(baseURI + "content.js");
            closed.push_back(std::string(controller.extensionIdentifierToBaseURIMap().count(unique) ? "known" : "forgotten") +
                             (script && Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(*script) ? " served" : " not served"));
        }
        outside::UUID unique;
    };
    auto controller = makeController();
    auto delegate = std::make_shared<OrderDelegate>();
    controller->setDelegate(delegate);
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    delegate->unique = KRTExtensionsController::uniqueIdentifierForExtension(extension);
    controller->setExtensionIsEnabled(extension, false);
    EXPECT_EQ(delegate->closed, std::vector<std::string>{"known not served"});
    EXPECT_FALSE(controller->extensionIdentifierToBaseURIMap().count(delegate->unique));
}

// The base controller keeps no state file and no skip-loading flag, and allows no unsigned
// extension; the web extensions controller names both and follows the host's setting.
TEST_F(ExtensionsControllerFixture, OnlyTheSubclassNamesTheStateFileAndTheSkipLoadingKeyAndAllowsUnsignedExtensions) {
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    allowUnsigned = true;
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    auto base = std::make_shared<KRTExtensionsController>(profileServerIDFor("DefaultProfile"), nullptr);
    EXPECT_FALSE(base->allowUnsignedExtensions());
    EXPECT_TRUE(base->_urlForExtensionSettings().empty());
    EXPECT_FALSE(base->_skipLoadingEnabledExtensionsAtLaunchPreferenceKey());
    EXPECT_TRUE(base->readExtensionsStateFromStorage().empty());
    base->set_skipLoadingEnabledExtensionsAtLaunch(true);
    EXPECT_FALSE(extensionDefaults->objectForKey(KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey));
    auto web = makeHosted("DefaultProfile");
    EXPECT_EQ(web->_urlForExtensionSettings(), settingsFolderOf("DefaultProfile") / "Extensions.plist");
    EXPECT_TRUE(web->allowUnsignedExtensions());
    EXPECT_EQ(web->_skipLoadingEnabledExtensionsAtLaunchPreferenceKey(), KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey);
    EXPECT_TRUE(web->readExtensionsStateFromStorage().count(colors));
}

// A controller with no host to answer for it checks no signature (an unsigned app extension
// loads on the empty code-signing dictionary), knows no developer (even given a dictionary that
// names a team, so state is keyed as unsigned) and no profile (an added extension is announced
// without one), blocks nothing by the blocklist and allows no unsigned extension.
TEST_F(ExtensionsControllerFixture, ABaseControllerChecksNoSignatureAndKnowsNoDeveloperProfileOrBlocklist) {
    writePolicy({{"Blocklist", Value(Value::Array{Value(std::string("com.example.Colors.Ext"))})}});
    auto controller = KRTWebExtensionsController::make(profileServerIDFor("DefaultProfile"), nullptr);
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    controller->findExtensions();
    scheduler.runUntilIdle();
    EXPECT_FALSE(controller->profile());
    EXPECT_FALSE(controller->allowUnsignedExtensions());
    for (const char* bundleIdentifier : {"com.example.Colors.Ext", "com.example.Plain.Ext"}) {
        SCOPED_TRACE(bundleIdentifier);
        auto extension = controller->extensionWithBundleIdentifier(bundleIdentifier);
        ASSERT_TRUE(extension);
        const Value::Dictionary signing{{std::string(KRTExtensionsController::kCodeSigningTeamIdentifierKey), Value(std::string("T1"))}};
        EXPECT_EQ(controller->_developerIdentifierForExtension(*extension, &signing), std::nullopt);
        EXPECT_EQ(controller->composedIdentifierForExtensionStateForExtension(*extension), std::string(bundleIdentifier) + " (UNSIGNED)");
        controller->setExtensionIsEnabled(extension, true);
        EXPECT_TRUE(controller->isExtensionLoaded(extension));
    }
    std::vector<Value::Dictionary> told;
    outside::Subscription observation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTExtensionWasAddedNotification), nullptr, nullptr, [&](const outside::Notification& n) { told.push_back(n.details); });
    controller->notifyExtensionWasAdded(controller->extensions().front());
    EXPECT_EQ(told, std::vector<Value::Dictionary>(1));
}

// Each profile's file lives in the browser's settings: the default profile's in "Extensions",
// another's in "Profiles/<server identifier>/WebExtensions" (made when missing). A server
// identifier that names no folder gives no file at all, never one beside the working directory.
TEST_F(ExtensionsControllerFixture, EachProfilesSettingsFileLivesInTheBrowsersSettings) {
    const struct {
        std::string profile;
        std::filesystem::path expected;
    } cases[] = {
        {"DefaultProfile", dir / "profile" / "Extensions" / "Extensions.plist"},
        {"Work", dir / "profile" / "Profiles" / "Work" / "WebExtensions" / "Extensions.plist"},
        {"../Escape", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        auto controller = makeHosted(c.profile);
        EXPECT_EQ(controller->_urlForExtensionSettings(), c.expected);
        if (!c.expected.empty()) EXPECT_TRUE(std::filesystem::is_directory(c.expected.parent_path()));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Escape"));
}

// Each controller makes its data objects of its own data class: the base a plain one that
// knows the extension's controller, the web extensions controller web extension data. The
// object is made once and kept.
TEST_F(ExtensionsControllerFixture, EachControllerMakesDataObjectsOfItsOwnDataClass) {
    auto web = makeController();
    auto extension = web->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    auto base = std::make_shared<KRTExtensionsController>(profileServerIDFor("Work"), nullptr);
    auto plain = base->extensionDataForExtension(extension);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(std::dynamic_pointer_cast<KRTWebExtensionData>(plain));
    EXPECT_EQ(plain->lumoraExtensionsController(), base);
    EXPECT_EQ(base->extensionDataForExtension(extension), plain);
    EXPECT_EQ(base->existingExtensionDataForExtension(extension), plain);
    auto webData = web->extensionDataForExtension(extension);
    ASSERT_TRUE(std::dynamic_pointer_cast<KRTWebExtensionData>(webData));
    EXPECT_EQ(web->webExtensionForExtension(extension), webData);
    EXPECT_EQ(webData->displayName(), "Colors");
}

// Data objects are made outside the cache's lock, so two makers may race for one extension:
// the one stored later is kept. Here the first maker, while it makes its object, is overtaken
// by a second that stores first.
TEST_F(ExtensionsControllerFixture, TheDataObjectStoredLastIsTheOneKept) {
    struct RacingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        bool overtaken = false;
        std::shared_ptr<KRTLumoraExtension> storedFirst;
        struct RacingClass final : KRTExtensionDataClass {
            std::shared_ptr<KRTLumoraExtension> initWithExtension(const KRTExtensionPtr& extension,
                                                                  const std::shared_ptr<KRTExtensionsController>& controller) const override {
                auto racing = std::static_pointer_cast<RacingController>(controller);
                auto made = KRTWebExtensionData::dataClass().initWithExtension(extension, controller);
                if (!racing->overtaken) {
                    racing->overtaken = true;
                    racing->storedFirst = racing->extensionDataForExtension(extension);
                }
                return made;
            }
        };
        const KRTExtensionDataClass& _extensionDataClass() const override {
            static const RacingClass dataClass;
            return dataClass;
        }
    };
    auto controller = startController<RacingController>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    const auto storedLast = controller->extensionDataForExtension(extension);
    ASSERT_TRUE(storedLast);
    ASSERT_TRUE(controller->storedFirst);
    EXPECT_NE(controller->storedFirst, storedLast);
    EXPECT_EQ(controller->existingExtensionDataForExtension(extension), storedLast);
    EXPECT_EQ(controller->extensionDataForExtension(extension), storedLast);
}

// The short forms: an empty controller, and a profile's with its content controller, which
// loads what discovery finds before the start-up load when asked to.
TEST_F(ExtensionsControllerFixture, TheShortFormsMakeAnEmptyOrAProfilesController) {
    struct Counting : KRTExtensionsControllerObserver {
        int told = 0;
        void extensionsControllerExtensionListDidChange(KRTExtensionsController&) override { ++told; }
    };
    auto empty = std::make_shared<KRTExtensionsController>();
    EXPECT_TRUE(empty->profileServerID().empty());
    EXPECT_FALSE(empty->userContentController());
    const auto content = outside::webengine::UserContentController::make();
    for (bool force : {false, true}) {
        SCOPED_TRACE(force);
        auto controller = force ? std::make_shared<KRTExtensionsController>("Work", content, true) : std::make_shared<KRTExtensionsController>("Work", content);
        EXPECT_EQ(controller->profileServerID(), "Work");
        EXPECT_EQ(controller->userContentController(), content);
        controller->setExtensionsEnabled(true);
        auto observer = std::make_shared<Counting>();
        controller->addObserver(observer);
        controller->_beginMatchingExtensionsWithAttributesCompletedWithMatchingExtensions({});
        scheduler.runUntilIdle();
        EXPECT_EQ(observer->told, force ? 2 : 1) << "told once as it was added, and once more by a load";
    }
}

// The base knows no other profile's controller: its list of every profile's controllers is
// empty. Its own discovery still lists what the registry found, and a controller of the default
// profile is that profile's controller.
TEST_F(ExtensionsControllerFixture, TheBaseKnowsNoProfilesControllersYetListsWhatItDiscovers) {
    // The base's hooks, but discovering web extensions.
    struct WebPointController : KRTExtensionsController {
        using KRTExtensionsController::KRTExtensionsController;
        std::string_view _extensionPointIdentifier() const override { return kWebExtensionPointIdentifier; }
    };
    auto base = std::make_shared<WebPointController>(profileServerIDFor("DefaultProfile"), nullptr);
    EXPECT_TRUE(base->allProfileExtensionsControllers().empty());
    EXPECT_EQ(base->_extensionsControllerForDefaultProfile(), std::static_pointer_cast<KRTExtensionsController>(base));
    EXPECT_TRUE(base->_supportsExtensionDiscovery());
    base->setExtensionsEnabled(true);
    base->findExtensions();
    scheduler.runUntilIdle();
    EXPECT_TRUE(base->hasDiscoveredExtensions());
    EXPECT_FALSE(base->allDiscoveredExtensions().empty());
    auto other = std::make_shared<KRTExtensionsController>(profileServerIDFor("Work"), nullptr);
    EXPECT_FALSE(other->_extensionsControllerForDefaultProfile());
}

// Once the engine runs an extension its data object has the keys an earlier engine kept taken
// out of its entry (the base URI it last ran under stays): any one of them present takes all of
// them out. An entry with none of them is not written. The base controller takes nothing.
TEST_F(ExtensionsControllerFixture, KeysOfAnEarlierEngineLeaveTheEntryAndTheLastBaseURIStays) {
    const std::vector<std::string> old = {"LastSeenBaseURI", "LastSeenVersion", "BackgroundPageListeners", "BackgroundPageListenersVersion",
                                          "DeclarativeNetRequestRulesetState"};
    struct Case {
        std::vector<std::string> present;
    };
    const Case cases[] = {{old}, {{"LastSeenBaseURI"}}, {{"DeclarativeNetRequestRulesetState"}}, {{}}};
    for (const auto& c : cases) {
        Value::Dictionary entry{{"Enabled", Value(false)}};
        for (const auto& key : c.present) entry[key] = Value(std::string("lumora-web-extension://A/"));
        writeStoredState({{colors, Value(entry)}});
        auto controller = makeController();
        auto extension = controller->extensionWithComposedIdentifier(colors);
        ASSERT_TRUE(extension);
        controller->KRTExtensionsController::removeOldExtensionStateForExtension(extension);
        const auto before = storedState()[colors];
        for (const auto& key : c.present) EXPECT_TRUE(before.find(key)) << key;
        controller->removeOldExtensionStateForExtension(extension);
        auto stored = storedState()[colors];
        // The last base URI stays: the extension's pages keep their origin across launches.
        for (const auto& key : old)
            if (key != "LastSeenBaseURI") EXPECT_FALSE(stored.find(key)) << key;
        EXPECT_EQ(bool(stored.find("LastSeenBaseURI")), bool(before.find("LastSeenBaseURI")));
        EXPECT_EQ(stored.find("Enabled")->asBool(), false);
        if (c.present.empty() || c.present == std::vector<std::string>{"LastSeenBaseURI"}) EXPECT_EQ(stored, before);
    }
}

// A web app counts when its own extension settings have the extension's entry turned on; the
// developer part of the entry's name must match, and an unsigned extension is named so.
TEST_F(ExtensionsControllerFixture, AnExtensionIsEnabledInAWebAppWhoseSettingsTurnItOn) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    const auto containers = outside::xdg::dataHome() / "lumora" / "Containers";
    // Even-numbered web apps keep their file where web apps do, odd-numbered ones where
    // earlier builds left it.
    auto writeWebApp = [&](const std::string& identifier, const Value::Dictionary& state, bool earlier) {
        const auto folder = containers / identifier / "Library" / "Settings" / (earlier ? "Extensions" : "WebExtensions");
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(outside::writeFileAtomically(folder / "Extensions.plist", *outside::plist::encode(Value(state), outside::plist::Format::XML)));
    };
    auto entry = [](bool enabled) { return Value(Value::Dictionary{{"Enabled", Value(enabled)}}); };
    struct Case {
        const char* name;
        std::vector<Value::Dictionary> webApps;
        std::optional<std::string> developer;
        bool enabled;
    };
    const Case cases[] = {
        {"no web app", {}, "T1", false},
        {"off in the only web app", {{{colors, entry(false)}}}, "T1", false},
        {"on in the second web app", {{{colors, entry(false)}}, {{colors, entry(true)}}}, "T1", true},
        {"on, but for another developer", {{{colors, entry(true)}}}, "T2", false},
        {"an unsigned copy on", {{{"com.example.Colors.Ext (UNSIGNED)", entry(true)}}}, std::nullopt, true},
        {"an entry without its flag", {{{colors, Value(Value::Dictionary{})}}}, "T1", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(containers);
        for (std::size_t i = 0; i < c.webApps.size(); ++i) writeWebApp("com.example.app" + std::to_string(i), c.webApps[i], i % 2 == 1);
        EXPECT_EQ(KRTWebExtensionsController::extensionIsEnabledInAnyWebApp(*extension, c.developer), c.enabled) << c.name;
    }
    // Once moved, the file where web apps keep it is the one asked, not what an earlier build left.
    std::filesystem::remove_all(containers);
    writeWebApp("com.example.app", {{colors, entry(false)}}, false);
    writeWebApp("com.example.app", {{colors, entry(true)}}, true);
    EXPECT_FALSE(KRTWebExtensionsController::extensionIsEnabledInAnyWebApp(*extension, "T1"));
    // A container without settings, or one whose name could be no web app's, is passed over.
    std::filesystem::remove_all(containers);
    std::filesystem::create_directories(containers / "com.example.empty" / "Library");
    std::filesystem::create_directories(containers / ".hidden" / "Library" / "Settings" / "Extensions");
    ASSERT_TRUE(outside::writeFileAtomically(containers / ".hidden" / "Library" / "Settings" / "Extensions" / "Extensions.plist",
                                             *outside::plist::encode(Value(Value::Dictionary{{colors, entry(true)}}), outside::plist::Format::XML)));
    EXPECT_FALSE(KRTWebExtensionsController::extensionIsEnabledInAnyWebApp(*extension, "T1"));
    std::filesystem::remove_all(containers);
    // The released browser's settings are its default profile's, where lumora-browser keeps them.
    EXPECT_EQ(KRTWebExtensionsController::_urlForExtensionSettingsForProductionLumora(),
              outside::xdg::dataHome() / "lumora" / "Browser" / "Extensions" / "Extensions.plist");
}

TEST(ExtensionsBlockedPrompt, IsRecordedOnTheFirstQuestionUntilRemoved) {
    outside::testing::TemporaryDirectory dir;
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    EXPECT_FALSE(KRTExtensionsController::hasBlockedPromptAppearedForExtensionWithIdentifier(*defaults, "com.example.Bad"));
    EXPECT_TRUE(KRTExtensionsController::hasBlockedPromptAppearedForExtensionWithIdentifier(*defaults, "com.example.Bad"));
    EXPECT_FALSE(KRTExtensionsController::hasBlockedPromptAppearedForExtensionWithIdentifier(*defaults, "com.example.Worse"));
    KRTExtensionsController::removeExtensionBundleIDFromArrayOfBlocklistedExtensions(*defaults, "com.example.Bad");
    KRTExtensionsController::removeExtensionBundleIDFromArrayOfBlocklistedExtensions(*defaults, "com.example.Unknown");
    EXPECT_EQ(defaults->objectForKey("BlockedExtensionsTheUserHasBeenInformedAbout"), Value(Value::Array{Value(std::string("com.example.Worse"))}));
    EXPECT_FALSE(KRTExtensionsController::hasBlockedPromptAppearedForExtensionWithIdentifier(*defaults, "com.example.Bad"));
}

}  // namespace

namespace {

TEST_F(ExtensionsControllerFixture, TheStartUpLoadIsSkippedWhileNoStoredExtensionIsOn) {
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    const auto flag = [&] { return extensionDefaults->objectForKey(KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey); };
    auto controller = makeController();
    EXPECT_EQ(flag(), Value(true));
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    EXPECT_EQ(flag(), Value(false));
    controller->setExtensionIsEnabled(extension, false);
    EXPECT_EQ(flag(), Value(true));

    // A file another process wrote is read once discovery answers, not at start.
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    auto relaunched = makeHosted("DefaultProfile");
    relaunched->setExtensionsEnabled(true);
    relaunched->loadEnabledExtensions();
    EXPECT_TRUE(relaunched->enabledExtensions().empty());
    relaunched->findExtensions();
    scheduler.runUntilIdle();
    EXPECT_TRUE(relaunched->isExtensionLoaded(relaunched->extensionWithComposedIdentifier(colors)));
    EXPECT_EQ(flag(), Value(false));
}

// A web app keeps the flag in its template application's defaults, not in the extension
// defaults the browser keeps it in.
TEST_F(ExtensionsControllerFixture, AWebAppKeepsTheSkipLoadingFlagInItsTemplateApplicationsDefaults) {
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    const auto bundle = dir / "Notes.app";
    std::filesystem::create_directories(bundle / "Contents");
    outside::Value info(Value::Dictionary{{"CFBundleIdentifier", Value(std::string("com.example.skipflag"))}});
    ASSERT_TRUE(outside::writeFileAtomically(bundle / "Contents" / "Info.plist", *outside::plist::encode(info, outside::plist::Format::XML)));
    lumora_setTemplateApplicationBundlePath(bundle);
    auto templateDefaults = lumora_templateApplicationDefaults();
    ASSERT_TRUE(templateDefaults);
    const auto key = KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey;
    auto controller = makeController();
    EXPECT_EQ(templateDefaults->objectForKey(key), Value(true));
    EXPECT_FALSE(extensionDefaults->objectForKey(key));
    EXPECT_TRUE(controller->_skipLoadingEnabledExtensionsAtLaunch());
    templateDefaults->removeObject(key);
    lumora_setTemplateApplicationBundlePath(std::nullopt);
    EXPECT_FALSE(lumora_templateApplicationDefaults());
}

// A web app takes over, once, the extensions the released browser has on: one that does not
// touch the app's site with its commands only, one granted the site without expiry with a grant
// for the site's domain instead of the browser's patterns; one whose grant expires is not
// taken. Without the browser's file nothing is copied and the next load tries again.
TEST_F(ExtensionsControllerFixture, AWebAppTakesOverTheBrowsersExtensionsOnce) {
    allowUnsigned = true;
    writeControllerTestFile(dir / "apps/plain/manifest.json", R"({"manifest_version": 3, "name": "Plain", "version": "1"})");
    const std::string plain = "com.example.Plain.Ext (UNSIGNED)";
    const auto browserFile = KRTWebExtensionsController::_urlForExtensionSettingsForProductionLumora();
    const auto distantFuture = outside::webengine::WebExtensionContext::distantFuture();
    const Value commands(Value::Dictionary{{"paint", Value(std::string("Ctrl+Shift+P"))}});
    auto grant = [&](outside::Date expiry) {
        return Value(Value::Dictionary{{"Enabled", Value(true)},
                                       {"GrantedPermissionOrigins", Value(Value::Dictionary{{"https://*.example.com/*", Value(expiry)}})}});
    };
    auto startWebApp = [&](const std::string& identifier, bool forGuidedBrowsing = false) {
        const auto bundle = dir / (identifier + ".app");
        std::filesystem::create_directories(bundle / "Contents");
        outside::Value info(Value::Dictionary{{"CFBundleIdentifier", Value(identifier)}});
        if (forGuidedBrowsing) (*info.asDictionary())[KRTWebAppProxyForGuidedBrowsingKey] = Value(true);
        ASSERT_TRUE(outside::writeFileAtomically(bundle / "Contents" / "Info.plist", *outside::plist::encode(info, outside::plist::Format::XML)));
        lumora_setTemplateApplicationBundlePath(bundle);
        ASSERT_TRUE(lumora_persistUpdatedManifestIfNeeded(outside::webengine::ApplicationManifest::fromJSON(
            R"({"name": "Notes", "start_url": "/app/", "scope": "/app/"})", outside::URL::parse("https://notes.example.com/manifest.json"),
            outside::URL::parse("https://notes.example.com/app/"))));
    };
    auto webAppSettings = [](const std::string& identifier) { return *lumora_webAppContainerLibraryDirectory(identifier) / "Settings"; };
    auto webAppState = [&](const std::string& identifier) -> Value::Dictionary {
        auto bytes = outside::readFile(webAppSettings(identifier) / "WebExtensions" / "Extensions.plist", 1 << 20);
        if (!bytes) return {};
        auto value = outside::plist::decode(*bytes);
        return value && value->asDictionary() ? *value->asDictionary() : Value::Dictionary{};
    };
    auto runWebApp = [&]() -> std::shared_ptr<KRTWebExtensionsController> {
        auto controller = makeHosted("DefaultProfile");
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        return controller;
    };
    const std::string copied = "WebExtensionStateCopiedFromLumoraToWebApp";
    // The stored enabled flag of an entry; none without one.
    auto enabledIn = [](Value::Dictionary& state, const std::string& composed) -> std::optional<bool> {
        const auto* flag = state[composed].find("Enabled");
        return flag ? flag->asBool() : std::nullopt;
    };

    const char* const webApps[] = {"com.example.notes", "com.example.mail", "com.example.guided"};
    for (const char* identifier : webApps) std::filesystem::remove_all(lumora_webAppContainerLibraryDirectory(identifier)->parent_path());
    startWebApp("com.example.notes");
    std::filesystem::remove(browserFile);
    runWebApp();
    EXPECT_FALSE(lumora_templateApplicationDefaults()->objectForKey(copied)) << "no browser file: tried again next time";
    std::filesystem::create_directories(browserFile.parent_path());
    writeControllerTestFile(browserFile, "not a property list");
    runWebApp();
    EXPECT_FALSE(lumora_templateApplicationDefaults()->objectForKey(copied)) << "an unreadable browser file: tried again next time";

    Value::Dictionary browser{{plain, Value(Value::Dictionary{{"Enabled", Value(true)}, {"CustomizedCommands", commands}})}, {colors, grant(distantFuture)}};
    ASSERT_TRUE(outside::writeFileAtomically(browserFile, *outside::plist::encode(Value(browser), outside::plist::Format::XML)));
    // A web app started for guided browsing takes nothing over, and a turn-on there gives no
    // site. What an earlier build of it kept in "Extensions" is its state still, now where web
    // apps keep it.
    startWebApp("com.example.guided", true);
    const auto earlierFile = webAppSettings("com.example.guided") / "Extensions" / "Extensions.plist";
    std::filesystem::create_directories(earlierFile.parent_path());
    ASSERT_TRUE(outside::writeFileAtomically(
        earlierFile, *outside::plist::encode(Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"Enabled", Value(false)}})}}), outside::plist::Format::XML)));
    {
        auto guided = runWebApp();
        EXPECT_FALSE(lumora_templateApplicationDefaults()->objectForKey(copied));
        auto guidedState = webAppState("com.example.guided");
        EXPECT_NE(enabledIn(guidedState, plain), true);
        EXPECT_EQ(enabledIn(guidedState, colors), false) << "the earlier file's choice";
        EXPECT_FALSE(std::filesystem::exists(earlierFile));
        auto guidedColors = guided->extensionWithComposedIdentifier(colors);
        ASSERT_TRUE(guidedColors);
        guided->setExtensionIsEnabled(guidedColors, true);
        EXPECT_EQ(guided->webExtensionForExtension(guidedColors)->permissionStateForURL("https://notes.example.com/app/"), 0) << "requested, not granted";
    }
    startWebApp("com.example.notes");
    auto controller = runWebApp();
    EXPECT_EQ(lumora_templateApplicationDefaults()->objectForKey(copied), Value(true));
    auto state = webAppState("com.example.notes");
    EXPECT_EQ(enabledIn(state, plain), true);
    EXPECT_EQ(state[plain].find("CustomizedCommands") ? *state[plain].find("CustomizedCommands") : Value(), commands);
    EXPECT_FALSE(state[plain].find("GrantedPermissionOrigins"));
    EXPECT_EQ(enabledIn(state, colors), true);
    const Value* origins = state[colors].find("GrantedPermissionOrigins");
    EXPECT_EQ(origins ? *origins : Value(), Value(Value::Dictionary{{"*://*.example.com/*", Value(distantFuture)}}));
    EXPECT_TRUE(controller->isExtensionLoaded(controller->extensionWithComposedIdentifier(colors)));

    // Once copied, a browser change is not taken over again.
    controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(plain), false);
    controller.reset();
    runWebApp();
    auto again = webAppState("com.example.notes");
    EXPECT_EQ(enabledIn(again, plain), false);

    // A grant with an expiry date is not taken over.
    browser[colors] = grant(outside::dispatch::wallNow());
    ASSERT_TRUE(outside::writeFileAtomically(browserFile, *outside::plist::encode(Value(browser), outside::plist::Format::XML)));
    startWebApp("com.example.mail");
    runWebApp();
    auto mail = webAppState("com.example.mail");
    EXPECT_NE(enabledIn(mail, colors), true);
    EXPECT_EQ(enabledIn(mail, plain), true);

    // Turned on there by the user, it is given the app's site: a grant for the scope's domain.
    auto mailController = runWebApp();
    auto colorsData = mailController->webExtensionForExtension(mailController->extensionWithComposedIdentifier(colors));
    ASSERT_TRUE(colorsData);
    const std::string scope = "https://notes.example.com/app/";
    EXPECT_EQ(colorsData->permissionStateForURL(scope), 0) << "requested, not granted";
    mailController->setExtensionIsEnabled(mailController->extensionWithComposedIdentifier(colors), true);
    EXPECT_EQ(colorsData->permissionStateForURL(scope), 1);
    mailController.reset();

    for (const char* identifier : {"com.example.notes", "com.example.mail"}) {
        startWebApp(identifier);
        lumora_templateApplicationDefaults()->removeObject(copied);
    }
    std::filesystem::remove(browserFile);
    for (const char* identifier : webApps) std::filesystem::remove_all(lumora_webAppContainerLibraryDirectory(identifier)->parent_path());
    lumora_setTemplateApplicationBundlePath(std::nullopt);
}

TEST_F(ExtensionsControllerFixture, ThePolicysChoiceIsStoredWithTheBannerForATurnOn) {
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOn"))}})}})}});
    auto controller = makeController();
    EXPECT_TRUE(controller->isExtensionLoaded(controller->extensionWithComposedIdentifier(colors)));
    auto entry = storedState()[colors];
    EXPECT_EQ(entry.find("Enabled")->asBool(), true);
    EXPECT_EQ(entry.find("ShowRemotelyEnabledBannerOnNextLoad")->asBool(), true);

    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOff"))}})}})}});
    auto off = makeController();
    EXPECT_FALSE(off->isExtensionLoaded(off->extensionWithComposedIdentifier(colors)));
    EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), false);
}

}  // namespace

namespace {

TEST_F(ExtensionsControllerFixture, ReloadingAnUnpackedExtensionReadsItsFolderAgain) {
    allowUnsigned = true;
    auto controller = makeController();
    auto unpacked = writeUnpackedExtension("dev", R"({"manifest_version": 3, "name": "Dev", "version": "1"})");
    ASSERT_TRUE(controller->loadUnpackedExtension(unpacked));
    const auto baseURIHost = controller->webExtensionForExtension(unpacked)->baseURIHost().uuidString();

    writeControllerTestFile(dir / "unpacked" / "dev" / "manifest.json", R"({"manifest_version": 3, "name": "Dev again", "version": "2"})");
    auto reloaded = controller->reloadExtension(unpacked);
    ASSERT_TRUE(reloaded);
    EXPECT_NE(reloaded, unpacked);
    EXPECT_TRUE(controller->isExtensionLoaded(reloaded));
    auto data = controller->webExtensionForExtension(reloaded);
    EXPECT_EQ(data->displayName(), "Dev again");
    // Served under the base URI of its new data object (the old one is gone with the unload),
    // and still loaded once only.
    EXPECT_EQ(controller->extensionWithBaseURIHost(data->baseURIHost().uuidString()), reloaded);
    if (data->baseURIHost().uuidString() != baseURIHost) EXPECT_FALSE(controller->extensionWithBaseURIHost(baseURIHost));
    EXPECT_FALSE(controller->loadUnpackedExtension(reloaded));
    EXPECT_EQ(controller->unpackedExtensions(), std::vector<KRTExtensionPtr>{reloaded});
    // The next discovery result keeps it listed.
    controller->_beginMatchingExtensionsWithAttributesCompletedWithMatchingExtensions({});
    EXPECT_EQ(controller->allDiscoveredExtensions(), std::vector<KRTExtensionPtr>{reloaded});

    std::filesystem::remove_all(dir / "unpacked" / "dev");
    EXPECT_FALSE(controller->reloadExtension(reloaded));
    EXPECT_TRUE(controller->enabledExtensions().empty());
}

}  // namespace

namespace {

TEST_F(ExtensionsControllerFixture, AGrantAnotherProcessStoredAppliesHereAsAnExternalChange) {
    auto here = makeController();
    auto there = makeController();
    auto extension = here->extensionWithComposedIdentifier(colors);
    here->setExtensionIsEnabled(extension, true);
    auto thereExtension = there->extensionWithComposedIdentifier(colors);
    there->setExtensionIsEnabled(thereExtension, true);
    auto data = here->webExtensionForExtension(extension);
    const auto previousEntry = *here->_extensionStateForComposedIdentifier(colors);
    std::vector<bool> announced;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTWebExtensionPermissionDidChangeNotification), data.get(), nullptr, [&](const outside::Notification& n) {
            announced.push_back(n.details.find(KRTWebExtensionPermissionsWereUpdatedDueToAnExternalChangeNotificationUserInfoKey)->second.asBool().value_or(false));
        });

    // The other process grants a site the extension may ask for, and stores it.
    there->webExtensionForExtension(thereExtension)->grantPermissions({}, {KRTWebExtensionMatchPattern::matchPatternWithString("https://optional.example.org/*")},
                                                                       std::nullopt);
    scheduler.advance(20ms);
    EXPECT_EQ(data->permissionStateForURL("https://optional.example.org/"), 0);

    here->reloadExtensionStateFromStorage();
    here->_permissionsMayHaveBeenChangedExternallyForExtension(data, previousEntry);
    scheduler.advance(20ms);
    EXPECT_EQ(data->permissionStateForURL("https://optional.example.org/"), 1);
    EXPECT_EQ(announced, std::vector<bool>{true});
}

}  // namespace

namespace {

TEST_F(ExtensionsControllerFixture, DiagnosticsNameTheProfileAndItsEnabledExtensions) {
    auto stateOfThisProfile = [] {
        for (const auto& [label, payload] : KRTDiagnosticStateCollector::collectStates()) {
            auto profile = payload.find("Profile");
            if (label == "Lumora Extensions State" && profile != payload.end() && profile->second == Value(std::string("4C1D2A77-0B7E-4E0C-9C39-1B7C6A1C0D55")))
                return std::optional(payload);
        }
        return std::optional<Value::Dictionary>();
    };
    // Registered as the controller is made, before anything is found or loaded.
    auto made = makeHosted("4C1D2A77-0B7E-4E0C-9C39-1B7C6A1C0D55");
    auto first = stateOfThisProfile();
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["Extensions"], Value(Value::Array{}));
    made.reset();

    auto controller = makeController("4C1D2A77-0B7E-4E0C-9C39-1B7C6A1C0D55");
    controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(colors), true);
    auto state = stateOfThisProfile();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["Type"], Value(std::string("Extensions")));
    EXPECT_EQ((*state)["Extensions"], Value(Value::Array{Value(std::string("com.example.Colors.Ext"))}));
    // The registration goes with the controller, which it does not keep alive.
    std::weak_ptr<KRTWebExtensionsController> weak = controller;
    controller.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(stateOfThisProfile());
}

}  // namespace

namespace {

struct BannerController : SignedTestHost<> {
    using SignedTestHost::SignedTestHost;
    std::vector<std::vector<std::string>> banners;
    void _showNewExtensionBannerIfNecessaryForExtensions(const std::vector<KRTExtensionPtr>& extensions) override {
        std::vector<std::string> names;
        for (const auto& extension : extensions) names.push_back(extension->identifier());
        if (!names.empty()) banners.push_back(names);
    }
};

TEST_F(ExtensionsControllerFixture, ANewlyInstalledExtensionLeftOffIsOfferedOnce) {
    auto controller = constructHosted<BannerController>("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    controller->findExtensions();
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->banners, (std::vector<std::vector<std::string>>{{"com.example.Colors.Ext"}}));
    // Known from now on: the next launch offers nothing.
    auto relaunched = constructHosted<BannerController>("DefaultProfile");
    relaunched->setExtensionsEnabled(true);
    relaunched->loadEnabledExtensions();
    relaunched->findExtensions();
    scheduler.runUntilIdle();
    EXPECT_TRUE(relaunched->banners.empty());
}

}  // namespace

namespace {

TEST_F(ExtensionsControllerFixture, APolicyHoldAnswersFromOneReadUntilItEnds) {
    KRTManagedExtensionsController managed(dir / "managed");
    const auto onPolicy = Value::Dictionary{{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOn"))}})}})}};
    {
        const auto hold = managed.holdPolicy();
        EXPECT_EQ(managed.managedExtensionStateForComposedIdentifier(colors), 0);
        writePolicy(onPolicy);
        EXPECT_EQ(managed.managedExtensionStateForComposedIdentifier(colors), 0);  // the pass's answer holds
    }
    EXPECT_EQ(managed.managedExtensionStateForComposedIdentifier(colors), 1);
    writePolicy({});
    EXPECT_EQ(managed.managedExtensionStateForComposedIdentifier(colors), 0);
}

}  // namespace

namespace {

// Two copies with one name are two extensions: unpacked folders with one last name, and one
// bundle identifier shipped by two developers. Each has a data object, an origin and a stored
// choice of its own.
TEST_F(ExtensionsControllerFixture, TwoCopiesWithOneNameAreTwoExtensions) {
    allowUnsigned = true;
    writeControllerTestFile(dir / "a" / "ext" / "manifest.json", R"({"manifest_version": 3, "name": "First", "version": "1"})");
    writeControllerTestFile(dir / "b" / "ext" / "manifest.json", R"({"manifest_version": 3, "name": "Second", "version": "1"})");
    auto controller = makeController();
    auto first = KRTExtensionsController::unpackedExtensionAtURL(dir / "a" / "ext");
    auto second = KRTExtensionsController::unpackedExtensionAtURL(dir / "b" / "ext");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->identifier(), second->identifier());
    // The same folder named again is the same extension, and loads once.
    EXPECT_EQ(KRTExtensionsController::unpackedExtensionAtURL(dir / "a" / "ext")->identifier(), first->identifier());
    ASSERT_TRUE(controller->loadUnpackedExtension(first));
    ASSERT_TRUE(controller->loadUnpackedExtension(second));
    EXPECT_FALSE(controller->loadUnpackedExtension(KRTExtensionsController::unpackedExtensionAtURL(dir / "a" / "ext")));
    EXPECT_EQ(controller->webExtensionForExtension(first)->displayName(), "First");
    EXPECT_EQ(controller->webExtensionForExtension(second)->displayName(), "Second");

    // Another developer's copy of the colors extension, with its bundle identifier.
    outside::desktop::BundleRecord record;
    record.kind = outside::desktop::BundleRecordKind::ApplicationExtension;
    record.bundleIdentifier = "com.example.Colors.Ext";
    record.teamIdentifier = "T2";
    record.bundleURL = dir / "apps" / "rival.json";
    record.extensionPointIdentifier = std::string(KRTExtensionsController::kWebExtensionPointIdentifier);
    record.attributes[std::string(KRTExtensionsController::kWebExtensionResourcesAttribute)] = std::string("plain");
    controller->loadExtension(std::make_shared<outside::desktop::Extension>(record, std::nullopt, std::weak_ptr<outside::desktop::ExtensionRegistry>()));
    auto original = controller->extensionWithComposedIdentifier(colors);
    auto rival = controller->extensionWithComposedIdentifier("com.example.Colors.Ext (T2)");
    ASSERT_TRUE(original && rival);
    ASSERT_NE(original, rival);
    const std::pair<KRTExtensionPtr, KRTExtensionPtr> pairs[] = {{first, second}, {original, rival}};
    for (const auto& [one, other] : pairs) {
        controller->setExtensionIsEnabled(one, true);
        controller->setExtensionIsEnabled(other, true);
        ASSERT_TRUE(controller->isExtensionLoaded(one) && controller->isExtensionLoaded(other)) << one->identifier();
        auto oneData = controller->webExtensionForExtension(one);
        auto otherData = controller->webExtensionForExtension(other);
        ASSERT_NE(oneData, otherData) << one->identifier();
        EXPECT_NE(oneData->baseURIHost(), otherData->baseURIHost());
        EXPECT_EQ(controller->extensionWithBaseURIHost(otherData->baseURIHost().uuidString()), other);
        EXPECT_EQ(controller->extensionWithUUID(otherData->uniqueIdentifier()), other);
        // Turning one off leaves the other on, here and in the stored state.
        controller->setExtensionIsEnabled(one, false);
        EXPECT_TRUE(controller->isExtensionLoaded(other));
        auto stored = storedState();
        EXPECT_EQ(stored[controller->composedIdentifierForExtensionStateForExtension(*one)].find("Enabled")->asBool(), false);
        EXPECT_EQ(stored[controller->composedIdentifierForExtensionStateForExtension(*other)].find("Enabled")->asBool(), true);
        EXPECT_EQ(controller->extensionWithBaseURIHost(oneData->baseURIHost().uuidString()), nullptr);
    }
}

// A turn-on that is refused leaves the stored choice off, so neither the start-up load, the
// skip flag nor other devices take the extension for on.
TEST_F(ExtensionsControllerFixture, ARefusedTurnOnKeepsTheStoredChoiceAndIsTriedAgain) {
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    auto locked = writeUnpackedExtension("locked", R"({"manifest_version": 3, "name": "Locked", "version": "1"})");
    ASSERT_TRUE(locked);
    CapturedLog logged;
    auto controller = makeController();
    ASSERT_TRUE(controller->loadUnpackedExtension(locked));
    const struct {
        const char* what;
        KRTExtensionPtr extension;
    } cases[] = {{"unsigned", controller->extensionWithBundleIdentifier("com.example.Plain.Ext")},
                 {"unpacked while unsigned ones are not allowed", locked}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.extension) << c.what;
        controller->setExtensionIsEnabled(c.extension, true);
        EXPECT_FALSE(controller->isExtensionLoaded(c.extension)) << c.what;
        EXPECT_GE(logged.count("Extension with identifier " + c.extension->identifier() + " does not have a code signature"), 1) << c.what;
        auto entry = storedState()[controller->composedIdentifierForExtensionStateForExtension(*c.extension)];
        ASSERT_TRUE(entry.find("Enabled")) << c.what;
        EXPECT_EQ(entry.find("Enabled")->asBool(), true) << c.what;
        EXPECT_TRUE(controller->hasAnyEnabledExtensionsInStorage()) << c.what;
        EXPECT_EQ(extensionDefaults->objectForKey(KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey), Value(false)) << c.what;
    }
    // The next start does not skip its load, and tries the installed one again.
    auto relaunched = makeController();
    auto plain = relaunched->extensionWithBundleIdentifier("com.example.Plain.Ext");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(relaunched->isExtensionLoaded(plain));
    EXPECT_GE(logged.count("Extension with identifier com.example.Plain.Ext does not have a code signature"), 2);
}

// A turn-on is in the state file, and the cloud state is told of it, before the extension
// starts loading; the file's writes report when they are over, failed or not.
TEST_F(ExtensionsControllerFixture, ATurnOnIsStoredAndToldBeforeTheExtensionLoadsAndWritesReportWhenOver) {
    struct WatchingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        void _localExtensionStateDidChange() override {
            if (told) told();
            KRTWebExtensionsController::_localExtensionStateDidChange();
        }
        std::function<void()> told;
    };
    auto controller = startController<WatchingController>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    std::vector<std::pair<Value, bool>> toldWith;  // the stored "Enabled", whether it ran
    controller->told = [&] {
        auto stored = storedState();
        const auto* enabled = stored[colors].find("Enabled");
        toldWith.emplace_back(enabled ? *enabled : Value(), controller->isExtensionLoaded(extension));
    };
    controller->setExtensionIsEnabled(extension, true);
    ASSERT_TRUE(controller->isExtensionLoaded(extension));
    EXPECT_EQ(toldWith, (std::vector<std::pair<Value, bool>>{{Value(true), false}}));
    controller->told = nullptr;

    int reports = 0;
    auto entry = *controller->_extensionStateForComposedIdentifier(colors);
    entry["Note"] = Value("kept");
    controller->_setExtensionState(entry, *extension, [&] {
        ++reports;
        EXPECT_TRUE(storedState()[colors].find("Note")) << "reported once the file holds it";
    });
    EXPECT_EQ(reports, 1);
    controller->_setExtensionState(entry, *extension, [&] { ++reports; });
    EXPECT_EQ(reports, 1) << "an unchanged entry writes and reports nothing";
    // A write that fails still reports.
    std::filesystem::remove(settingsFolderOf("DefaultProfile") / "Extensions.plist");
    std::filesystem::create_directories(settingsFolderOf("DefaultProfile") / "Extensions.plist" / "in the way");
    controller->writeExtensionsStateToStorageWithCompletionHandler([&] { ++reports; });
    EXPECT_EQ(reports, 2);
}

// A list load that changes nothing still ends like one: when discovery finds nothing, the
// default profile's skip flag is set all the same.
TEST_F(ExtensionsControllerFixture, ALoadOfAnUnchangedListStillSetsTheSkipFlag) {
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    auto controller = makeHosted("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    EXPECT_FALSE(extensionDefaults->objectForKey(KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey));
    controller->_extensionDiscoveryHasNewResults({});
    EXPECT_EQ(extensionDefaults->objectForKey(KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey), Value(true));
}

// What the user approved an extension to do is forgotten only when the user turns it off. An
// unload for any other reason keeps it, so an update that arrives meanwhile and can newly inject
// content into a granted site is still turned off when it loads again.
TEST_F(ExtensionsControllerFixture, OnlyATurnOffForgetsWhatAnExtensionCouldDoWhenApproved) {
    const struct {
        const char* how;
        std::function<void(KRTWebExtensionsController&, const KRTExtensionPtr&)> unload;
        bool forgotten;
    } cases[] = {
        {"extensions turned off globally", [](KRTWebExtensionsController& c, const KRTExtensionPtr&) { c._extensionsWereGloballyDisabled(); }, false},
        {"unloaded", [](KRTWebExtensionsController& c, const KRTExtensionPtr& e) { c.unloadExtensionIfNecessary(e); }, false},
        {"turned off by the user", [](KRTWebExtensionsController& c, const KRTExtensionPtr& e) { c.setExtensionIsEnabled(e, false); }, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(settingsFolderOf("DefaultProfile") / "Extensions.plist");
        auto controller = makeController();
        auto extension = controller->extensionWithComposedIdentifier(colors);
        ASSERT_TRUE(extension) << c.how;
        controller->setExtensionIsEnabled(extension, true);
        // The version the user turned on could not inject content, and a site is granted.
        auto data = controller->webExtensionForExtension(extension);
        auto entry = *controller->_extensionStateForComposedIdentifier(colors);
        entry[std::string(KRTLumoraExtensionStateHasAbilityToInjectContentIntoWebpagesKey)] = false;
        entry[std::string(KRTLumoraExtensionStateRequestsTrackingKey)] = false;
        controller->_setExtensionState(entry, *extension);
        data->grantPermissions({}, {KRTWebExtensionMatchPattern::matchPatternWithString("https://granted.example.net/*")}, std::nullopt);
        controller->_savePermissionsToStorageForWebExtension(data);

        c.unload(*controller, extension);
        const auto* inject = storedState()[colors].find("HasAbilityToInjectContentIntoWebpages");
        EXPECT_EQ(inject == nullptr, c.forgotten) << c.how;
        EXPECT_EQ(storedState()[colors].find("RequestsTracking") == nullptr, c.forgotten) << c.how;
        if (c.forgotten) continue;

        // Still on by the user's choice, the version now on disk can inject content: turned off.
        controller.reset();
        auto relaunched = makeController();
        EXPECT_FALSE(relaunched->isExtensionLoaded(relaunched->extensionWithComposedIdentifier(colors))) << c.how;
        EXPECT_EQ(storedState()[colors].find("Enabled")->asBool(), false) << c.how;
    }
}

// The start-up load ends like any other, also when no stored extension is still installed (and
// its removal is known already, so nothing is written): the default profile's skip flag is
// recorded at once.
TEST_F(ExtensionsControllerFixture, TheStartUpLoadEndsLikeAnyLoadWhenNothingStoredIsInstalled) {
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    writeStoredState({{"com.example.Gone (T1)", Value(Value::Dictionary{{"Enabled", Value(false)}, {"RemovedDate", Value(outside::Date{1e9})}})}});
    auto controller = makeHosted("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    EXPECT_EQ(extensionDefaults->objectForKey(KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey), Value(true));
}

// An extension whose data cannot load (here: it needs a newer browser) is not enabled, whatever
// its entry says, also before the start-up load has looked at it; one that can load answers its
// entry.
// Turning off an extension for which no choice is stored (and which does not run) changes
// nothing: no choice stored is off.
TEST_F(ExtensionsControllerFixture, TurningOffAnExtensionWithoutAStoredChoiceChangesNothing) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    ASSERT_FALSE(controller->isExtensionLoaded(extension));
    const auto before = storedState();
    int told = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTExtensionEnabledStateDidChangeNotification), extension.get(),
                                                                                 nullptr, [&](const outside::Notification&) { ++told; });
    controller->setExtensionIsEnabled(extension, false);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(storedState(), before);
}

// The engine's extension controller is made once, as the profile and the host ask: a UUID
// profile keeps its own storage (also under automation), automation otherwise keeps none,
// extension pages get the host's web view configuration unless the settings interface asks,
// a web app keeps the storage in its own folder, and the testing mode follows the debug key
// and automation.
TEST_F(ExtensionsControllerFixture, TheEnginesExtensionControllerIsMadeAsTheProfileAndTheHostAsk) {
    struct HostController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        bool automation = false;
        std::shared_ptr<outside::webengine::WebViewConfiguration> pages = std::make_shared<outside::webengine::WebViewConfiguration>();
        bool isControlledByAutomation() const override { return automation; }
        std::shared_ptr<outside::webengine::WebViewConfiguration> _webViewConfiguration() override { return pages; }
    };
    const std::string uuid = "9B2C4D6E-1F3A-4B5C-8D7E-0A1B2C3D4E5F";
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    const struct {
        const char* what;
        std::string profile;
        bool automation, fromSettings, stubKey, webApp;
        bool persistent;
        std::optional<std::string> identifier;
        bool webViewConfiguration, testingMode;
    } cases[] = {
        {"default profile", "DefaultProfile", false, false, false, false, true, std::nullopt, true, false},
        {"from the settings interface", "DefaultProfile", false, true, false, false, true, std::nullopt, false, false},
        {"under automation", "DefaultProfile", true, false, false, false, false, std::nullopt, true, true},
        {"a UUID profile", uuid, false, false, true, false, true, uuid, true, true},
        {"a UUID profile under automation", uuid, true, false, false, false, true, uuid, true, true},
        {"in a web app", "DefaultProfile", false, false, false, true, true, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        extensionDefaults->setObject(Value(c.stubKey), KRTDebugStubUnsupportedWebExtensionAPIsKey);
        if (c.webApp) {
            const auto bundle = dir / "Notes.app";
            std::filesystem::create_directories(bundle / "Contents");
            ASSERT_TRUE(outside::writeFileAtomically(bundle / "Contents" / "Info.plist",
                                                     *outside::plist::encode(Value(Value::Dictionary{{"CFBundleIdentifier", Value(std::string("com.example.Notes"))}}),
                                                                             outside::plist::Format::XML)));
            lumora_setTemplateApplicationBundlePath(bundle);
        }
        auto controller = makeHosted<HostController>(c.profile);
        controller->automation = c.automation;
        controller->initializeWevcoreControllerIfNeededFromSettings(c.fromSettings);
        const auto engineController = controller->wevcoreController();
        const auto& made = engineController->configuration();
        EXPECT_EQ(made.persistent, c.persistent);
        EXPECT_EQ(made.identifier ? std::optional(made.identifier->uuidString()) : std::nullopt, c.identifier);
        EXPECT_EQ(made.webViewConfiguration, c.webViewConfiguration ? controller->pages : nullptr);
        EXPECT_EQ(made.defaultStorageDirectory, c.webApp ? std::optional(controller->_urlForWevcoreExtensionsDirectory()) : std::nullopt);
        EXPECT_EQ(engineController->testingMode(), c.testingMode);
        // Its extensions run where it says: the profile's store, or under automation one that
        // keeps nothing.
        const auto runsIn = engineController->dataStoreForExtensions(controller->websiteDataStore());
        ASSERT_TRUE(runsIn);
        EXPECT_EQ(runsIn->isPersistent(), c.persistent);
        EXPECT_EQ(runsIn == controller->websiteDataStore(), c.persistent);
        // Made once: asking again changes nothing.
        controller->initializeWevcoreControllerIfNeededFromSettings(!c.fromSettings);
        EXPECT_EQ(controller->wevcoreController(), engineController);
        if (c.webApp) lumora_setTemplateApplicationBundlePath(std::nullopt);
    }
}

// Under automation an extension runs, and keeps its storage, in a store that keeps nothing on
// disk; otherwise in the profile's store.
TEST_F(ExtensionsControllerFixture, UnderAutomationAnExtensionRunsInAStoreThatKeepsNothing) {
    struct AutomatedController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        bool automation = false;
        bool isControlledByAutomation() const override { return automation; }
    };
    for (bool automation : {false, true}) {
        SCOPED_TRACE(automation);
        std::vector<const outside::webengine::WebsiteDataStore*> started;
        auto engine = std::make_shared<outside::webengine::FakeEngine>();
        outside::webengine::WebsiteDataStore::setEngineFactory([&started, engine](const outside::webengine::WebsiteDataStore& store) {
            started.push_back(&store);
            return engine;
        });
        auto controller = makeHosted<AutomatedController>("DefaultProfile");
        controller->automation = automation;
        auto extension = turnOnColors(*controller);
        ASSERT_TRUE(extension);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0]->isPersistent(), !automation);
        EXPECT_EQ(started[0] == controller->websiteDataStore().get(), !automation);
        controller.reset();
        scheduler.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
}

// Under automation an extension of a profile that has no website data store runs in the
// engine controller's own store, and turning it off uninstalls it from there.
TEST_F(ExtensionsControllerFixture, UnderAutomationAnExtensionOfAProfileWithoutAStoreIsUnloadedFromTheEnginesStore) {
    struct AutomatedController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        std::filesystem::path folder;
        bool isControlledByAutomation() const override { return true; }
        std::filesystem::path _urlForWevcoreExtensionsDirectory() const override { return folder; }
    };
    struct ExtensionEngine : outside::webengine::FakeEngine {
        std::vector<std::string> uninstalled;
        void loadUnpackedExtension(const std::string&, std::function<void(outside::Result<std::string>)> completion) override {
            completion(std::string("engine-identifier"));
        }
        void uninstallExtension(const std::string& identifier, std::function<void(outside::Status)> completion) override {
            uninstalled.push_back(identifier);
            completion(outside::Status::success());
        }
    };
    auto engine = std::make_shared<ExtensionEngine>();
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    auto controller = makeHosted<AutomatedController>("..");  // a profile name no store is made for
    ASSERT_FALSE(controller->websiteDataStore());
    controller->folder = dir / "AutomatedExtensions";
    auto extension = turnOnColors(*controller);
    ASSERT_TRUE(extension);
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->wevcoreContext()->loadedIdentifier(), std::optional<std::string>("engine-identifier"));
    controller->setExtensionIsEnabled(extension, false);
    scheduler.runUntilIdle();
    EXPECT_EQ(engine->uninstalled, std::vector<std::string>{"engine-identifier"});
    EXPECT_FALSE(data->wevcoreContext()->loadedIdentifier());
    controller.reset();
    scheduler.runUntilIdle();
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

// Every controller makes a serial queue of its own for validating containing app bundles.
TEST_F(ExtensionsControllerFixture, EachControllerMakesItsOwnAppBundleValidationQueue) {
    auto one = KRTWebExtensionsController::make(profileServerIDFor("DefaultProfile"), nullptr);
    auto other = KRTWebExtensionsController::make(profileServerIDFor("Work"), nullptr);
    for (const auto& controller : {one, other}) {
        ASSERT_TRUE(controller->appBundleValidationQueue());
        const std::string& label = controller->appBundleValidationQueue()->label();
        EXPECT_TRUE(label.starts_with("com.zantic.Lumora.KRTExtensionsController.")) << label;
        EXPECT_TRUE(label.ends_with("._appBundleValidationQueue")) << label;
        EXPECT_NE(label.find(".KRTWebExtensionsController."), std::string::npos) << "named after the controller's own class: " << label;
    }
    EXPECT_NE(one->appBundleValidationQueue()->label(), other->appBundleValidationQueue()->label());
}

// An extension the policy keeps on, but whose manifest this browser cannot load, is not taken
// for running: it stays out of the enabled set and its data gives the reason.
TEST_F(ExtensionsControllerFixture, AManagedOnExtensionThatCannotLoadIsNotCountedAsRunning) {
    writeControllerTestFile(dir / "apps/colors/manifest.json", R"({"manifest_version": 3, "name": "Colors", "version": "2",
        "browser_specific_settings": {"lumora": {"strict_min_version": "99.0"}}})");
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"State", Value(std::string("AlwaysOn"))}})}})}});
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_TRUE(controller->enabledExtensions().empty());
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(data);
    std::string reason;
    EXPECT_FALSE(data->canLoadWithErrorString(&reason));
    EXPECT_EQ(reason, "This extension requires Lumora 99.0 or newer.");
}

TEST_F(ExtensionsControllerFixture, AnExtensionThatCannotLoadIsNeverEnabled) {
    writeControllerTestFile(dir / "apps/colors/manifest.json", R"({"manifest_version": 3, "name": "Colors", "version": "2",
        "browser_specific_settings": {"lumora": {"strict_min_version": "99.0"}}, "permissions": ["declarativeNetRequest"],
        "declarative_net_request": {"rule_resources": [{"id": "r", "enabled": true, "path": "rules.json"}]}})");
    writeControllerTestFile(dir / "apps/colors/rules.json", "[]");
    const std::string plain = "com.example.Plain.Ext (UNSIGNED)";
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}, {plain, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    auto controller = makeHosted<ForcedLoadingController>("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->findExtensions();
    scheduler.runUntilIdle();
    ASSERT_FALSE(controller->loadEnabledExtensionsWasCalled());
    auto unsupported = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(unsupported);
    ASSERT_TRUE(controller->webExtensionForExtension(unsupported));
    EXPECT_FALSE(controller->webExtensionForExtension(unsupported)->canLoad());
    EXPECT_FALSE(controller->extensionIsEnabled(unsupported));
    EXPECT_FALSE(controller->_extensionShouldBeEnabled(unsupported));
    EXPECT_TRUE(controller->extensionIsEnabled(controller->extensionWithComposedIdentifier(plain)));
    EXPECT_FALSE(controller->anyWebExtensionContentBlockerEnabled());
    std::vector<std::string> listed;
    for (const auto& data : controller->enabledWebExtensionsSortedByDisplayShortName()) listed.push_back(data->composedIdentifier());
    EXPECT_EQ(listed, std::vector<std::string>{plain});
}

// A profile that no longer exists has no settings file: its state reads empty and nothing of it
// is written, while a profile that exists reads and writes its file.
TEST_F(ExtensionsControllerFixture, ADeletedProfileReadsNoStateAndWritesNone) {
    const auto bytes = *outside::plist::encode(Value(Value::Dictionary{{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}}),
                                               outside::plist::Format::XML);
    // A profile's controller whose host keeps its profiles in a tab group manager.
    struct ProfilesController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        std::shared_ptr<QNTabGroupManager> manager;
        std::shared_ptr<QNTabGroupManager> tabGroupManager() const override { return manager; }
    };
    auto collection = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
    collection.setDatabasePathOverride(dir / "Tabs.db");
    auto manager = std::make_shared<QNTabGroupManager>(FoliosetTabCollection::initWithConfiguration(collection));
    const auto other = manager->collection()->accessor().copyUUIDWithItem(manager->collection()->createProfile("Other")).value_or("");
    ASSERT_FALSE(other.empty());
    for (const bool exists : {true, false}) {
        // Each profile's file is where its folder would be.
        const auto profile = exists ? other : std::string("Gone");
        const auto file = settingsFolderOf(profile) / "Extensions.plist";
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(outside::writeFileAtomically(file, bytes));
        auto controller = constructHosted<ProfilesController>(profile);
        controller->manager = manager;
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        auto extension = controller->extensionWithComposedIdentifier(colors);
        ASSERT_TRUE(extension) << exists;
        // The stored choice is read only from the file of a profile that exists.
        EXPECT_EQ(controller->isExtensionLoaded(extension), exists);
        controller->setExtensionIsEnabled(extension, !exists);
        auto after = outside::readFile(file, 1 << 20);
        ASSERT_TRUE(after) << exists;
        EXPECT_EQ(*after == bytes, !exists) << exists;
    }
}

// The subclass hears of a discovery answer that found something, and only of those.
TEST_F(ExtensionsControllerFixture, TheSubclassIsToldWhenDiscoveryFindsExtensions) {
    struct Told : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        std::vector<bool> told;
        void _didDiscoverExtensions(bool any) override { told.push_back(any); }
    };
    (void)makeHosted("Unused");  // the extension URL scheme is registered
    auto controller = constructHosted<Told>("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->findExtensions();
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->told, std::vector<bool>{true});
    controller->_extensionDiscoveryHasNewResults({});
    EXPECT_EQ(controller->told, std::vector<bool>{true});
}

struct CloudCountingController : SignedTestHost<> {
    using SignedTestHost::SignedTestHost;
    int cloudChanges = 0;
    void _localExtensionStateDidChange() override { ++cloudChanges; }
};

// Stored state that goes away is published like any other change, so other devices stop listing
// the extension: the deletion an hour after a removal, and the deletion at once of a blocked
// extension, whose removal is announced like any other.
TEST_F(ExtensionsControllerFixture, StateThatGoesAwayIsPublishedAndABlockIsAnnouncedAsARemoval) {
    auto controller = startController<CloudCountingController>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    controller->setExtensionIsEnabled(extension, true);
    EXPECT_EQ(controller->cloudChanges, 1);
    controller->removeExtension(extension);
    scheduler.advance(3601s);
    EXPECT_FALSE(storedState().count(colors));
    EXPECT_EQ(controller->cloudChanges, 2);

    // Found again and turned on; then its data turns out unusable and it is blocked.
    controller->_loadExtensions(controller->allDiscoveredExtensions(), true);
    controller->setExtensionIsEnabled(extension, true);
    ASSERT_TRUE(controller->isExtensionLoaded(extension));
    std::vector<const void*> removed;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTExtensionWasRemovedNotification), nullptr, nullptr, [&](const outside::Notification& n) { removed.push_back(n.object); });
    controller->cloudChanges = 0;
    controller->_disableAndBlockExtension(extension);
    EXPECT_EQ(removed, std::vector<const void*>{extension.get()});
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    EXPECT_FALSE(controller->extensionWithComposedIdentifier(colors));
    EXPECT_FALSE(storedState().count(colors));
    // Turned off, then its entry deleted: both reach the cloud.
    EXPECT_EQ(controller->cloudChanges, 2);
}

}  // namespace

namespace {

// Controllers of several profiles that know each other, as the host's profiles do.
struct ProfileSetController : SignedTestHost<> {
    using SignedTestHost::SignedTestHost;
    std::shared_ptr<std::vector<std::weak_ptr<KRTWebExtensionsController>>> profiles;
    std::optional<std::string> searchDomain;
    std::vector<std::shared_ptr<KRTExtensionsController>> allProfileExtensionsControllers() override {
        std::vector<std::shared_ptr<KRTExtensionsController>> out;
        for (const auto& weak : *profiles)
            if (auto controller = weak.lock()) out.push_back(controller);
        return out;
    }
    std::optional<std::string> _domainForDefaultSearchProvider() override { return searchDomain; }
};

struct ListObserver : KRTExtensionsControllerObserver {
    void extensionsControllerExtensionListDidChange(KRTExtensionsController&) override {}
};

struct ProfileSetFixture : ExtensionsControllerFixture {
    std::shared_ptr<ProfileSetController> make(const std::string& profile) {
        auto controller = constructHosted<ProfileSetController>(profile);
        controller->profiles = profiles;
        controller->searchDomain = "search.example";
        profiles->push_back(controller);
        return controller;
    }
    std::shared_ptr<std::vector<std::weak_ptr<KRTWebExtensionsController>>> profiles =
        std::make_shared<std::vector<std::weak_ptr<KRTWebExtensionsController>>>();
};

// Only the default profile asks the registry, while someone looks at its list; every profile
// gets its answers, and a profile made later takes the list it has.
TEST_F(ProfileSetFixture, OnlyTheDefaultProfileAsksTheRegistryAndEveryProfileGetsTheAnswer) {
    auto primary = make("DefaultProfile");
    auto work = make("Work");
    // Before the default profile has a list, another profile finds nothing.
    work->setExtensionsEnabled(true);
    work->findExtensions();
    scheduler.runUntilIdle();
    EXPECT_FALSE(work->isDiscoveringExtensions());
    EXPECT_TRUE(work->allDiscoveredExtensions().empty());
    EXPECT_EQ(registry->activeMatchingSessionCount(), 0u);

    auto first = std::make_shared<ListObserver>();
    auto second = std::make_shared<ListObserver>();
    primary->addObserver(first);
    primary->addObserver(second);
    EXPECT_EQ(registry->activeMatchingSessionCount(), 1u);
    scheduler.runUntilIdle();
    ASSERT_EQ(primary->allDiscoveredExtensions().size(), 2u);
    EXPECT_EQ(work->allDiscoveredExtensions(), primary->allDiscoveredExtensions());
    EXPECT_TRUE(work->hasPopulatedAllExtensionsFromExtensionDiscoveryAtLeastOnce());
    // Discovery alone loads nothing before the start-up load.
    EXPECT_TRUE(primary->extensions().empty());

    auto later = make("Later");
    later->setExtensionsEnabled(true);
    later->findExtensions();
    scheduler.runUntilIdle();
    EXPECT_FALSE(later->isDiscoveringExtensions());
    EXPECT_EQ(later->allDiscoveredExtensions(), primary->allDiscoveredExtensions());

    primary->removeObserver(first);
    EXPECT_EQ(registry->activeMatchingSessionCount(), 1u);
    primary->removeObserver(second);
    EXPECT_EQ(registry->activeMatchingSessionCount(), 0u);
}

// Before the start-up load, discovery lists (and validates) what it found only when the
// configuration forces it; nothing is turned on either way.
TEST_F(ExtensionsControllerFixture, DiscoveryLoadsTheListBeforeTheStartUpLoadOnlyWhenForced) {
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    for (const bool force : {false, true}) {
        auto controller = force ? std::shared_ptr<KRTWebExtensionsController>(makeHosted<ForcedLoadingController>("DefaultProfile"))
                                : std::shared_ptr<KRTWebExtensionsController>(makeHosted("DefaultProfile"));
        controller->setExtensionsEnabled(true);
        controller->findExtensions();
        scheduler.runUntilIdle();
        EXPECT_EQ(controller->extensions().size(), force ? 2u : 0u) << force;
        EXPECT_TRUE(controller->enabledExtensions().empty()) << force;
    }
}

// The search extensions the browser lists get the default search provider's site in every
// profile, once: when they reach no site yet, during the first load of enabled extensions.
TEST_F(ProfileSetFixture, ListedSearchExtensionsGetTheSearchProvidersSiteOnceInEveryProfile) {
    // One of the browser's listed search extensions, from its maker's app (over the colors folder).
    const std::string search = "com.quillfind.SearchPlus.Extension (Q7K2M9X4PL)";
    writeControllerTestFile(dir / "apps/search.json", R"({"bundleIdentifier": "com.quillfind.SearchPlus", "teamIdentifier": "Q7K2M9X4PL",
        "codeResources": )" + sealOfFolder(dir / "apps/colors") + R"(,
        "extensions": [{"bundleIdentifier": "com.quillfind.SearchPlus.Extension", "extensionPoint": "com.zantic.Lumora.web-extension",
                        "attributes": {"WebExtensionResources": "colors"}}]})");
    registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    auto browserDefaults = lumora_browserDefaults();
    ASSERT_TRUE(browserDefaults);
    const auto searchSite = KRTWebExtensionMatchPattern::matchPatternForDomain("search.example");
    const struct {
        const char* what;
        Value::Dictionary storedOrigins;
        bool granted;
    } cases[] = {{"no site yet", {}, true},
                 {"a site already", {{"https://a.example.com/*", Value(outside::Date{4e9})}}, false}};
    for (const auto& c : cases) {
        browserDefaults->removeObject(KRTWebExtensionDidGrantSearchProviderAccessToWebNavigationExtensionsKey);
        Value::Dictionary entry{{"Enabled", Value(true)}};
        if (!c.storedOrigins.empty()) entry["GrantedPermissionOrigins"] = Value(c.storedOrigins);
        writeStoredState({{search, Value(entry)}});
        profiles->clear();
        auto primary = make("DefaultProfile");
        auto work = make("Work");
        primary->setExtensionsEnabled(true);
        primary->loadEnabledExtensions();
        auto extension = primary->extensionWithComposedIdentifier(search);
        ASSERT_TRUE(extension && primary->isExtensionLoaded(extension)) << c.what;
        for (const auto& controller : {primary, work}) {
            auto data = controller->webExtensionForExtension(extension);
            ASSERT_TRUE(data) << c.what;
            EXPECT_EQ(data->grantedPermissionOrigins().count(searchSite), c.granted ? 1u : 0u) << c.what << " " << controller->profileServerID();
        }
        EXPECT_EQ(primary->composedIdentifiersOfExtensionsWithAutomaticallyGrantedPermissions(),
                  c.granted ? std::vector<std::string>{search} : std::vector<std::string>{})
            << c.what;
        EXPECT_TRUE(browserDefaults->boolForKey(KRTWebExtensionDidGrantSearchProviderAccessToWebNavigationExtensionsKey)) << c.what;
    }
    // Done for good: a later launch grants nothing.
    writeStoredState({{search, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    profiles->clear();
    auto relaunched = make("DefaultProfile");
    relaunched->setExtensionsEnabled(true);
    relaunched->loadEnabledExtensions();
    auto data = relaunched->webExtensionForComposedIdentifier(search);
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->grantedPermissionOrigins().count(searchSite));
    EXPECT_TRUE(relaunched->composedIdentifiersOfExtensionsWithAutomaticallyGrantedPermissions().empty());
    browserDefaults->removeObject(KRTWebExtensionDidGrantSearchProviderAccessToWebNavigationExtensionsKey);
}

// A web app's own site is granted to an extension turned on in it, unless the extension does not
// ask for that site or the user already decided.
TEST_F(ExtensionsControllerFixture, AWebAppsOwnSiteIsGrantedUnlessDecided) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true);
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(data);
    const auto appSite = KRTWebExtensionMatchPattern::matchPatternForDomain("example.com");
    // Not asked for: nothing.
    controller->_automaticallyGrantPermissionsForTopLevelDomain(data, "https://other.test/app/");
    EXPECT_FALSE(data->grantedPermissionOrigins().count(KRTWebExtensionMatchPattern::matchPatternForDomain("other.test")));
    // Undecided: granted for the app's whole domain.
    ASSERT_EQ(data->permissionStateForURL(std::string("https://shop.example.com/app/")), 0);
    controller->_automaticallyGrantPermissionsForTopLevelDomain(data, "https://shop.example.com/app/");
    EXPECT_TRUE(data->grantedPermissionOrigins().count(appSite));
    EXPECT_EQ(data->permissionStateForURL(std::string("https://www.example.com/")), 1);
    // Denied by the user (another extension with the same requests): still denied.
    auto denied = controller->webExtensionForComposedIdentifier("com.example.Plain.Ext (UNSIGNED)");
    ASSERT_TRUE(denied);
    denied->revokePermissions({}, {appSite}, std::nullopt);
    controller->_automaticallyGrantPermissionsForTopLevelDomain(denied, "https://shop.example.com/app/");
    EXPECT_FALSE(denied->grantedPermissionOrigins().count(appSite));
    EXPECT_EQ(denied->permissionStateForURL(std::string("https://shop.example.com/app/")), -1);
}

TEST(WebExtensionsControllerOrigins, FilteringLeavesOutThePatternsOfEveryHost) {
    const struct {
        std::vector<const char*> patterns;
        std::size_t kept;
        bool containedAllHosts;
    } cases[] = {{{}, 0, false},
                 {{"https://a.example/*"}, 1, false},
                 {{"<all_urls>", "https://a.example/*"}, 1, true},
                 {{"*://*/*", "<all_urls>"}, 0, true}};
    for (const auto& c : cases) {
        KRTWebExtensionMatchPatternSet origins;
        for (const char* text : c.patterns) origins.insert(KRTWebExtensionMatchPattern::matchPatternWithString(text));
        bool contained = !c.containedAllHosts;
        const auto kept = KRTWebExtensionsController::_filteredOriginsRemovingAllHostsPatterns(origins, &contained);
        EXPECT_EQ(kept.size(), c.kept) << c.patterns.size();
        EXPECT_EQ(contained, c.containedAllHosts) << c.patterns.size();
        for (const auto& pattern : kept) EXPECT_FALSE(pattern->matchesAllHosts());
        EXPECT_EQ(KRTWebExtensionsController::_filteredOriginsRemovingAllHostsPatterns(origins), kept);
    }
}

}  // namespace

namespace {

TEST(ExtensionsControllerIdentifiers, TheBundleIdentifierIsWhatPrecedesTheDeveloper) {
    const struct {
        const char* composed;
        std::optional<std::string> bundle;
    } cases[] = {{"com.example.Colors.Ext (T1)", "com.example.Colors.Ext"},
                 {"unpacked.ext.0123456789abcdef (UNSIGNED)", "unpacked.ext.0123456789abcdef"},
                 {"com.example (odd) (T2)", "com.example"},
                 {"com.example.NoDeveloper", std::nullopt},
                 {"com.example.Open (", "com.example.Open"},
                 {" (T1)", ""},
                 {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(KRTExtensionsController::_bundleIdentifierFromComposedIdentifier(c.composed), c.bundle) << c.composed;
}

// The base URI last seen is stored as the extension runs; storing a new one answers the old one.
TEST_F(ExtensionsControllerFixture, StoringTheCurrentBaseURIAnswersThePreviousOne) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    const auto a = outside::URL::parse("lumora-web-extension://A/");
    const auto b = outside::URL::parse("lumora-web-extension://B/");
    EXPECT_EQ(controller->lastSeenBaseURIForExtension(*extension, *a), std::nullopt);
    EXPECT_EQ(controller->lastSeenBaseURIForExtension(*extension, *b), a);
    EXPECT_EQ(*storedState()[colors].find("LastSeenBaseURI")->asString(), "lumora-web-extension://B/");
    EXPECT_EQ(controller->readExtensionsStateFromStorage(), storedState());
    EXPECT_EQ(controller->lastSeenBaseURIForExtension(*extension), b);
}

// An engine that keeps each origin's local storage and moves it as asked; a move can be made to
// fail, or be held until the test answers it.
struct OriginStorageEngine final : outside::webengine::FakeEngine, outside::webengine::LocalStorageBackend, outside::webengine::OriginDataBackend {
    void fetchLocalStorage(std::function<void(outside::Result<outside::webengine::LocalStorageContents>)> completion) override { completion(contents); }
    void fetchLocalStorageOfOrigin(const std::string& origin,
                                   std::function<void(outside::Result<outside::webengine::LocalStorageContents>)> completion) override {
        outside::webengine::LocalStorageContents answer;
        if (auto held = contents.find(origin); held != contents.end()) answer[origin] = held->second;
        completion(std::move(answer));
    }
    void restoreLocalStorage(outside::webengine::LocalStorageContents restoring, std::function<void(outside::Status)> completion) override {
        for (auto& [origin, items] : restoring) contents[origin].insert(items.begin(), items.end());
        completion(outside::Status::success());
    }
    void renameOrigin(const std::string& from, const std::string& to, std::set<outside::webengine::WebsiteDataType> types,
                      std::function<void(outside::Status)> completion) override {
        renamedTypes = types;
        auto move = [this, from, to, completion = std::move(completion)] {
            if (failing) return completion(outside::Error::withDescription("test", 1, "The database is in use"));
            // As the store's rename does: the new origin keeps what it holds, and the old one
            // keeps only what clashed.
            if (contents.count(from)) {
                auto& target = contents[to];
                auto held = contents.find(from);
                for (auto item = held->second.begin(); item != held->second.end();)
                    item = target.emplace(item->first, item->second).second ? held->second.erase(item) : std::next(item);
                if (held->second.empty()) contents.erase(held);
            }
            completion(outside::Status::success());
        };
        if (holding) held.push_back(std::move(move));
        else move();
    }
    outside::webengine::LocalStorageContents contents;
    std::set<outside::webengine::WebsiteDataType> renamedTypes;
    bool failing = false;
    bool holding = false;
    std::vector<std::function<void()>> held;
};

// The origin pages of "lumora-web-extension://old/" run under.
constexpr std::string_view kOldExtensionOrigin = "http://old.lumora-web-extension.lumora-scheme.invalid";

// Stores made from now on run on the answered engine, whose old origin holds one item. Each
// profile keeps its store, and the store its engine, for the whole run: a test of the engine
// uses a profile of its own.
std::shared_ptr<OriginStorageEngine> useOriginStorageEngine() {
    // lumora-browser serves the extension scheme through its custom protocol.
    outside::registerSchemeForCustomProtocol(KRTWebExtensionURLScheme);
    auto engine = std::make_shared<OriginStorageEngine>();
    engine->contents[std::string(kOldExtensionOrigin)] = {{"theme", "dark"}};
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    return engine;
}

// Loading an extension records the base URI it runs under, so the next launch serves it under
// the same one; what its pages kept under an earlier base URI moves to the current one, and
// moving again under the same base URI moves nothing.
TEST_F(ExtensionsControllerFixture, LoadingAnExtensionMovesItsLocalStorageFromItsPreviousBaseURI) {
    auto engine = useOriginStorageEngine();
    const std::string oldOrigin(kOldExtensionOrigin);
    auto controller = makeController("5D0E7A11-2C4B-4F3A-8E21-6B9F0C3D1A42");
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    (void)controller->lastSeenBaseURIForExtension(*extension, *outside::URL::parse("lumora-web-extension://old/"));
    controller->setExtensionIsEnabled(extension, true);
    ASSERT_TRUE(controller->isExtensionLoaded(extension));
    scheduler.runUntilIdle();

    const auto base = controller->webExtensionForExtension(extension)->baseURI();
    EXPECT_EQ(controller->lastSeenBaseURIForExtension(*extension), outside::URL::parse(base));
    const auto current = outside::webengine::localStorageOriginForURL(base);
    ASSERT_TRUE(current);
    EXPECT_NE(*current, oldOrigin);
    EXPECT_EQ(engine->contents[*current], (std::map<std::string, std::string>{{"theme", "dark"}}));
    // Moved, not copied: the previous origin keeps none of it.
    EXPECT_FALSE(engine->contents.count(oldOrigin));
    EXPECT_EQ(engine->renamedTypes, (std::set{outside::webengine::WebsiteDataType::IndexedDBDatabases, outside::webengine::WebsiteDataType::LocalStorage}));

    engine->contents.erase(*current);
    engine->renamedTypes.clear();
    int moved = 0;
    controller->moveLocalStorageForExtension(extension, [&] { ++moved; });
    scheduler.runUntilIdle();
    EXPECT_EQ(moved, 1);
    EXPECT_TRUE(engine->renamedTypes.empty()) << "an unchanged base URI moves nothing";
}

// A move that fails leaves the data where it was and is tried again, from the same base URI, at
// the extension's next load, keeping what the extension wrote under the current one meanwhile;
// the last seen base URI is the current one all along.
TEST_F(ExtensionsControllerFixture, AMoveOfWebsiteDataThatFailedIsTriedAgainAtTheNextLoad) {
    auto engine = useOriginStorageEngine();
    engine->failing = true;
    auto controller = makeController("6E1F8B22-3D5C-4A4B-9F32-7CA01D4E2B53");
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    (void)controller->lastSeenBaseURIForExtension(*extension, *outside::URL::parse("lumora-web-extension://old/"));
    const std::string oldOrigin(kOldExtensionOrigin);
    controller->setExtensionIsEnabled(extension, true);
    scheduler.runUntilIdle();
    const auto base = controller->webExtensionForExtension(extension)->baseURI();
    EXPECT_EQ(controller->lastSeenBaseURIForExtension(*extension), outside::URL::parse(base));
    EXPECT_EQ(engine->contents.count(oldOrigin), 1u);
    EXPECT_TRUE(controller->isExtensionLoaded(extension));
    const auto current = outside::webengine::localStorageOriginForURL(base);
    ASSERT_TRUE(current);
    engine->contents[*current] = {{"theme", "light"}, {"layout", "grid"}};
    engine->contents[oldOrigin]["font"] = "serif";

    engine->failing = false;
    controller->setExtensionIsEnabled(extension, false);
    controller->setExtensionIsEnabled(extension, true);
    scheduler.runUntilIdle();
    EXPECT_EQ(engine->contents[*current], (std::map<std::string, std::string>{{"theme", "light"}, {"layout", "grid"}, {"font", "serif"}}));
    // What clashed stays under the old origin, for a later decision: nothing is lost.
    EXPECT_EQ(engine->contents[oldOrigin], (std::map<std::string, std::string>{{"theme", "dark"}}));
    EXPECT_EQ(controller->lastSeenBaseURIForExtension(*extension), outside::URL::parse(base));

    // Moved once, it is not moved again.
    engine->renamedTypes.clear();
    controller->setExtensionIsEnabled(extension, false);
    controller->setExtensionIsEnabled(extension, true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(engine->renamedTypes.empty());
}

// An extension runs in the engine only once its website data has moved, so none of its pages
// finds its storage empty and writes first-run values while the move runs; an engine that does
// not answer the move holds the extension back for a bounded time only.
TEST_F(ExtensionsControllerFixture, AnExtensionRunsInTheEngineOnlyOnceItsWebsiteDataMoved) {
    struct LoadCountingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        void _loadEnabledExtension(const KRTExtensionPtr& extension) override {
            ++loaded;
            SignedTestHost::_loadEnabledExtension(extension);
        }
        int loaded = 0;
    };
    auto engine = useOriginStorageEngine();
    engine->holding = true;
    auto controller = startController<LoadCountingController>("7F2A9C33-4E6D-4B5C-8A43-8DB12E5F3C64");
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    (void)controller->lastSeenBaseURIForExtension(*extension, *outside::URL::parse("lumora-web-extension://old/"));
    controller->setExtensionIsEnabled(extension, true);
    scheduler.runUntilIdle();
    ASSERT_EQ(engine->held.size(), 1u);
    EXPECT_EQ(controller->loaded, 0);
    engine->held.front()();
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->loaded, 1);

    // Unanswered, the move lets the extension load once its deadline passes, and its late
    // answer loads nothing more.
    engine->held.clear();
    controller->setExtensionIsEnabled(extension, false);
    (void)controller->lastSeenBaseURIForExtension(*extension, *outside::URL::parse("lumora-web-extension://older/"));
    controller->setExtensionIsEnabled(extension, true);
    scheduler.runUntilIdle();
    ASSERT_EQ(engine->held.size(), 1u);
    EXPECT_EQ(controller->loaded, 1);
    scheduler.advance(std::chrono::seconds(10));
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->loaded, 2);
    engine->held.front()();
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->loaded, 2);
}

// Asked first, before anything else read the state file, the controller reads it: the base URI
// an earlier run stored is answered.
TEST_F(ExtensionsControllerFixture, TheLastSeenBaseURIIsReadFromTheStateFileWhenAskedFirst) {
    writeStoredState({{colors, Value(Value::Dictionary{{"LastSeenBaseURI", Value(std::string("lumora-web-extension://A/"))}})}});
    auto controller = makeHosted("DefaultProfile");
    auto extension = controller->_extensionFromComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    EXPECT_EQ(controller->lastSeenBaseURIForExtension(*extension), outside::URL::parse("lumora-web-extension://A/"));
}

// A stored entry names its extension by bundle identifier: the registry's extension with that
// identifier is the one, whichever developer the entry was written for, as long as it is an
// extension of the controller's extension point.
TEST_F(ExtensionsControllerFixture, AComposedIdentifierFindsTheInstalledExtensionOfItsBundleIdentifierAndPoint) {
    writeControllerTestFile(dir / "apps/share.json", R"({"bundleIdentifier": "com.example.Share",
        "extensions": [{"bundleIdentifier": "com.example.Share.Ext", "extensionPoint": "com.example.share-service"}]})");
    registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    auto controller = makeHosted("DefaultProfile");
    const struct {
        std::string composedIdentifier;
        const char* found;
    } cases[] = {
        {colors, "com.example.Colors.Ext"},
        {"com.example.Colors.Ext (UNSIGNED)", "com.example.Colors.Ext"},
        {"com.example.Plain.Ext (T9)", "com.example.Plain.Ext"},
        {"com.example.Share.Ext (UNSIGNED)", nullptr},
        {"com.example.Colors.Ext", nullptr},
        {"com.example.Missing.Ext (T1)", nullptr},
    };
    for (const auto& c : cases) {
        auto extension = controller->_extensionFromComposedIdentifier(c.composedIdentifier);
        if (c.found) {
            ASSERT_TRUE(extension) << c.composedIdentifier;
            EXPECT_EQ(extension->identifier(), c.found) << c.composedIdentifier;
        } else {
            EXPECT_FALSE(extension) << c.composedIdentifier;
        }
    }
    // The registry does answer the other point's extension: only the point keeps it out.
    auto share = registry->extensionWithIdentifier("com.example.Share.Ext");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->record().extensionPointIdentifier, "com.example.share-service");
}

}  // namespace

namespace {

// A stored entry whose developer part is not the installed copy's still names the installed
// extension: the start-up load does not mark it removed, and the export lists it.
TEST_F(ExtensionsControllerFixture, AStoredEntryOfAnotherDeveloperPartIsNotTakenForARemovedExtension) {
    const std::string stored = "com.example.Colors.Ext (T9)";
    writeStoredState({{stored, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    auto controller = makeHosted("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    auto entry = storedState()[stored];
    ASSERT_TRUE(entry.find("Enabled"));
    EXPECT_FALSE(entry.find("RemovedDate"));
    const auto exported = controller->extensionsDataForExport();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].at("composedIdentifier"), Value(stored));
    EXPECT_EQ(exported[0].at("displayName"), Value(std::string("Colors")));
}

// Stored permissions load only for an extension with a stored entry; the policy's sites come
// with them, not before.
TEST_F(ExtensionsControllerFixture, PermissionsLoadOnlyOnceTheExtensionHasAnEntry) {
    writePolicy({{"ManagedExtensions", Value(Value::Dictionary{{"com.example.Colors.Ext", Value(Value::Dictionary{
                                                    {"AllowedDomains", Value(Value::Array{Value(std::string("*.example.org"))})}})}})}});
    // Installed, but not yet found by this controller: no entry.
    auto controller = makeHosted("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    auto installed = registry->findExtensions({{"extensionPoint", Value(std::string(KRTExtensionsController::kWebExtensionPointIdentifier))}});
    ASSERT_TRUE(installed);
    auto found = std::find_if(installed->begin(), installed->end(), [](const auto& e) { return e->identifier() == "com.example.Colors.Ext"; });
    ASSERT_NE(found, installed->end());
    const auto extension = *found;
    ASSERT_FALSE(storedState().count(colors));
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(data);
    controller->loadPermissionsIfNecessaryForExtension(data);
    EXPECT_FALSE(data->hasLoadedPermissionsFromStorage());
    EXPECT_NE(data->permissionStateForURL(std::string("https://optional.example.org/")), 1);
    int told = 0;
    controller->_loadPermissionsFromStorageForWebExtension(data, [&] { ++told; });
    EXPECT_EQ(told, 1) << "told before it returns, also when nothing loads";
    controller->loadExtension(extension);
    controller->setExtensionIsEnabled(extension, true);
    EXPECT_TRUE(data->hasLoadedPermissionsFromStorage());
    EXPECT_EQ(data->permissionStateForURL(std::string("https://optional.example.org/")), 1);
}

}  // namespace

namespace {

struct LoadCountingController : SignedTestHost<> {
    using SignedTestHost::SignedTestHost;
    int discoveredListLoads = 0;
    void _notifyObserversContentBlockerListDidChange() override { ++discoveredListLoads; }
};

// When the start-up load was skipped, the discovered list waits for the state file, read off
// the main queue; a second call while it waits is dropped.
TEST_F(ExtensionsControllerFixture, TheDiscoveredListWaitsForTheStateFileAndLoadsOnce) {
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    extensionDefaults->setBool(true, KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey);
    writeStoredState({{colors, Value(Value::Dictionary{{"Enabled", Value(true)}})}});
    auto controller = constructHosted<LoadCountingController>("DefaultProfile");
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    auto installed = registry->findExtensions({{"extensionPoint", Value(std::string(KRTExtensionsController::kWebExtensionPointIdentifier))}});
    ASSERT_TRUE(installed);
    controller->_extensionDiscoveryHasNewResults(*installed);
    controller->setExtensionsEnabled(true);
    controller->loadSuitableDiscoveredExtensions();
    EXPECT_TRUE(controller->extensions().empty());
    EXPECT_EQ(controller->discoveredListLoads, 0);
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->discoveredListLoads, 1);
    EXPECT_TRUE(controller->isExtensionLoaded(controller->extensionWithComposedIdentifier(colors)));
}

}  // namespace

// MARK: Generated extensions

namespace {


// A generated extension saved in `database`, its folder beside the store's others.
KRTVimbleExtensionPtr saveGeneratedExtension(KRTVimbleExtensionsDatabaseController& database, const std::string& name) {
    const auto folder = database.directoryURL() / (name + "-0a1b");
    writeControllerTestFile(folder / "manifest.json", R"({"manifest_version": 3, "name": ")" + name + R"(", "version": "1"})");
    auto record = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{10}, outside::Date{10}, name, "desc", "usage",
                                                       "star", KRTVimbleExtension::Color::teal, "make it " + name, folder);
    database.addExtension(record);
    return record;
}

std::vector<std::string> generatedIdentifiers(const KRTExtensionsController& controller) {
    std::vector<std::string> identifiers;
    for (const auto& extension : controller.allDiscoveredExtensions())
        if (KRTExtensionsController::isVimbleExtension(*extension)) identifiers.push_back(extension->identifier());
    return identifiers;
}

bool listsComposedIdentifier(KRTExtensionsController& controller, const std::string& composed) {
    return static_cast<bool>(controller.extensionWithComposedIdentifier(composed));
}

}  // namespace

TEST_F(ExtensionsControllerFixture, AnEmptyGeneratedExtensionDatabaseAddsNothingToDiscovery) {
    auto controller = makeController();
    EXPECT_TRUE(controller->vimbleExtensions().empty());
    EXPECT_TRUE(controller->extraDiscoveredExtensions().empty());
    EXPECT_TRUE(generatedIdentifiers(*controller).empty());
    EXPECT_TRUE(listsComposedIdentifier(*controller, colors));
}

TEST_F(ExtensionsControllerFixture, AKeptGeneratedExtensionIsDiscoveredInEveryProfileAndLoadsWithoutASignature) {
    CapturedLog logged;
    auto first = saveGeneratedExtension(*vimbleDatabase, "Teal");
    auto second = saveGeneratedExtension(*vimbleDatabase, "Amber");
    scheduler.runUntilIdle();

    const std::vector<std::string> expected{first->nsExtensionIdentifier(), second->nsExtensionIdentifier()};
    for (const std::string profile : {"DefaultProfile", "4C1D2A77-0B7E-4E0C-9C39-1B7C6A1C0D55"}) {
        SCOPED_TRACE(profile);
        auto controller = makeController(profile);
        EXPECT_EQ(generatedIdentifiers(*controller), expected);
        // The registry's extensions are still there beside them.
        EXPECT_TRUE(listsComposedIdentifier(*controller, colors));
        auto listed = controller->allDiscoveredExtensions();
        auto generated = std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e->identifier() == expected[0]; });
        ASSERT_NE(generated, listed.end());
        EXPECT_EQ((*generated)->bundleURL(), first->baseURL());
        controller->setExtensionIsEnabled(*generated, true);
        EXPECT_TRUE(controller->isExtensionLoaded(*generated));
        EXPECT_EQ(logged.count("Extension with identifier " + (*generated)->identifier() + " does not have a code signature"), 0);
    }
}

TEST_F(ExtensionsControllerFixture, GeneratedExtensionsFollowTheDatabaseInEveryProfile) {
    CountingCloudStateManager cloud;
    auto kept = saveGeneratedExtension(*vimbleDatabase, "Teal");
    scheduler.runUntilIdle();
    auto controller = makeController();
    auto other = makeController("4C1D2A77-0B7E-4E0C-9C39-1B7C6A1C0D55");
    auto listedIn = [&](KRTExtensionsController& c, const std::string& identifier) {
        for (const auto& e : c.allDiscoveredExtensions())
            if (e->identifier() == identifier) return e;
        return KRTExtensionPtr();
    };
    auto before = listedIn(*controller, kept->nsExtensionIdentifier());
    ASSERT_TRUE(before);
    controller->setExtensionIsEnabled(before, true);

    // Added: both profiles list the new one.
    auto added = saveGeneratedExtension(*vimbleDatabase, "Amber");
    scheduler.runUntilIdle();
    for (auto* c : {controller.get(), other.get()})
        EXPECT_EQ(generatedIdentifiers(*c), (std::vector<std::string>{kept->nsExtensionIdentifier(), added->nsExtensionIdentifier()}));

    // Updated: reloaded as a fresh object, listed once, still on; also listed once by a
    // profile that has discovered it but loaded nothing yet.
    auto unloaded = makeHosted("Unloaded");
    unloaded->setExtensionsEnabled(true);
    unloaded->findExtensions();
    scheduler.runUntilIdle();
    ASSERT_EQ(generatedIdentifiers(*unloaded).size(), 2u);
    writeControllerTestFile(kept->baseURL() / "manifest.json", R"({"manifest_version": 3, "name": "Teal Two", "version": "2"})");
    vimbleDatabase->updateExtension(kept);
    scheduler.runUntilIdle();
    EXPECT_EQ(generatedIdentifiers(*unloaded).size(), 2u);
    auto after = listedIn(*controller, kept->nsExtensionIdentifier());
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(generatedIdentifiers(*controller).size(), 2u);
    EXPECT_TRUE(controller->isExtensionLoaded(after));
    auto data = controller->webExtensionForExtension(after);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->displayName(), "Teal Two");

    // Removed by the user with its files: the record goes, and every profile drops it.
    controller->removeExtension(after, true);
    scheduler.runUntilIdle();
    ASSERT_EQ(vimbleDatabase->extensions().size(), 1u);
    EXPECT_EQ(vimbleDatabase->extensions()[0]->id(), added->id());
    EXPECT_FALSE(std::filesystem::exists(kept->baseURL()));
    // The sync agent hears of the deletion once.
    EXPECT_EQ(cloud.agent->databaseUpdates, 1);
    for (auto* c : {controller.get(), other.get()}) {
        EXPECT_EQ(generatedIdentifiers(*c), std::vector<std::string>{added->nsExtensionIdentifier()});
        EXPECT_TRUE(listsComposedIdentifier(*c, colors));
    }
}

TEST_F(ExtensionsControllerFixture, AnUpdateNotificationReadsEachListOnItsOwn) {
    auto first = saveGeneratedExtension(*vimbleDatabase, "Teal");
    auto second = saveGeneratedExtension(*vimbleDatabase, "Amber");
    scheduler.runUntilIdle();
    auto controller = makeController();
    const auto both = generatedIdentifiers(*controller);
    ASSERT_EQ(both.size(), 2u);
    using Key = const char*;
    const Key added = KRTVimbleExtensionsDatabaseController::addedExtensionsUserInfoKey;
    const Key updated = KRTVimbleExtensionsDatabaseController::updatedExtensionsUserInfoKey;
    const Key deleted = KRTVimbleExtensionsDatabaseController::deletedExtensionsUserInfoKey;
    auto listedObject = [&](const std::string& identifier) {
        for (const auto& e : controller->allDiscoveredExtensions())
            if (e->identifier() == identifier) return e;
        return KRTExtensionPtr();
    };
    struct Case {
        const char* what;
        Value::Dictionary details;
        std::vector<std::string> listed;
        bool secondReloaded;
    };
    const std::vector<Case> cases{
        {"no details", {}, both, false},
        {"none of the keys", {{"other", Value(Value::Array{Value(first->nsExtensionIdentifier())})}}, both, false},
        {"added is not a list, updated and deleted still apply",
         {{added, Value(std::string("x"))},
          {updated, Value(Value::Array{Value(second->nsExtensionIdentifier())})},
          {deleted, Value(Value::Array{Value(first->nsExtensionIdentifier())})}},
         {second->nsExtensionIdentifier()},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = listedObject(second->nsExtensionIdentifier());
        ASSERT_TRUE(before);
        outside::NotificationCenter::defaultCenter().post(KRTVimbleExtensionsDatabaseController::vimbleExtensionsDidUpdateNotification,
                                                          vimbleDatabase.get(), c.details);
        scheduler.runUntilIdle();
        EXPECT_EQ(generatedIdentifiers(*controller), c.listed);
        EXPECT_EQ(listedObject(second->nsExtensionIdentifier()) != before, c.secondReloaded);
    }
    // Another database's notification is not heard.
    auto elsewhere = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir / "elsewhere");
    outside::NotificationCenter::defaultCenter().post(KRTVimbleExtensionsDatabaseController::vimbleExtensionsDidUpdateNotification,
                                                      elsewhere.get(), {{deleted, Value(Value::Array{Value(second->nsExtensionIdentifier())})}});
    scheduler.runUntilIdle();
    EXPECT_EQ(generatedIdentifiers(*controller), std::vector<std::string>{second->nsExtensionIdentifier()});
}

TEST_F(ExtensionsControllerFixture, DeletingAGeneratedExtensionWithoutARecordChangesNothing) {
    CountingCloudStateManager cloud;
    auto kept = saveGeneratedExtension(*vimbleDatabase, "Teal");
    scheduler.runUntilIdle();
    auto controller = makeController();
    CapturedLog logged;
    // Another folder under the same identifier, and an unknown identifier in the record's folder;
    // the identifiers are private, shown only where private logging is turned on.
    const bool wasLoggingPrivately = outside::log::privateLoggingEnabled();
    outside::log::setPrivateLoggingEnabled(false);
    controller->deleteVimbleExtension(KRTExtensionsController::vimbleExtensionAtURL(dir / "stray", kept->nsExtensionIdentifier(), "Stray"));
    outside::log::setPrivateLoggingEnabled(true);
    controller->deleteVimbleExtension(KRTExtensionsController::vimbleExtensionAtURL(kept->baseURL(), "generated.unknown", "Stray"));
    scheduler.runUntilIdle();
    outside::log::setPrivateLoggingEnabled(wasLoggingPrivately);
    ASSERT_EQ(vimbleDatabase->extensions().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(kept->baseURL() / "manifest.json"));
    EXPECT_EQ(generatedIdentifiers(*controller), std::vector<std::string>{kept->nsExtensionIdentifier()});
    EXPECT_EQ(logged.count("Failed to find vimble extension for '<private>'"), 1);
    EXPECT_EQ(logged.count("Failed to find vimble extension for '" + kept->nsExtensionIdentifier() + "'"), 0);
    EXPECT_EQ(logged.count("Failed to find vimble extension for 'generated.unknown'"), 1);
    EXPECT_EQ(cloud.agent->databaseUpdates, 0);
}

// Other devices get the default profile's entries of extensions they can find too: from the app
// store, generated by the browser, from a trusted developer or a pre-release build. A signed
// extension from elsewhere stays on this device, as an unsigned one does, and the log says so.
TEST_F(ExtensionsControllerFixture, TheDefaultProfilePublishesOnlyExtensionsOtherDevicesCanFind) {
    struct TrustingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        bool _isTrustedDeveloperForExtensionStateSyncForExtension(const KRTExtensionPtr& extension) override {
            return extension->identifier() == "com.example.Trusted.Ext";
        }
    };
    for (const auto& [name, field] : {std::pair<std::string, std::string>{"Signed", ""}, {"Beta", R"("isPreReleaseBuild": true,)"}, {"Trusted", ""}}) {
        writeControllerTestFile(dir / "apps" / name / "manifest.json", kColorsManifest);
        writeControllerTestFile(dir / "apps" / (name + ".json"), R"({"bundleIdentifier": "com.example.)" + name + R"(", "teamIdentifier": "T3", )" + field +
                                                                     R"( "extensions": [{"bundleIdentifier": "com.example.)" + name +
                                                                     R"(.Ext", "extensionPoint": "com.zantic.Lumora.web-extension",
                            "attributes": {"WebExtensionResources": ")" + name + R"("}}]})");
    }
    registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    auto teal = saveGeneratedExtension(*vimbleDatabase, "Teal");
    scheduler.runUntilIdle();
    auto controller = startController<TrustingController>();
    for (const auto& extension : controller->allDiscoveredExtensions()) controller->setExtensionIsEnabled(extension, true);
    const std::string generated = teal->nsExtensionIdentifier() + " (UNSIGNED)";
    ASSERT_TRUE(controller->extensionWithComposedIdentifier(generated));

    const bool wasLoggingPrivately = outside::log::privateLoggingEnabled();
    outside::log::setPrivateLoggingEnabled(true);
    CapturedLog logged;
    KRTCloudExtensionStateManager manager;
    auto published = controller->cloudExtensionStateForStateManager(manager);
    outside::log::setPrivateLoggingEnabled(wasLoggingPrivately);

    const struct {
        std::string composed;
        bool published;
    } cases[] = {{colors, true},
                 {generated, true},
                 {"com.example.Trusted.Ext (T3)", true},
                 {"com.example.Beta.Ext (T3)", true},
                 {"com.example.Signed.Ext (T3)", false},
                 {"com.example.Plain.Ext (UNSIGNED)", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.composed);
        ASSERT_TRUE(storedState().count(c.composed));
        EXPECT_EQ(published.count(c.composed) > 0, c.published);
        EXPECT_EQ(logged.count("Not saving state for extension " + c.composed + " because it is unsigned"), c.published ? 0 : 1);
    }
    EXPECT_EQ(published.size(), 4u);
    // Only what the registry says is added: no store item identifier for an app without one.
    EXPECT_FALSE(published.at("com.example.Beta.Ext (T3)").find("ContainingAppTolvanID"));
    EXPECT_EQ(*published.at(generated).find("DisplayName")->asString(), "Teal");
    EXPECT_EQ(controller->extensionsWithTolvanID("1001"), std::vector<KRTExtensionPtr>{controller->extensionWithComposedIdentifier(colors)});
    EXPECT_TRUE(controller->extensionsWithTolvanID("2002").empty());
}

// A signed extension's files are checked against the seal of its bundle as they are read or
// served: a sealed file passes, one changed since it was signed or never sealed unloads the
// extension. A missing file is reported as valid with no data; a URL of no extension fails.
TEST_F(ExtensionsControllerFixture, AnExtensionsFilesAreCheckedAgainstItsSignatureAndAFailureUnloadsIt) {
    // Files that fail the check are made under the running extension: one loads only while its
    // files pass.
    const auto changeUnderTheRunningExtension = [&](std::string_view file) {
        if (file == "extra.js") writeControllerTestFile(dir / "apps/colors/extra.js", "// not sealed");
        if (file == "worker.js") writeControllerTestFile(dir / "apps/colors/worker.js", "// changed");
        if (file == "huge.bin") {
            // A file too large to be read whole (sparse: nothing is written).
            writeControllerTestFile(dir / "apps/colors/huge.bin", "");
            std::filesystem::resize_file(dir / "apps/colors/huge.bin", (std::uintmax_t{64} << 20) + 1);
        }
    };
    const auto restore = [&] {
        std::filesystem::remove(dir / "apps/colors/extra.js");
        std::filesystem::remove(dir / "apps/colors/huge.bin");
        writeControllerTestFile(dir / "apps/colors/worker.js", "// x");
    };
    auto teal = saveGeneratedExtension(*vimbleDatabase, "Teal");
    scheduler.runUntilIdle();
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(data->bundleCodeRef());
    EXPECT_EQ(data->bundleCodeRef()->teamIdentifier, "T1");
    const auto urlOf = [&](const std::string& file) { return *outside::URL::parse(data->baseURI() + file); };
    // An unloaded extension stays on in its stored state: it runs again once turned off and on.
    const auto turnOn = [&] {
        controller->setExtensionIsEnabled(extension, false);
        controller->setExtensionIsEnabled(extension, true);
    };
    const struct {
        const char* file;
        bool valid;
        bool hasData;
        bool staysLoaded;
    } cases[] = {{"content.js", true, true, true},
                 {"missing.js", true, false, true},
                 {"extra.js", false, false, false},
                 {"huge.bin", false, false, false},
                 {"", true, false, true},  // the extension's folder: nothing to read, left alone
                 {"worker.js", false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        turnOn();
        ASSERT_TRUE(controller->isExtensionLoaded(extension));
        changeUnderTheRunningExtension(c.file);
        std::optional<outside::Data> bytes = outside::Data{1};
        // Read from another thread: a failed check unloads on the main queue, never there.
        bool valid = !c.valid;
        std::thread([&] { valid = controller->validateAndReadResourceWithExtensionURL(urlOf(c.file), &bytes); }).join();
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(bytes.has_value(), c.hasData);
        EXPECT_TRUE(controller->isExtensionLoaded(extension));
        scheduler.runUntilIdle();
        EXPECT_EQ(controller->isExtensionLoaded(extension), c.staysLoaded);
        restore();
    }
    // The same check when the translator serves a file: the verifier unloads afterwards.
    turnOn();
    ASSERT_TRUE(controller->isExtensionLoaded(extension));
    ASSERT_TRUE(Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(urlOf("content.js")));
    scheduler.runUntilIdle();
    EXPECT_TRUE(controller->isExtensionLoaded(extension));
    // Served from another thread, as lumora-browser serves extension-scheme requests: the
    // controller's lists are looked in on the main queue only.
    changeUnderTheRunningExtension("worker.js");
    bool served = false;
    std::thread([&] { served = Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(urlOf("worker.js")).has_value(); }).join();
    ASSERT_TRUE(served);
    EXPECT_TRUE(controller->isExtensionLoaded(extension));
    scheduler.runUntilIdle();
    EXPECT_FALSE(controller->isExtensionLoaded(extension));
    // A generated extension's files are the browser's own: read without a check.
    auto generated = controller->extensionWithComposedIdentifier(teal->nsExtensionIdentifier() + " (UNSIGNED)");
    controller->setExtensionIsEnabled(generated, true);
    ASSERT_TRUE(controller->isExtensionLoaded(generated));
    std::optional<outside::Data> manifest;
    EXPECT_TRUE(controller->validateAndReadResourceWithExtensionURL(
        *outside::URL::parse(controller->webExtensionForExtension(generated)->baseURI() + "manifest.json"), &manifest));
    EXPECT_TRUE(manifest);
    EXPECT_TRUE(controller->isExtensionLoaded(generated));
    // Nor does the translator's verifier check them: serving one of its files leaves it loaded.
    ASSERT_TRUE(Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(
        *outside::URL::parse(controller->webExtensionForExtension(generated)->baseURI() + "manifest.json")));
    scheduler.runUntilIdle();
    EXPECT_TRUE(controller->isExtensionLoaded(generated));
    // A URL no extension serves, and one that is neither a file nor an extension URL.
    std::optional<outside::Data> none;
    EXPECT_FALSE(controller->validateAndReadResourceWithExtensionURL(*outside::URL::parse("lumora-web-extension://00000000-0000-0000-0000-000000000000/a.js"), &none));
    EXPECT_FALSE(controller->validateAndReadResourceWithExtensionURL(*outside::URL::parse("https://example.com/a.js"), extension, &none));
}

// The engine serves an extension's folder itself, so a signed extension's files are checked as it
// loads: one changed or added since it was signed keeps the extension out of the engine, and the
// extension is unloaded; an intact one loads.
TEST_F(ExtensionsControllerFixture, ASignedExtensionWhoseFilesChangedIsRefusedAtLoad) {
    const struct {
        std::string file;
        const char* content;
    } cases[] = {{"", nullptr}, {"worker.js", "// changed"}, {"extra.js", "// not sealed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.content) writeControllerTestFile(dir / "apps/colors" / c.file, c.content);
        auto controller = makeController();
        auto extension = controller->extensionWithComposedIdentifier(colors);
        controller->setExtensionIsEnabled(extension, false);
        controller->setExtensionIsEnabled(extension, true);
        const auto errors = controller->webExtensionForExtension(extension)->wevcoreContext()->errors();
        const bool refused = std::any_of(errors.begin(), errors.end(), [&](const outside::Error& error) {
            return error.localizedDescription() == "The file " + c.file + " does not match the extension's signature";
        });
        EXPECT_EQ(refused, c.content != nullptr);
        scheduler.runUntilIdle();
        EXPECT_EQ(controller->isExtensionLoaded(extension), c.content == nullptr);
        std::filesystem::remove(dir / "apps/colors/extra.js");
        writeControllerTestFile(dir / "apps/colors/worker.js", "// x");
    }
}

// A change kept from storage is the user's: it runs at once and reaches the state file with the
// next write.
TEST_F(ExtensionsControllerFixture, AChangeKeptFromStorageIsTheUsersAndIsWrittenWithTheNextWrite) {
    auto controller = makeController();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    controller->setExtensionIsEnabled(extension, true, true);
    EXPECT_TRUE(controller->isExtensionLoaded(extension));
    controller->writeExtensionsStateToStorageWithCompletionHandler(nullptr);
    auto entry = storedState()[colors];
    EXPECT_EQ(entry.find("Enabled")->asBool(), true);
    EXPECT_EQ(entry.find("EnabledByUserGesture")->asBool(), true);
}

namespace {

// A state file that cannot be written is one failure to save, whatever went wrong, and the
// skip-loading flag still follows what is on now.
TEST_F(ExtensionsControllerFixture, AFailedStateWriteIsLoggedAndTheSkipFlagStillFollowsTheState) {
    extensionDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    // A file where the settings folder should be: the folder cannot be made.
    writeControllerTestFile(settingsFolderOf("DefaultProfile"), "not a folder");
    auto controller = makeController();
    ASSERT_EQ(extensionDefaults->objectForKey(KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey), Value(true));
    CapturedLog logged;
    controller->setExtensionIsEnabled(controller->extensionWithComposedIdentifier(colors), true);
    EXPECT_GE(logged.countStartingWith("Unable to save extension state: "), 1);
    EXPECT_EQ(extensionDefaults->objectForKey(KRTExtensionsController::kSkipLoadingEnabledExtensionsAtLaunchKey), Value(false));
}

// Reading a file of an extension on the caller's thread only looks for its data object: it
// makes none, so it never turns off or blocks an extension whose data object cannot be made.
TEST_F(ExtensionsControllerFixture, ReadingAResourceMakesNoDataObject) {
    struct RefusingController : SignedTestHost<> {
        using SignedTestHost::SignedTestHost;
        // A class whose objects can never be made, counting the attempts.
        struct RefusingClass final : KRTExtensionDataClass {
            std::shared_ptr<KRTLumoraExtension> initWithExtension(const KRTExtensionPtr&,
                                                                  const std::shared_ptr<KRTExtensionsController>& controller) const override {
                ++std::static_pointer_cast<RefusingController>(controller)->made;
                return nullptr;
            }
        };
        const KRTExtensionDataClass& _extensionDataClass() const override {
            static const RefusingClass dataClass;
            return dataClass;
        }
        int made = 0;
    };
    // An extension this controller has not made a data object for yet.
    auto extension = makeController()->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    auto controller = constructHosted<RefusingController>("DefaultProfile");
    std::optional<outside::Data> read;
    auto file = outside::URL::fileURL(dir / "apps/colors/content.js", false);
    ASSERT_TRUE(file);
    EXPECT_FALSE(controller->validateAndReadResourceWithExtensionURL(*file, extension, &read));
    EXPECT_FALSE(read);
    EXPECT_EQ(controller->made, 0);
    EXPECT_FALSE(controller->existingExtensionDataForExtension(extension));
}

}  // namespace

namespace {

// Unloading takes out of the profile's content controller what the extension put in, and leaves
// the rest. The default profile's shared controller brings the private-browsing one along (its
// private windows show the extension too); another profile's own controller does not.
TEST_F(ExtensionsControllerFixture, UnloadingTakesTheExtensionsScriptsAndStyleSheetsOutOfItsContentControllers) {
    using outside::webengine::UserContentController;
    using outside::webengine::UserScript;
    using outside::webengine::UserStyleSheet;
    const auto scriptsWithSource = [](const UserContentController& c, const std::string& source) {
        const auto scripts = c.userScripts();
        return std::count_if(scripts.begin(), scripts.end(), [&](const UserScript& s) { return s.source == source; });
    };
    const auto hasSheet = [](const UserContentController& c, const outside::webengine::UserStyleSheetPtr& sheet) {
        const auto sheets = c.userStyleSheets();
        return std::find(sheets.begin(), sheets.end(), sheet) != sheets.end();
    };
    const struct {
        const char* what;
        bool shared;
    } cases[] = {{"the default profile's shared controller", true}, {"a profile's own controller", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto own = c.shared ? lumora_defaultProfileUserContentController() : UserContentController::make();
        const auto privateBrowsing = lumora_privateBrowsingUserContentController();
        auto controller = KRTWebExtensionsController::make<SignedTestHost<>>(profileServerIDFor("DefaultProfile"), own);
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        auto extension = controller->extensionWithComposedIdentifier(colors);
        controller->setExtensionIsEnabled(extension, true);
        ASSERT_TRUE(controller->isExtensionLoaded(extension));
        auto data = controller->webExtensionForExtension(extension);
        const UserScript script{.source = "paint()", .associatedURL = data->baseURI() + "content.js"};
        const UserScript kept{.source = "keep()"};
        const auto sheet = std::make_shared<UserStyleSheet>("body { color: teal }", UserStyleSheet::Options{});
        const auto keptSheet = std::make_shared<UserStyleSheet>("p {}", UserStyleSheet::Options{});
        for (const auto& contentController : {own, privateBrowsing}) {
            contentController->addUserScript(script);
            contentController->addUserScript(kept);
            contentController->addUserStyleSheet(sheet);
            contentController->addUserStyleSheet(keptSheet);
        }
        data->setInjectedScripts({script});
        data->setInjectedStyleSheets({sheet});

        controller->setExtensionIsEnabled(extension, false);
        EXPECT_EQ(scriptsWithSource(*own, "paint()"), 0);
        EXPECT_FALSE(hasSheet(*own, sheet));
        EXPECT_EQ(scriptsWithSource(*privateBrowsing, "paint()"), c.shared ? 0 : 1);
        EXPECT_EQ(hasSheet(*privateBrowsing, sheet), !c.shared);
        for (const auto& contentController : {own, privateBrowsing}) {
            EXPECT_EQ(scriptsWithSource(*contentController, "keep()"), 1);
            EXPECT_TRUE(hasSheet(*contentController, keptSheet));
            // The process's shared controllers are left as they were.
            contentController->removeUserScript(script);
            contentController->removeUserScript(kept);
            contentController->removeUserStyleSheet(sheet);
            contentController->removeUserStyleSheet(keptSheet);
        }
        EXPECT_TRUE(data->injectedScripts().empty());
        EXPECT_TRUE(data->injectedStyleSheets().empty());
    }
}

}  // namespace

namespace {

// The web extensions controller shows an extension by what its data object says.
TEST_F(ExtensionsControllerFixture, TheShownNamesAndVersionsAreTheDataObjects) {
    struct Shown : SignedTestHost<> {
        using SignedTestHost::_displayNameForExtension;
        using SignedTestHost::_displayShortNameForExtension;
        using SignedTestHost::_displayVersionForExtension;
        using SignedTestHost::_versionNumberForExtension;
        using SignedTestHost::SignedTestHost;
    };
    auto controller = startController<Shown>();
    auto extension = controller->extensionWithComposedIdentifier(colors);
    ASSERT_TRUE(extension);
    auto data = controller->webExtensionForExtension(extension);
    ASSERT_TRUE(data);
    EXPECT_EQ(controller->_displayNameForExtension(extension), "Colors");
    EXPECT_EQ(controller->_displayShortNameForExtension(extension), data->displayShortName());
    EXPECT_EQ(controller->_displayVersionForExtension(extension), data->displayVersion());
    EXPECT_EQ(controller->_versionNumberForExtension(extension), "1.2");
}

}  // namespace
