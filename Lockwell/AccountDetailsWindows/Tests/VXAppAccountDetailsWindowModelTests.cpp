// An account window follows its account: an edit that renames the account's identifier moves
// the window to the new one at once, a store change is looked up again one second after the
// last, an account gone for good clears the window's identifier, and a window with nothing to
// show closes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsWindowModel.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsWindowView.h"
#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"
#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowModel.h"
#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowView.h"
#include "Lockwell/Lock/VXLockedView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/WindowValue.h"

namespace {

using namespace std::chrono_literals;
using outside::ui::Binding;

// The windows read the account store through the dependency store, as the app's do.
class AccountWindowModelTest : public AppInfrastructureAccountStoreFixture {
protected:
    // The windows' details stand behind the lock screen: unlocked unless a test locks.
    void SetUp() override {
        AppInfrastructureAccountStoreFixture::SetUp();
        scope.reset();
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy()
                                                                     .overriding(VXDependencyKeyPaths::accountStore, store->accountStore())
                                                                     .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, store->lockPolicyEnforcer()));
        store->lockPolicyEnforcer()->setLocked(false);
    }

    // The window's identifier, as the window would keep it.
    std::shared_ptr<std::optional<std::string>> windowID = std::make_shared<std::optional<std::string>>();
    Binding<std::optional<std::string>> binding{[id = windowID] { return *id; }, [id = windowID](std::optional<std::string> v) { *id = std::move(v); }};

    std::shared_ptr<VXAppAccountDetailsWindowModel> openWindow(std::optional<std::string> id) {
        *windowID = std::move(id);
        return VXAppAccountDetailsWindowModel::make(binding);
    }

    void rename(const VXAccount& account, const std::string& user) {
        auto change = std::make_shared<KRTSavedAccountChangeRequest>();
        change->setSavedAccount(account.savedAccount());
        change->user = user;
        store->accountStore()->changeSavedAccount(change);
        run();
    }
};

TEST_F(AccountWindowModelTest, AnEditThatRenamesTheAccountMovesTheWindowAtOnceAndItsDetailsAfterTheDelay) {
    const VXAccount ada = save("ada", "a.example.com");
    auto model = openWindow(ada.id());
    const auto first = model->detailsModel.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(model->shownAccount()->id(), ada.id());
    EXPECT_EQ(model->title(), ada.title());

    rename(ada, "ada.l");
    ASSERT_TRUE(*windowID);
    EXPECT_NE(**windowID, ada.id()) << "the identifier follows the edit at once";
    EXPECT_TRUE(store->accountStore()->hasAccount(**windowID));
    EXPECT_EQ(model->detailsModel.get(), first) << "the details wait for the lookup";

    scheduler.advance(VXAppAccountDetailsWindowModel::lookupDelay);
    ASSERT_NE(model->detailsModel.get(), first);
    EXPECT_EQ(model->shownAccount()->userName(), "ada.l");

    // Another account's change leaves the shown one equal: its details (and any edit in them) stay.
    const auto shown = model->detailsModel.get();
    save("bob", "b.example.com");
    scheduler.advance(VXAppAccountDetailsWindowModel::lookupDelay * 2);
    EXPECT_EQ(model->detailsModel.get(), shown);

    // Once the window's model is gone its subscriptions do nothing.
    const auto renamed = *windowID;
    model.reset();
    rename(*store->accountStore()->account(*renamed), "ada.m");
    scheduler.advance(VXAppAccountDetailsWindowModel::lookupDelay * 2);
    EXPECT_EQ(*windowID, renamed);
}

TEST_F(AccountWindowModelTest, ARecentlyDeletedAccountStaysShownAndOneGoneForGoodClearsTheIdentifierAfterTheLastChange) {
    const VXAccount ada = save("ada", "a.example.com");
    auto model = openWindow(ada.id());
    store->accountStore()->deleteAccounts({ada}, [](const auto&) {});
    run();
    scheduler.advance(VXAppAccountDetailsWindowModel::lookupDelay);
    EXPECT_EQ(*windowID, ada.id()) << "found among the recently deleted";
    ASSERT_TRUE(model->detailsModel.get());
    const auto shown = model->detailsModel.get();

    // Gone for good, then another change before the delay ran out: one lookup, a second after the last.
    const auto deleted = store->accountStore()->recentlyDeletedAccounts.get();
    ASSERT_EQ(deleted.size(), 1u);
    store->accountStore()->deleteCredentialTypes(KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey, deleted[0], [] {});
    run();
    ASSERT_TRUE(store->accountStore()->recentlyDeletedAccounts.get().empty());
    scheduler.advance(600ms);
    save("cat", "c.example.com");
    scheduler.advance(600ms);
    EXPECT_EQ(*windowID, ada.id()) << "the lookup waits for the store to settle";
    scheduler.advance(VXAppAccountDetailsWindowModel::lookupDelay);
    EXPECT_EQ(*windowID, std::nullopt);
    EXPECT_EQ(model->detailsModel.get(), shown) << "the details shown stay until the app closes the window";
}

