/*
 * Checks a question that is shown either as an alert or as a confirmation dialog, chosen by an
 * optional style, and shown only while a flag is set and data is present. Small views hold the
 * presentation state: one keeps a flag in its own state, the other derives one flag for each
 * placement from a shared map. The tests read the alert, dialog and style slots, and press buttons
 * to see that the state is cleared behind them.
 */
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Presentation = VXConfirmationDialogOrAlertPresentation;

// A view with one question, whose fields are the arguments under test. Tests fill it by position,
// so the order of the fields matters; the defaults describe a question that is shown.
struct Question {
    std::optional<Presentation> style;
    bool flag = true;
    std::optional<std::string> data = std::string("Wi-Fi");
    VXDialogSeverity severity = VXDialogSeverity::standard;
    VXTitleVisibility titleVisibility = VXTitleVisibility::automatic;
    bool operator==(const Question&) const = default;

    Element body(Context& cx) const {
        // The field only gives the state its first value. After a button closes the question, flag
        // is still true but shown is false.
        auto shown = cx.state<bool>("shown", flag);
        // Buttons and message are built by functions that receive the data, so they need no case
        // for missing data.
        return confirmationDialogOrAlert<std::string>(
            Text("Content"), "Forget?", shown.binding(), titleVisibility, data, style, severity,
            [](const std::string& what) { return std::vector<Element>{Button("Forget " + what, [] {}, ButtonRole::destructive)}; },
            [](const std::string& what) { return Text("Forget " + what + " everywhere."); });
    }
};

TEST(VXConfirmationDialogOrAlertTest, TheStyleAloneChoosesTheForm) {
    struct Case {
        std::optional<Presentation> style;
        bool alert;
    };
    // No style at all falls back to the alert.
    for (const Case& c : {Case{std::nullopt, true}, Case{Presentation::alert, true}, Case{Presentation::confirmationDialog, false}}) {
        // Title visibility is set to hidden in each case, so that its absence from the alert's
        // styles shows it was ignored and not merely left unset.
        Inspector ui(Question{c.style, true, std::string("Wi-Fi"), VXDialogSeverity::standard, VXTitleVisibility::hidden});
        EXPECT_EQ(ui.alert().exists(), c.alert);
        EXPECT_EQ(ui.confirmationDialog().exists(), !c.alert);
        EXPECT_EQ(ui.alertTitle(), "Forget?");
        EXPECT_EQ(ui.root().byText("Content").style("titleVisibility").empty(), c.alert);  // an alert ignores it
    }
}

TEST(VXConfirmationDialogOrAlertTest, NothingIsShownWithoutDataOrFlag) {
    // The flag is true here and only the data is missing; below, the data keeps its default and
    // only the flag is false.
    Inspector withoutData(Question{std::nullopt, true, std::nullopt});
    EXPECT_FALSE(withoutData.alert().exists());
    Inspector withoutFlag(Question{std::nullopt, false});
    EXPECT_FALSE(withoutFlag.alert().exists());
}

TEST(VXConfirmationDialogOrAlertTest, ButtonsAndMessageComeFromTheDataAndSeverityIsApplied) {
    Inspector ui(Question{std::nullopt, true, std::string("Home"), VXDialogSeverity::critical});
    auto buttons = ui.root().slot(Slot::alert);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].text(), "Forget Home");
    EXPECT_EQ(ui.root().slot(Slot::alertMessage).at(0).text(), "Forget Home everywhere.");
    // The severity is found as a string style on the content that the question is attached to, not
    // on the alert's buttons.
    EXPECT_EQ(ui.root().byText("Content").style("dialogSeverity"), AnyTag(std::string("critical")));
    // The button's own action is empty, so it is the press itself that closes the alert.
    ASSERT_TRUE(buttons[0].press());
    EXPECT_FALSE(ui.alert().exists());
}

TEST(VXConfirmationDialogOrAlertTest, RawValuesMatchExactly) {
    EXPECT_EQ(VXConfirmationDialogOrAlertPresentationFromRawValue("alert"), Presentation::alert);
    EXPECT_EQ(VXConfirmationDialogOrAlertPresentationFromRawValue("confirmationDialog"), Presentation::confirmationDialog);
    // Matching is case-sensitive, and an empty or unknown string gives no value instead of a
    // default.
    for (const char* other : {"Alert", "confirmationdialog", "", "sheet"}) {
        EXPECT_FALSE(VXConfirmationDialogOrAlertPresentationFromRawValue(other)) << other;
    }
    EXPECT_EQ(VXConfirmationDialogOrAlertPresentationRawValue(Presentation::confirmationDialog), "confirmationDialog");
}

using Entries = std::map<VXConfirmationDialogPlacement, std::string>;

// Two questions over one shared map, where an entry under a placement means that its question is
// up and supplies the data.
struct TwoPlacements {
    std::shared_ptr<Entries> entries;
    // Compares the pointers, not the maps, so two views on the same map stay equal while its
    // entries change.
    bool operator==(const TwoPlacements&) const = default;

    Element body(Context&) const {
        // Reading copies the whole map and writing replaces it. Both functions hold the shared
        // pointer, so the binding stays usable after body returns.
        Binding<Entries> all([e = entries] { return *e; }, [e = entries](Entries v) { *e = std::move(v); });
        auto at = [&](VXConfirmationDialogPlacement placement, const char* label) {
            auto found = entries->find(placement);
            return confirmationDialogOrAlert<std::string>(
                Text(std::string(label)), label, entryPresentation(all, placement), VXTitleVisibility::automatic,
                found == entries->end() ? std::nullopt : std::optional(found->second), std::nullopt, VXDialogSeverity::standard,
                [](const std::string& what) { return std::vector<Element>{Button("Delete " + what, [] {})}; },
                [](const std::string&) { return Element(); });
        };
        return VStack({at(VXConfirmationDialogPlacement::list, "List"), at(VXConfirmationDialogPlacement::toolbar, "Toolbar")});
    }
};

TEST(VXConfirmationDialogOrAlertTest, EachPlacementPresentsAndDropsOnlyItsOwnEntry) {
    auto entries = std::make_shared<Entries>(Entries{{VXConfirmationDialogPlacement::list, "row"}, {VXConfirmationDialogPlacement::toolbar, "all"}});
    Inspector ui(TwoPlacements{entries});
    EXPECT_TRUE(ui.byText("Delete row").exists());
    ASSERT_TRUE(ui.byText("Delete all").press());
    // Closing the toolbar question removes its own key only; the list entry, whose question was
    // also up, stays.
    EXPECT_EQ(*entries, (Entries{{VXConfirmationDialogPlacement::list, "row"}}));

    auto flag = entryPresentation(Binding<Entries>([entries] { return *entries; }, [entries](Entries v) { *entries = std::move(v); }),
                                  VXConfirmationDialogPlacement::list);
    // The entry is already there, so setting true leaves the map at one entry; setting false is
    // what erases it.
    flag.set(true);
    EXPECT_EQ(entries->size(), 1u);
    flag.set(false);
    EXPECT_TRUE(entries->empty());
}

}  // namespace
