// The consent alerts and the learn-more sheet, read and pressed through the view inspector.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationConsentAlertHelper.h"

using namespace outside::ui;

namespace {

// Each case is checked twice: first the alert's plain data is compared, then the view built from
// that same alert is pressed. Pressing the three buttons in order records 0, 1, 2, and Escape adds
// another 2, so cancelling gives the same response as the last button.
TEST(TranslationConsentAlert, ButtonsInOrderAndEscapeRefuses) {
    outside::dispatch::TestScheduler scheduler;
    KRTTranslationConsentAlertHelper helper;
    struct Case {
        std::uint64_t type;
        const char* identifier;
        const char* title;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {{0, "EnableTranslationAlert", "Enable Translation?", {"Enable Translation", "Learn More…", "Not Now"}},
                          {1, "ReportTranslationProblemAlert", "Report Translation Issue", {"Report", "Learn More…", "Cancel"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto alert = helper.consentAlertForType(c.type);
        EXPECT_EQ(alert.accessibilityIdentifier, c.identifier);
        EXPECT_EQ(alert.messageText, c.title);
        EXPECT_EQ(alert.buttons, c.buttons);
        std::vector<std::size_t> responses;
        // The view's callback writes into responses by reference, so responses is declared before
        // the inspector and outlives it. Both are made anew for each case, which keeps one case's
        // presses out of the other's list.
        Inspector ui(Element(KRTTranslationConsentAlertView{alert, [&](std::size_t i) { responses.push_back(i); }}));
        EXPECT_TRUE(ui.byId(c.identifier).exists());
        EXPECT_EQ(ui.byId("ConsentAlertTitle").text(), c.title);
        EXPECT_EQ(ui.byId("ConsentAlertDetail").text(), KRTTranslationDetailStringForType(c.type));
        for (std::size_t i = 0; i < c.buttons.size(); ++i) EXPECT_TRUE(ui.byText(c.buttons[i]).press());
        EXPECT_TRUE(ui.shortcut(KeyboardShortcut::cancelAction()));
        EXPECT_EQ(responses, (std::vector<std::size_t>{0, 1, 2, 2}));
    }
}

TEST(TranslationConsentAlert, LearnMoreSheetAnswersAgreeDeclineAndHelp) {
    outside::dispatch::TestScheduler scheduler;
    struct Delegate final : KRTTranslationConsentAlertHelperDelegate {
        void translationConsentAlertDidClickHelpButton() override { ++help; }
        int help = 0;
    };
    auto delegate = std::make_shared<Delegate>();
    KRTTranslationConsentAlertHelper helper;
    helper.setDelegate(delegate);

    // Type 0: both buttons, loaded from the interface file with their outlets and actions.
    auto enable = helper.consentLearnMoreWindowControllerForType(0);
    // The lines below dereference the window and its outlets, so a window that fails to load ends
    // the test here instead of crashing at the first null one.
    ASSERT_TRUE(enable->window()) << "the interface file loads";
    EXPECT_EQ(enable->windowIdentifier(), "TranslationConsentLearnMoreSheet");
    ASSERT_TRUE(enable->agreeButton() && enable->declineButton() && enable->textView());
    ASSERT_TRUE(enable->declineButtonTrailingConstraint() && enable->declineButtonBottomConstraint());
    // The two constraints exist for type 0 too but stay inactive; type 1 further down has them
    // active to place its single button.
    EXPECT_FALSE(enable->declineButtonTrailingConstraint()->active);
    EXPECT_FALSE(enable->declineButtonBottomConstraint()->active);
    EXPECT_FALSE(enable->textView()->editable);
    EXPECT_EQ(enable->textView()->textColor, std::optional<Color>(Color::primary()));
    EXPECT_EQ(enable->textView()->textStorage.string(), KRTTranslationAlertLearnMoreContentsForType(0).string());
    std::vector<int> codes;
    {
        Inspector ui{enable->window()->content()};
        EXPECT_EQ(ui.byId("LearnMoreText").text(), "Webpage Translation");
        EXPECT_EQ(ui.byId("LearnMoreAgreeButton").text(), "Enable Translation");
        EXPECT_EQ(ui.byId("LearnMoreDeclineButton").text(), "Not Now");
        for (const char* button : {"LearnMoreAgreeButton", "LearnMoreDeclineButton"}) {
            EXPECT_TRUE(ui.byId(button).press());
            // The code is read right after each press, since it holds the last answer. The
            // fallback -1 matches neither answer (1 for agree, 0 for decline), so a button whose
            // action is not wired shows up as a mismatch in codes.
            codes.push_back(enable->lastReturnCode().value_or(-1));
        }
        EXPECT_TRUE(ui.byId("LearnMoreHelpButton").press());
    }
    EXPECT_EQ(codes, (std::vector<int>{1, 0}));
    EXPECT_EQ(delegate->help, 1);

    // Type 1: one "OK" button on Return that declines, placed by the two constraints.
    auto report = KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::learnMoreSheetOfType(1, delegate);
    ASSERT_TRUE(report->window());
    // This outlet is empty for type 1 while the decline button's outlet is still set, so code
    // handling a sheet must test the agree button before using it.
    EXPECT_FALSE(report->agreeButton()) << "taken out of the window, nothing holds it";
    EXPECT_TRUE(report->declineButtonTrailingConstraint()->active);
    EXPECT_TRUE(report->declineButtonBottomConstraint()->active);
    EXPECT_EQ(report->declineButton()->keyEquivalent, "\r");
    Inspector reportUI{report->window()->content()};
    EXPECT_FALSE(reportUI.byId("LearnMoreAgreeButton").exists()) << "one button only";
    EXPECT_EQ(reportUI.byId("LearnMoreDeclineButton").text(), "OK");
    // Return reaches the button through its key equivalent, and the code recorded is 0, the same
    // as declining, although the button reads "OK".
    EXPECT_TRUE(reportUI.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_EQ(report->lastReturnCode(), std::optional<int>(0));
}

// The learn-more text is styled: the title bold at 18 points, a blank line, then the body in
// the standard size; the sheet shows each part in its font.
TEST(TranslationConsentAlert, TheLearnMoreTextIsABoldTitleThenTheBody) {
    outside::dispatch::TestScheduler scheduler;
    for (std::uint64_t type : {0u, 1u}) {
        SCOPED_TRACE(type);
        const auto title = KRTTranslationLearnMoreTitleForType(type);
        const auto body = KRTTranslationLearnMoreBodyTextForType(type);
        const auto contents = KRTTranslationAlertLearnMoreContentsForType(type);
        EXPECT_EQ(contents.string(), title + "\n\n" + body);
        // Both runs are indexed below, so their number is checked fatally first.
        ASSERT_EQ(contents.runs().size(), 2u);
        // The first run ends with the title's last byte; the blank line belongs to the second run.
        // That is why the sheet is searched for the two newlines together with the body, not for
        // the body alone.
        EXPECT_EQ(contents.runs()[0].range, (outside::AttributedStringRange{0, title.size()}));
        EXPECT_EQ(KRTTranslationLearnMoreFontOfAttributes(contents.runs()[0].attributes), Font::system(18, Font::Weight::bold));
        EXPECT_EQ(KRTTranslationLearnMoreFontOfAttributes(contents.runs()[1].attributes), Font{}) << "the system font of the standard size";

        auto sheet = KRTTranslationConsentAlertLearnMoreWindowControllerHalvo::learnMoreSheetOfType(type, {});
        ASSERT_TRUE(sheet->window());
        Inspector ui{sheet->window()->content()};
        EXPECT_TRUE(ui.byText(title).exists());
        EXPECT_TRUE(ui.byText("\n\n" + body).exists());
    }
}

}  // namespace
