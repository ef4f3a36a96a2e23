// The agent's side of the authorization view service's sheet for one modal request: the
// listener's questions asked on the service's panel, over the connection to the listener the
// service named (the presenter host interface both ways).
//
// The first question presents the request with its choices (`presentAuthorizationWithContext:`),
// later ones replace the choices (`updateInterfaceWithLoginChoices:`): a passkey to sign in
// with is picked among the request's passkeys, a registration is agreed to by picking the one
// passkey to be saved. The pick comes back on the request's endpoint as the choice's archive;
// a choice the agent did not offer is refused there. A PIN is asked with
// `presentPINEntryInterface`, and the panel's `validateUserEnteredPIN:completionHandler:` or
// `didIgnorePINRequest` answers it. A login password is the authentication that came with the
// pick; without one the person was not verified. An error the panel reports, the connection's
// end, the question's withdrawal or no answer within `kAnswerTimeout` refuse the question.
//
// The request's end answers the pick with the credential or the error and goes to the service
// (`authorizationRequestFinishedWithCredential:error:completionHandler:`), which then closes.
//
// Thread-safe: each question blocks its caller until it is answered or refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keyminder/PinhallowAgent/JWXAgentListener.h"
#include "Outside/IPC/Connection.h"

class JWXCredentialRequestContext;

namespace outside::keyminder {

class AgentViewServicePresenter final : public JWXAgentListener::ViewServicePresenter,
                                        public std::enable_shared_from_this<AgentViewServicePresenter> {
public:
    // As long as the agent's own sheet waits for a person.
    static constexpr std::chrono::seconds kAnswerTimeout{120};

    // Configures and resumes `viewService`.
    static std::shared_ptr<AgentViewServicePresenter> make(outside::ipc::Connection::Ptr viewService,
                                                           std::shared_ptr<const JWXCredentialRequestContext> context);

    std::optional<std::size_t> chooseLoginChoice(const std::vector<JWXPlatformPublicKeyCredentialLoginChoice>& choices,
                                                 outside::agent::QuestionCancellation& cancellation) override;
    bool confirmRegistration(const std::string& relyingParty, const std::string& userName,
                             outside::agent::QuestionCancellation& cancellation) override;
    std::optional<std::string> requestPIN(const outside::agent::PanelCeremonies::PINRequest& request,
                                          outside::agent::QuestionCancellation& cancellation) override;
    std::optional<std::string> requestLoginPassword(const std::string& relyingParty, outside::agent::QuestionCancellation& cancellation) override;

    void userSelectedLoginChoice(const outside::Value& choice, std::optional<outside::Data> authenticatedContext,
                                 outside::ipc::ReplyBlock reply) override;
    void requestCompleted(bool hasCredential, std::optional<outside::Error> error) override;
    void finish(const outside::Value::Array& reply) override;

private:
    AgentViewServicePresenter() = default;
    // Shows `offered` (wire forms of the choices) and waits for a pick among them.
    std::optional<std::size_t> ask(const std::vector<JWXLoginChoicePtr>& offered, bool registration,
                                   outside::agent::QuestionCancellation& cancellation);
    // Waits until `answered` holds or the question is refused; false when refused.
    bool await(std::unique_lock<std::mutex>& lock, const std::function<bool()>& answered, outside::agent::QuestionCancellation& cancellation);
    void refuse();

    outside::ipc::Connection::Ptr viewService_;
    std::shared_ptr<const JWXCredentialRequestContext> context_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool presented_ = false;
    bool ended_ = false;        // the connection ended or the request finished
    bool refused_ = false;      // the current question was refused
    std::vector<outside::Value> offered_;
    std::optional<std::size_t> picked_;
    outside::ipc::ReplyBlock pickReply_;
    std::optional<outside::Data> authenticated_;
    bool askingPIN_ = false;
    std::optional<std::string> pin_;
    bool pinAnswered_ = false;
};

// Makes one for each modal request the view service presents.
JWXAgentListener::ViewServicePresenterFactory viewServicePresenterFactory();

}  // namespace outside::keyminder
