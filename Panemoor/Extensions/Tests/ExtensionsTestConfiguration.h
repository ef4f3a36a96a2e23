// Tests of the web extensions controllers: what the controllers read from the system, made
// over a test folder, and a test's host decisions.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/Extensions/KRTSignedExtensionsHost.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

// What a web extensions controller reads from the system, over a test folder, while it lives:
// the browser's settings in "profile" (so the default profile's extension settings in
// "profile/Extensions"), installed apps in "apps", the administrator's policy in "managed" and
// the generated extensions in "generated". The process's own come back when it goes.
class ExtensionsTestSystem {
public:
    explicit ExtensionsTestSystem(const std::filesystem::path& dir)
        : registry(outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
              std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"))),
          managed(std::make_shared<KRTManagedExtensionsController>(dir / "managed")),
          vimbleDatabase(std::make_shared<KRTVimbleExtensionsDatabaseController>(dir / "generated")) {
        std::filesystem::create_directories(dir / "managed");
        std::filesystem::create_directories(dir / "apps");
        lumora_setBrowserSettingsDirectoryURL(dir / "profile");
        outside::desktop::ExtensionRegistry::setShared(registry);
        KRTManagedExtensionsController::setSharedController(managed);
        KRTVimbleExtensionsDatabaseController::setShared(vimbleDatabase);
    }
    ~ExtensionsTestSystem() {
        KRTVimbleExtensionsDatabaseController::setShared(nullptr);
        KRTManagedExtensionsController::setSharedController(nullptr);
        outside::desktop::ExtensionRegistry::setShared(nullptr);
        outside::desktop::ApplicationRegistry::setShared(nullptr);
        lumora_setBrowserSettingsDirectoryURL({});
    }
    ExtensionsTestSystem(const ExtensionsTestSystem&) = delete;
    ExtensionsTestSystem& operator=(const ExtensionsTestSystem&) = delete;

    const std::shared_ptr<outside::desktop::ExtensionRegistry> registry;
    const std::shared_ptr<KRTManagedExtensionsController> managed;
    const std::shared_ptr<KRTVimbleExtensionsDatabaseController> vimbleDatabase;
};

// A controller (of `Base`, made from its own arguments) that, like the browser's, checks the
// signatures of installed extensions, keys their state by team identifier and serves the profile
// its server identifier names.
template <class Base = KRTWebExtensionsController>
class SignedTestHost : public KRTSignedExtensionsHost<Base> {
public:
    using KRTSignedExtensionsHost<Base>::KRTSignedExtensionsHost;
};

// A controller (of `Base`, made from its own arguments) with the host's decisions a test makes:
// whether unsigned (unpacked) extensions may load, and the extension defaults (none: the
// standard ones).
template <class Base = SignedTestHost<>>
class TestHostController : public Base {
public:
    using Base::Base;
    bool allowUnsignedExtensions() const override { return allowUnsigned; }
    // The administrator's policy names the blocked extensions, as the browser's does.
    bool _isExtensionBlockedByBlocklist(const KRTExtensionPtr& extension, const std::optional<std::string>& developer) override {
        return this->isBlockedByManagedPolicy(extension, developer);
    }
    std::shared_ptr<outside::Defaults> _extensionDefaults() const override {
        return extensionDefaults ? extensionDefaults : Base::_extensionDefaults();
    }
    bool allowUnsigned = false;
    std::shared_ptr<outside::Defaults> extensionDefaults;
};

// The default profile's server identifier, as a controller is made with it.
inline std::string defaultProfileServerID() { return std::string(KRTExtensionsController::kDefaultProfileServerID); }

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
