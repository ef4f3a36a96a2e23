// A site's passkey request in the browser host, in a real Qt window (run under Xvfb): the
// authorization panel opens with the credential picker pane over the site's saved credentials
// from a real password store, lists them, and the continue button reports the chosen one and
// closes the window; the panel's cancel item ends the request without a credential.
//
// LUMORA_CREDENTIAL_PICKER_SCREENSHOT=FILE.png saves a picture of the pane's window.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Hosts/Browser/BrowserCredentialPicker.h"
#include "Hosts/Browser/Tests/CredentialPickerWindowTest.h"
#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Lockwell/SettingsAndOnboarding/VXVaultringSync.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

namespace {

using namespace std::chrono_literals;
using lumora::browser::BrowserCredentialPicker;
using outside::Result;

// An account whose password is "account-password".
class KnownPassword final : public outside::auth::LocalAuthenticator {
public:
    bool canEvaluateOwnerAuthentication(outside::Error*) const override { return true; }
    unsigned availableMechanisms(unsigned requested) const override { return requested & outside::auth::MechanismPassword; }
    std::string userFullName() const override { return "Test User"; }
    // A wrong password fails as the system's check does.
    void authenticate(std::string password, Completion completion, outside::dispatch::QueuePtr) override {
        if (password == "account-password") return completion(true, std::nullopt);
        completion(false, outside::Error(std::string(outside::auth::kErrorDomain), static_cast<std::int64_t>(outside::auth::ErrorCode::AuthenticationFailed)));
    }
};

class BrowserCredentialPickerTest : public lumora::browser::testing::CredentialPickerWindowTest {
protected:
    void SetUp() override {
        CredentialPickerWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The person's account password, checked by an authenticator that knows it.
        outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<KnownPassword>(); });
    }
    void TearDown() override {
        outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
        CredentialPickerWindowTest::TearDown();
    }
    // The pane keeps its margins: the header's title stands at the shared sheet header's
    // leading margin, 20 points or more in and short of the middle, and the list of choices
    // stands 20 points in from either side.
    static void expectTheLayoutMargins(QWidget& window) {
        const QLabel* title = nullptr;
        for (const auto* label : window.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == "Sign In") title = label;
        ASSERT_NE(title, nullptr);
        const int left = title->mapTo(&window, QPoint(0, 0)).x();
        const int textWidth = title->fontMetrics().horizontalAdvance(title->text());
        const int textLeft = title->alignment() & Qt::AlignHCenter ? left + (title->width() - textWidth) / 2 : left;
        EXPECT_GE(textLeft, 20) << "title at " << textLeft << " in " << window.width();
        EXPECT_LT(textLeft + textWidth / 2, window.width() / 2 - 3) << "title at " << textLeft << " in " << window.width();
        const QAbstractScrollArea* list = nullptr;
        for (const auto* area : window.findChildren<QAbstractScrollArea*>())
            if (area->isVisible() && (!list || area->width() > list->width())) list = area;
        ASSERT_NE(list, nullptr);
        const int listLeft = list->mapTo(&window, QPoint(0, 0)).x();
        EXPECT_EQ(listLeft, 20);
        EXPECT_EQ(window.width() - (listLeft + list->width()), 20);
    }

    // Each row's radio button stands in a 10-point column and its circle is drawn whole in
    // it: the ink, as the screen shows it over the row's background, is as wide as it is tall
    // and centred in the column (a circle cut off at an edge is narrower than tall).
    static void expectWholeRadioCircles(QWidget& window, int rows) {
        const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
        int found = 0;
        for (auto* button : window.findChildren<QRadioButton*>()) {
            if (!button->isVisible() || !button->text().isEmpty()) continue;
            ++found;
            EXPECT_EQ(button->width(), 10);
            const QRect place(button->mapTo(&window, QPoint(0, 0)), button->size());
            const QRect ink = outside::ui::qt::testing::inkBounds(screen, place);
            ASSERT_FALSE(ink.isEmpty()) << "no circle drawn";
            EXPECT_NEAR(ink.width(), ink.height(), 1) << "the circle is cut off";
            EXPECT_NEAR(ink.left() - place.left(), place.right() - ink.right(), 1) << "the circle is not centred in its column";
        }
        EXPECT_EQ(found, rows);
    }

    // Types `password` into the password sheet over the picker and continues.
    void typeAccountPassword(outside::ui::Inspector& window, const std::string& password) {
        ASSERT_TRUE(runUntil([&] { return window.update(), window.byId("HZLocalAuthenticationSheet.password").exists(); })) << window.dump();
        ASSERT_TRUE(window.byId("HZLocalAuthenticationSheet.password").type(password)) << window.dump();
        ASSERT_TRUE(window.byId("HZLocalAuthenticationSheet.continue").press()) << window.dump();
        scheduler_->runUntilIdle();
    }
};

