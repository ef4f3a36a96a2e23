/*
 * Runs the sign-in and export sheets for a host app. For a sign-in it opens a listener, sends the
 * listener's name to the agent, and turns the messages arriving on the agent's connection into
 * changes of the panel; the outcome passes through finishAuthorization, which answers the host. An
 * export talks to a separate exchange proxy and ends in endExportFlow. State is divided by where
 * it is touched: the proxies and the listener on internalQueue_, the sheets and the dismissal
 * handler on the main queue, and the completion handlers, the activity and the agent's connection
 * under mutex_.
 */
#include "Keystile/RequestPanes/ViewService/HZAuthorizationServiceViewController.h"

#include <algorithm>
#include <utility>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/RequestPanes/HZLockwellClassBinding.h"
#include "Keystile/RequestPanes/ViewService/HZPresenterHostCoding.h"
#include "Outside/Base/Bundle.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Invocation.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"

using outside::Error;
using outside::Value;
using outside::log::Level;
using outside::log::Pub;

namespace {

const outside::log::Handle& credentialExchangeLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "CredentialExchange");
    return handle;
}

std::string unexpectedErrorText() {
    // Without the bundle the English key itself serves as the text, so an error built from it
    // still carries a reason.
    auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString("An unexpected error occurred.") : std::string("An unexpected error occurred.");
}


// Calls a stored handler once: taken out under the lock, then called.
template <class F>
F take(std::mutex& mutex, F& handler) {
    std::lock_guard lock(mutex);
    // Emptying the handler in the same locked step means that of two endings racing each other one
    // gets it and the other gets an empty function. The lock is gone by the time the caller runs
    // the handler, so the handler may call back into the controller.
    return std::exchange(handler, nullptr);
}

// The reply of a call that answers with a credential and an error: the credential as its
// keyed archive.
std::function<void(std::shared_ptr<const JWXCredentialProtocol>, std::optional<Error>)> credentialReply(outside::ipc::ReplyBlock reply) {
    // The reply has two slots, the credential's archive and then the error, and an absent one is
    // sent as a null value. For example, an error without a credential goes out as {null, error}.
    return [reply = std::move(reply)](std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<Error> error) {
        if (!reply) return;
        Value archived;
        if (credential)
            if (auto bytes = outside::KeyedArchiver::archivedData(*credential)) archived = Value(std::move(*bytes));
        reply({std::move(archived), error ? Value(*error) : Value()});
    };
}

// Adds to `table` a handler for `selector` that runs while the controller exists.
using ControllerHandler = std::function<void(HZAuthorizationServiceViewController&, outside::ipc::Invocation&)>;
std::function<void(std::string_view, ControllerHandler)> handlersOf(const std::shared_ptr<outside::ipc::MethodTable>& table,
                                                                    std::weak_ptr<HZAuthorizationServiceViewController> weak) {
    // The controller holds the connection and the connection holds the table, so a strong pointer
    // in a handler would close a cycle. The locked pointer also keeps the controller alive until
    // the handler returns.
    return [table, weak = std::move(weak)](std::string_view selector, ControllerHandler handler) {
        table->on(std::string(selector), [weak, handler = std::move(handler)](outside::ipc::Invocation& invocation) {
            if (auto controller = weak.lock()) handler(*controller, invocation);
        });
    };
}

}  // namespace

// The view-service base.

void HZViewServiceViewController::presentViewControllerAsSheet(std::shared_ptr<HZViewController> sheet) {
    // A null sheet and one already shown are ignored, so a sheet is in the list at most once and a
    // single dismissal removes it.
    if (sheet && !isPresenting(sheet)) sheets_.push_back(std::move(sheet));
}

void HZViewServiceViewController::dismissViewController(const std::shared_ptr<HZViewController>& sheet) {
    // Removes the sheet from both lists, since presenting and adopting as a child are separate
    // calls made for the same sheet. A sheet that is in neither list changes nothing.
    sheets_.erase(std::remove(sheets_.begin(), sheets_.end(), sheet), sheets_.end());
    children_.erase(std::remove(children_.begin(), children_.end(), sheet), children_.end());
}

bool HZViewServiceViewController::isPresenting(const std::shared_ptr<HZViewController>& sheet) const {
    return sheet && std::find(sheets_.begin(), sheets_.end(), sheet) != sheets_.end();
}

void HZViewServiceViewController::addChildViewController(std::shared_ptr<HZViewController> child) {
    if (child && std::find(children_.begin(), children_.end(), child) == children_.end()) children_.push_back(std::move(child));
}

outside::ui::Element HZViewServiceViewController::body(outside::ui::Context&) const { return outside::ui::EmptyView(); }

// The controller.

std::shared_ptr<HZAuthorizationServiceViewController> HZAuthorizationServiceViewController::make() {
    return std::make_shared<HZAuthorizationServiceViewController>();
}

HZAuthorizationServiceViewController::HZAuthorizationServiceViewController()
    : internalQueue_(outside::dispatch::Queue::makeSerial(queueLabel, outside::dispatch::QoS::UserInitiated)) {
    // The factories are members that are called when a flow starts, so what they hold at that
    // moment decides which proxies and listener the flow gets.
    agentProxyFactory = [](const JWXListenerEndpoint& endpoint, const outside::log::Activity& activity, std::function<void()> failure) {
        return std::make_shared<JWXAgentProxy>(endpoint, activity, std::move(failure));
    };
    exchangeProxyFactory = [](const std::string& endpoint) {
        return std::make_shared<_HZAgentCredentialExchangeListenerProxy>(_HZAgentCredentialExchangeListenerProxy::Mode::viewService, endpoint,
                                                                         std::string());
    };
    listenerFactory = [] {
        // The random part keeps the service names of several controllers apart. Hyphens are taken
        // out of the whole name, so the UUID adds 32 characters instead of 36.
        std::string name = std::string(listenerNamePrefix) + outside::UUID::random().uuidString();
        std::erase(name, '-');
        return outside::ipc::Listener::makeForService(std::move(name));
    };
}

