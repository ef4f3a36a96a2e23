/*
 * Puts the agent's questions to the person on a panel at the other end of an IPC connection. Each
 * question that needs the panel resets its state under the mutex, sends a message and blocks on
 * the condition variable; the connection's handlers record the reply and wake it. A refusal, the
 * end of the connection or a timeout also ends the wait. The reply owed to the panel for a pick is
 * held back until finish() supplies the outcome, and finish() then closes the connection.
 */
#include "Keyminder/AgentViewServicePresenter.h"

#include "Keystile/RequestPanes/ViewService/HZPresenterHostCoding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Invocation.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationPresenterHost.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

using outside::Data;
using outside::Error;
using outside::Value;
using outside::log::Priv;
namespace s = JWXPresenterHostSelector;

namespace outside::keyminder {

namespace {

const outside::log::Handle& presenterLog() {
    static const outside::log::Handle log("com.zantic.Pinhallow", "agent");
    return log;
}

using Choice = JWXPlatformPublicKeyCredentialLoginChoice;

// What the panel shows of a choice: its custom title, or else its name, and no more of the
// operation than the picker needs.
std::shared_ptr<const Choice> choiceFor(const Choice& passkey) {
    // A passkey named "key 1" with the custom title "Work" goes out with "Work" as its visible
    // name and no custom title; without a title it goes out as "key 1".
    Choice::Fields fields = passkey.fields();
    fields.userVisibleName = passkey.customTitle() ? *passkey.customTitle() : passkey.name();
    fields.customTitle.reset();
    fields.isSharedCredential = passkey.groupName().has_value();
    return std::make_shared<const Choice>(std::move(fields));
}

// What tells the choices on the panel apart for the person.
bool sameChoice(const Choice& a, const Choice& b) {
    // A pick comes back as a newly decoded object, so it cannot be matched by pointer. Both sides
    // must have been through choiceFor or confirmRegistration, since the visible name compared
    // here is the one set there.
    return a.relyingPartyIdentifier() == b.relyingPartyIdentifier() && a.userVisibleName() == b.userVisibleName() &&
           a.localizedCredentialProviderName() == b.localizedCredentialProviderName() && a.isRegistrationRequest() == b.isRegistrationRequest() &&
           a.groupName() == b.groupName();
}

Error refusal(std::string description) {
    return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed, std::move(description));
}

}  // namespace

std::shared_ptr<AgentViewServicePresenter> AgentViewServicePresenter::make(outside::ipc::Connection::Ptr viewService,
                                                                           std::shared_ptr<const JWXCredentialRequestContext> context) {
    // Without a connection there is nobody to ask, and the caller gets null instead of a
    // presenter.
    if (!viewService) return nullptr;
    auto presenter = std::shared_ptr<AgentViewServicePresenter>(new AgentViewServicePresenter());
    presenter->viewService_ = viewService;
    presenter->context_ = std::move(context);
    // The presenter holds the connection and the connection holds these handlers. A strong pointer
    // in them would keep both alive for good, so each handler locks the weak one and copes with
    // null.
    std::weak_ptr<AgentViewServicePresenter> weak = presenter;
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(s::validateUserEnteredPIN), [weak](outside::ipc::Invocation& invocation) {
        const std::string* pin = invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
        auto self = weak.lock();
        bool taken = false;
        if (self && pin) {
            std::lock_guard lock(self->mutex_);
            // A PIN counts only while requestPIN is waiting, and only the first one does. A
            // missing or non-string argument leaves taken false, as does a second PIN, and the
            // panel is then told that none was asked for.
            if (self->askingPIN_ && !self->pinAnswered_) {
                self->pin_ = *pin;
                self->pinAnswered_ = taken = true;
            }
        }
        if (self) self->changed_.notify_all();
        // The key judges the PIN; the panel hears whether the agent took it.
        if (invocation.reply) invocation.reply({Value(taken), taken ? Value() : Value(refusal("No PIN is asked for."))});
    });
    table->on(std::string(s::didIgnorePINRequest), [weak](outside::ipc::Invocation&) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            // Ignoring the request counts as an answer without a PIN: requestPIN wakes at once and
            // returns nothing, without sitting out the timeout.
            if (self->askingPIN_ && !self->pinAnswered_) self->pinAnswered_ = true;
        }
        self->changed_.notify_all();
    });
    // The interfaces, the exported object and the invalidation handler are all set before
    // resume(), so that they are in place once messages flow.
    viewService->setRemoteObjectInterface(JWXAuthorizationPresenterHostInterface::ipcInterface());
    viewService->setExportedInterface(JWXAuthorizationPresenterHostInterface::ipcInterface());
    viewService->setExportedObject(table);
    viewService->setInvalidationHandler([weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            self->ended_ = true;
        }
        self->changed_.notify_all();
    });
    viewService->resume();
    return presenter;
}

