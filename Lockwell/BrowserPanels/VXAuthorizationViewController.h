// The authorization panel that the browser embeds, in which the user approves a passkey or
// password request of a website or app. So far it holds the request's presentation context
// and answers whether, before a new passkey account is registered, the user should be warned
// that they already have an account for the service made with the vendor's sign-in service.
//
// Queue contract: the main queue, like every view controller.
#pragma once

#include "Outside/Pinhallow/RequestModel/JWXAuthorizationPresentationContext.h"

class VXAuthorizationViewController {
public:
    explicit VXAuthorizationViewController(JWXAuthorizationPresentationContext presentationContext)
        : presentationContext_(std::move(presentationContext)) {}

    const JWXAuthorizationPresentationContext& presentationContext() const { return presentationContext_; }

    // True only for a passkey account registration choice (or a kind of it) whose user already
    // has a sign-in-service account for the service. Reads no state of the panel.
    bool _shouldPresentSignInWithZanticForkingAlertForLoginChoice(const JWXLoginChoiceProtocol& loginChoice) const;

private:
    JWXAuthorizationPresentationContext presentationContext_;
};
