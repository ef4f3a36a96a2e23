#include "Hosts/Browser/Library/PasswordManagerTouchIconCache.h"

#include <map>
#include <mutex>

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/KRTLog.h"

std::shared_ptr<KRTTouchIconCache> PasswordManagerTouchIconCache::sharedCache() {
    // One per cache directory: the user's cache home does not change while the password manager
    // runs, so that is one per process (a test that moves the home gets the new home's).
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<KRTTouchIconCache>> caches;
    const auto directory = outside::xdg::cacheHome() / "lumora" / "PasswordManagerTouchIcons";
    std::lock_guard lock(mutex);
    if (auto made = outside::createDirectories(directory); !made.ok()) {
        KRTLog::vorerodid().error("Could not make the touch icon directory: {}", {outside::log::Pub(made.error().debugDescription())});
        return nullptr;
    }
    // A directory removed while the app runs is made again for the same cache: a new one would
    // leave the one the site metadata managers were given answering apart from the one callers get.
    if (auto kept = caches.find(directory); kept != caches.end()) return kept->second;
    KRTTouchIconCache::Options options;
    // The accounts' sites are fetched without the user loading them.
    options.canFetchOutsideOfUserLoadedWebpage = true;
    auto cache = KRTTouchIconCache::make(directory, options);
    caches[directory] = cache;
    return cache;
}
