/*
 * Chooses which part of a page reaches the donor: reader text first, otherwise the address alone
 * or the full page text. Reader text and the bare address are donated during the call, while the
 * full text follows when the web view delivers it. A call makes at most one donation.
 */
#include "Panemoor/InPageScripting/PageContext/KRTQuillaIntelligenceDonorExtras.h"

#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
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
    return donateTextInWebView(donor, webView, extractedReaderText, canDonateFullPageText, profileIdentifier, personalizationData, nullptr);
}

bool donateTextInWebView(const std::shared_ptr<KRTQuillaIntelligenceDonor>& donor, outside::webengine::WebView& webView,
                         const std::optional<std::string>& extractedReaderText, bool canDonateFullPageText,
                         const std::optional<std::string>& profileIdentifier, const outside::Value& personalizationData,
                         std::function<void()> /*didExtractContentCompletion*/) {
    const std::string url = webView.url();
    // Without a donor or an address nothing is donated and the web view's text is not requested.
    if (!donor || url.empty()) return false;
    // Reader text goes out whatever canDonateFullPageText says; that flag governs the full text
    // alone. Empty reader text counts as none.
    if (extractedReaderText && !extractedReaderText->empty()) {
        donor->donateURL(url, extractedReaderText, std::nullopt, profileIdentifier, personalizationData);
        return true;
    }
    // The address alone is all that may go: at once.
    if (!canDonateFullPageText) donor->donateURL(url, std::nullopt, std::nullopt, profileIdentifier, personalizationData);
    // The callback can run after this function has returned, so it holds copies of its values and
    // shares ownership of the donor.
    webView.pageText([donor, url, canDonateFullPageText, profileIdentifier, personalizationData](outside::Result<std::string> text) {
        if (!text) {
            intelligenceDonorLog().error("Could not extract the web view's contents as a string; the page will not be donated to the search index: {}",
                                         {outside::log::Pub(lumora_privacyPreservingDescription(text.error()))});
            return;
        }
        // Empty text is still donated, as an empty string rather than nullopt.
        if (text->empty()) intelligenceDonorLog().debug("The web view's contents are empty; donating {} all the same", {outside::log::Priv(url)});
        // The page's text goes only where it may; otherwise it is read and left.
        if (canDonateFullPageText) donor->donateURL(url, std::nullopt, *text, profileIdentifier, personalizationData);
    });
    // False does not mean that nothing was donated: the address may have gone already, or the full
    // text may still follow.
    return false;
}
