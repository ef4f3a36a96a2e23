// The change-password sheet in a real window: the menu of suggested accounts leads the toolbar
// row under the title, Cancel and the default, prominent Update stand at the bottom right, and the new
// password field shows the strong password put into it.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordModel.h"
#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;
using namespace outside::ui::qt::testing;
using lockwell::testing::savedAccountRecord;

// Builds the sheet's model for two accounts, shows its view in a window, then checks the widgets
// by their kind, palette and place, with `top` as the common frame for the places.
TEST(ChangePasswordSheetWindowTest, TheTitleMenuLeadsTheToolbarAndUpdateIsTheDefaultButtonAtTheEnd) {
    application();
    LockwellMockEnvironment environment(0);
    // Declared before the model and the window, so it is destroyed after them and the overrides
    // hold for as long as either exists.
    VXDependencyStoreProxy::Scope scope(
        VXDependencyStoreProxy()
            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
            .overriding(VXDependencyKeyPaths::autoFillQuirksManager, std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{})));
    const VXAccount alice = savedAccountRecord("alice", "example.com");
    const VXAccount bob = savedAccountRecord("bob", "bank.example");
    auto model = VXChangeAccountPasswordModel::make(alice, {alice, bob});
    outside::ui::qt::Window window(Element(VXChangeAccountPasswordView{model}).navigationTitle("Change Password"), "Change Password");
    window.resize(520, 360);
    window.show();
    ASSERT_TRUE(settleUntil([&] { return window.widget()->isVisible(); }));
    // Visible does not yet mean laid out; the places measured below need the pending events
    // handled first.
    settle();
    QWidget* top = window.widget();
    keepShot(top->grab().toImage(), "change-password-sheet");

    auto* menu = top->findChild<QToolButton*>("ToolbarTitleMenu");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->text(), QString("Change Password"));
    // The cast gives null both when no widget shows the text and when the one found is not a push
    // button, so the assertion below covers both.
    auto* update = qobject_cast<QPushButton*>(widgetShowing(top, "Update"));
    auto* cancel = qobject_cast<QPushButton*>(widgetShowing(top, "Cancel"));
    ASSERT_TRUE(update && cancel);
    EXPECT_TRUE(update->isDefault()) << "Return presses Update";
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_NE(update->palette().color(QPalette::Button), cancel->palette().color(QPalette::Button)) << "Update is the prominent button";
    // QRect's bottom() is the last row inside: a menu at 0 with height 30 ends at 29, so a button
    // starting at 30 still passes.
    EXPECT_LT(placeOf(top, menu).bottom(), placeOf(top, update).top()) << "the title menu heads the sheet";
    EXPECT_LT(placeOf(top, cancel).right(), placeOf(top, update).left());
    // At a width of 520 the button's last column must be 481 or more.
    EXPECT_GT(placeOf(top, update).right(), top->width() - 40) << "Update stands at the trailing end";

    // An empty password would match any blank field, and the search below would then prove
    // nothing.
    const std::string filled = model->newPassword.get();
    ASSERT_FALSE(filled.empty());
    bool shown = false;
    for (QLineEdit* field : top->findChildren<QLineEdit*>()) shown = shown || field->text().toStdString() == filled;
    EXPECT_TRUE(shown) << "the new password field shows the password put into it";
}
