// The handlers section of the AutoFill options and its picker, over a scripted registry.
#include <gtest/gtest.h>

#include "Lockwell/SettingsAndOnboarding/VXManageOTPAuthHandlersView.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsUtilityViews.h"
#include "Lockwell/SharedComponents/VXISIconView.h"
#include "Lockwell/Tests/Support/ScriptedSchemeHandlerRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

namespace {

using namespace outside::ui;
using lockwell::testing::app;
using lockwell::testing::kSystemSettings;
using lockwell::testing::ScriptedRegistry;
using Section = VXPasswordOptionsUtilityViews::OtpAuthHandlersSection;

// The icon view inside a row or label.
const VXISIconView* iconIn(const NodeRef& node) {
    // Gives null as soon as a step of the lookup fails, so callers assert the result first. The
    // cast relies on byType having matched this very view type. The pointer does not own the view,
    // which belongs to the element, so it is used before the next update.
    auto found = node.byType<VXISIconView>().shared();
    if (!found || !found->element || !found->element->view) return nullptr;
    return &static_cast<const ViewBoxOf<VXISIconView>&>(*found->element->view).view();
}

class ManageOTPAuthHandlersViewTest : public ::testing::Test {
protected:
    // Work the section puts off is carried out only here, which lets a test look at the state both
    // before and after it.
    void run() { scheduler.runUntilIdle(); }

    // Declared first, so it is built before the registry and destroyed after it.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
    // The name mixes scripts and ends in a symbol, so any trimming or rewriting on the way to the
    // rows or the subtitle would show.
    const outside::desktop::SchemeHandlerApplication keys = app("com.example.Keys", "Ключи Keys ✓");
    const outside::desktop::SchemeHandlerApplication tally = app("com.zantic.Tallykeep", "Tallykeep");
};

// The system settings application claims both schemes and is the default of both, yet does not
// count as a candidate by itself. One other application claiming just one of the schemes is enough
// to bring the section up.
TEST_F(ManageOTPAuthHandlersViewTest, TheSectionIsShownOnlyWithACandidate) {
    registry->claims = {{"otpauth", {kSystemSettings}}, {"otpauth-migration", {kSystemSettings}}};
    registry->defaults = {{"otpauth", kSystemSettings}, {"otpauth-migration", kSystemSettings}};
    Inspector none(Element(Section{registry}));
    EXPECT_FALSE(none.byKind(Kind::section));
    EXPECT_FALSE(none.byId("OTPAuthHandlerPicker"));

    registry->claims["otpauth"].push_back(keys);
    // A second inspector is built after the claims change, so this covers what a newly built
    // section shows, not whether one already on screen notices the change.
    Inspector some(Element(Section{registry}));
    ASSERT_TRUE(some.byKind(Kind::section));
    EXPECT_TRUE(some.byId("OTPAuthHandlerPicker"));
}

TEST_F(ManageOTPAuthHandlersViewTest, TheSubtitleNamesTheChosenHandler) {
    struct Case {
        const char* name;
        // Maps a scheme to its default application. A scheme left out of the map is one whose
        // lookup gives no answer.
        std::map<std::string, outside::desktop::SchemeHandlerApplication> defaults;
        std::string subtitle;
        std::string currentValueIcon;  // empty: no current value
    };
    // In the last case the migration scheme still has a default, but the subtitle falls back to
    // the general sentence and no current value is shown. The standard scheme alone decides what
    // counts as chosen.
    const Case cases[] = {
        {"an application", {{"otpauth", keys}, {"otpauth-migration", keys}},
         "“Ключи Keys ✓” will be used to open links and QR codes for setting up verification codes.", "com.example.Keys"},
        {"the system settings application, with the password settings icon",
         {{"otpauth", kSystemSettings}, {"otpauth-migration", kSystemSettings}},
         "“System Settings” will be used to open links and QR codes for setting up verification codes.",
         "type:com.zantic.Tallykeep-Settings"},
        {"none known (the standard scheme's lookup failed)", {{"otpauth-migration", keys}},
         "Open verification code setup links and QR codes with this app.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry->claims = {{"otpauth", {keys, kSystemSettings}}, {"otpauth-migration", {keys}}};
        registry->defaults = c.defaults;
        Inspector ui(Element(Section{registry}));
        EXPECT_EQ(ui.byId("OTPAuthHandlerSubtitle").text(), c.subtitle);
        auto current = ui.byId("OTPAuthHandlerCurrentValue");
        EXPECT_EQ(current.exists(), !c.currentValueIcon.empty());
        // The current value label is the picker's own, in its current-value slot.
        const auto slot = ui.byId("OTPAuthHandlerPicker").slot(Slot::currentValueLabel);
        EXPECT_EQ(slot.empty(), c.currentValueIcon.empty());
        if (!slot.empty()) EXPECT_TRUE(slot.at(0).byId("OTPAuthHandlerCurrentValue").exists());
        if (current) {
            const VXISIconView* icon = iconIn(current);
            ASSERT_NE(icon, nullptr);
            ASSERT_TRUE(icon->icon);
            // The prefix puts both kinds of icon into one comparable string: an application's icon
            // gives "com.example.Keys", while an icon for a type gives its identifier after
            // "type:".
            EXPECT_EQ((icon->icon->isType() ? "type:" : "") + icon->icon->identifier(), c.currentValueIcon);
            // The current value label keeps a gap of 8 after its icon, while the picker's rows,
            // checked further down, have none.
            EXPECT_EQ(icon->trailingPadding, 8);
            EXPECT_EQ(icon->imageDescriptor.scale, 2) << "no main screen here";
        }
        const auto rows = ui.byId("OTPAuthHandlerPicker").children();
        // Without this, a picker with no rows would pass the loop below unchecked.
        ASSERT_FALSE(rows.empty());
        for (const auto& row : rows) {
            const VXISIconView* icon = iconIn(row);
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->trailingPadding, 0);
        }
    }
}

TEST_F(ManageOTPAuthHandlersViewTest, APickBecomesTheDefaultOfBothSchemes) {
    // One application claims only the standard scheme and the other claims both, while the first
    // starts as the default of both. The pick must therefore change two entries, and they are
    // recorded with the standard scheme first.
    registry->claims = {{"otpauth", {keys, tally}}, {"otpauth-migration", {tally}}};
    registry->defaults = {{"otpauth", keys}, {"otpauth-migration", keys}};
    Inspector ui(Element(Section{registry}));
    auto picker = ui.byId("OTPAuthHandlerPicker");
    ASSERT_TRUE(picker);
    // The rows carry the names exactly as the desktop gives them.
    EXPECT_TRUE(picker.byText("Ключи Keys ✓"));
    EXPECT_TRUE(picker.byText("Tallykeep"));

    // Rows are tagged with the application's identifier, not with the name they display.
    ASSERT_TRUE(picker.choose(AnyTag(std::string("com.zantic.Tallykeep"))));
    EXPECT_TRUE(registry->changes.empty()) << "the change is made later, not inside the picker's write";
    // The order matters: the put-off change has to reach the registry before the view is updated,
    // or the subtitle would still be built from the old default.
    run();
    ui.update();
    EXPECT_EQ(registry->changes, (std::vector<std::string>{"otpauth=com.zantic.Tallykeep", "otpauth-migration=com.zantic.Tallykeep"}));
    EXPECT_EQ(ui.byId("OTPAuthHandlerSubtitle").text(),
              "“Tallykeep” will be used to open links and QR codes for setting up verification codes.");
}

}  // namespace
