// The AutoFill script injection controller of the process. Whether AutoFill is driven from the
// interface process is a feature switch of the core library; off unless turned on.
#pragma once

#include <memory>

#include "Panemoor/WebViewHelpers/WebView/KRTJavaScriptInjectionController.h"

class KRTAutoFillJavaScriptInjectionController : public KRTJavaScriptInjectionController {
public:
    using KRTJavaScriptInjectionController::KRTJavaScriptInjectionController;
    static bool isAutoFillDrivenByUIProcess();
    // The feature switch (the core library's feature availability stands here).
    static void setAutoFillDrivenByUIProcess(bool driven);
    static std::shared_ptr<KRTAutoFillJavaScriptInjectionController> sharedController();
};
