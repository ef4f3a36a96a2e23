#include <gtest/gtest.h>

#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/SharedComponents/VXAccountCopyActions.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace {

VXAccount saved(std::optional<std::string> user, std::optional<std::string> password, bool recoveryKey = false,
                bool neverSave = false) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "00000000-0000-0000-0000-0000000000c1";
    f.user = std::move(user);
    f.password = std::move(password);
    f.isDiskwardRecoveryKey = recoveryKey;
    f.userIsNeverSaveMarker = neverSave;
    f.protectionSpaces = {{"www.shop.example", 443, "https", ""}};
    f.totpGenerators = {*KRTTOTPGenerator::fromOTPAuthURL(
        std::string_view("otpauth://totp/Shop:ann?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Shop"))};
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

}  // namespace

TEST(VXAccountCopyActions, ValuesAndTitles) {
    using M = VXAccountCopyMember;
    auto now = outside::Date::fromUnixSeconds(59);
    auto login = saved("ann", "Pw-Ann-123");
    auto key = saved("disk", "Key-XYZ", true);
    auto marker = saved("ann", std::nullopt, false, true);
    struct Case {
        const char* name;
        const VXAccount* account;
        M member;
        std::optional<VXAccountCopyValue> value;
        std::string title;
    };
    const Case cases[] = {
        {"user name", &login, M::userName, VXAccountCopyValue{"ann", false}, "Copy User Name"},
        {"password, sensitive", &login, M::password, VXAccountCopyValue{"Pw-Ann-123", true}, "Copy Password"},
        {"code, sensitive", &login, M::verificationCode, VXAccountCopyValue{"287082", true}, "Copy Code"},
        {"website", &login, M::website, VXAccountCopyValue{login.userVisibleDomain().value_or(""), false}, "Copy Website"},
        {"recovery key has no user name", &key, M::userName, std::nullopt, "Copy User Name"},
        {"recovery key copies its key", &key, M::password, VXAccountCopyValue{"Key-XYZ", true}, "Copy Recovery Key"},
        {"never-save marker has no user name", &marker, M::userName, std::nullopt, "Copy User Name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.account->copyValue(c.member, now), c.value) << c.name;
        EXPECT_EQ(c.account->copyTitle(c.member), c.title) << c.name;
    }
    EXPECT_TRUE(VXAccountCopyActions::canCopy(marker, M::verificationCode, now)) << "a generator is enough";
}

TEST(VXAccountCopyActions, SignInServiceAccountsCopyTheirAddress) {
    using M = VXAccountCopyMember;
    // The owner's e-mail comes from the signed-in vendor account of a private home.
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    ASSERT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()
                    ->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alt-1", "Ann Owner", "ann@owner.example"})
                    .ok());
    auto signIn = [](std::optional<std::string> password, std::optional<std::string> forwardingAddress) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "00000000-0000-0000-0000-0000000000c2";
        f.password = std::move(password);
        f.protectionSpaces = {{"www.shop.example", 443, "https", ""}};
        f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client.app"}, {"u1"}, "Shop App", forwardingAddress};
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    };
    const auto forwarding = signIn(std::nullopt, "k2x9@relay.example");
    const auto owner = signIn(std::nullopt, std::nullopt);
    const auto withPassword = signIn("Pw-1", "k2x9@relay.example");
    struct Case {
        const char* name;
        const VXAccount* account;
        std::optional<VXAccountCopyValue> value;
        std::string title;
    };
    const Case signedIn[] = {
        {"forwarding address", &forwarding, VXAccountCopyValue{"k2x9@relay.example", false}, "Copy Maskmail"},
        {"owner e-mail", &owner, VXAccountCopyValue{"ann@owner.example", false}, "Copy Email"},
        {"with a password too", &withPassword, std::nullopt, "Copy User Name"},
    };
    const auto now = outside::Date::fromUnixSeconds(59);
    for (const auto& c : signedIn) {
        EXPECT_EQ(c.account->copyValue(M::userName, now), c.value) << c.name;
        EXPECT_EQ(c.account->copyTitle(M::userName), c.title) << c.name;
    }
    EXPECT_EQ(withPassword.copyValue(M::password, now), (VXAccountCopyValue{"Pw-1", true}));

    // Signed out: no owner e-mail, and the account's user name is no address to copy.
    ASSERT_TRUE(outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(std::nullopt).ok());
    EXPECT_EQ(owner.copyValue(M::userName, now), std::nullopt);
    EXPECT_EQ(owner.copyTitle(M::userName), "Copy User Name");
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(VXAccountCopyActions, SensitiveCopiesExpire) {
    outside::dispatch::TestScheduler scheduler;
    auto& pasteboard = outside::ui::Pasteboard::general();
    auto login = saved("ann", "Pw-Ann-123");
    VXAccountCopyActions::copy(login, VXAccountCopyMember::userName);
    EXPECT_EQ(pasteboard.string(), "ann");
    VXAccountCopyActions::copy(login, VXAccountCopyMember::password);
    EXPECT_EQ(pasteboard.string(), "Pw-Ann-123");
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_EQ(pasteboard.string(), "Pw-Ann-123");
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_FALSE(pasteboard.string()) << "the password expired";
    VXAccountCopyActions::copy(saved("ann", std::nullopt, false, true), VXAccountCopyMember::password);
    EXPECT_FALSE(pasteboard.string()) << "nothing to copy leaves the pasteboard alone";
    VXAccountCopyActions::copy(login, VXAccountCopyMember::website);
    scheduler.advance(std::chrono::minutes(5));
    EXPECT_TRUE(pasteboard.string()) << "a website does not expire";
}

