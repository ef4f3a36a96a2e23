#include "Panemoor/SiteMetadata/Favicons/KRTMetadataExtractor.h"

#include <utility>

#include "Outside/Marrowin/Support/URLFallbackIconExtras.h"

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

}  // namespace

KRTMetadataExtractor::KRTMetadataExtractor(std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> frame)
    : KRTMetadataExtractor(std::move(frame), false) {}

KRTMetadataExtractor::KRTMetadataExtractor(std::shared_ptr<const outside::webengine::WebProcessPlugInFrame> frame, bool useNormalWorld)
    : webProcessPlugInScriptWorld_(useNormalWorld ? outside::webengine::WebProcessPlugInScriptWorld::normalWorld()
                                                  : outside::webengine::WebProcessPlugInScriptWorld::world()),
      webProcessPlugInFrame_(std::move(frame)) {}

KRTMetadataExtractor::~KRTMetadataExtractor() { webProcessPlugInScriptWorld_->clearWrappers(); }

std::string_view KRTMetadataExtractor::metadataExtractorScriptSource() {
    // The embedded bytes are constant for the program's whole life, so the view stays valid
    // for the engine's threads, also while statics are torn down at exit.
    return {kMetadataExtractorScript, sizeof(kMetadataExtractorScript) - 1};
}

std::shared_ptr<outside::webengine::WebProcessPlugInScriptContext> KRTMetadataExtractor::makeContext() const {
    if (!webProcessPlugInFrame_) return nullptr;
    return webProcessPlugInFrame_->jsContextForWorld(webProcessPlugInScriptWorld_);
}

const std::shared_ptr<outside::webengine::WebProcessPlugInScriptContext>& KRTMetadataExtractor::context() {
    if (context_ || !webProcessPlugInFrame_) return context_;
    context_ = makeContext();
    std::weak_ptr<KRTMetadataExtractor> weak = weak_from_this();
    context_->evaluateScript(std::string(metadataExtractorScriptSource()), [weak](std::optional<outside::Value>) {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(self->scriptStateMutex_);
            self->scriptEvaluated_ = true;
            waiting = std::exchange(self->waitingForScript_, {});
        }
        for (auto& work : waiting) work();
    });
    return context_;
}

void KRTMetadataExtractor::afterScript(std::function<void()> work) {
    if (!context()) return work();
    {
        std::lock_guard lock(scriptStateMutex_);
        if (!scriptEvaluated_) return waitingForScript_.push_back(std::move(work));
    }
    work();
}

void KRTMetadataExtractor::_resultForInvokingFunctionWithName(const std::string& name,
                                                              std::function<void(std::optional<outside::Value>)> completion) {
    afterScript([self = shared_from_this(), name, completion = std::move(completion)] {
        const auto& context = self->context();
        if (!context) return completion(std::nullopt);
        // The global and its property of that name are read in the context's world; the name
        // is passed as data.
        context->callAsyncJavaScript("const extractor = globalThis.MetadataExtractorJS;\n"
                                     "if (extractor === undefined || extractor[name] === undefined) return null;\n"
                                     "return extractor[name]();",
                                     {{"name", outside::Value(name)}}, [completion](std::optional<outside::Value> result) {
                                         if (!result || result->isNull()) return completion(std::nullopt);
                                         completion(std::move(result));
                                     });
    });
}

void KRTMetadataExtractor::firstElementForSelector(const std::string& selector,
                                                   std::function<void(std::optional<outside::webengine::ElementHandle>)> completion) {
    afterScript([self = shared_from_this(), selector, completion = std::move(completion)] {
        const auto& context = self->context();
        if (!context) return completion(std::nullopt);
        context->callAsyncJavaScriptForElement("try { return document.querySelector(selector); } catch (e) { return null; }",
                                               {{"selector", outside::Value(selector)}}, completion);
    });
}

void KRTMetadataExtractor::zanticTouchIconURLs(std::function<void(std::vector<outside::URL>)> completion) {
    _resultForInvokingFunctionWithName("extractZanticTouchIconURLs", [completion](std::optional<outside::Value> result) {
        completion(metadataExtractorURLs(result, metadataExtractorIsWebURL));
    });
}

void KRTMetadataExtractor::faviconURLs(std::function<void(std::vector<outside::URL>)> completion) {
    _resultForInvokingFunctionWithName("extractFaviconURLs", [completion](std::optional<outside::Value> result) {
        completion(metadataExtractorURLs(result, lumora_isAcceptableFaviconURL));
    });
}

void KRTMetadataExtractor::getTemplateIconURLAndColor(
    std::function<void(std::optional<outside::URL>, std::optional<KRTColor>)> completion) {
    _resultForInvokingFunctionWithName("extractTemplateIconURLAndColor", [completion](std::optional<outside::Value> result) {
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
