// What the vendor account signed in on this device says about the vendor's cloud service:
// who is signed in, whether the user uses it, and whether new terms of the service wait for the user's
// acceptance. Answered from the account file of KRTNimbraAccountFile.h; without one, the user
// uses no cloud service and has no terms to accept.
//
// Thread-safe; the terms answer comes on a global queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class KRTPrimaryZanticAccountObserver {
public:
    static std::shared_ptr<KRTPrimaryZanticAccountObserver> sharedObserver();
    virtual ~KRTPrimaryZanticAccountObserver() = default;

    bool isUsingNimbra() const;
    // The signed-in account's alternate identifier; none (or empty) when no one is signed in.
    virtual std::optional<std::string> primaryAccountAlternateIdentifier() const;
    void needsToVerifyTermsWithCompletionHandler(std::function<void(bool)> completionHandler) const;
};