void HZAuthorizationServiceViewController::withActivity(const std::function<void()>& work) const {
    // The activity is copied out first, so mutex_ is not held while the work runs and the work may
    // take it. Without an activity the work still runs, just outside of one.
    auto activity = authorizationActivity();
    if (activity) activity->run(work);
    else work();
}

std::optional<outside::log::Activity> HZAuthorizationServiceViewController::authorizationActivity() const {
    std::lock_guard lock(mutex_);
    return authorizationActivity_;
}

std::shared_ptr<JWXAgentProxy> HZAuthorizationServiceViewController::agentProxy() const {
    std::shared_ptr<JWXAgentProxy> proxy;
    // Waits for its turn on the serial internalQueue_, so it sees the result of work queued
    // earlier. It must not be called from that queue, which would then wait for itself; code
    // running there reads agentProxy_ directly.
    internalQueue_->sync([&] { proxy = agentProxy_; });
    return proxy;
}

std::shared_ptr<_HZAgentCredentialExchangeListenerProxy> HZAuthorizationServiceViewController::credentialExchangeListenerProxy() const {
    std::shared_ptr<_HZAgentCredentialExchangeListenerProxy> proxy;
    // The same rule as for agentProxy(): call it from outside internalQueue_, because the wait
    // would not end on the queue itself.
    internalQueue_->sync([&] { proxy = credentialExchangeListenerProxy_; });
    return proxy;
}

outside::ipc::RemoteProxy HZAuthorizationServiceViewController::presenterProxy() const {
    std::lock_guard lock(mutex_);
    // The connection is set when the agent connects, on another thread than the one that asks
    // here, hence the lock. Until then the result is an empty proxy, which callers test before
    // they use it.
    return presenterConnection_ ? presenterConnection_->remoteObjectProxy() : outside::ipc::RemoteProxy();
}

bool HZAuthorizationServiceViewController::startListener() {
    // Runs on internalQueue_. A listener left from an earlier flow is dropped first, so a failure
    // below does not leave its name to be handed to the agent.
    daemonListener_.reset();
    auto made = listenerFactory ? listenerFactory() : outside::Result<std::shared_ptr<outside::ipc::Listener>>(HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown));
    if (made && *made) {
        daemonListener_ = *made;
        // The delegate has to be in place before resume(), because the agent's connection is
        // accepted through it.
        daemonListener_->setDelegate(std::dynamic_pointer_cast<outside::ipc::ListenerDelegate>(self()));
        daemonListener_->resume();
        return true;
    }
    // Without a listener the agent could never connect back: the request ends here.
    Error error = made ? HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown) : std::move(made).error();
    withActivity([&] {
        const auto& log = KRTOSLogAuthorization();
        if (isEnabled(log, Level::Error))
            log.error("Authorization failed because no listener could be made for the agent: {}", {Pub(lumora_privacyPreservingDescription(error))});
    });
    // Ends the request through the usual path, which also drops the agent proxy. The false result
    // then keeps the caller from going on to use a listener that does not exist.
    finishAuthorization(nullptr, std::move(error), [] {});
    return false;
}

// Starting an authorization.

void HZAuthorizationServiceViewController::beginAuthorizationOnEndpoint(const JWXListenerEndpoint& endpoint, AuthorizationCompletion completion) {
    // Each flow's activity is made under the activity of the caller that started it, which is
    // current here and no longer on the internal queue.
    internalQueue_->async([this, strong = self(), caller = outside::log::Activity::current(), endpoint, completion = std::move(completion)]() mutable {
        outside::log::Activity activity(activityName, caller);
        {
            // The completion is stored before the listener is started, because a listener that
            // fails ends the request at once and finishAuthorization has to find the completion to
            // answer the host.
            std::lock_guard lock(mutex_);
            authorizationCompletionHandler_ = std::move(completion);
            authorizationActivity_ = activity;
        }
        // A proxy that is still there is kept, and the new endpoint is then not used.
        // finishAuthorization clears the proxy, so a request that follows a finished one connects
        // to its own endpoint.
        if (!agentProxy_) {
            std::weak_ptr<HZAuthorizationServiceViewController> weak = strong;
            // The proxy belongs to the controller, so its failure callback holds the controller
            // weakly. The callback moves to internalQueue_ because handleAgentProxyFailure reads
            // and clears agentProxy_ there.
            agentProxy_ = agentProxyFactory(endpoint, activity, [weak] {
                if (auto controller = weak.lock()) controller->internalQueue_->async([controller] { controller->handleAgentProxyFailure(); });
            });
        }
        if (!startListener()) return;
        const std::string applicationIdentifier = hostApplicationIdentifier();
        // The agent connects back through this service name, so the call comes after the listener
        // has been resumed.
        if (agentProxy_) agentProxy_->beginAuthorizationForApplicationIdentifier(applicationIdentifier, JWXListenerEndpoint{daemonListener_->serviceName()});
    });
}

