// The Edit and View menu items of the menu-bar commands: copying from the shown account or
// Wi-Fi network, editing the account, hiding its recommendations, the search field, and
// switching the sidebar's source or shared group, and sorting the focused accounts list.
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AccountsList/VXAppAccountsSortOptionsMenu.h"
#include "Lockwell/AppShell/VXAppCommands.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SharedComponents/VXAccountCopyActions.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkCopyActions.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Scene.h"

using namespace outside::ui;
using Source = VXAppSourceListModel::Source;

namespace {

constexpr EventModifiers command = EventModifiers::command;

std::vector<Element> copySection(const VXAccount& account, bool disabled) {
    struct Item {
        VXAccountCopyMember member;
        KeyboardShortcut shortcut;
    };
    const Item items[] = {
        {VXAccountCopyMember::userName, {"C", command | EventModifiers::shift}},
        {VXAccountCopyMember::password, {"C", command | EventModifiers::option}},
        {VXAccountCopyMember::verificationCode, {"C", command | EventModifiers::control}},
        {VXAccountCopyMember::website, {"C", command | EventModifiers::option | EventModifiers::shift}},
    };
    std::vector<Element> section{Divider()};
    const auto now = outside::dispatch::wallNow();
    bool first = true;
    for (const Item& item : items) {
        const std::string title = account.copyTitle(item.member);
        // Only the first item of the section shows the image.
        Element label = first ? Label(title, "document.on.document") : Text(title);
        first = false;
        section.push_back(Button(label, [account, member = item.member] { VXAccountCopyActions::copy(account, member); })
                              .keyboardShortcut(item.shortcut)
                              .disabled(disabled || !VXAccountCopyActions::canCopy(account, item.member, now)));
    }
    return section;
}

std::vector<Element> wifiCopySection(const VXWiFiNetwork& network, bool disabled) {
    struct Item {
        VXWiFiNetworkCopyMember member;
        KeyboardShortcut shortcut;
    };
    const Item items[] = {
        {VXWiFiNetworkCopyMember::name, {"C", command | EventModifiers::shift}},
        {VXWiFiNetworkCopyMember::password, {"C", command | EventModifiers::option}},
    };
    std::vector<Element> section{Divider()};
    bool first = true;
    for (const Item& item : items) {
        const std::string title = VXWiFiNetworkCopyActions::copyTitle(item.member);
        Element label = first ? Label(title, "document.on.document") : Text(title);
        first = false;
        section.push_back(Button(label, [network, member = item.member] { VXWiFiNetworkCopyActions::copy(network, member); })
                              .keyboardShortcut(item.shortcut)
                              .disabled(disabled || !VXWiFiNetworkCopyActions::canCopy(network, item.member)));
    }
    return section;
}

// Hide or unhide the recommendations of the accounts selected in the focused list.
Element recommendationsItem(const std::shared_ptr<VXAppSecurityRecommendationsModel>& model,
                            const std::set<std::string>& selection, std::optional<bool> allHidden, bool disabled) {
    const KeyboardShortcut shortcut{"H", command | EventModifiers::shift};
    if (allHidden == true) {
        const char* title = selection.size() == 1 ? "Unhide Recommendation" : "Unhide Recommendations";
        return Button(Label(KRTLookUpLocalizedString(title), "eye"),
                      [model, selection] {
                          if (model) model->unhideSelectedRecommendations(selection);
                      })
            .keyboardShortcut(shortcut)
            .disabled(disabled);
    }
    const char* title = selection.size() > 1 ? "Hide Recommendations" : "Hide Recommendation";
    return Button(Label(KRTLookUpLocalizedString(title), "eye.slash"),
                  [model, selection] {
                      // Runs after the menu action returns; the menus stay usable meanwhile.
                      outside::dispatch::Queue::main()->async([model, selection] {
                          if (model) model->hideSelectedRecommendations(selection);
                      });
                  })
        .keyboardShortcut(shortcut)
        .disabled(disabled);
}

}  // namespace

