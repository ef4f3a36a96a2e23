#include "Lockwell/AppShell/VXExportAccountsToAppButton.h"

#include <algorithm>

#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

bool VXExportAccountsToAppButton::isExportable(const VXAccount& account) {
    if (account.isMock()) return false;
    auto saved = account.savedAccount();
    return saved && saved->canBeExportedViaCredentialExchange();
}

std::string VXExportAccountsToAppButton::title() const {
    if (accounts.kind == Accounts::Kind::all) return KRTLookUpLocalizedString("Export All Items to App…");
    return accounts.selectedAccounts.size() == 1 ? KRTLookUpLocalizedString("Export Selected Item to App…")
                                                 : KRTLookUpLocalizedString("Export Selected Items to App…");
}

std::vector<VXAccount> VXExportAccountsToAppButton::candidateAccounts() const {
    if (accounts.kind == Accounts::Kind::selected) return accounts.selectedAccounts;
    auto store = accountStore.get();
    return store ? store->accounts.get() : std::vector<VXAccount>{};
}

bool VXExportAccountsToAppButton::isExportEnabled() const {
    if (lockPolicyEnforcer && lockPolicyEnforcer->isLocked.get()) return false;
    if (!withFocusedMainWindow || !*withFocusedMainWindow) return false;
    const auto candidates = candidateAccounts();
    return std::any_of(candidates.begin(), candidates.end(), &isExportable);
}

void VXExportAccountsToAppButton::startExport() const {
    auto exporter = credentialExporter.get();
    if (!exporter) return;
    const auto candidates = candidateAccounts();
    std::vector<VXAccount> exportable;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(exportable), &isExportable);
    if (exportable.size() == candidates.size()) {
        exporter->accountsToExport.set(std::move(exportable));
    } else {
        exporter->accountsToExportAfterAlert.set(std::move(exportable));
    }
}

Element VXExportAccountsToAppButton::body(Context& cx) const {
    // Read through the observables so that the menu follows the lock and the store.
    if (lockPolicyEnforcer) observe(cx, lockPolicyEnforcer->isLocked);
    if (accounts.kind == Accounts::Kind::all) {
        if (auto store = accountStore.get()) observeSnapshot(cx, store->accounts);
    }
    Element label = showsImage ? Label(title(), "square.and.arrow.up.on.square") : Text(title());
    // Only ever takes away: a disabled surrounding stays in force.
    return Button(label, [button = *this] { button.startExport(); }).disabled(!isExportEnabled());
}
