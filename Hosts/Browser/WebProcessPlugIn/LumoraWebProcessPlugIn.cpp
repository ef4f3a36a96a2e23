// The browser's injected web-process bundle: the shared object the engine loads for the pages of
// a process pool that names it (Outside/WebEngine/ProcessPool.h). Its principal object is the
// browser's web process plug-in, which gives the touch icon extractor's pages their touch icon
// page controller and every other page the plain one.
#include <memory>

#include "Outside/WebEngine/WebProcessPlugIn.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebProcessPlugIn.h"

extern "C" __attribute__((visibility("default"))) void WebProcessPlugInMakePrincipalObject(
    std::shared_ptr<outside::webengine::WebProcessPlugIn>* principalObject) {
    static_assert(std::is_same_v<decltype(&WebProcessPlugInMakePrincipalObject), outside::webengine::WebProcessPlugInEntryPoint>);
    if (principalObject) *principalObject = std::make_shared<panemoor::KRTWebProcessPlugIn>();
}
