// The copy menu content of an account or a Wi-Fi network: every command in order, enabled only
// where there is something to copy.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXFocusedCopyMenu.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkFocusedCopyable.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace focused_copy_menu_tests {

VXAccount account(std::optional<std::string> user, std::optional<std::string> password) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "00000000-0000-0000-0000-0000000000d4";
    f.user = std::move(user);
    f.password = std::move(password);
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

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
    for (auto& button : ui.root().allByKind(Kind::button)) {
        EXPECT_EQ(button.symbol(), "document.on.document");
        out.push_back(button.isEnabled() ? button.text() : "(" + button.text() + ")");
    }
    return out;
}

TEST(FocusedCopyMenuTest, ListsEveryCommandInDeclaredOrderDisablingWhatCannotBeCopied) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        const char* name;
        Element menu;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"user name and password", VXFocusedCopyMenu<VXAccount>{account("ann", "Pw-Ann-1")},
         {"Copy User Name", "Copy Password", "(Copy Code)", "(Copy Website)"}},
        {"password only", VXFocusedCopyMenu<VXAccount>{account(std::nullopt, "Pw-Ann-1")},
         {"(Copy User Name)", "Copy Password", "(Copy Code)", "(Copy Website)"}},
        {"nothing to copy", VXFocusedCopyMenu<VXAccount>{account(std::nullopt, std::nullopt)},
         {"(Copy User Name)", "(Copy Password)", "(Copy Code)", "(Copy Website)"}},
        {"network without a password", VXFocusedCopyMenu<VXWiFiNetwork>{network(std::nullopt)}, {"Copy Network Name", "(Copy Password)"}},
        {"network with a password", VXFocusedCopyMenu<VXWiFiNetwork>{network("hunter22")}, {"Copy Network Name", "Copy Password"}},
    };
    for (const auto& c : cases) {
        Inspector ui(c.menu);
        EXPECT_EQ(commands(ui), c.expected) << c.name;
    }
}

TEST(FocusedCopyMenuTest, ADisabledCommandCopiesNothing) {
    outside::dispatch::TestScheduler scheduler;
    Pasteboard::general().clearContents();
    Inspector ui(VXFocusedCopyMenu<VXWiFiNetwork>{network(std::nullopt)});
    EXPECT_FALSE(ui.byText("Copy Password").press());
    EXPECT_TRUE(Pasteboard::general().items().empty());
}

TEST(FocusedCopyMenuTest, CopyingThePasswordPutsItOnThePasteboardAsSensitive) {
    outside::dispatch::TestScheduler scheduler;
    Pasteboard::general().clearContents();
    Inspector ui(VXFocusedCopyMenu<VXAccount>{account("ann", "Pw-Ann-1")});
    ASSERT_TRUE(ui.byText("Copy Password").press());
    ASSERT_EQ(Pasteboard::general().items().size(), 1u);
    EXPECT_EQ(Pasteboard::general().items()[0].text, "Pw-Ann-1");
    EXPECT_TRUE(Pasteboard::general().items()[0].isSensitive);
    Pasteboard::general().clearContents();
}

}  // namespace focused_copy_menu_tests
