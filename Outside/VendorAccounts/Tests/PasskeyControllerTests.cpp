#include <gtest/gtest.h>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/PasskeyController.h"

using namespace outside::vendoraccounts;

TEST(PasskeyController, VerifiesOnlyThePrimaryAccountAndSaysWhyItCannot) {
    outside::testing::TemporaryDirectory dir;
    auto store = std::make_shared<VendorAccountStore>(dir / "accounts");
    ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", "Ada Park", std::nullopt}));
    const outside::Value::Dictionary apd{{"apd", outside::Value(outside::Value::Dictionary{{"type", outside::Value("passkey")}})}};
    struct Case {
        const char* what;
        std::string altDSID;
        bool withData;
        ErrorCode code;
    };
    const Case cases[] = {
        {"the primary account", "001", true, ErrorCode::VerificationUnavailable},
        {"another account", "002", true, ErrorCode::NotSignedIn},
        {"nothing to verify", "001", false, ErrorCode::InvalidRequest},
    };
    for (const auto& c : cases) {
        PasskeySetupContext context(c.altDSID);
        if (c.withData) context.appProvidedData = apd;
        int calls = 0;
        std::optional<outside::Value::Dictionary> answer;
        std::optional<outside::Error> error;
        PasskeyController(store).verifyWithContext(context, [&](auto a, auto e) {
            ++calls;
            answer = std::move(a);
            error = std::move(e);
        });
        EXPECT_EQ(calls, 1) << c.what << ": answered once, before verify returns";
        EXPECT_FALSE(answer) << c.what;
        ASSERT_TRUE(error) << c.what;
        EXPECT_TRUE(error->is(kErrorDomain, static_cast<std::int64_t>(c.code))) << c.what << ": " << error->debugDescription();
    }

    ASSERT_TRUE(store->setPrimaryAccount(std::nullopt));
    std::optional<outside::Error> signedOut;
    PasskeySetupContext context("001");
    context.appProvidedData = apd;
    PasskeyController(store).verifyWithContext(context, [&](auto, auto e) { signedOut = std::move(e); });
    ASSERT_TRUE(signedOut);
    EXPECT_TRUE(signedOut->is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::NotSignedIn)));
}
