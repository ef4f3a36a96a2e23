// The copy menu content of an account or a Wi-Fi network: a command for each part with
// something to copy, in the parts' order.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXFocusedCopyMenu.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkFocusedCopyable.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace focused_copy_menu_tests {

// Makes an account with at most a user name and a password. It sets no website or code generator,
// so those two commands stay out of the menu whatever is passed, and std::nullopt for both
// arguments leaves nothing to copy.
VXAccount account(std::optional<std::string> user, std::optional<std::string> password) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "00000000-0000-0000-0000-0000000000d4";
    f.user = std::move(user);
    f.password = std::move(password);
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

// An account with every part to copy: user name, password, a verification code and a website.
VXAccount completeAccount() {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "00000000-0000-0000-0000-0000000000d5";
    f.user = "ann";
    f.password = "Pw-Ann-1";
    f.protectionSpaces = {{"www.shop.example", 443, "https", ""}};
    // The parse result is dereferenced unchecked, so the URL has to stay one that parses.
    f.totpGenerators = {*KRTTOTPGenerator::fromOTPAuthURL(
        std::string_view("otpauth://totp/Shop:ann?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Shop"))};
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

// The network name is set in each network made here, so "Copy Network Name" is expected with or
// without a password.
VXWiFiNetwork network(std::optional<std::string> password) {
    VXWiFiNetwork n;
    n.id = {"net-1"};
    n.ssid = "Cabin Net";
    n.password = std::move(password);
    return n;
}

// Each command as "title" when it can copy, "(title)" when it is disabled.
std::vector<std::string> commands(Inspector& ui) {
    std::vector<std::string> out;
    // Takes the buttons in the order the inspector gives them, which lets callers compare order as
    // well as presence. The symbol check runs on each button, so one with another icon fails the
    // calling test.
    for (auto& button : ui.root().allByKind(Kind::button)) {
        EXPECT_EQ(button.symbol(), "document.on.document");
        out.push_back(button.isEnabled() ? button.text() : "(" + button.text() + ")");
    }
    return out;
}

TEST(FocusedCopyMenuTest, ListsTheCommandsWithSomethingToCopyInDeclaredOrder) {
    // Declared before the inspectors, so it outlives them.
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        const char* name;
        Element menu;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"every part", VXFocusedCopyMenu<VXAccount>{completeAccount()}, {"Copy User Name", "Copy Password", "Copy Code", "Copy Website"}},
        {"user name and password", VXFocusedCopyMenu<VXAccount>{account("ann", "Pw-Ann-1")},
         {"Copy User Name", "Copy Password"}},
        {"password only", VXFocusedCopyMenu<VXAccount>{account(std::nullopt, "Pw-Ann-1")}, {"Copy Password"}},
        {"nothing to copy", VXFocusedCopyMenu<VXAccount>{account(std::nullopt, std::nullopt)}, {}},
        {"network without a password", VXFocusedCopyMenu<VXWiFiNetwork>{network(std::nullopt)}, {"Copy Network Name"}},
        {"network with a password", VXFocusedCopyMenu<VXWiFiNetwork>{network("hunter22")}, {"Copy Network Name", "Copy Password"}},
    };
    for (const auto& c : cases) {
        // A new inspector for each case keeps one menu's buttons out of the next one's list.
        Inspector ui(c.menu);
        EXPECT_EQ(commands(ui), c.expected) << c.name;
    }
}

TEST(FocusedCopyMenuTest, APartWithNothingToCopyHasNoCommand) {
    outside::dispatch::TestScheduler scheduler;
    // The general pasteboard is shared between tests; without this, an item left there would fail
    // the emptiness check below.
    Pasteboard::general().clearContents();
    Inspector ui(VXFocusedCopyMenu<VXWiFiNetwork>{network(std::nullopt)});
    EXPECT_FALSE(ui.byText("Copy Password").press());
    EXPECT_TRUE(Pasteboard::general().items().empty());
    // Tells a missing command from a disabled one, which would be listed as "(Copy Password)".
    EXPECT_EQ(commands(ui), std::vector<std::string>{"Copy Network Name"});
}

// An item whose parts stop having something to copy after they were first asked: the
// answers of the filtering come first, those of the buttons after.
struct FadingItem {
    // Held by shared pointer so that copies of the item use up one common list, and so that
    // canCopy can remove answers through a const item.
    std::shared_ptr<std::vector<bool>> answers;
};

}  // namespace focused_copy_menu_tests

enum class FadingPart { first, second };

// A specialisation has to stand in a namespace enclosing its template and come before the first
// use that would instantiate it, so the test namespace is closed here and reopened below.
template <>
struct VXFocusedCopyable<focused_copy_menu_tests::FadingItem> {
    using Member = FadingPart;
    static std::vector<Member> allCases() { return {FadingPart::first, FadingPart::second}; }
    // Each call uses up the front answer whichever part is asked about, so the outcome depends on
    // the number and order of calls. With true, true, true, false, the filtering takes the first
    // two, then the button of the first part gets true and that of the second gets false. Once the
    // list is empty the answer is false.
    static bool canCopy(const focused_copy_menu_tests::FadingItem& item, Member) {
        if (item.answers->empty()) return false;
        const bool answer = item.answers->front();
        item.answers->erase(item.answers->begin());
        return answer;
    }
    // Does nothing, as the test reads only titles and enabled states and presses no button.
    static void copy(const focused_copy_menu_tests::FadingItem&, Member) {}
    static std::string copyTitle(const focused_copy_menu_tests::FadingItem&, Member member) {
        return member == FadingPart::first ? "Copy First" : "Copy Second";
    }
};

namespace focused_copy_menu_tests {

TEST(FocusedCopyMenuTest, ACommandWhoseAnswerChangedSinceTheFilteringIsDisabled) {
    outside::dispatch::TestScheduler scheduler;
    // Filtering: both parts can copy; building: the first still can, the second no longer.
    Inspector ui(VXFocusedCopyMenu<FadingItem>{FadingItem{std::make_shared<std::vector<bool>>(std::vector<bool>{true, true, true, false})}});
    EXPECT_EQ(commands(ui), (std::vector<std::string>{"Copy First", "(Copy Second)"}));
}

TEST(FocusedCopyMenuTest, CopyingThePasswordPutsItOnThePasteboardAsSensitive) {
    outside::dispatch::TestScheduler scheduler;
    Pasteboard::general().clearContents();
    Inspector ui(VXFocusedCopyMenu<VXAccount>{account("ann", "Pw-Ann-1")});
    ASSERT_TRUE(ui.byText("Copy Password").press());
    // An assertion that stops the test, because the lines below index the first item.
    ASSERT_EQ(Pasteboard::general().items().size(), 1u);
    EXPECT_EQ(Pasteboard::general().items()[0].text, "Pw-Ann-1");
    EXPECT_TRUE(Pasteboard::general().items()[0].isSensitive);
    // Keeps the copied password from staying on the shared pasteboard for later tests.
    Pasteboard::general().clearContents();
}

}  // namespace focused_copy_menu_tests
