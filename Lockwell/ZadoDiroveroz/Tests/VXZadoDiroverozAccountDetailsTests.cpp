#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ctime>

#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozAccountDetailsView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

using P = VXZadoDiroverozPartialCredential;

VXAccount savedAccount(std::vector<std::string> sites, std::vector<std::string> additional, bool passkeyOnly = false) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "shop-1";
    f.user = "shopper";
    if (!passkeyOnly) f.password = "Shop-Pw-1";
    f.customTitle = "Shop";
    for (const auto& site : sites) f.protectionSpaces.push_back({site, 443, "https", ""});
    f.additionalSites = std::move(additional);
    f.lastModifiedDate = outside::Date{800000000};
    f.notesEntry = "gate code 12";
    f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP")};
    if (passkeyOnly) {
        f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{outside::Data{1, 2, 3}};
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"login.shop.example"};
        f.totpGenerators.clear();
    }
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

class ZadoDiroverozAccountDetailsTest : public ::testing::Test {
protected:
    void SetUp() override { Pasteboard::general().clearContents(); }
    // A copy's time-out is not left waiting for later tests.
    void TearDown() override {
        scheduler.advance(std::chrono::seconds(61));
        Pasteboard::general().clearContents();
    }
    Element details(const VXAccount& account, bool menuBar) {
        return setIsMenuBarExtra(Element(VXZadoDiroverozAccountDetailsView{
                                             !menuBar, account, [this](const P& c) { partials.push_back(c); }, environment.groupsStore(),
                                             std::nullopt})
                                     .environment(env::openURL, OpenURLAction{[this](const std::string& url) { opened.push_back(url); }})
                                     .environment(env::dismiss, DismissAction{[this] { ++dismissed; }}),
                                 menuBar);
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    LockwellMockEnvironment environment{0};
    VXDependencyStoreProxy::Scope scope{environment.storesProxy()};
    std::vector<P> partials;
    std::vector<std::string> opened;
    int dismissed = 0;
};

TEST_F(ZadoDiroverozAccountDetailsTest, InTheMenuBarExtraAClickOnAValueCopiesItAndThePasswordShowsOnlyWhileHovered) {
    Inspector ui(details(savedAccount({"shop.example"}, {}), true));
    EXPECT_TRUE(ui.byText("Shop"));
    EXPECT_FALSE(ui.byText("Shop-Pw-1")) << "bullets until the pointer rests on it";
    EXPECT_FALSE(ui.byId("ZadoDiroverozDetailsPassword").byKind(Kind::button)) << "no row fills here";

    auto hidden = ui.byId("ZadoDiroverozDetailsPasswordValueObscured");
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(hidden.hover(true));
    EXPECT_TRUE(ui.byText("Shop-Pw-1"));
    ASSERT_TRUE(ui.byId("ZadoDiroverozDetailsPasswordValue").hover(false));
    EXPECT_FALSE(ui.byText("Shop-Pw-1"));

    ASSERT_TRUE(ui.byId("ZadoDiroverozDetailsUserNameValue").tap());
    auto items = Pasteboard::general().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "shopper");
    EXPECT_TRUE(items[0].isSensitive);
    EXPECT_TRUE(ui.byId("CopiedConfirmation"));
    scheduler.advance(61s);
    EXPECT_TRUE(Pasteboard::general().items().empty()) << "a copy leaves the pasteboard after its time-out";
    EXPECT_TRUE(partials.empty());

    // The code counts down with a ring, and no countdown line.
    EXPECT_TRUE(ui.byId("ZadoDiroverozDetailsCode").byId("CodeCountdownRing"));
    EXPECT_FALSE(ui.byId("CodeCountdownText"));
}

