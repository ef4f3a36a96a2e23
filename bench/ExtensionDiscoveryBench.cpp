// Discovery and validation of 200 installed web extensions (the registry's query, one data
// object per extension with its manifest read, checked and its files confirmed inside its
// folder, the stored state written once) beside a bare JSON parse of the same 200 manifest
// files, beside that parse with the files of each package checked (the earlier floor: it follows
// links, asks nothing of read permission and reads only the default locale's messages), and
// beside the bare work a safe validator must do (the safe floor), measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTSignedExtensionsHost.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

namespace {

constexpr int kExtensionCount = 200;

struct Installed {
    Installed() {
        // A user whose language has a region: the messages of both are looked for.
        outside::Bundle::setPreferredLanguages(std::vector<std::string>{"en-US"});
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

Installed& installed();

// The bench's own defaults, so nothing reaches the user's.
// Every extension's signature is read and checked and its state keyed by its team, as the
// browser's controller has them: the work the browser does at start-up.
class BenchController : public KRTSignedExtensionsHost<> {
public:
    using KRTSignedExtensionsHost::KRTSignedExtensionsHost;
    std::shared_ptr<outside::Defaults> _extensionDefaults() const override { return installed().defaults; }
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
        lumora_setBrowserSettingsDirectoryURL(fixture.dir / ("profile" + std::to_string(round++)));
        outside::desktop::ExtensionRegistry::setShared(fixture.registry);
        KRTManagedExtensionsController::setSharedController(std::make_shared<KRTManagedExtensionsController>(fixture.dir / "managed"));
        auto controller = KRTWebExtensionsController::make<BenchController>(std::string(KRTExtensionsController::kDefaultProfileServerID), nullptr);
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        controller->findExtensions();
        scheduler.runUntilIdle();
        if (controller->extensions().size() != kExtensionCount) state.SkipWithError("not every extension was discovered");
        for (const auto& extension : controller->extensions())
            if (!controller->extensionWithBundleIdentifier(extension->identifier())) state.SkipWithError("an extension failed validation");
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

// The earlier floor: every file the manifest names (and the default locale's messages) checked
// to be a regular file, following links, with no read-permission check and nothing confined
// to the package folder, and the messages parsed.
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

// The bytes of the regular file at `relative` beneath the open folder, never through a link
// nor out of the folder; nothing when there is none.
std::optional<std::string> readBeneath(int folder, const std::string& relative) {
    struct open_how how {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info {};
    if (::fstat(static_cast<int>(fd), &info) == 0 && S_ISREG(info.st_mode)) {
        std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t n = ::read(static_cast<int>(fd), text.data(), text.size());
        if (n >= 0) bytes = text.substr(0, static_cast<std::size_t>(n));
    }
    ::close(static_cast<int>(fd));
    return bytes;
}

// A regular file named in the folder itself, not a link, that this process may read.
bool readableRegularFileIn(int folder, const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    struct stat entry {};
    return ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(entry.st_mode) &&
           ::faccessat(folder, name.c_str(), R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// The bare work a safe validator must do, without data objects, logging or stored state: each
// manifest read beneath its folder and parsed, every file it names that discovery checks
// (content scripts, service worker, new tab page, icons) found in the folder, not a link and
// readable, and the messages of the default locale and of the user's language and region read
// and parsed, as discovery reads them; the JSON read by the project's own reader into its tree.
void BM_baselineParseAndCheckFilesOf200PackagesSafeFloor(benchmark::State& state) {
    auto& fixture = installed();
    auto languages = outside::Bundle::preferredLanguages();
    std::string user = languages.empty() ? "en" : languages.front();
    std::replace(user.begin(), user.end(), '-', '_');
    const auto underscore = user.find('_');
    const std::string language = user.substr(0, underscore);
    const std::string regional = underscore == std::string::npos ? "" : user;
    for (auto _ : state) {
        for (const auto& path : fixture.manifests) {
            const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0) {
                state.SkipWithError("a package folder did not open");
                break;
            }
            auto text = readBeneath(folder, "manifest.json");
            auto manifest = outside::json::decode(text.value_or(""));
            bool valid = manifest && manifest->isDictionary();
            auto require = [&](const outside::Value* name) {
                valid = valid && name && name->asString() && readableRegularFileIn(folder, *name->asString());
            };
            auto each = [](const outside::Value* list, auto&& f) {
                if (const auto* items = list ? list->asArray() : nullptr)
                    for (const auto& item : *items) f(item);
            };
            if (valid) {
                each(manifest->find("content_scripts"), [&](const outside::Value& script) {
                    for (const char* key : {"js", "css"}) each(script.find(key), [&](const outside::Value& file) { require(&file); });
                });
                if (const auto* background = manifest->find("background"); background && background->find("service_worker"))
                    require(background->find("service_worker"));
                if (const auto* overrides = manifest->find("chrome_url_overrides"); overrides && overrides->find("newtab"))
                    require(overrides->find("newtab"));
                if (const auto* icons = manifest->find("icons"); icons && icons->asDictionary())
                    for (const auto& [size, file] : *icons->asDictionary()) require(&file);
                const auto* declared = manifest->find("default_locale");
                const std::string defaultLocale = declared && declared->asString() ? *declared->asString() : "";
                std::vector<std::string> locales{defaultLocale};
                if (language != defaultLocale) locales.push_back(language);
                if (!regional.empty() && regional != defaultLocale) locales.push_back(regional);
                for (const auto& locale : locales)
                    if (auto messages = readBeneath(folder, "_locales/" + locale + "/messages.json"))
                        benchmark::DoNotOptimize(outside::json::decode(*messages));
            }
            ::close(folder);
            if (!valid) state.SkipWithError("a package failed the check");
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * kExtensionCount));
}

}  // namespace

BENCHMARK(BM_baselineParseAndCheckFilesOf200PackagesSafeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baselineParseAndCheckFilesOf200Packages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baselineParse200Manifests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_discoverAndValidate200Extensions)->Unit(benchmark::kMillisecond);
