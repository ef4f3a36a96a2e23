// Joining a group after accepting its invitation: the welcome page with its device question,
// and the flow of pages after it.
#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/GroupManagement/Tests/VXGroupInvitationsFixture.h"
#include "Lockwell/GroupManagement/VXDeviceProvider.h"
#include "Lockwell/GroupManagement/VXDeviceSharingAvailability.h"
#include "Lockwell/GroupManagement/VXGroupInvitationAcceptanceFlow.h"
#include "Lockwell/GroupManagement/VXGroupInvitationOnboardingView.h"
#include "Lockwell/RecentlyDeleted/Tests/RecentlyDeletedFixture.h"
#include "Lockwell/RecentlyDeleted/VXRemoveDuplicateAccountsList.h"
#include "Lockwell/Sidebar/VXMoveAccountsList.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/FlexibleFrame.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace va = outside::vendoraccounts;
using namespace outside::ui;
using Step = VXGroupInvitationAcceptanceFlow::Step;
using Level = VXGroupMember::PermissionLevel;

namespace {

VXSharingGroup groupWithMe(std::optional<Level> myLevel) {
    VXSharingGroup g{KRTSavedAccount::GroupID{"family"}, "Family", ""};
    g.members.push_back(member("owner@example.com", Level::owner));
    if (myLevel) g.members.push_back(member("me@example.com", *myLevel, true));
    return g;
}

// A private home with an account store; the user signed in (or not) with a device list.
class JoiningTest : public RecentlyDeletedFixture {
protected:
    JoiningTest() {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
        });
    }
    ~JoiningTest() override { outside::log::setSinkForTesting(nullptr); }

    void signInWithDevices(const std::string& devicesJSON) {
        ASSERT_TRUE(va::VendorAccountStore::defaultStore()->setPrimaryAccount(va::VendorAccount{"001", std::nullopt, std::nullopt}));
        std::filesystem::create_directories(VXDeviceProvider::devicesFile().parent_path());
        std::ofstream(VXDeviceProvider::devicesFile()) << devicesJSON;
    }
    static std::string oldPhoneList() {
        return R"({"devices": [{"displayName": "Old Phone", "modelCode": "Phone9,1", "operatingSystemName": "brisOS", "operatingSystemVersion": "16.1",
                   "lastUpdated": ")" + outside::Date::now().iso8601() + R"("}]})";
    }
    VXAccount save(const std::string& site, const std::string& user, std::optional<std::string> group = std::nullopt) {
        const VXSaveAccountRequest request{.username = user,
                                           .password = "Horse-" + user + "-Battery",
                                           .userTypedWebsite = site,
                                           .groupID = group ? std::optional(KRTSavedAccount::GroupID{*group}) : std::nullopt};
        std::optional<VXAccount> account;
        store->saveAccount(request, [&](std::optional<VXAccount> a) { account = std::move(a); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(account) << site;
        return *account;
    }
    void settle(Inspector& ui) {
        for (int i = 0; i < 3; ++i) {
            scheduler.runUntilIdle();
            ui.update();
        }
    }

    std::vector<std::string> errors;
};

}  // namespace

TEST(GroupInvitationOnboarding, ListsWhatMembershipMeansForTheUsersPermission) {
    struct Case {
        const char* what;
        std::optional<Level> level;
        std::size_t bullets;
    };
    const Case cases[] = {{"read only", Level::readOnly, 2}, {"read-write", Level::readWrite, 3}, {"owner", Level::owner, 3}, {"not a member", std::nullopt, 2}};
    for (const auto& c : cases) {
        const auto content = VXGroupInvitationOnboardingView::content(groupWithMe(c.level));
        const auto* bullets = std::get_if<VXOnboardingView::Content::BulletPoints>(&content.contentType);
        ASSERT_TRUE(bullets) << c.what;
        ASSERT_EQ(bullets->points.size(), c.bullets) << c.what;
        EXPECT_EQ(bullets->points.front().title, "Automatic Suggestions") << c.what;
        EXPECT_EQ(bullets->points.back().title, "You’re in Control") << c.what;
        if (c.bullets == 3) EXPECT_EQ(bullets->points[1].title, "Choose What to Share") << c.what;
        EXPECT_EQ(content.title, "Welcome to “Family”");
        EXPECT_FALSE(content.subtitle);
        EXPECT_TRUE(content.usesContentDrivenToolbar);
    }
}

