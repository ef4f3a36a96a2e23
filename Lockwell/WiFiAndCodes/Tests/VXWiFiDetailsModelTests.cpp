#include <gtest/gtest.h>

#include "Lockwell/Model/Tests/WiFiFixture.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkForgetConfirmationDialog.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

using WiFiDetailsModelTest = WiFiTest;

TEST_F(WiFiDetailsModelTest, StartsWithNothingPendingAndTellsWhetherJoined) {
    const VXWiFiNetwork home = TestNetwork("Home", "1"), twin = TestNetwork("Home", "2");
    auto model = VXWiFiDetailsModel::make(home);
    EXPECT_FALSE(model->forgetNetworkAlertConfiguration.get());
    EXPECT_FALSE(model->showQRCode.get());
    EXPECT_FALSE(model->isActive());  // nothing joined
    VXWiFiNetworksStoreTestAccess::setActiveWiFiNetwork(*wifi, twin);
    EXPECT_FALSE(model->isActive());  // same name, another network
    VXWiFiNetworksStoreTestAccess::setActiveWiFiNetwork(*wifi, home);
    EXPECT_TRUE(model->isActive());
}

TEST_F(WiFiDetailsModelTest, OnlyRealChangesNotify) {
    const VXWiFiNetwork home = TestNetwork("Home").withPassword("one");
    auto model = VXWiFiDetailsModel::make(home);
    int changes = 0;
    auto count = [&](const auto&, const auto&) { ++changes; };
    auto s1 = model->network.observe(count);
    auto s2 = model->forgetNetworkAlertConfiguration.observe(count);
    auto s3 = model->showQRCode.observe(count);

    model->network.set(home);
    model->showQRCode.set(false);
    model->forgetNetworkAlertConfiguration.set(VXForgetNetworkAlertConfiguration{{home.id}, [] {}});
    ASSERT_EQ(changes, 1);
    model->forgetNetworkAlertConfiguration.set(VXForgetNetworkAlertConfiguration{{home.id}, [] { ADD_FAILURE(); }});
    EXPECT_EQ(changes, 1);  // the action is not compared

    model->network.set(TestNetwork("Home").withPassword("two"));
    EXPECT_EQ(changes, 2);
}

