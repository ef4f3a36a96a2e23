#include "Keyminder/PinhallowAgent/JWXAgentListener.h"

#include <algorithm>
#include <map>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Keyminder/PinhallowAgent/RelyingPartyMatching.h"

using outside::Data;
using outside::Error;
using outside::Result;
using outside::UUID;
using outside::Value;
using outside::agent::PanelCeremonies;
using outside::ipc::Invocation;
// What a request answers through: the app's reply block, or the view service's end.
using ReplyBlock = std::function<void(outside::Value::Array)>;
using outside::log::Priv;
using outside::log::Pub;

namespace {

const outside::log::Handle& agentLog() {
    static const outside::log::Handle log("com.zantic.Pinhallow", "agent");
    return log;
}

Error refusal(std::string description) {
    return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed, std::move(description));
}

void replyError(const ReplyBlock& reply, const Error& error) {
    if (reply) reply({Value(error)});
}

void replyCredential(const ReplyBlock& reply, const outside::SecureCoding& credential) {
    auto archive = outside::KeyedArchiver::archivedData(credential);
    if (!archive) return replyError(reply, archive.error());
    if (reply) reply({Value(std::move(*archive))});
}

// The origin a public key request speaks for: the one given, else the one in its client data.
std::optional<std::string> requestOrigin(const std::optional<std::string>& origin, const std::optional<Data>& clientDataJSON) {
    if (origin) return origin;
    if (clientDataJSON) {
        if (auto found = outside::agent::originOfClientDataJSON(*clientDataJSON)) return found;
        return std::string();  // client data without an origin never passes the check
    }
    return std::nullopt;
}

// The request style of a request that runs without interface.
constexpr std::int64_t kConditionalRequestStyle = 2;

Error cancellation() { return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The request was canceled."); }

bool requiresVerification(const std::optional<std::string>& preference) { return preference == std::optional<std::string>("required"); }

// A request that requires the person to be verified, and brings no authenticated context,
// asks the sheet for their login password, which the manager checks. Nothing typed: none.
std::shared_ptr<JWXLocalAuthenticationContext> askLoginPassword(JWXAgentListener::Presenter& presenter, const std::string& relyingParty,
                                                                outside::agent::QuestionCancellation& question) {
    auto password = presenter.requestLoginPassword(relyingParty, question);
    if (!password || password->empty() || question.isCancelled()) {
        if (password) PanelCeremonies::wipe(*password);
        return nullptr;
    }
    auto context = std::make_shared<JWXLocalAuthenticationContext>(Data(password->begin(), password->end()));
    PanelCeremonies::wipe(*password);
    return context;
}

}  // namespace

struct JWXAgentListener::Session : std::enable_shared_from_this<JWXAgentListener::Session> {
    using QuestionPtr = std::shared_ptr<outside::agent::QuestionCancellation>;

    std::weak_ptr<JWXAgentListener> owner;
    std::string executable;
    bool isEntitled = false;
    // The domains of "webcredentials:<domain>" entries of the caller's associated domains.
    std::vector<std::string> webCredentialDomains;

    std::mutex mutex;
    // Moves on every cancellation: a request that began before it ends as cancelled.
    std::uint64_t generation = 0;
    std::map<std::string, std::shared_ptr<JWXCredentialRequestContext>> pending;
    // The endpoints of pending requests, by name; an endpoint goes when its request is taken.
    std::map<std::string, std::shared_ptr<RequestEndpoint>> endpoints;
    std::vector<std::pair<UUID, std::shared_ptr<HZWebAuthenticationManagerInterface>>> running;
    // Questions up on the sheet and ceremonies on the panel, withdrawn by a cancellation.
    std::vector<QuestionPtr> questions;
    std::vector<std::pair<UUID, std::shared_ptr<outside::agent::PanelCeremonies>>> panelOperations;

    std::optional<Error> check(const JWXCredentialRequestContext& context) const;
    std::string clientApplicationIdentifier(const JWXCredentialRequestContext& context) const;
    // `presenter` asks the request's questions; none: the listener's.
    void serve(std::shared_ptr<JWXCredentialRequestContext> context, bool autoFill, ReplyBlock reply,
               std::shared_ptr<Presenter> presenter = nullptr);
    void servePanel(std::shared_ptr<JWXCredentialRequestContext> context, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                    ReplyBlock reply, std::shared_ptr<Presenter> presenter);
    void cancelAll();
    void forget(const UUID& operation);
    std::function<bool()> cancelledSinceNow();
    // A question for a request of `generation`; already withdrawn when the request was cancelled.
    QuestionPtr beginQuestion(std::uint64_t generation);
    void endQuestion(const QuestionPtr& question);
    std::uint64_t currentGeneration() {
        std::lock_guard lock(mutex);
        return generation;
    }
};

