#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"
#include "Panemoor/StartPage/KRTTabGroupConfirmationAlert.h"

using namespace outside::ui;

namespace {

QNTabGroup tabGroupOf(std::size_t tabs, std::optional<std::string> representative = "https://www.example.test/page") {
    QNTabGroup group;
    group.uuid = "UUID";
    group.title = "Trip";
    group.representativeURL = representative ? outside::URL::parse(*representative) : std::nullopt;
    for (std::size_t i = 0; i < tabs; ++i) group.tabs.push_back({"Tab", outside::URL::parse("https://example.test/"), {"Tab", "https://example.test/"}});
    return group;
}

// Gives the same record for any group, so a test chooses between unshared, owned and joined by
// setting one field.
class SharingTabGroups : public QNTabGroupManager {
public:
    SharingTabGroups() : QNTabGroupManager(nullptr) {}
    std::optional<QNTabGroupShareRecord> record;
    std::optional<QNTabGroupShareRecord> shareRecordForTabGroup(const QNTabGroup&) const override { return record; }
};

// Accepts every sheet and keeps it, so a test can reach its content afterwards. Hiding does
// nothing, and sheets already answered therefore stay in the list.
struct AlertSheets : SheetPresenter {
    std::vector<std::shared_ptr<SheetWindow>> shown;
    bool show(const std::shared_ptr<SheetWindow>& sheet) override {
        shown.push_back(sheet);
        return true;
    }
    void hide(const SheetWindow&) override {}
};

class BetterURL : public KRTTabGroupConfirmationAlertDelegate {
public:
    std::optional<outside::URL> representativeURLForTabGroupConfirmationAlert(const KRTTabGroupConfirmationAlert&) override {
        return outside::URL::parse("https://better.test/");
    }
};

TEST(TabGroupConfirmationAlertTest, TheTextsFollowTheTabsTheSharingAndItsOwner) {
    auto manager = std::make_shared<SharingTabGroups>();
    // The site stands for one tab and the message counts the rest: 5 tabs give "4 other tabs", 2
    // give "one other tab", and 1 names the site alone. With no tabs the message is empty, yet the
    // user is still asked. In a share record, two equal names mean the user owns the group and
    // deletes it; different names mean the user can just leave.
    struct Case {
        std::size_t tabs;
        std::optional<QNTabGroupShareRecord> record;
        const char* title;
        const char* message;
        const char* confirm;
    } cases[] = {
        {1, std::nullopt, "Are you sure you want to permanently delete “Trip”?",
         "“www.example.test” will be closed immediately when you delete this Tab Group.", "Delete"},
        {2, std::nullopt, "Are you sure you want to permanently delete “Trip”?",
         "“www.example.test” and one other tab will be closed immediately when you delete this Tab Group.", "Delete"},
        {5, std::nullopt, "Are you sure you want to permanently delete “Trip”?",
         "“www.example.test” and 4 other tabs will be closed immediately when you delete this Tab Group.", "Delete"},
        {0, std::nullopt, "Are you sure you want to permanently delete “Trip”?", "", "Delete"},
        {3, QNTabGroupShareRecord{"me", "me"}, "Are you sure you want to permanently delete the shared Tab Group “Trip”?",
         "If you delete this Tab Group, other people will no longer have access to it and it will be deleted from all of their devices.", "Delete"},
        {3, QNTabGroupShareRecord{"me", "someone"}, "Are you sure you want to leave the shared Tab Group “Trip”?",
         "It will be deleted from all of your devices. To reopen the Tab Group, open the link you were invited with.", "Leave"},
    };
    for (const auto& c : cases) {
        manager->record = c.record;
        auto alert = KRTTabGroupConfirmationAlert::deleteConfirmationAlertWithTabGroup(tabGroupOf(c.tabs), manager, {});
        EXPECT_EQ(alert->role(), 4);
        ASSERT_TRUE(alert->alert()) << c.message;
        EXPECT_EQ(alert->alert()->messageText, c.title);
        EXPECT_EQ(alert->alert()->informativeText, c.message);
        EXPECT_EQ(alert->alert()->buttons, (std::vector<std::string>{"Cancel", c.confirm}));
    }
    auto delegate = std::make_shared<BetterURL>();
    // Clears the record left by the last case, which would otherwise give the text for leaving a
    // shared group.
    manager->record.reset();
    // The delegate's URL takes precedence over the group's own representative URL, so better.test
    // is named.
    auto better = KRTTabGroupConfirmationAlert::deleteConfirmationAlertWithTabGroup(tabGroupOf(1), manager, delegate);
    EXPECT_EQ(better->message(), "“better.test” will be closed immediately when you delete this Tab Group.");
}

TEST(TabGroupConfirmationAlertTest, TheSiteIsNamedAsTheAddressFieldShowsIt) {
    auto manager = std::make_shared<SharingTabGroups>();
    // The first name is shown decoded from its ASCII form, and the second loses the user part
    // before the host.
    struct Case {
        const char* representative;
        const char* named;
    } cases[] = {
        {"https://xn--bcher-kva.example/shop", "bücher.example"},
        {"https://user@www.example.test/", "www.example.test"},
        {"https://xn--80ak6aa92e.example/", "xn--80ak6aa92e.example"},  // Cyrillic letters that look Latin stay in ASCII
    };
    for (const auto& c : cases) {
        auto alert = KRTTabGroupConfirmationAlert::deleteConfirmationAlertWithTabGroup(tabGroupOf(1, c.representative), manager, {});
        EXPECT_EQ(alert->message(), std::string("“") + c.named + "” will be closed immediately when you delete this Tab Group.") << c.representative;
    }
    // A page of an extension no controller knows has no name to show: confirmed at once.
    EXPECT_TRUE(KRTTabGroupConfirmationAlert::deleteConfirmationAlertWithTabGroup(
                    tabGroupOf(1, "lumora-web-extension://6A1F0C7E-0000-4000-8000-000000000001/page.html"), manager, {})
                    ->automaticallyConfirm());
}

TEST(TabGroupConfirmationAlertTest, AGroupWithoutASiteIsConfirmedAtOnceWithoutASheet) {
    auto sheets = std::make_shared<AlertSheets>();
    // Returns the presenter that was installed before, which is put back at the end of the test.
    auto previous = SheetPresenter::setShared(sheets);
    // Both a missing URL and about:blank leave no site to name. The group still has two tabs, so
    // it is the missing site that skips the question.
    for (auto representative : {std::optional<std::string>{}, std::optional<std::string>{"about:blank"}}) {
        auto alert = KRTTabGroupConfirmationAlert::deleteConfirmationAlertWithTabGroup(tabGroupOf(2, representative), nullptr, {});
        EXPECT_TRUE(alert->automaticallyConfirm());
        EXPECT_FALSE(alert->alert());
        std::vector<bool> results;
        // The answer arrives before the call returns, with no sheet shown, so results can be
        // compared at once.
        alert->presentFromWindow("window-1", [&](bool confirmed) { results.push_back(confirmed); });
        EXPECT_EQ(results, std::vector<bool>{true});
    }
    EXPECT_TRUE(sheets->shown.empty());
    SheetPresenter::setShared(previous);
}

TEST(TabGroupConfirmationAlertTest, CancelAnswersNoAndTheConfirmButtonYesOnce) {
    auto sheets = std::make_shared<AlertSheets>();
    auto previous = SheetPresenter::setShared(sheets);
    // Closing the sheet without pressing a button counts as a refusal, just like Cancel.
    struct Case {
        const char* press;
        std::vector<bool> expected;
    } cases[] = {{"Cancel", {false}}, {"Delete", {true}}, {"(closed)", {false}}};
    for (const auto& c : cases) {
        auto alert = KRTTabGroupConfirmationAlert::deleteConfirmationAlertWithTabGroup(tabGroupOf(1), nullptr, {});
        std::vector<bool> results;
        alert->presentFromWindow("window-1", [&](bool confirmed) { results.push_back(confirmed); });
        // The presenter must receive the very sheet that the alert exposes, because the presses
        // below go through that one.
        ASSERT_EQ(sheets->shown.back(), alert->sheet());
        EXPECT_EQ(alert->sheet()->parentWindow(), "window-1");
        if (std::string(c.press) == "(closed)") {
            alert->sheet()->sheetWasClosed();
        } else {
            Inspector ui(alert->sheet()->content());
            EXPECT_TRUE(ui.byText(c.press).press()) << c.press;
            // After Cancel this press must not turn the answer into yes, and after Delete it must
            // not add a second one. The list compared below holds a single value in either case.
            EXPECT_TRUE(ui.byText("Delete").press()) << "a second answer is ignored";
        }
        EXPECT_EQ(results, c.expected) << c.press;
    }
    // With no presenter installed the sheet cannot appear. The caller must still get an answer,
    // and it has to be no, since nobody agreed to the deletion.
    SheetPresenter::setShared(nullptr);
    auto alert = KRTTabGroupConfirmationAlert::deleteConfirmationAlertWithTabGroup(tabGroupOf(1), nullptr, {});
    std::vector<bool> results;
    alert->presentFromWindow("window-1", [&](bool confirmed) { results.push_back(confirmed); });
    EXPECT_EQ(results, std::vector<bool>{false}) << "a sheet that cannot be shown confirms nothing";
    SheetPresenter::setShared(previous);
}

}  // namespace
