#include "Lockwell/AppShell/VXCredentialExchangeExport.h"

#include <variant>

#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXCredentialExchangeExportFlow.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/Base/UUID.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

std::function<std::optional<VXWindow>()> VXCredentialExchangeExport::currentWindowFrom(VXWithFocusedMainWindowAction withCurrentWindow) {
    return [withCurrentWindow = std::move(withCurrentWindow)]() -> std::optional<VXWindow> {
        std::optional<VXWindow> window;
        if (withCurrentWindow) withCurrentWindow([&window](const VXWindowRef& given) {
            if (given) window = *given;
        });
        return window;
    };
}

Element VXCredentialExchangeExport::apply(Context& cx, Element content) const {
    return startingExports(cx, heldAccountsAlert(cx, std::move(content)));
}

namespace {

// The picker of an export, as the content of the window's sheet.
struct ExportPickerSheet {
    std::shared_ptr<VXCredentialExchangeExportFlow> flow;
    bool operator==(const ExportPickerSheet&) const = default;
    Element body(Context& cx) const { return flow ? flow->body(cx) : Element(); }
};

}  // namespace

Element VXCredentialExchangeExport::showingPicker(Context& cx, Element content) const {
    auto flow = observe(cx, VXCredentialExchangeExportFlow::current());
    // Over the window the export asked for; a window that cannot say which it is shows it too.
    const auto window = flow && currentWindow ? currentWindow() : std::nullopt;
    const bool here = flow && (!window || flow->window.empty() || *window == flow->window);
    // The sheet ends through its own buttons (its flow then takes it away), never by being
    // closed from outside.
    Binding<bool> shown([here] { return here; }, [](bool) {});
    return content.sheet(shown, [flow] { return Element(ExportPickerSheet{flow}); });
}

Element VXCredentialExchangeExport::showingExportFailure(Context& cx, Element content) const {
    auto navigationModel = model;
    if (!navigationModel) return content;
    // Closing the alert lowers the flag, so the next failure is shown again.
    Binding<bool> isPresented = binding(cx, navigationModel, &VXAppRootNavigationModel::showExportErrorDialog);
    const auto error = observe(cx, navigationModel->exportError);
    return content.alert(KRTLookUpLocalizedString("The items could not be exported."), std::move(isPresented),
                         {Button(KRTLookUpLocalizedString("OK"), [] {})}, error ? Text(error->localizedDescription()) : Element());
}

Element VXCredentialExchangeExport::startingExports(Context& cx, Element content) const {
    auto exporter = credentialExporter;
    if (!exporter) return showingExportFailure(cx, showingPicker(cx, std::move(content)));
    const auto toExport = observe(cx, exporter->accountsToExport);
    // The handler reads the value at the time it runs, not the one that triggered it.
    const VXCredentialExchangeExport handling = *this;
    Element watched = content.onChange<VXCredentialExporter::Accounts>(
        toExport, [handling, exporter](const auto&, const auto&) { handling.exportAccounts(exporter->accountsToExport.get()); });
    return showingExportFailure(cx, showingPicker(cx, std::move(watched)));
}

Element VXCredentialExchangeExport::heldAccountsAlert(Context& cx, Element content) const {
    auto exporter = credentialExporter;
    if (!exporter) return content;
    const bool held = observe(cx, exporter->accountsToExportAfterAlert).has_value();
    const VXCredentialExchangeExport handling = *this;

    // Closing the alert, through either button, clears the held accounts.
    Binding<bool> isSet([held] { return held; },
                        [exporter](bool on) {
                            if (!on) exporter->accountsToExportAfterAlert.set(std::nullopt);
                        });
    std::string message = KRTLookUpLocalizedString(
                              "Sign in with Zantic accounts and items that were shared to a group by another person cannot be exported.") +
                          "\n\n" +
                          KRTLookUpLocalizedString(
                              "You can still continue to export the rest of your selected items or cancel to change your selection.");
    return confirmationDialogOrAlert<std::monostate>(
        std::move(content), KRTLookUpLocalizedString("Some items will not be exported."), isSet, VXTitleVisibility::automatic,
        std::monostate{}, std::nullopt, VXDialogSeverity::standard,
        [handling, exporter](const std::monostate&) {
            return std::vector<Element>{
                Button(KRTLookUpLocalizedString("Continue"), [handling, exporter] { handling.exportAccounts(exporter->accountsToExportAfterAlert.get()); }),
                Button(KRTLookUpLocalizedString("Cancel"), [] {}, ButtonRole::cancel),
            };
        },
        [message](const std::monostate&) { return Text(message); });
}

void VXCredentialExchangeExport::exportAccounts(const std::optional<std::vector<VXAccount>>& accounts) const {
    if (!accounts) return;
    // Not awaited: the export runs on after this returns.
    performCredentialExchangeExport(*accounts);
    if (credentialExporter && credentialExporter->accountsToExport.get()) credentialExporter->accountsToExport.set(std::nullopt);
}

void VXCredentialExchangeExport::performCredentialExchangeExport(std::vector<VXAccount> accounts, std::function<void()> finished) const {
    auto exporter = credentialExporter;
    auto navigationModel = model;
    auto done = [finished] {
        if (finished) finished();
    };
    if (!exporter) return done();
    exporter->exportManager.set(HZCredentialExportManager::make(currentWindow));
    auto manager = exporter->exportManager.get();
    if (!manager) return done();

    auto recordError = [navigationModel, done](const outside::Error& error) {
        if (navigationModel) navigationModel->setExportError(error);
        done();
    };
    auto store = savedAccountStore ? savedAccountStore : KRTSavedAccountStore::sharedStore();
    manager->requestExport(std::nullopt, [manager, store, accounts = std::move(accounts), recordError,
                                          done](outside::Result<HZCredentialExportManager::ExportOptions> options) {
        if (!options) {
            // The person ended the picker: nothing failed.
            namespace exchange = outside::credentialexchange;
            if (options.error().is(exchange::errorDomain, static_cast<std::int64_t>(exchange::ErrorCode::cancelled))) return done();
            return recordError(options.error());
        }
        const auto formatVersion = options->formatVersion;
        // Mock data has no record to hand over.
        std::vector<KRTSavedAccountPtr> records;
        for (const auto& account : accounts) {
            if (auto saved = account.isMock() ? nullptr : account.savedAccount()) records.push_back(std::move(saved));
        }
        auto exportItems = [manager, formatVersion, recordError, done](std::vector<HZImportableItem> items) {
            // Every item goes into one account without user name or e-mail address.
            HZImportableAccount account;
            const outside::UUID id = outside::UUID::random();
            account.id.assign(id.bytes().begin(), id.bytes().end());
            account.items = std::move(items);
            std::vector<HZImportableAccount> accounts;
            accounts.push_back(std::move(account));
            HZExportedCredentialData data(std::move(accounts), formatVersion, std::string(exporterRelyingPartyIdentifier),
                                          std::string(exporterDisplayName), outside::dispatch::wallNow());
            manager->exportCredentials(std::move(data), [recordError, done](outside::Status status) {
                if (!status) return recordError(status.error());
                done();
            });
        };
        // The chosen accounts' items and nothing else: a passkey that only the passkey store
        // keeps is listed nowhere in the app, and an export of chosen items never hands it over.
        // The conversion answers on the store's queue; the export goes on from the main queue.
        hz_importableItems(*store, std::move(records), [exportItems](std::vector<HZImportableItem> items) {
            outside::dispatch::Queue::main()->async([exportItems, items = std::move(items)]() mutable { exportItems(std::move(items)); });
        });
    });
}
