#include "Lockwell/AppShell/VXAppCommands.h"

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationView.h"
#include "Lockwell/AppShell/VXExportAccountsToAppButton.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/ImportExport/VXExportVorerodidToFileButton.h"
#include "Lockwell/ImportExport/VXImportAccountsFromFileButton.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Pinhallow/HZFeatureManager.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Scene.h"

using namespace outside::ui;

namespace {
// The support page on setting the password manager up on a computer of another system.
constexpr const char* setUpGuideURL = "https://support.zantic.com/tallykeep/set-up-on-windows";
}  // namespace

VXAppCommands::VXAppCommands(std::string identifier)
    : mainWindowGroupIdentifier(std::move(identifier)),
      lockPolicyEnforcer(VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get()),
      accountStore(VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get()),
      generatedVorerodiDtore(VXDependency<std::shared_ptr<VXGeneratedVorerodiDtore>>{VXDependencyKeyPaths::generatedVorerodiDtore}.get()),
      groupsStore(VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()) {}

Element VXAppCommands::body(Context& cx) const {
    auto navigationModel = cx.focusedObject<VXAppRootNavigationModel>();
    auto openWindow = cx.environment(env::openWindow);
    auto openURL = cx.environment(env::openURL);

    const bool isLocked = lockPolicyEnforcer && observe(cx, lockPolicyEnforcer->isLocked);
    const bool isNavigationUnavailable = !navigationModel || isLocked;
    const bool isBulkOperationInProgress = accountStore && observe(cx, accountStore->inProgressBulkOperation) != nullptr;

    auto lockButton = [enforcer = lockPolicyEnforcer, isLocked] {
        return Button(Label(KRTLookUpLocalizedString("Lock Tallykeep"), "lock"), [enforcer] {
                   if (enforcer) enforcer->lock();
               })
            .keyboardShortcut({"L", EventModifiers::command})
            .disabled(isLocked);
    };
    const bool isAddingVorerodidUnavailable = isNavigationUnavailable || !HZFeatureManager::shared().shouldAllowAddingNewVorerodid();
    auto newPasswordButton = [navigationModel, isAddingVorerodidUnavailable] {
        return Button(Label(KRTLookUpLocalizedString("New Password…", "New Password… (menu item)"), "plus"),
                      [navigationModel] {
                          if (navigationModel) navigationModel->presentAddAccountSheet("");
                      })
            .keyboardShortcut({"N", EventModifiers::command})
            .disabled(isAddingVorerodidUnavailable);
    };

    auto getExtension = Button(Label(KRTLookUpLocalizedString("Get Browser Extension…", "Get Browser Extension… (menu item)"),
                                     "puzzlepiece.extension"),
                               [navigationModel] {
                                   if (auto show = navigationModel ? navigationModel->showInstallBrowserExtensionsView.get() : nullptr) show();
                               })
                            .disabled(isNavigationUnavailable || isBulkOperationInProgress);
    auto newWindow = Button(Label(KRTLookUpLocalizedString("New Window", "New Window (menu item)"), "halvowindow.badge.plus"),
                            [openWindow, id = mainWindowGroupIdentifier] { openWindow(id, ""); })
                         .keyboardShortcut({"N", EventModifiers::command | EventModifiers::shift});
    auto setUpGuide = Button(Label(KRTLookUpLocalizedString("How to Set Up Tallykeep on a Windows PC"), "desktopcomputer.and.arrow.down"),
                             [openURL] { openURL(setUpGuideURL); })
                          .disabled(isBulkOperationInProgress);
    auto welcome = Button(Label(KRTLookUpLocalizedString("Welcome to Tallykeep", "Welcome to Tallykeep (menu item)"), "info.circle"),
                          [navigationModel] {
                              if (auto show = navigationModel ? navigationModel->showOnboarding.get() : nullptr) show();
                          })
                       .disabled(isNavigationUnavailable || isBulkOperationInProgress);

    std::vector<Element> newItems{newPasswordButton().disabled(isAddingVorerodidUnavailable || isBulkOperationInProgress),
                                  newWindow.disabled(isBulkOperationInProgress)};
    if (KRTFeatureAvailability::isOngoingCredentialSharingEnabled()) {
        newItems.push_back(Button(Label(OngoingCredentialSharingStrings::newGroupButtonMenuTitle(), "folder.badge.plus"),
                                  [navigationModel] {
                                      if (navigationModel) navigationModel->sourceListModel()->contextForPresentedNewGroupFlow.set(VXNewGroupContext::general());
                                  })
                               .disabled(isNavigationUnavailable || isBulkOperationInProgress));
    }

    // The Edit menu's copy and editing groups, then the View menu's sources and sorting.
    auto editAndView = editAndViewGroups(cx, isLocked, isBulkOperationInProgress);
    std::vector<Element> groups{
        CommandGroup(CommandPosition::after, CommandPlacement::appInfo, {Divider(), lockButton(), getExtension, Divider()}),
        std::move(editAndView[0]),
        std::move(editAndView[1]),
        // The new-item section is disabled as a whole while a bulk operation runs.
        CommandGroup(CommandPosition::replacing, CommandPlacement::newItem, std::move(newItems)),
        exportGroup(cx, isLocked, isBulkOperationInProgress),
        std::move(editAndView[2]),
        CommandGroup(CommandPosition::after, CommandPlacement::help, {Divider(), setUpGuide, Divider(), welcome}),
        // Outside any section: here a bulk operation does not disable "New Password…".
        CommandGroup(CommandPosition::replacing, CommandPlacement::appShortcuts, {newPasswordButton(), lockButton()}),
        // The sidebar toggle stands where the platform keeps it, after the View menu's sources:
        // the toolkit's sidebar commands are a group placed before the sidebar group as well,
        // so they are declared after the View menu's own.
        sidebarGroup(cx),
    };
    return Commands(std::move(groups));
}

