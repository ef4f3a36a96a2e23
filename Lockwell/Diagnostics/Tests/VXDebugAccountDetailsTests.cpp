// The debug section of an account's details: which sections show for which accounts, the
// change-password address row, and the override and refresh actions over a real store.
#include <gtest/gtest.h>

#include "Lockwell/Diagnostics/Tests/DebugViewsTest.h"
#include "Lockwell/Diagnostics/VXDebugAccountDetails.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

std::optional<outside::URL> url(const char* text) { return outside::URL::parse(text); }

bool pressAlertButton(Inspector& ui, const std::string& title) {
    for (const NodeRef& button : ui.root().allByKind(Kind::button))
        if (button.text() == title) return button.press();
    return false;
}

// The sections whatever the install, for tests.
struct ShownDebugAccountDetails {
    VXDebugAccountDetails details;
    Element body(Context& cx) const { return details.content(cx); }
};

class ReliableService final : public KRTWebsitePasswordChangeURLReliabilityService {
public:
    void wellKnownURLResponseCodeReliability(const outside::URL&, Completion completion) override {
        ++asked;
        completion(KRTWellKnownURLResponseCodeReliability::reliable);
    }
    int asked = 0;
};

VXAccount mockAccount(std::optional<std::string> credentialID, std::optional<std::string> userHandle) {
    VXAccount::MockData data;
    data.user = "demo";
    data.password = "demo-pw";
    data.userVisibleDomain = "demo.example";
    data.highLevelDomain = "demo.example";
    if (credentialID) data.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{outside::Data(credentialID->begin(), credentialID->end())};
    data.passkeyUserHandle = std::move(userHandle);
    return VXAccount(std::move(data));
}

class DebugAccountDetailsTest : public DebugViewsTest {
protected:
    VXDebugAccountDetails details(VXAccount account) {
        return VXDebugAccountDetails{.account = std::move(account),
                                     .accountStore = accounts,
                                     .hasReliableChangePasswordURL = Binding<bool>([this] { return reliable; }, [this](bool on) { reliable = on; }),
                                     .debugChangePasswordURL = Binding<std::optional<outside::URL>>(
                                         [this] { return overridden; }, [this](std::optional<outside::URL> u) { overridden = std::move(u); }),
                                     .changePasswordURLService = service};
    }
    std::shared_ptr<ReliableService> service = std::make_shared<ReliableService>();
    bool reliable = false;
    std::optional<outside::URL> overridden;
};

}  // namespace

TEST(DebugAccountDetailsOverride, KeepsOnlyHttpsAddressesAndPrefixesABareHost) {
    struct Case {
        const char* typed;
        std::optional<std::string> saved;
    };
    for (const Case& c : {Case{"shop.example/password", "https://shop.example/password"}, Case{"https://shop.example/pw", "https://shop.example/pw"},
                          Case{"http://shop.example/pw", std::nullopt}, Case{"HTTPS://shop.example/pw", std::nullopt},
                          Case{"ftp://shop.example/pw", std::nullopt}, Case{"https://[broken", std::nullopt}}) {
        SCOPED_TRACE(c.typed);
        const auto result = VXDebugAccountDetails::overridingURL(c.typed);
        EXPECT_EQ(result ? std::optional<std::string>(result->absoluteString()) : std::nullopt, c.saved);
    }
}

TEST(DebugAccountDetailsURLRow, TakesTheOverrideThenAReliableWellKnownAddressElseNone) {
    const auto overridden = url("https://shop.example/debug");
    const auto wellKnown = url("https://shop.example/.well-known/change-password");
    using Row = std::pair<std::string, std::string>;
    EXPECT_EQ(VXDebugAccountDetails::changePasswordURLRow(overridden, false, wellKnown), Row("URL (Overridden)", "https://shop.example/debug"));
    EXPECT_EQ(VXDebugAccountDetails::changePasswordURLRow(std::nullopt, true, wellKnown), Row("URL (Reliable)", wellKnown->absoluteString()));
    EXPECT_EQ(VXDebugAccountDetails::changePasswordURLRow(std::nullopt, false, wellKnown), Row("URL", "None :("));
    EXPECT_EQ(VXDebugAccountDetails::changePasswordURLRow(std::nullopt, true, std::nullopt), Row("URL", "None :("));
}

TEST_F(DebugAccountDetailsTest, NothingShowsWhileTheDebugMenuIsHiddenUntilRelaunch) {
    manager->hideDebugMenuUntilRelaunch.set(true);
    Inspector ui{Element(details(mockAccount(std::nullopt, std::nullopt)))};
    EXPECT_FALSE(ui.byText("Debug UI").exists());
}

TEST_F(DebugAccountDetailsTest, AMockAccountShowsItsIdAndAPasskeyOnlyWithHandleAndCredential) {
    struct Case {
        std::optional<std::string> credentialID, userHandle;
        bool passkeyShown;
    };
    for (const Case& c : {Case{"cred", "handle", true}, Case{"cred", std::nullopt, false}, Case{std::nullopt, "handle", false}}) {
        const VXAccount account = mockAccount(c.credentialID, c.userHandle);
        Inspector ui{Element(ShownDebugAccountDetails{details(account)})};
        EXPECT_TRUE(ui.byText("Debug UI").exists());
        EXPECT_TRUE(ui.byText(account.id()).exists());
        EXPECT_EQ(ui.byText("Passkey").exists(), c.passkeyShown);
        EXPECT_FALSE(ui.byText("Automatic Security Upgrades").exists());
    }
}

TEST_F(DebugAccountDetailsTest, AnOverrideStartsFromTheDomainAndOnlyAnHttpsAddressReplacesTheRow) {
    const VXDebugAccountDetails shown = details(lockwell::testing::savedAccountRecord("robin", "shop.example"));
    Inspector ui{Element(ShownDebugAccountDetails{shown})};
    EXPECT_TRUE(ui.byText("Unique ID").exists());
    EXPECT_TRUE(ui.byText("None :(").exists());
    ASSERT_TRUE(ui.byText("Override Change Password URL").press());
    ASSERT_TRUE(ui.alert().exists());
    ASSERT_TRUE(ui.alert().byKind(Kind::textField).exists());
    EXPECT_EQ(shown.alert->overrideChangePasswordURLString.get(), "shop.example");

    ASSERT_TRUE(ui.alert().byKind(Kind::textField).type("http://shop.example/pw"));
    ASSERT_TRUE(pressAlertButton(ui, "Set"));
    EXPECT_EQ(overridden, std::nullopt);

    ASSERT_TRUE(ui.byText("Override Change Password URL").press());
    ASSERT_TRUE(ui.alert().byKind(Kind::textField).type("shop.example/pw"));
    ASSERT_TRUE(pressAlertButton(ui, "Set"));
    EXPECT_EQ(overridden, url("https://shop.example/pw"));
    EXPECT_TRUE(ui.byText("URL (Overridden)").exists());
}

TEST_F(DebugAccountDetailsTest, RefreshingDropsTheOverrideAndReadsTheVerdictBack) {
    overridden = url("https://shop.example/debug");
    Inspector ui{Element(ShownDebugAccountDetails{details(lockwell::testing::savedAccountRecord("robin", "shop.example"))})};
    ASSERT_TRUE(ui.byText("Refresh Availability").press());
    scheduler.runUntilIdle();
    EXPECT_EQ(overridden, std::nullopt);
    EXPECT_EQ(service->asked, 1);
    EXPECT_TRUE(reliable);
}
