/*
 * Returns whatever the installed loader produces, or nothing when none is installed, with a mutex
 * guarding the loader.
 */
#include "Outside/Desktop/NetworkActivityAnalytics.h"

#include <mutex>

namespace outside::desktop::netactivity {

namespace {

std::mutex& loaderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<std::optional<Libraries>()>& installedLoader() {
    static std::function<std::optional<Libraries>()> loader;
    return loader;
}

}  // namespace

std::optional<Libraries> loadLibraries() {
    std::function<std::optional<Libraries>()> loader;
    {
        std::lock_guard lock(loaderMutex());
        // Copied so that the loader runs outside the lock; one that calls setLibrariesLoader would
        // otherwise deadlock on this mutex.
        loader = installedLoader();
    }
    // No network-activity analytics service runs on this system.
    if (!loader) return std::nullopt;
    return loader();
}

void setLibrariesLoader(std::function<std::optional<Libraries>()> loader) {
    std::lock_guard lock(loaderMutex());
    installedLoader() = std::move(loader);
}

}  // namespace outside::desktop::netactivity
