// A temporary application registry and quirk tables, installed as the process's own for the
// length of a test, for the app-credential tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace appcredtest {

class Registry {
public:
    Registry() { std::filesystem::create_directories(dir_ / "apps"); }
    ~Registry() {
        outside::desktop::ApplicationRegistry::setShared(nullptr);
        KRTAutoFillQuirksManager::setSharedManager(std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{}));
    }
    // An app "<team>.<id>" named `name` with the given associated-domain declarations (JSON
    // array text) and extra JSON fields.
    void app(const std::string& id, const std::string& name, const std::string& domains, const std::string& extra = "") {
        std::ofstream(dir_ / "apps" / (id + ".json"))
            << "{\"bundleIdentifier\": \"" << id << "\", \"teamIdentifier\": \"TEAM\", \"localizedName\": \"" << name
            << "\", " << extra << "\"associatedDomains\": " << domains << "}";
    }
    void install(KRTAutoFillQuirksManager::Tables quirks = {}) {
        applications = std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir_ / "apps"}, dir_ / "elections.json");
        outside::desktop::ApplicationRegistry::setShared(applications);
        KRTAutoFillQuirksManager::setSharedManager(std::make_shared<KRTAutoFillQuirksManager>(std::move(quirks)));
    }

    outside::testing::TemporaryDirectory dir_;
    std::shared_ptr<outside::desktop::ApplicationRegistry> applications;
};

}  // namespace appcredtest
