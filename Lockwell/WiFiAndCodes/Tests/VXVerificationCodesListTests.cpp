/*
 * Drives the complete list of codes through an Inspector: its loading and empty states, search,
 * toolbar countdown, selection and the set-up alert. The fixture supplies the environment the view
 * works in, with a window search model, a size class, an image chooser that answers at once and a
 * recorder for links opened in the app. Search text passes both ways between the window and the
 * list's model while the view is updated, so tests change one side, call update() and read the
 * other. Links pile up in one vector per test, so an unchanged size shows that a step opened
 * nothing.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXOpenURLWithinAppAction.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Tests/Support/MigrationPayloadWriter.h"
#include "Lockwell/WiFiAndCodes/Tests/VXVerificationCodesFixture.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeCountdownView.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeRow.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesList.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"
#include "Outside/Imaging/Tests/Support/QRCodeImages.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/SelectionPrimaryAction.h"

using namespace outside::ui;

namespace {

struct CodesListTest : VerificationCodesTest {
    // Shared with the view through the environment, which lets a test play the part of the
    // window's search field.
    std::shared_ptr<VXSearchModel> window = std::make_shared<VXSearchModel>();
    std::vector<std::string> openedInApp;

    // What the image chooser hands back. It is read when the chooser is called, so a test must set
    // it before pressing the button; left empty, it stands for no chosen image.
    std::optional<std::filesystem::path> chosenImage;

    // The closures in the environment capture the fixture, so the returned Inspector must not
    // outlive the test. The model stays shared with the caller, who can change it behind the view
    // and then update.
    std::unique_ptr<Inspector> show(std::shared_ptr<VXVerificationCodesListModel> model, UserInterfaceSizeClass sizeClass = UserInterfaceSizeClass::regular) {
        auto env = EnvironmentValues()
                       .with(VXQRCodeImageFileChooserKey, VXQRCodeImageFileChooser([this](auto chosen) { chosen(chosenImage); }))
                       .with(VXWindowHorizontalSizeClass, std::optional<UserInterfaceSizeClass>(sizeClass))
                       .with(VXSearchModelEnvironmentKey, window)
                       .with(VXOpenURLWithinAppEnvironmentKey, VXOpenURLWithinAppAction{[this](const std::string& url) { openedInApp.push_back(url); }});
        return std::make_unique<Inspector>(VXVerificationCodesList{std::move(model)}, env);
    }
    std::string subtitle(Inspector& ui) {
        const AnyTag value = ui.byId("VerificationCodesList").style("navigationSubtitle");
        // The pointer is null when the style holds no string. The helper then returns an empty
        // text, so a missing subtitle fails the comparison instead of crashing the test.
        const std::string* text = value.get<std::string>();
        return text ? *text : std::string();
    }
    void search(Inspector& ui, const std::string& text) {
        // Only the window's text is written. The update lets the view pass it on to the model, so
        // searches made this way test that link too.
        window->searchText.set(text);
        ui.update();
    }
};

TEST_F(CodesListTest, ACompactWindowWithoutCodesShowsLoadingThenTheEmptyState) {
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model, UserInterfaceSizeClass::compact);
    EXPECT_TRUE(ui->byKind(Kind::progress));
    EXPECT_FALSE(ui->byKind(Kind::list));
    EXPECT_EQ(subtitle(*ui), "Loading…");

    // The store still has no accounts; only the loaded flag changes. That flag alone separates the
    // progress view from the empty state.
    store->hasLoadedAccounts.set(true);
    ui->update();
    EXPECT_TRUE(ui->byType<VXEmptyStateDetailView>());
    EXPECT_FALSE(ui->byKind(Kind::progress));
    EXPECT_EQ(subtitle(*ui), "0 Verification Codes");
}

TEST_F(CodesListTest, ARegularWindowWithoutCodesShowsAnEmptyListWithoutTheNoResultsPlaceholder) {
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model);
    // There are no codes at all here, so a search without matches must not bring up the
    // placeholder, although the title still changes. With codes in the store, the same text does
    // show it.
    search(*ui, "zzz");
    EXPECT_TRUE(ui->byKind(Kind::list));
    EXPECT_FALSE(ui->byKind(Kind::contentUnavailable));
    EXPECT_EQ(ui->byId("VerificationCodesList")->navigationTitle(), "Searching “Codes”");
}

TEST_F(CodesListTest, SearchingFiltersTheRowsAndRetitlesTheList) {
    store->hasLoadedAccounts.set(true);
    store->accountsWithTOTPGenerators.set({codeAccount("Bank"), codeAccount("Mail"), codeAccount("Shop")});
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model);
    EXPECT_EQ(ui->byId("VerificationCodesList")->navigationTitle(), "Codes");
    EXPECT_EQ(subtitle(*ui), "3 Verification Codes");

    search(*ui, "Ma");
    EXPECT_EQ(model->searchText.get(), "Ma") << "the window's search reaches the model";
    EXPECT_TRUE(ui->byText("Mail"));
    EXPECT_FALSE(ui->byText("Bank"));
    EXPECT_EQ(subtitle(*ui), "1 Verification Code") << "the listed codes, in the singular";

    search(*ui, "zzz");
    EXPECT_EQ(ui->byId("VerificationCodesList")->navigationTitle(), "Searching “Codes”");
    EXPECT_EQ(subtitle(*ui), "0 Verification Codes");
    EXPECT_TRUE(ui->byText("No Results for “zzz”"));
}

TEST_F(CodesListTest, ATextGivenToTheListIsShownInTheWindowsSearchField) {
    store->accountsWithTOTPGenerators.set({codeAccount("Bank"), codeAccount("Mail")});
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model);
    // Here the text starts in the model, the opposite way to search(). The update has to carry it
    // to the window rather than overwrite it with the window's old, empty text.
    model->setSearchText("Ba");
    ui->update();
    EXPECT_EQ(window->searchText.get(), "Ba");
    EXPECT_TRUE(ui->byText("Bank"));
    EXPECT_FALSE(ui->byText("Mail"));

    search(*ui, "Ma");
    EXPECT_EQ(model->searchText.get(), "Ma") << "the field wins afterwards as before";
}

TEST_F(CodesListTest, TheToolbarCountdownFollowsWhetherTheListedCodesShareAClock) {
    // Slow has a 60-second period against 30 for the other two, so one countdown can't serve all
    // three. The search for "a" leaves Slow out, and the countdown appears.
    store->accountsWithTOTPGenerators.set({codeAccount("Bank"), codeAccount("Mail"), codeAccount("Slow", rfcGenerator(8, 60))});
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model);
    EXPECT_FALSE(ui->byId("CodesCountdown")) << "two periods among the listed codes";

    search(*ui, "a");  // Bank and Mail
    EXPECT_TRUE(ui->byId("CodesCountdown"));
    EXPECT_TRUE(ui->byType<VXVerificationCodeCountdownView>());

    search(*ui, "zzz");
    EXPECT_FALSE(ui->byId("CodesCountdown")) << "nothing listed";
    EXPECT_TRUE(ui->byText("New Verification Code")) << "the add button stays";
}

TEST_F(CodesListTest, SelectingARowSelectsItsAccountAndOpeningTheSelectionOpensItsWindow) {
    const VXAccount bank = codeAccount("Bank");
    store->accountsWithTOTPGenerators.set({bank, codeAccount("Mail")});
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model);
    // Selecting a row only sets the model's selection. The window is asked for by the separate
    // primary action below.
    ASSERT_TRUE(ui->byText("Bank").select());
    EXPECT_EQ(model->selectedAccountID.get(), bank.id());

    // The list's primary action on its selection (a double click or Return) opens it.
    const auto* open = ui->byKind(Kind::list).style("selectionPrimaryAction").get<SelectionPrimaryAction>();
    // The style lookup gives a pointer that is null if the list has no such action, so this check
    // must come before the call through it.
    ASSERT_TRUE(open) << "the list opens its selection";
    (*open)();
    // The window is asked for with the coded item identifier, as every list opens item windows.
    const std::string coded = "{\"account\":{\"id\":\"" + bank.id() + "\"}}";
    const std::vector<Inspector::WindowRequest> expected{{std::string(rawValue(VXWindowGroupIdentifier::itemDetails)), coded}};
    EXPECT_EQ(ui->openedWindows(), expected);
}

TEST_F(CodesListTest, TheSetUpAlertOpensAGeneratorsLinkAndATypedMigrationLinkMakesNoCode) {
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model);
    // A failed ASSERT inside this lambda leaves only the lambda, not the test, so the steps after
    // it would still run. Pressing the button comes first because the key field belongs to the
    // alert.
    auto type = [&](const std::string& text) {
        ASSERT_TRUE(ui->byText("New Verification Code").press());
        ASSERT_EQ(ui->alertTitle(), "Set Up Verification Code");
        ASSERT_TRUE(ui->byId("SetupKeyField").type(text));
        ui->update();
    };

    type("JBSWY3DPEHPK3PXP");
    ASSERT_TRUE(ui->byText("Use Setup Key").press());
    ui->update();
    ASSERT_EQ(openedInApp.size(), 1u);
    EXPECT_TRUE(openedInApp[0].starts_with("otpauth://totp/")) << openedInApp[0];
    EXPECT_FALSE(ui->alert());

    type("not a key");
    // A disabled button returns false from press(), so this shows both that the button is off and
    // that nothing was triggered.
    EXPECT_FALSE(ui->byText("Use Setup Key").press()) << "a key that makes no generator is not offered";
    ASSERT_TRUE(ui->byText("Cancel").press());
    ui->update();
    EXPECT_EQ(openedInApp.size(), 1u) << "cancelling opens nothing";
    EXPECT_FALSE(ui->alert());

    // The alert looks for no migration links: typed, one makes no code.
    type(lockwell::testing::migrationLink({{"12345678901234567890", "alice", "Example", 1, 2, 2}}));
    EXPECT_FALSE(ui->byText("Use Setup Key").press());
    ASSERT_TRUE(ui->byText("Cancel").press());
    ui->update();
    EXPECT_EQ(openedInApp.size(), 1u);
    EXPECT_FALSE(ui->sheet()) << "no migration flow";
}

TEST_F(CodesListTest, AQRCodeImageOfACodeOpensItsLinkAndOneOfAMigrationLinkSaysItMakesNoCode) {
    // Declared before the view, so the directory is removed after the view is gone and the image
    // file is there whenever the scheduler runs the reading.
    outside::testing::TemporaryDirectory directory;
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model);
    auto choose = [&](const std::string& message) {
        // The image must be written and its path stored before the button is pressed, because the
        // chooser answers at once with the current path. Each call uses the same file name, so the
        // second image replaces the first.
        chosenImage = outside::imaging::testing::writeQRCodeImage(directory.path() / "code.png", message);
        ASSERT_TRUE(ui->byText("New Verification Code").press());
        ASSERT_TRUE(ui->byText("Choose QR Code Image…").press());
        scheduler.runUntilIdle();  // the image is read once the alert has closed
        ui->update();
    };

    choose("otpauth://totp/Shop:ann?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Shop");
    ASSERT_EQ(openedInApp.size(), 1u);
    EXPECT_TRUE(openedInApp[0].starts_with("otpauth://totp/")) << openedInApp[0];
    EXPECT_FALSE(ui->alert());

    choose(lockwell::testing::migrationLink({{"12345678901234567890", "alice", "Example", 1, 2, 2}}));
    // This is a separate error alert, shown after the set-up alert has closed. The link count
    // checked below stays at 1, from the first image.
    EXPECT_EQ(ui->alertTitle(), "A verification code could not be created from this image.");
    ASSERT_TRUE(ui->alert().byText("OK").press());
    ui->update();
    EXPECT_EQ(openedInApp.size(), 1u);
    EXPECT_FALSE(ui->alert());
    EXPECT_FALSE(ui->sheet()) << "no migration flow";
}

TEST_F(CodesListTest, ACancelledSetUpOpensNothingAndTheNextOneStartsWithAnEmptyKey) {
    auto model = VXVerificationCodesListModel::make();
    auto ui = show(model);
    ASSERT_TRUE(ui->byText("New Verification Code").press());
    // The key is a usable one on purpose. If it survived the cancel, the button would be enabled
    // in the next presentation and the check below would fail.
    ASSERT_TRUE(ui->byId("SetupKeyField").type("JBSWY3DPEHPK3PXP"));
    ASSERT_TRUE(ui->byText("Cancel").press());
    ui->update();
    EXPECT_TRUE(openedInApp.empty());
    EXPECT_FALSE(ui->alert());

    ASSERT_TRUE(ui->byText("New Verification Code").press());
    ASSERT_TRUE(ui->alert());
    EXPECT_FALSE(ui->byText("Use Setup Key").isEnabled()) << "the cancelled key is gone";
    ASSERT_TRUE(ui->byId("SetupKeyField").type("JBSWY3DPEHPK3PXP"));
    ui->update();
    ASSERT_TRUE(ui->byText("Use Setup Key").press());
    ui->update();
    // The single link comes from the second presentation, since the cancelled one left the vector
    // empty.
    EXPECT_EQ(openedInApp.size(), 1u) << "the second presentation answers too";
}

}  // namespace
