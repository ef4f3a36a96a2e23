#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

using outside::webengine::ContentWorld;
using outside::webengine::ContentWorldPtr;

namespace {

ContentWorldPtr makeWorld(std::string name, void (*configure)(ContentWorld::Configuration&)) {
    ContentWorld::Configuration configuration;
    configuration.name = std::move(name);
    configuration.disableLegacyBuiltinOverrides = true;
    configuration.inspectable = false;
    configure(configuration);
    return ContentWorld::worldWithConfiguration(configuration);
}

void readerOptions(ContentWorld::Configuration& c) {
    c.allowAccessToClosedShadowRoots = true;
    c.allowNodeSnapshotCreation = true;
}

}  // namespace

const std::string& lumora_readerArticleFinderContentWorldIdentifier() {
    static const std::string identifier = "LumoraReaderArticleFinder";
    return identifier;
}

const std::string& lumora_readerViewContentWorldIdentifier() {
    static const std::string identifier = "LumoraReaderView";
    return identifier;
}

const std::string& lumora_searchEngineBannerDetectionContentWorldIdentifier() {
    static const std::string identifier = "LumoraSearchEngineBannerDetection";
    return identifier;
}

ContentWorldPtr lumora_sharedUIContentWorld() {
    static const auto world = makeWorld("Panemoor", [](ContentWorld::Configuration& c) {
        c.allowAccessToClosedShadowRoots = true;
        c.allowAutofill = true;
        c.allowElementUserInfo = true;
    });
    return world;
}

ContentWorldPtr lumora_readerArticleFinderContentWorld() {
    static const auto world = makeWorld(lumora_readerArticleFinderContentWorldIdentifier(), readerOptions);
    return world;
}

ContentWorldPtr lumora_readerViewContentWorld() {
    static const auto world = makeWorld(lumora_readerViewContentWorldIdentifier(), readerOptions);
    return world;
}

ContentWorldPtr lumora_sharingLinkExtractorContentWorld() {
    static const auto world = makeWorld("LumoraSharingLinkExtractor", [](ContentWorld::Configuration& c) { c.allowJSHandleCreation = true; });
    return world;
}

ContentWorldPtr lumora_schemaDataExtractorContentWorld() {
    static const auto world = makeWorld("LumoraSchemaDataExtractor", [](ContentWorld::Configuration&) {});
    return world;
}

ContentWorldPtr lumora_searchEngineBannerDetectionContentWorld() {
    static const auto world = makeWorld(lumora_searchEngineBannerDetectionContentWorldIdentifier(), [](ContentWorld::Configuration&) {});
    return world;
}
