/*
 * Checks the progress sheet that follows the bulk operation published in the account store, and
 * the texts it builds. The dialog tests publish an operation through the store, advance it by
 * appending processed accounts, and call update before reading the sheet again. The operation
 * object is shared between test and store, so progress made on the test's pointer reaches the
 * sheet without publishing again. The last test calls the static title and text functions
 * directly, with no sheet or store.
 */
#include <gtest/gtest.h>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SharedComponents/VXBulkOperationProgressDialog.h"
#include "Lockwell/SharedComponents/VXBulkOperationProgressView.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using Operation = VXBulkOperationProgress::Operation;

class BulkOperationProgressDialogTest : public ::testing::Test {
protected:
    // Builds an operation over count mock accounts with indexes 0 to count - 1 and a callback that
    // does nothing. It is not published here; a test that keeps the pointer can move its progress
    // on.
    std::shared_ptr<VXBulkOperationProgress> operation(Operation kind, int count) {
        std::vector<VXAccount> accounts;
        for (int i = 0; i < count; ++i) accounts.push_back(LockwellMockEnvironment::makeMockAccount(i, "example.com", std::nullopt));
        return std::make_shared<VXBulkOperationProgress>(kind, std::move(accounts), [](const auto&) {});
    }
    // Needs an open sheet with a bar that has a progress value, since neither is checked before
    // the dereference.
    static double bar(Inspector& ui) { return *ui.sheet().byKind(Kind::progress)->control()->progressValue; }
    // The text of the bar's label or of its current value's label.
    static std::string barText(Inspector& ui, Slot slot) {
        const auto labels = ui.sheet().byKind(Kind::progress).slot(slot);
        // An empty slot gives an empty string, so a missing label fails the comparison instead of
        // reading the front of an empty list.
        return labels.empty() ? std::string() : labels.front().text();
    }

    // Members are built in this order: the store comes from the environment, and the dialog takes
    // the store, so neither line may move up.
    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<VXAccountStore> store = environment.accountStore();
    Inspector ui{VXBulkOperationProgressDialog{store, Text(std::string("content"))}};
};

TEST_F(BulkOperationProgressDialogTest, TheSheetShowsWhileTheStorePublishesAnOperationAndFollowsItsProgress) {
    EXPECT_FALSE(ui.sheet());
    auto deleting = operation(Operation::delete_, 10);
    store->inProgressBulkOperation.set(deleting);
    ui.update();
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.sheet().byText("Deleting…"));
    // The text counts the account being worked on, the bar only those finished: with none
    // processed they read 1 of 10 and 0.
    EXPECT_TRUE(ui.sheet().byText("1 of 10"));
    EXPECT_EQ(bar(ui), 0);

    // Three finished accounts make the fourth the current one, hence 3 + 1 = 4 in the text and 3 /
    // 10 = 0.3 on the bar.
    for (int i = 0; i < 3; ++i) deleting->appendProcessed(deleting->accounts()[std::size_t(i)]);
    ui.update();
    EXPECT_TRUE(ui.sheet().byText("4 of 10"));
    EXPECT_DOUBLE_EQ(bar(ui), 0.3);
    // The operation names the bar; the account being processed is the bar's current value.
    EXPECT_EQ(barText(ui, Slot::label), "Deleting…");
    EXPECT_EQ(barText(ui, Slot::footer), "4 of 10");

    // With all ten finished the count would be 11, so the text is held at the total.
    for (std::size_t i = 3; i < 10; ++i) deleting->appendProcessed(deleting->accounts()[i]);
    ui.update();
    EXPECT_TRUE(ui.sheet().byText("10 of 10")) << "all processed, not yet withdrawn";
    EXPECT_DOUBLE_EQ(bar(ui), 1.0);

    // The user cannot close it: it asks the window not to, and a close is not taken.
    const bool* dismissDisabled = ui.sheet().byId("BulkOperationProgress").style("interactiveDismissDisabled").get<bool>();
    // This checks the pointer, that the style is set at all; the next line checks its value.
    ASSERT_TRUE(dismissDisabled);
    EXPECT_TRUE(*dismissDisabled);
    ui.sheet().dismiss();
    ui.update();
    ASSERT_TRUE(ui.sheet());
    // The refused close must also leave the store alone: the same operation object is still
    // published.
    EXPECT_EQ(store->inProgressBulkOperation.get(), deleting);

    // Another operation replaces the content; withdrawing it closes the sheet.
    store->inProgressBulkOperation.set(operation(Operation::move, 4));
    ui.update();
    EXPECT_TRUE(ui.sheet().byText("Moving…"));
    EXPECT_TRUE(ui.sheet().byText("1 of 4"));
    store->inProgressBulkOperation.set(nullptr);
    ui.update();
    EXPECT_FALSE(ui.sheet());
    EXPECT_TRUE(ui.byText("content"));
}

TEST(BulkOperationProgressView, TitlesAndProgressTexts) {
    EXPECT_EQ(VXBulkOperationProgressView::title(Operation::delete_), "Deleting…");
    EXPECT_EQ(VXBulkOperationProgressView::title(Operation::move), "Moving…");
    EXPECT_EQ(VXBulkOperationProgressView::title(Operation::recoverFromRecentlyDeleted), "Recovering…");
    struct Case {
        std::size_t processed, total;
        const char* text;
    };
    // The number shown is the smaller of processed + 1 and total: 0 gives 1, 3 gives 4, and both 4
    // and an overshoot of 6 stay at 4.
    for (const Case& c : {Case{0, 4, "1 of 4"}, Case{3, 4, "4 of 4"}, Case{4, 4, "4 of 4"}, Case{6, 4, "4 of 4"}})
        EXPECT_EQ(VXBulkOperationProgressView::progressText(c.processed, c.total), c.text) << c.processed;
}

}  // namespace
