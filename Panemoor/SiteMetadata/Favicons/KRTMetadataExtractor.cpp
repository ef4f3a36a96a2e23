#include "Panemoor/SiteMetadata/Favicons/KRTMetadataExtractor.h"

#include "Outside/WebEngine/ContentWorld.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

namespace {

// Defines MetadataExtractorJS once per world. Icons sort touch icons first, then by the leading
// number of "sizes" (touch icons without one count 60, favicons 0), precomposed touch icons
// before plain ones of the same size.
constexpr const char kMetadataExtractorScript[] = R"JS(
if (typeof globalThis.MetadataExtractorJS === "undefined") {
    globalThis.MetadataExtractorJS = (function() {
        const touchRelations = ["touch-icon", "touch-icon-precomposed"];
        function relations(link) { return (link.getAttribute("rel") || "").toLowerCase().split(/\s+/); }
        function isTouch(link) { return relations(link).some(r => touchRelations.includes(r)); }
        function isPrecomposed(link) { return relations(link).includes("touch-icon-precomposed"); }
        function size(link) {
            const value = parseInt(link.getAttribute("sizes") || "", 10);
            if (!isNaN(value)) return value;
            return isTouch(link) ? 60 : 0;
        }
        function compare(a, b) {
            const touchA = isTouch(a), touchB = isTouch(b);
            if (touchA !== touchB) return touchA ? -1 : 1;
            const sizeA = size(a), sizeB = size(b);
            if (sizeA !== sizeB) return sizeB - sizeA;
            if (touchA && isPrecomposed(a) !== isPrecomposed(b)) return isPrecomposed(a) ? -1 : 1;
            return 0;
        }
        function hrefs(links) {
            return links.slice().sort(compare).map(l => l.href).filter(h => h && h.length > 0);
        }
        function headLinks() { return document.head ? Array.from(document.head.querySelectorAll("link")) : []; }
        return {
            extractZanticTouchIconURLs: function() { return hrefs(headLinks().filter(isTouch)); },
            extractFaviconURLs: function() {
                if (!document.head) return [];
                return hrefs(Array.from(document.head.querySelectorAll("link[rel='shortcut icon'], link[rel=icon]")));
            },
            extractTemplateIconURLAndColor: function() {
                const link = document.head ? document.head.querySelector("link[rel=mask-icon]") : null;
                if (!link || !link.hasAttribute("color") || !link.href) return null;
                const canvas = document.createElement("canvas");
                canvas.width = 1; canvas.height = 1;
                const context = canvas.getContext("2d");
                context.fillStyle = link.getAttribute("color");
                context.fillRect(0, 0, 1, 1);
                const pixel = context.getImageData(0, 0, 1, 1).data;
                return { url: link.href, color: [pixel[0], pixel[1], pixel[2]] };
            }
        };
    })();
}
)JS";

std::vector<outside::URL> metadataExtractorURLs(const std::optional<outside::Value>& result, bool (*accept)(const outside::URL&)) {
    std::vector<outside::URL> urls;
    const outside::Value::Array* array = result ? result->asArray() : nullptr;
    if (!array) return urls;
    for (const outside::Value& element : *array)
        if (const std::string* string = element.asString())
            if (std::optional<outside::URL> url = outside::URL::parse(*string); url && accept(*url)) urls.push_back(*url);
    return urls;
}

bool metadataExtractorIsWebURL(const outside::URL& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// A favicon is loaded from the web or from a file the page may already reference; inline data
// and script URLs are not icons the store can keep.
bool metadataExtractorIsFaviconURL(const outside::URL& url) { return metadataExtractorIsWebURL(url) || url.isFileURL(); }

}  // namespace

KRTMetadataExtractor::KRTMetadataExtractor(std::shared_ptr<outside::webengine::WebView> webView, std::optional<std::string> frameID,
                                           bool useNormalWorld)
    : webView_(std::move(webView)),
      frameID_(std::move(frameID)),
      world_(useNormalWorld ? outside::webengine::ContentWorld::pageWorld() : lumora_sharedUIContentWorld()) {}