// The bullets' symbols at the content's size, and the device question asked as work the user
// waits for.
TEST_F(JoiningTest, TheWelcomePageDrawsItsBulletSymbolsAtTheirSizeAndAsksAtUserInitiatedPriority) {
    Inspector ui(VXGroupInvitationOnboardingView{groupWithMe(Level::readWrite), [](auto) {}});
    for (const char* symbol : {"rectangle.and.pencil.and.ellipsis", "checklist", "switch.2"}) {
        bool found = false;
        for (const auto& image : ui.root().allByKind(Kind::image)) {
            if (image.symbol() != symbol) continue;
            found = true;
            ASSERT_TRUE(image->font()) << symbol;
            EXPECT_EQ(image->font()->size, 27) << symbol;
        }
        EXPECT_TRUE(found) << symbol;
    }
    std::vector<TaskPriority> priorities;
    std::function<void(const NodeRef&)> walk = [&](const NodeRef& n) {
        for (const auto& [id, handle] : n->tasks()) priorities.push_back(handle.priority());
        for (const NodeRef& child : n.children()) walk(child);
    };
    walk(ui.root());
    EXPECT_EQ(priorities, std::vector<TaskPriority>{TaskPriority::userInitiated});
    settle(ui);
}

TEST_F(JoiningTest, TheWelcomePageHandsOverOnceBothTheOKAndTheAnswerAreThere) {
    signInWithDevices(oldPhoneList());
    // "OK" before the answer: the progress item shows until it comes, then the hand-over.
    std::vector<std::shared_ptr<VXDeviceSharingAvailability>> handedOver;
    Inspector early(VXGroupInvitationOnboardingView{groupWithMe(Level::readWrite), [&](auto a) { handedOver.push_back(std::move(a)); }});
    ASSERT_TRUE(early.byText("OK").press());
    early.update();
    EXPECT_TRUE(early.byId("DeviceQuestionProgress").exists());
    ASSERT_TRUE(early.byText("OK").press());  // a second press while waiting changes nothing
    settle(early);
    EXPECT_FALSE(early.byId("DeviceQuestionProgress").exists());
    ASSERT_EQ(handedOver.size(), 1u);
    ASSERT_TRUE(handedOver[0]);
    EXPECT_EQ(handedOver[0]->devicesWithSharingUnavailable().size(), 1u);

    // The answer first: "OK" hands over at once, with no progress item.
    handedOver.clear();
    Inspector late(VXGroupInvitationOnboardingView{groupWithMe(Level::readWrite), [&](auto a) { handedOver.push_back(std::move(a)); }});
    settle(late);
    EXPECT_TRUE(handedOver.empty()) << "nothing before the press";
    ASSERT_TRUE(late.byText("OK").press());
    late.update();
    EXPECT_FALSE(late.byId("DeviceQuestionProgress").exists());
    EXPECT_EQ(handedOver.size(), 1u);
    ASSERT_TRUE(late.byText("OK").press());
    settle(late);
    EXPECT_EQ(handedOver.size(), 1u) << "at most once per page";
    EXPECT_TRUE(errors.empty());
}

TEST_F(JoiningTest, AFailedDeviceQuestionIsLoggedAndHandsOverNothing) {
    // Nobody signed in: the question fails.
    std::vector<std::shared_ptr<VXDeviceSharingAvailability>> handedOver;
    Inspector ui(VXGroupInvitationOnboardingView{groupWithMe(Level::readWrite), [&](auto a) { handedOver.push_back(std::move(a)); }});
    settle(ui);
    ASSERT_TRUE(ui.byText("OK").press());
    settle(ui);
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_FALSE(handedOver[0]);
    // The error is private in the log, as every error of the group sharing's logs is.
    EXPECT_EQ(errors, std::vector<std::string>{"Failed to get device list with error: <private>"});
}

TEST(GroupInvitationAcceptanceFlow, StepsAreEqualByCaseAndByTheAvailabilityObject) {
    auto devices = std::make_shared<VXDeviceSharingAvailability>(VXDeviceSharingAvailability::Devices{}, VXDeviceSharingAvailability::Devices{});
    auto sameFields = std::make_shared<VXDeviceSharingAvailability>(VXDeviceSharingAvailability::Devices{}, VXDeviceSharingAvailability::Devices{});
    const Step showDevices{Step::Kind::showDevicesRequiringUpdate, devices};
    EXPECT_EQ(showDevices, (Step{Step::Kind::showDevicesRequiringUpdate, devices}));
    EXPECT_EQ(std::hash<Step>{}(showDevices), std::hash<Step>{}(Step{Step::Kind::showDevicesRequiringUpdate, devices}));
    EXPECT_NE(showDevices, (Step{Step::Kind::showDevicesRequiringUpdate, sameFields}));
    EXPECT_NE(Step{Step::Kind::moveAccounts}, Step{Step::Kind::shouldMoveAccounts});
    EXPECT_EQ((Step{Step::Kind::moveAccounts, devices}), Step{Step::Kind::moveAccounts}) << "only the device step carries a payload";
}

