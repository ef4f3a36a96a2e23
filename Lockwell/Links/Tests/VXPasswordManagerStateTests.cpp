// The shared presentation state of one interface: what a new one holds, its lazily made list
// model and its details sheet controllers.
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/UI/Observe.h"

namespace password_manager_state_tests {

using PasswordManagerStateTest = AppInfrastructureAccountStoreFixture;

TEST_F(PasswordManagerStateTest, ANewStateAsksForNothing) {
    auto state = VXPasswordManagerState::make();
    EXPECT_FALSE(state->isGeneratedVorerodidLogPresented.get());
    EXPECT_TRUE(state->systemSettingNavigationPath.get().empty());
    EXPECT_FALSE(state->sharingGroupIDToPresent.get());
    EXPECT_FALSE(state->contextForPresentedNewGroupFlow.get());
    EXPECT_FALSE(state->groupIDForRecentlyAcceptedInvitation.get());
    EXPECT_FALSE(state->isMembersOfDeletedGroupMightHaveAccessToAccountsAlertPresented.get());
    EXPECT_TRUE(state->groupMemberNamesOfDeletedGroup.get().empty());
    EXPECT_FALSE(state->isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented.get());
    EXPECT_TRUE(state->groupMemberNamesOfGroupTheyLeft.get().empty());
    EXPECT_FALSE(state->inboundOTPAuthURLContext.get());
    EXPECT_FALSE(state->inboundSharableAccountContext.get());
    EXPECT_TRUE(state->additionalAccountDetailsSheetControllers.empty());
    ASSERT_TRUE(state->mainAccountDetailsSheetController());
    EXPECT_FALSE(state->mainAccountDetailsSheetController()->accountIDForPresentedDetailsSheet.get());
}

TEST_F(PasswordManagerStateTest, TheListModelIsMadeOnceUntilAnotherIsSet) {
    auto state = VXPasswordManagerState::make();
    auto first = state->mainAccountsListModel();
    ASSERT_TRUE(first);
    EXPECT_EQ(state->mainAccountsListModel(), first);
    auto replacement = VXAccountsListModel::make(VXAccountsListModel::Configuration::all());
    state->setMainAccountsListModel(replacement);
    EXPECT_EQ(state->mainAccountsListModel(), replacement);
}

TEST_F(PasswordManagerStateTest, RemovingAControllerListedTwiceRemovesOnlyItsFirstOccurrence) {
    auto state = VXPasswordManagerState::make();
    auto a = std::make_shared<VXAccountDetailsSheetController>();
    auto b = std::make_shared<VXAccountDetailsSheetController>();
    state->additionalAccountDetailsSheetControllers = {a, b, a};
    state->removeAdditionalAccountDetailsSheetController(a);
    ASSERT_EQ(state->additionalAccountDetailsSheetControllers.size(), 2u);
    EXPECT_EQ(state->additionalAccountDetailsSheetControllers[0], b);
    EXPECT_EQ(state->additionalAccountDetailsSheetControllers[1], a);
    EXPECT_EQ(state->topmostAccountDetailsSheetController(), a);

    store->accountStore()->newAccountPublisher().send("new-account");
    EXPECT_EQ(a->accountIDForPresentedDetailsSheet.get(), "new-account") << "the topmost controller is asked";
    EXPECT_FALSE(state->mainAccountDetailsSheetController()->accountIDForPresentedDetailsSheet.get());
}

// Each write of a controller's identifier is announced, also a repeated one and one of none:
// the owner that presents the sheet hears every request.
TEST_F(PasswordManagerStateTest, EveryWriteOfTheSheetControllerIsAnnounced) {
    VXAccountDetailsSheetController controller;
    std::vector<std::optional<std::string>> heard;
    auto subscription = controller.accountIDForPresentedDetailsSheet.observe(
        [&](const std::optional<std::string>&, const std::optional<std::string>& id) { heard.push_back(id); });
    for (const std::optional<std::string>& id : {std::optional<std::string>("a"), std::optional<std::string>("a"),
                                                 std::optional<std::string>(), std::optional<std::string>()})
        controller.accountIDForPresentedDetailsSheet.set(id);
    const std::vector<std::optional<std::string>> expected{"a", "a", std::nullopt, std::nullopt};
    EXPECT_EQ(heard, expected);
}

// Setting a published field announces the write, also of the value the field holds: a request
// asked for again reaches the view that shows it again.
TEST_F(PasswordManagerStateTest, EveryWriteOfAPublishedFieldIsAnnouncedAlsoOfTheValueItHolds) {
    auto state = VXPasswordManagerState::make();
    // The field's own observers and the state's will-change signal each hear both writes.
    auto announcements = [&state](auto& field) {
        int heard = 0;
        int willChange = 0;
        auto subscription = field.observe([&](const auto&, const auto&) { ++heard; });
        auto before = state->objectWillChange.subscribe([&] { ++willChange; });
        const auto value = field.get();
        field.set(value);
        field.set(value);
        return heard == willChange ? heard : -willChange;
    };
    const std::vector<std::pair<const char*, int>> heard{
        {"isGeneratedVorerodidLogPresented", announcements(state->isGeneratedVorerodidLogPresented)},
        {"systemSettingNavigationPath", announcements(state->systemSettingNavigationPath)},
        {"sharingGroupIDToPresent", announcements(state->sharingGroupIDToPresent)},
        {"contextForPresentedNewGroupFlow", announcements(state->contextForPresentedNewGroupFlow)},
        {"groupIDForRecentlyAcceptedInvitation", announcements(state->groupIDForRecentlyAcceptedInvitation)},
        {"isMembersOfDeletedGroupMightHaveAccessToAccountsAlertPresented",
         announcements(state->isMembersOfDeletedGroupMightHaveAccessToAccountsAlertPresented)},
        {"groupMemberNamesOfDeletedGroup", announcements(state->groupMemberNamesOfDeletedGroup)},
        {"isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented",
         announcements(state->isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented)},
        {"groupMemberNamesOfGroupTheyLeft", announcements(state->groupMemberNamesOfGroupTheyLeft)},
        {"inboundOTPAuthURLContext", announcements(state->inboundOTPAuthURLContext)},
        {"inboundSharableAccountContext", announcements(state->inboundSharableAccountContext)},
    };
    for (const auto& [field, count] : heard) EXPECT_EQ(count, 2) << field;
}

// The will-change signal comes before the write: whoever hears it still reads the old value,
// and a view bound to a field announces through it too.
TEST_F(PasswordManagerStateTest, TheWillChangeSignalComesWhileTheFieldStillHoldsItsOldValue) {
    auto state = VXPasswordManagerState::make();
    std::vector<bool> seen;
    auto before = state->objectWillChange.subscribe([&] { seen.push_back(state->isGeneratedVorerodidLogPresented.get()); });
    state->isGeneratedVorerodidLogPresented.set(true);
    outside::ui::unobservedBinding(state, &VXPasswordManagerState::isGeneratedVorerodidLogPresented).set(false);
    const std::vector<bool> expected{false, true};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(state->isGeneratedVorerodidLogPresented.get());
}

// The state reads its account store through the dependency on each use.
TEST_F(PasswordManagerStateTest, TheAccountStoreIsTheDependencyStores) {
    auto state = VXPasswordManagerState::make();
    EXPECT_EQ(state->accountStore(), store->accountStore());
}

// The two subscriptions to the account store are the state's own: they go with it.
TEST_F(PasswordManagerStateTest, TheStateKeepsItsTwoAccountStoreSubscriptionsAndTheyGoWithIt) {
    auto state = VXPasswordManagerState::make();
    EXPECT_EQ(state->subscriptions.size(), 2u);
    auto controller = state->mainAccountDetailsSheetController();
    state->subscriptions.clear();
    store->accountStore()->newAccountPublisher().send("after-cancelling");
    EXPECT_FALSE(controller->accountIDForPresentedDetailsSheet.get()) << "a cancelled subscription tells the state nothing";
}

}  // namespace password_manager_state_tests
