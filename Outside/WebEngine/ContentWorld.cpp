/*
 * Hands out shared worlds, each created once and held by function-local statics. The page world
 * stands outside the name table; the default client world goes through it, so asking for its name
 * returns that same object.
 */
#include "Outside/WebEngine/ContentWorld.h"

#include <map>
#include <mutex>

namespace outside::webengine {

ContentWorld::ContentWorld(Configuration configuration, bool pageWorld)
    : configuration_(std::move(configuration)), pageWorld_(pageWorld) {}

std::shared_ptr<ContentWorld> ContentWorld::pageWorld() {
    static const auto world = std::make_shared<ContentWorld>(Configuration{}, true);
    return world;
}

std::shared_ptr<ContentWorld> ContentWorld::defaultClientWorld() {
    static const auto world = worldWithConfiguration({.name = "LumoraDefaultClientWorld"});
    return world;
}

std::shared_ptr<ContentWorld> ContentWorld::worldWithConfiguration(const Configuration& configuration) {
    if (configuration.name.empty()) return nullptr;
    static std::mutex mutex;
    // Worlds live for the process, like the engine's own named worlds.
    static std::map<std::string, std::shared_ptr<ContentWorld>> worlds;
    std::lock_guard lock(mutex);
    // The first configuration wins: a later request for this name with other options gets the
    // existing world unchanged.
    auto& slot = worlds[configuration.name];
    if (!slot) slot = std::make_shared<ContentWorld>(configuration, false);
    return slot;
}

}  // namespace outside::webengine