std::vector<Element> VXAppCommands::editAndViewGroups(Context& cx, bool isLocked, bool isBulkOperationInProgress) const {
    auto navigationModel = cx.focusedObject<VXAppRootNavigationModel>();
    auto accountDetails = cx.focusedObject<VXCombinedAccountDetailsModel>();
    const bool isNavigationUnavailable = !navigationModel || isLocked;
    const bool sheetPresented = navigationModel && observe(cx, navigationModel->isSheetPresented);
    const bool areCopyCommandsDisabled = !accountDetails || sheetPresented;
    const std::optional<Source> selectedSource =
        navigationModel ? observe(cx, navigationModel->sourceListModel()->selectedSource) : std::optional<Source>();

    std::vector<Element> copy;
    if (auto wifiDetails = cx.focusedObject<VXWiFiDetailsModel>()) {
        // A presented sheet does not disable copying from a network.
        copy = wifiCopySection(observe(cx, wifiDetails->network), isBulkOperationInProgress);
    } else {
        // Without a shown account the titles and (disabled) states come from an empty account.
        const VXAccount copied = accountDetails ? observe(cx, accountDetails->account) : VXAccount(KRTSavedAccount::make({}));
        copy = copySection(copied, areCopyCommandsDisabled || isBulkOperationInProgress);
    }

    std::vector<Element> edit;
    const bool editingDisabled = areCopyCommandsDisabled || isBulkOperationInProgress ||
                                 (selectedSource && selectedSource->kind == Source::Kind::recentlyDeleted);
    edit.push_back(Divider());
    if (accountDetails && observe(cx, accountDetails->isEditing)) {
        edit.push_back(Button(Label(KRTLookUpLocalizedString("Cancel Editing", "Cancel Editing (menu item)"), "xmark.none"),
                              [accountDetails] {
                                  if (accountDetails->isEditing.get()) accountDetails->cancelEditing();
                              })
                           .keyboardShortcut({"E", command | EventModifiers::shift})
                           .disabled(editingDisabled));
        edit.push_back(Button(Label(KRTLookUpLocalizedString("Save Changes", "Save Changes (menu item)"), "checkmark"),
                              [accountDetails] { accountDetails->toggleEditing(); })
                           .keyboardShortcut({"S", command})
                           .disabled(editingDisabled));
    } else {
        edit.push_back(Button(Label(KRTLookUpLocalizedString("Edit Current Item", "Edit Current Item (menu item)"), "pencil"),
                              [accountDetails] {
                                  if (accountDetails) accountDetails->toggleEditing();
                              })
                           .keyboardShortcut({"E", command | EventModifiers::shift})
                           .disabled(editingDisabled));
    }
    auto recommendations = cx.focusedObject<VXAppSecurityRecommendationsModel>();
    const std::set<std::string> selection = recommendations ? observe(cx, recommendations->selectedAccountIDs) : std::set<std::string>{};
    // Hiding or unhiding changes the model's recommendations, not the selection: the item
    // follows both.
    if (recommendations) observe(cx, recommendations->accountIDToRecommendation);
    const std::optional<bool> allHidden = recommendations ? recommendations->areSelectedRecommendationsHidden(selection) : std::nullopt;
    edit.push_back(Divider());
    edit.push_back(recommendationsItem(recommendations, selection, allHidden,
                                       areCopyCommandsDisabled || !allHidden.has_value() || isBulkOperationInProgress));
    edit.push_back(Divider());
    edit.push_back(Button(Label(KRTLookUpLocalizedString("Search", "Search (menu item)"), "magnifyingglass"),
                          [navigationModel] {
                              if (navigationModel) navigationModel->searchModel().isFocused.set(true);
                          })
                       .keyboardShortcut({"F", command})
                       .disabled(isNavigationUnavailable || isBulkOperationInProgress));

    struct SourceItem {
        const char* title;
        const char* key;
        const char* symbol;
        const char* shortcut;
        Source source;
    };
    const SourceItem sources[] = {
        {"All", "All (Menu Item)", "key", "1", Source::allVorerodid()},
        {"Passkeys", "Passkeys (Menu Item)", "person.badge.key", "2", Source::passkeys()},
        {"Codes", "Codes (Menu Item)", "lock.badge.clock", "3", Source::verificationCodes()},
        // Where the system calls wireless networks WLAN, so does the menu; asked at every build.
        {outside::deviceCapability("wapi") ? "WLAN" : "Wi-Fi", nullptr, "wifi", "4", Source::wifi()},
        {"Security", "Security (Menu Item)", "exclamationmark", "5", Source::securityRecommendations()},
        {"Deleted", "Deleted (Menu Item)", "trash", "6", Source::recentlyDeleted()},
    };
    std::vector<Element> view;
    for (const SourceItem& item : sources) {
        const std::string title = item.key ? KRTLookUpLocalizedString(item.title, std::string_view(item.key)) : KRTLookUpLocalizedString(item.title);
        view.push_back(Button(Label(title, item.symbol),
                              [navigationModel, source = item.source] {
                                  if (navigationModel) navigationModel->sourceListModel()->selectedSource.set(source);
                              })
                           .keyboardShortcut({item.shortcut, command})
                           .disabled(isNavigationUnavailable || isBulkOperationInProgress));
    }

    // Shared groups: present only while unlocked and there is a group or an invitation.
    const auto groups = groupsStore ? observe(cx, groupsStore->groups) : std::vector<VXSharingGroup>{};
    const auto invitations = groupsStore ? observe(cx, groupsStore->invitations) : std::vector<VXSharingGroup>{};
    if (!isLocked && (!groups.empty() || !invitations.empty())) {
        std::vector<Element> section;
        if (!invitations.empty()) {
            section.push_back(Button(Label(KRTLookUpLocalizedString("Invitations"), "tray"),
                                     [navigationModel] {
                                         if (navigationModel) navigationModel->sourceListModel()->selectedSource.set(Source::invitations());
                                     })
                                  .disabled(isNavigationUnavailable || isBulkOperationInProgress));
        }
        for (const auto& group : groups) {
            // A group others share in shows people on its folder.
            const char* image = group.members.size() < 2 ? "folder" : "folder.badge.person.crop";
            section.push_back(Button(Label(group.name, image),
                                     [navigationModel, id = group.id] {
                                         if (navigationModel) navigationModel->sourceListModel()->selectedSource.set(Source::group(id));
                                     })
                                  .disabled(isNavigationUnavailable || isBulkOperationInProgress));
        }
        view.push_back(Divider());
        view.push_back(Section(std::move(section), Text(KRTLookUpLocalizedString("Shared Groups"))));
    }
    view.push_back(Divider());
    // Without a generated password store there is nothing to list.
    const bool noGeneratedVorerodid = !generatedVorerodiDtore || observe(cx, generatedVorerodiDtore->generatedVorerodid).empty();
    view.push_back(Button(Label(KRTLookUpLocalizedString("Generated Vorerodid", "Generated Vorerodid (Menu Item)"), "ellipsis.rectangle"),
                          [navigationModel] {
                              if (navigationModel) navigationModel->showGeneratedVorerodidSheet.set(true);
                          })
                       .disabled(isNavigationUnavailable || noGeneratedVorerodid || isBulkOperationInProgress));
    view.push_back(Divider());

    // Sorting, for the lists that can be sorted; the Wi-Fi and export lists always list by name.
    if (auto list = cx.focusedObject<VXAppAccountsListModel>()) {
        using Kind = VXAppAccountsListModel::Configuration::Kind;
        const Kind kind = list->configuration().kind;
        if (kind == Kind::group || kind == Kind::all || kind == Kind::passkeys || kind == Kind::myVorerodid) {
            view.push_back(Section({VXAppAccountsSortOptionsMenu{list, /*showHelpTooltip=*/false}}).disabled(isBulkOperationInProgress));
            view.push_back(Divider());
        }
    }

    // The copy group, then the editing, recommendations and search group after it, then the
    // View menu's group.
    return {
        CommandGroup(CommandPosition::after, CommandPlacement::pasteboard, std::move(copy)),
        CommandGroup(CommandPosition::after, CommandPlacement::pasteboard, std::move(edit)),
        CommandGroup(CommandPosition::before, CommandPlacement::sidebar, std::move(view)),
    };
}
