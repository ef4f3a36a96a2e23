/*
 * Renders the account, Wi-Fi and one-time-code rows in an Inspector, acts on them by identifier,
 * and checks which callback ran, which link was opened and what the pasteboard holds. The cells
 * report through closures that bump a shared Calls counter, so a test reads the outcome of a click
 * from counts rather than from the view. That counter is captured by reference and has to be
 * declared before the Inspector that holds the cell. Tests that depend on time or on delivered
 * codes create a TestScheduler first and run or advance it by hand, so queued work happens when
 * the test asks for it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Lockwell/SharedComponents/VXAccountCopyActions.h"
#include "Lockwell/SharedComponents/VXDetailButtonLink.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkCopyActions.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozEnvironment.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozRows.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/Pressing.h"
#include "Plinthor/Associations/XJPasswordManagerURL.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

// Everything but the host follows from the user name: "ann" gives the identifier "id-ann" and the
// password "Pw-ann-123", which the copy test compares literally.
VXAccount savedAccount(const std::string& user, bool signInWithVendor = false) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "id-" + user;
    fields.user = user;
    fields.password = "Pw-" + user + "-123";
    outside::marrowin::ProtectionSpace space;
    space.host = "shop.example";
    fields.protectionSpaces = {space};
    // This record is what makes the menu test expect an account without a Delete item or a swipe
    // action.
    if (signInWithVendor) fields.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{KRTSavedAccount::SIWZClientID{"client"},
                                                                                                   KRTSavedAccount::SIWZUserID{"user"}, "Shop"};
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// Built from in-memory data with no saved record behind it, so its Open item has no detail page to
// name and is expected to lead to the password manager's general address.
VXAccount mockAccount() {
    VXAccount::MockData data;
    data.user = "mo";
    data.userVisibleDomain = "mock.example";
    return VXAccount(std::move(data));
}

// One counter per callback of a cell. Keeping them apart lets a test show that a click caused one
// outcome and not another as well.
struct Calls {
    int selected = 0, details = 0, deleted = 0;
};

// The three closures hold a reference to `calls`, so the counter must outlive the returned cell
// and any Inspector built on it.
VXZadoDiroverozAccountCell accountCell(VXAccount account, bool allowFields, Calls& calls) {
    return VXZadoDiroverozAccountCell{std::move(account), allowFields, "", [&calls] { ++calls.selected; }, [&calls] { ++calls.details; },
                                      [&calls] { ++calls.deleted; }};
}

// The context menu's item with this identifier or text, or an empty reference.
NodeRef menuItem(const NodeRef& node, const std::string& idOrText) {
    // Sections are searched in menu order, and within a section the identifier is tried before the
    // text. A text match in an earlier section therefore wins over an identifier match in a later
    // one.
    for (const auto& section : node.contextMenu()) {
        if (auto byId = section.byId(idOrText)) return byId;
        if (auto byText = section.byText(idOrText)) return byText;
    }
    // An empty reference tests false, which lets callers ask whether an item is there, as the
    // Wi-Fi test does for the password's copy command.
    return {};
}

// Flattens the sections in menu order and keeps duplicates, so a count over the result also
// catches an item listed twice.
std::vector<std::string> menuTexts(const NodeRef& node) {
    std::vector<std::string> out;
    for (const auto& section : node.contextMenu())
        for (const auto& item : section.children()) out.push_back(item.text());
    return out;
}

// The flag swaps the meaning of the whole row. With single fields allowed, a click opens the
// details and a chevron shows it; without, a click chooses the account and a separate button leads
// to the details.
TEST(VXZadoDiroverozAccountCell, WhereSingleFieldsFillAClickShowsDetailsElseItChoosesTheAccount) {
    for (bool allowFields : {true, false}) {
        Calls calls;
        Inspector ui(Element(accountCell(savedAccount("ann"), allowFields, calls)));
        auto cell = ui.byId("ZadoDiroverozAccountCell");
        ASSERT_TRUE(cell.tap());
        EXPECT_EQ(calls.details, allowFields ? 1 : 0) << allowFields;
        EXPECT_EQ(calls.selected, allowFields ? 0 : 1) << allowFields;
        EXPECT_EQ(ui.byId("ZadoDiroverozChevron").exists(), allowFields);
        EXPECT_EQ(ui.byId("DetailButtonLinkButton").exists(), !allowFields);
        EXPECT_EQ(ui.byType<VXDetailButtonLink>().exists(), !allowFields) << "the shared detail-button row";
        if (!allowFields) {
            // The tap above has already set `selected` to 1 in this branch. After the button
            // `details` goes from 0 to 1 while `selected` must stay at 1.
            ASSERT_TRUE(ui.byId("DetailButtonLinkButton").press());
            EXPECT_EQ(calls.details, 1);
            EXPECT_EQ(calls.selected, 1) << "the detail button chooses nothing";
        }
    }
}

// The badge needs both conditions: the row stands in the menu-bar extra and it is the kind that
// opens details. Either one alone gives no badge.
TEST(VXZadoDiroverozAccountCell, OnlyTheMenuBarsChevronRowCarriesTheSecurityBadge) {
    struct Case {
        bool menuBar, allowFields, badged;
    };
    // The four cases are all the combinations of the two flags, so a badge that depended on just
    // one of them would fail here.
    for (const auto& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}, Case{false, false, false}}) {
        Calls calls;
        Inspector ui(setIsMenuBarExtra(Element(accountCell(savedAccount("ann"), c.allowFields, calls)), c.menuBar));
        EXPECT_EQ(ui.byType<VXSecurityRecommendationAccountRowBadgeView>().exists(), c.badged) << c.menuBar << c.allowFields;
    }
}

// Each case pairs an account with whether it may be deleted and the link its Open item must hand
// over. Deletion has two entrances, the context menu and the swipe, and both must agree.
TEST(VXZadoDiroverozAccountCell, TheMenuCopiesOpensTheAppAndDeletesWhenTheAccountMayBeDeleted) {
    struct Case {
        const char* name;
        VXAccount account;
        bool deletable;
        std::string url;
    };
    // Kept in a variable because the expected link is made from the same saved record that the
    // cell shows.
    const auto ann = savedAccount("ann");
    // The account with the sign-in record is built twice, once for the cell and once for the
    // expected link. The comparison relies on equal fields giving an equal link.
    const Case cases[] = {
        {"a saved account", ann, true, KRTPasswordManagerURL::urlForDetailViewOfSavedAccount(*ann.savedAccount())->absoluteString()},
        {"an account the vendor's sign-in manages", savedAccount("siwz", true), false,
         KRTPasswordManagerURL::urlForDetailViewOfSavedAccount(*savedAccount("siwz", true).savedAccount())->absoluteString()},
        {"an account in memory", mockAccount(), true, XJPasswordManagerURL::passwordManagerURL().absoluteString()},
    };
    for (const auto& c : cases) {
        Calls calls;
        Inspector ui(Element(accountCell(c.account, true, calls)));
        auto cell = ui.byId("ZadoDiroverozAccountCell");
        const auto texts = menuTexts(cell);
        // Counts the matches instead of searching for one, so a second Delete item would fail as
        // well.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Delete\u2026"), c.deletable ? 1 : 0) << c.name;
        EXPECT_EQ(cell.swipeActions().size(), c.deletable ? 1u : 0u) << c.name;
        if (c.deletable) {
            ASSERT_TRUE(cell.swipeActions().front().press());
            EXPECT_EQ(calls.deleted, 1) << c.name;
        }
        ASSERT_TRUE(menuItem(cell, "ZadoDiroverozOpenButton").press()) << c.name;
        // Each case has its own Inspector, so the list of opened links holds what this one press
        // produced and nothing from the case before.
        EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{c.url}) << c.name;
        EXPECT_EQ(ui.dismissRequests(), 1) << c.name << ": the window closes after the link is handed over";
        // By now the swipe and the Open item have both been pressed. The zero shows that neither
        // of them also counts as a click on the row.
        EXPECT_EQ(calls.selected + calls.details, 0) << c.name;
    }
}

TEST(VXZadoDiroverozAccountCell, CopyingThePasswordMarksItSensitiveAndItLeavesThePasteboard) {
    // Must exist before the copy, because the timed removal from the pasteboard is expected to run
    // on this scheduler and not on the real clock.
    outside::dispatch::TestScheduler scheduler;
    Calls calls;
    const auto ann = savedAccount("ann");
    Inspector ui(Element(accountCell(ann, true, calls)));
    // Looks the item up by the title the account itself supplies, so the test does not depend on
    // the wording of the command.
    ASSERT_TRUE(menuItem(ui.byId("ZadoDiroverozAccountCell"), ann.copyTitle(VXAccountCopyMember::password)).press());
    auto items = Pasteboard::general().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Pw-ann-123");
    EXPECT_TRUE(items[0].isSensitive);
    // One second past a minute, so a removal due at exactly 60 seconds has certainly come due.
    scheduler.advance(61s);
    EXPECT_FALSE(Pasteboard::general().string());
}

// A network can be chosen by a click in just one of the four cases: it has a password and single
// fields are not allowed. Without a password there is nothing to fill, so the click falls back to
// the details even where the row would otherwise choose.
TEST(VXZadoDiroverozWiFiCell, ANetworkWithoutAPasswordOnlyShowsDetailsAndEveryNetworkCanBeForgotten) {
    struct Case {
        std::optional<std::string> password;
        bool allowFields;
        bool clickChooses;
    };
    for (const auto& c : {Case{std::nullopt, false, false}, Case{std::nullopt, true, false}, Case{"secret", false, true},
                          Case{"secret", true, false}}) {
        VXWiFiNetwork network;
        network.id = {"net-1"};
        network.ssid = "Cafe";
        network.password = c.password;
        Calls calls;
        Inspector ui(Element(VXZadoDiroverozWiFiCell{network, c.allowFields, "", false, [&calls] { ++calls.selected; },
                                                     [&calls] { ++calls.details; }, [&calls] { ++calls.deleted; }}));
        auto cell = ui.byId("ZadoDiroverozWiFiCell");
        ASSERT_TRUE(cell.tap());
        // `clickChooses` decides all four checks here: the two counters, the chevron and the
        // detail button. With "secret" and no single fields the counts are 1 and 0; in the other
        // cases they are 0 and 1.
        EXPECT_EQ(calls.selected, c.clickChooses ? 1 : 0) << c.password.value_or("none") << c.allowFields;
        EXPECT_EQ(calls.details, c.clickChooses ? 0 : 1);
        EXPECT_EQ(ui.byId("ZadoDiroverozChevron").exists(), !c.clickChooses);
        EXPECT_EQ(ui.byType<VXDetailButtonLink>().exists(), c.clickChooses) << "the shared detail-button row";
        // The copy commands are the shared copy menu's: the name's, and the password's only when
        // the network has one.
        EXPECT_TRUE(menuItem(cell, VXWiFiNetworkCopyActions::copyTitle(VXWiFiNetworkCopyMember::name)).isEnabled());
        auto copyPassword = menuItem(cell, VXWiFiNetworkCopyActions::copyTitle(VXWiFiNetworkCopyMember::password));
        EXPECT_EQ(copyPassword.exists(), c.password.has_value());
        // The item is absent for a network without a password, so its enabled state is checked
        // just when it exists.
        if (copyPassword) EXPECT_TRUE(copyPassword.isEnabled());
        ASSERT_TRUE(menuItem(cell, "ZadoDiroverozForgetButton").press());
        ASSERT_EQ(cell.swipeActions().size(), 1u);
        ASSERT_TRUE(cell.swipeActions().front().press());
        // One from the menu's Forget item and one from the swipe action; both must reach the same
        // callback.
        EXPECT_EQ(calls.deleted, 2);
        ASSERT_TRUE(menuItem(cell, "ZadoDiroverozOpenButton").press());
        EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{KRTPasswordManagerURL::urlForDetailViewOfWiFiNetworkIdentifier("net-1")->absoluteString()});
    }
}

// Covers the row's minimum height first, then takes the header button's background through hover,
// press and release and reads its opacity after each step.
TEST(VXZadoDiroverozRowChrome, RowsAreAtLeast38PointsAndHeaderButtonsTintWhenHoveredAndMoreWhenPressed) {
    Inspector rows(Element(VXZadoDiroverozRow{Text("x")}).accessibilityIdentifier("row"));
    auto row = rows.byId("row");
    ASSERT_EQ(row.children().size(), 1u);
    // The frame is looked for on the row's single child, not on the node that carries the
    // identifier.
    const Modifier* frame = row.children()[0]->modifier(ModKind::frame);
    ASSERT_TRUE(frame);
    // A lower bound of 38 with no upper one, so a taller row can still grow.
    EXPECT_EQ(frame->as<Frame>(), Frame::heights(38, std::nullopt));

    int pressed = 0;
    Inspector ui(Button("New", [&pressed] { ++pressed; }).accessibilityIdentifier("button").primitiveButtonStyle(VXZadoDiroverozHeaderButtonStyle{}));
    // Finds the background afresh at each call, since the tree changes with hover and press. The
    // -1.0 stands for a missing modifier and cannot be mistaken for the legitimate opacity 0.0.
    auto opacity = [&] {
        const Modifier* m = ui.byId("ZadoDiroverozHeaderButtonBackground")->modifier(ModKind::opacity);
        return m ? m->as<double>() : -1.0;
    };
    EXPECT_EQ(opacity(), 0.0);
    ASSERT_TRUE(ui.byId("button").byId("ZadoDiroverozHeaderButton")) << "the style makes the button's body";
    ASSERT_TRUE(ui.byId("ZadoDiroverozHeaderButton").hover(true));
    EXPECT_EQ(opacity(), 0.1);
    // Pressing starts while the pointer is still over the button, which is what makes the next
    // check a contest between 0.25 and 0.1.
    ASSERT_TRUE(setPressing(ui.byId("ZadoDiroverozHeaderButton"), true));
    ui.update();
    EXPECT_EQ(opacity(), 0.25) << "pressed wins over hovering";
    ASSERT_TRUE(setPressing(ui.byId("ZadoDiroverozHeaderButton"), false));
    ui.update();
    // Releasing returns to the hover tint and not to 0.0, because the hover has not ended yet.
    EXPECT_EQ(opacity(), 0.1);
    ASSERT_TRUE(ui.byId("ZadoDiroverozHeaderButton").hover(false));
    EXPECT_EQ(opacity(), 0.0);
    EXPECT_EQ(ui.byId("ZadoDiroverozHeaderButtonBackground").style("cornerStyle"), AnyTag(std::string("continuous")));
    ASSERT_TRUE(ui.byId("button").press());
    EXPECT_EQ(pressed, 1) << "the styled button keeps its action";
}

TEST(VXZadoDiroverozRowChrome, AHoveredRowTintsByTheAppearanceAndAnUnhoveredOneStaysClear) {
    // The list row's own background: white (dark) or black (light) at 5% while hovered.
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        Inspector ui(vxZadoDiroverozHoverListRowBackground(Text("row").accessibilityIdentifier("row")).environment(env::colorScheme, scheme));
        auto background = [&] {
            // The tag stays in a named local because `get` hands back a pointer into it; the
            // colour is copied out before the tag goes away.
            const AnyTag tag = ui.byId("row").style("listRowBackground");
            const auto* b = tag.get<ListRowBackground>();
            return b ? std::optional<Color>(b->fill) : std::nullopt;
        };
        // The lowest byte is the alpha. Both bases are fully transparent and differ in their hue,
        // white for dark and black for light.
        const std::uint32_t base = scheme == ColorScheme::dark ? 0xffffff00u : 0x00000000u;
        ASSERT_TRUE(background());
        EXPECT_EQ(background()->rgba(), base);
        ASSERT_TRUE(ui.byId("row").hover(true));
        EXPECT_EQ(background()->kind, Color::Kind::custom);
        // Five percent of 255 is 12.75, which rounds to 13, or 0x0d. The hovered colour is thus
        // 0xffffff0d in dark and 0x0000000d in light.
        EXPECT_EQ(background()->rgba(), base | 0x0du);
        ASSERT_TRUE(ui.byId("row").hover(false));
        EXPECT_EQ(background()->rgba(), base);
    }
}

// The row's callback may close the window or fill the code, so by the time it runs the provider
// must no longer offer that code. The test proves the order by asking the provider from inside the
// callback.
TEST(VXZadoDiroverozOneTimeCodeRow, AClickMarksTheCodeUsedBeforeReportingIt) {
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    LockwellMockEnvironment environment{0};
    // Routes lookups of the shared stores to the mock environment for the length of the test; the
    // state is made after it for that reason.
    VXDependencyStoreProxy::Scope scope{environment.storesProxy()};
    auto inbox = *outside::desktop::OneTimeCodeInbox::open({environment.home() / "inbox", 0ns});
    XJAppAutoFillOneTimeCodeProvider::Environment env;
    env.inbox = inbox;
    VXZadoDiroverozState::Services services;
    services.oneTimeCodeProvider = XJAppAutoFillOneTimeCodeProvider::initWithOptions(XJAppAutoFillOneTimeCodeProviderOptionExcludeMail, env);
    auto state = VXZadoDiroverozState::make(false, services);
    ASSERT_TRUE(inbox->deliverMessage("Code: 424242", "+15550100", outside::dispatch::wallNow()));
    // Lets the delivery reach the provider before the app is set, so that the state finds the code
    // when it reads the list.
    scheduler.runUntilIdle();
    state->appID.set("com.example.Shop");
    ASSERT_EQ(state->oneTimeCodes.get().size(), 1u);

    std::vector<std::size_t> codesWhenReported;
    // Draining the scheduler first gives a consumption that was merely queued the chance to
    // finish. If the row reported without marking the code used, the size recorded would be 1.
    Inspector ui(Element(VXZadoDiroverozOneTimeCodeRow{state->oneTimeCodes.get()[0], [&] {
        scheduler.runUntilIdle();
        codesWhenReported.push_back(services.oneTimeCodeProvider->currentOneTimeCodesWithAppIdentifier("com.example.Shop", std::nullopt,
                                                                                                         std::nullopt, 2).size());
    }}).environment(VXZadoDiroverozStateEnvironmentKey, state));
    EXPECT_TRUE(ui.byText(state->oneTimeCodes.get()[0].code->localizedTitleForContext(3)).exists());
    ASSERT_TRUE(ui.byId("ZadoDiroverozOneTimeCodeRow").tap());
    // A vector with a single 0 says two things: the callback ran exactly once, and no code was
    // left at that moment.
    EXPECT_EQ(codesWhenReported, std::vector<std::size_t>{0}) << "consumed first";
    // Runs whatever the tap still has queued while the state, inbox and environment are alive.
    scheduler.runUntilIdle();
}

}  // namespace
