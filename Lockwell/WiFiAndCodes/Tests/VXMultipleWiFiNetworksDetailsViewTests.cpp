/*
 * Renders the pane for several selected Wi-Fi networks through an Inspector and checks what it
 * shows for different mixes of saved and selected networks. The tests fill the store with load(),
 * build a model from network IDs and hand it to the view, so saved networks and selection can
 * disagree on purpose. Changes made by forgetting reach the store through the scheduler, and the
 * rendered tree is refreshed by update(). A test therefore has to run the scheduler first and
 * update the Inspector second before it reads the new state.
 */
#include <gtest/gtest.h>

#include "Lockwell/Model/Tests/WiFiFixture.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiNetworksDetailsView.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using MultipleWiFiNetworksDetailsViewTest = WiFiTest;

TEST_F(MultipleWiFiNetworksDetailsViewTest, ShowsEachState) {
    const VXWiFiNetwork home = TestNetwork("Home").withPassword("pw"), office = TestNetwork("Office"), cafe = TestNetwork("Cafe");
    struct Case {
        const char* name;
        std::vector<VXWiFiNetwork> saved;
        std::set<VXWiFiNetwork::ID> selected;
        const char* shows;  // a text only that state shows
    };
    // The state follows the selected IDs that are still saved, not the number of IDs asked for.
    // With home and office saved and three IDs selected, the text says 2 networks, and with one of
    // two left the pane shows that single network.
    const Case cases[] = {
        {"nothing saved", {}, {home.id}, "No Saved Wi-Fi Networks"},
        {"selection gone", {cafe}, {home.id}, "No Network Selected"},
        {"one of two forgotten", {home, cafe}, {home.id, office.id}, "Home"},
        {"three", {home, office, cafe}, {home.id, office.id, cafe.id}, "3 Networks Selected"},
        {"two of three saved", {home, office}, {home.id, office.id, cafe.id}, "2 Networks Selected"},
    };
    for (const auto& c : cases) {
        load(c.saved);
        Inspector ui(VXMultipleWiFiNetworksDetailsView{VXMultipleWiFiDetailsModel::make(c.selected)});
        EXPECT_TRUE(ui.byText(c.shows).exists()) << c.name;
        // Only the first two cases expect the placeholder: each selects one ID, with no or one
        // network saved. The other cases select two or three IDs.
        EXPECT_EQ(ui.byId("SeamlessToolbarItemPlaceholder").exists(), c.selected.size() == 1 && c.saved.size() < 2) << c.name;
    }
}

TEST_F(MultipleWiFiNetworksDetailsViewTest, FollowsTheStoreFromSeveralToOne) {
    const VXWiFiNetwork home = TestNetwork("Home").withPassword("pw"), office = TestNetwork("Office");
    load({home, office});
    Inspector ui(VXMultipleWiFiNetworksDetailsView{VXMultipleWiFiDetailsModel::make({home.id, office.id})});
    EXPECT_TRUE(ui.byText("2 Networks Selected").exists());
    // The model is not told about this. The selection still holds both IDs, and the pane has to
    // drop to one network because the store changed.
    wifi->forgetNetworks({office.id}, {});
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(ui.byId("WiFiHeader").byId("TitleText").text(), "Home");
    EXPECT_TRUE(ui.byId("QRCodeRow").exists());  // the full details, with the QR code offered
}

TEST_F(MultipleWiFiNetworksDetailsViewTest, ForgetAsksForTheListPlacementThenForgetsAll) {
    const VXWiFiNetwork home = TestNetwork("Home"), office = TestNetwork("Office"), work = TestNetwork("Work").managed(),
                        cafe = TestNetwork("Cafe");
    load({home, office, work, cafe});
    auto model = VXMultipleWiFiDetailsModel::make({home.id, office.id, work.id});
    Inspector ui(VXMultipleWiFiNetworksDetailsView{model});

    // A request of the other placement is not this pane's confirmation.
    model->showForgetAlert({home.id}, VXConfirmationDialogPlacement::toolbar);
    ui.update();
    EXPECT_FALSE(ui.confirmationDialog().exists());

    ASSERT_TRUE(ui.byId("ForgetButton").press());
    // A copy of the requests as they are now. The checks after confirming read the model again,
    // because this copy would still hold the list entry.
    const auto pending = model->forgetNetworkAlertConfiguration.get();
    ASSERT_TRUE(pending.contains(VXConfirmationDialogPlacement::list));
    // The managed network is part of the request although it will be kept; the message needs it to
    // name Work.
    EXPECT_EQ(pending.at(VXConfirmationDialogPlacement::list).networksToForget.size(), 3u);
    EXPECT_EQ(ui.alertTitle(), "Forget Wi-Fi Networks?");
    EXPECT_TRUE(ui.byText("These networks will be removed from your saved networks.\n\n"
                            "Networks installed by a configuration profile won’t be forgotten: Work.")
                    .exists());

    ASSERT_TRUE(ui.byId("ConfirmationDialogForgetButton").press());
    EXPECT_FALSE(model->forgetNetworkAlertConfiguration.get().contains(VXConfirmationDialogPlacement::list));
    // Requests are kept per placement, so confirming here leaves the earlier toolbar request
    // pending.
    EXPECT_TRUE(model->forgetNetworkAlertConfiguration.get().contains(VXConfirmationDialogPlacement::toolbar));
    scheduler.runUntilIdle();
    // Work survives because it is managed, Cafe because it was never selected.
    EXPECT_EQ(wifi->savedNetworks.get(), (std::vector<VXWiFiNetwork>{work, cafe}));
    ui.update();
    EXPECT_EQ(ui.byId("WiFiHeader").byId("TitleText").text(), "Work");  // the managed one stays selected
}

TEST_F(MultipleWiFiNetworksDetailsViewTest, OnlyManagedNetworksAreNotOffered) {
    const VXWiFiNetwork work = TestNetwork("Work").managed(), lab = TestNetwork("Lab").managed();
    load({work, lab});
    auto model = VXMultipleWiFiDetailsModel::make({work.id, lab.id});
    Inspector ui(VXMultipleWiFiNetworksDetailsView{model});
    ASSERT_TRUE(ui.byId("ForgetButton").press());
    EXPECT_EQ(ui.alertTitle(), "Managed Networks Can’t Be Forgotten");
    EXPECT_FALSE(ui.byId("ConfirmationDialogForgetButton").exists());
    ASSERT_TRUE(ui.byText("OK").press());
    // Dismissing the alert also clears its request from the model.
    EXPECT_TRUE(model->forgetNetworkAlertConfiguration.get().empty());
    scheduler.runUntilIdle();
    EXPECT_EQ(wifi->savedNetworks.get().size(), 2u);
}

}  // namespace
