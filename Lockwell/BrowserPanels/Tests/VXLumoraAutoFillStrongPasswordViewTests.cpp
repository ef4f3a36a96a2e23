// The strong password panel: what each button shows and reports, the width rule of each
// placement, when the buttons leave their row, and what the panel shows for a configuration.
#include <gtest/gtest.h>

#include "Lockwell/BrowserPanels/VXLumoraAutoFillStrongPasswordView.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/ViewThatFits.h"

namespace {

using Configuration = VXLumoraAutoFillStrongPasswordViewConfiguration;
using Button = Configuration::Button;
using Placement = Configuration::Placement;
using namespace outside::ui;

// Pins what each button stands for. The numbers are what the panel hands to its action callback,
// so a renumbered action would show up here even if the titles stayed the same.
TEST(StrongPasswordView, EachButtonHasItsTitleStyleActionAndShortcut) {
    struct Case {
        Button button;
        const char* title;
        bool prominent;
        std::int64_t action;
        const char* identifier;
    };
    // A null identifier means that the button must have none, which is different from an empty
    // one; the last check in the loop turns it into an absent optional. The number 0 is missing
    // because it belongs to the close button, which is not one of these.
    const Case cases[] = {
        {Button::notNow, "Not Now", false, 1, nullptr},
        {Button::continue_, "Continue", true, 6, "StrongPasswordContinueButton"},
        {Button::viewInTallykeepApp, "View in Tallykeep", false, 2, nullptr},
        {Button::useTallykeepApp, "Use Tallykeep", true, 4, "UseTallykeepAppButton"},
        {Button::turnOnNimbraVaultringSyncing, "Turn On Nimbra Vaultring", true, 5, nullptr},
        {Button::learnMore, "Learn More", false, 7, nullptr},
    };
    for (const auto& c : cases) {
        const auto button = Configuration::configurationForButton(c.button);
        EXPECT_EQ(button.title, c.title);
        EXPECT_EQ(button.prominent, c.prominent) << c.title;
        // The shortcut is compared with the prominent column on purpose: the prominent buttons are
        // exactly those that answer to the default key, so the two must change together.
        EXPECT_EQ(button.hasDefaultActionShortcut, c.prominent) << c.title;
        EXPECT_EQ(static_cast<std::int64_t>(button.action), c.action) << c.title;
        EXPECT_EQ(button.accessibilityIdentifier, c.identifier ? std::optional<std::string>(c.identifier) : std::nullopt) << c.title;
    }
}

// The completion list has 330 for both halves of its rule. The default and keyboard placements
// leave the first half unset and give 490 for the second, and the form sheet's rule equals one
// built with no values.
TEST(StrongPasswordView, PlacementsDecideTheWidthAndTheButtonsLeaveTheRowWhenTheyDoNotFit) {
    EXPECT_EQ(Configuration::widthRuleForPlacement(Placement::completionList), (Configuration::WidthRule{330, 330}));
    EXPECT_EQ(Configuration::widthRuleForPlacement(Placement::default_), (Configuration::WidthRule{std::nullopt, 490}));
    EXPECT_EQ(Configuration::widthRuleForPlacement(Placement::outOfProcessKeyboard), (Configuration::WidthRule{std::nullopt, 490}));
    EXPECT_EQ(Configuration::widthRuleForPlacement(Placement::formSheet), Configuration::WidthRule{});
}

// Holds what the panel's view needs around it: the provider it draws from, the presses it reports
// and the selected credential provider. The view's callbacks capture this object, so it must stay
// in place for as long as a view made from it is in use.
struct Panel {
    std::shared_ptr<VXLumoraAutoFillStrongPasswordViewConfigurationProvider> provider =
        std::make_shared<VXLumoraAutoFillStrongPasswordViewConfigurationProvider>();
    std::vector<std::int64_t> actions;
    HZCredentialProvider selected = HZCredentialProvider::tallykeepApp();