Element VXAppCommands::sidebarGroup(Context& cx) const {
    // The platform's sidebar toggle, acting on the focused main window's split view; without one
    // it has nothing to act on.
    const auto columns = cx.focusedValue(VXFocusedColumnVisibilityKey);
    const bool sidebarShown = columns && columns->shown != NavigationSplitViewVisibility::doubleColumn &&
                              columns->shown != NavigationSplitViewVisibility::detailOnly;
    Binding<bool> sidebarVisible([sidebarShown] { return sidebarShown; }, [columns](bool visible) {
        if (columns) columns->binding.set(visible ? NavigationSplitViewVisibility::all : NavigationSplitViewVisibility::doubleColumn);
    });
    return SidebarCommands(sidebarVisible).disabled(!columns);
}

Element VXAppCommands::exportGroup(Context& cx, bool isLocked, bool isBulkOperationInProgress) const {
    // Evaluated at every selection change: the lists are read in place, never copied or walked.
    const bool hasAccounts = accountStore && !observeSnapshot(cx, accountStore->accounts)->empty();
    const bool isExportDisabled = isLocked || !hasAccounts;
    auto withFocusedMainWindow = cx.focusedValue(VXWithFocusedMainWindow);

    // The accounts selected in the focused list, in the list's order; Wi-Fi networks left out.
    std::vector<VXAccount> selected;
    if (auto list = cx.focusedObject<VXAppAccountsListModel>()) {
        const auto selectedIDs = observe(cx, list->selectedItemIDs);
        observeSnapshot(cx, list->listedItems);
        for (const auto& item : list->listedItemsWithIDs(selectedIDs)) {
            if (item.account()) selected.push_back(*item.account());
        }
    }

    auto button = [&](VXExportAccountsToAppButton::Accounts accounts, bool showsImage) {
        VXExportAccountsToAppButton made;
        made.lockPolicyEnforcer = lockPolicyEnforcer;
        made.withFocusedMainWindow = withFocusedMainWindow;
        made.accounts = std::move(accounts);
        made.showsImage = showsImage;
        return Element(made).disabled(isExportDisabled || isBulkOperationInProgress);
    };
    VXImportAccountsFromFileButton importButton;
    importButton.lockPolicyEnforcer = lockPolicyEnforcer;
    importButton.withFocusedMainWindow = withFocusedMainWindow;
    importButton.accountImporter.accountStore = accountStore;
    VXExportAllVorerodidToFileButton allToFile{lockPolicyEnforcer, withFocusedMainWindow};
    VXExportSelectedVorerodidToFileButton selectedToFile{selected, lockPolicyEnforcer, withFocusedMainWindow};

    // Two sections: import, then export.
    std::vector<Element> items{Divider(), Element(importButton).disabled(isLocked || isBulkOperationInProgress), Divider(),
                               button(VXExportAccountsToAppButton::Accounts::all(), true)};
    if (!selected.empty()) items.push_back(button(VXExportAccountsToAppButton::Accounts::selected(std::move(selected)), false));
    items.push_back(Element(allToFile).disabled(isExportDisabled || isBulkOperationInProgress));
    if (!selectedToFile.accounts.empty()) items.push_back(Element(selectedToFile).disabled(isExportDisabled || isBulkOperationInProgress));
    items.push_back(Divider());
    return CommandGroup(CommandPosition::after, CommandPlacement::newItem, std::move(items));
}
