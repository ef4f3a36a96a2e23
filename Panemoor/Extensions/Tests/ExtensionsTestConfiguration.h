// A web extensions controller's configuration over a test folder: the browser's settings in
// "profile" (so the default profile's extension settings in "profile/Extensions"), installed
// apps in "apps" and the administrator's policy in "managed".
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

inline KRTWebExtensionsController::WebConfiguration extensionsTestConfiguration(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "managed");
    std::filesystem::create_directories(dir / "apps");
    KRTWebExtensionsController::WebConfiguration configuration;
    lumora_setBrowserSettingsDirectoryURL(dir / "profile");
    configuration.base.registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    configuration.base.managed = std::make_shared<KRTManagedExtensionsController>(dir / "managed");
    configuration.vimbleExtensionsDatabase = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir / "generated");
    return configuration;
}

// While it lives, the default profile's website data store keeps its data in `folder` and every
// store runs on a fake engine, which loads no extensions: a test's controllers of the default
// profile start no browser.
class FakeEngineDefaultStore {
public:
    explicit FakeEngineDefaultStore(const std::filesystem::path& folder) {
        auto engine = std::make_shared<outside::webengine::FakeEngine>();
        outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
        outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory(folder);
    }
    ~FakeEngineDefaultStore() {
        outside::webengine::WebsiteDataStore::setDefaultDataStoreDirectory({});
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    FakeEngineDefaultStore(const FakeEngineDefaultStore&) = delete;
    FakeEngineDefaultStore& operator=(const FakeEngineDefaultStore&) = delete;
};
