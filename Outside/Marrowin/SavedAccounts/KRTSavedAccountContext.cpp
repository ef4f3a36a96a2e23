#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"

std::shared_ptr<KRTSavedAccountContext> KRTSavedAccountContext::defaultContext() {
    static const auto context = std::make_shared<KRTSavedAccountContext>("default");
    return context;
}