TEST_F(WiFiDetailsModelTest, ForgetsTheNetworkAsItIsWhenRun) {
    const VXWiFiNetwork first = TestNetwork("Home", "1"), second = TestNetwork("Other", "2");
    load({first, second});
    auto model = VXWiFiDetailsModel::make(first);
    model->network.set(second);
    bool done = false;
    model->forgetNetwork([&] { done = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(wifi->savedNetworks.get(), std::vector<VXWiFiNetwork>{first});
}

using MultipleWiFiDetailsModelTest = WiFiTest;

TEST_F(MultipleWiFiDetailsModelTest, StateFollowsTheSavedNetworks) {
    const VXWiFiNetwork home = TestNetwork("Home"), office = TestNetwork("Office"), cafe = TestNetwork("Cafe");
    enum class Expect { emptySelection, emptyList, single, multiple };
    struct Case {
        const char* name;
        std::vector<VXWiFiNetwork> saved;
        std::set<VXWiFiNetwork::ID> selected;
        Expect expected;
        std::size_t count = 0;
    };
    const Case cases[] = {
        {"nothing saved", {}, {home.id}, Expect::emptyList},
        {"selection gone, others saved", {cafe}, {home.id, office.id}, Expect::emptySelection},
        {"one of two left", {home, cafe}, {home.id, office.id}, Expect::single},
        {"three", {cafe, office, home}, {home.id, office.id, cafe.id}, Expect::multiple, 3},
    };
    for (const auto& c : cases) {
        load(c.saved);
        auto model = VXMultipleWiFiDetailsModel::make(c.selected);
        const auto& state = model->state();
        EXPECT_EQ(state.empty() && !state.empty()->isEmptyList, c.expected == Expect::emptySelection) << c.name;
        EXPECT_EQ(state.empty() && state.empty()->isEmptyList, c.expected == Expect::emptyList) << c.name;
        EXPECT_EQ(state.single() != nullptr, c.expected == Expect::single) << c.name;
        EXPECT_EQ(state.multiple() ? state.multiple()->size() : 0, c.count) << c.name;
    }
}

TEST_F(MultipleWiFiDetailsModelTest, KeepsTheDetailsModelOfAnUnchangedNetwork) {
    const VXWiFiNetwork home = TestNetwork("Home").withPassword("one"), cafe = TestNetwork("Cafe");
    load({home, cafe});
    auto model = VXMultipleWiFiDetailsModel::make({home.id});
    auto details = model->state().single();
    ASSERT_TRUE(details);
    details->showQRCode.set(true);
    int told = 0;
    auto changes = model->stateChanged().subscribe([&] { ++told; });

    wifi->forgetNetworks({cafe.id}, {});
    scheduler.runUntilIdle();
    EXPECT_EQ(model->state().single(), details);
    EXPECT_EQ(told, 0) << "a state left as it was was announced";

    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*wifi, {TestNetwork("Home").withPassword("two")});
    ASSERT_TRUE(model->state().single());
    EXPECT_NE(model->state().single(), details);
    EXPECT_FALSE(model->state().single()->showQRCode.get());
    EXPECT_EQ(model->state().single()->network.get().password, "two");
    EXPECT_EQ(told, 1);
}

// Views read and write the state and the subscriptions: a state written is told, even an
// equal one; the model keeps its store subscription among them, and a list written over an
// equal one is silent.
TEST_F(MultipleWiFiDetailsModelTest, ViewsWriteTheStateAndTheSubscriptions) {
    const VXWiFiNetwork home = TestNetwork("Home"), cafe = TestNetwork("Cafe");
    load({home, cafe});
    auto model = VXMultipleWiFiDetailsModel::make({home.id, cafe.id});
    ASSERT_EQ(model->subscriptions.get().size(), 1u) << "the store's subscription is kept";
    int told = 0;
    auto changes = model->stateChanged().subscribe([&] { ++told; });
    model->setState(VXMultipleWiFiDetailsModel::State{VXMultipleWiFiDetailsModel::State::Empty{true}});
    ASSERT_TRUE(model->state().empty());
    EXPECT_TRUE(model->state().empty()->isEmptyList);
    model->setState(VXMultipleWiFiDetailsModel::State{VXMultipleWiFiDetailsModel::State::Empty{true}});
    EXPECT_EQ(told, 2);

    int listTold = 0;
    auto listChanges = model->subscriptions.observe([&](const auto&, const auto&) { ++listTold; });
    model->subscriptions.set(model->subscriptions.get());
    EXPECT_EQ(listTold, 0) << "an equal list was announced";
    model->subscriptions.set({});
    EXPECT_EQ(listTold, 1);
}

TEST_F(MultipleWiFiDetailsModelTest, RequestForgetStoresAConfigurationThatForgets) {
    const VXWiFiNetwork home = TestNetwork("Home"), office = TestNetwork("Office"), cafe = TestNetwork("Cafe");
    load({home, office, cafe});
    auto model = VXMultipleWiFiDetailsModel::make({home.id, office.id});
    model->showForgetAlert(model->networkIDs(), VXConfirmationDialogPlacement::list);
    EXPECT_EQ(model->networksToForget.get(), model->networkIDs());
    const auto all = model->forgetNetworkAlertConfiguration.get();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_TRUE(all.contains(VXConfirmationDialogPlacement::list));
    EXPECT_EQ(all.at(VXConfirmationDialogPlacement::list).networksToForget, (std::vector<VXWiFiNetwork::ID>{home.id, office.id}));

    all.at(VXConfirmationDialogPlacement::list).forgetNetworks();
    scheduler.runUntilIdle();
    EXPECT_EQ(wifi->savedNetworks.get(), std::vector<VXWiFiNetwork>{cafe});
    EXPECT_TRUE(model->state().empty());
}

TEST(ForgetNetworkRequest, RequestsForTheSameNetworksAreEqualAndHashAlikeWhateverTheirActions) {
    const VXForgetNetworkAlertConfiguration a{{{"n1"}, {"n2"}}, [] {}}, b{{{"n1"}, {"n2"}}, {}}, swapped{{{"n2"}, {"n1"}}, [] {}},
        shorter{{{"n1"}}, [] {}};
    const std::hash<VXForgetNetworkAlertConfiguration> hash;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hash(a), hash(b));
    EXPECT_NE(a, swapped);
    EXPECT_NE(hash(a), hash(swapped));
    EXPECT_NE(a, shorter);
}

TEST_F(MultipleWiFiDetailsModelTest, AQuestionAboutNoNetworkOnlyInforms) {
    load({TestNetwork("Home")});
    EXPECT_TRUE(VXWiFiNetworkForgetConfirmationDialog{}.texts({}).onlyInforms);
    EXPECT_FALSE(VXWiFiNetworkForgetConfirmationDialog{}.texts({TestNetwork("Home").value.id}).onlyInforms);
}

