// The export handling every main window installs: it watches the shared credential exporter,
// warns when some of the chosen items cannot be exported, and runs the export through the
// credential exchange, presented over the window that hosts it (the picker of destination
// apps, VXCredentialExchangeExportFlow, is a sheet over that window). Failures are recorded as the
// navigation model's exportError, and an alert tells of each until the user closes it.
//
//   content = VXCredentialExchangeExport{model, exporter, currentWindow}.apply(cx, content);
//
// An export, once started, runs to its end independently of the view that started it; it keeps
// the navigation model and the exporter alive until then. A second export gets its own session
// and replaces the first in the exporter.
//
// Queue contract: main queue; every step of an export runs there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/UI/UI.h"

class KRTPasskeyStore;
class KRTSavedAccountStore;
class VXAppRootNavigationModel;
class VXCredentialExporter;


struct VXCredentialExchangeExport {
    // The exporter's relying-party identifier and display name in the exported data.
    static constexpr std::string_view exporterRelyingPartyIdentifier = "zantic.com";
    static constexpr std::string_view exporterDisplayName = "Zantic Tallykeep";

    std::shared_ptr<VXAppRootNavigationModel> model;
    std::shared_ptr<VXCredentialExporter> credentialExporter;
    // The window that hosts the view (from VXWithCurrentWindow), none when it has gone.
    std::function<std::optional<VXWindow>()> currentWindow;
    // The store that turns records into exchange items (its passkey store gives the exported
    // passkeys' extensions and a key the record lacks); the shared store when null.
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore;

    // Installs on `content` the alert shown while accountsToExportAfterAlert is set, the change
    // handler of the exporter's accountsToExport, and the alert shown while the navigation
    // model's showExportErrorDialog is raised (closing it lowers the flag): heldAccountsAlert,
    // then startingExports. A window that presents more between the two applies them apart.
    outside::ui::Element apply(outside::ui::Context& cx, outside::ui::Element content) const;
    outside::ui::Element heldAccountsAlert(outside::ui::Context& cx, outside::ui::Element content) const;
    outside::ui::Element startingExports(outside::ui::Context& cx, outside::ui::Element content) const;

    // Starts an export of `accounts` (nothing for none), then clears accountsToExport.
    void exportAccounts(const std::optional<std::vector<VXAccount>>& accounts) const;
    // The export itself; `finished` (optional) runs once it has ended, however it ended.
    void performCredentialExchangeExport(std::vector<VXAccount> accounts, std::function<void()> finished = {}) const;

    // The runner of VXWithCurrentWindow as a window getter.
    static std::function<std::optional<VXWindow>()> currentWindowFrom(VXWithFocusedMainWindowAction withCurrentWindow);

private:
    outside::ui::Element showingExportFailure(outside::ui::Context& cx, outside::ui::Element content) const;
    // The sheet of the picker of destination apps while an export of this window shows it.
    outside::ui::Element showingPicker(outside::ui::Context& cx, outside::ui::Element content) const;
};
