// The two page scripts of quick website search, both at document end in the asked world: the
// OpenSearch finder (main frame) posts "quickWebsiteSearchFoundOpenSearchURL" with the head's
// first OpenSearch description link; the search URL detector (every frame) posts
// "quickWebsiteSearchDetectedSearchURL" with a search URL template when a simple GET search
// form is submitted.
#pragma once

#include "Panemoor/WebViewHelpers/WebView/KRTUserScriptProvider.h"

class KRTQuickWebsiteSearchUserScriptProvider : public KRTUserScriptProvider {
public:
    std::vector<outside::webengine::UserScript> userScriptsInContentWorld(const outside::webengine::ContentWorldPtr& world) override;
};
