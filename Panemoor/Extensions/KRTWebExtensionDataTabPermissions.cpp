// The data object's permissions that last only while a user gesture in a tab does, and the
// smaller permission operations forwarded to the engine context.
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"

void KRTWebExtensionData::removeGrantedAndRevokedPermissions(const std::set<std::string>& permissions, const KRTWebExtensionMatchPatternSet& origins,
                                                             bool exactPatternMatchesOnly) {
    removeGrantedPermissions(permissions, origins, exactPatternMatchesOnly);
}

// This call and the others below that go to the engine context use it without a null test, so the
// context must exist before they are made.
bool KRTWebExtensionData::requestedOptionalAccessToAllHosts() { return wevcoreContext()->requestedOptionalAccessToAllHosts(); }

void KRTWebExtensionData::setRequestedOptionalAccessToAllHosts(bool requested) { wevcoreContext()->setRequestedOptionalAccessToAllHosts(requested); }

// Tells the engine context of the gesture together with the page it happened on. Without a tab
// nothing is recorded.
void KRTWebExtensionData::userGesturePerformedInTab(const std::shared_ptr<KRTWebExtensionTab>& tab) {
    if (!tab) return;
    // The page stays empty when the tab reports no URL, and the gesture is still passed on.
    std::optional<outside::URL> page;
    if (auto url = tab->expectedOrCurrentURL()) page = outside::URL::parse(*url);
    wevcoreContext()->userGesturePerformed(tab, std::move(page));
}

bool KRTWebExtensionData::hasActiveUserGestureInTab(const std::shared_ptr<KRTWebExtensionTab>& tab) {
    return wevcoreContext()->hasActiveUserGesture(tab);
}

// Ending the gesture is the whole of the work here: no permission is removed one by one.
void KRTWebExtensionData::removeTemporaryPermissionsForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) { wevcoreContext()->clearUserGesture(tab); }

// The tab goes along with the question, so the engine can take it into account in its answer.
bool KRTWebExtensionData::hasPermission(const std::string& permission, const std::shared_ptr<KRTWebExtensionTab>& tab) {
    return wevcoreContext()->hasPermission(permission, tab);
}