void HZAuthorizationServiceViewController::presentSheetForNearbyDevice(const KRTPasskeyAutoFillFromNearbyDeviceOptions& options,
                                                                       std::function<void()> completion) {
    internalQueue_->async([this, strong = self(), caller = outside::log::Activity::current(), options, completion = std::move(completion)]() mutable {
        outside::log::Activity activity(activityName, caller);
        {
            std::lock_guard lock(mutex_);
            // This caller wants to know just that the flow is over. Wrapping its plain callback in
            // the credential form lets finishAuthorization end both kinds of flow alike; the
            // credential and the error are dropped here.
            authorizationCompletionHandler_ = [completion = std::move(completion)](std::shared_ptr<const JWXCredentialProtocol>, std::optional<Error>) {
                if (completion) completion();
            };
            authorizationActivity_ = activity;
        }
        std::weak_ptr<HZAuthorizationServiceViewController> weak = strong;
        // Unlike beginAuthorizationOnEndpoint, this replaces a proxy that is already there, since
        // the options name the endpoint to talk to.
        agentProxy_ = agentProxyFactory(JWXListenerEndpoint{options.agentEndpoint}, activity, [weak] {
            if (auto controller = weak.lock()) controller->internalQueue_->async([controller] { controller->handleAgentProxyFailure(); });
        });
        if (!startListener()) return;
        if (agentProxy_) agentProxy_->beginCABLEPresentationForOperationUUID(options.operationUUID, JWXListenerEndpoint{daemonListener_->serviceName()});
    });
}

void HZAuthorizationServiceViewController::awaitSheetDismissalWithHandler(std::function<void()> handler) {
    // Stored on the main queue, where dismissOnMainQueue takes it out again. There is one slot, so
    // a later handler replaces an earlier one that has not run yet.
    outside::dispatch::Queue::main()->async([strong = self(), handler = std::move(handler)]() mutable { strong->dismissalHandler_ = std::move(handler); });
}

// The agent's connection.

std::shared_ptr<const outside::ipc::Interface> KeystileHelperInterface::ipcInterface() {
    static const std::shared_ptr<const outside::ipc::Interface> interface = [] {
        namespace s = KeystileHelperSelector;
        auto i = outside::ipc::Interface::make("KeystileHelperProtocol");
        std::vector<std::string> credentials;
        for (const auto& name : JWXCredentialProtocol::allowedClasses()) credentials.emplace_back(name);
        // The class list is for the reply: slot 0 of the request is the endpoint text, while slot
        // 0 of the reply is the credential.
        i->addMethod(std::string(s::beginAuthorization), 1, true).setClasses(s::beginAuthorization, 0, credentials, true);
        i->addMethod(std::string(s::awaitSheetDismissal), 0, true);
        i->addMethod(std::string(s::presentSheetForNearbyDevice), 1, true);
        i->addMethod(std::string(s::beginExportFlow), 1, true);
        // This call and continueExport have no reply of their own. The host learns that the export
        // has ended from the reply to beginExportFlow.
        i->addMethod(std::string(s::cancelExportFlow), 0, false);
        i->addMethod(std::string(s::continueExport), 1, false);
        return i;
    }();
    return interface;
}

// Routes the host's calls to the controller. Each handler first takes its arguments apart, and
// where an unreadable one would leave the host waiting, it is answered at once instead of starting
// a flow.
std::shared_ptr<outside::ipc::ExportedObject> HZAuthorizationServiceViewController::exportedObject() {
    namespace s = KeystileHelperSelector;
    auto table = std::make_shared<outside::ipc::MethodTable>();
    std::weak_ptr<HZAuthorizationServiceViewController> weak = self();
    const auto on = handlersOf(table, weak);
    // A missing argument and one that is not text both give null, so callers need a single check.
    // The pointer leads into the invocation's own arguments, so the text is copied before it goes
    // to another queue.
    const auto text = [](const outside::ipc::Invocation& i, std::size_t index) -> const std::string* {
        return index < i.arguments.size() ? i.arguments[index].asString() : nullptr;
    };
    on(s::beginAuthorization, [text](auto& c, auto& i) {
        auto reply = credentialReply(i.reply);
        const std::string* endpoint = text(i, 0);
        if (!endpoint) {
            c.refuseUnreadable("agent endpoint");
            // Answered directly and not through finishAuthorization: nothing has been started for
            // this call, and an authorization already under way keeps its completion.
            return reply(nullptr, HZMakeFailureReasonError(HZAuthorizationErrorCode::invalidResponse, unexpectedErrorText()));
        }
        c.beginAuthorizationOnEndpoint(JWXListenerEndpoint{*endpoint}, std::move(reply));
    });
    on(s::awaitSheetDismissal, [](auto& c, auto& i) {
        // The reply is kept until the sheet goes, so the host's call stays open for as long as the
        // sheet is up.
        c.awaitSheetDismissalWithHandler([reply = i.reply] {
            if (reply) reply({});
        });
    });
    on(s::presentSheetForNearbyDevice, [](auto& c, auto& i) {
        const Value::Dictionary* fields = i.arguments.empty() ? nullptr : i.arguments[0].asDictionary();
        // Gives null both when the argument is no dictionary and when the key is missing, which
        // lets the check below treat the two alike.
        const auto field = [fields](const char* key) -> const Value* {
            if (!fields) return nullptr;
            auto found = fields->find(key);
            return found == fields->end() ? nullptr : &found->second;
        };
        const Value* endpoint = field("agentEndpoint");
        const Value* operation = field("operationUUID");
        // The text must also parse as a UUID. An operation of "abc" is refused just like a missing
        // one.
        const auto uuid = operation && operation->asString() ? outside::UUID::fromString(*operation->asString()) : std::nullopt;
        if (!endpoint || !endpoint->asString() || !uuid) {
            // The host is told the sheet is done rather than left waiting for one that never comes.
            c.refuseUnreadable("nearby device options");
            if (i.reply) i.reply({});
            return;
        }
        // The endpoint and the operation are required, but the further options are not: without
        // them a null value is passed on.
        KRTPasskeyAutoFillFromNearbyDeviceOptions options{*endpoint->asString(), *uuid, field("options") ? *field("options") : Value()};
        c.presentSheetForNearbyDevice(options, [reply = i.reply] {
            if (reply) reply({});
        });
    });
    on(s::beginExportFlow, [text](auto& c, auto& i) {
        // The single slot holds the error, or null when the export ended without one.
        auto reply = [reply = i.reply](std::optional<Error> error) {
            if (reply) reply({error ? Value(*error) : Value()});
        };
        const std::string* endpoint = text(i, 0);
        if (!endpoint) {
            c.refuseUnreadable("exchange endpoint");
            return reply(HZMakeFailureReasonError(HZAuthorizationErrorCode::invalidResponse, unexpectedErrorText()));
        }
        c.beginExportFlowOnEndpoint(*endpoint, std::move(reply));
    });
    on(s::cancelExportFlow, [](auto& c, auto&) { c.cancelExportFlow(); });
    on(s::continueExport, [text](auto& c, auto& i) {
        if (const std::string* version = text(i, 0)) c.continueExportWithNegotiatedFormatVersion(*version);
    });
    return table;
}