TEST_F(AccountWindowModelTest, AWindowWithNoAccountShowsTheEmptyPageAndClosesItself) {
    const VXAccount ada = save("ada", "a.example.com");
    const std::optional<std::string> ids[] = {std::nullopt, std::string("no-such-account")};
    for (const auto& id : ids) {
        SCOPED_TRACE(id.value_or("(none)"));
        auto model = openWindow(id);
        EXPECT_FALSE(model->detailsModel.get());
        int dismissed = 0;
        outside::ui::Inspector ui{VXAppAccountDetailsWindowView{model},
                                  outside::ui::EnvironmentValues{}.with(outside::ui::env::dismiss, outside::ui::DismissAction{[&] { ++dismissed; }})};
        EXPECT_TRUE(ui.byType<VXEmptyStateDetailView>());
        EXPECT_EQ(dismissed, 1);
    }

    // An account saved later under the identifier is shown by the next lookup.
    auto model = openWindow(std::string("later"));
    *windowID = ada.id();
    scheduler.advance(VXAppAccountDetailsWindowModel::lookupDelay);
    ASSERT_TRUE(model->detailsModel.get());
    outside::ui::Inspector ui{VXAppAccountDetailsWindowView{model}};
    EXPECT_TRUE(ui.byType<VXAppAccountDetailsView>());
    EXPECT_TRUE(ui.byText(ada.title()));
}

// The item window's view is made with what the window shows, and shows that detail: an
// account window's model or a Wi-Fi network window's.
TEST_F(AccountWindowModelTest, AnItemWindowsViewShowsTheDetailItIsMadeWith) {
    const VXAccount ada = save("ada", "a.example.com");
    const auto account = openWindow(ada.id());
    const VXAppDetailsWindowView accountWindow(VXAppDetailsWindowView::Detail{account});
    ASSERT_TRUE(accountWindow.model);
    EXPECT_EQ(accountWindow.model->contentModel, VXAppDetailsWindowView::Detail{account});
    outside::ui::Inspector accountUI{accountWindow};
    EXPECT_TRUE(accountUI.byType<VXAppAccountDetailsWindowView>());
    EXPECT_TRUE(accountUI.byText(ada.title()));

    const auto network = VXWiFiDetailsWindowModel::make(Binding<std::optional<VXWiFiNetwork::ID>>::constant(std::nullopt));
    outside::ui::Inspector networkUI{VXAppDetailsWindowView(VXAppDetailsWindowView::Detail{network})};
    EXPECT_TRUE(networkUI.byType<VXWiFiDetailsWindowView>());
    EXPECT_FALSE(networkUI.byType<VXAppAccountDetailsWindowView>());
}

TEST_F(AccountWindowModelTest, TheItemWindowWritesTheRenamedAccountIntoItsWindowValue) {
    const VXAccount ada = save("ada", "a.example.com");
    std::string value = VXAppDetailsWindowView::windowValue(VXItem::ID::account(ada.id()));
    const outside::ui::WindowValueAccess access{[&] { return value; }, [&](const std::string& v) { value = v; }};
    outside::ui::Inspector ui{VXAppItemDetailsWindowContent{value}, outside::ui::EnvironmentValues{}.with(outside::ui::env::windowValue, access)};
    ASSERT_TRUE(ui.byType<VXAppAccountDetailsView>());

    rename(ada, "ada.l");
    const auto id = VXAppDetailsWindowView::itemID(value);
    ASSERT_TRUE(id && id->accountID());
    EXPECT_NE(*id->accountID(), ada.id());
    EXPECT_EQ(store->accountStore()->account(*id->accountID())->userName(), "ada.l");

    store->accountStore()->applyReloadedAccounts({}, std::vector<KRTSavedAccountPtr>{}, {}, {});
    scheduler.advance(VXAppAccountDetailsWindowModel::lookupDelay);
    EXPECT_EQ(value, "") << "an account gone for good leaves the window without a value";
}

}  // namespace

// The details stand behind the lock screen inside the window's view: a lock and unlock keep the
// window's model (so what it follows), and while locked the window keeps its 360×322 minimum,
// with the material behind the lock screen.
TEST_F(AccountWindowModelTest, ALockKeepsTheWindowsModelAndItsMinimumSize) {
    const VXAccount ada = save("ada", "a.example.com");
    outside::ui::Inspector ui{VXAppItemDetailsWindowContent{VXAppDetailsWindowView::windowValue(VXItem::ID::account(ada.id()))}};
    const auto shownModel = [&]() -> std::shared_ptr<VXAppAccountDetailsWindowModel> {
        auto node = ui.byType<VXAppAccountDetailsWindowView>().shared();
        if (!node || !node->element || !node->element->view) return nullptr;
        return static_cast<const outside::ui::ViewBoxOf<VXAppAccountDetailsWindowView>&>(*node->element->view).view().model;
    };
    const auto before = shownModel();
    ASSERT_TRUE(before);

    const auto enforcer = store->lockPolicyEnforcer();
    enforcer->setLocked(true);
    run();
    ui.update();
    EXPECT_FALSE(ui.byType<VXAppAccountDetailsWindowView>());
    ASSERT_TRUE(ui.byId("lockedContent"));
    std::optional<outside::ui::Frame> outermost;
    for (auto node = ui.root(); node.exists() && !outermost; node = node.children().empty() ? outside::ui::NodeRef() : node.children().front())
        outermost = node.shared()->frame();
    ASSERT_TRUE(outermost);
    EXPECT_EQ(outermost->minWidth, VXAppDetailsWindowView::minimumWidth);
    EXPECT_EQ(outermost->minHeight, VXAppDetailsWindowView::minimumHeight);
    EXPECT_TRUE(ui.byId("lockedContent").byType<VXLockedView>());
    bool material = false;
    for (auto node = ui.byId("lockedContent"); node.exists() && !material; node = node.children().empty() ? outside::ui::NodeRef() : node.children().front())
        material = node.style("backgroundMaterial").get<std::string>() != nullptr;
    EXPECT_TRUE(material) << "the thick material stands behind the lock screen";

    enforcer->setLocked(false);
    run();
    ui.update();
    EXPECT_EQ(shownModel(), before) << "the window's model outlives the lock";
}

