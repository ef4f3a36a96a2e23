// The debug section of an account's details: which sections show for which accounts, the
// change-password address row, and the override and refresh actions over a real store and the
// website metadata entries under the private home.
#include <gtest/gtest.h>

#include <algorithm>

#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsAutomaticChange.h"
#include "Lockwell/Diagnostics/Tests/DebugViewsTest.h"
#include "Lockwell/Diagnostics/VXDebugAccountDetails.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Gives nullopt for text that does not parse, so the result can be compared directly with the
// optional addresses the code under test returns.
std::optional<outside::URL> url(const char* text) { return outside::URL::parse(text); }

// Looks through the buttons of the whole tree, not just the alert's, and presses the first with
// this title. False means that no button had the title or that the press did not take effect, so
// callers assert on it.
bool pressAlertButton(Inspector& ui, const std::string& title) {
    for (const NodeRef& button : ui.root().allByKind(Kind::button))
        if (button.text() == title) return button.press();
    return false;
}

// The sections whatever the install, for tests.
struct ShownDebugAccountDetails {
    VXDebugAccountDetails details;
    // Calls content directly instead of the details' own body, so a condition checked in body does
    // not hide the sections. The test of the hidden debug menu leaves this wrapper out for that
    // reason.
    Element body(Context& cx) const { return details.content(cx); }
};

// A saved account whose site is the loopback server's: the refresh probes it there.
VXAccount loopbackAccount(const std::string& user, const outside::testing::LoopbackHTTPServer& server) {
    // The record is built in the usual way and then pointed at the server: plain http, and the
    // port the server got. The first protection space is changed in place, so the record must have
    // at least one. The account's well-known address follows from these fields, which is how the
    // request reaches the server.
    KRTSavedAccount::Fields fields = lockwell::testing::savedAccountRecord(user, "127.0.0.1").savedAccount()->fields();
    fields.protectionSpaces.front().protocol = "http";
    fields.protectionSpaces.front().port = server.port();
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// Either passkey part may be left out, so a test can make an account with half a passkey. The
// password and domains are fixed, since the tests vary only the passkey.
VXAccount mockAccount(std::optional<std::string> credentialID, std::optional<std::string> userHandle) {
    VXAccount::MockData data;
    data.user = "demo";
    data.password = "demo-pw";
    data.userVisibleDomain = "demo.example";
    data.highLevelDomain = "demo.example";
    if (credentialID) data.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data(credentialID->begin(), credentialID->end()));
    data.passkeyUserHandle = std::move(userHandle);
    return VXAccount(std::move(data));
}

// Adds the website metadata store and the state that the details edit through bindings. The tests
// can therefore check two places separately: the fixture's members, which the bindings write, and
// the stored entry, which outlives a view.
class DebugAccountDetailsTest : public DebugViewsTest {
protected:
    // The store the views find: the one in the private home's default directory.
    void SetUp() override {
        // The base goes first because it sets up the private home, and the metadata store must not
        // be opened before that.
        DebugViewsTest::SetUp();
        metadata = KRTPasswordManagerWebsiteMetadataEntry::store(false);
    }

    VXDebugAccountDetails details(VXAccount account) {
        // The bindings capture the fixture and read and write its members directly, so the details
        // made here must not be used after the test has ended.
        return VXDebugAccountDetails{.account = std::move(account),
                                     .accountStore = accounts,
                                     .hasReliableChangePasswordURL = Binding<bool>([this] { return reliable; }, [this](bool on) { reliable = on; }),
                                     .debugChangePasswordURL = Binding<std::optional<outside::URL>>(
                                         [this] { return overridden; }, [this](std::optional<outside::URL> u) { overridden = std::move(u); })};
    }
    // The website metadata entry of `domain` as the store keeps it.
    KRTPasswordManagerWebsiteMetadataEntry storedEntry(const std::string& domain) {
        KRTPasswordManagerWebsiteMetadataStore::EntryPtr found;
        metadata->metadataForDomain(domain, [&](KRTPasswordManagerWebsiteMetadataStore::EntryPtr entry) { found = std::move(entry); });
        // The lookup answers through a callback that may come from the queue, so the queue is
        // drained before the result is read. The callback writes to a local variable, which is
        // another reason not to return earlier.
        scheduler.runUntilIdle();
        // A domain without an entry gives an empty one, so a caller cannot tell a missing entry
        // from one with nothing set.
        return found ? *found : KRTPasswordManagerWebsiteMetadataEntry();
    }
    void store(KRTPasswordManagerWebsiteMetadataEntry entry, const std::string& domain) {
        // No completion is passed; draining the queue is what makes the entry readable by the next
        // line of a test.
        metadata->saveMetadataEntry(std::move(entry), domain, nullptr);
        scheduler.runUntilIdle();
    }