TEST_F(BrowserCredentialPickerTest, ASitesRequestShowsThePickerAndTheChoiceIsReported) {
    saveAccount("alice@example.com", "Alice-Pw-1", "shop.example");
    saveAccount("bob@example.com", "Bob-Pw-2", "shop.example");
    saveAccount("carol@example.com", "Carol-Pw-3", "other.example");

    EXPECT_FALSE(picker_->presentPasskeyRequest("nothing.example")) << "nothing saved there: no window";
    EXPECT_EQ(pickerWindow(), nullptr);

    ASSERT_TRUE(picker_->presentPasskeyRequest("shop.example"));
    auto* window = pickerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->byText("alice@example.com").exists()) << window->dump();
    EXPECT_TRUE(window->byText("bob@example.com").exists()) << window->dump();
    EXPECT_FALSE(window->byText("carol@example.com").exists()) << "another site's account";
    EXPECT_TRUE(window->byId("CredentialPickerContinueButton").exists()) << window->dump();
    auto* shown = windows_->windowShowing(*window);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName().toStdString(), "AuthorizationView") << "the panel names its window as it appears";
    ASSERT_TRUE(runUntil([&] { return shown->isVisible(); }));
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    expectTheLayoutMargins(*shown);
    expectWholeRadioCircles(*shown, 2);
    if (const char* path = std::getenv("LUMORA_CREDENTIAL_PICKER_SCREENSHOT")) {
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        QPixmap picture = shown->screen()->grabWindow(shown->winId());
        EXPECT_TRUE(picture.save(QString::fromStdString(path)));
    }
    for (const auto& line : reports_) EXPECT_EQ(line.find("-Pw-"), std::string::npos) << line;

    // Choosing bob's row, then continue.
    ASSERT_TRUE(window->byId("LoginChoiceRadioButton-1").toggle()) << window->dump();
    auto picker = std::dynamic_pointer_cast<VXCredentialPickerViewController>(picker_->panel()->navigationController()->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->selectedLoginChoiceIndex.get(), 1);
    // The account password is asked in the picker's own password sheet. A wrong one releases
    // nothing and leaves the pane, with the sheet open for another try.
    ASSERT_TRUE(window->byId("CredentialPickerContinueButton").press()) << window->dump();
    scheduler_->runUntilIdle();
    typeAccountPassword(*window, "wrong");
    EXPECT_TRUE(outcomes_.empty());
    EXPECT_NE(pickerWindow(), nullptr);
    const auto sheet = picker->confirmButtonSubpane()->presentedAuthenticationSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->failedAttempts.get(), 1);
    typeAccountPassword(*window, "account-password");
    ASSERT_TRUE(runUntil([&] { return !outcomes_.empty(); }));
    EXPECT_EQ(outcomes_[0].chosenUser, "bob@example.com");
    EXPECT_FALSE(outcomes_[0].error);
    EXPECT_TRUE(runUntil([&] { return pickerWindow() == nullptr; })) << "the window closes with the choice";
    for (const auto& line : reports_) EXPECT_EQ(line.find("-Pw-"), std::string::npos) << line;
}