TEST_F(ZadoDiroverozAccountDetailsTest, InThePopoverEachCredentialRowHandsItsValueOnAndTheCodeHasACountdownLine) {
    auto account = savedAccount({"shop.example"}, {});
    const std::string code = account.totpGenerator()->codeForDate(outside::dispatch::wallNow()).value_or("");
    Inspector ui(details(account, false));
    const struct {
        const char* row;
        P handed;
    } cases[] = {{"ZadoDiroverozDetailsUserName", P::username("shopper")},
                 {"ZadoDiroverozDetailsPassword", P::password("Shop-Pw-1")},
                 {"ZadoDiroverozDetailsCode", P::verificationCode(code)}};
    for (const auto& c : cases) {
        partials.clear();
        ASSERT_TRUE(ui.byId(c.row).byKind(Kind::button).press()) << c.row;
        ASSERT_EQ(partials.size(), 1u) << c.row;
        EXPECT_EQ(partials[0], c.handed) << c.row;
    }
    Pasteboard::general().clearContents();
    ui.byId("ZadoDiroverozDetailsUserNameValue").tap();
    EXPECT_TRUE(Pasteboard::general().items().empty()) << "a click on a value does not copy here";
    EXPECT_TRUE(ui.byId("CodeCountdownText"));
    EXPECT_FALSE(ui.byId("CodeCountdownRing"));
    EXPECT_TRUE(ui.byText("Notes"));
    EXPECT_FALSE(ui.byText("Shop-Pw-1"));

    // The menu's copy takes the code of the moment it is chosen.
    scheduler.advance(30s);
    ui.update();
    const std::string next = account.totpGenerator()->codeForDate(outside::dispatch::wallNow()).value_or("");
    auto menu = ui.byId("ZadoDiroverozDetailsCode").contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(Pasteboard::general().string(), next);
}

// A modification today reads in words; an old one as the short date (no time in either).
TEST_F(ZadoDiroverozAccountDetailsTest, TheLastModifiedLineSaysTodayInWordsAndAnOldDateShort) {
    const auto lastModifiedLine = [this](outside::Date date) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "dated-1";
        f.user = "ann";
        f.password = "pw";
        f.lastModifiedDate = date;
        Inspector ui(details(VXAccount(KRTSavedAccount::make(std::move(f))), true));
        for (const auto& text : ui.root().allByKind(Kind::text))
            if (text.text().rfind("Last modified ", 0) == 0) return text.text();
        return std::string();
    };
    const auto today = outside::Date::fromUnixSeconds(static_cast<double>(std::time(nullptr)));
    const auto old = outside::Date::fromUnixSeconds(946900800);  // early in January 2000
    EXPECT_EQ(lastModifiedLine(old), "Last modified " + VXDateFormatter::shortDateFormatter().format(old));
    const auto line = lastModifiedLine(today);
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line, "Last modified " + VXDateFormatter::shortDateFormatter().format(today)) << "today is said in words";
}

TEST_F(ZadoDiroverozAccountDetailsTest, TheWebsitesTitleCountsOnlyTheUserVisibleSites) {
    const struct {
        VXAccount account;
        const char* label;
    } cases[] = {{savedAccount({"shop.example"}, {"shop.example.net"}), "Website"},
                 {savedAccount({"shop.example", "store.example"}, {}), "Websites"},
                 {savedAccount({}, {"shop.example.net"}), "Websites"},
                 {savedAccount({"shop.example", "store.example"}, {}, true), "Website"}};
    for (const auto& c : cases) EXPECT_EQ(VXZadoDiroverozAccountDetailsView::websitesLabel(c.account), c.label);
}

TEST_F(ZadoDiroverozAccountDetailsTest, AWebsiteRowOfTheMenuBarExtraOpensTheSiteOverHTTPSAndClosesTheWindow) {
    Inspector ui(details(savedAccount({"shop.example"}, {"shop.example.net"}), true));
    for (const auto& button : ui.root().allByKind(Kind::button))
        if (button.text() == "Website") ASSERT_TRUE(button.press());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://shop.example/", "https://shop.example.net/"}));
    EXPECT_EQ(dismissed, 2);
}

// The site is the address's host as it stands; a site that forms no address opens nothing and
// leaves the window. Its text takes every line while the pointer rests on it.
TEST_F(ZadoDiroverozAccountDetailsTest, AWebsiteThatFormsNoAddressOpensNothingAndItsTextWrapsWhileHovered) {
    Inspector ui(details(savedAccount({"shop.example"}, {"shop example"}), true));
    for (const auto& button : ui.root().allByKind(Kind::button))
        if (button.text() == "Website") ASSERT_TRUE(button.press());
    EXPECT_EQ(opened, std::vector<std::string>{"https://shop.example/"});
    EXPECT_EQ(dismissed, 1);

    auto site = ui.byText("shop.example");
    EXPECT_EQ(site.lineLimit(), 1);
    ASSERT_TRUE(site.hover(true));
    EXPECT_EQ(ui.byText("shop.example").lineLimit(), INT_MAX);
}

}  // namespace