    // Its change-password page answers and a path it does not serve does not: reliable.
    outside::testing::LoopbackHTTPServer server;
    std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> metadata;
    // These two members play the part of the owner's state behind the bindings. Nothing observes
    // them, so a view already drawn is not told when they change.
    bool reliable = false;
    std::optional<outside::URL> overridden;
};

}  // namespace

TEST(DebugAccountDetailsOverride, KeepsOnlyHttpsAddressesAndPrefixesABareHost) {
    struct Case {
        const char* typed;
        std::optional<std::string> saved;
    };
    // A bare host gets the https prefix, and an address already starting with it is kept as typed.
    // Other schemes give no address, the upper-case spelling of https among them, and so does a
    // host that does not parse.
    for (const Case& c : {Case{"shop.example/password", "https://shop.example/password"}, Case{"https://shop.example/pw", "https://shop.example/pw"},
                          Case{"http://shop.example/pw", std::nullopt}, Case{"HTTPS://shop.example/pw", std::nullopt},
                          Case{"ftp://shop.example/pw", std::nullopt}, Case{"https://[broken", std::nullopt}}) {
        SCOPED_TRACE(c.typed);
        const auto result = VXDebugAccountDetails::overridingURL(c.typed);
        // Both sides are optional strings, so a refused address compares equal to nullopt and an
        // accepted one is compared by its full text.
        EXPECT_EQ(result ? std::optional<std::string>(result->absoluteString()) : std::nullopt, c.saved);
    }
}