// Both directions use the same interface: the agent drives the sheet through the exported table,
// and the controller reaches the agent through the remote proxy to check a PIN or to say that the
// PIN request was ignored.
bool HZAuthorizationServiceViewController::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    namespace s = JWXPresenterHostSelector;
    connection->setExportedInterface(JWXAuthorizationPresenterHostInterface::ipcInterface());
    connection->setRemoteObjectInterface(JWXAuthorizationPresenterHostInterface::ipcInterface());
    auto table = std::make_shared<outside::ipc::MethodTable>();
    std::weak_ptr<HZAuthorizationServiceViewController> weak = self();
    const auto on = handlersOf(table, weak);
    // Without effect here; answered so that the agent is not left waiting.
    on(s::presentError, [](auto&, auto& i) {
        if (i.reply) i.reply({});
    });
    on(s::presentAuthorizationWithContext, [](auto& c, auto& i) {
        if (auto context = HZPresenterHostCoding::decodePresentationContext(i.arguments[0])) return c.presentAuthorizationWithContext(*context);
        // A request that cannot be shown ends rather than leave the host waiting.
        c.refuseUnreadable("presentation context");
        c.authorizationRequestFinishedWithCredential(nullptr, HZMakeFailureReasonError(HZAuthorizationErrorCode::invalidResponse, unexpectedErrorText()), [] {});
    });
    on(s::updateInterfaceWithLoginChoices, [](auto& c, auto& i) {
        if (auto choices = HZPresenterHostCoding::decodeLoginChoices(i.arguments[0])) return c.updateInterfaceWithLoginChoices(std::move(*choices));
        c.refuseUnreadable("login choices");
    });
    on(s::authorizationRequestInitiated, [](auto& c, auto& i) {
        auto reply = credentialReply(i.reply);
        auto choice = HZPresenterHostCoding::decodeLoginChoice(i.arguments[0]);
        if (!choice) {
            c.refuseUnreadable("login choice");
            return reply(nullptr, HZMakeFailureReasonError(HZAuthorizationErrorCode::invalidResponse, unexpectedErrorText()));
        }
        // The context is optional. When the second argument holds no data it stays null, and the
        // choice is still passed on.
        std::shared_ptr<JWXLocalAuthenticationContext> authenticated;
        if (const auto* token = i.arguments[1].asData()) authenticated = std::make_shared<JWXLocalAuthenticationContext>(*token);
        c.authorizationRequestInitiatedWithLoginChoice(std::move(choice), std::move(authenticated), std::move(reply));
    });
    on(s::presentPINEntryInterface, [](auto& c, auto&) { c.presentPINEntryInterface(); });
    on(s::presentNewPINEntryInterface, [](auto& c, auto& i) {
        const auto length = i.arguments.empty() ? std::nullopt : i.arguments[0].asUInt64();
        // A length that is missing or not a number counts as 0.
        c.presentNewPINEntryInterfaceWithMinLength(length.value_or(0));
    });
    on(s::updateInterfaceForUserVisibleError, [](auto& c, auto& i) {
        if (auto error = i.arguments.empty() ? nullptr : i.arguments[0].asError()) c.updateInterfaceForUserVisibleError(*error);
    });
    on(s::authorizationRequestFinished, [](auto& c, auto& i) {
        // The agent's own error wins over a failure to read the credential. An unreadable
        // credential sent with error 7 reports 7; sent without an error it reports
        // invalidResponse; a null credential without an error passes on as neither.
        std::optional<Error> error;
        if (i.arguments.size() > 1)
            if (auto e = i.arguments[1].asError()) error = *e;
        std::shared_ptr<const JWXCredentialProtocol> credential;
        // A credential that cannot be read must not reach the host as an empty success.
        if (auto decoded = c.decodeAgentCredential(i.arguments.empty() ? Value() : i.arguments[0])) credential = std::move(*decoded);
        else if (!error) error = std::move(decoded).error();
        // The agent's reply is sent last, after the host's handler has run and a dismissal that is
        // due has been made.
        c.authorizationRequestFinishedWithCredential(std::move(credential), std::move(error), [reply = i.reply] {
            if (reply) reply({});
        });
    });
    on(s::dismiss, [](auto& c, auto&) { c.dismiss(); });
    on(s::cableClientWillConnect, [](auto& c, auto&) { c.cableClientWillConnect(); });
    on(s::cableClientWillAuthenticate, [](auto& c, auto&) { c.cableClientWillAuthenticate(); });
    connection->setExportedObject(table);
    {
        // The stored connection is the one presenterProxy() uses, and a later connection takes its
        // place.
        std::lock_guard lock(mutex_);
        presenterConnection_ = connection;
    }
    // Resumed last, so that the first message finds the handlers in the table and a PIN typed soon
    // after finds the connection.
    connection->resume();
    return true;
}

