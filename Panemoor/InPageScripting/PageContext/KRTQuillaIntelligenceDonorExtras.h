// Donating a page's text to the system's store of what a person read, which search and
// suggestions draw on. This system has no such store: `KRTQuillaIntelligenceDonor` is the seam a
// host fills with the one it has (tests with a recorder), and these functions decide what of a
// page goes there.
//
// Main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

namespace outside::webengine {
class WebView;
}

class KRTQuillaIntelligenceDonor {
public:
    virtual ~KRTQuillaIntelligenceDonor() = default;
    // One donation of a page: its address, and the reader text or the full text when they may go.
    virtual void donateURL(const std::string& url, const std::optional<std::string>& readerText, const std::optional<std::string>& fullPageText,
                           const std::optional<std::string>& profileIdentifier, const outside::Value& personalizationData) = 0;
};

// The page's reader text when there is some; otherwise the address at once when the full text
// may not go, and the page's full text later when it may. True only when the donation was
// complete at once. The short form is the long one with no completion.
bool donateTextInWebView(const std::shared_ptr<KRTQuillaIntelligenceDonor>& donor, outside::webengine::WebView& webView,
                         const std::optional<std::string>& extractedReaderText, bool canDonateFullPageText,
                         const std::optional<std::string>& profileIdentifier, const outside::Value& personalizationData);
// `didExtractContentCompletion` is accepted and never called: the donation's outcome is the
// answer, and the page's text goes to the donor, not to the caller.
bool donateTextInWebView(const std::shared_ptr<KRTQuillaIntelligenceDonor>& donor, outside::webengine::WebView& webView,
                         const std::optional<std::string>& extractedReaderText, bool canDonateFullPageText,
                         const std::optional<std::string>& profileIdentifier, const outside::Value& personalizationData,
                         std::function<void()> didExtractContentCompletion);