// Ends the current question without an answer. The next question clears refused_ again, whereas
// ended_ is never cleared and makes later panel questions return at once.
void AgentViewServicePresenter::refuse() {
    {
        std::lock_guard lock(mutex_);
        refused_ = true;
    }
    changed_.notify_all();
}

bool AgentViewServicePresenter::await(std::unique_lock<std::mutex>& lock, const std::function<bool()>& answered, outside::agent::QuestionCancellation&) {
    // The caller holds the mutex on entry and again on return; the wait releases it so that
    // handlers can record an answer. The predicate is tested before sleeping, so an answer that
    // came before the wait began is not missed.
    changed_.wait_for(lock, kAnswerTimeout, [&] { return answered() || refused_ || ended_; });
    // Only the answer itself counts: one recorded just before a refusal still gives true, while a
    // timeout gives false.
    return answered();
}

std::optional<std::size_t> AgentViewServicePresenter::ask(const std::vector<JWXLoginChoicePtr>& offered, bool registration,
                                                          outside::agent::QuestionCancellation& cancellation) {
    std::weak_ptr<AgentViewServicePresenter> weak = shared_from_this();
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return std::nullopt;
        // State from the previous question is cleared before the cancellation handler is installed
        // below, so a refusal coming through that handler is not erased.
        refused_ = false;
        picked_.reset();
        offered_.clear();
        // The encoded forms are kept so that a pick is compared with what the panel was sent,
        // after the same coding.
        for (const auto& choice : offered) offered_.push_back(HZPresenterHostCoding::encodeLoginChoice(*choice));
        // exchange returns the old value: the first question sees false, so first becomes true and
        // the panel is presented; later questions see true and only update its choices.
        first = !std::exchange(presented_, true);
    }
    cancellation.setHandler([weak] {
        if (auto self = weak.lock()) self->refuse();
    });
    // The mutex is not held while sending, because the handlers that record the panel's answer
    // need it.
    auto proxy = viewService_->remoteObjectProxy();
    if (first) {
        JWXAuthorizationPresentationContext presentation;
        presentation.loginChoices = offered;
        presentation.isRegistrationRequest = registration;
        presentation.isPasskeyRequest = true;
        if (context_) {
            presentation.requestTypes = context_->requestTypes;
            presentation.isProxiedRequest = !context_->proxiedClaims.empty();
            if (const auto& assertion = context_->platformKeyCredentialAssertionOptions)
                presentation.platformUserVerificationPreference = assertion->userVerificationPreference.value_or("");
            // If the context has both kinds of options, the creation preference replaces the
            // assertion one. A preference that is not set is sent as an empty string.
            if (const auto& creation = context_->platformKeyCredentialCreationOptions)
                presentation.platformUserVerificationPreference = creation->userVerificationPreference.value_or("");
        }
        proxy.call(std::string(s::presentAuthorizationWithContext), {HZPresenterHostCoding::encodePresentationContext(presentation)});
    } else {
        proxy.call(std::string(s::updateInterfaceWithLoginChoices), {HZPresenterHostCoding::encodeLoginChoices(offered)});
    }
    std::optional<std::size_t> picked;
    {
        std::unique_lock lock(mutex_);
        if (await(lock, [this] { return picked_.has_value(); }, cancellation)) picked = picked_;
    }
    cancellation.clearHandler();
    // A cancellation wins over a pick that was already made.
    return cancellation.isCancelled() ? std::nullopt : picked;
}

std::optional<std::size_t> AgentViewServicePresenter::chooseLoginChoice(const std::vector<JWXPlatformPublicKeyCredentialLoginChoice>& choices,
                                                                        outside::agent::QuestionCancellation& cancellation) {
    if (choices.empty()) return std::nullopt;
    std::vector<JWXLoginChoicePtr> offered;
    // The order is kept, so the index that ask() returns is also an index into choices.
    for (const auto& passkey : choices) offered.push_back(choiceFor(passkey));
    return ask(offered, false, cancellation);
}

bool AgentViewServicePresenter::confirmRegistration(const std::string& relyingParty, const std::string& userName,
                                                    outside::agent::QuestionCancellation& cancellation) {
    Choice::Fields fields;
    fields.relyingPartyIdentifier = relyingParty;
    fields.userVisibleName = userName;
    fields.isRegistrationRequest = true;
    // Consent to a new passkey is asked as a list with one registration choice: picking it gives
    // index 0, hence true, while refusal, timeout or cancellation gives no index, hence false.
    return ask({std::make_shared<const Choice>(std::move(fields))}, true, cancellation).has_value();
}

