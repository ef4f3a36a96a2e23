/*
 * Gives an empty script list whatever world is asked for.
 */
#include "Panemoor/WebViewHelpers/WebView/KRTUserScriptProvider.h"

std::vector<outside::webengine::UserScript> KRTUserScriptProvider::userScriptsInContentWorld(const outside::webengine::ContentWorldPtr&) {
    return {};
}