TEST_F(MultipleWiFiDetailsModelTest, TheQuestionIsWordedByHowManyNetworksAndHowManyManagedInTheDevicesTerm) {
    const VXWiFiNetwork home = TestNetwork("Home"), cafe = TestNetwork("Cafe"), work = TestNetwork("Work").managed(),
                        lab = TestNetwork("Lab").managed();
    load({home, cafe, work, lab});
    const VXWiFiNetwork::ID gone{"Gone"};
    struct Case {
        const char* name;
        std::vector<VXWiFiNetwork::ID> ids;
        bool wlan;
        const char* title;
        const char* message;
        bool onlyInforms;
    } cases[] = {
        {"one", {home.id}, false, "Forget Wi-Fi Network?", "This network will be removed from your saved networks.", false},
        {"one, WLAN", {home.id}, true, "Forget WLAN?", "This WLAN will be removed from your saved WLANs.", false},
        {"three, one managed", {home.id, work.id, cafe.id}, false, "Forget Wi-Fi Networks?",
         "These networks will be removed from your saved networks.\n\nNetworks installed by a configuration profile won’t be forgotten: Work.",
         false},
        {"two managed", {work.id, lab.id}, false, "Managed Networks Can’t Be Forgotten",
         "These networks were installed by a configuration profile and can’t be forgotten here.", true},
        {"one managed, WLAN", {work.id}, true, "Managed WLANs Can’t Be Forgotten",
         "This WLAN was installed by a configuration profile and can’t be forgotten here.", true},
        {"a network no longer saved counts, but not as managed", {work.id, gone}, false, "Forget Wi-Fi Networks?",
         "These networks will be removed from your saved networks.\n\nNetworks installed by a configuration profile won’t be forgotten: Work.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::ScopedDeviceCapability wapi("wapi", c.wlan);
        const auto texts = VXWiFiNetworkForgetConfirmationDialog{}.texts(c.ids);
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.message, c.message);
        EXPECT_EQ(texts.onlyInforms, c.onlyInforms);
    }
}

// The confirmed forget is a task that reads the networks to forget when it runs, not when the
// person confirmed.
TEST_F(MultipleWiFiDetailsModelTest, TheConfirmedForgetTakesTheNetworksToForgetWhenItRuns) {
    const VXWiFiNetwork home = TestNetwork("Home"), office = TestNetwork("Office"), cafe = TestNetwork("Cafe");
    load({home, office, cafe});
    auto model = VXMultipleWiFiDetailsModel::make({home.id, office.id});
    model->requestForget({home.id, office.id}, VXConfirmationDialogPlacement::list);
    model->forgetNetworks();
    EXPECT_EQ(wifi->savedNetworks.get().size(), 3u) << "nothing is forgotten before the task runs";
    model->networksToForget.set({cafe.id});
    scheduler.runUntilIdle();
    EXPECT_EQ(wifi->savedNetworks.get(), (std::vector<VXWiFiNetwork>{home, office}));
}

TEST_F(MultipleWiFiDetailsModelTest, ARepeatedRequestIsToldAgainButLeavesTheNetworksToForgetAlone) {
    const VXWiFiNetwork home = TestNetwork("Home"), office = TestNetwork("Office");
    load({home, office});
    auto model = VXMultipleWiFiDetailsModel::make({home.id, office.id});
    int requested = 0, networksChanged = 0;
    auto toldRequested = model->forgetNetworkAlertConfiguration.observeChanges([&] { ++requested; });
    auto toldNetworks = model->networksToForget.observeChanges([&] { ++networksChanged; });
    model->showForgetAlert(model->networkIDs(), VXConfirmationDialogPlacement::list);
    model->showForgetAlert(model->networkIDs(), VXConfirmationDialogPlacement::list);
    EXPECT_EQ(requested, 2);
    EXPECT_EQ(networksChanged, 1);
    // A whole value written over an equal one (as the dialog's binding writes it) is silent.
    model->forgetNetworkAlertConfiguration.set(model->forgetNetworkAlertConfiguration.get());
    EXPECT_EQ(requested, 2);
    // A second placement's request stands beside the first; the latest names the networks.
    model->showForgetAlert({home.id}, VXConfirmationDialogPlacement::toolbar);
    EXPECT_EQ(model->forgetNetworkAlertConfiguration.get().size(), 2u);
    EXPECT_EQ(model->networksToForget.get(), std::set<VXWiFiNetwork::ID>{home.id});
}

}  // namespace
