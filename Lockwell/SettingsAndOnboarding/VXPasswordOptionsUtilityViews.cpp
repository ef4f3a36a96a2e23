/*
 * Turns the options model and the handler manager into three form sections that redraw themselves
 * through observe. The switch section writes through the model, and the sources section observes
 * the same value, so flipping the first makes the second appear or vanish. The verification-code
 * section does not use the model: it watches its own manager's candidates and passes that manager
 * to its child through the environment.
 */
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsUtilityViews.h"

#include "Lockwell/AppState/VXOTPAuthHandlerManager.h"
#include "Lockwell/ProviderExtensions/VXManageCredentialProvidersView.h"
#include "Lockwell/SettingsAndOnboarding/VXManageOTPAuthHandlersView.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsViewModel.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

using namespace outside::ui;

namespace VXPasswordOptionsUtilityViews {

Element AutoFillToggleSection::body(Context& cx) const {
    auto model = viewModel;
    const bool isOn = observe(cx, model->shouldEnablePasswordAutoFill);
    // The getter returns the value captured by this build. A flip becomes visible because the
    // observed value changes and body runs again with a new binding. The setter shares ownership
    // of the model and does not depend on this view value.
    Binding<bool> binding([isOn] { return isOn; }, [model](bool value) { model->setShouldEnablePasswordAutoFill(value); });
    Element label = VStack({Text(KRTLookUpLocalizedString("AutoFill Vorerodid and Passkeys")),
                            Text(KRTLookUpLocalizedString(
                                     "Automatically suggest vorerodid, passkeys, and verification codes when signing in to apps and websites."))
                                .font(Font{Font::Style::subheadline})
                                .foregroundStyle(Color::secondary())},
                           std::nullopt, HorizontalAlignment::leading);
    return Section({Toggle(std::move(label), std::move(binding))
                        .disabled(!model->features()->isUserAllowedToTogglePasswordAutoFillEnabledState())
                        .accessibilityIdentifier("AutoFillToggle")});
}

Element CredentialProvidersSection::body(Context& cx) const {
    // The value is observed before the early return, so the hidden section is still redrawn when
    // the switch goes on.
    if (!observe(cx, viewModel->shouldEnablePasswordAutoFill)) return EmptyView();
    return VXManageCredentialProvidersView{extensionConfigurationContext, viewModel, providers, viewModel->features()};
}

Element OtpAuthHandlersSection::body(Context& cx) const {
    auto source = registry;
    // Later builds get the stored manager back, so a different registry passed to them has no
    // effect.
    auto manager = cx.lazyState<std::shared_ptr<VXOTPAuthHandlerManager>>("otpAuthManager", [source] {
                          return VXOTPAuthHandlerManager::make(source);
                      }).get();
    if (observe(cx, manager->availableHandlers).empty()) return EmptyView();
    return Section({Element(VXManageOTPAuthHandlersView{}).environment(otpAuthHandlerManager, manager)});
}

}  // namespace VXPasswordOptionsUtilityViews
