#include <gtest/gtest.h>

#include "Lockwell/Model/VXBulkOperationProgress.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"

namespace {

std::vector<VXAccount> accounts(int count) {
    std::vector<VXAccount> list;
    for (int i = 0; i < count; ++i) list.push_back(LockwellMockEnvironment::makeMockAccount(i, "run.example", std::nullopt));
    return list;
}

TEST(VXBulkOperationProgress, CountsTheAccountBeingHandledAndStopsAtTheLast) {
    struct Case {
        int accounts;
        int processed;
        std::size_t current;
        const char* text;
    };
    for (const Case& c : {Case{0, 0, 0, "0 of 0"}, Case{1, 0, 1, "1 of 1"}, Case{1, 1, 1, "1 of 1"}, Case{4, 0, 1, "1 of 4"},
                          Case{4, 2, 3, "3 of 4"}, Case{4, 4, 4, "4 of 4"}, Case{10, 9, 10, "10 of 10"}}) {
        VXBulkOperationProgress progress(VXBulkOperationProgress::Operation::move, accounts(c.accounts), nullptr);
        for (int i = 0; i < c.processed; ++i) progress.appendProcessed(progress.accounts()[i]);
        EXPECT_EQ(progress.currentAccountNumber(), c.current) << c.accounts << "/" << c.processed;
        EXPECT_EQ(progress.progressText(), c.text) << c.accounts << "/" << c.processed;
    }
}

TEST(VXBulkOperationProgress, NamesItsOperationAndGetsANewIdentityPerRun) {
    const VXBulkOperationProgress deleting(VXBulkOperationProgress::Operation::delete_, accounts(2), nullptr);
    const VXBulkOperationProgress recovering(VXBulkOperationProgress::Operation::recoverFromRecentlyDeleted, accounts(2), nullptr);
    EXPECT_EQ(deleting.title(), "Deleting…");
    EXPECT_EQ(recovering.title(), "Recovering…");
    EXPECT_FALSE(deleting.isComplete.get());
    EXPECT_TRUE(deleting.accountsProcessed.get().empty());
    EXPECT_NE(deleting.id(), recovering.id());
}

TEST(VXBulkOperationProgress, OnlyARunningMoveCancelsAndItsOutcomeNamesWhatStayedMoved) {
    using Operation = VXBulkOperationProgress::Operation;
    VXBulkOperationProgress deleting(Operation::delete_, accounts(4), nullptr);
    deleting.cancel();
    EXPECT_FALSE(deleting.isCancelled.get()) << "a delete is not taken back";
    VXBulkOperationProgress ended(Operation::move, accounts(4), nullptr);
    ended.isComplete.set(true);
    ended.cancel();
    EXPECT_FALSE(ended.isCancelled.get()) << "too late to cancel";
    EXPECT_EQ(ended.cancellationOutcomeText(), "");

    struct Case {
        int stayed;
        const char* text;
    };
    for (const Case& c : {Case{0, "Moving was cancelled. No accounts were moved."},
                          Case{2, "Moving was cancelled. 2 accounts could not be moved back."}}) {
        VXBulkOperationProgress moving(Operation::move, accounts(4), nullptr);
        moving.cancel();
        EXPECT_EQ(moving.title(), "Cancelling…");
        EXPECT_EQ(moving.cancellationOutcomeText(), "") << "not yet ended";
        for (int i = 0; i < c.stayed; ++i) moving.appendMovedBack(moving.accounts()[std::size_t(i)], false);
        moving.appendMovedBack(moving.accounts()[3], true);
        moving.isComplete.set(true);
        EXPECT_EQ(moving.cancellationOutcomeText(), c.text);
    }
}

TEST(VXBulkOperationProgress, AnnouncesEachProcessedAccountInOrder) {
    VXBulkOperationProgress progress(VXBulkOperationProgress::Operation::move, accounts(3), nullptr);
    std::vector<std::size_t> seen;
    auto subscription = progress.accountsProcessed.observe([&](const auto&, const std::vector<VXAccount>& list) { seen.push_back(list.size()); });
    for (const auto& account : progress.accounts()) progress.appendProcessed(account);
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));
    ASSERT_EQ(progress.accountsProcessed.get().size(), 3u);
    EXPECT_EQ(progress.accountsProcessed.get()[1].id(), progress.accounts()[1].id());
}

}  // namespace
