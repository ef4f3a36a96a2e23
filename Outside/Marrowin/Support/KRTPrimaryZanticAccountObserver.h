// What the vendor account signed in on this device says about the vendor's cloud service:
// whether the user uses it, and whether new terms of the service wait for the user's
// acceptance. Answered from the account file of KRTNimbraAccountFile.h; without one, the user
// uses no cloud service and has no terms to accept.
//
// Thread-safe; the terms answer comes on a global queue.
#pragma once

#include <functional>
#include <memory>

class KRTPrimaryZanticAccountObserver {
public:
    static std::shared_ptr<KRTPrimaryZanticAccountObserver> sharedObserver();

    bool isUsingNimbra() const;
    void needsToVerifyTermsWithCompletionHandler(std::function<void(bool)> completionHandler) const;
};
