// The log forms of a password change's phase and result.
#include <gtest/gtest.h>

#include "Outside/Velloway/PasswordChangeLogging/KRTAutomaticPasswordChangeLogging.h"

namespace {

using Phase = KRTAutomaticPasswordChangePhase;

TEST(AutomaticPasswordChangeLogging, APhaseIsLoggedByItsNameAndAnUnknownOneByItsRawValue) {
    const std::pair<Phase, const char*> cases[] = {
        {Phase::signingIn, "signingIn"},
        {Phase::waitingForOneTimeCode, "waitingForOneTimeCode"},
        {Phase::navigating, "navigating"},
        {Phase::changingPassword, "changingPassword"},
        {Phase::waitingForManualOneTimeCodeEntry, "waitingForManualOneTimeCodeEntry"},
        {static_cast<Phase>(9), "unknown(9)"},
    };
    for (const auto& [phase, name] : cases) EXPECT_EQ(description(phase), name);
}

TEST(AutomaticPasswordChangeLogging, AResultsEntryNamesItsOutcomeAndNeverItsPassword) {
    const KRTAutomaticPasswordChangeResult changed(std::string("account"), "s3cret-Passw0rd");
    const auto entry = finalResultLogEntry(changed);
    EXPECT_EQ(entry.at("succeeded"), outside::Value(true));
    EXPECT_FALSE(entry.count("errorDomain"));
    EXPECT_EQ(outside::Value(entry).debugDescription().find("s3cret"), std::string::npos);

    const KRTAutomaticPasswordChangeResult failed(std::string("account"), outside::Error("Domain", 7));
    const auto failure = finalResultLogEntry(failed);
    EXPECT_EQ(failure.at("succeeded"), outside::Value(false));
    EXPECT_EQ(failure.at("errorDomain"), outside::Value("Domain"));
    EXPECT_EQ(failure.at("errorCode"), outside::Value(std::int64_t{7}));
}

}  // namespace
