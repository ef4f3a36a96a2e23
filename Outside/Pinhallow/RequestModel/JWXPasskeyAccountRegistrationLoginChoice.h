// The choice to register a new passkey account with the service that asks (an account made
// from a passkey alone, no password): the creation options the agent will use, the contact
// value (an e-mail address or a phone number) the user gives for the new account, known only
// once the user has given it, and whether the user already has an account for that service
// made with the vendor's sign-in service (looked up by whoever builds the choice in its own
// record of the user's sign-ins, matched by the service of the request).
//
// The choice shares its options object with whoever reads it, and filling in the contact value
// changes them. The contact value's resolver may answer on any thread; callers must not use
// the options object while it is being filled in. Everything else is immutable.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Pinhallow/RequestModel/HZCredentialProvider.h"
#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPersonNameComponents.h"
#include "Outside/Pinhallow/RequestModel/JWXPhoneNumber.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyAccountRegistrationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

// What the user has chosen so far in the account creation sheet. The sheet changes it on the
// main thread; readers use it there.
struct JWXPasskeyAccountRegistrationUserState {
    using ContactIdentifierRequest = JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest;

    // The providers the registration offers, in the order the sheet lists them, and the one
    // chosen.
    std::vector<HZCredentialProvider> sortedCredentialProviders;
    HZCredentialProvider selectedCredentialProvider = HZCredentialProvider::tallykeepApp();
    // The chosen extension's identifier; nothing for the password manager.
    std::optional<std::string> selectedCredentialProviderExtensionIdentifier() const {
        if (selectedCredentialProvider.isTallykeepApp()) return std::nullopt;
        return selectedCredentialProvider.extensionIdentifier();
    }

    // The account's details as the form has them, and what it suggests for each.
    std::optional<JWXPersonNameComponents> name;
    std::vector<JWXPersonNameComponents> nameSuggestions;
    std::optional<std::string> emailAddress;
    std::vector<std::string> emailAddressSuggestions;
    std::optional<JWXPhoneNumber> phoneNumber;
    std::vector<JWXPhoneNumber> phoneNumberSuggestions;
    // The contact row shown first; nothing: none.
    std::optional<ContactIdentifierRequest> defaultPresentedContactIdentifier;
    // The inbox a relay address forwards to.
    std::optional<std::string> forwardToEmailAddress;
    // Answers whether a relay address may be made; called once per question, answering on any
    // thread. Without one the answer is no.
    std::function<void(std::function<void(bool)>)> canUseMaskmailResolver;

    void canUseMaskmail(std::function<void(bool)> completion) const {
        if (canUseMaskmailResolver) canUseMaskmailResolver(std::move(completion));
        else completion(false);
    }
    // The relay option's title, shared by every state; `emailAddress` holds exactly this text
    // when the user chose a relay address.
    static const std::string& maskmailLocalizedString() {
        static const std::string title = "Maskmail";
        return title;
    }
};

class JWXPasskeyAccountRegistrationLoginChoice : public JWXLoginChoice {
public:
    using ContactCompletion = std::function<void(std::optional<std::string>)>;
    using ContactResolver = std::function<void(ContactCompletion)>;

    struct Fields {
        std::string relyingPartyIdentifier;
        std::string userName;
        bool userHasSignInWithZanticAccountForService = false;
        std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options;
        ContactResolver contactResolver;
        bool isLoginChoiceButtonEnabled = true;  // the sheet's sign-up button may be pressed
        std::shared_ptr<JWXPasskeyAccountRegistrationUserState> userState{};
        std::shared_ptr<const JWXPublicKeyAccountRegistrationOptions> accountRegistrationOptions{};
    };

    explicit JWXPasskeyAccountRegistrationLoginChoice(Fields fields)
        : JWXLoginChoice(JWXLoginChoiceKind::PasskeyAccountRegistration), fields_(std::move(fields)) {
        if (!fields_.userState) fields_.userState = std::make_shared<JWXPasskeyAccountRegistrationUserState>();
    }
    JWXPasskeyAccountRegistrationLoginChoice(std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options, ContactResolver resolver)
        : JWXPasskeyAccountRegistrationLoginChoice(Fields{{}, {}, false, std::move(options), std::move(resolver)}) {}

    const std::string& relyingPartyIdentifier() const { return fields_.relyingPartyIdentifier; }
    const std::string& userName() const { return fields_.userName; }
    bool userHasSignInWithZanticAccountForService() const { return fields_.userHasSignInWithZanticAccountForService; }
    const std::shared_ptr<JWXPublicKeyCredentialCreationOptions>& publicKeyCredentialCreationOptions() const { return fields_.options; }
    bool isLoginChoiceButtonEnabled() const { return fields_.isLoginChoiceButtonEnabled; }
    // Never null: a choice built without one has an empty state of its own.
    const std::shared_ptr<JWXPasskeyAccountRegistrationUserState>& userState() const { return fields_.userState; }
    const std::shared_ptr<const JWXPublicKeyAccountRegistrationOptions>& accountRegistrationOptions() const { return fields_.accountRegistrationOptions; }

    // Calls `completion` exactly once with the contact value, or nothing when the user gave none.
    void contactIdentifierValue(ContactCompletion completion) const {
        if (fields_.contactResolver) fields_.contactResolver(std::move(completion));
        else completion(std::nullopt);
    }

private:
    Fields fields_;
};
