// The pseudo-random function extension between the core form, the typed values and the object
// forms: bytes, absence and the keys of a per-credential map pass through unchanged.
#include <gtest/gtest.h>

#include "Keystile/AgentServices/HZPasskeyPRFConversions.h"

namespace {

using outside::Data;
using Core = JWXPublicKeyCredentialAssertionExtensionInputs::PRF;

Core core(std::optional<Core::InputValues> values, std::optional<std::map<Data, Core::InputValues>> perCredential) {
    Core c;
    c.inputValues = std::move(values);
    c.perCredentialInputValues = std::move(perCredential);
    return c;
}

TEST(PasskeyPRFConversions, AssertionInputsRoundTripThroughTheValueAndTheObjectForm) {
    // The table separates states that a careless conversion would merge: no map against an empty
    // map, and an absent second salt against one of zero bytes. In the last case the keys A0 01
    // and A0 02 share their first byte, so they stay two entries only if whole keys are kept.
    const Core cases[] = {
        core(std::nullopt, std::nullopt),
        core(std::nullopt, std::map<Data, Core::InputValues>{}),
        core(Core::InputValues{Data{1, 2}, std::nullopt}, std::nullopt),
        core(Core::InputValues{Data{}, Data{}}, std::nullopt),
        core(Core::InputValues{Data{9}, Data{8, 7}},
             std::map<Data, Core::InputValues>{{Data{0xA0, 1}, {Data{3}, std::nullopt}}, {Data{0xA0, 2}, {Data{4}, Data{5}}}}),
    };
    for (const auto& c : cases) {
        auto value = prfAssertionInput(c);
        EXPECT_EQ(corePRFAssertionInput(value), c);
        auto object = prfAssertionInputObject(value);
        EXPECT_EQ(corePRFAssertionInput(*object), c);
        // Presence is also checked on the object's own accessors, since two conversions that err
        // in opposite ways could still round-trip.
        EXPECT_EQ(static_cast<bool>(object->inputValues()), c.inputValues.has_value());
        EXPECT_EQ(object->perCredentialInputValues().has_value(), c.perCredentialInputValues.has_value());
        if (object->inputValues()) EXPECT_EQ(object->inputValues()->saltInput2(), c.inputValues->saltInput2);
    }
}

TEST(PasskeyPRFConversions, ARegistrationInputObjectGivesTheFlagAndSaltsWithoutPerCredentialValues) {
    auto salts = std::make_shared<HZAuthorizationPublicKeyCredentialPRFAssertionInputValues>(Data{1}, Data{2});
    for (bool check : {true, false}) {
        auto made = corePRFRegistrationInput(HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject(check, salts));
        EXPECT_EQ(made.shouldCheckForSupport, check);
        // ASSERT ends the test here when the salts are missing, because the next lines dereference
        // the optional.
        ASSERT_TRUE(made.inputValues);
        EXPECT_EQ(made.inputValues->saltInput1, Data{1});
        EXPECT_EQ(made.inputValues->saltInput2, Data{2});
        EXPECT_FALSE(made.perCredentialInputValues);
    }
    // A null salts pointer comes out as no input values, not as empty salts.
    EXPECT_FALSE(corePRFRegistrationInput(HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject(true, nullptr)).inputValues);
}

TEST(PasskeyPRFConversions, ARegistrationOutputIsSupportedWithAFirstSecretAndDropsALoneSecondOne) {
    const JWXSymmetricKey one{1, 1}, two{2};
    struct Case {
        JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF core;
        bool supported;
        std::optional<Data> first, second;
    };
    // Support follows from the flag or from a first secret: the first row has the flag off yet
    // counts as supported because `one` is there. The third row has the flag on and only a second
    // secret, so it is supported but gives neither secret; the fourth has no flag and no first
    // secret, so it is unsupported.
    const Case cases[] = {
        {{false, one, two}, true, Data{1, 1}, Data{2}},
        {{false, one, std::nullopt}, true, Data{1, 1}, std::nullopt},
        {{true, std::nullopt, two}, true, std::nullopt, std::nullopt},
        {{false, std::nullopt, two}, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto object = prfRegistrationOutputObject(prfRegistrationOutput(c.core));
        EXPECT_EQ(object->isSupported(), c.supported);
        EXPECT_EQ(object->first(), c.first);
        EXPECT_EQ(object->second(), c.second);
    }
    // This typed value is built directly, without prfRegistrationOutput, and its second secret
    // survives. The dropping seen above therefore belongs to the step from core to typed value,
    // not to the one that makes the object.
    HZAuthorizationPublicKeyCredentialPRFRegistrationOutput secondOnly{false, std::nullopt, two};
    auto object = prfRegistrationOutputObject(secondOnly);
    EXPECT_FALSE(object->first());
    EXPECT_EQ(object->second(), Data{2});
}

}  // namespace
