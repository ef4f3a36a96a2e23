#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Lockwell/SharedComponents/VXLargeTypeView.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

VXAccountFieldRow passwordRow() {
    VXAccountFieldRow r;
    r.fieldLabel = "Password";
    r.copyMenuLabel = "Copy Password";
    r.value = "hunter2";
    r.isSensitive = true;
    return r;
}

TEST(AccountFieldRow, SensitiveValueShowsOnlyWhileHoveredCopiedOrRevealed) {
    outside::dispatch::TestScheduler scheduler;
    Inspector ui(passwordRow());
    EXPECT_TRUE(ui.byText("Password").exists());
    EXPECT_FALSE(ui.byText("hunter2").exists());
    EXPECT_EQ(ui.byId("ObscuredFieldValue").lineLimit(), 1);

    // One click copies, marked sensitive, and keeps the value in clear while "Copied" shows.
    ASSERT_TRUE(ui.byId("ObscuredFieldValue").tap());
    EXPECT_EQ(Pasteboard::general().string(), "hunter2");
    EXPECT_TRUE(ui.byId("CopiedConfirmation").exists());
    EXPECT_TRUE(ui.byText("hunter2").exists());
    scheduler.advance(VXAccountFieldRow::copiedConfirmationDuration);
    ui.update();
    EXPECT_FALSE(ui.byId("CopiedConfirmation").exists());
    EXPECT_FALSE(ui.byText("hunter2").exists());
    scheduler.advance(std::chrono::seconds(60));
    EXPECT_EQ(Pasteboard::general().string(), std::nullopt);  // a secret does not stay

    auto revealed = passwordRow();
    revealed.isRevealedOverride = true;
    Inspector shown(revealed);
    EXPECT_TRUE(shown.byText("hunter2").exists());
}

TEST(AccountFieldRow, CopiesTheCopyValueFromTheMenuAndInsertsInsideThePanel) {
    outside::dispatch::TestScheduler scheduler;
    auto row = passwordRow();
    row.isSensitive = false;
    row.value = "123 456";
    row.copyValue = "123456";
    Inspector ui(row);
    auto menu = ui.byKind(Kind::labeledContent).contextMenu();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu[0].text(), "Copy Password");
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(Pasteboard::general().string(), "123456");

    // Inside the panel a click on the value still copies; a click elsewhere on the row inserts,
    // and so does one on the value once one-click copy is off.
    std::vector<std::string> inserted;
    VXAccountDetailsUniversalAutoFillTextToInsertHandler handler = [&inserted](const std::string& text, KRTSavedAccountPtr) { inserted.push_back(text); };
    Pasteboard::general().clearContents();
    Inspector panel(Element(row).environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey, handler));
    ASSERT_TRUE(panel.byText("123 456").tap());
    EXPECT_EQ(Pasteboard::general().string(), "123456");
    EXPECT_TRUE(inserted.empty());
    ASSERT_TRUE(panel.byText("Password").tap());
    EXPECT_EQ(inserted, std::vector<std::string>{"123456"});
    row.oneClickCopyIsEnabled = false;
    Inspector noCopy(Element(row).environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey, handler));
    ASSERT_TRUE(noCopy.byText("123 456").tap());
    EXPECT_EQ(inserted.size(), 2u);
    scheduler.advance(std::chrono::seconds(60));
}

TEST(AccountFieldRow, AHiddenValueIsAsManyBulletsAsTheDefaultStrongPassword) {
    std::string bullets;
    for (int i = 0; i < 23; ++i) bullets += "\u2022";
    Inspector ui(passwordRow());
    EXPECT_EQ(ui.byId("ObscuredFieldValue").text(), bullets);
    EXPECT_EQ(ui.byKind(Kind::zstack).accessibilityLabel(), bullets);
}

TEST(AccountFieldRow, ShowingTheValueOnlyLeavesTheLabelOut) {
    Inspector ui(Element(passwordRow()).environment(VXLabeledContentShowsValueOnly, true));
    EXPECT_FALSE(ui.byText("Password").exists());
    EXPECT_FALSE(ui.byKind(Kind::labeledContent).exists());
    EXPECT_TRUE(ui.byId("ObscuredFieldValue").exists());
}

}  // namespace

namespace {

// What assistive technologies and the menu offer, by whether the value is secret and whether
// the row is enabled.
TEST(AccountFieldRow, ASecretIsNeverSpokenUntilRevealedAndADisabledRowOffersNoMenu) {
    const struct {
        bool sensitive, enabled;
        std::string spokenBefore;
        bool hasRevealAction;
        std::size_t menuEntries;
    } cases[] = {{true, true, VXAccountFieldRow::obscuredValue, true, 2},
                 {false, true, "hunter2", false, 2},
                 {true, false, VXAccountFieldRow::obscuredValue, true, 0}};
    for (const auto& c : cases) {
        auto row = passwordRow();
        row.isSensitive = c.sensitive;
        Inspector ui(Element(row).disabled(!c.enabled));
        auto area = ui.byKind(Kind::zstack);
        EXPECT_EQ(area.accessibilityLabel(), c.spokenBefore);
        EXPECT_EQ(ui.byKind(Kind::labeledContent).contextMenu().size(), c.menuEntries);
        EXPECT_EQ(ui.byKind(Kind::labeledContent).performAccessibilityAction("Reveal Password"), c.hasRevealAction);
        // Revealing only works on an enabled row; the large type sheet opens either way.
        EXPECT_EQ(ui.byKind(Kind::zstack).accessibilityLabel() == "hunter2", !c.sensitive || c.enabled);
        ASSERT_TRUE(ui.byKind(Kind::labeledContent).performAccessibilityAction("Show in Large Type"));
        auto large = ui.sheet().byType<VXLargeTypeView>().shared();
        ASSERT_TRUE(large && large->element && large->element->view);
        EXPECT_EQ(static_cast<const ViewBoxOf<VXLargeTypeView>&>(*large->element->view).view().textToShow, "hunter2");
    }
}

}  // namespace
