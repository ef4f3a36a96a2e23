// The menu command that hands accounts to another credential manager: for the accounts
// selected in the focused list, or for all of them. It decides which can be exported and
// deposits them in the shared credential exporter; the main window that watches the exporter
// asks about the rest and runs the export. The button exports nothing itself.
//
// Enabled only while the app is unlocked, a main window has the focus (its
// VXWithFocusedMainWindow value is present) and at least one candidate can be exported.
//
// Queue contract: a view value; built and evaluated on the main queue like every view.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/UI/UI.h"

class VXCredentialExporter;
class VXSecureWindowLockPolicyEnforcer;

struct VXExportAccountsToAppButton {
    struct Accounts {
        enum class Kind { selected, all };
        Kind kind = Kind::all;
        std::vector<VXAccount> selectedAccounts;  // only for `selected`, in the creator's order

        static Accounts all() { return {Kind::all, {}}; }
        static Accounts selected(std::vector<VXAccount> accounts) { return {Kind::selected, std::move(accounts)}; }
        friend bool operator==(const Accounts&, const Accounts&) = default;
    };

    VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    VXDependency<std::shared_ptr<VXCredentialExporter>> credentialExporter{VXDependencyKeyPaths::credentialExporter};
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer;
    std::optional<VXWithFocusedMainWindowAction> withFocusedMainWindow;
    Accounts accounts;
    // The menu shows the "selected" variant as its title alone.
    bool showsImage = true;

    // An account is exportable when it is a record of the saved-account store (never mock
    // data) that the store allows to leave through credential exchange.
    static bool isExportable(const VXAccount& account);

    std::string title() const;
    std::vector<VXAccount> candidateAccounts() const;
    bool isExportEnabled() const;
    // The action: the exportable candidates, in order, go to the exporter's accountsToExport
    // when every candidate is exportable, else to its accountsToExportAfterAlert.
    void startExport() const;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
