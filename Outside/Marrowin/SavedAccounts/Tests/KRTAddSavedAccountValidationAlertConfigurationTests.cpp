/*
 * Checks the alert texts for refused account creation, looping over the four error codes and then
 * comparing two subtitles word for word.
 */
#include "Outside/Marrowin/SavedAccounts/KRTAddSavedAccountValidationAlertConfiguration.h"

#include <gtest/gtest.h>

TEST(KRTAddSavedAccountValidationAlertConfiguration, EveryRefusalHasItsOwnFilledTexts) {
    using Code = KRTSavedAccountStoreSaveUserErrorCode;
    using Alert = KRTAddSavedAccountValidationAlertConfiguration;
    // A set drops duplicates, so four entries at the end prove that no two codes share a title.
    std::set<std::string> titles;
    for (auto code : {Code::ExistingAccount, Code::InvalidSite, Code::EmptyPassword, Code::StoreUnavailable}) {
        titles.insert(Alert::alertTitleForFailedAccountCreationWithErrorCode(code));
        auto subtitle = Alert::alertSubtitleForFailedAccountCreationWithErrorCode(code, "www.example.com", "alice", "example.com");
        // A "%@" left in the text would be a format placeholder that no argument filled.
        EXPECT_EQ(subtitle.find("%@"), std::string::npos) << subtitle;
    }
    EXPECT_EQ(titles.size(), 4u);
    EXPECT_EQ(Alert::alertSubtitleForFailedAccountCreationWithErrorCode(Code::ExistingAccount, "www.example.com", "alice", "example.com"),
              "An account for “alice” is already saved for “example.com”.");
    EXPECT_EQ(Alert::alertSubtitleForFailedAccountCreationWithErrorCode(Code::InvalidSite, "not a site", "", ""),
              "“not a site” is not a valid website.");
}
