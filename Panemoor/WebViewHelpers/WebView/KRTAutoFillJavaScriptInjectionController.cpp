#include "Panemoor/WebViewHelpers/WebView/KRTAutoFillJavaScriptInjectionController.h"

#include <atomic>

#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

namespace {
std::atomic<bool> gDrivenByUIProcess{false};
}

bool KRTAutoFillJavaScriptInjectionController::isAutoFillDrivenByUIProcess() { return gDrivenByUIProcess; }
void KRTAutoFillJavaScriptInjectionController::setAutoFillDrivenByUIProcess(bool driven) { gDrivenByUIProcess = driven; }

std::shared_ptr<KRTAutoFillJavaScriptInjectionController> KRTAutoFillJavaScriptInjectionController::sharedController() {
    static const auto controller =
        std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(), lumora_sharedUIContentWorld());
    return controller;
}