// The credential the agent ended with: nothing when it sent none, the credential when its
// archive reads as one of the allowed classes, and otherwise an error.
outside::Result<std::shared_ptr<const JWXCredentialProtocol>> HZAuthorizationServiceViewController::decodeAgentCredential(const Value& archived) const {
    // A null value is a valid ending without a credential, so it gives a successful result holding
    // a null pointer, which is different from the error returned for something unreadable.
    if (archived.isNull()) return std::shared_ptr<const JWXCredentialProtocol>();
    std::optional<Error> failure;
    if (const auto* archive = archived.asData()) {
        // The unarchiver is given the list of allowed classes, so an archive of another kind is
        // reported as a failure.
        auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialProtocol>(*archive, JWXCredentialProtocol::allowedClasses());
        if (decoded) return std::shared_ptr<const JWXCredentialProtocol>(std::move(*decoded));
        failure = std::move(decoded).error();
    }
    // The cause is logged here because the host is given a general invalidResponse error without
    // it. `failure` is empty when the value was not data at all, which the log tells apart as "not
    // an archive".
    withActivity([&] {
        const auto& log = KRTOSLogAuthorization();
        if (isEnabled(log, Level::Error))
            log.error("Could not read the credential the agent ended the request with: {}",
                      {Pub(failure ? lumora_privacyPreservingDescription(*failure) : std::string("not an archive"))});
    });
    return HZMakeFailureReasonError(HZAuthorizationErrorCode::invalidResponse, unexpectedErrorText());
}

// Writes the log entry and nothing else; answering or ending the request is left to the caller.
// `what` is logged as public text, so pass a fixed description and not the message's content.
void HZAuthorizationServiceViewController::refuseUnreadable(std::string_view what) const {
    withActivity([&] { KRTOSLogAuthorization().error("Refusing a message of the agent whose {} cannot be read.", {Pub(std::string(what))}); });
}

// What the agent asks of the sheet.

void HZAuthorizationServiceViewController::updateInterfaceWithLoginChoices(std::vector<JWXLoginChoicePtr> loginChoices) {
    outside::dispatch::Queue::main()->async([strong = self(), loginChoices = std::move(loginChoices)] {
        // Choices that arrive while there is no panel are dropped, unlike a user-visible error,
        // which is kept for the panel to come.
        if (strong->authorizationViewController_) strong->authorizationViewController_->updateInterfaceWithLoginChoices(loginChoices);
    });
}

// The agent asks for a PIN on the connection's thread, while the panel is made and replaced on
// the main queue: the request is read there, after any presentation the agent sent before it.
void HZAuthorizationServiceViewController::presentPINEntryInterface() {
    outside::dispatch::Queue::main()->async([strong = self()] {
        // Taking a copy of the pointer keeps the panel alive during the call, even if the call
        // leads to its being replaced.
        if (auto panel = strong->authorizationViewController_) panel->presentPINEntryInterface();
    });
}

void HZAuthorizationServiceViewController::presentNewPINEntryInterfaceWithMinLength(std::uint64_t) {
    // The panel's new-PIN entry takes no minimum.
    outside::dispatch::Queue::main()->async([strong = self()] {
        if (auto panel = strong->authorizationViewController_) panel->presentNewPINEntryInterface();
    });
}

void HZAuthorizationServiceViewController::showUserVisibleError(const Error& error) {
    // The caller must have checked that the panel exists, since it is used below without a test.
    // The message is filled in when the user info holds text under the key; otherwise the panel
    // gets the error code alone.
    std::optional<std::string> message;
    if (auto it = error.userInfo.find(HZAuthorizationErrorUserVisibleMessageKey); it != error.userInfo.end())
        if (const auto* text = it->second.asString()) message = *text;
    authorizationViewController_->pushOrUpdateBasicPaneViewControllerWithError(error.code, message);
}

void HZAuthorizationServiceViewController::updateInterfaceForUserVisibleError(const Error& error) {
    // An error can arrive before the panel has been made. It then waits in one slot, where a newer
    // error replaces an older one, until presentAuthorizationWithContext shows it.
    deferBlockOntoMainThread([strong = self(), error] {
        if (strong->authorizationViewController_) strong->showUserVisibleError(error);
        else strong->queuedUserVisibleError_ = error;
    });
}

void HZAuthorizationServiceViewController::presentAuthorizationWithContext(const JWXAuthorizationPresentationContext& context) {
    deferBlockOntoMainThread([strong = self(), context] {
        // Without the panel nothing can be shown: the request ends (with the reason when there
        // is one) rather than leave the host waiting for a sheet that never comes. A password
        // manager library that cannot be loaded, or lacks the panel's class, ends the request
        // the same way and the binding logs why, where an assertion would stop the whole view
        // service and every other request it serves with it.
        auto fail = [&strong](std::optional<Error> reason) {
            auto error = HZMakeAuthorizationError(HZAuthorizationErrorCode::failed);
            if (reason) error.setUnderlyingError(*reason);
            // finishAuthorization clears agentProxy_, which belongs to internalQueue_, so the
            // failure goes back there from the main thread.
            strong->internalQueue_->async([strong, error = std::move(error)]() mutable { strong->finishAuthorization(nullptr, std::move(error), [] {}); });
        };
        auto bound = HZBindLockwellClass(HZAuthorizationViewControllerBinding(), panelClassName, "presentAuthorizationWithContext", __FILE__);
        if (!bound) return fail(bound.error());
        const auto* panelClass = static_cast<const HZAuthorizationViewControllerClass*>(*bound);
        // The panel needs an activity, so one is made here when the flow has none stored.
        auto activity = strong->authorizationActivity().value_or(outside::log::Activity(activityName));
        auto panel = panelClass->make(context, activity);
        if (!panel) return fail(std::nullopt);
        // The panel is remembered before anything else happens to it, because showUserVisibleError
        // reaches it through this member and the messages that follow look for it there.
        strong->authorizationViewController_ = panel;
        panel->delegate = std::dynamic_pointer_cast<HZAuthorizationViewControllerDelegate>(strong);
        strong->addChildViewController(panel);
        strong->presentViewControllerAsSheet(panel);
        // Shown after the panel is up, since the error becomes a pane inside it. The exchange
        // empties the slot, so a later panel does not show the same error again.
        if (auto queued = std::exchange(strong->queuedUserVisibleError_, std::nullopt)) strong->showUserVisibleError(*queued);
    });
}

