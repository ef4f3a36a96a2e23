/*
 * Renders the account details view into an Inspector and checks it in its two hosts, the popover
 * and the menu-bar extra, by finding nodes by identifier and tapping, pressing or hovering them. A
 * test builds an account from fields and hands it to the fixture's details(); what the view does
 * comes back through recorded credentials, opened addresses and dismissals, or through the general
 * pasteboard. The pasteboard, the defaults, the group provider and the vendor account store are
 * reached through shared accessors, so a test that changes them has to put them back. Time-outs
 * are run by advancing the fixture's scheduler by hand. The last test renders the hover text
 * alone, without the fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <limits>
#include <cmath>
#include <ctime>

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXProgressView.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozAccountDetailsView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineContext.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozRows.h"
#include "Lockwell/Tests/Support/AdaptiveRows.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Inspector.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

using P = VXZadoDiroverozPartialCredential;

// Builds the account most tests share. Entries of sites become protection spaces (https, port
// 443), while additional goes into the separate list of additional sites; the websites title and
// the app icon depend on that difference. With passkeyOnly the account has a passkey but neither
// password nor code.
VXAccount savedAccount(std::vector<std::string> sites, std::vector<std::string> additional, bool passkeyOnly = false) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "shop-1";
    f.user = "shopper";
    if (!passkeyOnly) f.password = "Shop-Pw-1";
    f.customTitle = "Shop";
    for (const auto& site : sites) f.protectionSpaces.push_back({site, 443, "https", ""});
    f.additionalSites = std::move(additional);
    // The same value as the start date of the fixture's scheduler.
    f.lastModifiedDate = outside::Date{800000000};
    f.notesEntry = "gate code 12";
    // The result is dereferenced at once, so the key has to be one the generator accepts.
    f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP")};
    if (passkeyOnly) {
        f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"login.shop.example"};
        // Takes back the generator set above for the other accounts, so the passkey stands alone.
        f.totpGenerators.clear();
    }
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

// The fixture gives a test its own scheduler, mock stores and recorders. The lambdas made in
// details() capture the fixture, so an Inspector must not outlive the test that made it.
class ZadoDiroverozAccountDetailsTest : public ::testing::Test {
protected:
    // The general pasteboard is shared between tests; a leftover item would upset the checks on
    // its item count and on its being empty.
    void SetUp() override { Pasteboard::general().clearContents(); }
    // A copy's time-out is not left waiting for later tests.
    void TearDown() override {
        // One second past a minute is enough for a copy to expire, as the first test shows with
        // the same step. The clear that follows also removes items that carry no time-out.
        scheduler.advance(std::chrono::seconds(61));
        Pasteboard::general().clearContents();
    }
    // Wraps the view for one host. The flag is used twice and has to agree: negated as the view's
    // first argument, and as it is in the environment value around the view. The callbacks only
    // record: handed-on credentials in partials, addresses in opened, and a count in dismissed, so
    // no real window or browser is involved.
    Element details(const VXAccount& account, bool menuBar) {
        return setIsMenuBarExtra(Element(VXZadoDiroverozAccountDetailsView{
                                             !menuBar, account, [this](const P& c) { partials.push_back(c); }, environment.groupsStore(),
                                             std::nullopt})
                                     .environment(env::openURL, OpenURLAction{[this](const std::string& url) { opened.push_back(url); }})
                                     .environment(env::dismiss, DismissAction{[this] { ++dismissed; }}),
                                 menuBar);
    }

    // Members are built in this order and destroyed in reverse. The scheduler therefore exists
    // before the stores are made and is still there when they go.
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    LockwellMockEnvironment environment{0};
    // Takes its proxy from environment, so it has to be declared after it; it is also destroyed
    // first, while the stores it refers to still exist.
    VXDependencyStoreProxy::Scope scope{environment.storesProxy()};
    std::vector<P> partials;
    std::vector<std::string> opened;
    int dismissed = 0;
};

TEST_F(ZadoDiroverozAccountDetailsTest, InTheMenuBarExtraAClickOnAValueCopiesItAndThePasswordShowsOnlyWhileHovered) {
    // One site, a password and a code: enough to bring up the user name, password and code rows in
    // a single view.
    Inspector ui(details(savedAccount({"shop.example"}, {}), true));
    EXPECT_TRUE(ui.byText("Shop"));
    EXPECT_FALSE(ui.byText("Shop-Pw-1")) << "bullets until the pointer rests on it";
    EXPECT_FALSE(ui.byId("ZadoDiroverozDetailsPassword").byKind(Kind::button)) << "no row fills here";

    // The password is the shared password text, followed over the area its hidden bullets size.
    auto area = ui.byId("ZadoDiroverozDetailsPasswordValue").byId("PasswordText");
    ASSERT_TRUE(area);
    // Hovering has to reach the text inside the value, not just the row, for the password to be
    // revealed.
    ASSERT_TRUE(area.hover(true));
    EXPECT_TRUE(ui.byText("Shop-Pw-1"));
    // The node is looked up again from the root instead of reusing area, so the second hover acts
    // on the tree as it stands after the first one.
    ASSERT_TRUE(ui.byId("ZadoDiroverozDetailsPasswordValue").byId("PasswordText").hover(false));
    EXPECT_FALSE(ui.byText("Shop-Pw-1"));

    // Tapping the value copies it in this host. Exactly one item may result, and it is marked
    // sensitive even though it is the user name and not the password.
    ASSERT_TRUE(ui.byId("ZadoDiroverozDetailsUserNameValue").tap());
    auto items = Pasteboard::general().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "shopper");
    EXPECT_TRUE(items[0].isSensitive);
    EXPECT_TRUE(ui.byId("OneClickCopyFeedback"));
    scheduler.advance(61s);
    EXPECT_TRUE(Pasteboard::general().items().empty()) << "a copy leaves the pasteboard after its time-out";
    // Neither the hover nor the click handed a credential to the callback; in the menu-bar extra a
    // value only goes to the pasteboard.
    EXPECT_TRUE(partials.empty());

    // The code counts down with a ring, and no countdown line.
    EXPECT_TRUE(ui.byId("VerificationCodeField").byId("CodeCountdownRing"));
    EXPECT_TRUE(ui.byId("VerificationCodeField").byType<VXProgressView<>>()) << "the shared ring";
    EXPECT_FALSE(ui.byId("CodeCountdownText"));
}

TEST_F(ZadoDiroverozAccountDetailsTest, InThePopoverEachCredentialRowHandsItsValueOnAndTheCodeHasACountdownLine) {
    auto account = savedAccount({"shop.example"}, {});
    // Computed before the view is built, and the scheduler is not advanced until the presses are
    // done, so this code and the one handed on should belong to the same period.
    const std::string code = account.totpGenerator()->codeForDate(outside::dispatch::wallNow()).value_or("");
    Inspector ui(details(account, false));
    // Pairs a row's identifier with the credential its button must pass to the callback. The
    // comparison is on the whole partial credential, so a right value of the wrong kind fails too.
    const struct {
        const char* row;
        P handed;
    } cases[] = {{"ZadoDiroverozDetailsUserName", P::username("shopper")},
                 {"ZadoDiroverozDetailsPassword", P::password("Shop-Pw-1")},
                 {"VerificationCodeField", P::verificationCode(code)}};
    for (const auto& c : cases) {
        // Emptied before each press, so a size of 1 below means that this press handed on exactly
        // one credential.
        partials.clear();
        ASSERT_TRUE(ui.byId(c.row).byKind(Kind::button).press()) << c.row;
        ASSERT_EQ(partials.size(), 1u) << c.row;
        EXPECT_EQ(partials[0], c.handed) << c.row;
    }
    // Starting from an empty pasteboard is what lets the check after the tap prove that nothing
    // was copied.
    Pasteboard::general().clearContents();
    // The tap's own result is not asserted, because only its effect counts here: whether or not
    // the value takes the tap, the pasteboard must stay empty.
    ui.byId("ZadoDiroverozDetailsUserNameValue").tap();
    EXPECT_TRUE(Pasteboard::general().items().empty()) << "a click on a value does not copy here";
    EXPECT_TRUE(ui.byId("CodeCountdownText"));
    EXPECT_FALSE(ui.byId("CodeCountdownRing"));
    EXPECT_TRUE(ui.byText("Notes"));
    EXPECT_FALSE(ui.byText("Shop-Pw-1"));

    // The menu's copy takes the code of the moment it is chosen.
    scheduler.advance(30s);
    // Lets the view take in the advanced time before its menu is opened.
    ui.update();
    // Computed afresh after 30 seconds, the usual period of a time-based code, so a menu that had
    // kept the code from when the view was built would copy the earlier one.
    const std::string next = account.totpGenerator()->codeForDate(outside::dispatch::wallNow()).value_or("");
    auto menu = ui.byId("VerificationCodeField").contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(Pasteboard::general().string(), next);
}

// The user name is the shared hover multi-line text; the code and its ring are one privacy
// sensitive stack that copies on a click in the menu-bar extra; the popover's countdown line
// is the code generator's own text.
TEST_F(ZadoDiroverozAccountDetailsTest, TheCodeStackIsPrivacySensitiveAndCopiesAsAWhole) {
    auto account = savedAccount({"shop.example"}, {});
    {
        // The menu-bar view lives in a block of its own, so it is gone before the popover for the
        // same account is built.
        Inspector ui(details(account, true));
        EXPECT_TRUE(ui.byId("ZadoDiroverozDetailsUserName").byType<VXZadoDiroverozHoverMultilineText>());
        auto field = ui.byId("VerificationCodeField");
        ASSERT_TRUE(field.byType<VXPrivacySensitive>());
        EXPECT_TRUE(field.byType<VXPrivacySensitive>().byId("CodeCountdownRing")) << "the ring is part of the sensitive stack";
        // The tap lands on the ring, not on the digits, which shows that the copy action belongs
        // to the whole stack.
        ASSERT_TRUE(field.byId("CodeCountdownRing").tap());
        EXPECT_EQ(Pasteboard::general().string(), account.totpGenerator()->codeForDate(outside::dispatch::wallNow()).value_or(""));
        EXPECT_TRUE(Pasteboard::general().items()[0].isSensitive);
    }
    Inspector ui(details(account, false));
    // The expected line is built from the generator's own countdown function for the seconds left
    // now, so the test does not fix the wording. It does need the view and this tick to fall on
    // the same second.
    const auto tick = VXVerificationCodeTimelineContext::make(*account.totpGenerator(), outside::dispatch::wallNow());
    EXPECT_EQ(ui.byId("CodeCountdownText").text(), KRTTOTPGenerator::countdownStringForSecondsRemaining(tick.secondsRemaining));
    EXPECT_TRUE(ui.byId("VerificationCodeField").byType<VXPrivacySensitive>());
}

// A modification today reads in words; an old one as the short date (no time in either).
TEST_F(ZadoDiroverozAccountDetailsTest, TheLastModifiedLineSaysTodayInWordsAndAnOldDateShort) {
    // Builds a fresh account and view per call and returns the first text that starts with "Last
    // modified ", or an empty string if there is none. Because the view is new each time, a call
    // picks up the default set just before it.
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
    using Style = VXDateFormatter::Style;
    // Read from the system clock and not from the scheduler's fixed start date, so that it really
    // is the current day.
    const auto today = outside::Date::fromUnixSeconds(static_cast<double>(std::time(nullptr)));
    const auto old = outside::Date::fromUnixSeconds(946900800);  // early in January 2000
    for (const bool vitrelle : {false, true}) {
        SCOPED_TRACE(vitrelle ? "Vitrelle" : "earlier design");
        // Has to be set before the calls to lastModifiedLine, which build the view.
        vx_defaults()->setBool(vitrelle, "KRTVitrelleEnabled");
        // A separate formatter that gives plain dates: no time, no words for near dates. It uses
        // the medium style with the default on and the short style with it off. An old date must
        // match it, while today's must differ from it.
        const VXDateFormatter plain(vitrelle ? Style::medium : Style::shortStyle, Style::none, false);
        EXPECT_EQ(lastModifiedLine(old), "Last modified " + plain.format(old));
        const auto line = lastModifiedLine(today);
        // An empty line would also differ from the plain date, so the check below means something
        // only once a line is known to exist.
        ASSERT_FALSE(line.empty());
        EXPECT_NE(line, "Last modified " + plain.format(today)) << "today is said in words";
        // The library's shared formatter made the line, and keeps the words for near dates on.
        auto& shared = VXDateFormatter::sharedDateFormatter();
        EXPECT_TRUE(shared.doesRelativeDateFormatting());
        EXPECT_EQ(line, "Last modified " + shared.format(today));
    }
    // The default outlives the test, so it is removed to give later tests the unset state.
    vx_defaults()->removeObject("KRTVitrelleEnabled");
}

TEST_F(ZadoDiroverozAccountDetailsTest, TheWebsitesTitleCountsOnlyTheUserVisibleSites) {
    // The singular fits exactly one counted site, and additional sites do not count. So
    // shop.example with an additional shop.example.net counts one and reads "Website", two
    // protection spaces read "Websites", and an additional site alone counts zero, which takes the
    // plural as well. The passkey-only account reads "Website" although it has two protection
    // spaces.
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
    // One protection space and one additional site: both get a row that can be pressed, though the
    // additional one does not count towards the title.
    Inspector ui(details(savedAccount({"shop.example"}, {"shop.example.net"}), true));
    for (const auto& button : ui.root().allByKind(Kind::button))
        if (button.text() == "Website") ASSERT_TRUE(button.press());
    // The order is that of the rows, protection space before additional site. A bare host gains
    // the https scheme and a closing slash, and the two presses dismiss twice.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://shop.example/", "https://shop.example.net/"}));
    EXPECT_EQ(dismissed, 2);
}

// The site is the address's host as it stands; a site that forms no address opens nothing and
// leaves the window. Its text takes every line while the pointer rests on it.
TEST_F(ZadoDiroverozAccountDetailsTest, AWebsiteThatFormsNoAddressOpensNothingAndItsTextWrapsWhileHovered) {
    // The space in the second site keeps it from forming an address. Both rows are still pressed
    // below, yet one address is opened and one dismissal counted.
    Inspector ui(details(savedAccount({"shop.example"}, {"shop example"}), true));
    for (const auto& button : ui.root().allByKind(Kind::button))
        if (button.text() == "Website") ASSERT_TRUE(button.press());
    EXPECT_EQ(opened, std::vector<std::string>{"https://shop.example/"});
    EXPECT_EQ(dismissed, 1);

    // Both texts are in the same view, so hovering one while reading the other shows that the
    // expanded state is held per text.
    auto site = ui.byText("shop.example");
    EXPECT_EQ(site.lineLimit(), 1);
    EXPECT_EQ(site.style("hyphenation"), outside::ui::AnyTag(false)) << "a host is never broken with a hyphen";
    EXPECT_EQ(site.style("hyphenationFactor"), outside::ui::AnyTag(0.0));
    ASSERT_TRUE(site.hover(true));
    EXPECT_EQ(ui.byText("shop.example").lineLimit(), std::numeric_limits<std::int64_t>::max()) << "no limit in effect";
    EXPECT_EQ(ui.byText("shop example").lineLimit(), 1) << "each text expands on its own";
    ASSERT_TRUE(ui.byText("shop.example").hover(false));
    EXPECT_EQ(ui.byText("shop.example").lineLimit(), 1) << "leaving shows one line again";

    // The row is a labelled row: the plain label "Website", the site and the browser symbol as
    // its value; only the site changes under the pointer.
    NodeRef row = ui.byId("ZadoDiroverozDetailsWebsite").byKind(Kind::labeledContent);
    ASSERT_TRUE(row.exists());
    EXPECT_TRUE(row.byText("Website").exists());
    EXPECT_TRUE(row.byText("shop.example").exists());
    // Read before the hover and compared after it, so the check does not depend on what the
    // label's limit is.
    const auto labelLines = ui.byText("Website").lineLimit();
    ui.byText("Website").hover(true);
    EXPECT_EQ(ui.byText("Website").lineLimit(), labelLines) << "the label is not a hover text";
}

// What one account of the popover is made of: its credentials, a code, a group and the member
// who shared it.
struct SlotAccount {
    // The order matters: the case tables fill these by position, so {true, false, true} means a
    // password, no passkey and a code. Left alone, the defaults give an account with only a
    // password.
    bool password = true, passkey = false, code = false;
    std::optional<std::string> group = std::nullopt;
};
// Turns the description into an account with just those parts. No sites, notes or modification
// date are set, so the sections that appear come from the credentials and the group.
VXAccount slotAccount(const SlotAccount& a) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "slot-1";
    f.user = "shopper";
    f.customTitle = "Shop";
    if (a.password) f.password = "Shop-Pw-1";
    if (a.passkey) {
        f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"login.shop.example"};
    }
    if (a.code) f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP")};
    // Group and contributor are set together; the expected Contributor row rests on both being
    // present.
    if (a.group) {
        f.sharedGroupID = KRTSavedAccount::GroupID{*a.group};
        f.originalContributorParticipantID = "participant-2";
    }
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

// "Ann Owner" signed in as the vendor account, in a home of its own, for as long as it lives.
struct OwnerVendorAccount {
    outside::testing::TemporaryDirectory home;
    // A constructor cannot use the fatal assertions, so the outcome is kept here and the test
    // asserts it before going on.
    bool ok = false;
    OwnerVendorAccount() {
        // The override comes first, so that the account is stored under the temporary home and not
        // in the real one.
        outside::xdg::setHomeOverrideForTesting(home.path());
        ok = outside::vendoraccounts::VendorAccountStore::defaultStore()
                 ->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alt-1", "Ann Owner", "ann@owner.example"})
                 .ok();
    }
    // Undoes the constructor in reverse: the account is removed while the override still points to
    // the temporary home, then the override is lifted. The directory itself goes last, as a member
    // destroyed after this body.
    ~OwnerVendorAccount() {
        (void)outside::vendoraccounts::VendorAccountStore::defaultStore()->setPrimaryAccount(std::nullopt);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
};

// The rows of each section of the details, by their identifiers without the common prefix.
void collectDetailRows(const NodeRef& node, std::vector<std::string>& out) {
    const std::string prefix = "ZadoDiroverozDetails";
    const auto& id = node.identifier();
    // Handled on its own because this identifier lacks the common prefix and would otherwise not
    // be listed.
    if (id == "VerificationCodeField") {
        out.push_back("Code");
        return;
    }
    // "ZadoDiroverozDetailsPassword" is listed as "Password". "ZadoDiroverozDetailsPasswordValue"
    // has the prefix but is the value inside a row, so it is not listed. The return after a match
    // stops the descent, so nothing nested in a row is taken for a row of its own.
    if (id.rfind(prefix, 0) == 0 && id.find("Value") == std::string::npos) {
        out.push_back(id.substr(prefix.size()));
        return;
    }
    // Reached only for nodes that are not rows themselves, so layout containers of any depth are
    // looked through in document order.
    for (const auto& child : node.children()) collectDetailRows(child, out);
}
// Gives one inner list per section, in view order. A section without a known row still adds an
// empty list, so an unexpected section makes the comparison fail.
std::vector<std::vector<std::string>> sectionRows(Inspector& ui) {
    std::vector<std::vector<std::string>> out;
    for (const auto& section : ui.byId("ZadoDiroverozAccountDetails").allByKind(Kind::section)) {
        out.emplace_back();
        for (const auto& child : section.children()) collectDetailRows(child, out.back());
    }
    return out;
}

// The popover's sections in their order, by the account's credentials: the main section, the
// code of a password alone, the password and code of an account with a passkey too, then its
// passkey. A shared account names its contributor even while the store does not know the group,
// and its group above the contributor once the store publishes it.
TEST_F(ZadoDiroverozAccountDetailsTest, InThePopoverTheSectionsFollowTheAccountsCredentials) {
    using Rows = std::vector<std::vector<std::string>>;
    // The password decides where the code goes. Alone, it stays in the main section and the code
    // gets a section of its own; with a passkey beside it, password and code move together into a
    // second section. A passkey without a password stays in the main section, and its code is not
    // shown at all.
    const struct Case {
        const char* name;
        SlotAccount account;
        Rows sections;
    } cases[] = {
        {"a password with a code", {true, false, true}, {{"Header", "UserName", "Password"}, {"Code"}}},
        {"a password without a code", {true, false, false}, {{"Header", "UserName", "Password"}}},
        {"a passkey alone, with a code", {false, true, true}, {{"Header", "UserName", "Passkey"}}},
        {"both", {true, true, true}, {{"Header", "UserName"}, {"Password", "Code"}, {"Passkey"}}},
        {"both, without a code", {true, true, false}, {{"Header", "UserName"}, {"Password"}, {"Passkey"}}},
        {"shared in a group the store does not know", {true, false, false, "family"}, {{"Header", "UserName", "Password", "Contributor"}}},
    };
    for (const auto& c : cases) {
        Inspector ui(details(slotAccount(c.account), false));
        EXPECT_EQ(sectionRows(ui), c.sections) << c.name;
    }

    // The view is built before the group is published, so the rows checked below come from an
    // update of an existing view and not from a first build.
    Inspector ui(details(slotAccount({true, false, false, "family"}), false));
    // Uses the same group identifier as the account; that match is what lets the store supply the
    // name "Family".
    environment.groupsStore()->groups.set({VXSharingGroup{KRTSavedAccount::GroupID{"family"}, "Family", ""}});
    ui.update();
    EXPECT_EQ(sectionRows(ui), (Rows{{"Header", "UserName", "Password", "Group", "Contributor"}}));
    EXPECT_TRUE(ui.byId("ZadoDiroverozDetailsGroup").byText("Family"));
}

// The user's own account of a group names its contributor too: the user, marked as such;
// another member's names that member. The menu-bar extra names none.
TEST_F(ZadoDiroverozAccountDetailsTest, AnAccountOfAGroupNamesItsContributorTheUsersOwnIncluded) {
    using P = KRTOngoingSharingGroupParticipant;
    // The provider is shared, so the groups and the user's identifier set here are cleared again
    // at the end of the test.
    const auto& provider = KRTOngoingSharingGroupProvider::sharedProvider();
    // Only the second participant carries a participant identifier, the one the second case names
    // as its contributor.
    provider->setCachedGroups({{"family", "Family", {P{"ann@owner.example", 1, 0, std::nullopt, true}, P{"bo@member.example", 0, 0, "participant-2"}}}});
    provider->setCurrentUserParticipantID("participant-me");
    // No contributor stands for an account the user added; otherwise the value is the participant
    // identifier to look up in the group.
    const auto account = [](std::optional<std::string> contributor) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "shared-1";
        f.user = "shopper";
        f.password = "Shop-Pw-1";
        f.sharedGroupID = KRTSavedAccount::GroupID{"family"};
        f.originalContributorParticipantID = std::move(contributor);
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    };
    const struct Case {
        const char* name;
        std::optional<std::string> contributor;
        // Only the end of the shown name is compared. For the user's own account that is the "
        // (You)" mark, whatever name stands before it.
        const char* shownSuffix;
    } cases[] = {{"the user's own", std::nullopt, " (You)"}, {"another member's", "participant-2", "bo@member.example"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector popover(details(account(c.contributor), false));
        const auto row = popover.byId("ZadoDiroverozDetailsContributor");
        ASSERT_TRUE(row);
        EXPECT_TRUE(row.byText("Contributed By"));
        // Gathers the row's texts apart from its label. Requiring exactly one makes sure that a
        // single contributor is named.
        std::vector<std::string> names;
        for (const auto& text : row.allByKind(Kind::text))
            if (text.text() != "Contributed By") names.push_back(text.text());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].ends_with(c.shownSuffix)) << names[0];
        Inspector menuBar(details(account(c.contributor), true));
        EXPECT_FALSE(menuBar.byId("ZadoDiroverozDetailsContributor"));
    }
    // Returns the shared provider to no groups and no current user for the tests that follow.
    provider->setCachedGroups({});
    provider->setCurrentUserParticipantID(std::nullopt);
}

// The header's icon is the icon of an app the account signs in to, as in the accounts list.
TEST_F(ZadoDiroverozAccountDetailsTest, TheHeadersIconIsTheIconOfTheAccountsApp) {
    // Reads the icon's app identifier out of the rendered header. The node is found by type first,
    // and that is what makes the static_cast to the matching view box valid.
    const auto iconOf = [this](const VXAccount& account) {
        Inspector ui(details(account, true));
        auto icon = ui.byId("ZadoDiroverozDetailsHeader").byType<VXAccountIcon>().shared();
        EXPECT_TRUE(icon && icon->element && icon->element->view);
        return static_cast<const ViewBoxOf<VXAccountIcon>&>(*icon->element->view).view().clientAppBundleIdentifier;
    };
    EXPECT_EQ(iconOf(savedAccount({"shop.example"}, {"app://com.example.shop?name=Shop", "app://com.example.other"})), "com.example.shop");
    // An additional site that is a plain host names no app, so the icon has no identifier.
    EXPECT_EQ(iconOf(savedAccount({"shop.example"}, {"shop.example.net"})), std::nullopt);
    VXAccount::MockData mock;
    mock.customTitle = "Demo";
    mock.password = "pw";
    EXPECT_EQ(iconOf(VXAccount(mock)), std::nullopt);
}

// An account of the sign-in service: the app's private address rather than the owner's, the
// owner's display name copied by a click and the full name by the menu, and the shared badge
// of a group.
TEST_F(ZadoDiroverozAccountDetailsTest, ASignInServiceAccountPrefersThePrivateAddressAndItsMenuCopiesTheFullName) {
    // Made before any view, since the owner's name and address expected below come from this
    // signed-in account.
    OwnerVendorAccount owner;
    ASSERT_TRUE(owner.ok);
    // The account has a sign-in record but no user name or password. The optional address decides
    // which e-mail row appears; the optional group adds a contributor who is not the owner.
    const auto signIn = [](std::optional<std::string> privateEmail, std::optional<std::string> group) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "siwz-1";
        f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Mail", std::move(privateEmail)};
        if (group) {
            f.sharedGroupID = KRTSavedAccount::GroupID{*group};
            f.originalContributorParticipantID = "participant-2";
        }
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    };
    const struct Case {
        const char* name;
        std::optional<std::string> privateEmail;
        const char* emailRow;
        std::string email;
    } cases[] = {{"a private address", "relay@private.example", "ZadoDiroverozSignInPrivateEmail", "relay@private.example"},
                 {"no private address", std::nullopt, "ZadoDiroverozSignInPrimaryEmail", "ann@owner.example"}};
    for (const auto& c : cases) {
        Inspector ui(details(signIn(c.privateEmail, std::nullopt), true));
        EXPECT_TRUE(ui.byId(c.emailRow).byText(c.email)) << c.name;
        // Looks for the address that must be absent: the owner's when there is a private one,
        // otherwise the private one of the other case.
        EXPECT_FALSE(ui.byText(c.privateEmail ? "ann@owner.example" : "relay@private.example")) << c.name;
        EXPECT_FALSE(ui.byId("ZadoDiroverozSignInHeader").byId("SharedAccountBadge")) << c.name;
        // What stands in the e-mail row takes the plain button style; the account row sets none.
        EXPECT_EQ(ui.byId(std::string(c.emailRow) + "Value").style("buttonStyle"), AnyTag(std::string("plain"))) << c.name;
        EXPECT_TRUE(ui.byId("ZadoDiroverozSignInAccountValue").style("buttonStyle").empty()) << c.name;
    }

    const auto shared = signIn(std::nullopt, "family");
    const auto displayName = shared.signInWithZanticAccount()->accountOwnerDisplayName;
    ASSERT_TRUE(displayName);
    // The two copies below can be told apart only if the display name differs from the owner's
    // full name, so this is asserted first.
    ASSERT_NE(*displayName, "Ann Owner") << "a shared account names its contributor";
    Inspector ui(details(shared, true));
    EXPECT_TRUE(ui.byId("ZadoDiroverozSignInHeader").byId("SharedAccountBadge"));
    ASSERT_TRUE(ui.byId("ZadoDiroverozSignInAccountValue").tap());
    EXPECT_EQ(Pasteboard::general().string(), *displayName);
    // The context menu hangs on the row, while the click is taken by the value inside it.
    auto menu = ui.byId("ZadoDiroverozSignInAccount").contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(Pasteboard::general().string(), "Ann Owner");

}

// The "Passkey" row tells when the passkey was made, as the short date; without a date it is
// the label alone.
TEST_F(ZadoDiroverozAccountDetailsTest, ThePasskeyRowTellsWhenThePasskeyWasMade) {
    const auto old = outside::Date::fromUnixSeconds(946900800);  // early in January 2000
    // Runs once with the date and once without, so the same lookup has to succeed the first time
    // and fail the second.
    for (const auto& created : {std::optional<outside::Date>(old), std::optional<outside::Date>()}) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "passkey-1";
        f.user = "shopper";
        f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"login.shop.example"};
        f.creationDateForPasskey = created;
        for (const bool menuBar : {true, false}) {
            // A copy of the fields is passed on, because f is needed again for the other host.
            Inspector ui(details(VXAccount(KRTSavedAccount::make(KRTSavedAccount::Fields(f))), menuBar));
            auto row = ui.byId("ZadoDiroverozDetailsPasskey");
            ASSERT_TRUE(row.byText("Passkey")) << menuBar;
            // Built from the fixed date in both rounds; without a creation date this line must be
            // missing while the label stays.
            const std::string line = "Created " + VXDateFormatter::sharedDateFormatter().format(old);
            EXPECT_EQ(bool(row.byText(line)), created.has_value()) << menuBar;
        }
    }
}

}  // namespace

// The labelled rows stand side by side with the label on one line, and stack at accessibility
// sizes. The credential rows are centred in the menu-bar extra and on the first text baseline in
// the popover; the sign-in service's rows are on the first baseline in both.
TEST_F(ZadoDiroverozAccountDetailsTest, LabelledRowsAlignByHostAndStackAtAccessibilitySizes) {
    // The sign-in rows need an owner account, so it is in place before either account is rendered.
    OwnerVendorAccount owner;
    ASSERT_TRUE(owner.ok);
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "siwz-1";
    f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Mail", std::string("relay@private.example")};
    const VXAccount signIn(KRTSavedAccount::make(std::move(f)));
    const VXAccount credentials = savedAccount({"shop.example"}, {});
    // A label is held to one line side by side and freed (INT_MAX) when stacked. The alignment
    // given for stacked cases is not compared.
    const struct Case {
        bool signInRows;
        bool menuBar;
        DynamicTypeSize size;
        bool stacked;
        VerticalAlignment alignment;
        std::optional<int> labelLines;
    } cases[] = {
        {false, true, DynamicTypeSize::large, false, VerticalAlignment::center, 1},
        {false, false, DynamicTypeSize::large, false, VerticalAlignment::firstTextBaseline, 1},
        {false, true, DynamicTypeSize::accessibility2, true, VerticalAlignment::center, INT_MAX},
        {true, true, DynamicTypeSize::large, false, VerticalAlignment::firstTextBaseline, 1},
        {true, false, DynamicTypeSize::large, false, VerticalAlignment::firstTextBaseline, 1},
        {true, false, DynamicTypeSize::accessibility2, true, VerticalAlignment::center, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signInRows ? "sign-in " : "credentials ") + (c.menuBar ? "menu bar " : "popover ") +
                     std::to_string(static_cast<int>(c.size)));
        Inspector ui(details(c.signInRows ? signIn : credentials, c.menuBar).environment(env::dynamicTypeSize, c.size));
        // The two rows to examine, with the label that must lead each one; which pair is used
        // depends on the kind of account.
        const std::pair<const char*, const char*> rows[] = {
            {c.signInRows ? "ZadoDiroverozSignInAccount" : "ZadoDiroverozDetailsUserName", c.signInRows ? "Zantic Account" : "User Name"},
            {c.signInRows ? "ZadoDiroverozSignInPrivateEmail" : "ZadoDiroverozDetailsPassword", c.signInRows ? "Email" : "Password"}};
        for (const auto& [row, label] : rows) {
            SCOPED_TRACE(row);
            NodeRef found;
            // A row may hold several horizontal stacks. The one wanted is the first with at least
            // two children whose first child contains the label, so a stack that wraps a single
            // child is passed over.
            for (const auto& stack : ui.byId(row).allByKind(Kind::hstack)) {
                const auto parts = stack.children();
                if (parts.size() >= 2 && parts.front().byText(label)) {
                    found = stack;
                    break;
                }
            }
            // Stops before found is dereferenced, and prints the tree to show what was there
            // instead.
            ASSERT_TRUE(found) << ui.dump();
            EXPECT_EQ(found.children().front().lineLimit(), c.labelLines);
            // The node is found as a horizontal stack in both layouts, so its kind alone does not
            // tell them apart; the helper does.
            EXPECT_EQ(lockwell::testing::isStackedRow(found), c.stacked);
            if (!c.stacked) EXPECT_EQ(found->element->alignment.vertical, c.alignment);
        }
        // The credentials account has a code generator and the sign-in account has none, which
        // also confirms that the intended account was rendered.
        EXPECT_EQ(static_cast<bool>(ui.byId("VerificationCodeField")), !c.signInRows);
    }
}

// A compact row's text shows one line until the pointer rests on it, then all of its lines;
// each text expands on its own, and no word is ever hyphenated.
TEST(ZadoDiroverozHoverMultilineText, OneLineUntilHoveredEachTextOnItsOwnNeverHyphenated) {
    // Two hover texts side by side in one tree, so that hovering one could affect the other if
    // they shared their state.
    Inspector ui(HStack({vxZadoDiroverozHoverMultilineText(Text(std::string("a long user name")).accessibilityIdentifier("First")),
                         vxZadoDiroverozHoverMultilineText(Text(std::string("a long value")).accessibilityIdentifier("Second"))}));
    // Looks the node up on each call, so a step reads the tree as it is after the hover and not an
    // earlier node.
    auto first = [&ui] { return ui.byId("First"); };
    auto second = [&ui] { return ui.byId("Second"); };
    struct Step {
        const char* name;
        std::function<void()> act;
        std::optional<std::int64_t> first, second;
    };
    // The steps build on each other in one Inspector: the third only means something after the
    // second has expanded the first text. The second text is never hovered and stays at 1
    // throughout.
    const Step steps[] = {
        {"as made", [] {}, 1, 1},
        {"the pointer rests on the first", [&] { ASSERT_TRUE(first().hover(true)); }, VXZadoDiroverozHoverMultilineText::expandedLineLimit, 1},
        {"the pointer leaves it", [&] { ASSERT_TRUE(first().hover(false)); }, 1, 1},
    };
    for (const auto& step : steps) {
        // A failed assertion inside act returns from that lambda only, so the checks below still
        // run and report the step by name.
        step.act();
        EXPECT_EQ(first().lineLimit(), step.first) << step.name;
        EXPECT_EQ(second().lineLimit(), step.second) << step.name;
        // Both texts are checked at every step, so the ban on hyphens is shown to hold for one
        // line and for the expanded text alike.
        for (const auto& text : {first(), second()}) {
            EXPECT_EQ(text.style("hyphenation"), AnyTag(false)) << step.name;
            EXPECT_EQ(text.style("hyphenationFactor"), AnyTag(0.0)) << step.name;
        }
    }
}
