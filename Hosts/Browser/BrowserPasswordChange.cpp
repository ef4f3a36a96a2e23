/*
 * Runs a saved account's password change in two ways over one shared path, `runChange`, which
 * joins a change controller to a `PasswordChangeHost` and a status observer. `changeSavedPassword`
 * settles on a single account, stores a fresh session and prints the outcome;
 * `serveChangeRequests` takes requests off a connection, loads a page for each accepted one and
 * sends the outcome back. Reports pass from the controller to the host and on to the observer, and
 * last a `finished` callback frees the run. The command stores its session before the controller
 * exists, because the request carries that session's identifier and key.
 */
#include "Hosts/Browser/BrowserPasswordChange.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <iostream>

#include "Hosts/Browser/BrowserPasswordChangeHost.h"
#include "Outside/Base/UUID.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Velloway/PasswordChangeLogging/KRTAutomaticPasswordChangeLogging.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillSavedAccountFiller.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using namespace outside;
using namespace outside::webengine;

namespace lumora::browser {
namespace {


// Prints a change's phases and outcome for the person at the terminal: the account, never a
// password or a code.
class PrintedReports final : public KRTAutomaticPasswordChangeControllerStatusObserver {
public:
    explicit PrintedReports(KRTSavedAccountPtr account) : account_(std::move(account)) {}
    // 0 once the password was changed and saved, else 1.
    int exitStatus() const { return exitStatus_; }
    void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string&) override {
        std::cout << "Password change: started for the saved account \"" << account_->user().value_or("") << "\"\n" << std::flush;
    }
    void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string&, std::int64_t phase) override {
        std::cout << "Password change: " << description(static_cast<KRTAutomaticPasswordChangePhase>(phase)) << "\n" << std::flush;
    }
    void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override {
        if (result.succeeded()) {
            std::cout << "Password change: the new password of \"" << account_->user().value_or("") << "\" is saved\n";
            // The status starts at 1 and this is the one place that clears it, so a run that ends
            // in another way counts as failed.
            exitStatus_ = 0;
            return;
        }
        // A failed result that carries no error is told as `noNewPassword`, so there is a reason
        // to print in that case too.
        const auto error = result.error().value_or(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::noNewPassword).error());
        // `from` gives a value only for the change's own errors, which print by their code;
        // another kind of error falls back to its localized text.
        const auto changeError = KRTAutomaticPasswordChangeError::from(error);
        std::cerr << "lumora-browser: the password was not changed: "
                  << (changeError ? description(changeError->code) : error.localizedDescription()) << "\n";
    }

private:
    KRTSavedAccountPtr account_;
    int exitStatus_ = 1;
};

// With a recorded transcript, the password-change model of this process is the transcript
// from then on. False when the transcript cannot be read.
bool useRecordedTranscript(const PasswordChangeOptions& options) {
    // Without a script the configured model stays in place, which counts as success.
    if (!options.script) return true;
    auto script = lm::Script::fromFile(*options.script);
    if (!script) {
        std::cerr << "lumora-browser: " << script.error().localizedDescription() << "\n";
        return false;
    }
    // This swaps the model for the whole process, so it has to happen before a controller is made;
    // `changeSavedPassword` calls it first.
    KRTAgentControllerModel::replaceConfigured(
        KRTAgentControllerModel::Kind::passwordChange,
        KRTAgentControllerModel::custom("scripted", lm::LanguageModel::make(lm::ScriptedBackend::make(std::move(*script)))));
    return true;
}

