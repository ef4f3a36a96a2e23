#include "Outside/Marrowin/Support/KRTPrimaryZanticAccountObserver.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"

std::shared_ptr<KRTPrimaryZanticAccountObserver> KRTPrimaryZanticAccountObserver::sharedObserver() {
    static const auto observer = std::make_shared<KRTPrimaryZanticAccountObserver>();
    return observer;
}

bool KRTPrimaryZanticAccountObserver::isUsingNimbra() const { return outside::marrowin::nimbraAccountFlag("isUsingNimbra"); }

std::optional<std::string> KRTPrimaryZanticAccountObserver::primaryAccountAlternateIdentifier() const {
    return outside::marrowin::nimbraAccountString("primaryAccountAlternateIdentifier");
}

void KRTPrimaryZanticAccountObserver::needsToVerifyTermsWithCompletionHandler(std::function<void(bool)> completionHandler) const {
    if (!completionHandler) return;
    outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)->async([completionHandler] {
        completionHandler(outside::marrowin::nimbraAccountFlag("isUsingNimbra") && outside::marrowin::nimbraAccountFlag("needsToVerifyTerms"));
    });
}