TEST(VXDraggableAccount, JSONPayload) {
    EXPECT_EQ(VXDraggableAccount{"abc"}.encodedJSON(), R"({"id":"abc"})");
    struct Case {
        const char* json;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {R"({"id":"abc"})", "abc"}, {R"({"id":"","x":1})", ""}, {R"({})", std::nullopt}, {R"({"id":3})", std::nullopt},
        {R"(["id"])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = VXDraggableAccount::decodeJSON(c.json);
        EXPECT_EQ(decoded.ok(), c.id.has_value()) << c.json;
        if (decoded && c.id) {
            EXPECT_EQ(decoded->id, *c.id);
        }
    }
    // A drag carries the JSON coding as generic bytes, and a drop reads it back the same way;
    // bytes of another type, or that are not the coding, are refused.
    const VXTransferItem item = VXDraggableAccount{"abc"}.transferItem();
    EXPECT_EQ(item, (VXTransferItem{"application/octet-stream", R"({"id":"abc"})"}));
    const auto representation = VXDraggableAccount::transferRepresentation();
    EXPECT_EQ(representation.importItem(item)->id, "abc");
    EXPECT_FALSE(representation.importItem(VXTransferItem{"text/plain", R"({"id":"abc"})"}).ok());
    EXPECT_FALSE(representation.importItem(VXTransferItem{"application/octet-stream", "abc"}).ok());

    VXAuditToken a, b;
    b.rawToken[7] = 1;
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(vx_isEqualToAuditToken(a.rawToken, b.rawToken));
    EXPECT_TRUE(vx_isEqualToAuditToken(a.rawToken, a.rawToken));
}

namespace {

// Shows what its environment says of the menu-bar extra.
struct MenuBarExtraProbe {
    std::shared_ptr<std::vector<bool>> seen;
    outside::ui::Element body(outside::ui::Context& cx) const {
        seen->push_back(isMenuBarExtra(cx));
        return outside::ui::Text("probe");
    }
};

}  // namespace

TEST(VXZadoDiroverozIsMenuBarExtra, UnsetReadsTheDefaultOfTheMomentAndAHostSetsIt) {
    EXPECT_FALSE(VXZadoDiroverozIsMenuBarExtra::defaultValue);
    struct Case {
        const char* what;
        bool defaultValue;
        std::optional<bool> set;
        bool expected;
    };
    const Case cases[] = {
        {"nobody set it", false, std::nullopt, false},
        {"a host changed the default", true, std::nullopt, true},
        {"the menu-bar extra's host set it", false, true, true},
        {"set false under a changed default", true, false, false},
    };
    for (const auto& c : cases) {
        VXZadoDiroverozIsMenuBarExtra::defaultValue = c.defaultValue;
        auto seen = std::make_shared<std::vector<bool>>();
        outside::ui::Element probe(MenuBarExtraProbe{seen});
        outside::ui::Inspector ui(c.set ? setIsMenuBarExtra(probe, *c.set) : probe);
        ASSERT_FALSE(seen->empty()) << c.what;
        EXPECT_EQ(seen->back(), c.expected) << c.what;
        EXPECT_EQ(isMenuBarExtra(outside::ui::EnvironmentValues{}), c.defaultValue) << c.what;
    }
    VXZadoDiroverozIsMenuBarExtra::defaultValue = false;
}
