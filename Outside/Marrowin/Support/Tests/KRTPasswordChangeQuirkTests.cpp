// Password-change quirks as the AutoFill quirk tables' file gives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace password_change_quirk_tests {

using Kind = KRTPasswordChangeQuirkAction::Kind;

TEST(PasswordChangeQuirk, TheTablesFileGivesEachSiteItsEntriesWhateverItsWwwAndCase) {
    outside::testing::TemporaryDirectory directory;
    const auto path = directory / "AutoFillQuirks.json";
    std::ofstream(path) << R"json({"passwordChangeQuirks": {"www.Example.com": [
        {"urlPattern": "/LOGIN", "onlyAfterSigningIn": true,
         "actions": [{"runScript": "document.forms[0].submit()"}, {"waitForNavigation": "/account"}, {"wait": 1.5}, {"autoFill": true},
                     {"unknown": 1}]},
        {"actions": []}]}})json";
    ::setenv("LUMORA_AUTOFILL_QUIRKS", path.c_str(), 1);
    // Dropping the shared manager makes the next call build one while the variable is set; the
    // second drop, after unsetenv, keeps this table from reaching later tests.
    KRTAutoFillQuirksManager::setSharedManager(nullptr);
    auto manager = KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(true);
    ::unsetenv("LUMORA_AUTOFILL_QUIRKS");
    KRTAutoFillQuirksManager::setSharedManager(nullptr);

    for (const char* host : {"example.com", "WWW.EXAMPLE.COM"}) {
        auto quirk = manager->passwordChangeQuirk(host);
        ASSERT_TRUE(quirk) << host;
        ASSERT_EQ(quirk->entries.size(), 1u) << "an entry without a pattern is left out";
        const auto& entry = quirk->entries[0];
        EXPECT_TRUE(entry.onlyAfterSigningIn);
        // The file lists five actions, and the one with the unknown key is left out. Each action
        // fills either its text or its number and leaves the other empty or 0.
        const std::vector<KRTPasswordChangeQuirkAction> expected{
            {Kind::runScript, "document.forms[0].submit()", 0}, {Kind::waitForNavigation, "/account", 0}, {Kind::wait, {}, 1.5}, {Kind::autoFill, {}, 0}};
        EXPECT_EQ(entry.actions, expected);
        // The pattern "/LOGIN" has to match a lower-case path with a query behind it.
        EXPECT_TRUE(entry.matches(*outside::URL::parse("https://www.example.com/login?next=1")));
        EXPECT_FALSE(entry.matches(*outside::URL::parse("https://www.example.com/account")));
    }
    EXPECT_FALSE(manager->passwordChangeQuirk("example.org"));
    KRTPasswordChangeQuirkEntry invalid;
    // An unclosed parenthesis is not a valid regular expression: such an entry matches nothing,
    // not even a URL that holds the same character, and does not throw.
    invalid.urlPattern = "(";
    EXPECT_FALSE(invalid.matches(*outside::URL::parse("https://example.com/(")));
}

}  // namespace password_change_quirk_tests
