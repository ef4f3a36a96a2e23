#include <gtest/gtest.h>

#include <climits>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Lockwell/SharedComponents/VXLargeTypeView.h"
#include "Lockwell/SharedComponents/VXObfuscatedText.h"
#include "Lockwell/Tests/Support/AdaptiveRows.h"
#include "Outside/UI/AccessibilityNotifications.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

// The entries of the menu on the visible value (none when it has no menu).
std::vector<NodeRef> valueMenu(Inspector& ui) { return ui.byId("FieldValueLine").contextMenu(); }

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
    EXPECT_TRUE(ui.byId("OneClickCopyFeedback").exists());
    EXPECT_TRUE(ui.byText("hunter2").exists());
    EXPECT_EQ(ui.byText("hunter2").lineLimit(), INT_MAX);
    scheduler.advance(std::chrono::seconds(1));
    ui.update();
    EXPECT_FALSE(ui.byId("OneClickCopyFeedback").exists());
    EXPECT_FALSE(ui.byText("hunter2").exists());
    scheduler.advance(std::chrono::seconds(60));
    EXPECT_EQ(Pasteboard::general().string(), std::nullopt);  // a secret does not stay

    auto revealed = passwordRow();
    revealed.isRevealedOverride = true;
    Inspector shown(revealed);
    EXPECT_TRUE(shown.byText("hunter2").exists());
}

// The pointer is followed over the value's area, which the hidden bullets size, so a revealed
// value shorter than the bullets stays revealed while the pointer rests over the leading ones.
TEST(AccountFieldRow, ThePointerOverTheBulletsAreaRevealsTheValueUntilItLeavesTheArea) {
    Inspector ui(passwordRow());
    auto area = ui.byId("FieldValueArea");
    ASSERT_TRUE(area.exists());
    EXPECT_TRUE(area.byId("FieldValueSizing").exists()) << "the bullets size the area";
    ASSERT_TRUE(area.hover(true));
    EXPECT_TRUE(ui.byText("hunter2").exists());
    EXPECT_EQ(ui.byText("hunter2").lineLimit(), INT_MAX);
    EXPECT_TRUE(ui.byId("FieldValueArea").byId("FieldValueSizing").exists()) << "revealing does not shrink the area";
    ASSERT_TRUE(ui.byId("FieldValueArea").hover(false));
    EXPECT_FALSE(ui.byText("hunter2").exists());
    EXPECT_EQ(ui.byId("ObscuredFieldValue").lineLimit(), 1);

    // The value itself is the copy target, highlighted while the pointer is on it.
    ASSERT_TRUE(ui.byId("ObscuredFieldValue").hover(true));
    EXPECT_TRUE(ui.byId("OneClickCopyHoverBackground").exists());
}

TEST(AccountFieldRow, CopiesTheCopyValueFromTheMenuAndInsertsInsideThePanel) {
    outside::dispatch::TestScheduler scheduler;
    auto row = passwordRow();
    row.isSensitive = false;
    row.value = "123 456";
    row.copyValue = "123456";
    Inspector ui(row);
    auto menu = valueMenu(ui);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu[0].text(), "Copy Password");
    ASSERT_TRUE(menu[0].press());
    EXPECT_EQ(Pasteboard::general().string(), "123456");
    // Even a value shown in the clear is copied as sensitive text that leaves after a minute.
    const auto copied = Pasteboard::general().items();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_TRUE(copied[0].isSensitive);
    scheduler.advance(std::chrono::seconds(59));
    EXPECT_EQ(Pasteboard::general().string(), "123456");
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(Pasteboard::general().string()) << "gone 60 seconds after the copy";

    // Inside the panel a click on the value still copies; a click elsewhere on the row inserts,
    // and so does one on the value once one-click copy is off.
    std::vector<std::string> inserted;
    VXAccountDetailsUniversalAutoFillTextToInsertHandler handler = [&inserted](const std::string& text, KRTSavedAccountPtr) { inserted.push_back(text); };
    Pasteboard::general().clearContents();
    Inspector panel(Element(row).environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey, handler));
    ASSERT_TRUE(panel.byText("123 456").tap());
    EXPECT_EQ(Pasteboard::general().string(), "123456");
    ASSERT_EQ(Pasteboard::general().items().size(), 1u);
    EXPECT_TRUE(Pasteboard::general().items()[0].isSensitive);
    EXPECT_TRUE(inserted.empty());
    ASSERT_TRUE(panel.byText("Password").tap());
    EXPECT_EQ(inserted, std::vector<std::string>{"123456"});
    row.oneClickCopyIsEnabled = false;
    Inspector noCopy(Element(row).environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey, handler));
    ASSERT_TRUE(noCopy.byText("123 456").tap());
    EXPECT_EQ(inserted.size(), 2u);
    scheduler.advance(std::chrono::seconds(60));
}

// Inside the panel the text goes with the focused details' account only when that is saved.
TEST(AccountFieldRow, InsideThePanelTheFocusedDetailsSavedAccountGoesWithTheText) {
    KRTSavedAccount::Fields fields;
    fields.user = "ann";
    const auto saved = KRTSavedAccount::make(std::move(fields));
    VXAccount::MockData mock;
    mock.customTitle = "Demo";
    const struct {
        const char* name;
        std::shared_ptr<VXCombinedAccountDetailsModel> details;
        KRTSavedAccountPtr expected;
    } cases[] = {{"no details", nullptr, nullptr},
                 {"demonstration data", VXCombinedAccountDetailsModel::make(VXAccount(mock)), nullptr},
                 {"a saved account", VXCombinedAccountDetailsModel::make(VXAccount(saved)), saved}};
    for (const auto& c : cases) {
        std::vector<KRTSavedAccountPtr> handed;
        VXAccountDetailsUniversalAutoFillTextToInsertHandler handler = [&handed](const std::string&, KRTSavedAccountPtr a) { handed.push_back(a); };
        Element row = Element(passwordRow()).environment(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey, handler);
        if (c.details) row = row.focusedObject(c.details, /*scene=*/true);
        Inspector panel(row);
        ASSERT_TRUE(panel.byText("Password").tap()) << c.name;
        ASSERT_EQ(handed.size(), 1u) << c.name;
        EXPECT_EQ(handed[0], c.expected) << c.name;
    }
}

