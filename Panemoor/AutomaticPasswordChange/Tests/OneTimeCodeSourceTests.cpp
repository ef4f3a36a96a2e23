// Telling one-time-code sources apart: from the agent's purpose texts and from AutoFill's
// provenance flags.
#include <gtest/gtest.h>

#include "Panemoor/AutomaticPasswordChange/OneTimeCodeSource.h"

namespace one_time_code_source_tests {

using Sources = std::set<OneTimeCodeSource>;

TEST(OneTimeCodeSource, PurposesNameTheSourcesTheyMention) {
    const struct {
        std::string_view purpose;
        Sources expected;
    } cases[] = {
        {"Fill the code from the Email", {OneTimeCodeSource::mail}},
        {"code sent to my phone", {OneTimeCodeSource::textMessage}},
        {"SMS or e-mail code", {OneTimeCodeSource::textMessage, OneTimeCodeSource::mail}},
        {"code from the Authenticator app", {OneTimeCodeSource::totp}},
        {"TOTP code", {OneTimeCodeSource::totp}},
        {"sign in with a third-party", {OneTimeCodeSource::thirdParty}},
        {"sign in with a Third Party", {OneTimeCodeSource::thirdParty}},
        {"the code left as voicemail", {OneTimeCodeSource::mail}},
        {"the code on my smartphone", {OneTimeCodeSource::textMessage}},
        {"a Chirpline message", {OneTimeCodeSource::textMessage}},
        {"the verification code", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(oneTimeCodeSources(c.purpose), c.expected) << c.purpose;
}

TEST(OneTimeCodeSource, ProvenanceFlagsGiveMailTextMessageAndTotpOnly) {
    const struct {
        std::uint64_t flags;
        Sources expected;
    } cases[] = {
        {0, {}},
        {1, {OneTimeCodeSource::mail}},
        {2, {OneTimeCodeSource::textMessage}},
        {4, {OneTimeCodeSource::totp}},
        {5, {OneTimeCodeSource::mail, OneTimeCodeSource::totp}},
        {8 | 16 | 0x100, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(oneTimeCodeSources(KRTAutoFillOneTimeCodeProvenance{c.flags}), c.expected) << c.flags;
}

TEST(OneTimeCodeSource, OnlyExactRawValuesMakeASource) {
    for (auto source : {OneTimeCodeSource::textMessage, OneTimeCodeSource::mail, OneTimeCodeSource::thirdParty, OneTimeCodeSource::totp})
        EXPECT_EQ(oneTimeCodeSourceFromRawValue(rawValue(source)), source);
    EXPECT_EQ(rawValue(OneTimeCodeSource::textMessage), "textMessage");
    EXPECT_EQ(oneTimeCodeSourceFromRawValue("TOTP"), std::nullopt);
    EXPECT_EQ(oneTimeCodeSourceFromRawValue("Mail"), std::nullopt);
}

}  // namespace one_time_code_source_tests