// Both the agent's message and the panel's own request arrive here. The agent proxy is fetched by
// waiting on internalQueue_, so this must not be called from that queue.
void HZAuthorizationServiceViewController::authorizationRequestInitiatedWithLoginChoice(JWXLoginChoicePtr loginChoice,
                                                                                       std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                                       JWXAuthorizationPresenterHostProtocol::CredentialCompletion completion) {
    auto proxy = agentProxy();
    // Once the authorization has ended there is no agent to perform the choice: the caller is
    // answered with the unknown error rather than left waiting for a reply that never comes.
    if (!proxy) {
        if (completion) completion(nullptr, HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown));
        return;
    }
    proxy->userSelectedLoginChoice(loginChoice, authenticatedContext,
                                   [completion = std::move(completion)](std::shared_ptr<JWXCredentialProtocol> credential, std::optional<Error> error) {
                                       if (completion) completion(std::move(credential), std::move(error));
                                   });
}

// Ending an authorization.

void HZAuthorizationServiceViewController::authorizationRequestFinishedWithCredential(std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                                     std::optional<Error> error, std::function<void()> completion) {
    // Moves to internalQueue_, where finishAuthorization has to run.
    internalQueue_->async([strong = self(), credential = std::move(credential), error = std::move(error), completion = std::move(completion)]() mutable {
        strong->finishAuthorization(std::move(credential), std::move(error), std::move(completion));
    });
}

void HZAuthorizationServiceViewController::finishAuthorization(std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<Error> error,
                                                               std::function<void()> completion) {
    // Must run on internalQueue_. With the proxy gone first, a connection failure reported later
    // is ignored by handleAgentProxyFailure, and a choice made later is answered with an error
    // instead of going to the agent.
    agentProxy_.reset();
    outside::dispatch::Queue::main()->async([strong = self(), credential = std::move(credential), error = std::move(error), completion = std::move(completion)] {
        // The handler is taken out on the main queue, so when a request is ended twice, say by the
        // agent and by a lost connection, the first ending to get here answers the host and the
        // second one writes a log entry.
        if (auto handler = take(strong->mutex_, strong->authorizationCompletionHandler_)) {
            strong->withActivity([] { KRTOSLogAuthorization().info("Calling authorization completion handler."); });
            handler(credential, error);
        } else {
            strong->withActivity([] { KRTOSLogAuthorization().error("Authorization completion handler already invoked."); });
        }
        // An error closes the sheet, and so does a credential that calls for it. Other endings
        // leave the sheet up until the agent or the panel dismisses it. The host's handler has
        // already run, so it hears the outcome before the dismissal.
        if (error || credentialRequiresDismissalFromViewService(credential)) strong->dismissOnMainQueue();
        // Runs even when the handler had already been used, so the agent's call is still answered.
        if (completion) completion();
    });
}

void HZAuthorizationServiceViewController::handleAgentProxyFailure() {
    // A missing proxy means that the request has already ended, so the failure of its connection
    // is no longer news.
    if (!agentProxy_) return;
    withActivity([] { KRTOSLogAuthorization().error("Authorization failed due to a failed connection to the agent."); });
    // Built by hand so that the unknown error carries a localized reason along with its code.
    Error error(std::string(HZAuthorizationErrorDomain), static_cast<std::int64_t>(HZAuthorizationErrorCode::unknown),
                {{std::string(outside::ErrorKey::localizedFailureReason), Value(unexpectedErrorText())}});
    finishAuthorization(nullptr, std::move(error), [] {});
}

// Dismissal.

void HZAuthorizationServiceViewController::dismiss() {
    outside::dispatch::Queue::main()->async([strong = self()] { strong->dismissOnMainQueue(); });
}

// Runs on the main queue, which owns the sheet list and the dismissal handler. finishAuthorization
// calls it directly because it is already there; other callers go through dismiss().
void HZAuthorizationServiceViewController::dismissOnMainQueue() {
    if (authorizationViewController_ && isPresenting(authorizationViewController_)) {
        withActivity([] { KRTOSLogAuthorization().info("Dismissing sheet"); });
        dismissViewController(authorizationViewController_);
    } else {
        withActivity([] { KRTOSLogAuthorization().fault("Sheet is not currently presented. Not dismissing."); });
    }
    // Called even when no sheet was up: a request that fails before its panel is made would
    // otherwise leave the host waiting for a dismissal. The handler is emptied first, so a second
    // dismissal does not call it again.
    if (auto handler = std::exchange(dismissalHandler_, nullptr)) handler();
}

void HZAuthorizationServiceViewController::cableClientWillConnect() {
    deferBlockOntoMainThread([strong = self()] {
        // Progress messages that arrive without a panel have nothing to update and are dropped.
        // The same holds for cableClientWillAuthenticate.
        if (strong->authorizationViewController_) strong->authorizationViewController_->cableClientWillConnect();
    });
}

void HZAuthorizationServiceViewController::cableClientWillAuthenticate() {
    deferBlockOntoMainThread([strong = self()] {
        if (strong->authorizationViewController_) strong->authorizationViewController_->cableClientWillAuthenticate();
    });
}

// The panel's requests.