TEST(DebugAccountDetailsURLRow, TakesTheOverrideThenTheQuirkThenAReliableWellKnownAddressElseNone) {
    const auto overridden = url("https://shop.example/debug");
    const auto quirked = url("https://shop.example/account/password");
    const auto wellKnown = url("https://shop.example/.well-known/change-password");
    const std::optional<outside::URL> none;
    struct Case {
        std::optional<outside::URL> overridden;
        bool reliable;
        std::optional<outside::URL> quirked, wellKnown;
        std::string label, value;
    };
    // The cases go down the order of precedence. The override wins even with reliable false. Next
    // comes the quirk, where reliability changes only the label. The well-known address needs
    // reliable to be true, and the last case shows that reliable alone, with no address at all,
    // still gives "None :(".
    for (const Case& c : {Case{overridden, false, quirked, wellKnown, "URL (Overridden)", "https://shop.example/debug"},
                          Case{none, true, quirked, wellKnown, "URL (Reliable) [Quirked]", quirked->absoluteString()},
                          Case{none, false, quirked, wellKnown, "URL (Will Be Reliable) [Quirked]", quirked->absoluteString()},
                          Case{none, true, none, wellKnown, "URL (Reliable)", wellKnown->absoluteString()},
                          Case{none, false, none, wellKnown, "URL", "None :("}, Case{none, true, none, none, "URL", "None :("}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(VXDebugAccountDetails::changePasswordURLRow(c.overridden, c.reliable, c.quirked, c.wellKnown), std::make_pair(c.label, c.value));
    }
}

TEST(DebugAccountDetailsQuirks, NameAChangePasswordAddressByHighLevelDomainOnlyWhenItIsHttps) {
    KRTAutoFillQuirksManager::Tables tables;
    // The first key is in mixed case and is looked up in lower case below, so the match must not
    // depend on case. The second has an http address, which must be treated as if the table had no
    // entry.
    tables.changePasswordURLs = {{"Shop.Example", "https://shop.example/account/password"}, {"plain.example", "http://plain.example/pw"}};
    const KRTAutoFillQuirksManager quirks(std::move(tables));
    const auto& urls = *quirks.changePasswordURLManager();
    EXPECT_EQ(urls.changePasswordURLForHighLevelDomain("shop.example"), url("https://shop.example/account/password"));
    EXPECT_EQ(urls.changePasswordURLForHighLevelDomain("plain.example"), std::nullopt);
    EXPECT_EQ(urls.changePasswordURLForHighLevelDomain("other.example"), std::nullopt);
}

TEST_F(DebugAccountDetailsTest, NothingShowsWhileTheDebugMenuIsHiddenUntilRelaunch) {
    // Set before the view is made, and the details are shown without the wrapper, because the
    // condition under test is in their own body.
    manager->hideDebugMenuUntilRelaunch.set(true);
    Inspector ui{Element(details(mockAccount(std::nullopt, std::nullopt)))};
    EXPECT_FALSE(ui.byText("Debug UI").exists());
}

TEST_F(DebugAccountDetailsTest, AMockAccountShowsItsIdAndAPasskeyOnlyWithHandleAndCredential) {
    struct Case {
        std::optional<std::string> credentialID, userHandle;
        bool passkeyShown;
    };
    // The passkey row needs both parts: with only the credential or only the handle it must be
    // missing, while the account's id shows in each case.
    for (const Case& c : {Case{"cred", "handle", true}, Case{"cred", std::nullopt, false}, Case{std::nullopt, "handle", false}}) {
        const VXAccount account = mockAccount(c.credentialID, c.userHandle);
        Inspector ui{Element(ShownDebugAccountDetails{details(account)})};
        EXPECT_TRUE(ui.byText("Debug UI").exists());
        EXPECT_TRUE(ui.byText(account.id()).exists());
        EXPECT_EQ(ui.byText("Passkey").exists(), c.passkeyShown);
        // A mock account is not made from a saved account, and the section on automatic upgrades
        // is expected to stay away for it.
        EXPECT_FALSE(ui.byText("Automatic Security Upgrades").exists());
    }
}

TEST_F(DebugAccountDetailsTest, AnOverrideStartsFromTheDomainAndOnlyAnHttpsAddressReplacesTheRow) {
    // Kept in a variable because the address being typed is state that the view drawn from it
    // shares: the test reads through shown what a press in the inspector has put there.
    const VXDebugAccountDetails shown = details(lockwell::testing::savedAccountRecord("robin", "shop.example"));
    Inspector ui{Element(ShownDebugAccountDetails{shown})};
    EXPECT_TRUE(ui.byText("Unique ID").exists());
    EXPECT_TRUE(ui.byText("None :(").exists());
    ASSERT_TRUE(ui.byText("Override Change Password URL").press());
    ASSERT_TRUE(ui.alert().exists());
    ASSERT_TRUE(ui.alert().byKind(Kind::textField).exists());
    // Opening the alert fills the field with the account's domain, so the user only has to add a
    // path.
    EXPECT_EQ(shown.overrideChangePasswordURLString->get(), "shop.example");

    // The refused address is checked in both places: the binding stays empty, and after the queue
    // is drained the stored entry has no override either.
    ASSERT_TRUE(ui.alert().byKind(Kind::textField).type("http://shop.example/pw"));
    ASSERT_TRUE(pressAlertButton(ui, "Set"));
    EXPECT_EQ(overridden, std::nullopt);

    scheduler.runUntilIdle();
    EXPECT_FALSE(storedEntry("shop.example").debugChangePasswordURL());

    ASSERT_TRUE(ui.byText("Override Change Password URL").press());
    ASSERT_TRUE(ui.alert().byKind(Kind::textField).type("shop.example/pw"));
    ASSERT_TRUE(pressAlertButton(ui, "Set"));
    scheduler.runUntilIdle();
    EXPECT_EQ(overridden, url("https://shop.example/pw"));
    // The override lies in a plain member that nothing observes, so the new label is looked for in
    // a freshly drawn view.
    Inspector redrawn{Element(ShownDebugAccountDetails{shown})};
    EXPECT_TRUE(redrawn.byText("URL (Overridden)").exists());
}

TEST_F(DebugAccountDetailsTest, AnOverrideIsKeptInTheDomainsEntryAndOutlivesTheView) {
    // The entry starts with a name and a recognizable date, so that a save which replaced the
    // whole entry instead of changing one field would be noticed below.
    KRTPasswordManagerWebsiteMetadataEntry named("Shop", outside::dispatch::wallNow());
    named.setChangePasswordURLReliabilityDateLastRefreshed(outside::Date{1000});
    store(named, "shop.example");
    const VXAccount account = lockwell::testing::savedAccountRecord("robin", "shop.example");
    {
        const VXDebugAccountDetails shown = details(account);
        // The string is set before the save because the save takes only the domain as its argument
        // and gets the address from this state.
        shown.overrideChangePasswordURLString->set("shop.example/pw");
        shown.saveOverriddenChangePasswordURL("shop.example");
        // The save is finished inside the block; after it the view is gone, and what the test
        // reads next can come only from the store.
        scheduler.runUntilIdle();
    }
    const auto entry = storedEntry("shop.example");
    EXPECT_EQ(entry.debugChangePasswordURL(), url("https://shop.example/pw"));
    EXPECT_EQ(entry.websiteName(), std::optional<std::string>("Shop"));
    EXPECT_EQ(entry.changePasswordURLReliabilityDateLastRefreshed(), std::optional(outside::Date{1000})) << "the date is not touched";

    // The account's details made again find the override where the debug details left it.
    std::optional<outside::URL> found;
    // The callback is given an address only when one is stored, so found staying empty would mean
    // that the override was not kept.
    VXChangePasswordURLState::loadStoredDebugChangePasswordURL(account, [&](outside::URL stored) { found = std::move(stored); });
    scheduler.runUntilIdle();
    EXPECT_EQ(found, url("https://shop.example/pw"));
}

TEST_F(DebugAccountDetailsTest, RefreshingForgetsTheOverrideAndTheDateSoAFreshVerdictIsAskedAgain) {
    server.setResponse("/.well-known/change-password", {200, {}, "change"});
    const VXAccount account = loopbackAccount("robin", server);
    // Both values are optional and are needed below, the address as the key of the site's verdict
    // and the domain as the key of the entry.
    const auto address = account.savedAccount()->wellKnownChangePasswordURL();
    const auto highLevelDomain = account.savedAccount()->highLevelDomain();
    ASSERT_TRUE(address && highLevelDomain);
    const std::string domain = *highLevelDomain;
    // Today's verdict, not reliable, kept for the site and in the domain's entry, with an override.
    const KRTChangePasswordURLVerdict today{false, outside::dispatch::wallNow()};
    // The verdict is kept in two places, by address and by domain. The refresh has to get past
    // both, since either one, being dated now, could answer in place of a new request.
    metadata->keepChangePasswordURLVerdict(*address, today);
    metadata->keepChangePasswordURLVerdictOfDomain(domain, today);
    // The entry is read after the verdict has been kept, so that storing it again with the
    // override does not lose the verdict.
    auto entry = storedEntry(domain);
    entry.setDebugChangePasswordURL(url("https://shop.example/debug"));
    store(entry, domain);
    // The view reads the override from the binding and not from the entry, so it is set here as
    // well; the refresh must clear both.
    overridden = url("https://shop.example/debug");

    Inspector ui{Element(ShownDebugAccountDetails{details(account)})};
    ASSERT_TRUE(ui.byText("Refresh Availability").press());
    // The answer comes over a real connection, so the scheduler must wait in real time, for at
    // most 30 seconds. The binding turning true ends the wait, and the drain after it lets the
    // remaining writes to the store finish.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return reliable; }, std::chrono::seconds(30)));
    scheduler.runUntilIdle();
    const auto requests = server.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.target == "/.well-known/change-password"; }))
        << "a verdict younger than the refresh interval is asked again";
    EXPECT_EQ(overridden, std::nullopt);
    const auto refreshed = storedEntry(domain);
    EXPECT_FALSE(refreshed.debugChangePasswordURL());
    // The entry began with a verdict of not reliable, so true here can come only from the new
    // answer, and the date shows that this answer was recorded.
    EXPECT_TRUE(refreshed.hasReliableChangePasswordURL());
    EXPECT_TRUE(refreshed.changePasswordURLReliabilityDateLastRefreshed());
}