// The run's session in the security-upgrade store: one task, the account's, under a fresh
// identifier and key, started by the tool (this command).
std::optional<std::pair<outside::UUID, Data>> startSecurityUpgradeSession(const std::string& accountID) {
    // The same key goes into the stored session and back to the caller, who puts it in the
    // request; the two have to agree.
    auto key = crypto::randomBytes(32);
    if (!key) {
        std::cerr << "lumora-browser: no random numbers for the change's session\n";
        return std::nullopt;
    }
    using Task = KRTSavedAccountSecurityUpgradeTask;
    const std::string device = KRTDevice::currentDevice().userUniqueDeviceIdentifier();
    auto session = KRTSavedAccountSecurityUpgradeSession::make(outside::UUID::random(), *key, dispatch::wallNow(), device);
    auto task = Task::make(session->id(), accountID, device, Task::TriggerEvent::tool, {}, std::nullopt, 0, false, std::nullopt, false, 0, std::nullopt);
    // Moved to in progress before it is written, so the store never holds this task in its initial
    // status.
    task.update(Task::Status::inProgress(std::nullopt));
    // Each write answers on the store's queue; the change starts only once both are stored.
    const auto& store = KRTSavedAccountSecurityUpgradeStore::shared();
    // Turns a write that answers through a callback into one that blocks: the callback fulfils a
    // promise and `get` waits for it. The callback may refer to the local promise because this
    // function does not return before the answer is in. The answer has to come on another thread
    // than the caller's, or the wait would never end.
    auto stored = [](auto write) {
        std::promise<outside::Result<void>> answered;
        write([&answered](outside::Result<void> written) { answered.set_value(std::move(written)); });
        return answered.get_future().get();
    };
    auto written = stored([&](auto done) { store->addSession(session, std::move(done)); });
    // The task names the session, so it is written only once the session is in. `written` then
    // holds the first failure, or the outcome of the second write.
    if (written) written = stored([&](auto done) { store->addTask(std::move(task), std::move(done)); });
    if (!written) {
        std::cerr << "lumora-browser: the change's session could not be stored: " << written.error().debugDescription() << "\n";
        return std::nullopt;
    }
    return std::pair{session->id(), *key};
}

// Runs the change controller for the account on the page the view shows, which took
// `initialLoadDuration` seconds to load. The reports hear the phases and the one result;
// `finished` runs after the result, once the run let go of the view.
std::shared_ptr<KRTAutomaticPasswordChangeController> runChange(const std::shared_ptr<WebView>& view,
                                                               std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                                                               const KRTSavedAccountPtr& account, KRTAutomaticPasswordChangeRequestContext request,
                                                               double initialLoadDuration,
                                                               std::shared_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> reports,
                                                               std::function<void()> finished) {
    auto host = std::make_shared<PasswordChangeHost>(view, std::move(autoFill), account, makeChangeOneTimeCodeProvider());
    host->onOneTimeCodeField = [] { std::cout << "Password change: the site asks for a one-time code\n"; };
    // The host lives as long as the run: its completion holds it until the result is told.
    host->controller = KRTAutomaticPasswordChangeController::make(view, std::move(request), nullptr, initialLoadDuration);
    // A shared slot that holds the host. The callback stored in the host holds the slot, so the
    // two keep each other alive on purpose; emptying the slot below is what breaks the circle.
    // Copies of the callback share the one slot, so a single reset is enough.
    auto keep = std::make_shared<std::shared_ptr<PasswordChangeHost>>(host);
    host->setReports(std::move(reports), [keep, finished = std::move(finished)] {
        // The release waits for a later turn of the main queue, so the controller's call that
        // delivered the result can return before the controller is let go.
        dispatch::Queue::main()->async([keep, finished] {
            if (*keep) (*keep)->controller.reset();
            // The host goes before `finished` runs, so the caller may drop the view or begin
            // another change from inside it.
            keep->reset();
            finished();
        });
    });
    auto controller = host->controller;
    controller->setDelegate(host);
    // The host, not `reports`, observes the controller: it passes the phases on and lets one
    // result through, after which it calls the callback set above. Delegate and observer are both
    // in place before `start`, so an early report is not lost.
    controller->setStatusObserver(host);
    controller->start();
    return controller;
}

}  // namespace