void HZAuthorizationServiceViewController::authorizationViewControllerDidRequestCredentialForLoginChoice(
    HZAuthorizationPanel&, JWXLoginChoicePtr loginChoice, std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
    HZAuthorizationViewControllerDelegate::CredentialCompletion completion) {
    // A choice made in the panel takes the same path as one sent by the agent, including the error
    // when the authorization has already ended.
    authorizationRequestInitiatedWithLoginChoice(std::move(loginChoice), std::move(authenticatedContext), std::move(completion));
}

void HZAuthorizationServiceViewController::authorizationViewControllerDidCompleteWithCredential(HZAuthorizationPanel&,
                                                                                              std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                                              std::optional<Error> error) {
    // The agent is told the outcome and the sheet is closed, but the host's completion is not
    // called here: it runs when the request is finished through finishAuthorization. When the
    // proxy is already gone, only the dismissal is left to do.
    if (auto proxy = agentProxy()) proxy->requestCompletedWithCredential(credential, error);
    dismiss();
}

void HZAuthorizationServiceViewController::authorizationViewControllerValidateUserEnteredPIN(HZAuthorizationPanel&, const std::string& pin,
                                                                                           std::function<void(bool, std::optional<Error>)> completion) {
    // The PIN goes over the connection the agent opened to this controller, not through the agent
    // proxy used for choices and outcomes.
    auto proxy = presenterProxy();
    // Before the agent has connected no one can check the PIN: the panel hears it was not
    // accepted instead of waiting for an answer.
    if (!proxy) {
        if (completion) completion(false, HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown));
        return;
    }
    proxy.call(std::string(JWXPresenterHostSelector::validateUserEnteredPIN), {Value(pin)}, [completion = std::move(completion)](Value::Array reply) {
        // An answer counts as accepted only when its first slot is a true boolean. {true} accepts;
        // {false}, an empty reply and a first slot of another type all refuse. The error in the
        // second slot is optional and is passed on either way.
        const auto valid = reply.empty() ? std::nullopt : reply[0].asBool();
        std::optional<Error> error;
        if (reply.size() > 1)
            if (auto e = reply[1].asError()) error = *e;
        if (completion) completion(valid && *valid, std::move(error));
    });
}

void HZAuthorizationServiceViewController::authorizationViewControllerDidIgnorePINRequest(HZAuthorizationPanel&) {
    // Nothing is expected back, so without a connection there is nobody to tell and nothing to do.
    if (auto proxy = presenterProxy()) proxy.call(std::string(JWXPresenterHostSelector::didIgnorePINRequest), {});
}

void HZAuthorizationServiceViewController::authorizationViewControllerDeliverCredentialToClient(HZAuthorizationPanel&,
                                                                                              std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                                              std::optional<Error> error) {
    // Hands over the outcome as DidComplete does but leaves the sheet up, so the panel can go on
    // showing something until it asks for the dismissal itself.
    if (auto proxy = agentProxy()) proxy->requestCompletedWithCredential(credential, error);
}

void HZAuthorizationServiceViewController::authorizationViewControllerDismiss(HZAuthorizationPanel&) { dismiss(); }

// The export flow.

void HZAuthorizationServiceViewController::beginExportFlowOnEndpoint(const std::string& endpoint, std::function<void(std::optional<Error>)> completion) {
    // The caller's activity is captured before the hop because it is no longer current on
    // internalQueue_. The order below matters: the bundle identifier is settled first, then the
    // completion is stored, and then the sheet is asked for.
    internalQueue_->async([this, strong = self(), caller = outside::log::Activity::current(), endpoint, completion = std::move(completion)]() mutable {
        outside::log::Activity activity(activityName, caller);
        {
            std::lock_guard lock(mutex_);
            authorizationActivity_ = activity;
        }
        const std::string applicationIdentifier = hostApplicationIdentifier();
        // An installed app's record has its bundle identifier whole: an unsigned app's
        // application identifier is that identifier alone, which splitting off a team prefix
        // would cut. Without a record the identifier is taken apart as a signed one.
        auto record = applicationIdentifier.empty()
                          ? std::nullopt
                          : outside::desktop::ApplicationRegistry::shared()->recordForApplicationIdentifier(applicationIdentifier, false);
        // For an unsigned app "com.example.app" the record gives that name whole, where splitting
        // at the first dot would leave "example.app". An empty identifier has no record and goes
        // to the splitting function, whose error is handled below.
        auto bundleIdentifier = record ? outside::Result<std::string>(record->bundleIdentifier)
                                       : lumora_bundleIdentifierFromApplicationIdentifier(applicationIdentifier);
        if (!bundleIdentifier) {
            const Error error = bundleIdentifier.error();
            activity.run([&] {
                const auto& log = KRTOSLogAuthorization();
                if (isEnabled(log, Level::Error))
                    log.error("Failed to get application bundle identifier with error: {}", {Pub(lumora_privacyPreservingDescription(error))});
            });
            // The completion is answered directly because it has not been stored yet, so an export
            // already under way keeps its own.
            if (completion) completion(error);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Stored before the sheet is requested, so that a user who cancels at once still ends
            // the export with an answer.
            exportCompletionHandler_ = std::move(completion);
        }
        // An exchange proxy that is still there is used again. endExportFlow clears it, so the
        // next export connects to its own endpoint.
        if (!credentialExchangeListenerProxy_) credentialExchangeListenerProxy_ = exchangeProxyFactory(endpoint);
        presentExportSheet(*bundleIdentifier);
    });
}

void HZAuthorizationServiceViewController::presentExportSheet(const std::string& exporterBundleID) {
    deferBlockOntoMainThread([strong = self(), exporterBundleID] {
        const auto* sheetClass = static_cast<const HZExportViewControllerClass*>(HZCredentialExchangeViewControllerClass());
        // The sheet's class comes with the password manager; without it there is nothing to show.
        if (!sheetClass || !sheetClass->make) return;
        auto sheet = sheetClass->make(std::nullopt, exporterBundleID);
        if (!sheet) return;
        // Remembered apart from the list of presented sheets, because cancelExportFlow asks this
        // sheet whether the destination app was launched and endExportFlow dismisses it.
        strong->exportViewController_ = sheet;
        // Through the delegate the sheet reports the destination the user picked and a
        // cancellation.
        sheet->delegate = std::dynamic_pointer_cast<HZExportViewControllerDelegate>(strong);
        strong->addChildViewController(sheet);
        strong->presentViewControllerAsSheet(sheet);
    });
}

