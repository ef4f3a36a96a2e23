// Receives the search engine banner detector script's messages (handler name
// "lumoraSearchEngineBannerDetection"): whether a search results page shows the banner that
// asks the user to change search engine. One per process.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Outside/WebEngine/ScriptMessage.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"

class KRTSearchEngineBannerDetectionMessageHandler : public outside::webengine::ScriptMessageHandler {
public:
    static std::shared_ptr<KRTSearchEngineBannerDetectionMessageHandler> sharedInstance();
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message) override;
    // How many pages reported a banner so far.
    std::size_t bannerSightings() const { return sightings_; }

private:
    std::atomic<std::size_t> sightings_{0};
};

// The banner detector script's text.
const std::string& lumora_searchEngineBannerDetectorScriptSource();
