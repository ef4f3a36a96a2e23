// The onboarding page, the invalid account alert and the extension suggestion card.
#include <gtest/gtest.h>

#include "Lockwell/AddAccount/VXInvalidAccountAlert.h"
#include "Lockwell/SettingsAndOnboarding/VXInstallTallykeepExtensionSuggestionView.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Outside/Marrowin/SavedAccounts/KRTAddSavedAccountValidationAlertConfiguration.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Builds the page each case varies. The primary button is made disabled and the secondary enabled,
// so the toolbar check below can tell whether isDisabled has an effect on the page's button.
// Without a subtitle argument the content carries nullopt, which must leave the subtitle element
// out altogether.
VXOnboardingView page(VXOnboardingView::Content::ContentType type, bool contentDrivenToolbar, bool primary, bool secondary,
                      std::optional<std::string> subtitle = std::nullopt) {
    VXOnboardingView view;
    view.content = {"key.fill", "Welcome", std::move(subtitle), std::move(type), contentDrivenToolbar};
    if (primary) view.primaryButton = VXOnboardingView::ButtonModel{"Continue", [] {}, /*isDisabled=*/true};
    if (secondary) view.secondaryButton = VXOnboardingView::ButtonModel{"Not Now", [] {}, false};
    return view;
}

}  // namespace

// Goes through the content types and the toolbar setting in a table, then looks at one page with a
// body view and a subtitle for the styling of the header picture and the texts.
TEST(OnboardingViewTest, ContentAndToolbarFollowTheirSettings) {
    using Content = VXOnboardingView::Content;
    struct Case {
        const char* name;
        VXOnboardingView view;
        bool grid;
        std::vector<std::string> toolbar;
    };
    const Content::BulletPoint point{"lock", "Private", "Only you can see them."};
    std::vector<Case> cases;
    // An empty list of bullet points must produce no grid at all, not an empty one. The toolbar is
    // content driven here, so both buttons appear in it.
    cases.push_back({"empty bullet list", page(Content::BulletPoints{}, true, true, true), false, {"Continue", "Not Now"}});
    // Both buttons are supplied, but contentDrivenToolbar is false, so the toolbar stays empty:
    // the setting decides, not the presence of the buttons.
    cases.push_back({"bullet points", page(Content::BulletPoints{{point}}, false, true, true), true, {}});
    // With no primary button the toolbar holds one item, with no gap or placeholder for the
    // missing one.
    cases.push_back({"secondary only", page(Content::Empty{}, true, false, true), false, {"Not Now"}});
    cases.push_back({"body view", page(Content::BodyView{Text("Body text")}, false, false, false), false, {}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(c.view);
        EXPECT_EQ(ui.byId("onboardingTitle").text(), "Welcome");
        EXPECT_FALSE(ui.byId("onboardingSubtitle"));
        // The node reference converts to true when the element was found, so one comparison covers
        // both the cases that need the grid and those that must not have it.
        EXPECT_EQ(static_cast<bool>(ui.byId("onboardingBulletPoints")), c.grid);
        if (c.grid) {
            // Rows from the top leading corner, 4 between the columns and 16 between rows; the
            // bullet texts fill the width from the leading edge.
            auto grid = ui.byKind(Kind::grid);
            // Stops before the pointer accesses below, which need a grid that was found.
            ASSERT_TRUE(grid);
            EXPECT_EQ(grid->element->alignment, (Alignment{HorizontalAlignment::leading, VerticalAlignment::top}));
            EXPECT_EQ(grid->element->spacing, 4.0);
            EXPECT_EQ(grid->element->verticalSpacing, 16.0);
            for (const char* text : {"Private", "Only you can see them."}) {
                auto bullet = ui.byText(text);
                ASSERT_TRUE(bullet) << text;
                EXPECT_EQ(bullet->frame()->alignment, Alignment::leading()) << text;
                EXPECT_EQ(bullet.style("multilineTextAlignment"), AnyTag(std::string("leading"))) << text;
            }
        }
        std::vector<std::string> toolbar;
        // The toolbar items belong to the page's outermost element, which is the first child of
        // the inspected root.
        for (const auto& item : ui.root().children().front().toolbar()) {
            toolbar.push_back(item.text());
            EXPECT_TRUE(item.isEnabled());  // isDisabled does not disable the page's button
        }
        // Comparing whole vectors checks the order as well as the contents: "Continue" has to come
        // before "Not Now".
        EXPECT_EQ(toolbar, c.toolbar);
    }
    Inspector withBody(page(Content::BodyView{Text("Body text")}, false, false, false, "Subtitle"));
    EXPECT_TRUE(withBody.byText("Body text"));
    EXPECT_EQ(withBody.byId("onboardingSubtitle").text(), "Subtitle");
    // The header picture is fitted into its square; long titles wrap from the leading edge.
    auto picture = withBody.byKind(Kind::image);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.style("aspectRatio"), AnyTag(std::string("fit")));
    EXPECT_EQ(picture->frame()->width, 82.0);
    // Smoothed and stretched from zero cap insets; the caller's image as it is.
    EXPECT_EQ(picture.style("antialiased"), AnyTag(true));
    EXPECT_EQ(picture.style("interpolation"), AnyTag(std::string("high")));
    EXPECT_EQ(picture.style("resizingMode"), AnyTag(std::string("stretch")));
    EXPECT_EQ(picture.style("symbolRenderingMode"), AnyTag(std::string("hierarchical")));
    EXPECT_EQ(picture.symbol(), "key.fill");
    for (const char* id : {"onboardingTitle", "onboardingSubtitle"}) {
        EXPECT_EQ(withBody.byId(id).style("multilineTextAlignment"), AnyTag(std::string("leading"))) << id;
        EXPECT_EQ(withBody.byId(id)->frame()->alignment, Alignment::leading()) << id;
    }
    EXPECT_EQ(withBody.byKind(Kind::scrollView).style("showsIndicators"), AnyTag(true));
}

