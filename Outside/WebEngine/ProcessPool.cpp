#include "Outside/WebEngine/ProcessPool.h"

#include <dlfcn.h>

#include "Outside/Base/InstallationPrefix.h"
#include "Outside/Base/URL.h"
#include "Outside/WebEngine/EngineLog.h"
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {

namespace {

Error refused(const std::string& why) { return makeWebEngineError(WebEngineError::InvalidArgument, why); }

// Whether `path` (canonical) lies inside `folder` (canonical).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

}  // namespace

Result<std::filesystem::path> ProcessPool::injectedBundlePath(const std::string& injectedBundleURL) {
    const auto url = URL::parse(injectedBundleURL);
    // The bundle is code that runs in this process: it is named by the installation, never by a
    // page, a setting or the environment, so only a local file of the installation is taken.
    if (!url || !url->isFileURL() || (url->host() && !url->host()->empty() && *url->host() != "localhost"))
        return refused("The web process bundle is not named by a file URL");
    const std::filesystem::path named = url->path();
    if (!named.is_absolute()) return refused("The web process bundle's path is not absolute");
    std::error_code error;
    const auto path = std::filesystem::canonical(named, error);
    if (error) return refused("The web process bundle " + named.string() + " cannot be found: " + error.message());
    if (!std::filesystem::is_regular_file(path, error)) return refused("The web process bundle " + named.string() + " is not a file");
    for (const auto& prefix : installationPrefixes()) {
        const auto lib = std::filesystem::canonical(prefix / "lib", error);
        if (!error && isInside(path, lib)) return path;
    }
    return refused("The web process bundle " + named.string() + " is not one this installation ships");
}

std::shared_ptr<WebProcessPlugIn> ProcessPool::webProcessPlugIn() {
    std::call_once(loaded_, [this] {
        if (!configuration_.injectedBundleURL) return;
        const auto path = injectedBundlePath(*configuration_.injectedBundleURL);
        if (!path) {
            engineLog().error("No web process bundle loaded: {}", {log::Pub(path.error().localizedDescription())});
            return;
        }
        // Kept loaded for the life of the process, as a content process keeps its bundle; its
        // symbols stay its own (two bundles export the same entry point).
        ::dlerror();
        void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            engineLog().error("Could not load the web process bundle {}: {}", {log::Pub(path->string()), log::Pub(why ? why : "")});
            return;
        }
        auto* entry = reinterpret_cast<WebProcessPlugInEntryPoint>(::dlsym(handle, kWebProcessPlugInEntryPointName));
        if (!entry) {
            engineLog().error("The web process bundle {} has no entry point {}",
                              {log::Pub(path->string()), log::Pub(kWebProcessPlugInEntryPointName)});
            return;
        }
        std::shared_ptr<WebProcessPlugIn> principal;
        entry(&principal);
        if (!principal) {
            engineLog().error("The web process bundle {} made no principal object", {log::Pub(path->string())});
            return;
        }
        principal->initialize(std::make_shared<WebProcessPlugInController>(), Value());
        plugIn_ = std::move(principal);
    });
    return plugIn_;
}

}  // namespace outside::webengine