// The settings actions of the pane reach the desktop: sync is switched on for a user whose
// account allows it (the request goes on, the pane reloads on the sync notice) and refused
// for anyone else; the service's settings page opens through the desktop's opener.
TEST_F(BrowserCredentialPickerTest, TheSettingsActionsReachTheDesktop) {
    struct Opener final : outside::desktop::Workspace {
        std::vector<std::string> opened;
        void openURL(std::string_view url) override { opened.emplace_back(url); }
    };
    const auto opener = std::make_shared<Opener>();
    outside::desktop::Workspace::setShared(opener);
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    const auto accountFile = outside::marrowin::nimbraAccountFilePath();
    std::filesystem::create_directories(accountFile.parent_path());
    saveAccount("alice@example.com", "Alice-Pw-1", "shop.example");
    ASSERT_TRUE(picker_->presentPasskeyRequest("shop.example"));
    const std::pair<const char*, bool> cases[] = {
        {R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": false})", false},
        {R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true})", true},
    };
    for (const auto& [account, switchesOn] : cases) {
        std::ofstream(accountFile) << account;
        auto picker = std::dynamic_pointer_cast<VXCredentialPickerViewController>(picker_->panel()->navigationController()->topViewController());
        ASSERT_TRUE(picker);
        // The account service's switch, as the pane's vaultring upsell calls it.
        std::vector<bool> answers;
        VXRequestToTurnOnVaultringSync([&](bool on) { answers.push_back(on); });
        scheduler_->runUntilIdle();
        EXPECT_EQ(answers, std::vector<bool>{switchesOn}) << account;
        EXPECT_EQ(KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled(), switchesOn) << account;
        // Switched on, the pane was rebuilt for the new state; the request goes on either way.
        const auto shown = std::dynamic_pointer_cast<VXCredentialPickerViewController>(picker_->panel()->navigationController()->topViewController());
        EXPECT_EQ(shown != picker, switchesOn) << account;
        EXPECT_TRUE(outcomes_.empty()) << account;
        EXPECT_NE(pickerWindow(), nullptr) << account;
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
    auto picker = std::dynamic_pointer_cast<VXCredentialPickerViewController>(picker_->panel()->navigationController()->topViewController());
    ASSERT_TRUE(picker && picker->openSettingsURL);
    picker->openSettingsURL(VXCredentialPickerViewController::settingsURLForVaultringSync);
    EXPECT_EQ(opener->opened, std::vector<std::string>{VXCredentialPickerViewController::settingsURLForVaultringSync});
    outside::desktop::Workspace::setShared(nullptr);
}

// A single saved choice: the footer's confirm sub-pane shows its icon with the choice's kind
// centred under it, and continue asks for the account password in the sub-pane's sheet.
TEST_F(BrowserCredentialPickerTest, OneChoiceShowsItsIconInTheFooterAndTheSheetAsksForThePassword) {
    saveAccount("alice@example.com", "Alice-Pw-1", "shop.example");
    ASSERT_TRUE(picker_->presentPasskeyRequest("shop.example"));
    auto* window = pickerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->byId("HZCredentialRequestConfirmButtonSubPane.icon").exists()) << window->dump();
    auto* shown = windows_->windowShowing(*window);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(runUntil([&] { return shown->isVisible(); }));
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    const QLabel* kind = nullptr;
    for (const auto* label : shown->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == "Password") kind = label;
    ASSERT_NE(kind, nullptr);
    const int left = kind->mapTo(shown, QPoint(0, 0)).x();
    const int textWidth = kind->fontMetrics().horizontalAdvance(kind->text());
    const int textLeft = kind->alignment() & Qt::AlignHCenter ? left + (kind->width() - textWidth) / 2 : left;
    EXPECT_NEAR(textLeft + textWidth / 2, shown->width() / 2, 3) << "the label at " << textLeft << " in " << shown->width();

    ASSERT_TRUE(window->byId("CredentialPickerContinueButton").press()) << window->dump();
    scheduler_->runUntilIdle();
    typeAccountPassword(*window, "account-password");
    ASSERT_TRUE(runUntil([&] { return !outcomes_.empty(); }));
    EXPECT_EQ(outcomes_[0].chosenUser, "alice@example.com");
    EXPECT_FALSE(outcomes_[0].error);
}

TEST_F(BrowserCredentialPickerTest, CancelEndsTheRequestWithoutACredential) {
    saveAccount("alice@example.com", "Alice-Pw-1", "shop.example");
    ASSERT_TRUE(picker_->presentPasskeyRequest("shop.example"));
    auto* window = pickerWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->byText("Cancel").press()) << window->dump();
    ASSERT_TRUE(runUntil([&] { return !outcomes_.empty(); }));
    EXPECT_FALSE(outcomes_[0].chosenUser);
    ASSERT_TRUE(outcomes_[0].error);
    EXPECT_EQ(outcomes_[0].error->code, 2);
    EXPECT_TRUE(runUntil([&] { return pickerWindow() == nullptr; }));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
