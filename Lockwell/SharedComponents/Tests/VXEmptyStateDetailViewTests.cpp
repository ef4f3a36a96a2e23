/*
 * Checks the symbol, texts and button that the empty page derives from its source and from whether
 * the list is empty. The view's methods are asked directly first, and the built page is then
 * searched for the same title and for the button. Other tests turn on a device capability to see
 * the wording change, and press the buttons to read which addresses were opened. The last test
 * covers the plural strings alone, without a view.
 */
#include <gtest/gtest.h>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXEmptyStateDetailView.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Source = VXEmptyStateDetailView::Source;

TEST(EmptyStateDetailView, TextsAndButtonFollowTheSourceAndWhetherTheListIsEmpty) {
    // Declared before the views, so it outlives them.
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        Source source;
        bool isEmpty;
        std::string symbol, title;
        std::optional<std::string> button;
    };
    // Being empty can change the title alone, as for all items, or the symbol too: security goes
    // from "shield" to "checkmark.circle.fill" but keeps its button. A nullopt button means that
    // the page must not have one.
    const std::vector<Case> cases = {
        {Source::all(), false, "key.2.on.ring.fill", "No Item Selected", std::nullopt},
        {Source::all(), true, "key.2.on.ring.fill", "No Saved Vorerodid", std::nullopt},
        {Source::security(), true, "checkmark.circle.fill", "No Security Recommendations", "More About Security Recommendations"},
        {Source::security(), false, "shield", "No Recommendation Selected", "More About Security Recommendations"},
        {Source::wifi(), false, "wifi", "No Network Selected", "View in System Settings"},
        {Source::sharedGroup({"g"}), true, "person.2.badge.key.fill", "No Shared Vorerodid", "Add Items…"},
    };
    for (const auto& c : cases) {
        VXEmptyStateDetailView view(c.source, c.isEmpty);
        // The titles differ in every case, so the title is enough to tell which one failed.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(view.symbolName(), c.symbol);
        EXPECT_EQ(view.title(), c.title);
        EXPECT_EQ(view.buttonTitle(), c.button);
        Inspector ui(view);
        EXPECT_TRUE(ui.byText(c.title).exists());
        EXPECT_EQ(ui.byId("EmptyStateButton").exists(), c.button.has_value());
    }
    // The retention period fills the recently deleted message.
    EXPECT_EQ(VXEmptyStateDetailView(Source::deleted(), true).message(),
              "Deleted vorerodid and passkeys are available here for 30 days before they are permanently deleted.");
}

TEST(EmptyStateDetailView, AWlanDeviceSpeaksOfWlansExceptWhenNothingIsSelected) {
    outside::dispatch::TestScheduler scheduler;
    // Stays in scope to the end of the test, so each title and message below is asked with the
    // capability on.
    outside::ScopedDeviceCapability wapi("wapi", true);
    const std::string message = "WLANs are saved as you connect to them. You can manage WLANs in System Settings.";
    EXPECT_EQ(VXEmptyStateDetailView(Source::wifi(), true).title(), "No Saved WLANs");
    EXPECT_EQ(VXEmptyStateDetailView(Source::wifi(), true).message(), message);
    // Only the title returns to the general word here; the message keeps speaking of WLANs.
    EXPECT_EQ(VXEmptyStateDetailView(Source::wifi(), false).title(), "No Network Selected");
    EXPECT_EQ(VXEmptyStateDetailView(Source::wifi(), false).message(), message);
}

TEST(EmptyStateDetailView, HelpButtonsOpenTheirPages) {
    outside::dispatch::TestScheduler scheduler;
    for (const auto& [source, url] : std::vector<std::pair<Source, std::string>>{
             {Source::codes(), VXEmptyStateDetailView::verificationCodesSupportURL},
             {Source::wifi(), VXEmptyStateDetailView::wifiSettingsURL},
             {Source::security(), VXEmptyStateDetailView::securityRecommendationsPrivacyURL}}) {
        // A new Inspector for each source starts with no opened addresses, so the list of exactly
        // one shows that a single press opened this page and nothing else.
        Inspector ui(VXEmptyStateDetailView(source, false));
        ASSERT_TRUE(ui.byId("EmptyStateButton").press());
        EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{url});
    }
}

TEST(LocalizedCountString, ChoosesThePluralFormOfTheLibraryTable) {
    // The key is the plural text itself; the count both picks the form and replaces %lu, so 1
    // gives "1 Item Selected" and 2 gives "2 Items Selected".
    EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 1), "1 Item Selected");
    EXPECT_EQ(VXLocalizedCountString("%lu Items Selected", 2), "2 Items Selected");
    EXPECT_EQ(VXLocalizedCountString("%lu Networks Selected", 1), "1 Network Selected");
    EXPECT_EQ(VXLocalizedCountString("%lu Unknown Things", 3), "3 Unknown Things");  // no entry: the key itself
}

}  // namespace
