// A content world: a namespace for scripts inside a page. Scripts in one world see the page's
// document but none of the globals of another world, and the page's own scripts (the page
// world) see none of theirs. Worlds are made from a configuration; asking twice for a world of
// the same name returns the same object. Immutable after creation; any thread.
#pragma once

#include <memory>
#include <string>

namespace outside::webengine {

class ContentWorld {
public:
    struct Configuration {
        std::string name;
        // Options the library's worlds ask for. The engine records them; built-in overrides and
        // shadow-root access follow the engine's isolated-world rules.
        bool disableLegacyBuiltinOverrides = false;
        bool allowAccessToClosedShadowRoots = false;
        bool allowAutofill = false;
        bool allowElementUserInfo = false;
        bool allowNodeSnapshotCreation = false;
        bool allowJSHandleCreation = false;
        bool inspectable = true;
    };

    // The page's own world.
    static std::shared_ptr<ContentWorld> pageWorld();
    // A world for the embedding app's scripts that is not the page world.
    static std::shared_ptr<ContentWorld> defaultClientWorld();
    // The world named by `configuration.name` (made on first request with that configuration).
    // An empty name is refused (null): the page world has no name.
    static std::shared_ptr<ContentWorld> worldWithConfiguration(const Configuration& configuration);

    const std::string& name() const { return configuration_.name; }
    const Configuration& configuration() const { return configuration_; }
    bool isPageWorld() const { return pageWorld_; }

    explicit ContentWorld(Configuration configuration, bool pageWorld);

private:
    Configuration configuration_;
    bool pageWorld_;
};

using ContentWorldPtr = std::shared_ptr<ContentWorld>;

}  // namespace outside::webengine
