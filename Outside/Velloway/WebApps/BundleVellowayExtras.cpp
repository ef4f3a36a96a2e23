#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

#include "Outside/Base/OwnedFd.h"

const char* const KRTDesqBundleLSApplicationCategoryTypeKey = "ApplicationCategoryType";

namespace {

struct TemplateBundle {
    std::mutex lock;
    std::optional<std::filesystem::path> path;
    // The locked Contents folder while an update is in progress; invalid otherwise.
    outside::OwnedFd updating;
};

TemplateBundle& templateBundle() {
    static TemplateBundle bundle;
    return bundle;
}

std::optional<std::filesystem::path> currentPath(const TemplateBundle& bundle) {
    if (bundle.path) return bundle.path;
    const char* fromEnvironment = std::getenv("LUMORA_WEB_APP_BUNDLE");
    if (!fromEnvironment || !*fromEnvironment) return std::nullopt;
    return std::filesystem::path(fromEnvironment);
}

}  // namespace

std::optional<std::filesystem::path> lumora_templateApplicationBundlePath() {
    auto& bundle = templateBundle();
    std::lock_guard guard(bundle.lock);
    return currentPath(bundle);
}

void lumora_setTemplateApplicationBundlePath(std::optional<std::filesystem::path> path) {
    auto& bundle = templateBundle();
    std::lock_guard guard(bundle.lock);
    bundle.path = std::move(path);
}

bool lumora_updateTemplateApplicationBundle() {
    auto& bundle = templateBundle();
    std::lock_guard guard(bundle.lock);
    auto path = currentPath(bundle);
    if (!path || bundle.updating.valid()) return false;
    outside::OwnedFd contents(::open((*path / "Contents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!contents.valid() || ::flock(contents.get(), LOCK_EX | LOCK_NB) != 0) return false;
    bundle.updating = std::move(contents);
    return true;
}

bool lumora_finalizeTemplateApplicationBundle() {
    auto& bundle = templateBundle();
    std::lock_guard guard(bundle.lock);
    if (!bundle.updating.valid()) return false;
    bool flushed = ::fsync(bundle.updating.get()) == 0;
    bundle.updating = outside::OwnedFd();  // closing lets go of the lock
    return flushed;
}
