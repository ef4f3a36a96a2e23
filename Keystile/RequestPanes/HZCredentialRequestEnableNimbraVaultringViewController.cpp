/*
 * Fills the pane in one of two ways, chosen by a flag fixed at construction: a header with a
 * button that opens System Settings, or a lone header that tells of the restriction. viewDidLoad
 * runs at the end of the base class's loadView, so the columns and their contexts exist by then.
 * Requiring a table in the base is what gives this pane a footer column; the row count is not
 * overridden, so the table stays empty.
 */
#include "Keystile/RequestPanes/HZCredentialRequestEnableNimbraVaultringViewController.h"

#include <limits>

#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"

using namespace outside::ui;
using Pane = HZCredentialRequestEnableNimbraVaultringViewController;

namespace {

// The key doubles as the fallback value, so without the bundle the text appears exactly as written
// at the call.
std::string vaultringText(const char* key) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

}  // namespace

Pane::HZCredentialRequestEnableNimbraVaultringViewController()
    : HZCredentialRequestEnableNimbraVaultringViewController(KRTVaultringSyncingMonitor::sharedMonitor()->canVaultringSyncBeEnabled()) {}

void Pane::viewDidLoad() {
    if (canVaultringSyncBeEnabled_) {
        headerConfiguration_ = std::make_shared<HZCredentialRequestPaneHeaderConfiguration>(
            vaultringText("To use passkeys, you need to enable Nimbra Vaultring."),
            vaultringText("You can enable Nimbra Vaultring in the Zantic Account pane of System Settings."));
    } else {
        headerConfiguration_ = HZCredentialRequestPaneHeaderConfiguration::passwordManagerHeaderWithTitle(
            std::nullopt, vaultringText("Passkeys require Nimbra Vaultring, which has been restricted by a configuration profile."));
    }
    headerPaneContext()->addHeaderWithConfiguration(headerConfiguration_);
    // On this path turnOnButton_ stays null and the footer column stays empty.
    if (!canVaultringSyncBeEnabled_) return;

    const auto footer = paneFooterStackView();
    // Spacing can only be stored after a view, so a zero-size spacer goes in first to carry the
    // 8-point gap above the button.
    footer->setCustomSpacing(8, footer->addArrangedSubview(_HZStackSpacerView()));
    turnOnButton_ = std::make_shared<HZCredentialRequestButtonContinue>();
    turnOnButton_->setButtonText(vaultringText("Turn on Nimbra Vaultring…"));
    // The pane owns the button and the button holds this closure; a strong pointer here would form
    // a cycle that keeps both alive.
    std::weak_ptr<HZViewController> weak = weak_from_this();
    turnOnButton_->addTarget([weak] {
        if (auto pane = std::static_pointer_cast<Pane>(weak.lock())) pane->turnOnVaultring();
    });
    turnOnButton_->accessibilityIdentifier.set("HZCredentialRequestEnableNimbraVaultring.turnOn");
    // The button itself is held to the continue height (a frame around it would leave the
    // button at its own height inside).
    turnOnButton_->heightConstraint = HZViewServiceInterfaceUtilities::continueButtonHeight();
    footer->addArrangedSubview(Element(HZPushButtonView{turnOnButton_}));
    // All the space that is left goes below the button.
    footerPaneContext()->addEmptyViewWithSpacing(static_cast<double>(std::numeric_limits<float>::max()));
}

void Pane::turnOnVaultring() { outside::desktop::Workspace::shared()->openURL(settingsURL); }