// The endpoint of one pending modal request: the listener whose name the app was given. Only
// the program that made the request may connect: the view service the app shows for it.
struct JWXAgentListener::RequestEndpoint : outside::ipc::ListenerDelegate, std::enable_shared_from_this<JWXAgentListener::RequestEndpoint> {
    std::weak_ptr<Session> session;
    outside::ipc::Listener::Ptr listener;
    std::string name;
    std::mutex mutex;
    std::shared_ptr<ViewServicePresenter> presenter;  // once the request is presented

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
    void begin(const std::string& applicationIdentifier, const std::string& viewServiceEndpoint, const ReplyBlock& reply);
    std::shared_ptr<ViewServicePresenter> currentPresenter() {
        std::lock_guard lock(mutex);
        return presenter;
    }
    // No one else connects; a connection already made goes on.
    void close() {
        if (listener) listener->invalidate();
    }
};

std::optional<Error> JWXAgentListener::Session::check(const JWXCredentialRequestContext& context) const {
    if (!context.proxiedClaims.empty() && !isEntitled) {
        agentLog().fault("Refusing a request on behalf of another app from {}, which lacks the entitlement", {Priv(executable)});
        return refusal("The caller is not entitled to make requests on behalf of another app.");
    }
    const std::string rp = context.relyingPartyIdentifier.value_or("");
    const std::shared_ptr<JWXPublicKeyCredentialCreationOptions> creations[] = {context.platformKeyCredentialCreationOptions,
                                                                                 context.securityKeyCredentialCreationOptions};
    const std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> assertions[] = {context.platformKeyCredentialAssertionOptions,
                                                                                   context.securityKeyCredentialAssertionOptions};
    // An app asks only for relying parties it is associated with, the request's and each
    // option's own; a browser (an internal caller) speaks for any site, and its origins are
    // checked below.
    if (!isEntitled) {
        std::vector<std::string> relyingParties;
        for (const auto& options : creations)
            if (options) relyingParties.push_back(options->relyingPartyIdentifier.empty() ? rp : options->relyingPartyIdentifier);
        for (const auto& options : assertions)
            if (options) relyingParties.push_back(options->relyingPartyIdentifier.empty() ? rp : options->relyingPartyIdentifier);
        for (const auto& relyingParty : relyingParties) {
            const bool associated = std::any_of(webCredentialDomains.begin(), webCredentialDomains.end(), [&](const std::string& domain) {
                return outside::agent::hostIsWithinRelyingParty(domain, relyingParty);
            });
            if (!associated) {
                agentLog().error("Refusing a request of {} for relying party {}, which it is not associated with",
                                 {Priv(executable), Pub(relyingParty)});
                return refusal("The app is not associated with the relying party.");
            }
        }
    }
    auto checkOrigin = [&](const std::optional<std::string>& origin, const std::string& optionsRP) -> std::optional<Error> {
        if (!origin) return std::nullopt;
        const std::string& relyingParty = optionsRP.empty() ? rp : optionsRP;
        if (outside::agent::originIsCoveredByRelyingParty(*origin, relyingParty)) return std::nullopt;
        agentLog().error("Refusing a request whose origin {} is not within the relying party {}", {Priv(*origin), Pub(relyingParty)});
        return refusal("The request's origin is not within its relying party.");
    };
    for (const auto& options : creations) {
        if (!options) continue;
        if (options->clientDataHash && !options->clientDataJSON && !isEntitled)
            return refusal("The caller is not entitled to sign a client data hash it does not show.");
        if (auto e = checkOrigin(requestOrigin(options->origin, options->clientDataJSON), options->relyingPartyIdentifier)) return e;
    }
    for (const auto& options : assertions) {
        if (!options) continue;
        // An assertion signs the hash when it has one, whatever client data came beside it.
        if (options->clientDataHash && !isEntitled)
            return refusal("The caller is not entitled to sign a client data hash it does not show.");
        if (auto e = checkOrigin(requestOrigin(options->origin, options->clientDataJSON), options->relyingPartyIdentifier)) return e;
    }
    return std::nullopt;
}

std::string JWXAgentListener::Session::clientApplicationIdentifier(const JWXCredentialRequestContext& context) const {
    // Claims count only for a caller allowed to make them (checked before this is asked).
    if (isEntitled) {
        if (context.proxiedClaims.appIdentifier) return *context.proxiedClaims.appIdentifier;
        if (context.proxiedClaims.bundleIdentifier) return *context.proxiedClaims.bundleIdentifier;
    }
    return executable;
}

void JWXAgentListener::Session::forget(const UUID& operation) {
    std::lock_guard lock(mutex);
    std::erase_if(running, [&](const auto& entry) { return entry.first == operation; });
}

