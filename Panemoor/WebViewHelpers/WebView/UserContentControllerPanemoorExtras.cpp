/*
 * Assembles the user scripts and script message handlers that web views are configured with. The
 * add functions each attach one capability to a controller the caller supplies, and the accessors
 * combine them into fixed sets. Each accessor keeps its controller in a function-local static, so
 * the first call builds it and later calls hand out the same shared object. The default profile's
 * controller comes from lumora_createUserContentController; the others are put together in place
 * with fewer parts.
 */
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"

#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTJavaScriptInjectionController.h"
#include "Panemoor/Search/KRTSearchEngineBannerDetectionMessageHandler.h"
#include "Panemoor/Reader/KRTUIReaderAvailabilityMessageHandler.h"
#include "Panemoor/Reader/KRTUIReaderViewMessageHandler.h"
#include "Panemoor/WebViewHelpers/WebView/UserScriptPanemoorExtras.h"

using namespace outside::webengine;

namespace {

// The social site whose pages define the extractor's global before the library's own
// extractor looks at them.
UserScript siteSchemaDataQuirk() {
    // Runs in the page's own world, since a global set in an isolated world would not be visible
    // to the page's scripts. Document start puts the empty object there before those scripts run,
    // and the page can still replace it.
    return lumora_userScriptWithSource("window.SchemaDataExtractor = {};", UserScriptInjectionTime::AtDocumentStart, true,
                                       {"https://socialsite.example/*", "https://*.socialsite.example/*"}, {},
                                       "lumora://SchemaDataExtractorQuirk.js", ContentWorld::pageWorld());
}

// Uses the same content world that lumora_addSearchEngineBannerDetectionMessageHandler registers
// its handler in. Change one without the other and the script can no longer reach the handler.
UserScript bannerDetectorScript() {
    return lumora_userScriptWithSource(lumora_searchEngineBannerDetectorScriptSource(), UserScriptInjectionTime::AtDocumentStart, true,
                                       lumora_searchEngineBannerDetectorIncludePatterns(), {}, "lumora://SearchEngineBannerDetector.js",
                                       lumora_searchEngineBannerDetectionContentWorld());
}

}  // namespace

const std::vector<std::string>& lumora_searchEngineBannerDetectorIncludePatterns() {
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> out;
        for (const auto& suffix : KRTGoogleSearchHostSuffixes()) {
            std::string bare = suffix.substr(1);
            // The root pattern ends without a wildcard, so a path such as /maps matches neither it
            // nor the /search* pattern.
            out.push_back("https://" + bare + "/");
            out.push_back("https://" + bare + "/search*");
            out.push_back("https://www" + suffix + "/");
            out.push_back("https://www" + suffix + "/search*");
        }
        return out;
    }();
    return patterns;
}

void lumora_addArticleFinderMessageHandler(const UserContentControllerPtr& controller) {
    controller->addScriptMessageHandlerWithReply(KRTUIReaderAvailabilityMessageHandler::sharedInstance(),
                                                 lumora_readerArticleFinderContentWorld(), lumora_readerArticleFinderContentWorldIdentifier());
}

void lumora_addReaderViewMessageHandler(const UserContentControllerPtr& controller) {
    controller->addScriptMessageHandlerWithReply(KRTUIReaderViewMessageHandler::sharedInstance(), lumora_readerViewContentWorld(),
                                                 lumora_readerViewContentWorldIdentifier());
}

void lumora_addSearchEngineBannerDetectionMessageHandler(const UserContentControllerPtr& controller) {
    // Registered without a reply, unlike the two handlers above: the detector only posts.
    controller->addScriptMessageHandler(KRTSearchEngineBannerDetectionMessageHandler::sharedInstance(),
                                        lumora_searchEngineBannerDetectionContentWorld(), "lumoraSearchEngineBannerDetection");
}

// Script and handler go in together, as the script would otherwise have nothing to post to.
void lumora_addSearchEngineBannerDetection(const UserContentControllerPtr& controller) {
    controller->addUserScript(bannerDetectorScript());
    lumora_addSearchEngineBannerDetectionMessageHandler(controller);
}

UserContentControllerPtr lumora_createUserContentController() {
    auto controller = UserContentController::make();
    KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(controller, false);
    controller->addUserScript(siteSchemaDataQuirk());
    lumora_addArticleFinderMessageHandler(controller);
    lumora_addSearchEngineBannerDetection(controller);
    return controller;
}

UserContentControllerPtr lumora_defaultProfileUserContentController() {
    // Callers share this one object, so a script or handler added through the returned pointer
    // reaches every other holder.
    static const auto controller = lumora_createUserContentController();
    return controller;
}

// Follows lumora_createUserContentController, except that it passes true to the injection
// controllers and leaves out banner detection.
UserContentControllerPtr lumora_privateBrowsingUserContentController() {
    static const auto controller = [] {
        auto c = UserContentController::make();
        KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(c, true);
        c->addUserScript(siteSchemaDataQuirk());
        lumora_addArticleFinderMessageHandler(c);
        return c;
    }();
    return controller;
}

UserContentControllerPtr lumora_readerUserContentController() {
    static const auto controller = [] {
        auto c = UserContentController::make();
        lumora_addReaderViewMessageHandler(c);
        return c;
    }();
    return controller;
}

UserContentControllerPtr lumora_readingListFetcherUserContentController() {
    static const auto controller = [] {
        auto c = UserContentController::make();
        // The same handler object as in lumora_addReaderViewMessageHandler, but registered in the
        // article finder's world under a literal name, so that function cannot stand in for this
        // call.
        c->addScriptMessageHandlerWithReply(KRTUIReaderViewMessageHandler::sharedInstance(), lumora_readerArticleFinderContentWorld(),
                                            "LumoraReaderView");
        return c;
    }();
    return controller;
}

// Has the injection scripts and the article finder handler, but neither the site quirk nor banner
// detection.
UserContentControllerPtr lumora_webExtensionUserContentController() {
    static const auto controller = [] {
        auto c = UserContentController::make();
        KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(c, false);
        lumora_addArticleFinderMessageHandler(c);
        return c;
    }();
    return controller;
}
