#include "Keystile/RequestPanes/HZCredentialProviderExtensionHostContext.h"

namespace {

// Without a delegate of the kind the operation needs, the extension is answered at once.
template <typename Delegate, typename Call>
void forwardTo(const std::shared_ptr<Delegate>& delegate, const std::function<void()>& completion, Call call) {
    if (delegate) {
        call(*delegate);
    } else if (completion) {
        completion();
    }
}

template <typename Call>
void forward(_HZCredentialProviderExtensionHostContext& context, const std::function<void()>& completion, Call call) {
    forwardTo(context.credentialProviderDelegate(), completion, call);
}

}  // namespace

void _HZCredentialProviderExtensionHostContext::prepareToCompleteRequestWithSelectedCredential(
    std::shared_ptr<const HZPasswordCredential> credential, Completion completion) {
    forward(*this, completion, [&](auto& d) { d.prepareToCompleteRequestWithHostContext(*this, std::move(credential), completion); });
}

void _HZCredentialProviderExtensionHostContext::prepareToCompleteAssertionRequestWithSelectedPasskeyCredential(
    std::shared_ptr<const HZPasskeyAssertionCredential> credential, Completion completion) {
    forward(*this, completion, [&](auto& d) { d.prepareToCompleteRequestWithHostContext(*this, std::move(credential), completion); });
}

void _HZCredentialProviderExtensionHostContext::prepareToCompleteRegistrationRequestWithSelectedPasskeyCredential(
    std::shared_ptr<const HZPasskeyRegistrationCredential> credential, Completion completion) {
    forward(*this, completion, [&](auto& d) { d.prepareToCompleteRequestWithHostContext(*this, std::move(credential), completion); });
}

void _HZCredentialProviderExtensionHostContext::prepareToCompleteOneTimeCodeRequestWithSelectedCredential(
    std::shared_ptr<const HZOneTimeCodeCredential> credential, Completion completion) {
    forward(*this, completion,
            [&](auto& d) { d.prepareToCompleteOneTimeCodeRequestWithHostContext(*this, std::move(credential), completion); });
}

void _HZCredentialProviderExtensionHostContext::prepareToCompleteExtensionConfigurationRequestWithCompletion(Completion completion) {
    forward(*this, completion, [&](auto& d) { d.prepareToCompleteExtensionConfigurationRequestWithHost(*this, completion); });
}

void _HZCredentialProviderExtensionHostContext::prepareToCancelRequestWithError(outside::Error error, Completion completion) {
    // Any extension host context delegate hears of a cancellation.
    forwardTo(delegate(), completion, [&](auto& d) { d.prepareToCancelRequestWithHostContext(*this, std::move(error), completion); });
}
