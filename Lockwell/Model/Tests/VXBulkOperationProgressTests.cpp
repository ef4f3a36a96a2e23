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
