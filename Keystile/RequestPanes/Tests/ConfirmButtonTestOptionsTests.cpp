/*
 * Checks how test options stand in for the device's biometrics, first through two static helpers
 * and then through a sub-pane that carries the same options. The helpers get a fresh options
 * object per row and are compared with a table. The pane shares one options object with the test,
 * which changes it midway to tell live answers from the one fixed at creation. A fake prompt that
 * always fails shows whether the biometric step ran it or skipped it.
 */
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonSubPane.h"
#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"

using Options = JWXCredentialRequestTestOptions;
using Result = Options::LocalAuthenticationResult;

TEST(ConfirmButtonTestOptions, StandInForTheDevice) {
    struct Case {
        const char* name;
        bool hasOptions;
        // A prescribed success is the one value that overrides the prompt; a prescribed failure
        // and an unset result both leave it in place.
        std::optional<Result> result;
        // Unset and 0 must stay distinct: unset asks the device, while 0 answers false even on a
        // machine that has biometrics.
        std::optional<std::int64_t> biometry;
        bool override;
        bool biometrics;
    };
    // This answer depends on the machine running the test, so it is read here and used as the
    // expected value wherever no biometry type is set.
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
        // Stays null for the "no options" row, so both helpers must accept a null pointer.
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

// The sub-pane reads its test options at each call, but learns once, when made, whether it may
// offer biometrics; its biometric step shows no prompt when a success is prescribed.
TEST(ConfirmButtonSubPane, TestOptionsStandInForThePrompt) {
    auto options = std::make_shared<Options>();
    options->biometryType = 2;
    options->localAuthenticationResult = Result::success;
    const auto pane = HZCredentialRequestConfirmButtonSubPane::make(std::nullopt, outside::Data{9}, options, true);
    EXPECT_EQ(pane->testOptions(), options);
    EXPECT_EQ(pane->auditTokenData(), outside::Data{9});
    EXPECT_TRUE(pane->addsButtonPadding());
    EXPECT_TRUE(pane->canPerformBiometricAuthentication());
    EXPECT_TRUE(pane->isBiometricAuthenticationAvailable());
    EXPECT_TRUE(pane->shouldOverrideLocalAuthenticationForTesting());

    int prompts = 0;
    // Fails with an error and no context, so an outcome that has a context and no error cannot
    // have come from here.
    auto prompt = [&](HZCredentialRequestConfirmButtonSubPane::LocalAuthenticationCompletion done) {
        ++prompts;
        done(nullptr, outside::Error("com.example.Prompt", 2));
    };
    struct Outcome {
        bool called = false;
        bool hasContext = false;
        std::optional<outside::Error> error;
    };
    auto step = [&] {
        Outcome outcome;
        // The outcome is a local returned right after this call, so the pane has to answer before
        // the call returns.
        pane->performBiometricAuthentication(prompt, [&](auto context, auto error) {
            outcome = {true, context != nullptr, std::move(error)};
        });
        return outcome;
    };
    auto skipped = step();
    EXPECT_TRUE(skipped.called && skipped.hasContext && !skipped.error);
    EXPECT_EQ(prompts, 0);

    // Later changes of the options reach the properties but not what the pane learnt when made.
    options->biometryType = 0;
    options->localAuthenticationResult = Result::failure;
    EXPECT_FALSE(pane->isBiometricAuthenticationAvailable());
    EXPECT_FALSE(pane->shouldOverrideLocalAuthenticationForTesting());
    EXPECT_TRUE(pane->canPerformBiometricAuthentication());
    auto prompted = step();
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(prompted.called && !prompted.hasContext);
    ASSERT_TRUE(prompted.error);
    // The prompt's own error comes through, not one the pane puts in its place.
    EXPECT_EQ(prompted.error->domain, "com.example.Prompt");

    // Without test options the device answers, and without a prompt the step fails once.
    const auto plain = HZCredentialRequestConfirmButtonSubPane::make(std::nullopt, outside::Data{}, nullptr, false);
    EXPECT_FALSE(plain->addsButtonPadding());
    EXPECT_EQ(plain->canPerformBiometricAuthentication(), _HZDevice::isBiometricAuthenticationAvailable());
    EXPECT_FALSE(plain->shouldOverrideLocalAuthenticationForTesting());
    int calls = 0;
    // A null prompt still has to answer the completion, with an error and no context; the counter
    // would show a second answer.
    plain->performBiometricAuthentication(nullptr, [&](auto context, auto error) {
        ++calls;
        EXPECT_FALSE(context);
        EXPECT_TRUE(error);
    });
    EXPECT_EQ(calls, 1);
}
