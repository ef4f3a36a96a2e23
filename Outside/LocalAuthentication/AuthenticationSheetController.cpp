#include "Outside/LocalAuthentication/AuthenticationSheetController.h"

namespace outside::auth {

std::shared_ptr<AuthenticationSheetController> AuthenticationSheetController::make(unsigned mechanisms) {
    return std::shared_ptr<AuthenticationSheetController>(new AuthenticationSheetController(mechanisms));
}

AuthenticationSheetController::AuthenticationSheetController(unsigned mechanisms)
    : requested_(mechanisms), authenticator_(LocalAuthenticator::makeDefault()) {}

unsigned AuthenticationSheetController::offeredMechanisms() const {
    return authenticator_ ? authenticator_->availableMechanisms(requested_) : 0;
}

void AuthenticationSheetController::authenticate(Presenter presenter, Completion completion) {
    completion_ = std::move(completion);
    outside::Error whyNot;
    if ((offeredMechanisms() & MechanismPassword) == 0 || !authenticator_->canEvaluateOwnerAuthentication(&whyNot)) {
        if (whyNot.domain.empty())
            whyNot = outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::PasscodeNotSet),
                                                     "No way to authenticate is offered.");
        auto self = shared_from_this();
        dispatch::Queue::main()->async([self, whyNot] { self->finish(std::nullopt, whyNot); });
        return;
    }
    presenter_ = std::move(presenter);
    if (presenter_) presenter_(shared_from_this());
}

void AuthenticationSheetController::submitPassword(std::string password) {
    if (checking_ || !completion_) return;
    checking_ = true;
    std::weak_ptr<AuthenticationSheetController> weak = weak_from_this();
    authenticator_->authenticate(
        std::move(password),
        [weak](bool success, std::optional<outside::Error> error) {
            auto self = weak.lock();
            if (!self) return;
            self->checking_ = false;
            if (success) {
                self->context_ = std::make_shared<AuthenticatedContext>(AuthenticatedContext{MechanismPassword});
                self->finish(1, std::nullopt);
            } else if (error && error->is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::AuthenticationFailed))) {
                self->failedAttempts.set(self->failedAttempts.get() + 1);  // the sheet stays for another try
            } else {
                self->finish(std::nullopt, error ? *error
                                                 : outside::Error(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::SystemError)));
            }
        },
        dispatch::Queue::main());
}

void AuthenticationSheetController::cancel() {
    finish(std::nullopt, outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::UserCancel),
                                                         "The user cancelled."));
}

void AuthenticationSheetController::finish(std::optional<std::int64_t> result, std::optional<outside::Error> error) {
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (auto presenter = std::move(presenter_)) presenter(nullptr);
    presenter_ = nullptr;
    if (completion) completion(result, std::move(error));
}

}  // namespace outside::auth
