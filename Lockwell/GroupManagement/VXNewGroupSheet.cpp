#include "Lockwell/GroupManagement/VXNewGroupSheet.h"

using namespace outside::ui;

VXNewGroupFlow newGroupSheetContent(const VXAccount& account, const std::function<void(bool)>& presentation) {
    if (presentation) presentation(true);
    return VXNewGroupFlow{VXNewGroupFlow::MoveAccountsConfiguration::moveAccount(account), VXNewGroupContext::general()};
}

Element newGroupSheet(Element content, Binding<std::optional<VXAccount>> accountMovingToNewGroup, std::function<void(bool)> presentation) {
    return content.sheet(
        accountMovingToNewGroup, [presentation](const VXAccount& account) { return newGroupSheetContent(account, presentation); },
        [accountMovingToNewGroup, presentation] {
            accountMovingToNewGroup.set(std::nullopt);
            if (presentation) presentation(false);
        });
}
