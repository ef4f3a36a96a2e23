/*
 * Makes a copy of an extension that runs a stub script ahead of the extension's own code. The
 * manifest is read and parsed from the original folder, the folder is copied over `staging`, and
 * the parsed manifest is edited in memory so that content scripts, background scripts and the
 * service worker start with the stubs. The stub script, a wrapper for the worker and the edited
 * manifest are then written into the copy. The original folder is only read.
 */
#include "Outside/WebEngine/WebExtensionTestingStubs.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <system_error>

#include "Outside/Base/FileSystem.h"
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {

namespace {

constexpr std::string_view kStubScriptName = "lumora-testing-stubs.js";
constexpr std::string_view kWorkerScriptName = "lumora-testing-worker.js";
// 4 << 20 is 4,194,304 bytes; `readFile` gets it as the bound for the manifest.
constexpr std::size_t kMaximumManifestBytes = 4 << 20;

// Wraps the namespaces in place: a member the engine has is itself (functions bound to their
// namespace, objects wrapped the same way); one it lacks is a stub.
constexpr std::string_view kStubScript = R"((() => {
  const stub = () => new Proxy(function () {}, {
    get: (target, key) => (key === "then" ? undefined : stub()),
    apply: () => Promise.resolve(undefined),
  });
  const wrap = (api) => new Proxy(api, {
    get: (target, key) => {
      if (!(key in target)) return typeof key === "symbol" ? undefined : stub();
      const value = target[key];
      if (typeof value === "function") return value.bind(target);
      if (value !== null && typeof value === "object") return wrap(value);
      return value;
    },
  });
  for (const name of ["chrome", "browser"]) {
    if (globalThis[name] && typeof globalThis[name] === "object") {
      try { globalThis[name] = wrap(globalThis[name]); } catch (e) {}
    }
  }
})();
)";

Error stagingError(const std::string& what) { return makeWebEngineError(WebEngineError::Unknown, "Could not prepare the extension for testing mode: " + what); }

Status writeText(const std::filesystem::path& path, std::string_view text) {
    return writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0644);
}

// `list` with the stub script first (a list that is no array is left as it is).
void prependStub(nlohmann::json& list) {
    // The scripts of a list run in order, so the stub has to come first: a script ahead of it
    // would still see the unwrapped namespaces.
    if (!list.is_array()) return;
    list.insert(list.begin(), std::string(kStubScriptName));
}

}  // namespace

Result<std::filesystem::path> stageExtensionWithUnsupportedAPIStubs(const std::filesystem::path& folder, const std::filesystem::path& staging) {
    auto bytes = readFile(folder / "manifest.json", kMaximumManifestBytes);
    if (!bytes) return bytes.error();
    // The last argument turns parse exceptions off. Broken JSON then gives a discarded value,
    // which is no object and so ends in the same error as a manifest that is, say, an array.
    auto manifest = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!manifest.is_object()) return stagingError("its manifest is no JSON object");

    // The old copy is deleted only now that the manifest has been read and parsed, so a folder
    // without a usable one leaves the earlier copy in place.
    std::error_code error;
    std::filesystem::remove_all(staging, error);
    if (error) return stagingError(error.message());
    if (auto made = createDirectories(staging.parent_path()); !made) return made.error();
    std::filesystem::copy(folder, staging, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (error) return stagingError(error.message());

    if (auto scripts = manifest.find("content_scripts"); scripts != manifest.end() && scripts->is_array())
        for (auto& script : *scripts)
            if (script.is_object() && script.contains("js")) prependStub(script["js"]);
    if (auto background = manifest.find("background"); background != manifest.end() && background->is_object()) {
        if (auto scripts = background->find("scripts"); scripts != background->end()) prependStub(*scripts);
        if (auto worker = background->find("service_worker"); worker != background->end() && worker->is_string()) {
            // The worker the engine starts runs the stubs, then the extension's own worker.
            const auto own = worker->get<std::string>();
            const std::string stubs(kStubScriptName);
            // `dump` quotes and escapes the worker's name for use as a script string. A classic
            // worker "bg.js" gives importScripts("lumora-testing-stubs.js", "bg.js"); a module
            // worker gets two imports, with "./" in front because a bare name is no relative
            // module path.
            const std::string wrapper = background->value("type", "") == "module"
                                            ? "import \"./" + stubs + "\";\nimport " + nlohmann::json("./" + own).dump() + ";\n"
                                            : "importScripts(\"" + stubs + "\", " + nlohmann::json(own).dump() + ");\n";
            if (auto written = writeText(staging / kWorkerScriptName, wrapper); !written) return written.error();
            *worker = std::string(kWorkerScriptName);
        }
    }
    if (auto written = writeText(staging / kStubScriptName, kStubScript); !written) return written.error();
    // Written after the copy, so that it replaces the manifest copied from the folder.
    if (auto written = writeText(staging / "manifest.json", manifest.dump(2)); !written) return written.error();
    return staging;
}

}  // namespace outside::webengine
