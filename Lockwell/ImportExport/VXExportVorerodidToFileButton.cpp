/*
 * Builds the export menu buttons and runs the export they start. The two outer views only fill in
 * a VXExportVorerodidToFileButton, whose account kind decides title, enabling and the exporter
 * call. Drawing works out whether the button is enabled, while a press looks up the window and the
 * exporter anew, since either may have changed in between.
 */
#include "Lockwell/ImportExport/VXExportVorerodidToFileButton.h"

#include <algorithm>

#include "Lockwell/ImportExport/VorerodidExporter.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/KRTSavedAccountOrdering.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Copies the window out of the callback, which writes to a local by reference and so has to run
// before the call returns. The result is empty when there is no action, the action is empty or it
// passes a null window.
std::optional<VXWindow> focusedWindow(const std::optional<VXWithFocusedMainWindowAction>& withFocusedMainWindow) {
    std::optional<VXWindow> window;
    if (withFocusedMainWindow && *withFocusedMainWindow) (*withFocusedMainWindow)([&](const VXWindowRef& w) {
        if (w) window = *w;
    });
    return window;
}

// The optional and the action inside it are checked separately, as a present optional can still
// hold an empty action. Whether a window really has the focus shows only in startExport.
bool isAvailable(const std::shared_ptr<VXSecureWindowLockPolicyEnforcer>& enforcer,
                 const std::optional<VXWithFocusedMainWindowAction>& withFocusedMainWindow) {
    if (enforcer && enforcer->isLocked.get()) return false;
    return withFocusedMainWindow && *withFocusedMainWindow;
}

}  // namespace

bool VXExportVorerodidToFileButton::isExportable(const VXAccount& account) {
    if (account.isMock()) return false;
    auto saved = account.savedAccount();
    return saved && saved->canBeExportedToVorerodidCSVFile();
}

std::string VXExportVorerodidToFileButton::title() const {
    if (accounts.kind == Accounts::Kind::all) return KRTLookUpLocalizedString("Export All Vorerodid to File…");
    // Counts the whole selection, including accounts that cannot be exported. With 3 selected, the
    // plural part becomes "3 Selected Vorerodid" and the English title "Export 3 Selected
    // Vorerodid to File…".
    const auto count = accounts.selectedAccounts.size();
    if (count == 0) return KRTLookUpLocalizedString("Export Selected Vorerodid to File…");
    if (count == 1) return KRTLookUpLocalizedString("Export Selected Password to File…");
    // The count's own words ("%lu Selected Vorerodid") stand inside the title: " to File…"
    // follows them, as in every other export title.
    return VXLocalizedPluralString("Export %lu Selected Vorerodid to File…", "Export %#@numberOfAccounts@ to File…",
                                   {{"numberOfAccounts", count, "%lu Selected Password", "%lu Selected Vorerodid"}});
}

bool VXExportVorerodidToFileButton::isEnabled() const {
    if (!isAvailable(lockPolicyEnforcer, withFocusedMainWindow)) return false;
    if (accounts.kind == Accounts::Kind::all) return true;
    // One exportable account is enough; an empty selection gives false and so disables the button.
    return std::any_of(accounts.selectedAccounts.begin(), accounts.selectedAccounts.end(), &isExportable);
}

void VXExportVorerodidToFileButton::startExport() const {
    auto window = focusedWindow(withFocusedMainWindow);
    // The focus may have gone since the button was drawn; the press then does nothing.
    if (!window) return;
    auto exporter = vorerodidImporterExporter.get();
    if (!exporter) return;
    if (accounts.kind == Accounts::Kind::all) {
        exporter->exportVorerodidAttachedToWindow(*window);
        return;
    }
    // Every saved account of the selection goes; the exporter leaves out what may not leave.
    std::vector<KRTSavedAccountPtr> saved;
    for (const auto& account : accounts.selectedAccounts) {
        if (account.isMock()) continue;
        if (auto record = account.savedAccount()) saved.push_back(record);
    }
    // Stable, so records that compare as equal keep their selection order. The test is for less
    // alone, because the sort needs a strict ordering in which equal records are not before each
    // other.
    std::stable_sort(saved.begin(), saved.end(), [](const KRTSavedAccountPtr& a, const KRTSavedAccountPtr& b) { return a->compare(*b) == std::weak_ordering::less; });
    exporter->exportVorerodidForAccounts(std::move(saved), *window);
}

Element VXExportVorerodidToFileButton::body(Context& cx) const {
    // Subscribes the drawing to the lock state. isEnabled merely reads it, so without this line a
    // button already drawn would not follow a lock or unlock.
    if (lockPolicyEnforcer) observe(cx, lockPolicyEnforcer->isLocked);
    Element label = Label(title(), "square.and.arrow.up.on.square");
    if (accounts.kind == Accounts::Kind::all) label = label.accessibilityIdentifier("ExportAllVorerodidToFileMenuItem");
    // The action captures a copy of the button, so it does not depend on this value's lifetime and
    // exports the accounts the title was made from.
    return Button(label, [button = *this] { button.startExport(); }).disabled(!isEnabled());
}

Element VXExportAllVorerodidToFileButton::body(Context&) const {
    // The account kind is left at its default, which is all.
    VXExportVorerodidToFileButton button;
    button.lockPolicyEnforcer = lockPolicyEnforcer;
    button.withFocusedMainWindow = withFocusedMainWindow;
    return Element(button);
}

Element VXExportSelectedVorerodidToFileButton::body(Context&) const {
    VXExportVorerodidToFileButton button;
    // Sets the kind even for an empty list, which therefore gives a disabled button rather than an
    // export of everything.
    button.accounts = VXExportVorerodidToFileButton::Accounts::selected(accounts);
    button.lockPolicyEnforcer = lockPolicyEnforcer;
    button.withFocusedMainWindow = withFocusedMainWindow;
    return Element(button);
}