void JWXAgentListener::Session::cancelAll() {
    std::vector<std::pair<UUID, std::shared_ptr<HZWebAuthenticationManagerInterface>>> operations;
    std::vector<QuestionPtr> asked;
    std::vector<std::pair<UUID, std::shared_ptr<outside::agent::PanelCeremonies>>> ceremonies;
    {
        std::lock_guard lock(mutex);
        operations.swap(running);
        asked.swap(questions);
        ceremonies.swap(panelOperations);
        pending.clear();
        for (auto& [name, endpoint] : endpoints) endpoint->close();
        endpoints.clear();
        ++generation;
    }
    // Closing the sheet first lets each request's answer (cancelled) go out at once.
    for (auto& question : asked) question->cancel();
    for (auto& [uuid, panel] : ceremonies) panel->cancel(uuid, cancellation());
    for (auto& [uuid, manager] : operations) manager->clearOperation(uuid, [] {});
}

std::function<bool()> JWXAgentListener::Session::cancelledSinceNow() {
    auto self = shared_from_this();
    const std::uint64_t now = currentGeneration();
    return [self, now] { return self->currentGeneration() != now; };
}

bool JWXAgentListener::RequestEndpoint::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    auto owner = session.lock();
    auto agent = owner ? owner->owner.lock() : nullptr;
    if (!agent) return false;
    auto identity = agent->resolver_ ? agent->resolver_(*connection) : Result<PeerIdentity>(refusal("No identity resolver."));
    if (!identity || identity->executable != owner->executable) {
        agentLog().error("Refusing a connection to the endpoint of a request of {} from another program: {}",
                         {Priv(owner->executable), Priv(identity ? identity->executable : identity.error().debugDescription())});
        return false;
    }
    auto table = std::make_shared<outside::ipc::MethodTable>();
    // The connection keeps the endpoint while the request runs on it.
    std::shared_ptr<RequestEndpoint> endpoint = shared_from_this();
    auto text = [](const Invocation& invocation, std::size_t index) -> const std::string* {
        return index < invocation.arguments.size() ? invocation.arguments[index].asString() : nullptr;
    };
    table->on(std::string(JWXAgentSelector::beginAuthorizationForApplicationIdentifier), [endpoint, text](Invocation& invocation) {
        const std::string* applicationIdentifier = text(invocation, 0);
        const std::string* viewService = text(invocation, 1);
        if (!applicationIdentifier || !viewService || viewService->empty())
            return replyError(invocation.reply, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::invalidResponse, "The view service named no endpoint."));
        endpoint->begin(*applicationIdentifier, *viewService, invocation.reply);
    });
    // This device is no hybrid-transport client (it has no radio link): there is no nearby
    // device's operation to present, and the service hears so.
    table->on(std::string(JWXAgentSelector::beginCABLEPresentation), [](Invocation& invocation) {
        replyError(invocation.reply, refusal("No hybrid-transport operation is presented through a request's endpoint."));
    });
    table->on(std::string(JWXAgentSelector::userSelectedLoginChoice), [endpoint](Invocation& invocation) {
        auto presenter = endpoint->currentPresenter();
        if (!presenter) return replyError(invocation.reply, refusal("No request is presented."));
        std::optional<Data> authenticated;
        if (invocation.arguments.size() > 3)
            if (const Data* bytes = invocation.arguments[3].asData()) authenticated = *bytes;
        presenter->userSelectedLoginChoice(invocation.arguments.size() > 2 ? invocation.arguments[2] : Value(), std::move(authenticated),
                                           invocation.reply);
    });
    table->on(std::string(JWXAgentSelector::requestCompleted), [endpoint](Invocation& invocation) {
        auto presenter = endpoint->currentPresenter();
        if (invocation.reply) invocation.reply({});
        if (!presenter) return;
        std::optional<Error> error;
        if (invocation.arguments.size() > 1)
            if (auto e = invocation.arguments[1].asError()) error = *e;
        presenter->requestCompleted(!invocation.arguments.empty() && invocation.arguments[0].asData() != nullptr, std::move(error));
    });
    connection->setExportedInterface(JWXAgentConnection::agentInterface());
    connection->setExportedObject(table);
    connection->resume();
    return true;
}