TEST(AccountFieldRow, AHiddenValueIsAsManyBulletsAsTheDefaultStrongPassword) {
    std::string bullets;
    for (int i = 0; i < 23; ++i) bullets += "\u2022";
    Inspector ui(passwordRow());
    EXPECT_EQ(ui.byId("ObscuredFieldValue").text(), bullets);
    EXPECT_EQ(ui.byKind(Kind::zstack).accessibilityLabel(), bullets);
}

TEST(AccountFieldRow, AtAnAccessibilitySizeTheLabelStandsAboveTheValueWhichWraps) {
    Inspector ui(Element(passwordRow()).environment(env::dynamicTypeSize, DynamicTypeSize::accessibility1));
    // A labelled row drawn by the adaptive labelled-content style.
    auto row = ui.byKind(Kind::labeledContent);
    ASSERT_TRUE(row.exists());
    auto stack = row.byKind(Kind::hstack);
    ASSERT_TRUE(stack.exists());
    EXPECT_TRUE(lockwell::testing::isStackedRow(stack)) << "the label over the value";
    const auto parts = stack.children();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts.front().text(), "Password");
    EXPECT_TRUE(parts.back().byId("ObscuredFieldValue").exists());
    EXPECT_EQ(ui.byId("ObscuredFieldValue").lineLimit(), INT_MAX);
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
        EXPECT_EQ(valueMenu(ui).size(), c.menuEntries);
        EXPECT_EQ(ui.root().performAccessibilityAction("Reveal Password"), c.hasRevealAction);
        // Revealing only works on an enabled row; the large type sheet opens either way.
        EXPECT_EQ(ui.byKind(Kind::zstack).accessibilityLabel() == "hunter2", !c.sensitive || c.enabled);
        ASSERT_TRUE(ui.root().performAccessibilityAction("Show in Large Type"));
        auto large = ui.sheet().byType<VXLargeTypeView>().shared();
        ASSERT_TRUE(large && large->element && large->element->view);
        EXPECT_EQ(static_cast<const ViewBoxOf<VXLargeTypeView>&>(*large->element->view).view().textToShow, "hunter2");
    }
}

// The value is the shared obfuscated text; label and value stand on the first text baseline,
// the label over several lines when it needs them; the menu is the value's, and "Reveal
// Password" tells assistive technologies to read the row again, whether it revealed or not.
TEST(AccountFieldRow, TheValueIsTheObfuscatedTextAndARevealPostsALayoutChange) {
    Inspector ui(passwordRow());
    ASSERT_TRUE(ui.byType<VXObfuscatedText>().exists());
    EXPECT_EQ(ui.byId("ObscuredFieldValue").kind(), Kind::view) << "the hidden value is the obfuscated text itself";
    const auto row = ui.byKind(Kind::hstack);
    ASSERT_TRUE(row.exists());
    EXPECT_EQ(row->element->alignment.vertical, VerticalAlignment::firstTextBaseline);
    EXPECT_EQ(ui.byText("Password").lineLimit(), INT_MAX) << "the label may take several lines";
    EXPECT_EQ(valueMenu(ui).size(), 2u);
    EXPECT_TRUE(ui.byText("Password").contextMenu().empty()) << "the menu stands on the value";

    for (const bool enabled : {true, false}) {
        int posted = 0;
        auto observer = outside::NotificationCenter::defaultCenter().addObserver(AccessibilityLayoutChangedNotification, nullptr, nullptr,
                                                                               [&posted](const outside::Notification&) { ++posted; });
        Inspector shown(Element(passwordRow()).disabled(!enabled));
        ASSERT_TRUE(shown.root().performAccessibilityAction("Reveal Password"));
        EXPECT_EQ(posted, 1) << enabled;
        EXPECT_EQ(shown.byText("hunter2").exists(), enabled);
    }
}

// The value's colour: blue inside the AutoFill panel, else secondary when dimmed and primary when
// not, whatever colour the row's container gives its texts.
TEST(AccountFieldRow, TheValueIsBlueInThePanelElseDimmedOrPrimary) {
    const struct Case {
        const char* name;
        bool dimmed;
        bool inPanel;
        Color expected;
    } cases[] = {{"dimmed", true, false, Color::secondary()},
                 {"not dimmed", false, false, Color::primary()},
                 {"inside the panel", false, true, Color::blue()}};
    for (const auto& c : cases) {
        auto row = VXAccountFieldRow::make("User Name", "Copy User Name", "ann");
        row.shouldHaveDimmedValue = c.dimmed;
        EnvironmentValues environment;
        if (c.inPanel)
            environment = environment.with(VXAccountDetailsUniversalAutoFillTextToInsertHandlerEnvironmentKey,
                                           VXAccountDetailsUniversalAutoFillTextToInsertHandler([](const std::string&, KRTSavedAccountPtr) {}));
        Inspector ui(VStack({Element(row)}).foregroundStyle(Color::red()), environment);
        ASSERT_TRUE(ui.byText("ann")) << c.name;
        EXPECT_EQ(ui.byText("ann")->foreground(), c.expected) << c.name;
    }
}

}  // namespace
