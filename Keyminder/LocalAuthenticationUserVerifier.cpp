/*
 * Checks a user by handing the bytes of the request's authentication context, as a string, to a
 * local authenticator. The result arrives through a callback given along with this object's own
 * serial queue, and is turned into a Status.
 */
#include "Keyminder/UserVerifier.h"

#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"

namespace outside::keyminder {

// A null authenticator is replaced by the default one, so evaluate() can call it unchecked.
LocalAuthenticationUserVerifier::LocalAuthenticationUserVerifier(std::shared_ptr<auth::LocalAuthenticator> authenticator)
    : authenticator_(authenticator ? std::move(authenticator) : auth::LocalAuthenticator::makeDefault()),
      queue_(dispatch::Queue::makeSerial("com.zantic.Keyminder.UserVerification")) {}

void LocalAuthenticationUserVerifier::evaluate(const JWXLocalAuthenticationContext& context, std::function<void(Status)> completion) {
    const auto& bytes = context.externalizedContext();
    std::string secret(bytes.begin(), bytes.end());
    authenticator_->authenticate(std::move(secret), [completion = std::move(completion)](bool success, std::optional<Error> error) {
        if (success) return completion(Status{});
        // A failure that brings no error still has to yield one, or the completion could not tell
        // it from success.
        completion(error.value_or(Error(std::string(auth::kErrorDomain), static_cast<std::int64_t>(auth::ErrorCode::AuthenticationFailed))));
    }, queue_);
}

}  // namespace outside::keyminder