void JWXAgentListener::RequestEndpoint::begin(const std::string& applicationIdentifier, const std::string& viewServiceEndpoint, const ReplyBlock& reply) {
    auto owner = session.lock();
    auto agent = owner ? owner->owner.lock() : nullptr;
    if (!agent || !agent->viewServicePresenterFactory_) return replyError(reply, refusal("The agent is shutting down."));
    // The request is taken once: by this presentation or by the app's own `present`.
    std::shared_ptr<JWXCredentialRequestContext> context;
    {
        std::lock_guard lock(owner->mutex);
        if (auto it = owner->pending.find(name); it != owner->pending.end()) {
            context = std::move(it->second);
            owner->pending.erase(it);
        }
        owner->endpoints.erase(name);
    }
    if (!context)
        return replyError(reply, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::invalidResponse, "No request waits at this endpoint."));
    close();
    agentLog().info("Presenting a request of {} ({}) through its view service", {Priv(owner->executable), Priv(applicationIdentifier)});
    auto viewService = outside::ipc::Connection::makeForRunningService(viewServiceEndpoint);
    auto made = agent->viewServicePresenterFactory_(viewService, context);
    if (!made) return replyError(reply, refusal("The agent cannot present this request."));
    {
        std::lock_guard lock(mutex);
        presenter = made;
    }
    if (reply) reply({});
    owner->serve(std::move(context), false, [made](Value::Array answer) { made->finish(answer); }, made);
}

bool JWXAgentListener::isConditionalRegistration(const JWXCredentialRequestContext& context) {
    return context.platformKeyCredentialCreationOptions && context.requestStyle == kConditionalRequestStyle && !context.authenticatedContext;
}

JWXAgentListener::Session::QuestionPtr JWXAgentListener::Session::beginQuestion(std::uint64_t requestGeneration) {
    auto question = std::make_shared<outside::agent::QuestionCancellation>();
    {
        std::lock_guard lock(mutex);
        if (generation == requestGeneration) {
            questions.push_back(question);
            return question;
        }
    }
    question->cancel();
    return question;
}

void JWXAgentListener::Session::endQuestion(const QuestionPtr& question) {
    std::lock_guard lock(mutex);
    std::erase(questions, question);
}

