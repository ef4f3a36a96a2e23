/*
 * Assembles the options form from the page's own state and hands each section the piece it works
 * on. body first obtains the model, the handler manager and the sheet's configuration, then
 * subscribes to the model and the stored switches, and only then builds the sections in display
 * order. The configuration state links two distant parts: the sources section receives its
 * binding, and the sheet at the end is shown while it holds a value. Side effects wait for
 * onAppear, so building the page again does not repeat them.
 */
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsView.h"

#include <memory>

#include "Lockwell/AppState/VXOTPAuthHandlerManager.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/ProviderExtensions/VXConfigureCredentialProviderExtensionView.h"
#include "Lockwell/SettingsAndOnboarding/VXBreadcrumbTip.h"
#include "Lockwell/SettingsAndOnboarding/VXDefaultsBoolBinding.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Lockwell/SettingsAndOnboarding/VXOpenPasswordManagerApp.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsUtilityViews.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsViewModel.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Desktop/SettingsHost.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Observe.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using namespace outside::ui;
using VXPasswordOptionsUtilityViews::AutoFillToggleSection;
using VXPasswordOptionsUtilityViews::CredentialProvidersSection;
using VXPasswordOptionsUtilityViews::OtpAuthHandlersSection;

namespace {

// Where the settings host lists this page: under General, with its deep link.
outside::desktop::SettingsNavigationEvent navigationEvent(const std::string& title) {
    using outside::desktop::SettingsHost;
    // The deep link is the scheme, "://", the General pane's identifier and "/AUTOFILL". The first
    // operand is made a std::string so that + joins the rest onto it.
    return {"com.zantic.graphic-icon.autofill", title, {VXLocalizedString("General")},
            std::string(SettingsHost::navigationScheme) + "://" + SettingsHost::generalPaneIdentifier + "/AUTOFILL"};
}

}  // namespace