// The alert is driven by state the form owns, so a press has to travel through the binding to
// close it and through the callback to report the code.
TEST(InvalidAccountAlertTest, DismissingClearsAndCompletesOnce) {
    struct Form {
        std::shared_ptr<std::vector<KRTSavedAccountStoreSaveUserErrorCode>> completed;
        Element body(Context& cx) const {
            // The state starts out holding a configuration, so the alert is already up at the
            // first evaluation. Clearing the binding empties this state, and the next evaluation
            // has no alert to show.
            auto configuration = cx.state<std::optional<VXInvalidAccountAlertConfiguration>>(
                "configuration", VXInvalidAccountAlertConfiguration{KRTSavedAccountStoreSaveUserErrorCode{}, "example.com", "ada"});
            // The callback captures a copy of the shared pointer rather than the form, so it
            // doesn't depend on how long the form object lives.
            auto done = completed;
            return invalidAccountAlert(Text("Form"), configuration.binding(),
                                       [done](KRTSavedAccountStoreSaveUserErrorCode code) { done->push_back(code); });
        }
    };
    // Shared between the test and the form, because the form is handed over as a temporary and the
    // test still has to read the codes afterwards.
    auto completed = std::make_shared<std::vector<KRTSavedAccountStoreSaveUserErrorCode>>();
    Inspector ui(Form{completed});
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(),
              KRTAddSavedAccountValidationAlertConfiguration::alertTitleForFailedAccountCreationWithErrorCode(KRTSavedAccountStoreSaveUserErrorCode{}));
    ASSERT_TRUE(ui.alert().byText(KRTAddSavedAccountValidationAlertConfiguration::alertDismissActionTitleForFailedAccountCreation()).press());
    EXPECT_FALSE(ui.alert());
    // One entry means that the press and the clearing of the binding did not each report the
    // dismissal.
    EXPECT_EQ(completed->size(), 1u);
}

// Both counters are compared after each press: (1, 0) after "Not Now" and (1, 1) after "Set Up". A
// button that also ran the other's action would show up as (1, 1) or (2, 1).
TEST(ExtensionSuggestionTest, EachButtonRunsItsOwnAction) {
    int notNow = 0, setUp = 0;
    Inspector ui(VXInstallTallykeepExtensionSuggestionView{"Use AutoFill with Browser", "A long subtitle", Image("globe").accessibilityIdentifier("picture"),
                                                          [&] { ++notNow; }, [&] { ++setUp; }, 42});
    ASSERT_TRUE(ui.byText("Not Now").press());
    EXPECT_EQ(std::make_pair(notNow, setUp), std::make_pair(1, 0));
    ASSERT_TRUE(ui.byText("Set Up").press());
    EXPECT_EQ(std::make_pair(notNow, setUp), std::make_pair(1, 1));
    // No line limit is set, so a long subtitle wraps instead of being cut off.
    EXPECT_FALSE(ui.byText("A long subtitle").lineLimit());
    // The image is fitted into its square, whatever its own size.
    auto picture = ui.byId("picture");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.style("resizable"), AnyTag(true));
    EXPECT_EQ(picture.style("resizingMode"), AnyTag(std::string("stretch")));
    EXPECT_EQ(picture.style("aspectRatio"), AnyTag(std::string("fit")));
    EXPECT_EQ(picture.style("accessibilityHidden"), AnyTag(true));
    EXPECT_FALSE(ui.byText("Use AutoFill with Browser").lineLimit()) << "the title wraps as the subtitle does";
}