void JWXAgentListener::Session::serve(std::shared_ptr<JWXCredentialRequestContext> context, bool autoFill, ReplyBlock reply,
                                      std::shared_ptr<Presenter> presenter) {
    auto listener = owner.lock();
    if (!listener) return replyError(reply, refusal("The agent is shutting down."));
    if (auto error = check(*context)) return replyError(reply, *error);
    // Test options steer a request to the test authenticators, which prescribe what local
    // authentication answers: only internal callers may send them; anyone else's are dropped.
    std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions;
    if (isEntitled) testOptions = context->testOptions;
    if (!presenter) presenter = listener->presenter();
    if (!autoFill && PanelCeremonies::servesContext(*context, testOptions))
        return servePanel(std::move(context), std::move(testOptions), std::move(reply), std::move(presenter));
    auto manager = listener->manager_;
    if (testOptions && listener->testManager_) manager = listener->testManager_;
    else testOptions = nullptr;  // a release agent has no test manager and ignores test options
    auto self = shared_from_this();
    const std::uint64_t generation = currentGeneration();
    auto cancelled = [self, generation] { return self->currentGeneration() != generation; };

    if (const auto& options = context->platformKeyCredentialCreationOptions; options && !autoFill) {
        // A conditional registration (the conditional style without an authenticated context,
        // which makes any request silent) verifies nobody. The person still agrees on the
        // sheet: the agent never creates a passkey on its own.
        const bool conditional = isConditionalRegistration(*context);
        // The person may take minutes to agree: the connection's queue goes on serving other
        // requests, and this request's cancellation, meanwhile.
        outside::dispatch::Queue::global()->async([self, manager, presenter, options, context, testOptions, reply, cancelled, generation,
                                                   conditional] {
            auto question = self->beginQuestion(generation);
            const bool agreed = presenter->confirmRegistration(options->relyingPartyIdentifier, options->userName, *question);
            const bool verify = !conditional && requiresVerification(options->userVerificationPreference);
            auto authenticated = context->authenticatedContext;
            if (agreed && !authenticated && verify && !cancelled())
                authenticated = askLoginPassword(*presenter, options->relyingPartyIdentifier, *question);
            self->endQuestion(question);
            if (!agreed || cancelled())
                return replyError(reply, cancelled() ? cancellation()
                                                     : JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user canceled."));
            if (!authenticated && verify)
                return replyError(reply, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user was not verified."));
            manager->createPasskey(options, authenticated, conditional, testOptions,
                                   [reply](Result<HZWebAuthenticationManagerInterface::Registration> registration) {
                if (!registration) return replyError(reply, registration.error());
                replyCredential(reply, **registration);
            });
        });
        return;
    }
    if (!context->platformKeyCredentialAssertionOptions)
        return replyError(reply, refusal("The agent serves public key credential requests only."));

    auto authenticated = context->authenticatedContext;
    const bool verify = requiresVerification(context->platformKeyCredentialAssertionOptions->userVerificationPreference);
    manager->beginOperation(clientApplicationIdentifier(*context), context, testOptions,
                            [self, manager, presenter, autoFill, authenticated, verify, reply, cancelled, generation](Result<UUID> begun) {
        if (!begun) return replyError(reply, begun.error());
        const UUID operation = *begun;
        {
            std::lock_guard lock(self->mutex);
            self->running.emplace_back(operation, manager);
        }
        auto finish = [self, manager, operation, reply, cancelled](Result<HZWebAuthenticationManagerInterface::Assertion> assertion) {
            self->forget(operation);
            manager->clearOperation(operation, [] {});
            // The caller cancelled while the request ran: it hears the cancellation, whatever
            // step the request had reached.
            if (cancelled()) return replyError(reply, cancellation());
            if (!assertion) return replyError(reply, assertion.error());
            replyCredential(reply, **assertion);
        };
        if (cancelled()) return finish(cancellation());
        manager->passkeyAssertionLoginChoices(operation, [self, manager, presenter, autoFill, authenticated, verify, operation, reply, finish,
                                                          generation](Result<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> choices) {
            if (!choices) return finish(choices.error());
            if (autoFill) return manager->getAutoFillAssertionResult(operation, finish);
            if (choices->empty()) return finish(refusal("No passkey is available for this request."));
            // The person may take minutes to choose: the manager's queue (this one) goes on
            // serving other requests, and this request's cancellation, meanwhile.
            outside::dispatch::Queue::global()->async([self, manager, presenter, authenticated, verify, finish, generation,
                                                       choices = std::move(*choices)] {
                auto question = self->beginQuestion(generation);
                auto chosen = presenter->chooseLoginChoice(choices, *question);
                auto verified = authenticated;
                if (chosen && *chosen < choices.size() && verify && !verified)
                    verified = askLoginPassword(*presenter, choices[*chosen].relyingPartyIdentifier().value_or(""), *question);
                self->endQuestion(question);
                if (!chosen || *chosen >= choices.size() || (verify && !verified))
                    return finish(JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user canceled."));
                manager->performAssertion(choices[*chosen], verified, finish);
            });
        });
    });
}

void JWXAgentListener::Session::servePanel(std::shared_ptr<JWXCredentialRequestContext> context,
                                           std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, ReplyBlock reply,
                                           std::shared_ptr<Presenter> presenter) {
    auto listener = owner.lock();
    auto panel = listener ? listener->panel_ : nullptr;
    if (!panel) return replyError(reply, refusal("The agent cannot run this request."));
    auto self = shared_from_this();
    const std::uint64_t generation = currentGeneration();
    auto cancelled = [self, generation] { return self->currentGeneration() != generation; };

    // One outcome per request: the first of the ceremony's completion and a refusal here.
    struct Ceremony {
        bool answered = false;
        std::optional<UUID> operation;
    };
    auto ceremony = std::make_shared<Ceremony>();
    outside::agent::PanelCeremonies::Events events;
    events.chooseLoginChoice = [self, presenter, generation](std::vector<JWXPlatformPublicKeyCredentialLoginChoice> choices,
                                                             std::function<void(std::optional<std::size_t>)> pick) {
        outside::dispatch::Queue::global()->async([self, presenter, generation, choices = std::move(choices), pick = std::move(pick)] {
            auto question = self->beginQuestion(generation);
            auto chosen = presenter->chooseLoginChoice(choices, *question);
            self->endQuestion(question);
            if (question->isCancelled() || (chosen && *chosen >= choices.size())) chosen.reset();
            pick(chosen);
        });
    };
    // The PIN goes straight from the sheet to the key; what stays here is wiped at once.
    events.requestPIN = [self, presenter, generation](PanelCeremonies::PINRequest request, std::function<void(std::string)> answer) {
        outside::dispatch::Queue::global()->async([self, presenter, generation, request = std::move(request), answer = std::move(answer)] {
            auto question = self->beginQuestion(generation);
            auto pin = presenter->requestPIN(request, *question);
            self->endQuestion(question);
            std::string given;
            if (pin && !question->isCancelled()) given = *pin;
            if (pin) PanelCeremonies::wipe(*pin);
            answer(std::move(given));
            PanelCeremonies::wipe(given);  // a short text leaves its bytes behind when moved
        });
    };
    events.completion = [self, ceremony, reply, cancelled](Result<std::shared_ptr<JWXCredentialProtocol>> credential) {
        {
            std::lock_guard lock(self->mutex);
            if (ceremony->answered) return;
            ceremony->answered = true;
            if (ceremony->operation)
                std::erase_if(self->panelOperations, [&](const auto& entry) { return entry.first == *ceremony->operation; });
        }
        if (cancelled()) return replyError(reply, cancellation());
        if (!credential) return replyError(reply, credential.error());
        if (!*credential) return replyError(reply, refusal("The request ended without a credential."));
        replyCredential(reply, **credential);
    };
    auto start = [self, panel, ceremony, context, testOptions, events, cancelled, reply] {
        auto begun = panel->begin(context, self->clientApplicationIdentifier(*context), testOptions, events);
        if (!begun) {
            std::lock_guard lock(self->mutex);
            if (ceremony->answered) return;
            ceremony->answered = true;
            return replyError(reply, begun.error());
        }
        {
            std::lock_guard lock(self->mutex);
            if (!ceremony->answered) {
                ceremony->operation = *begun;
                self->panelOperations.emplace_back(*begun, panel);
            }
        }
        // A cancellation that came while the ceremony began ends it now.
        if (cancelled()) panel->cancel(*begun, cancellation());
    };
    // A passkey made on this device needs the person's agreement like any other; a security
    // key asks for its own touch.
    const auto& platformCreation = context->platformKeyCredentialCreationOptions;
    if (!platformCreation || context->securityKeyCredentialCreationOptions) return start();
    outside::dispatch::Queue::global()->async([self, presenter, platformCreation, start, reply, cancelled, generation] {
        auto question = self->beginQuestion(generation);
        const bool agreed = presenter->confirmRegistration(platformCreation->relyingPartyIdentifier, platformCreation->userName, *question);
        self->endQuestion(question);
        if (cancelled()) return replyError(reply, cancellation());
        if (!agreed) return replyError(reply, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user canceled."));
        start();
    });
}

std::optional<std::size_t> JWXAgentListener::Presenter::chooseLoginChoice(const std::vector<JWXPlatformPublicKeyCredentialLoginChoice>& choices,
                                                                          outside::agent::QuestionCancellation&) {
    if (choices.empty()) return std::nullopt;
    return 0;  // the choices come newest first
}

bool JWXAgentListener::Presenter::confirmRegistration(const std::string&, const std::string&, outside::agent::QuestionCancellation&) {
    return true;
}

std::optional<std::string> JWXAgentListener::Presenter::requestPIN(const PanelCeremonies::PINRequest&,
                                                                   outside::agent::QuestionCancellation&) {
    return std::nullopt;
}

std::optional<std::string> JWXAgentListener::Presenter::requestLoginPassword(const std::string&, outside::agent::QuestionCancellation&) {
    return std::nullopt;
}

JWXAgentListener::JWXAgentListener(std::shared_ptr<HZPublicKeyCredentialManagerInterface> publicKeyCredentialManager,
                                   std::shared_ptr<HZWebAuthenticationManagerInterface> webAuthenticationManager,
                                   std::shared_ptr<HZWebAuthenticationManagerInterface> testWebAuthenticationManager)
    : publicKeyCredentialManager_(std::move(publicKeyCredentialManager)),
      manager_(std::move(webAuthenticationManager)),
      testManager_(std::move(testWebAuthenticationManager)),
      signInEventCollector_(std::make_shared<SignInEventCollector>()),
      presenter_(std::make_shared<Presenter>()),
      resolver_([](const outside::ipc::Connection& connection) -> Result<PeerIdentity> {
          auto token = connection.auditToken();
          if (!token) return refusal("The caller is unknown.");
          auto path = token->executablePath();
          if (!path) return path.error();
          return PeerIdentity{path->string(), connection.entitlements()};
      }) {}

JWXAgentListener::~JWXAgentListener() { stop(); }

outside::Status JWXAgentListener::start(std::string serviceName) {
    auto made = outside::ipc::Listener::startForService(std::move(serviceName), weak_from_this());
    if (!made) return made.error();
    listener_ = *made;
    return {};
}

void JWXAgentListener::stop() {
    if (listener_) listener_->invalidate();
    listener_.reset();
}

void JWXAgentListener::setPresenter(std::shared_ptr<Presenter> presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = presenter ? std::move(presenter) : std::make_shared<Presenter>();
}

std::shared_ptr<JWXAgentListener::Presenter> JWXAgentListener::presenter() const {
    std::lock_guard lock(mutex_);
    return presenter_;
}

namespace {

std::shared_ptr<JWXCredentialRequestContext> decodeContext(const Invocation& invocation, const ReplyBlock& reply) {
    const Data* bytes = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asData();
    if (bytes == nullptr) {
        replyError(reply, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::invalidResponse, "The request has no context."));
        return nullptr;
    }
    auto context = outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestContext>(
        *bytes, JWXCredentialRequestContext::allowedClasses());
    if (!context) {
        replyError(reply, context.error());
        return nullptr;
    }
    return *context;
}

}  // namespace

bool JWXAgentListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    auto session = std::make_shared<Session>();
    session->owner = weak_from_this();
    auto identity = resolver_ ? resolver_(*connection) : Result<PeerIdentity>(refusal("No identity resolver."));
    if (!identity || identity->executable.empty()) {
        agentLog().error("Refusing a connection whose executable cannot be read: {}",
                         {Pub(identity ? std::string("empty path") : identity.error().debugDescription())});
        return false;
    }
    session->executable = identity->executable;
    session->isEntitled = identity->entitlements.boolValue(JWXCredentialRequestContext::kProxiedRequestsEntitlement);
    if (const Value* domains = identity->entitlements.value(kAssociatedDomainsEntitlement); domains && domains->asArray()) {
        for (const Value& entry : *domains->asArray()) {
            const std::string* text = entry.asString();
            if (text != nullptr && text->starts_with("webcredentials:")) session->webCredentialDomains.push_back(text->substr(15));
        }
    }

    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(JWXAgentSelector::performAuthorizationRequests), [session](Invocation& invocation) {
        auto context = decodeContext(invocation, invocation.reply);
        if (!context) return;
        if (auto error = session->check(*context)) return replyError(invocation.reply, *error);
        std::string endpoint = UUID::random().uuidString();
        // With a view service to drive, the endpoint is a listener of the request's own.
        std::shared_ptr<RequestEndpoint> requestEndpoint;
        if (auto agent = session->owner.lock(); agent && agent->viewServicePresenterFactory_) {
            std::string name = std::string(kRequestEndpointPrefix) + endpoint;
            std::erase(name, '-');
            if (auto made = outside::ipc::Listener::makeForService(name); made && *made) {
                requestEndpoint = std::make_shared<RequestEndpoint>();
                requestEndpoint->session = session;
                requestEndpoint->listener = *made;
                requestEndpoint->name = name;
                (*made)->setDelegate(requestEndpoint);
                (*made)->resume();
                endpoint = name;
            } else {
                agentLog().error("A request's endpoint could not be made: {}", {Pub(made ? std::string("no listener") : made.error().debugDescription())});
            }
        }
        {
            std::lock_guard lock(session->mutex);
            session->pending[endpoint] = std::move(context);
            if (requestEndpoint) session->endpoints[endpoint] = requestEndpoint;
        }
        invocation.reply({Value(endpoint)});
    });
    table->on(std::string(JWXAgentSelector::present), [session](Invocation& invocation) {
        const std::string* endpoint = invocation.arguments.size() == 2 ? invocation.arguments[1].asString() : nullptr;
        std::shared_ptr<JWXCredentialRequestContext> context;
        if (endpoint != nullptr) {
            std::lock_guard lock(session->mutex);
            if (auto it = session->pending.find(*endpoint); it != session->pending.end()) {
                context = std::move(it->second);
                session->pending.erase(it);
            }
            if (auto it = session->endpoints.find(*endpoint); it != session->endpoints.end()) {
                it->second->close();
                session->endpoints.erase(it);
            }
        }
        if (!context)
            return replyError(invocation.reply, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::invalidResponse,
                                                                          "No request waits at this endpoint."));
        session->serve(std::move(context), false, invocation.reply);
    });
    table->on(std::string(JWXAgentSelector::performSilentAuthorizationRequests), [session](Invocation& invocation) {
        if (auto context = decodeContext(invocation, invocation.reply)) session->serve(std::move(context), false, invocation.reply);
    });
    table->on(std::string(JWXAgentSelector::performAutoFillAuthorizationRequests), [session](Invocation& invocation) {
        if (auto context = decodeContext(invocation, invocation.reply)) session->serve(std::move(context), true, invocation.reply);
    });
    table->on(std::string(JWXAgentSelector::cancelCurrentRequest), [session](Invocation&) { session->cancelAll(); });

    // Passkey management reaches every relying party's passkeys: internal callers only.
    auto manager = publicKeyCredentialManager_;
    auto entitled = [session](const ReplyBlock& reply) {
        if (session->isEntitled) return true;
        agentLog().fault("Refusing passkey management from {}, which lacks the entitlement", {Priv(session->executable)});
        replyError(reply, refusal("The caller is not entitled to manage passkeys."));
        return false;
    };
    auto relyingParty = [](const Invocation& invocation) -> std::optional<std::string> {
        const std::string* rp = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        return rp != nullptr && !rp->empty() ? std::optional<std::string>(*rp) : std::nullopt;
    };
    auto statusReply = [](ReplyBlock reply) {
        return [reply](outside::Status status) {
            if (!status) return replyError(reply, status.error());
            reply({});
        };
    };
    table->on(std::string(JWXAgentSelector::getPasskeysData), [=](Invocation& invocation) {
        auto rp = relyingParty(invocation);
        if (!entitled(invocation.reply)) return;
        if (!rp || !manager) return replyError(invocation.reply, refusal("No relying party."));
        manager->getPasskeysDataForRelyingParty(*rp, [reply = invocation.reply](Result<Value::Array> records) {
            if (!records) return replyError(reply, records.error());
            reply({Value(std::move(*records))});
        });
    });
    table->on(std::string(JWXAgentSelector::deletePasskey), [=](Invocation& invocation) {
        auto rp = relyingParty(invocation);
        const Data* credentialID = invocation.arguments.size() == 2 ? invocation.arguments[1].asData() : nullptr;
        if (!entitled(invocation.reply)) return;
        if (!rp || credentialID == nullptr || !manager) return replyError(invocation.reply, refusal("No passkey named."));
        manager->deletePasskeyForRelyingParty(*rp, *credentialID, statusReply(invocation.reply));
    });
    table->on(std::string(JWXAgentSelector::deleteAllPasskeys), [=](Invocation& invocation) {
        auto rp = relyingParty(invocation);
        if (!entitled(invocation.reply)) return;
        if (!rp || !manager) return replyError(invocation.reply, refusal("No relying party."));
        manager->deleteAllPasskeysForRelyingParty(*rp, statusReply(invocation.reply));
    });
    table->on(std::string(JWXAgentSelector::browserPasskeys), [=](Invocation& invocation) {
        auto rp = relyingParty(invocation);
        if (!entitled(invocation.reply)) return;
        if (!rp || !manager) return invocation.reply({Value(Value::Array{})});
        // The caller is internal (checked above), so its test options count: the listing then
        // comes from the test store. Options that do not decode list nothing rather than the
        // user's real passkeys.
        std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions;
        if (invocation.arguments.size() > 1 && !invocation.arguments[1].isNull()) {
            const Data* bytes = invocation.arguments[1].asData();
            auto decoded = bytes != nullptr ? outside::KeyedUnarchiver::unarchivedObjectOfClasses<JWXCredentialRequestTestOptions>(
                                                  *bytes, {JWXCredentialRequestTestOptions::kClassName})
                                            : Result<std::shared_ptr<JWXCredentialRequestTestOptions>>(refusal("The test options are not data."));
            if (!decoded) {
                agentLog().error("Refusing a browser passkey listing whose test options do not decode: {}",
                                 {Pub(decoded.error().debugDescription())});
                return invocation.reply({Value(Value::Array{})});
            }
            testOptions = std::move(*decoded);
        }
        // The passkeys travel as their dictionaries.
        manager->browserPasskeysForRelyingParty(*rp, std::move(testOptions), [reply = invocation.reply](std::vector<KRTWebBrowserPasskey> passkeys) {
            Value::Array records;
            for (const auto& passkey : passkeys) records.push_back(passkey.dictionaryValue());
            reply({Value(std::move(records))});
        });
    });
    table->on(std::string(JWXAgentSelector::isDeviceConfiguredForPasskeys), [=](Invocation& invocation) {
        invocation.reply({Value(manager && manager->isDeviceConfiguredForPasskeys())});
    });
    table->on(std::string(JWXAgentSelector::preflightCanCreatePasskey), [=](Invocation& invocation) {
        invocation.reply({Value(manager && manager->isDeviceConfiguredForPasskeys())});
    });

    // The settings helper's requests, for the program that connected.
    const auto settings = settingsRequests_;
    using OpenRequest = std::function<void(const std::string&, SettingsRequests::OpenCompletion)>;
    for (const auto& [selector, open] : {std::pair{JWXAgentSelector::openCredentialProviderAppSettings, settings.openCredentialProviderAppSettings},
                                         std::pair{JWXAgentSelector::openVerificationCodeAppSettings, settings.openVerificationCodeAppSettings}}) {
        table->on(std::string(selector), [session, open = OpenRequest(open)](Invocation& invocation) {
            if (!open) return replyError(invocation.reply, refusal("The agent opens no settings."));
            open(session->executable, [reply = invocation.reply](std::optional<Error> error) {
                if (error) return replyError(reply, *error);
                if (reply) reply({});
            });
        });
    }
    table->on(std::string(JWXAgentSelector::requestToTurnOnCredentialProviderExtension),
              [session, turnOn = settings.requestToTurnOnCredentialProviderExtension](Invocation& invocation) {
        if (!turnOn) return replyError(invocation.reply, refusal("The agent turns on no extension."));
        turnOn(session->executable, [reply = invocation.reply](bool isOn) {
            if (reply) reply({Value(isOn)});
        });
    });

    // A caller that goes away ends its running operations (and a waiting AutoFill request).
    std::weak_ptr<Session> weakSession = session;
    connection->setInvalidationHandler([weakSession] {
        if (auto s = weakSession.lock()) s->cancelAll();
    });
    connection->setExportedInterface(JWXAgentConnection::agentInterface());
    connection->setExportedObject(table);
    connection->resume();
    return true;
}