// The checks run from cheap to lasting: model, store, account, domain, and only then the session
// that gets written. A check that fails calls the completion with 1 before this function returns,
// so the caller must be ready for an answer during the call.
void changeSavedPassword(const std::shared_ptr<WebView>& view, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                         const PasswordChangeOptions& options, std::function<void(int)> completion) {
    if (!useRecordedTranscript(options)) return completion(1);
    auto store = KRTSavedAccountStore::sharedStore();
    if (auto error = store->openError()) {
        std::cerr << "lumora-browser: cannot open the password store: " << error->localizedDescription() << "\n";
        return completion(1);
    }
    // Server updates are off for this lookup, and without a quirks manager the finder works with
    // no associated domains.
    auto quirks = KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false);
    KRTAutoFillSavedAccountFiller finder(autoFill, store, quirks ? quirks->associatedDomainsManager() : nullptr);
    // Describes the page as a main frame by its address alone, which is what the finder matches
    // accounts against.
    FrameInfo page;
    page.url = view->url();
    page.isMainFrame = true;
    auto matches = finder.matchesForFrame(page);
    // The name has to match exactly, and an account without a user name compares as the empty
    // string. With accounts "ann" and "bob" on the page, `--account bob` leaves one match.
    if (options.account) std::erase_if(matches, [&](const KRTSavedAccountMatch& m) { return m.savedAccount->user().value_or("") != *options.account; });
    // Going on takes exactly one match, so that a password is never changed on a guess. Several
    // matches are listed by user name and site before the advice to choose; none gives only the
    // message.
    if (matches.size() != 1) {
        for (const auto& m : matches)
            std::cerr << "lumora-browser: saved account \"" << m.savedAccount->user().value_or("") << "\" for " << m.matchedSite << "\n";
        std::cerr << "lumora-browser: " << (matches.empty() ? "no saved account for this page" : "choose the account to change with --account USER")
                  << "\n";
        return completion(1);
    }
    const auto account = matches.front().savedAccount;
    // The agent reads and acts only on pages of the site's high-level domain; an address or a
    // bare suffix has none, so nothing there could ever be read.
    const auto url = URL::parse(view->url());
    const auto domain = url && url->host() ? lumora_highLevelDomainFromHost(*url->host()) : std::nullopt;
    if (!domain || domain->empty()) {
        std::cerr << "lumora-browser: the page's site has no domain name to change a password on\n";
        return completion(1);
    }
    auto session = startSecurityUpgradeSession(account->uniqueIdentifier());
    if (!session) return completion(1);

    KRTAutomaticPasswordChangeRequestContext request;
    // The snapshot the run works from: the host fills the user name and password out of the
    // account info the controller hands it, not out of the store.
    KRTAutoFillAccountInfo info;
    info.savedAccountUniqueID = account->uniqueIdentifier();
    info.snapshottedUserName = account->user();
    info.snapshottedPassword = account->password();
    // The page's own domain is the only one allowed, even where the account also covers other
    // sites.
    info.snapshottedAllowedHighLevelDomains = std::set<std::string>{*domain};
    request.accountInfo = std::move(info);
    request.savedAccountUUID = account->uniqueIdentifier();
    request.url = *url;
    request.sessionID = session->first.uuidString();
    request.encryptionKey = session->second;

    // Shared by the run and the callback below. The host delivers the result before it calls
    // `finished`, so the exit status is already settled when it is read.
    auto reports = std::make_shared<PrintedReports>(account);
    (void)runChange(view, std::move(autoFill), account, std::move(request), options.initialLoadDuration, reports,
              [reports, completion] { completion(reports->exitStatus()); });
}

namespace {

namespace channel = KRTAutomaticPasswordChangeConnection;

// Gives a request that never reached a controller the same kind of result as a run that failed, so
// the other side handles one shape of answer.
KRTAutomaticPasswordChangeResult failedChange(const std::string& savedAccountUniqueID, std::int64_t code) {
    return KRTAutomaticPasswordChangeResult(savedAccountUniqueID, KRTAutomaticPasswordChangeError(code).error());
}

// The password manager's side of the connection: the reports of a change, sent one-way.
class ChannelReports final : public KRTAutomaticPasswordChangeControllerStatusObserver {
public:
    explicit ChannelReports(ipc::Connection::Ptr connection) : connection_(std::move(connection)) {}
    void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string& savedAccountUniqueID) override {
        send(channel::kDidStartSelector, {Value(savedAccountUniqueID)});
    }
    void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string& savedAccountUniqueID, std::int64_t phase) override {
        send(channel::kDidUpdateSelector, {Value(savedAccountUniqueID), Value(phase)});
    }
    void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override {
        send(channel::kDidCompleteSelector, {channel::encode(result)});
    }

private:
    // Nothing waits for a report to arrive: a failed send is printed and the change goes on.
    void send(std::string_view selector, Value::Array arguments) {
        connection_
            ->remoteObjectProxyWithErrorHandler(
                [](const Error& error) { std::cerr << "lumora-browser: a report to the password manager failed: " << error.localizedDescription() << "\n"; })
            .call(std::string(selector), std::move(arguments));
    }
    ipc::Connection::Ptr connection_;
};

// Serves one change at a time, each in a page of its own; the reports go back on the connection.
class ChangeRequestServer : public std::enable_shared_from_this<ChangeRequestServer> {
public:
    // `reports_` is built from the member `connection_`, not from the parameter, which has been
    // moved from by then.
    ChangeRequestServer(std::function<std::shared_ptr<WebView>()> makeView, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                        ipc::Connection::Ptr connection)
        : makeView_(std::move(makeView)), autoFill_(std::move(autoFill)), connection_(std::move(connection)),
          reports_(std::make_shared<ChannelReports>(connection_)) {}