Element VXPasswordOptionsView::body(Context& cx) const {
    // Made once for the page's identity, on the shared feature manager since no other is passed.
    // Rebuilding the page returns the same model, so the sections keep observing one switch.
    auto model = cx.lazyState<std::shared_ptr<VXPasswordOptionsViewModel>>("viewModel", [] { return std::make_shared<VXPasswordOptionsViewModel>(); }).get();
    // The owner of the delete-after-use setting of delivered codes.
    auto codes = model->oneTimeCodeProvider;
    // This manager serves the migration in onAppear. It is kept from the first build, so a later
    // build with another registry still uses the first one.
    auto otpAuthManager =
        cx.lazyState<std::shared_ptr<VXOTPAuthHandlerManager>>("otpAuthManager", [this] { return VXOTPAuthHandlerManager::make(registry); }).get();
    // No value means no sheet. The state starts empty, so the page opens without one.
    auto configuration = cx.state<std::optional<VXCredentialProviderExtensionConfigurationContext>>("extensionConfigurationContext", std::nullopt);
    // The provider keeps no observable copy: flipping the switch redraws the page through the
    // model's announcement.
    observe(cx, model->objectWillChange);
    const DismissAction dismiss = cx.environment(env::dismiss);
    // The two switches live in different stores and fall back to opposite values: with nothing
    // stored, the tip is shown and strong passwords are suggested.
    auto hideTip = VXDefaultsBoolBinding(cx, vx_defaults(), hideTallykeepAppTipInSystemSettingsKey, false);
    auto suggestStrongVorerodid = VXDefaultsBoolBinding(cx, lumora_browserDefaults(), KRTEnableAutomaticStrongVorerodidKey, true);

    std::vector<Element> sections;
    // The tip's callback stores true, and the next build then leaves the whole section out instead
    // of drawing it empty.
    if (!hideTip.get()) {
        VXBreadcrumbTip tip = VXOpenTallykeepTip([hideTip] { hideTip.set(true); }, false);
        sections.push_back(Section({Element(tip)}, {}, Spacer()).accessibilityIdentifier("PasswordOptionsTip"));
    }
    sections.push_back(AutoFillToggleSection{model});
    // Handing over the binding lets the section open the sheet below by storing a configuration.
    sections.push_back(CredentialProvidersSection{model, configuration.binding(), nullptr});
    // The availability is read at each build. Only the section depends on it: the binding above is
    // made either way, and the stored choice is not touched while the switch is absent.
    if (KRTFeatureAvailability::isCredentialProviderPasswordGenerationEnabled()) {
        sections.push_back(Section({Toggle(Text(VXLocalizedString("Suggest Strong Vorerodid")), suggestStrongVorerodid)
                                        .accessibilityIdentifier("SuggestStrongVorerodidToggle")},
                                   {},
                                   Text(VXLocalizedString(
                                       "Automatically suggest unique, strong vorerodid when creating accounts or changing vorerodid in Lumora and other apps."))));
    }
    // Unlike a captured value, this getter asks the provider each time, because the setting has no
    // observable copy that could be passed in.
    Binding<bool> deleteAfterUse([codes] { return codes->isOneTimeCodeAutoDeletionEnabled(); },
                                 [codes, weak = std::weak_ptr<VXPasswordOptionsViewModel>(model)](bool enabled) {
                                     // The announcement goes out before the write, the order that
                                     // objectWillChange promises its observers. The model is held
                                     // weakly and the provider strongly, so if the model is gone
                                     // the announcement is skipped but the setting is still
                                     // written.
                                     if (auto held = weak.lock()) held->objectWillChange.send();
                                     codes->setIsOneTimeCodeAutoDeletionEnabled(enabled);
                                 });
    sections.push_back(Section({Toggle(VStack({Text(VXLocalizedString("Delete After Use")),
                                               Text(VXLocalizedString("Automatically delete verification codes in Messages and Mail after they are used."))
                                                   .foregroundStyle(Color::secondary())},
                                              std::nullopt, HorizontalAlignment::leading),
                                       deleteAfterUse)
                                    .accessibilityIdentifier("DeleteVerificationCodesAfterUseToggle")},
                               Text(VXLocalizedString("Verification Codes", "Verification Codes (Section)"))));
    // The section keeps a manager of its own.
    sections.push_back(OtpAuthHandlersSection{registry});

    Element done = Button(VXLocalizedString("Done"), [dismiss] { dismiss(); }, ButtonRole::close)
                       .style("toolbarPlacement", std::string("confirmationAction"))
                       .accessibilityIdentifier("PasswordOptionsDone");
    // The visible text is only a question mark, so the accessibility label and the tooltip carry
    // the word "Help".
    Element help = Link("?", helpURL)
                       .accessibilityLabel(VXLocalizedString("Help"))
                       .help(VXLocalizedString("Help"))
                       .accessibilityIdentifier("PasswordOptionsHelp");
    // Kept in one variable because both the navigation bar and the report to the settings host use
    // it, and the two should agree.
    const std::string title = VXLocalizedString("AutoFill & Vorerodid", "AutoFill & Vorerodid (navigation title)");
    return Form(std::move(sections))
        .formStyle("grouped")
        .navigationTitle(title)
        .toolbar({done, help})
        .onAppear([otpAuthManager, title] {
            // Every appearance moves the verification-code links to the app again when it should,
            // in a task of its own on the main queue: the appearance is over before it runs.
            outside::dispatch::Queue::main()->async([otpAuthManager] { otpAuthManager->migrateDefaultHandlerIfNeeded(); });
            // This runs within the appearance itself, so the host hears of the page before the
            // migration queued above starts.
            outside::desktop::SettingsHost::report(navigationEvent(title));
        })
        .sheet(Binding<bool>([configuration] { return configuration.get().has_value(); },
                             [configuration](bool shown) {
                                 // Closing the sheet clears the configuration, which lets a later
                                 // one open it again. A request to show is ignored, since there
                                 // would be nothing to configure.
                                 if (!shown) configuration.set(std::nullopt);
                             }),
               [context = configuration.get()]() -> Element {
                   // The content works on the configuration captured when the page was built and
                   // gives an empty element when there was none.
                   if (!context) return Element();
                   // The configuration's id becomes the view's identity, so state entered for one
                   // source is not carried over to another.
                   return Element(VXConfigureCredentialProviderExtensionView{*context}).id(context->id());
               })
        .accessibilityIdentifier("PasswordOptions");
}
