// Receives the search engine banner detector script's messages (handler name
// "lumoraSearchEngineBannerDetection", in the banner-detection script world): a dictionary with
// "kind" ("appearance", "interaction" or "dismissed") and "category" ("chrome", "googleApp" or
// "other"), passed to the shared banner activity tracker. On an appearance it asks the web
// view's cookie store whether the person is signed in to the engine. Holds no state; one per
// process; main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Outside/WebEngine/HTTPCookie.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Panemoor/Search/KRTSearchEngineBannerActivityTracker.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"

class KRTSearchEngineBannerDetectionMessageHandler : public outside::webengine::ScriptMessageHandler {
public:
    static std::shared_ptr<KRTSearchEngineBannerDetectionMessageHandler> sharedInstance();
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message) override;

    // Whether one of the engine's sign-in cookies belongs to `host` (its domain, after one
    // leading ".", is the host or a parent domain of it).
    static bool cookiesShowSignedIn(const std::vector<outside::webengine::HTTPCookie>& cookies, const std::string& host);
};

// The banner detector script's text.
const std::string& lumora_searchEngineBannerDetectorScriptSource();
