#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"

#include <gtest/gtest.h>

#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"

namespace {

JWXLoginChoicePtr registration(bool hasSignInAccount) {
    return std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(
        JWXPasskeyAccountRegistrationLoginChoice::Fields{"shop.example", "ann", hasSignInAccount, nullptr, nullptr});
}

// A kind of registration choice a later library version might add.
class TeamRegistrationChoice final : public JWXPasskeyAccountRegistrationLoginChoice {
public:
    TeamRegistrationChoice() : JWXPasskeyAccountRegistrationLoginChoice({"team.example", "ann", true, nullptr, nullptr}) {}
};

}  // namespace

TEST(SignInServiceForkingAlert, AskedOnlyForRegistrationsOfUsersWithASignInAccount) {
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        bool answer;
    };
    const Case cases[] = {
        {"registration, has a sign-in account", registration(true), true},
        {"registration, no sign-in account", registration(false), false},
        {"a kind of registration", std::make_shared<TeamRegistrationChoice>(), true},
        {"password", std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"shop.example", "ann", std::nullopt, std::nullopt}), false},
        {"password from a provider extension",
         std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"shop.example", "ann", "com.example.vault", std::nullopt}), false},
        {"any other kind, even claiming to register", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::PasskeyAccountRegistration), false},
        {"passkey on this device", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::PlatformPublicKeyCredential), false},
        {"security key", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::SecurityKeyPublicKeyCredential), false},
        {"vendor account", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::ZanticID), false},
    };
    // Two panels for different requests answer alike: the answer depends on the choice alone.
    const auto request = [](std::vector<JWXLoginChoicePtr> choices, bool isRegistration, std::string verification) {
        JWXAuthorizationPresentationContext context;
        context.loginChoices = std::move(choices);
        context.isRegistrationRequest = context.isPasskeyRequest = isRegistration;
        context.platformUserVerificationPreference = std::move(verification);
        return context;
    };
    VXAuthorizationViewController registering(request({registration(true)}, true, "preferred"));
    VXAuthorizationViewController signingIn(request({}, false, "required"));
    for (const auto& c : cases) {
        EXPECT_EQ(registering._shouldPresentSignInWithZanticForkingAlertForLoginChoice(*c.choice), c.answer) << c.name;
        EXPECT_EQ(signingIn._shouldPresentSignInWithZanticForkingAlertForLoginChoice(*c.choice), c.answer) << c.name;
    }
}
