#include "Keyminder/AgentPanelCeremonies.h"

#include <atomic>

#include "Keyminder/HZPublicKeyCredentialManagerDelegate.h"
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

namespace outside::keyminder {

namespace {

Error canceledByPerson() { return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::userCanceled, "The user canceled."); }

}  // namespace

class AgentPanelCeremonies::Delegate final : public HZPublicKeyCredentialManagerDelegate {
public:
    Delegate(std::weak_ptr<AgentPanelCeremonies> owner, std::weak_ptr<PublicKeyCredentialManager> manager, Events events,
             std::string relyingParty, std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext)
        : owner_(std::move(owner)),
          manager_(std::move(manager)),
          events_(std::move(events)),
          relyingParty_(std::move(relyingParty)),
          authenticatedContext_(std::move(authenticatedContext)) {}

    void didReceiveError(std::int64_t kind) override {
        authorizationLog().info("The panel reported an error of kind {}", {log::Pub(kind)});
    }
    void didFetchPlatformLoginChoices(std::optional<std::vector<HZOperationLoginChoice>> choices) override {
        offer(choices.value_or(std::vector<HZOperationLoginChoice>{}), true);
    }
    void didFetchSecurityKeyLoginChoices(std::vector<HZOperationLoginChoice> choices) override { offer(std::move(choices), false); }
    void didEnterCorrectPIN() override {}
    // The panel asks again after a wrong PIN; it reports no retries as 0 and never asks once
    // a key has none left.
    void requestPINWithRemainingRetries(std::uint64_t retries, std::function<void(std::string)> completion) override {
        if (!events_.requestPIN) {
            authorizationLog().error("A security key asked for its PIN, and nobody can be asked", {});
            return completion(std::string());
        }
        agent::PanelCeremonies::PINRequest request;
        request.relyingParty = relyingParty_;
        if (retries > 0) request.retriesLeft = retries;
        request.previousWasWrong = pinsAsked_.fetch_add(1) > 0;
        // A refused PIN ends the ceremony; the requester hears that the person cancelled.
        std::weak_ptr<std::atomic<bool>> refused = pinRefused_;
        events_.requestPIN(std::move(request), [refused, completion = std::move(completion)](std::string pin) {
            if (pin.empty()) {
                if (auto flag = refused.lock()) flag->store(true);
            }
            completion(std::move(pin));
            agent::PanelCeremonies::wipe(pin);
        });
    }
    void requestNewPINWithMinLength(std::uint64_t, std::function<void(std::string)> completion) override {
        authorizationLog().error("A security key asked for a new PIN, which the agent cannot ask for", {});
        completion(std::string());
    }
    void didCompleteAssertionWithCredential(std::shared_ptr<JWXCredentialProtocol> credential, std::optional<Error> error) override {
        complete(std::move(credential), std::move(error));
    }
    void didCompleteRegistrationWithCredential(std::shared_ptr<JWXCredentialProtocol> credential, std::optional<Error> error) override {
        complete(std::move(credential), std::move(error));
    }

private:
    // The person picks among the candidates; the pick goes back to the manager off its own
    // callback, as a delegate must not call into it from there.
    void offer(std::vector<HZOperationLoginChoice> choices, bool platform) {
        if (choices.empty() || !events_.chooseLoginChoice) return;
        std::vector<JWXPlatformPublicKeyCredentialLoginChoice> shown;
        // What the person is shown: the relying party and the account name; the pick is
        // known by its place in the list.
        for (const auto& choice : choices) {
            JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
            fields.relyingPartyIdentifier = relyingParty_;
            fields.userVisibleName = choice.name;
            shown.emplace_back(std::move(fields));
        }
        auto manager = manager_;
        auto authenticated = authenticatedContext_;
        events_.chooseLoginChoice(std::move(shown), [manager, authenticated, platform, choices = std::move(choices)](std::optional<std::size_t> pick) {
            auto strong = manager.lock();
            if (!strong) return;
            if (!pick || *pick >= choices.size()) {
                if (auto uuid = UUID::fromString(choices.front().operationUUID)) strong->cancelOperationIfNecessaryWithUUID(*uuid, canceledByPerson());
                return;
            }
            const auto& chosen = choices[*pick];
            dispatch::Queue::main()->async([strong, chosen, authenticated, platform] {
                if (platform) strong->assertUsingPlatformCredentialForLoginChoice(chosen, authenticated);
                else strong->assertUsingSecurityKeyCredentialForLoginChoice(chosen);
            });
        });
    }

