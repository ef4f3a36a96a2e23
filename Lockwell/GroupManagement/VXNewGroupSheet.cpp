/*
 * Ties an optional account to a sheet that runs the new-group flow for it, telling the caller when
 * the sheet's content is built and when it closes.
 */
#include "Lockwell/GroupManagement/VXNewGroupSheet.h"

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"

using namespace outside::ui;

VXNewGroupFlow newGroupSheetContent(const VXAccount& account, const std::function<void(bool)>& presentation) {
    // Runs before the flow is built and again on each rebuild, so the callback must tolerate
    // repeated true values.
    if (presentation) presentation(true);
    VXNewGroupFlow flow{VXNewGroupFlow::MoveAccountsConfiguration::moveAccount(account), VXNewGroupContext::general()};
    // The stores of the thread's dependency store as the sheet opens.
    flow.accountStore = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    flow.groupsStore = VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
    return flow;
}

Element newGroupSheet(Element content, Binding<std::optional<VXAccount>> accountMovingToNewGroup, std::function<void(bool)> presentation) {
    return content.sheet(
        accountMovingToNewGroup, [presentation](const VXAccount& account) { return newGroupSheetContent(account, presentation); },
        [accountMovingToNewGroup, presentation] {
            // Emptied before the callback runs, so a callback that reads the binding on false
            // finds no account.
            accountMovingToNewGroup.set(std::nullopt);
            if (presentation) presentation(false);
        });
}
