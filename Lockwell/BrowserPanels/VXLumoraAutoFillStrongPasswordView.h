// The panel the browser shows when it suggests a strong password or explains a related state:
// a header (icon, optional badge, title, body), optionally a picker of the credential provider
// to save in, a row of buttons and optionally a close button in the top trailing corner. The
// view decides only its content and layout; every press reports one
// VXLumoraAutoFillStrongPasswordViewAction to the host's action block, and the host acts.
//
// Main queue only, like every view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZTarnIcon.h"
#include "Lockwell/BrowserPanels/VXTarnHeaderContentView.h"
#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Lockwell/ProviderExtensions/VXCredentialProviderPickerView.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

// What a press asks the host to do. The view never reports 3; the hosts give it a meaning.
enum VXLumoraAutoFillStrongPasswordViewAction : std::int64_t {
    VXLumoraAutoFillStrongPasswordViewActionClose = 0,
    VXLumoraAutoFillStrongPasswordViewActionNotNow = 1,
    VXLumoraAutoFillStrongPasswordViewActionViewInTallykeepApp = 2,
    VXLumoraAutoFillStrongPasswordViewActionUseTallykeepApp = 4,
    VXLumoraAutoFillStrongPasswordViewActionTurnOnNimbraVaultringSyncing = 5,
    VXLumoraAutoFillStrongPasswordViewActionContinue = 6,
    VXLumoraAutoFillStrongPasswordViewActionLearnMore = 7,
};

struct VXLumoraAutoFillStrongPasswordViewConfiguration {
    enum class Placement { default_, completionList, formSheet, outOfProcessKeyboard };
    enum class Button { notNow, continue_, viewInTallykeepApp, useTallykeepApp, turnOnNimbraVaultringSyncing, learnMore };

    // What a button shows and reports.
    struct ButtonConfiguration {
        std::string title;
        bool prominent = false;
        VXLumoraAutoFillStrongPasswordViewAction action = VXLumoraAutoFillStrongPasswordViewActionNotNow;
        // Prominent buttons carry the default-action (Return) shortcut.
        bool hasDefaultActionShortcut = false;
        std::optional<std::string> accessibilityIdentifier;
    };
    static ButtonConfiguration configurationForButton(Button button);

    // The panel's width rule: a minimum and a maximum (none: no limit).
    struct WidthRule {
        std::optional<double> minWidth;
        std::optional<double> maxWidth;
        bool operator==(const WidthRule&) const = default;
    };
    static WidthRule widthRuleForPlacement(Placement placement);

    std::optional<std::string> titleString;
    std::optional<std::string> bodyString;
    std::vector<HZCredentialProvider> credentialProviders;
    VXCredentialProviderPickerView::Mode credentialProviderPickerMode = VXCredentialProviderPickerView::Mode::saveInProvider;
    std::vector<Button> buttons;
    Placement placement = Placement::default_;
    bool showsCloseButton = false;

    bool operator==(const VXLumoraAutoFillStrongPasswordViewConfiguration&) const = default;
};

// The host's source of the configuration; a change of it redraws the panel.
class VXLumoraAutoFillStrongPasswordViewConfigurationProvider {
public:
    // By default `configuration` notifies only of a changed value; a provider that tells of
    // every rebuild passes Notify::always.
    explicit VXLumoraAutoFillStrongPasswordViewConfigurationProvider(outside::Notify configurationNotify = outside::Notify::onChange)
        : configuration(configurationNotify) {}

    outside::Observable<VXLumoraAutoFillStrongPasswordViewConfiguration> configuration;
    outside::Observable<std::optional<HZTarnIcon>> headerIcon;
    outside::Observable<std::optional<VXTarnBadge>> headerBadge;
};

struct VXLumoraAutoFillStrongPasswordView {
    std::function<void(VXLumoraAutoFillStrongPasswordViewAction)> actionBlock;
    std::shared_ptr<VXLumoraAutoFillStrongPasswordViewConfigurationProvider> configurationProvider;
    outside::ui::Binding<HZCredentialProvider> selectedProvider;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
