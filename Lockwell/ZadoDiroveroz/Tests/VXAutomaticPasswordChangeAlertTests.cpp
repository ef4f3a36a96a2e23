// The alert that reports an automatic password change failed for good.
#include <gtest/gtest.h>

#include <map>

#include "Lockwell/Tests/Support/RunningAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"
#include "Lockwell/ZadoDiroveroz/Tests/AutomaticPasswordChangeManagerFixture.h"
#include "Lockwell/ZadoDiroveroz/VXAutomaticPasswordChangeAlertModifier.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Status = KRTSavedAccountSecurityUpgradeTask::Status;

// A manager whose sessions the test runs, with a status per account identifier.
class SessionManager final : public lockwell::testing::RunningAutomaticPasswordChangeManager {
public:
    std::map<std::string, Status> statuses;
    std::optional<Status> status(const VXAccount& account) const override {
        auto found = statuses.find(account.id());
        return found == statuses.end() ? std::nullopt : std::optional<Status>(found->second);
    }
};

const KRTAutomaticPasswordChangeErrorCode wrongPassword{KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue};
const KRTAutomaticPasswordChangeErrorCode otherError{7};

class AutomaticPasswordChangeAlertTest : public zadodiroveroz_testing::AutomaticPasswordChangeManagerFixture<SessionManager> {
protected:
    void session(Inspector& ui, const std::map<std::string, Status>& statuses) {
        manager->setRunning(true);
        ui.update();
        manager->statuses = statuses;
        manager->setRunning(false);
        ui.update();
    }
    static std::string message(const KRTAutomaticPasswordChangeErrorCode& code, const VXAccount& account) {
        return code.descriptiveText(account.effectiveTitle(), std::nullopt);
    }
};

TEST_F(AutomaticPasswordChangeAlertTest, OnlyASessionEndingInACommittedFailureOfThisAccountShowsTheAlert) {
    struct Case {
        const char* name;
        std::map<std::string, Status> statuses;  // by account: "ann" or "bob"
        bool shows;
    };
    const Case cases[] = {
        {"committed failure", {{"ann", Status::failureFullyCommittedToVaultring(wrongPassword)}}, true},
        {"failure only staged", {{"ann", Status::failureStagedInVaultring(wrongPassword)}}, false},
        {"committed success", {{"ann", Status::passwordFullyCommittedToVaultring()}}, false},
        {"change staged", {{"ann", Status::passwordChangeStagedInVaultring("N3w-Pass")}}, false},
        {"unrecognised", {{"ann", Status::unrecognized({})}}, false},
        {"no status", {}, false},
        {"another account failed",
         {{"bob", Status::failureFullyCommittedToVaultring(wrongPassword)}, {"ann", Status::passwordFullyCommittedToVaultring()}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(vxAutomaticPasswordChangeAlert(Text("Account"), ann));
        std::map<std::string, Status> byID;
        for (const auto& [who, status] : c.statuses) byID.emplace(who == "ann" ? ann.id() : bob.id(), status);
        session(ui, byID);
        ASSERT_EQ(static_cast<bool>(ui.alert()), c.shows);
        if (!c.shows) continue;
        EXPECT_EQ(ui.alertTitle(), "Incorrect Password");
        EXPECT_NE(message(wrongPassword, ann).find("“" + ann.effectiveTitle() + "”"), std::string::npos);
        EXPECT_TRUE(ui.byText(message(wrongPassword, ann)));
        EXPECT_TRUE(ui.byText("Change Password On Website"));
        EXPECT_TRUE(ui.byText("OK"));
    }
}

TEST_F(AutomaticPasswordChangeAlertTest, TheAlertWaitsForTheWholeSessionAndComesAgainForALaterFailure) {
    Inspector ui(vxAutomaticPasswordChangeAlert(Text("Account"), ann));
    manager->setRunning(true);
    ui.update();
    // This account's task ends while others still run: nothing yet.
    manager->statuses.insert_or_assign(ann.id(), Status::failureFullyCommittedToVaultring(wrongPassword));
    ui.update();
    EXPECT_FALSE(ui.alert());
    manager->setRunning(false);
    ui.update();
    ASSERT_TRUE(ui.alert());

    // "OK" (the default action) only closes it.
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_FALSE(ui.alert());
    EXPECT_TRUE(ui.openedURLs().empty());

    // A later session failing again, for another reason, shows its own texts.
    session(ui, {{ann.id(), Status::failureFullyCommittedToVaultring(otherError)}});
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), otherError.statusText(true, false));
    EXPECT_EQ(ui.alertTitle(), "Unable to Fix");
    EXPECT_TRUE(ui.byText(message(otherError, ann)));

    // The website button opens the account's website (another browser than the Lumora one
    // opens no change-password page) and closes the alert.
    ASSERT_TRUE(ui.byText("Change Password On Website").press());
    EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{*VXChangePasswordOnWebsiteButton::accountWebsiteURL(ann)});
    EXPECT_EQ(ui.openedURLs().front(), "https://shop.example/");
    EXPECT_FALSE(ui.alert());
}

TEST_F(AutomaticPasswordChangeAlertTest, AViewShownAfterTheSessionEndedShowsNothingForIt) {
    manager->setRunning(true);
    manager->statuses.insert_or_assign(ann.id(), Status::failureFullyCommittedToVaultring(wrongPassword));
    manager->setRunning(false);
    Inspector ui(vxAutomaticPasswordChangeAlert(Text("Account"), ann));
    ui.update();
    EXPECT_FALSE(ui.alert());
    EXPECT_TRUE(ui.byText("Account"));
}

}  // namespace
