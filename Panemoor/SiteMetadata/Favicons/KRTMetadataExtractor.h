// Reads the icons a page declares (touch icons, favicons and the template mask icon) with a
// script evaluated in one of the page's frames, in the library's own content world unless the
// page's world is asked for.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/WebEngine/WebProcessPlugIn.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/Interface/KRTColor.h"

class KRTMetadataExtractor {
public:
    // `frameID` none: the main frame.
    explicit KRTMetadataExtractor(std::shared_ptr<outside::webengine::WebView> webView, std::optional<std::string> frameID = std::nullopt,
                                  bool useNormalWorld = false);
    // Reads a frame of a page from the page's bundle in its content process.
    explicit KRTMetadataExtractor(std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> frame);

    static const std::string& metadataExtractorScriptSource();

    // Touch icon URLs, best first; only http(s) URLs.
    void zanticTouchIconURLs(std::function<void(std::vector<outside::URL>)> completion) const;
    // Favicon URLs, largest first; only URLs a favicon may be loaded from.
    void faviconURLs(std::function<void(std::vector<outside::URL>)> completion) const;
    // The mask icon's URL and colour (opacity 1); none for either that the page lacks.
    void getTemplateIconURLAndColor(std::function<void(std::optional<outside::URL>, std::optional<KRTColor>)> completion) const;

    // The first element of the frame's document that `selector` matches, found out of the
    // page's reach (the selector is never spliced into a script); none when nothing matches,
    // the selector is not valid, or the extractor reads a plug-in frame, whose elements do not
    // leave the page.
    void firstElementForSelector(const std::string& selector,
                                 std::function<void(std::optional<outside::webengine::ElementHandle>)> completion) const;

private:
    void resultForInvokingFunctionWithName(const std::string& name, std::function<void(std::optional<outside::Value>)> completion) const;

    std::shared_ptr<outside::webengine::WebView> webView_;
    std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> plugInFrame_;
    std::optional<std::string> frameID_;
    outside::webengine::ContentWorldPtr world_;
};