    // Takes a request from its checks through the page load to the run. A refused request is
    // answered at once with a failed result and leaves the server's state as it was, because
    // `running_` is set only after the last check.
    void start(KRTAutomaticPasswordChangeRequestContext request) {
        const auto id = request.savedAccountUUID;
        // Requests are not queued: while account A is being changed, a request for B is answered
        // with `otherError` and A's run goes on.
        if (running_) return reports_->automaticPasswordChangeDidCompleteWithResult(failedChange(id, KRTAutomaticPasswordChangeErrorCodes::otherError));
        auto store = KRTSavedAccountStore::sharedStore();
        // A store that does not open and an identifier it does not know both end as
        // `missingSavedAccount`.
        auto account = store->openError() ? nullptr : store->savedAccountForUniqueIdentifier(id);
        if (!account) return reports_->automaticPasswordChangeDidCompleteWithResult(failedChange(id, KRTAutomaticPasswordChangeErrorCodes::missingSavedAccount));
        // Unlike the command, the server makes no session of its own; the request has to bring
        // one. A missing session identifier is reported under the same code as a missing or empty
        // key.
        if (!request.sessionID || !request.encryptionKey || request.encryptionKey->empty())
            return reports_->automaticPasswordChangeDidCompleteWithResult(failedChange(id, KRTAutomaticPasswordChangeErrorCodes::missingEncryptionKey));
        running_ = id;
        view_ = makeView_();
        // Taken out beforehand because `request` is moved into the callback within the call to
        // `load`.
        const auto url = request.url.absoluteString();
        // The callbacks hold the server weakly, so a page still loading does not keep it alive
        // once the password manager has gone.
        std::weak_ptr<ChangeRequestServer> weak = weak_from_this();
        const auto loadStarted = dispatch::now();
        view_->load(url, [weak, account, loadStarted, request = std::move(request)](Status loaded) mutable {
            auto self = weak.lock();
            if (!self) return;
            if (!loaded) {
                std::cerr << "lumora-browser: the change's page did not load: " << loaded.error().localizedDescription() << "\n";
                return self->finish(failedChange(request.savedAccountUUID, KRTAutomaticPasswordChangeErrorCodes::websiteError));
            }
            // The wait for the page is passed on as the initial load duration: a load begun at 10
            // s and answered at 12.5 s gives 2.5.
            const double loadSeconds = std::chrono::duration<double>(dispatch::now() - loadStarted).count();
            self->controller_ = runChange(self->view_, self->autoFill_, account, std::move(request), loadSeconds, self->reports_, [weak] {
                if (auto self = weak.lock()) self->done();
            });
        });
    }
    void cancel(const std::string& savedAccountUniqueID) {
        // An empty `running_` is unequal to every identifier, so a cancel that comes when nothing
        // runs, or for another account, is ignored.
        if (running_ != savedAccountUniqueID) return;
        // With a controller the run ends through its own result, and `done` follows from there.
        // Before that, while the page loads, there is no controller to report, so the cancelled
        // result is sent from here.
        if (controller_) controller_->cancel();
        else finish(failedChange(savedAccountUniqueID, KRTAutomaticPasswordChangeErrorCodes::cancelled));
    }
    void provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) {
        // A code that comes before the controller exists, or for another account, is dropped, not
        // kept for later.
        if (running_ == savedAccountUniqueID && controller_) controller_->provideManualOneTimeCode(code);
    }
    // The password manager went away: a change under way stops.
    void end() {
        if (controller_) controller_->cancel();
        controller_.reset();
        view_.reset();
        running_.reset();
    }

private:
    // A change that ended before its run began.
    void finish(const KRTAutomaticPasswordChangeResult& result) {
        reports_->automaticPasswordChangeDidCompleteWithResult(result);
        done();
    }
    // Frees the server for the next request. Both ways a change can end come through here:
    // `finish` before a run, and the run's `finished` callback after one.
    void done() {
        controller_.reset();
        view_.reset();
        running_.reset();
    }

    std::function<std::shared_ptr<WebView>()> makeView_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill_;
    // Has to stay declared above `reports_`, since members are initialized in the order of
    // declaration.
    ipc::Connection::Ptr connection_;
    std::shared_ptr<ChannelReports> reports_;
    // The identifier of the account being changed; empty means a new request can be taken.
    std::optional<std::string> running_;
    // Keeps the page alive through the load and the run, as the `PasswordChangeHost` refers to it
    // only weakly.
    std::shared_ptr<WebView> view_;
    std::shared_ptr<KRTAutomaticPasswordChangeController> controller_;
};

}  // namespace

