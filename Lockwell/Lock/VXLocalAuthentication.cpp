#include "Lockwell/Lock/VXLocalAuthentication.h"

#include <memory>

#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/Support/KRTAuthenticationPolicy.h"

namespace {

using namespace outside::auth;

// This platform's local authentication service evaluates one policy, owner authentication by
// the user's password (no biometry, no paired watch), and has no prompt of its own: the prompt
// is the service's sheet in the caller's window, so the evaluation runs on the main queue and
// the caller names the window (`presenter`). A reason is the options form's localized reason.
void evaluate(const outside::Value::Dictionary& options, VXLocalAuthentication::Presenter presenter, VXLocalAuthentication::Completion completion) {
    outside::dispatch::Queue::main()->async([options, presenter = std::move(presenter), completion = std::move(completion)]() mutable {
        auto context = LocalAuthenticator::makeDefault();
        const unsigned policy = KRTAuthenticationPolicyForPasswordManager(
            context ? context->availableMechanisms(MechanismPassword | MechanismBiometry | MechanismWatch) : 0);
        // Whether the policy can be evaluated: owner authentication, the one policy here.
        outside::Error whyNot;
        if (context && !context->canEvaluateOwnerAuthentication(&whyNot) &&
            whyNot.is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::PasscodeNotSet))) {
            // No password on this account: nothing to prove.
            if (completion) completion(std::nullopt);
            return;
        }
        if (!presenter) {
            // Nowhere to ask: refused rather than left waiting.
            if (completion)
                completion(outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::SystemError),
                                                           "No window to show the authentication prompt in."));
            return;
        }
        auto sheet = AuthenticationSheetController::make(policy);
        auto text = [&options](const char* key) {
            auto found = options.find(key);
            const std::string* value = found == options.end() ? nullptr : found->second.asString();
            return value ? *value : std::string();
        };
        sheet->message = text(VXLocalAuthentication::kOptionLocalizedReason);
        sheet->title = text(VXLocalAuthentication::kOptionLocalizedTitle);
        // The prompt names the app it asks for by its bundle, where its icon lives.
        sheet->callerIconPath = text(VXLocalAuthentication::kOptionCallerBundlePath);
        // The sheet's completion comes once; the sheet is held until then.
        sheet->authenticate(std::move(presenter), [sheet, completion](std::optional<std::int64_t>, std::optional<outside::Error> error) {
            if (completion) completion(std::move(error));
        });
    });
}

}  // namespace

void VXLocalAuthentication::vx_authenticate(const std::optional<std::string>& reason, Presenter presenter, Completion completion) {
    outside::Value::Dictionary options;
    if (reason) options.emplace(kOptionLocalizedReason, outside::Value(*reason));
    evaluate(options, std::move(presenter), std::move(completion));
}

void VXLocalAuthentication::vx_authenticate(const outside::Value::Dictionary& options, Presenter presenter, Completion completion) {
    evaluate(options, std::move(presenter), std::move(completion));
}

void VXLocalAuthentication::authenticateUser(const NumberedOptions& numbered, Presenter presenter, Completion completion) {
    outside::Value::Dictionary options;
    const std::pair<int, const char*> names[] = {{kNumberedOptionLocalizedReason, kOptionLocalizedReason},
                                                 {kNumberedOptionCallerName, kOptionLocalizedTitle},
                                                 {kNumberedOptionCallerBundlePath, kOptionCallerBundlePath}};
    for (const auto& [number, name] : names) {
        if (auto found = numbered.find(number); found != numbered.end()) options.emplace(name, outside::Value(found->second));
    }
    evaluate(options, std::move(presenter), std::move(completion));
}
