/*
 * Counts how often pages report a visible search engine banner. The script text at the end posts
 * one message for each document it runs in, carrying the boolean bannerShown, and the shared
 * handler adds one to its atomic counter when that boolean is true.
 */
#include "Panemoor/WebViewHelpers/WebView/KRTSearchEngineBannerDetectionMessageHandler.h"

std::shared_ptr<KRTSearchEngineBannerDetectionMessageHandler> KRTSearchEngineBannerDetectionMessageHandler::sharedInstance() {
    static const auto handler = std::make_shared<KRTSearchEngineBannerDetectionMessageHandler>();
    return handler;
}

void KRTSearchEngineBannerDetectionMessageHandler::didReceiveScriptMessage(const outside::webengine::ScriptMessage& message) {
    const outside::Value* shown = message.body.find("bannerShown");
    // A body without the key, or with a value that is not a boolean, counts as no banner and
    // leaves the counter as it is.
    if (shown && shown->asBool().value_or(false)) ++sightings_;
}

const std::string& lumora_searchEngineBannerDetectorScriptSource() {
    // Looks, once the document is parsed, for the promotion banner that suggests switching the
    // browser's search engine, and reports whether it is shown.
    static const std::string source = R"JS(
(function () {
  function report() {
    const banner = document.querySelector('[data-promo-type="default-search"], #promo-search-engine');
    lumora.messageHandlers.lumoraSearchEngineBannerDetection.postMessage({bannerShown: !!banner && banner.getClientRects().length > 0});
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', report, {once: true});
  else report();
})();
)JS";
    return source;
}
