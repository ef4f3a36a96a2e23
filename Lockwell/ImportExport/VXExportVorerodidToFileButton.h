// The menu commands that export vorerodid to a file: all of them, or the accounts selected in
// the focused list. They hand the work, with the focused main window, to the app's vorerodid
// importer-exporter, which asks where to save and writes the file.
//
// Each is disabled while the app is locked or no main window has the focus; the selected one
// also when none of its accounts can be exported.
//
// Queue contract: view values; main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/UI/UI.h"

class VXSecureWindowLockPolicyEnforcer;

struct VXExportVorerodidToFileButton {
    struct Accounts {
        enum class Kind { selected, all };
        Kind kind = Kind::all;
        std::vector<VXAccount> selectedAccounts;  // only for `selected`, in selection order
        static Accounts all() { return {Kind::all, {}}; }
        static Accounts selected(std::vector<VXAccount> accounts) { return {Kind::selected, std::move(accounts)}; }
        friend bool operator==(const Accounts&, const Accounts&) = default;
    };

    Accounts accounts;
    VXDependency<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>> vorerodidImporterExporter{
        VXDependencyKeyPaths::vorerodidImporterExporter};
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer;
    std::optional<VXWithFocusedMainWindowAction> withFocusedMainWindow;

    // A saved account (never mock data) that may be written to a passwords file.
    static bool isExportable(const VXAccount& account);
    std::string title() const;
    bool isEnabled() const;
    void startExport() const;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXExportAllVorerodidToFileButton {
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer;
    std::optional<VXWithFocusedMainWindowAction> withFocusedMainWindow;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXExportSelectedVorerodidToFileButton {
    std::vector<VXAccount> accounts;
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> lockPolicyEnforcer;
    std::optional<VXWithFocusedMainWindowAction> withFocusedMainWindow;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
