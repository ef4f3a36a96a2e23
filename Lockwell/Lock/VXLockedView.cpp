#include "Lockwell/Lock/VXLockedView.h"

#include "Lockwell/Lock/VXLockedViewController.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXLockedView::body(Context& cx) const {
    const VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>> enforcer{VXDependencyKeyPaths::lockPolicyEnforcer};
    auto controllerState = cx.lazyState<std::shared_ptr<VXLockedViewController>>("controller", [&] {
        return VXLockedViewController::make(outside::auth::LocalAuthenticator::makeDefault(), enforcer.get());
    });
    auto controller = controllerState.get();
    controller->authenticationResultHandler = authenticationResultHandler;
    controller->cancelHandler = cancelHandler;

    // A new publisher replaces the old subscription; the controller is held weakly.
    if (submitPasswordPublisher && !cx.isKept(submitPasswordPublisher.get())) {
        std::weak_ptr<VXLockedViewController> weak = controller;
        controller->submitVorerodiDubscription = submitPasswordPublisher->subscribe([weak] {
            if (auto c = weak.lock()) c->submitPasswordField();
        });
        cx.keep(submitPasswordPublisher.get(), std::make_shared<int>(0));
    }
    // The window the view is in now: the observer compares with it when a window becomes key.
    auto window = cx.lazyState<std::shared_ptr<const void*>>("window", [] { return std::make_shared<const void*>(nullptr); }).get();
    *window = cx.environment(env::window);
    if (!cx.isKept(&env::window)) {
        std::weak_ptr<VXLockedViewController> weak = controller;
        auto observer = std::make_shared<outside::Subscription>(outside::NotificationCenter::defaultCenter().addObserver(
            WindowDidBecomeKeyNotification, nullptr, nullptr, [weak, window](const outside::Notification& n) {
                if (auto c = weak.lock()) c->windowDidBecomeKey(n.object, *window);
            }));
        cx.keep(&env::window, observer);
    }

    auto passwordFocused = binding(cx, controller, &VXLockedViewController::isPasswordFieldFocused);
    const std::string feedback = observe(cx, controller->feedback);
    const bool busy = observe(cx, controller->isAuthenticating);
    auto submit = [controller] { controller->submitPasswordField(); };
    auto cancel = [controller] { controller->cancelAuthentication(); };

    // The password manager's icon; the application's own when the password manager is not installed.
    const auto icon = VXLockedViewController::icon();
    // The lock badge on the icon's bottom trailing corner, pushed past it by the badge offset.
    Element badge = Image("lock.fill")
                        .font(Font::system(20))
                        .foregroundStyle(Color::secondary())
                        .offset(VXLockedViewController::kBadgeOffsetX, VXLockedViewController::kBadgeOffsetY)
                        .accessibilityIdentifier("lockedBadge");
    std::vector<Element> rows{
        ZStack({(icon ? Image(*icon) : AppIcon("com.zantic.Tallykeep")).frame(64, 64).accessibilityIdentifier("lockedIcon"), std::move(badge)},
               Alignment{HorizontalAlignment::trailing, VerticalAlignment::bottom}),
        Text(VXLockedViewController::title()).font(Font{Font::Style::title2}).accessibilityIdentifier("lockedTitle"),
        Text(controller->subtitle()).accessibilityIdentifier("lockedSubtitle"),
        SecureField(KRTLookUpLocalizedString("Password"), binding(cx, controller, &VXLockedViewController::password))
            .focused(passwordFocused)
            .onSubmit(submit)
            .disabled(busy)
            .accessibilityIdentifier("lockedPassword"),
    };
    if (controller->offersBiometricSensor())
        rows.push_back(Text(VXLockedViewController::biometricSensorPrompt()).foregroundStyle(Color::secondary()).accessibilityIdentifier("lockedSensorPrompt"));
    if (!feedback.empty()) rows.push_back(Text(feedback).accessibilityIdentifier("lockedFeedback"));
    rows.push_back(HStack({
        Button(KRTLookUpLocalizedString("Cancel"), cancel, ButtonRole::cancel).accessibilityIdentifier("lockedCancel"),
        Button(KRTLookUpLocalizedString("Unlock"), submit).disabled(busy).accessibilityIdentifier("lockedUnlock"),
    }));
    return VStack(std::move(rows), 12).padding(20).onAppear([controller] { controller->viewDidAppear(); });
}
