/*
 * Answers from a configuration built on the first call and then kept; its default webpage
 * preferences are asked for anew each time.
 */
#include "Panemoor/WebViewHelpers/WebView/KRTUIFeatureAvailability.h"

#include "Outside/WebEngine/BastionMode.h"
#include "Outside/WebEngine/WebView.h"

bool KRTUIFeatureAvailability::isBastionModeEnabledForLumora() {
    static const outside::webengine::WebViewConfiguration configuration;
    return outside::webengine::defaultWebpagePreferences(configuration).bastionModeEnabled;
}
