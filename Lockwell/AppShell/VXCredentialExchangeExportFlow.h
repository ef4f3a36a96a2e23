// The picker of destination apps for this app's own exports to another credential manager: the
// process's export flow host (JWXAuthorizationRemotePresenter::setExportFlowHost). When the
// agent's exchange service answers an export with the endpoint of its operation, a flow runs
// the authorization view service for it in this process, with this app as the service's host:
// the service's export sheet (VXCredentialExchangeViewController) is shown as a sheet over the
// main window, lists the credential manager apps installed here that take part in the exchange,
// has the person authenticate, pick one and confirm, hands the format version the agent
// negotiated with that app to the waiting export, and starts the app with its import token.
//
// This desktop has no view-service process that draws into another program's window, so the
// sheet is drawn by the app that exports; only this process's own exports reach it.
//
// The export's completion runs once, on any queue: the negotiated version's raw text, or an
// error of outside::credentialexchange (cancelled) when the flow ended without one (Cancel,
// the agent finding no common version, the flow cancelled by the export).
//
// Main queue, except that the host may be called on any queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/ViewService/HZAuthorizationServiceViewController.h"
#include "Lockwell/ImportExport/VXCredentialExchangeOnboardingView.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/LocalAuthentication/AuthenticationSheetController.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/UI/UI.h"

class VXCredentialExchangeExportFlow : public std::enable_shared_from_this<VXCredentialExchangeExportFlow> {
public:
    using Completion = JWXAuthorizationRemotePresenter::ExportFlowCompletion;
    struct Options {
        // How the service reaches the agent's operation; null: the agent's exchange service.
        HZAuthorizationServiceViewController::ExchangeProxyFactory exchangeProxyFactory;
    };

    // Every export of this process from now on shows its picker through a flow made with
    // `options`; remove() takes the host away again (exports then fail as before).
    static void install(Options options = {});
    static void remove();

    // The flow whose sheet is shown now; none while no sheet is up. Main queue.
    static outside::Observable<std::shared_ptr<VXCredentialExchangeExportFlow>>& current();

    // Starts a flow for the agent's operation behind `endpoint`, to be shown over `window`;
    // returns at once.
    static std::shared_ptr<VXCredentialExchangeExportFlow> begin(std::string window, const std::string& endpoint, Completion completion,
                                                                 Options options);

    // The window the export asked to be shown over (its presentation anchor).
    std::string window;
    // The export sheet, once the service has presented it.
    std::shared_ptr<HZExportViewController> sheet() const;
    // Ends the flow as the sheet's Cancel does, the agent's operation with it (the export's own
    // cancel and the agent finding no common version come here); nothing once the flow has
    // ended. Any queue.
    void cancel();
    // The password prompt shown over the sheet while the person authenticates.
    outside::Observable<std::shared_ptr<outside::auth::AuthenticationSheetController>> authentication;

    // The sheet's content: the export sheet, with the password prompt over it while it asks.
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const VXCredentialExchangeExportFlow& other) const { return this == &other; }

    // What the service reports to its host; answered once.
    void finish(std::optional<std::string> formatVersion, std::optional<outside::Error> error);

private:
    class Service;
    class Host;
    VXCredentialExchangeExportFlow() = default;
    void sheetPresented();

    Options options_;
    std::shared_ptr<Service> service_;
    std::shared_ptr<Host> host_;
    std::mutex mutex_;
    Completion completion_;
    bool configured_ = false;
    std::atomic<bool> ended_{false};
};
