/*
 * Checks which authenticator makeDefault() hands out and which mechanism bits the PAM one offers,
 * without checking a password.
 */
#include <gtest/gtest.h>

#include "Outside/LocalAuthentication/PAMAuthenticator.h"

using namespace outside::auth;

TEST(LocalAuthenticatorTest, TheDefaultIsPAMUnlessTestsInstallTheirOwn) {
    EXPECT_NE(dynamic_cast<PAMAuthenticator*>(LocalAuthenticator::makeDefault().get()), nullptr);
    auto mine = std::make_shared<PAMAuthenticator>();
    LocalAuthenticator::setDefaultFactory([mine] { return mine; });
    EXPECT_EQ(LocalAuthenticator::makeDefault(), mine);
    // The factory is shared by the whole process, so it is reset here to keep it from reaching
    // later tests.
    LocalAuthenticator::setDefaultFactory(nullptr);
    EXPECT_NE(LocalAuthenticator::makeDefault(), mine);
}

TEST(LocalAuthenticatorTest, OnlyThePasswordMechanismIsOffered) {
    PAMAuthenticator pam;
    // 2 | 4 | 8 = 14 is masked down to 2.
    EXPECT_EQ(pam.availableMechanisms(MechanismPassword | MechanismBiometry | MechanismWatch), unsigned(MechanismPassword));
    EXPECT_EQ(pam.availableMechanisms(MechanismBiometry), 0u);
    EXPECT_FALSE(pam.userFullName().empty());  // the user running the tests is in the user database
}
