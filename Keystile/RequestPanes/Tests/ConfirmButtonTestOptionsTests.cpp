#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"

using Options = JWXCredentialRequestTestOptions;
using Result = Options::LocalAuthenticationResult;

TEST(ConfirmButtonTestOptions, StandInForTheDevice) {
    struct Case {
        const char* name;
        bool hasOptions;
        std::optional<Result> result;
        std::optional<std::int64_t> biometry;
        bool override;
        bool biometrics;
    };
    const bool device = _HZDevice::isBiometricAuthenticationAvailable();
    const Case cases[] = {
        {"no options", false, std::nullopt, std::nullopt, false, device},
        {"success prescribed", true, Result::success, std::nullopt, true, device},
        {"failure prescribed", true, Result::failure, std::nullopt, false, device},
        {"no result prescribed", true, std::nullopt, std::nullopt, false, device},
        {"biometry 0", true, std::nullopt, 0, false, false},
        {"biometry 2", true, std::nullopt, 2, false, true},
    };
    for (const auto& c : cases) {
        std::shared_ptr<Options> options;
        if (c.hasOptions) {
            options = std::make_shared<Options>();
            options->localAuthenticationResult = c.result;
            options->biometryType = c.biometry;
        }
        EXPECT_EQ(HZCredentialRequestConfirmButtonTestOptions::shouldOverrideLocalAuthenticationForTesting(options), c.override) << c.name;
        EXPECT_EQ(HZCredentialRequestConfirmButtonTestOptions::isBiometricAuthenticationAvailable(options), c.biometrics) << c.name;
    }
}