void HZAuthorizationServiceViewController::userDidSelectImportingDestinationWithApplicationIdentifier(const std::string& applicationIdentifier,
                                                                                                   HZExportViewController&) {
    // The export goes on in three steps: the exchange proxy is told the destination and answers
    // with a format version, the host's proxy is fetched, and the host is then told to continue or
    // to cancel. Without an exchange proxy no export is running and the choice is ignored.
    auto proxy = credentialExchangeListenerProxy();
    if (!proxy) return;
    // The exchange proxy belongs to the controller, so its callback holds the controller weakly.
    std::weak_ptr<HZAuthorizationServiceViewController> weak = self();
    proxy->didSelectImporterApplicationIdentifier(applicationIdentifier, [weak](std::optional<std::string> version, std::optional<Error> error) {
        auto controller = weak.lock();
        if (!controller) return;
        // The host is fetched even when the version could not be had, since it must then be told
        // to cancel.
        controller->remoteViewControllerProxy([weak, version, error](std::optional<Error> proxyError, std::shared_ptr<KeystileHelperProtocol> host) {
            // The reports go inside the flow's activity while the controller is there.
            auto report = [&weak](const outside::log::Handle& log, std::string_view format, const std::optional<Error>& reported) {
                if (!isEnabled(log, Level::Error)) return;
                auto write = [&] { log.error(format, {Pub(reported ? lumora_privacyPreservingDescription(*reported) : std::string("(null)"))}); };
                // The controller may have gone by the time the host's proxy arrives. The entry is
                // then written without the flow's activity instead of being lost.
                if (auto controller = weak.lock()) controller->withActivity(write);
                else write();
            };
            if (!host) {
                report(KRTOSLogAuthorization(), "Could not fetch remote view proxy: {}", proxyError);
                return;
            }
            // Either sign of trouble cancels: an error wins even if a version came with it, and a
            // missing version counts as a failure even without an error.
            if (error || !version) {
                report(credentialExchangeLog(), "Error getting format version: {}", error);
                host->cancelExportFlow();
                return;
            }
            host->continueExportWithNegotiatedFormatVersion(*version);
        });
    });
}

void HZAuthorizationServiceViewController::setTokenForImport(const outside::UUID& token) {
    // Without an export under way there is no exchange proxy, and the token is ignored.
    if (auto proxy = credentialExchangeListenerProxy()) proxy->setTokenForImport(token);
}

void HZAuthorizationServiceViewController::getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply) {
    // The exchange proxy takes over the reply when there is one. Otherwise the caller is answered
    // with no data rather than left waiting.
    if (auto proxy = credentialExchangeListenerProxy()) proxy->getExportedCredentialData(std::move(reply));
    else if (reply) reply(std::nullopt);
}

void HZAuthorizationServiceViewController::cancelExportFlow() {
    // The sheet is made and replaced on the main queue, so it is read there. Without a sheet
    // the destination app counts as not launched.
    outside::dispatch::Queue::main()->async([strong = self()] {
        strong->endExportFlow(strong->exportViewController_ && strong->exportViewController_->didLaunchDestinationApp());
    });
}

void HZAuthorizationServiceViewController::viewControllerDidCancel(HZExportViewController& exportViewController) {
    // The sheet that was cancelled is asked directly, so its answer is used even if
    // exportViewController_ has since been replaced.
    endExportFlow(exportViewController.didLaunchDestinationApp());
}

void HZAuthorizationServiceViewController::endExportFlow(bool destinationAppLaunched) {
    internalQueue_->async([strong = self(), destinationAppLaunched] {
        // The operation is cancelled while the destination app has not been launched; after that
        // it is left alone. The cancellation has to come before the reset, which drops this
        // controller's hold on the proxy.
        if (!destinationAppLaunched && strong->credentialExchangeListenerProxy_) strong->credentialExchangeListenerProxy_->cancelCurrentOperation();
        strong->credentialExchangeListenerProxy_.reset();
        // The proxy is dealt with on internalQueue_, while the sheet belongs to the main queue, so
        // the second half moves there.
        outside::dispatch::Queue::main()->async([strong] {
            // The cast of a missing sheet gives a null pointer, which the test below sends to the
            // branch that just logs.
            auto sheet = std::static_pointer_cast<HZViewController>(strong->exportViewController_);
            if (sheet && strong->isPresenting(sheet)) {
                strong->withActivity([] { KRTOSLogAuthorization().info("Dismissing sheet"); });
                strong->dismissViewController(sheet);
            } else {
                strong->withActivity([] { KRTOSLogAuthorization().fault("Sheet is not currently presented. Not dismissing."); });
            }
            // The host is answered whether or not a sheet was up, so an export whose sheet could
            // not be made can still be ended by cancelling it.
            if (auto handler = take(strong->mutex_, strong->exportCompletionHandler_)) {
                strong->withActivity([] { KRTOSLogAuthorization().info("Calling export completion handler."); });
                // A cancelled export and a completed one both end without an error here, so the
                // host cannot tell them apart by this answer.
                handler(std::nullopt);
            } else {
                // A second ending, such as a cancel from the host after the user's own, finds the
                // handler already taken and leaves a log entry.
                strong->withActivity([] { KRTOSLogAuthorization().error("Export completion handler already invoked."); });
            }
        });
    });
}