TEST(GroupInvitationAcceptanceFlow, IsLaidOutInItsSheetFrame) {
    Inspector ui(VXGroupInvitationAcceptanceFlow{groupWithMe(Level::readWrite)});
    ASSERT_TRUE(ui.byId("GroupInvitationAcceptanceFlow").exists());
    const Frame frame = VXGroupInvitationAcceptanceFlow::sheetFrame();
    // The navigation stack fills what it is offered; unasked, it has no size of its own.
    auto follows = [](std::optional<double> offered) { return offered.value_or(10); };
    struct Case {
        const char* what;
        std::optional<double> width, height;
        double expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {"ideal size", std::nullopt, std::nullopt, 506, 500},
        {"wider than the maximum", 1200, 600, 800, 600},
        {"lower than the minimum", 700, 120, 700, 300},
        {"narrower than the ideal passes through", 320, 900, 320, 900},
        {"very tall", 600, 1e9, 600, 1e9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flexibleFrameSize(frame, c.width, c.height, follows, follows), std::pair(c.expectedWidth, c.expectedHeight)) << c.what;
    }
    EXPECT_EQ(frame.maxHeight, std::numeric_limits<double>::max()) << "finite, not infinity";
    EXPECT_EQ(frame.alignment, Alignment::center());
}

TEST_F(JoiningTest, OffersEachNextStepOnlyWhenItAppliesAndClosesWhenNoneDoes) {
    const auto family = groupWithMe(Level::readWrite);
    struct Case {
        const char* what;
        bool devicesToUpdate;
        bool ownAccount;
        bool duplicate;
        std::vector<std::string> pages;  // after the welcome page, by the buttons pressed
    };
    // Each page's identifier, and the button pressed to leave it.
    const std::map<std::string, std::string> press = {
        {"DeviceListView", "Continue"}, {"MoveAccountsOffer", "Not Now"}, {"RemoveDuplicatesOffer", "Not Now"}};
    const Case cases[] = {
        {"nothing applies: the welcome page alone", false, false, false, {}},
        {"devices to update, then nothing more", true, false, false, {"DeviceListView"}},
        {"own vorerodid to move, no duplicates", false, true, false, {"MoveAccountsOffer"}},
        {"move declined, duplicates offered", true, true, true, {"DeviceListView", "MoveAccountsOffer", "RemoveDuplicatesOffer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& account : store->accounts.get()) store->deleteAccounts({account}, nullptr);
        scheduler.runUntilIdle();
        signInWithDevices(c.devicesToUpdate ? oldPhoneList() : R"({"devices": []})");
        save("shared.example", "ann", "family");
        if (c.ownAccount) save("own.example", "bob");
        if (c.duplicate) save("shared.example", "ann");
        Inspector ui(VXGroupInvitationAcceptanceFlow{family, std::nullopt, store});
        settle(ui);
        ASSERT_TRUE(ui.byId("GroupInvitationOnboardingView").exists());
        ASSERT_TRUE(ui.byText("OK").press());
        settle(ui);
        for (const auto& page : c.pages) {
            ASSERT_TRUE(ui.byId(page).exists()) << page;
            EXPECT_FALSE(ui.byId("GroupInvitationOnboardingView").exists()) << "the path holds one step: " << page;
            EXPECT_EQ(ui.dismissRequests(), 0) << page;
            ASSERT_TRUE(ui.byId(page).byText(press.at(page)).press()) << page;
            settle(ui);
        }
        EXPECT_EQ(ui.dismissRequests(), 1) << "closed once nothing more applies";
    }
}

TEST_F(JoiningTest, TheOffersLeadToThePickerAndTheDuplicatesList) {
    signInWithDevices(R"({"devices": []})");
    const auto family = groupWithMe(Level::readWrite);
    save("shared.example", "ann", "family");
    save("shared.example", "ann");
    Inspector ui(VXGroupInvitationAcceptanceFlow{family, std::vector<Step>{Step{Step::Kind::shouldMoveAccounts}}, store});
    settle(ui);
    ASSERT_TRUE(ui.byId("MoveAccountsOffer").exists()) << "a path handed in is where the flow starts";
    EXPECT_TRUE(ui.byText("Move Vorerodid to Group?").exists());
    ASSERT_TRUE(ui.byText("Choose Vorerodid").press());
    settle(ui);
    EXPECT_TRUE(ui.byType<VXMoveAccountsList>().exists());
    EXPECT_FALSE(ui.byId("MoveAccountsOffer").exists());

    Inspector duplicates(VXGroupInvitationAcceptanceFlow{family, std::vector<Step>{Step{Step::Kind::shouldRemoveDuplicateCredentials}}, store});
    settle(duplicates);
    EXPECT_TRUE(duplicates.byText("Remove Duplicate Vorerodid?").exists());
    ASSERT_TRUE(duplicates.byText("Review Duplicates").press());
    settle(duplicates);
    EXPECT_TRUE(duplicates.byType<VXRemoveDuplicateAccountsList>().exists());
    EXPECT_EQ(duplicates.dismissRequests(), 0);
}
