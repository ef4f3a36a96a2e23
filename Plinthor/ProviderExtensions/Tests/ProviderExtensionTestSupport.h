// A small world for provider-extension tests: a temporary application registry with the
// manifests a test writes, its extension registry, AutoFill switches on private defaults and
// an extension manager over them, which is the process's shared manager while the world
// lasts. Everything runs under a TestScheduler.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace providertest {

// manifest() writes this key as true or leaves the entitlements empty; it does not write false.
inline const char* const kEntitlement = "com.zantic.developer.authentication-services.autofill-credential-provider";
// Used both when writing manifests and in World::extension(); the two must agree or the lookup
// finds nothing.
inline const char* const kPoint = "com.zantic.authentication-services-credential-provider-ui";

// The strings are pasted into JSON without escaping, so they must already be valid there, and
// build has to end with a comma. The defaults describe a fully entitled provider with no declared
// capabilities.
struct ProviderManifest {
    std::string app;                 // bundle identifier of the containing app
    std::string team = "TEAM123456";
    bool appEntitled = true;
    bool extensionEntitled = true;
    std::string capabilities = "";   // JSON object text of the capabilities dictionary, or ""
    std::string extraExtension = ""; // JSON of a second extension object, or ""
    std::string build = "";          // extra JSON fields, e.g. "\"platform\": 1, \"sdkVersion\": \"15.0\", "
};

inline std::string manifest(const ProviderManifest& p) {
    auto ent = [](bool on) { return on ? std::string("{\"") + kEntitlement + "\": true}" : std::string("{}"); };
    std::string attrs = p.capabilities.empty()
                            ? "{}"
                            : std::string("{\"HZCredentialProviderExtensionCapabilities\": ") + p.capabilities + "}";
    // The display name is the part after the last dot: "com.example.Only" gives "Only". Without a
    // dot, npos + 1 wraps to 0 and the whole identifier is used.
    std::string text = "{\"bundleIdentifier\": \"" + p.app + "\", \"teamIdentifier\": \"" + p.team + "\", " + p.build +
                       "\"localizedName\": \"" + p.app.substr(p.app.rfind('.') + 1) + "\", \"entitlements\": " +
                       ent(p.appEntitled) + ", \"extensions\": [{\"bundleIdentifier\": \"" + p.app +
                       ".AutoFill\", \"localizedName\": \"AutoFill\", \"extensionPoint\": \"" + kPoint +
                       "\", \"entitlements\": " + ent(p.extensionEntitled) + ", \"attributes\": " + attrs + "}";
    // The extensions array is still open at this point, which lets a second object be appended
    // before the closing brackets.
    if (!p.extraExtension.empty()) text += ", " + p.extraExtension;
    return text + "]}";
}

// Use in this order: add the apps, call start(), then elect. The registries and managers are null
// until start(), and the environment's functions hold a pointer to this object, so the feature
// manager must not be used after the world is gone.
class World {
public:
    World() {
        std::filesystem::create_directories(dir_ / "apps");
        auto made = outside::Defaults::makeUnshared("com.zantic.Lumora", dir_ / "defaults");
        defaults = *made;
    }
    void addApp(const std::string& json) {
        // Counts across all worlds in the process, so names never repeat within one directory.
        static int n = 0;
        std::ofstream(dir_ / "apps" / ("app" + std::to_string(++n) + ".json")) << json;
    }
    void addProvider(const ProviderManifest& provider) { addApp(manifest(provider)); }
    // Reads the manifests written so far and builds the registries and managers.
    void start(bool tallykeepInstalled = false) {
        // The elections file lives in the temporary directory, so elections do not carry over from
        // one world to the next.
        applications = std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir_ / "apps"}, dir_ / "elections.json");
        extensions = outside::desktop::ExtensionRegistry::make(applications);
        XJAutoFillFeatureManager::Environment env;
        // One object plays all three parts, so whatever a switch writes is what the next read
        // sees.
        env.sharedDefaults = env.systemBrowserDefaults = env.applicationPreferences = defaults;
        env.isInsideBrowser = [this] { return insideBrowser.load(); };
        env.isPreferenceForced = [this](std::string_view key) { return forcedKey == key; };
        env.isTallykeepAppInstalled = [tallykeepInstalled] { return tallykeepInstalled; };
        // The two managers refer to each other, so the feature manager is made first, handed to
        // the extension manager, and only then told about it. That back reference is weak, which
        // keeps the pair from holding each other alive.
        features = std::make_shared<XJAutoFillFeatureManager>(env);
        manager = XJCredentialProviderExtensionManager::make(extensions, features);
        features->setExtensionManager(manager);
        XJCredentialProviderExtensionManager::setSharedManagerForTesting(manager);
    }
    ~World() {
        // Skipped when start() was never called, since no shared manager was set then.
        if (manager) XJCredentialProviderExtensionManager::setSharedManagerForTesting(nullptr);
    }
    // Null when no extension at the credential provider point has the app's identifier plus
    // ".AutoFill".
    outside::desktop::ExtensionPtr extension(const std::string& app) {
        auto all = extensions->findExtensions({{std::string(outside::desktop::ExtensionRegistry::kExtensionPointKey), outside::Value(kPoint)}});
        for (const auto& e : *all) {
            if (e->identifier() == app + ".AutoFill") return e;
        }
        return nullptr;
    }
    // Writes the election straight to the registry, bypassing the extension manager's
    // setExtension().
    void elect(const std::string& app, std::int64_t election = 1) {
        (void)applications->setExtensionElection(app + ".AutoFill", election);
    }

    // Declared first, so it exists before the other members are built and is destroyed after them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir_;
    std::shared_ptr<outside::Defaults> defaults;
    // May be changed after start(); whether the app is installed is fixed by the argument to
    // start().
    std::atomic<bool> insideBrowser{false};
    std::string forcedKey;
    std::shared_ptr<outside::desktop::ApplicationRegistry> applications;
    std::shared_ptr<outside::desktop::ExtensionRegistry> extensions;
    std::shared_ptr<XJAutoFillFeatureManager> features;
    std::shared_ptr<XJCredentialProviderExtensionManager> manager;
};

// Counts list change notifications; the counter is atomic, so it can be read on a different thread
// from the one that notifies.
class CountingObserver : public XJCredentialProviderExtensionManagerObserver {
public:
    void credentialProviderExtensionManagerExtensionListDidChange(XJCredentialProviderExtensionManager&) override { ++calls; }
    std::atomic<int> calls{0};
};

}  // namespace providertest
