// Discovery and validation of 200 installed web extensions (the registry's query, one data
// object per extension with its manifest read, checked and its files confirmed inside its
// folder, the stored state written once) beside a bare JSON parse of the same 200 manifest
// files, and beside that parse with the files of each package checked (the least file work
// the discovery has to do), measured in the same run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace {

constexpr int kExtensionCount = 200;

struct Installed {
    Installed() {
        std::ostringstream app;
        app << R"({"bundleIdentifier": "com.example.Bench", "teamIdentifier": "T1", "extensions": [)";
        for (int i = 0; i < kExtensionCount; ++i) {
            auto folder = dir / "apps" / ("ext" + std::to_string(i));
            std::filesystem::create_directories(folder / "_locales/en");
            std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "__MSG_name__", "version": "1.)" << i
                << R"(", "default_locale": "en", "description": "Extension number )" << i << R"(",
                "permissions": ["storage", "tabs", "scripting"], "host_permissions": ["https://*.example.com/*"],
                "content_scripts": [{"matches": ["https://*/*"], "js": ["content.js"], "css": ["style.css"], "run_at": "document_idle"}],
                "background": {"service_worker": "worker.js"}, "action": {"default_title": "Bench", "default_popup": "popup.html"},
                "commands": {"go": {"description": "Go", "suggested_key": {"default": "Ctrl+Shift+G"}}},
                "chrome_url_overrides": {"newtab": "newtab.html"}, "icons": {"48": "icon48.png", "128": "icon128.png"}})";
            for (const char* file : {"content.js", "style.css", "worker.js", "popup.html", "newtab.html", "icon48.png", "icon128.png"})
                std::ofstream(folder / file) << "x";
            std::ofstream(folder / "_locales/en/messages.json") << R"({"name": {"message": "Bench extension"}})";
            manifests.push_back(folder / "manifest.json");
            app << (i ? "," : "") << R"({"bundleIdentifier": "com.example.Bench.Ext)" << i
                << R"(", "extensionPoint": "com.zantic.Lumora.web-extension", "attributes": {"WebExtensionResources": "ext)" << i << R"("}})";
        }
        app << "]}";
        std::ofstream(dir / "apps" / "bench.json") << app.str();
        registry = outside::desktop::ExtensionRegistry::make(std::make_shared<outside::desktop::ApplicationRegistry>(
            std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    }
    outside::testing::TemporaryDirectory dir;
    // The bench's own defaults, so nothing reaches the user's.
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", dir / "defaults");
    std::vector<std::filesystem::path> manifests;
    std::shared_ptr<outside::desktop::ExtensionRegistry> registry;
};

Installed& installed() {
    static Installed shared;
    return shared;
}

void BM_discoverAndValidate200Extensions(benchmark::State& state) {
    auto& fixture = installed();
    outside::dispatch::TestScheduler scheduler;
    int round = 0;
    for (auto _ : state) {
        KRTWebExtensionsController::WebConfiguration configuration;
        configuration.base.settingsDirectory = fixture.dir / ("profile" + std::to_string(round++));
        configuration.base.registry = fixture.registry;
        configuration.base.managed = std::make_shared<KRTManagedExtensionsController>(fixture.dir / "managed");
        configuration.base.extensionDefaults = fixture.defaults;
        auto controller = KRTWebExtensionsController::make(std::move(configuration));
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        if (controller->extensions().size() != kExtensionCount) state.SkipWithError("not every extension was discovered");
        for (const auto& extension : controller->extensions())
            if (controller->loadErrorForExtension(extension)) state.SkipWithError("an extension failed validation");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kExtensionCount));
}

void BM_baselineParse200Manifests(benchmark::State& state) {
    auto& fixture = installed();
    for (auto _ : state) {
        for (const auto& path : fixture.manifests) {
            std::ifstream in(path);
            benchmark::DoNotOptimize(nlohmann::json::parse(in, nullptr, false));
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kExtensionCount));
}

// The least file work discovery has to do on top of the parse: every file the manifest names
// (and the locale's messages) opened and checked to be a regular file, as the package check
// does, and the messages parsed.
void BM_baselineParseAndCheckFilesOf200Packages(benchmark::State& state) {
    auto& fixture = installed();
    for (auto _ : state) {
        for (const auto& path : fixture.manifests) {
            std::ifstream in(path);
            benchmark::DoNotOptimize(nlohmann::json::parse(in, nullptr, false));
            const auto folder = path.parent_path();
            for (const char* file : {"content.js", "style.css", "worker.js", "popup.html", "newtab.html", "icon48.png", "icon128.png"})
                benchmark::DoNotOptimize(std::filesystem::is_regular_file(folder / file));
            std::ifstream messages(folder / "_locales/en/messages.json");
            benchmark::DoNotOptimize(nlohmann::json::parse(messages, nullptr, false));
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kExtensionCount));
}

}  // namespace

BENCHMARK(BM_baselineParseAndCheckFilesOf200Packages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baselineParse200Manifests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_discoverAndValidate200Extensions)->Unit(benchmark::kMillisecond);