KRTMetadataExtractor::KRTMetadataExtractor(std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> frame)
    : plugInFrame_(std::move(frame)) {}

const std::string& KRTMetadataExtractor::metadataExtractorScriptSource() {
    // Never destroyed: the web engine's threads may still ask for the script while the
    // program's statics are being torn down at exit.
    static const std::string* const source = new std::string(kMetadataExtractorScript);
    return *source;
}

void KRTMetadataExtractor::resultForInvokingFunctionWithName(const std::string& name,
                                                             std::function<void(std::optional<outside::Value>)> completion) const {
    if (!webView_ && !plugInFrame_) return completion(std::nullopt);
    // The script makes MetadataExtractorJS a global of the world on the first call (later calls
    // find it and reuse it); no eval, so a page's script policy does not stand in its way. The
    // function's name is one of ours, passed as data rather than spliced into the source.
    const std::string body = metadataExtractorScriptSource() +
                             "\nconst extractor = globalThis.MetadataExtractorJS;\n"
                             "if (!extractor || typeof extractor[name] !== 'function') return null;\n"
                             "return extractor[name]();";
    const outside::Value::Dictionary arguments{{"name", outside::Value(name)}};
    if (plugInFrame_) {
        return plugInFrame_->callAsyncJavaScript(body, arguments,
                                                 [completion](std::optional<outside::Value> result) {
                                                     if (!result || result->isNull()) return completion(std::nullopt);
                                                     completion(*result);
                                                 });
    }
    webView_->callAsyncJavaScript(body, arguments, frameID_, world_,
                                  [completion](outside::Result<outside::Value> result) {
                                      if (!result || result.value().isNull()) return completion(std::nullopt);
                                      completion(result.value());
                                  });
}

void KRTMetadataExtractor::firstElementForSelector(
    const std::string& selector, std::function<void(std::optional<outside::webengine::ElementHandle>)> completion) const {
    if (!webView_) return completion(std::nullopt);
    webView_->elementHandlesForSelector(selector, frameID_, [completion](outside::Result<std::vector<outside::webengine::ElementHandle>> found) {
        if (!found || found->empty()) return completion(std::nullopt);
        completion(found->front());
    });
}

void KRTMetadataExtractor::zanticTouchIconURLs(std::function<void(std::vector<outside::URL>)> completion) const {
    resultForInvokingFunctionWithName("extractZanticTouchIconURLs", [completion](std::optional<outside::Value> result) {
        completion(metadataExtractorURLs(result, metadataExtractorIsWebURL));
    });
}

void KRTMetadataExtractor::faviconURLs(std::function<void(std::vector<outside::URL>)> completion) const {
    resultForInvokingFunctionWithName("extractFaviconURLs", [completion](std::optional<outside::Value> result) {
        completion(metadataExtractorURLs(result, metadataExtractorIsFaviconURL));
    });
}

void KRTMetadataExtractor::getTemplateIconURLAndColor(
    std::function<void(std::optional<outside::URL>, std::optional<KRTColor>)> completion) const {
    resultForInvokingFunctionWithName("extractTemplateIconURLAndColor", [completion](std::optional<outside::Value> result) {
        const outside::Value::Dictionary* dictionary = result ? result->asDictionary() : nullptr;
        std::optional<outside::URL> url;
        std::optional<KRTColor> color;
        if (dictionary) {
            if (auto found = dictionary->find("url"); found != dictionary->end())
                if (const std::string* string = found->second.asString(); string && !string->empty()) url = outside::URL::parse(*string);
            if (auto found = dictionary->find("color"); found != dictionary->end())
                if (const outside::Value::Array* components = found->second.asArray(); components && components->size() == 3) {
                    double rgb[3];
                    bool numbers = true;
                    for (int i = 0; i < 3; ++i) {
                        const std::optional<double> number = (*components)[std::size_t(i)].asDouble();
                        numbers = numbers && number.has_value();
                        rgb[i] = number.value_or(0) / 255;
                    }
                    if (numbers) color = KRTColor::sRGB(rgb[0], rgb[1], rgb[2], 1);
                }
        }
        completion(url, color);
    });
}
