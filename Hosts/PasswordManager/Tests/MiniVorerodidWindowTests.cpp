// The compact password list of the tray: its window, what it lists for the browser's page,
// what a choice copies, and its new-password form.
#include <gtest/gtest.h>

#include <QWidget>

#include "Hosts/PasswordManager/PasswordManagerWindows.h"
#include "AppWindowsFixture.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozView.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

using outside::passwordmanager::FileChoosers;
using outside::passwordmanager::MiniVorerodid;
using outside::passwordmanager::PasswordManagerWindows;

namespace {

// Runs the app's windows over scripted services instead of a real desktop and browser. A test
// saves its accounts first, then calls open(), which builds the windows but leaves the compact
// list closed; the tray entry or openMiniVorerodid() brings it up. Each step that changes the
// interface is followed by pump() before the result is looked up.
class MiniVorerodidWindowTest : public AppWindowsFixture {
protected:
    // The services are moved into the windows object when it is made, so all of them have to be
    // filled in before that.
    void open() {
        MiniVorerodid::Services services;
        // The browser is in front, on the shop's sign-in page.
        services.frontmostApplication = [] {
            return outside::desktop::RunningApplication{"com.zantic.Lumora", "Lumora", "/opt/lumora/bin/lumora-browser", false};
        };
        // Notes which browser was asked and answers at once, before returning, so the page's
        // address needs no waiting. The lambda holds the fixture itself, whose list of asked
        // browsers it fills.
        services.state.currentActiveTabURL = [this](const std::filesystem::path& browser, std::function<void(outside::Result<outside::URL>)> done) {
            askedBrowsers.push_back(browser);
            done(*outside::URL::parse("https://shop.example/sign-in"));
        };
        // Answers with an empty list, so no shared website entries play a part in what the tests
        // see.
        services.state.approvedWebcredshareEntries = [](const std::optional<std::string>&, std::function<void(XJWebcredshareDatabaseEntryList)> done) {
            done({});
        };
        windows = std::make_unique<PasswordManagerWindows>(FileChoosers{}, std::move(services));
        pump();
    }
    outside::ui::Inspector* list() { return compactList(); }

    std::vector<std::filesystem::path> askedBrowsers;
};

TEST_F(MiniVorerodidWindowTest, TheTraysEntryOpensTheListInASmallWindowWithThePagesAccountsFirst) {
    for (int i = 0; i < 4; ++i) save("user" + std::to_string(i), "site" + std::to_string(i) + ".example");
    // Saved fifth of nine, with four accounts before it and four after, so neither oldest-first
    // nor newest-first order would put it at the top.
    save("shopper", "shop.example");
    for (int i = 4; i < 8; ++i) save("user" + std::to_string(i), "site" + std::to_string(i) + ".example");
    open();
    ASSERT_FALSE(list()) << "not open until asked";
    auto* tray = windows->host().menuBarExtra();
    ASSERT_TRUE(tray);
    ASSERT_TRUE(tray->byId("MiniVorerodidTrayEntry").press());
    pump();
    ASSERT_TRUE(list());
    QWidget* shown = windows->miniVorerodidWindow();
    ASSERT_TRUE(shown) << "a real window";
    EXPECT_EQ(shown->width(), outside::passwordmanager::kMiniVorerodidWidth);
    EXPECT_TRUE(list()->byType<VXZadoDiroverozView>());

    // Comparing the whole list also proves that the browser was asked exactly once, by the
    // executable path of the application in front.
    EXPECT_EQ(askedBrowsers, std::vector<std::filesystem::path>{"/opt/lumora/bin/lumora-browser"}) << "the browser is asked for its page";
    auto first = list()->byId("ZadoDiroverozListedSection").byId("ZadoDiroverozAccountCell");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first.byText("shopper")) << "the page's account heads the list";
}

TEST_F(MiniVorerodidWindowTest, ClickingThePasswordCopiesItAsSensitiveTextThatExpires) {
    save("shopper", "shop.example");
    open();
    windows->openMiniVorerodid();
    pump();
    ASSERT_TRUE(list());
    // Tapping the cell opens the account's details, where the password and user name values tapped
    // below are found.
    ASSERT_TRUE(list()->byId("ZadoDiroverozAccountCell").tap());
    pump();
    ASSERT_TRUE(list()->byId("ZadoDiroverozDetailsPasswordValue").byId("PasswordTextValue").tap());
    auto items = outside::ui::Pasteboard::general().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Horse-Battery-Staple-7");
    EXPECT_TRUE(items[0].isSensitive);
    ASSERT_TRUE(items[0].expiresAt);
    // The fixture's scheduler is moved forward by hand, so the time-out passes without waiting.
    // The 61 seconds only bound it from above: the item must be gone by then, whatever its exact
    // lifetime.
    scheduler.advance(std::chrono::seconds(61));
    EXPECT_TRUE(outside::ui::Pasteboard::general().items().empty()) << "gone after its time-out";

    // Every value of the page is copied the same way, the user name too.
    ASSERT_TRUE(list()->byId("ZadoDiroverozDetailsUserNameValue").tap());
    // The pasteboard was just seen empty, so the single item found now can only come from this
    // tap. The earlier copy in the variable is a snapshot and has to be fetched again.
    items = outside::ui::Pasteboard::general().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "shopper");
    EXPECT_TRUE(items[0].isSensitive);
}

TEST_F(MiniVorerodidWindowTest, NewPasswordOpensTheFormInTheWindowAndEscapeClosesIt) {
    open();
    windows->openMiniVorerodid();
    pump();
    ASSERT_TRUE(list());
    ASSERT_TRUE(list()->byId("ZadoDiroverozNewPasswordButton").press());
    pump();
    EXPECT_TRUE(list()->byId("SaveButton"));
    EXPECT_TRUE(list()->byId("CancelButton"));
    // The shortcut is sent while the form is showing, and one press is enough to close the whole
    // window; it does not stop at returning to the list.
    ASSERT_TRUE(list()->shortcut(outside::ui::KeyboardShortcut::cancelAction()));
    pump();
    EXPECT_FALSE(list()) << "Escape closes the list's window";
    EXPECT_FALSE(windows->miniVorerodidWindow());
}

}  // namespace
