// Copying secrets so that they leave the pasteboard, and the passkeys sheet's footer.
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Pasteboard.h"

namespace {

TEST(PasswordManagerSupportExtras, ASensitiveTextLeavesThePasteboardAfterAMinuteAndNothingToWriteLeavesItAlone) {
    // Made before anything is written, so that the expiry runs on time the test moves by hand and
    // no real minute passes.
    outside::dispatch::TestScheduler scheduler;
    outside::ui::Pasteboard pasteboard;
    hz_writeString(pasteboard, std::string("ann@example.com"), false);
    // Marked as secret but without a text: the address written before stays, neither replaced nor
    // cleared.
    hz_writeString(pasteboard, std::nullopt, true);
    EXPECT_EQ(pasteboard.string(), "ann@example.com");

    hz_writeString(pasteboard, std::string("secret"), true);
    ASSERT_EQ(pasteboard.items().size(), 1u);
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_EQ(pasteboard.string(), "secret");
    // 59 + 2 = 61 seconds after the write, just past the minute; the check before it shows that
    // the text does not go early.
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(pasteboard.string(), std::nullopt);

    hz_writeString(pasteboard, std::string("plain"), false);
    scheduler.advance(std::chrono::hours(1));
    EXPECT_EQ(pasteboard.string(), "plain") << "no expiry for a text that is not secret";
}

TEST(PasswordManagerSupportExtras, WithoutAFingerprintSensorThePasskeysFooterDoesNotMentionOne) {
    EXPECT_EQ(_HZPasskeysLearnMoreContent::footerString(),
              "A passkey is a more secure sign-in method than a traditional password. Passkeys use Nimbra to sync across your devices. "
              "@about-passkeys-link@");
    // The footer carries a marker where the link belongs; it has to contain exactly the string
    // this method returns, or the link could not be put in its place.
    EXPECT_NE(_HZPasskeysLearnMoreContent::footerString().find(_HZPasskeysLearnMoreContent::footerLearnMoreLinkBindingString()), std::string::npos);
}

}  // namespace
