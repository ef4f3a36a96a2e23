/*
 * Checks the model behind the list of codes: which accounts it lists, how it searches, when it
 * drops the selection and whether a single countdown can serve the listed codes. Tests write to
 * the mock store's observable values and read the model's right afterwards, without running the
 * scheduler. The search goes through the store's filter, a case-sensitive title match that counts
 * its calls. Selection changes are collected as pairs of old and new ID, so their order and number
 * can be compared.
 */
#include <gtest/gtest.h>

#include "Lockwell/WiFiAndCodes/Tests/VXVerificationCodesFixture.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodesListModel.h"

namespace {

using AccountID = VXVerificationCodesListModel::AccountID;

std::vector<std::string> titles(const std::vector<VXAccount>& accounts) {
    std::vector<std::string> out;
    for (const auto& account : accounts) out.push_back(account.title());
    return out;
}

struct CodesListModelTest : VerificationCodesTest {
    VXAccount bank = codeAccount("Bank");
    VXAccount mail = codeAccount("Mail");
    VXAccount shop = codeAccount("Shop");
    std::vector<std::pair<AccountID, AccountID>> reported;

    std::shared_ptr<VXVerificationCodesListModel> makeModel() {
        auto model = VXVerificationCodesListModel::make();
        // Assigned directly to the field, this handler is not called with the current selection,
        // unlike one given to setSelectionUpdated(). The list of reports therefore starts empty.
        model->selectionUpdated = [this](const AccountID& old, const AccountID& now) { reported.emplace_back(old, now); };
        return model;
    }
};

TEST_F(CodesListModelTest, FollowsTheStoresAccountsWithCodesAndItsLoadingState) {
    store->accountsWithTOTPGenerators.set({bank, mail});
    auto model = makeModel();
    EXPECT_EQ(titles(model->listedAccountsWithTOTPCodes.get()), (std::vector<std::string>{"Bank", "Mail"})) << "the current value at once";
    EXPECT_FALSE(model->hasLoadedItems.get());

    // One write both removes Mail and puts Shop in front, so the check covers replaced content as
    // well as order.
    store->accountsWithTOTPGenerators.set({shop, bank});
    store->hasLoadedAccounts.set(true);
    EXPECT_EQ(titles(model->accountsWithTOTPCodes.get()), (std::vector<std::string>{"Shop", "Bank"})) << "in the store's order";
    EXPECT_EQ(titles(model->listedAccountsWithTOTPCodes.get()), (std::vector<std::string>{"Shop", "Bank"}));
    EXPECT_TRUE(model->hasLoadedItems.get());
}

TEST_F(CodesListModelTest, SearchingListsTheStoresMatchesAndClearingListsAllAgain) {
    store->accountsWithTOTPGenerators.set({bank, mail, shop});
    auto model = makeModel();
    model->setSearchText("a");
    EXPECT_EQ(titles(model->listedAccountsWithTOTPCodes.get()), (std::vector<std::string>{"Bank", "Mail"}));

    // The calls made so far are taken as a baseline, so the check doesn't depend on how often the
    // store was asked while the model was set up.
    const int calls = store->filterCalls;
    model->setSearchText("a");
    EXPECT_EQ(store->filterCalls, calls + 1) << "an equal text asks the store again";

    model->setSearchText("");
    EXPECT_EQ(titles(model->listedAccountsWithTOTPCodes.get()), (std::vector<std::string>{"Bank", "Mail", "Shop"}));
}

TEST_F(CodesListModelTest, ASelectedAccountThatLosesItsCodeIsDeselectedButASearchKeepsIt) {
    store->accountsWithTOTPGenerators.set({bank, mail});
    auto model = makeModel();
    model->selectedAccountID.set(mail.id());
    // This search hides Mail, the selected account. The selection is judged against all accounts
    // with codes, not against the listed ones.
    model->setSearchText("Bank");
    EXPECT_EQ(model->selectedAccountID.get(), mail.id()) << "not matching the search keeps the selection";

    store->accountsWithTOTPGenerators.set({bank, mail, shop});
    EXPECT_EQ(model->selectedAccountID.get(), mail.id());

    store->accountsWithTOTPGenerators.set({bank});
    EXPECT_EQ(model->selectedAccountID.get(), std::nullopt);
    // Two reports in all: the selection made by the test and the deselection once Mail has left
    // the store. The search and the added Shop report nothing.
    const std::vector<std::pair<AccountID, AccountID>> expected{{std::nullopt, mail.id()}, {mail.id(), std::nullopt}};
    EXPECT_EQ(reported, expected);
}

TEST_F(CodesListModelTest, InstallingAHandlerTellsItTheCurrentSelection) {
    store->accountsWithTOTPGenerators.set({bank});
    auto model = VXVerificationCodesListModel::make();
    std::vector<std::pair<AccountID, AccountID>> calls;
    model->setSelectionUpdated([&calls](const AccountID& old, const AccountID& now) { calls.emplace_back(old, now); });
    model->selectedAccountID.set(bank.id());
    model->selectedAccountID.set(bank.id());
    model->setSelectionUpdated([&calls](const AccountID& old, const AccountID& now) { calls.emplace_back(old, now); });
    // The first pair comes from installing the handler with nothing selected, the second from
    // selecting Bank. The repeated write adds none, and installing a handler again reports Bank
    // with no old value.
    const std::vector<std::pair<AccountID, AccountID>> expected{
        {std::nullopt, std::nullopt}, {std::nullopt, bank.id()}, {std::nullopt, bank.id()}};
    EXPECT_EQ(calls, expected) << "writing the same selection again tells nobody";
}

TEST_F(CodesListModelTest, TheSharedCountdownNeedsOneStartDateAndOnePeriod) {
    struct Case {
        const char* name;
        std::vector<VXAccount> listed;
        bool shares;
        std::optional<std::string> first;
    };
    const VXAccount sixty = codeAccount("Sixty", rfcGenerator(8, 60));
    const VXAccount later = codeAccount("Later", rfcGenerator(8, 30, 15));
    const VXAccount none = codeAccount("None", std::nullopt);
    // Mixing accounts with and without a generator prevents sharing, yet a list of only accounts
    // without one counts as sharing. A true answer therefore doesn't promise a code to count down;
    // firstListedAccountWithCode() can still be empty, and it skips accounts without a generator,
    // as in {none, bank}.
    const Case cases[] = {
        {"nothing listed", {}, false, std::nullopt},
        {"one code", {bank}, true, "Bank"},
        {"same clock", {bank, mail}, true, "Bank"},
        {"another period", {bank, sixty}, false, "Bank"},
        {"same period, another start", {bank, later}, false, "Bank"},
        {"an account without a generator", {none, bank}, false, "Bank"},
        {"only accounts without a generator", {none}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // The store is filled before the model is made, so each case starts with a fresh model
        // that takes over the current accounts.
        store->accountsWithTOTPGenerators.set(c.listed);
        auto model = makeModel();
        EXPECT_EQ(model->listedCodesShareCountdown(), c.shares) << c.name;
        auto first = model->firstListedAccountWithCode();
        EXPECT_EQ(first ? std::optional<std::string>(first->title()) : std::nullopt, c.first) << c.name;
    }
}

TEST_F(CodesListModelTest, AFreedModelStopsFollowingTheStore) {
    auto model = makeModel();
    std::weak_ptr<VXVerificationCodesListModel> weak = model;
    model.reset();
    EXPECT_TRUE(weak.expired()) << "the store keeps no strong reference";
    // Nothing is asserted after this write; it has to get through with the model already
    // destroyed.
    store->accountsWithTOTPGenerators.set({bank});
}

}  // namespace
