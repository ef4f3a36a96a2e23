/*
 * Keeps one process-wide, mutex-guarded map from class name to maker. Registering a maker replaces
 * or erases an entry, and the accessor looks up one fixed name and runs what it finds.
 */
#include "LumoraBookmarksSync/CloudSettings/CloudSettingsSyncEngineAccessProvider.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, CloudSettingsSyncEngineAccessProvider::Maker> makers;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void CloudSettingsSyncEngineAccessProvider::registerClass(const std::string& className, Maker maker) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (maker) {
        r.makers.insert_or_assign(className, std::move(maker));
    } else {
        r.makers.erase(className);
    }
}

std::shared_ptr<KRTSettingsSyncEngineAccess> CloudSettingsSyncEngineAccessProvider::cloudSettingsSyncEngineAccessor() {
    Maker maker;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.makers.find(kEngineClassName);
        if (it == r.makers.end()) return nullptr;
        maker = it->second;
    }
    // Runs a copy after the lock is released, so a maker that itself registers classes does not
    // deadlock on the non-recursive mutex.
    return maker();
}
