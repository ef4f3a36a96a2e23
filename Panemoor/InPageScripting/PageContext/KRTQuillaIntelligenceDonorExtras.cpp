#include "Panemoor/InPageScripting/PageContext/KRTQuillaIntelligenceDonorExtras.h"

#include "Outside/Log/Log.h"
#include "Outside/WebEngine/WebView.h"

namespace {

const outside::log::Handle& intelligenceDonorLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "IntelligenceDonor");
    return handle;
}

}  // namespace

bool donateTextInWebView(const std::shared_ptr<KRTQuillaIntelligenceDonor>& donor, outside::webengine::WebView& webView,
                         const std::optional<std::string>& extractedReaderText, bool canDonateFullPageText,
                         const std::optional<std::string>& profileIdentifier, const outside::Value& personalizationData) {
    const std::string url = webView.url();
    if (!donor || url.empty()) return false;
    if (extractedReaderText && !extractedReaderText->empty()) {
        donor->donateURL(url, extractedReaderText, std::nullopt, profileIdentifier, personalizationData);
        return true;
    }
    if (!canDonateFullPageText) {
        // The address alone is all that may go; the page's text is not even read.
        donor->donateURL(url, std::nullopt, std::nullopt, profileIdentifier, personalizationData);
        return false;
    }
    webView.pageText([donor, url, profileIdentifier, personalizationData](outside::Result<std::string> text) {
        if (!text) {
            intelligenceDonorLog().error("Could not extract the web view's contents as a string; the page will not be donated to the search index: {}",
                                         {outside::log::Pub(text.error().debugDescription())});
            return;
        }
        if (text->empty()) intelligenceDonorLog().debug("The web view's contents are empty; donating {} all the same", {outside::log::Priv(url)});
        donor->donateURL(url, std::nullopt, *text, profileIdentifier, personalizationData);
    });
    return false;
}