std::optional<std::string> AgentViewServicePresenter::requestPIN(const outside::agent::PanelCeremonies::PINRequest&,
                                                                 outside::agent::QuestionCancellation& cancellation) {
    std::weak_ptr<AgentViewServicePresenter> weak = shared_from_this();
    {
        std::lock_guard lock(mutex_);
        if (ended_) return std::nullopt;
        refused_ = false;
        askingPIN_ = true;
        pinAnswered_ = false;
        pin_.reset();
    }
    cancellation.setHandler([weak] {
        if (auto self = weak.lock()) self->refuse();
    });
    viewService_->remoteObjectProxy().call(std::string(s::presentPINEntryInterface), {});
    std::optional<std::string> pin;
    {
        std::unique_lock lock(mutex_);
        // The result is not needed, because pin_ is set only if a PIN was taken and stays empty
        // after an ignored request, a refusal or a timeout.
        await(lock, [this] { return pinAnswered_; }, cancellation);
        // Clearing this under the same lock makes the handler turn down a PIN that arrives late.
        // The exchange below also takes the PIN out of the presenter, so the member does not keep
        // it.
        askingPIN_ = false;
        pin = std::exchange(pin_, std::nullopt);
    }
    cancellation.clearHandler();
    if (cancellation.isCancelled()) pin.reset();
    return pin;
}

std::optional<std::string> AgentViewServicePresenter::requestLoginPassword(const std::string&, outside::agent::QuestionCancellation&) {
    std::lock_guard lock(mutex_);
    // Nothing is asked here: the bytes that came with the pick are handed over as they are, and
    // only once. A second call, or a pick that brought none, gives nothing.
    auto authenticated = std::exchange(authenticated_, std::nullopt);
    if (!authenticated) return std::nullopt;
    return std::string(authenticated->begin(), authenticated->end());
}

void AgentViewServicePresenter::userSelectedLoginChoice(const Value& choice, std::optional<Data> authenticatedContext, outside::ipc::ReplyBlock reply) {
    std::shared_ptr<Choice> picked;
    if (const Data* bytes = choice.asData())
        if (auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<Choice>(*bytes, {Choice::kClassName})) picked = *decoded;
    std::optional<Error> refused;
    {
        std::lock_guard lock(mutex_);
        std::optional<std::size_t> index;
        // Only the first pick of a question is considered. If the second of three offered choices
        // matches, index becomes 1 and the loop stops there.
        if (picked && !picked_)
            for (std::size_t i = 0; i < offered_.size() && !index; ++i)
                if (auto offered = std::dynamic_pointer_cast<const Choice>(HZPresenterHostCoding::decodeLoginChoice(offered_[i])); offered && sameChoice(*offered, *picked))
                    index = i;
        if (index) {
            picked_ = index;
            // The reply is kept, not called, since the panel's pick is answered with the request's
            // outcome in finish(). It is moved only on this path, so the refusal below can still
            // use it.
            pickReply_ = std::move(reply);
            authenticated_ = std::move(authenticatedContext);
        } else {
            refused = refusal("The choice is not one the agent offered.");
        }
    }
    if (refused) {
        presenterLog().error("Refusing a pick the agent did not offer: {}", {Priv(picked ? picked->userVisibleName() : std::string("unreadable"))});
        if (reply) reply({Value(*refused)});
        return;
    }
    changed_.notify_all();
}

// A completion without an error changes nothing, and a waiting question goes on waiting.
void AgentViewServicePresenter::requestCompleted(bool, std::optional<Error> error) {
    // The person ended the request on the panel before choosing.
    if (error) refuse();
}

void AgentViewServicePresenter::finish(const Value::Array& reply) {
    outside::ipc::ReplyBlock pick;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        // The held reply is taken out under the lock, so it runs once at most, and it is called
        // after the lock is released.
        pick = std::exchange(pickReply_, outside::ipc::ReplyBlock());
    }
    changed_.notify_all();
    if (pick) pick(reply);
    // With an empty reply the conditional yields a temporary null value, which the const reference
    // keeps alive to the end of the function.
    const Value& outcome = reply.empty() ? Value() : reply.front();
    Value credential = outcome.asData() ? outcome : Value();
    Value error = outcome.asError() ? outcome : Value();
    // The panel gets either a credential or an error. A reply starting with data is sent as data
    // and null; an empty one, or one starting with neither, is sent as null and this refusal.
    if (credential.isNull() && error.isNull()) error = Value(refusal("The request ended without a credential."));
    auto connection = viewService_;
    // The connection is closed only when the panel has replied to this message, so the outcome is
    // not cut off. The closure's own copy of the pointer keeps the connection available until
    // then, even if the presenter is gone.
    connection->remoteObjectProxy().call(std::string(s::authorizationRequestFinished), {std::move(credential), std::move(error)},
                                         [connection](Value::Array) { connection->invalidate(); });
}

JWXAgentListener::ViewServicePresenterFactory viewServicePresenterFactory() {
    return [](outside::ipc::Connection::Ptr viewService, std::shared_ptr<const JWXCredentialRequestContext> context)
               -> std::shared_ptr<JWXAgentListener::ViewServicePresenter> { return AgentViewServicePresenter::make(std::move(viewService), std::move(context)); };
}

}  // namespace outside::keyminder
