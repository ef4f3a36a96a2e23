#include "Lockwell/Lock/VXLocalAuthentication.h"

#include <memory>

#include "Keystile/RequestPanes/HZLocalAuthenticationSheetView.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/Support/KRTAuthenticationPolicy.h"
#include "Outside/UI/ViewController.h"
#include "Outside/UI/WindowStyle.h"

namespace {

using namespace outside::auth;

outside::Error noPromptError() {
    return outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(ErrorCode::SystemError),
                                           "No window to show the authentication prompt in.");
}

// The service's own prompt: a window of its own, floating over the app, that shows the sheet
// while it asks and closes when it is done. None without a window server.
VXLocalAuthentication::Presenter promptWindow(const std::string& title) {
    auto server = outside::ui::WindowServer::shared();
    outside::ui::WindowStyle style;
    style.styleMask = outside::ui::WindowStyle::titled;
    style.level = outside::ui::WindowStyle::Level::floating;
    auto window = server ? server->makeWindow(style, title) : nullptr;
    if (!window) return nullptr;
    return [window](std::shared_ptr<AuthenticationSheetController> sheet) {
        if (!sheet) {
            window->close();
            return;
        }
        window->setContentViewController(outside::ui::Element(HZLocalAuthenticationSheetView{std::move(sheet)}));
        window->center();
        window->makeKeyAndOrderFront();
    };
}

std::string text(const outside::Value::Dictionary& options, const char* key) {
    auto found = options.find(key);
    const std::string* value = found == options.end() ? nullptr : found->second.asString();
    return value ? *value : std::string();
}

// This platform's local authentication service evaluates one policy, owner authentication by
// the user's password (no biometry, no paired watch): whether the context can evaluate the
// policy the password manager computes is whether it can evaluate owner authentication. Its
// prompt is a sheet that a window shows, so the evaluation itself runs on the main queue; a
// reason is the options form's localized reason. `presenter` null: the service's own window.
void evaluate(outside::Value::Dictionary options, std::optional<VXLocalAuthentication::Presenter> presenter,
              VXLocalAuthentication::Completion completion) {
    outside::dispatch::Queue::global()->async([options = std::move(options), presenter = std::move(presenter),
                                               completion = std::move(completion)]() mutable {
        auto context = std::shared_ptr<LocalAuthenticator>(LocalAuthenticator::makeDefault());
        const unsigned policy = KRTAuthenticationPolicyForPasswordManager(
            context ? context->availableMechanisms(MechanismPassword | MechanismBiometry | MechanismWatch) : 0);
        outside::Error whyNot;
        const bool noPassword = context && !context->canEvaluateOwnerAuthentication(&whyNot) &&
                                whyNot.is(kErrorDomain, static_cast<std::int64_t>(ErrorCode::PasscodeNotSet));
        outside::dispatch::Queue::main()->async([context, policy, noPassword, options = std::move(options), presenter = std::move(presenter),
                                                 completion = std::move(completion)]() mutable {
            if (noPassword) {
                // No password on this account: nothing to prove.
                if (completion) completion(std::nullopt);
                return;
            }
            VXLocalAuthentication::Presenter shows =
                presenter ? std::move(*presenter) : promptWindow(text(options, VXLocalAuthentication::kOptionLocalizedTitle));
            if (!shows) {
                // Nowhere to ask: refused rather than left waiting.
                if (completion) completion(noPromptError());
                return;
            }
            auto sheet = AuthenticationSheetController::make(policy);
            sheet->message = text(options, VXLocalAuthentication::kOptionLocalizedReason);
            sheet->title = text(options, VXLocalAuthentication::kOptionLocalizedTitle);
            // The prompt names the app it asks for by its bundle, where its icon lives.
            sheet->callerIconPath = text(options, VXLocalAuthentication::kOptionCallerBundlePath);
            // The sheet's completion comes once; the sheet and the context are held until then.
            sheet->authenticate(std::move(shows), [sheet, context, completion](std::optional<std::int64_t>, std::optional<outside::Error> error) {
                if (completion) completion(std::move(error));
            });
        });
    });
}

outside::Value::Dictionary reasonOptions(const std::optional<std::string>& reason) {
    outside::Value::Dictionary options;
    if (reason) options.emplace(VXLocalAuthentication::kOptionLocalizedReason, outside::Value(*reason));
    return options;
}

}  // namespace

void VXLocalAuthentication::vx_authenticate(const std::optional<std::string>& reason, Completion completion) {
    evaluate(reasonOptions(reason), std::nullopt, std::move(completion));
}

void VXLocalAuthentication::vx_authenticate(const outside::Value::Dictionary& options, Completion completion) {
    evaluate(options, std::nullopt, std::move(completion));
}

void VXLocalAuthentication::vx_authenticate(const std::optional<std::string>& reason, Presenter presenter, Completion completion) {
    evaluate(reasonOptions(reason), std::move(presenter), std::move(completion));
}

void VXLocalAuthentication::vx_authenticate(const outside::Value::Dictionary& options, Presenter presenter, Completion completion) {
    evaluate(std::move(options), std::move(presenter), std::move(completion));
}

void VXLocalAuthentication::authenticateUser(const NumberedOptions& numbered, Presenter presenter, Completion completion) {
    outside::Value::Dictionary options;
    const std::pair<int, const char*> names[] = {{kNumberedOptionLocalizedReason, kOptionLocalizedReason},
                                                 {kNumberedOptionCallerName, kOptionLocalizedTitle},
                                                 {kNumberedOptionCallerBundlePath, kOptionCallerBundlePath}};
    for (const auto& [number, name] : names) {
        if (auto found = numbered.find(number); found != numbered.end()) options.emplace(name, outside::Value(found->second));
    }
    evaluate(std::move(options), std::move(presenter), std::move(completion));
}