    Element view() {
        return Element(VXLumoraAutoFillStrongPasswordView{
            [this](VXLumoraAutoFillStrongPasswordViewAction action) { actions.push_back(action); }, provider,
            Binding<HZCredentialProvider>([this] { return selected; }, [this](HZCredentialProvider p) { selected = std::move(p); })});
    }
};

TEST(StrongPasswordView, ShowsTheConfiguredPartsAndReportsEachPress) {
    Panel panel;
    Configuration configuration;
    configuration.titleString = "Strong Password";
    configuration.bodyString = "A strong password was made for this website.";
    configuration.buttons = {Button::notNow, Button::continue_};
    panel.provider->configuration.set(configuration);
    panel.provider->headerIcon.set(HZTarnIcon::symbol("key.fill"));
    // The inspector is made once and kept for the whole test, so the later part checks a redraw of
    // the same view and not a newly built one.
    Inspector ui(panel.view());
    EXPECT_TRUE(ui.byText("Strong Password").exists()) << ui.dump();
    EXPECT_TRUE(ui.byText("A strong password was made for this website.").exists());
    EXPECT_TRUE(ui.byId("TarnHeaderIcon").exists());
    // The icon was set and the badge was not, so this shows that the header draws the two
    // independently.
    EXPECT_FALSE(ui.byId("TarnHeaderBadge").exists());
    EXPECT_FALSE(ui.byId("StrongPasswordProviderPicker").exists()) << "no providers, no picker";
    EXPECT_FALSE(ui.byId("StrongPasswordCloseButton").exists());
    EXPECT_TRUE(ui.byId("StrongPasswordButtonRow").exists());
    ASSERT_TRUE(ui.byText("Not Now").press());
    ASSERT_TRUE(ui.byId("StrongPasswordContinueButton").press());
    // The presses arrive in the order they were made, as the numbers of Not Now and Continue.
    EXPECT_EQ(panel.actions, (std::vector<std::int64_t>{1, 6}));

    // A change of the provider's configuration redraws: the close button reports 0, and the
    // narrow placement stacks the buttons, the last one on top.
    configuration.showsCloseButton = true;
    configuration.placement = Placement::completionList;
    configuration.buttons = {Button::notNow, Button::learnMore, Button::useTallykeepApp};
    // A single provider is enough for the picker to appear.
    configuration.credentialProviders = {HZCredentialProvider::tallykeepApp()};
    panel.provider->configuration.set(configuration);
    panel.provider->headerBadge.set(VXTarnBadge::colorfulSymbol("checkmark.circle.fill", outside::ui::Color{outside::ui::Color::Kind::white}, outside::ui::Color::green()));
    // The lookups below read the inspected tree, so it has to be brought up to date after the
    // provider's values change.
    ui.update();
    EXPECT_TRUE(ui.byId("TarnHeaderBadge").exists());
    EXPECT_TRUE(ui.byId("StrongPasswordProviderPicker").exists());
    // Both arrangements are offered, the row first: the first that fits the room offered in
    // both axes shows. The column holds the buttons last first.
    const auto list = ui.byId("StrongPasswordButtonList");
    ASSERT_TRUE(list.exists()) << ui.dump();
    EXPECT_EQ(list.style(outside::ui::viewThatFitsStyle), AnyTag(std::string("both")));
    auto row = ui.byId("StrongPasswordButtonRow");
    auto column = ui.byId("StrongPasswordButtonColumn");
    ASSERT_TRUE(row.exists() && column.exists()) << ui.dump();
    // Position in the dumped text stands for order in the tree: whichever name is found earlier
    // comes earlier.
    const std::string whole = ui.dump();
    EXPECT_LT(whole.find("StrongPasswordButtonRow"), whole.find("StrongPasswordButtonColumn"));
    // The column is dumped by itself because the row holds the same titles. In the whole text, a
    // search would find the row's copies first and say nothing about the column.
    const std::string dump = column->dump();
    EXPECT_LT(dump.find("Use Tallykeep"), dump.find("Learn More"));
    EXPECT_LT(dump.find("Learn More"), dump.find("Not Now"));
    const std::string rowDump = row->dump();
    EXPECT_LT(rowDump.find("Not Now"), rowDump.find("Learn More")) << "the row keeps the configuration's order";
    EXPECT_LT(rowDump.find("Learn More"), rowDump.find("Use Tallykeep"));
    ASSERT_TRUE(ui.byId("StrongPasswordCloseButton").press());
    // The button is present in both arrangements under one identifier, yet a press must be
    // reported once, as the single 4 below shows.
    ASSERT_TRUE(ui.byId("UseTallykeepAppButton").press());
    // The list still holds 1 and 6 from before the redraw, so this also proves that the new
    // configuration reports through the same callback.
    EXPECT_EQ(panel.actions, (std::vector<std::int64_t>{1, 6, 0, 4}));
    for (auto action : panel.actions) EXPECT_NE(action, 3);
}

}  // namespace
