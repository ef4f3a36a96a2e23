/*
 * Draws the library's sign-in button inside a view and runs one authorization for each press. The
 * first evaluation makes a coordinator, kept in the view's state, which builds the control and
 * serves as the authorization controller's delegate and window source. Later evaluations refresh
 * the window it remembers. A press goes from the control's action to a new request, through
 * onRequest to a new controller, and its outcome comes back through the delegate methods to
 * onCompletion.
 */
#include "KeystileViews/SignInWithZanticButton.h"

#include <array>

#include "Keystile/Authorization/HZAuthorizationController.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDButton.h"
#include "KeystileViews/PresentationAnchor.h"

using namespace outside::ui;

namespace {

const EnvironmentKey<SignInWithZanticButton::Style> SignInWithZanticButtonStyleKey{"signInWithZanticButtonStyle",
                                                                                   SignInWithZanticButton::Style::black};

// The library button's style for each style's storage value.
constexpr std::array<std::int64_t, 3> platformStyles{2, 0, 1};

// The hosted button's delegate and anchor. Its configuration is the one it was made with.
class Coordinator final : public HZAuthorizationControllerDelegate,
                          public HZAuthorizationControllerPresentationContextProviding,
                          public std::enable_shared_from_this<Coordinator> {
public:
    Coordinator(SignInWithZanticButton::Configuration config, EnvironmentValues controlEnvironment)
        : config_(std::move(config)), controlEnvironment_(std::move(controlEnvironment)) {}

    // Must be called on a coordinator already owned by a shared_ptr, because weak_from_this is
    // empty before that. The style's storage value indexes platformStyles: white is 1 and gives 0,
    // black is 0 and gives 2; a value above 2 makes at() throw.
    void makeControl(SignInWithZanticButton::Style style) {
        button_ = HZAuthorizationZanticIDButton::buttonWithType(config_.type, platformStyles.at(static_cast<std::size_t>(style.type)));
        // The coordinator owns the button and the button owns this action, so a strong reference
        // here would keep both alive for good.
        std::weak_ptr<Coordinator> weak = weak_from_this();
        button_->action = [weak] {
            if (auto self = weak.lock()) self->buttonPressed();
        };
    }
    // The window the control was last seen in; a control in no window leaves it as it was.
    void updateControl(const EnvironmentValues& environment) {
        controlEnvironment_ = environment;
        if (auto window = hz_currentPresentationAnchor(environment)) presentationAnchor_ = std::move(window);
    }
    const std::shared_ptr<HZAuthorizationZanticIDButton>& button() const { return button_; }

    void buttonPressed() {
        auto request = HZAuthorizationZanticIDProvider().createRequest();
        // onRequest gets the same object the controller performs, so what it sets is in place
        // before the start.
        if (config_.onRequest) config_.onRequest(request);
        auto controller = HZAuthorizationController::make({request});
        controller->setDelegate(shared_from_this());
        controller->setPresentationContextProvider(shared_from_this());
        controller->performRequests();
    }

    JWXPresentationAnchorRef presentationAnchorForAuthorizationController(HZAuthorizationController&) override {
        // Until the control has been seen in a window there is no stored anchor, and the last
        // environment is asked instead; that answer can still be null.
        return presentationAnchor_ ? presentationAnchor_ : hz_currentPresentationAnchor(controlEnvironment_);
    }
    void authorizationControllerDidCompleteWithAuthorization(HZAuthorizationController&,
                                                             const std::shared_ptr<HZAuthorization>& authorization) override {
        if (config_.onCompletion) config_.onCompletion(authorization);
    }
    void authorizationControllerDidCompleteWithError(HZAuthorizationController&, const outside::Error& error) override {
        if (config_.onCompletion) config_.onCompletion(error);
    }

private:
    SignInWithZanticButton::Configuration config_;
    EnvironmentValues controlEnvironment_;  // where the control lives now
    JWXPresentationAnchorRef presentationAnchor_;
    std::shared_ptr<HZAuthorizationZanticIDButton> button_;
};

// The host of the library's control: makes the coordinator and the control once (for the
// hosted control's life) and updates the control on every evaluation.
struct ViewRepresentable {
    SignInWithZanticButton::Configuration config;

    Element body(Context& cx) const {
        const SignInWithZanticButton::Style style = cx.environment(SignInWithZanticButtonStyleKey);
        auto coordinator = cx.lazyState<std::shared_ptr<Coordinator>>("coordinator", [&] {
            auto made = std::make_shared<Coordinator>(config, cx.environmentValues());
            made->makeControl(style);
            return made;
        });
        // Runs on the first evaluation too, so a window is looked up before the control is handed
        // out.
        coordinator.get()->updateControl(cx.environmentValues());
        return HZAuthorizationZanticIDButtonView{coordinator.get()->button()};
    }
};

}  // namespace

SignInWithZanticButton::SignInWithZanticButton(Label label, OnRequest onRequest, OnCompletion onCompletion)
    : configuration{static_cast<std::int64_t>(label.type), std::move(onRequest), std::move(onCompletion)} {}

Element SignInWithZanticButton::body(Context&) const { return ViewRepresentable{configuration}; }

Element signInWithZanticButtonStyle(Element view, SignInWithZanticButton::Style style) {
    return std::move(view).environment(SignInWithZanticButtonStyleKey, style);
}