    void complete(std::shared_ptr<JWXCredentialProtocol> credential, std::optional<Error> error) {
        if (answered_.exchange(true)) return;
        if (!credential && pinRefused_->load()) error = canceledByPerson();
        if (credential) events_.completion(std::move(credential));
        else events_.completion(error.value_or(JWXMakeAuthorizationError(JWXAuthorizationErrorCode::unknown, "The request failed.")));
        if (auto owner = owner_.lock()) owner->finished(*this);
    }

    std::weak_ptr<AgentPanelCeremonies> owner_;
    std::weak_ptr<PublicKeyCredentialManager> manager_;
    Events events_;
    std::string relyingParty_;
    std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext_;
    std::atomic<bool> answered_{false};
    std::atomic<int> pinsAsked_{0};
    std::shared_ptr<std::atomic<bool>> pinRefused_ = std::make_shared<std::atomic<bool>>(false);
};

AgentPanelCeremonies::AgentPanelCeremonies(std::shared_ptr<PublicKeyCredentialManager> manager) : manager_(std::move(manager)) {}

AgentPanelCeremonies::~AgentPanelCeremonies() = default;

Result<UUID> AgentPanelCeremonies::begin(std::shared_ptr<const JWXCredentialRequestContext> context, std::string clientApplicationIdentifier,
                                         std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, Events events) {
    if (!context || !manager_) return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed, "No request to run.");
    const auto& creation = context->securityKeyCredentialCreationOptions ? context->securityKeyCredentialCreationOptions
                                                                         : context->platformKeyCredentialCreationOptions;
    std::string relyingParty = context->relyingPartyIdentifier.value_or("");
    if (creation && !creation->relyingPartyIdentifier.empty()) relyingParty = creation->relyingPartyIdentifier;
    std::vector<std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>> assertions;
    for (const auto& options : {context->platformKeyCredentialAssertionOptions, context->securityKeyCredentialAssertionOptions}) {
        if (!options) continue;
        assertions.push_back(options);
        if (relyingParty.empty()) relyingParty = options->relyingPartyIdentifier;
    }

    auto delegate = std::make_shared<Delegate>(weak_from_this(), manager_, std::move(events), relyingParty, context->authenticatedContext);
    {
        std::lock_guard lock(mutex_);
        delegates_[delegate.get()] = delegate;
    }
    std::optional<UUID> operation;
    // The request's messages go into the requester's tracing activity when one is current.
    const auto activity = outside::log::Activity::current();
    if (creation) {
        // The manager keeps the options for the ceremony's length; the request's own stay as sent.
        auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>(*creation);
        operation = context->securityKeyCredentialCreationOptions
                        ? manager_->beginCreatingNewSecurityKeyCredentialIfAvailableWithOptions(options, delegate, std::nullopt, testOptions,
                                                                                                activity)
                        : manager_->createNewPlatformCredentialWithOptions(options, context->authenticatedContext, delegate, std::nullopt,
                                                                           false, testOptions, activity);
    } else if (!assertions.empty()) {
        operation = manager_->beginAssertionsWithOptions(assertions, clientApplicationIdentifier, delegate, context->requestStyle,
                                                         std::nullopt, testOptions, activity);
    }
    if (!operation) {
        std::lock_guard lock(mutex_);
        delegates_.erase(delegate.get());
        return JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed, "No authenticator can serve the request.");
    }
    return *operation;
}

void AgentPanelCeremonies::cancel(const UUID& operation, Error error) {
    if (manager_) manager_->cancelOperationIfNecessaryWithUUID(operation, std::move(error));
}

std::size_t AgentPanelCeremonies::runningCount() const {
    std::lock_guard lock(mutex_);
    return delegates_.size();
}

void AgentPanelCeremonies::finished(const Delegate& delegate) {
    std::shared_ptr<Delegate> kept;
    {
        std::lock_guard lock(mutex_);
        auto it = delegates_.find(&delegate);
        if (it == delegates_.end()) return;
        kept = std::move(it->second);
        delegates_.erase(it);
    }
    // The delegate is still on its way out of its last callback: let it go afterwards.
    dispatch::Queue::global()->async([kept = std::move(kept)] {});
}

}  // namespace outside::keyminder