void serveChangeRequests(std::function<std::shared_ptr<WebView>()> makeView, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                         std::function<void(int)> completion) {
    // Our copy is closed on exec, so the engine's processes never hold the password manager's end open.
    const int descriptor = ::fcntl(kChangeRequestDescriptor, F_DUPFD_CLOEXEC, kChangeRequestDescriptor + 1);
    if (descriptor < 0) {
        std::cerr << "lumora-browser: no password manager connection on descriptor " << kChangeRequestDescriptor << "\n";
        return completion(2);
    }
    ::close(kChangeRequestDescriptor);
    // The password manager's own store of sessions, which both programs read and write: the
    // change controller finds the change's task there (with what started it), and the
    // password it generates is staged into that task, where the password manager salvages it
    // should this browser end before the change does.
    auto upgrades = KRTSavedAccountSecurityUpgradeStore::openPersistent(vaultring::Vaultring::defaultDirectory());
    if (!upgrades) {
        ::close(descriptor);
        std::cerr << "lumora-browser: cannot open the password manager's store of password changes: " << upgrades.error().localizedDescription()
                  << "\n";
        return completion(2);
    }
    // Installed before the connection is resumed, so a change that a request starts finds this
    // store as the shared one.
    KRTSavedAccountSecurityUpgradeStore::installSharedStore(std::move(*upgrades));
    // `OwnedFd` takes the descriptor over here, which is why the failure below does not close it
    // while the one above does.
    auto adopted = ipc::Connection::adopt(OwnedFd(descriptor));
    if (!adopted) {
        std::cerr << "lumora-browser: " << adopted.error().localizedDescription() << "\n";
        return completion(2);
    }
    auto connection = *adopted;
    auto server = std::make_shared<ChangeRequestServer>(std::move(makeView), std::move(autoFill), connection);
    auto requests = std::make_shared<ipc::MethodTable>();
    // The requests run on the main queue, where the pages live.
    const auto onMain = [weak = std::weak_ptr<ChangeRequestServer>(server)](std::function<void(ChangeRequestServer&)> work) {
        dispatch::Queue::main()->async([weak, work = std::move(work)] {
            if (auto server = weak.lock()) work(*server);
        });
    };
    const auto malformed = [] { std::cerr << "lumora-browser: a malformed request from the password manager was ignored\n"; };
    // Decoding happens in the handler and only a well-formed request is passed to the main queue.
    // A malformed one is printed here and no report goes back for it.
    requests->on(std::string(channel::kStartSelector), [onMain, malformed](ipc::Invocation& call) {
        auto request = channel::decodeRequestContext(call.arguments.at(0));
        if (!request) return malformed();
        onMain([request = std::move(*request)](ChangeRequestServer& server) mutable { server.start(std::move(request)); });
    });
    requests->on(std::string(channel::kCancelSelector), [onMain, malformed](ipc::Invocation& call) {
        const auto* id = call.arguments.at(0).asString();
        if (!id) return malformed();
        // The text is copied into the work, since `id` points into the call's arguments and the
        // work runs later.
        onMain([id = *id](ChangeRequestServer& server) { server.cancel(id); });
    });
    requests->on(std::string(channel::kProvideManualOneTimeCodeSelector), [onMain, malformed](ipc::Invocation& call) {
        const auto* code = call.arguments.at(0).asString();
        const auto* id = call.arguments.at(1).asString();
        if (!code || !id) return malformed();
        // The code is the first argument and the account the second; both are strings, so swapping
        // them would still pass the check above.
        onMain([code = *code, id = *id](ChangeRequestServer& server) { server.provideManualOneTimeCode(code, id); });
    });
    connection->setRemoteObjectInterface(channel::controllerStatusObserverInterface());
    connection->setExportedInterface(channel::requestHandlingInterface());
    connection->setExportedObject(requests);
    // The server lives until the password manager goes away; then the browser ends.
    auto keep = std::make_shared<std::shared_ptr<ChangeRequestServer>>(server);
    // Serves both the interruption and the invalidation handler, which may both fire. The first
    // turn on the main queue empties the slot and the second finds it empty, so the completion is
    // called once.
    auto ended = [keep, completion = std::move(completion)] {
        dispatch::Queue::main()->async([keep, completion] {
            if (!*keep) return;
            (*keep)->end();
            keep->reset();
            completion(0);
        });
    };
    connection->setInterruptionHandler(ended);
    connection->setInvalidationHandler(ended);
    // Comes last, when the interfaces, the exported table and both handlers are set, so the
    // connection does not start without them.
    connection->resume();
}

}  // namespace lumora::browser
