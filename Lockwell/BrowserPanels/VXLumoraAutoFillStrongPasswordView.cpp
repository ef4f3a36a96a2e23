/*
 * Draws the strong password panel from what its configuration provider currently holds: a header,
 * a provider picker when there are providers to list, the buttons, and a close button when asked
 * for. The two static functions turn a button or a placement into plain values, which the bodies
 * then apply. One action block is handed down from the panel through the button list to each
 * button and to the close button, so a press travels back as a bare action value and nothing here
 * acts on it.
 */
#include "Lockwell/BrowserPanels/VXLumoraAutoFillStrongPasswordView.h"

#include <algorithm>

#include "Lockwell/SharedComponents/VXEqualWidthHStack.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/ViewThatFits.h"

using namespace outside::ui;

namespace {

using Configuration = VXLumoraAutoFillStrongPasswordViewConfiguration;
using StrongPasswordButton = Configuration::Button;

constexpr double kStrongPasswordColumnSpacing = 8;
// Applied outside the choice between row and column, so it takes 60 off the width that either may
// use.
constexpr double kStrongPasswordListPadding = 30;

using ActionBlock = std::function<void(VXLumoraAutoFillStrongPasswordViewAction)>;

// One button of the panel, drawn prominent or secondary as its configuration says; pressing it
// hands its action value to the action block.
struct VXLumoraAutoFillStrongPasswordViewButton {
    StrongPasswordButton buttonConfiguration;
    // May be empty; a press then does nothing.
    ActionBlock actionBlock;
    // In a row of several buttons each may grow to any width; alone it keeps its natural width.
    bool growsToAnyWidth = true;

    Element body(Context&) const {
        const auto configuration = Configuration::configurationForButton(buttonConfiguration);
        Frame frame;
        frame.minHeight = 24;
        // Without a maximum the button stays as wide as its padded title.
        if (growsToAnyWidth) frame.maxWidth = Frame::infinity;
        Element label = Text(configuration.title);
        if (configuration.prominent) {
            // The padding is applied before the frame, so the 128 covers the title and its side
            // insets together.
            if (!KRTFeatureAvailability::isVitrelleEnabled()) frame.minWidth = 128;
            label = label.foregroundStyle(Color{Color::Kind::white})
                        .padding(EdgeInsets{8, 10, 8, 10})
                        .frame(frame)
                        .background(EmptyView().style("capsule", std::string("continuous")).foregroundStyle(Color::accent()));
        } else {
            label = label.padding(EdgeInsets{0, 10, 0, 10})
                        .frame(frame)
                        .background(EmptyView().style("capsule", std::string("continuous")).foregroundStyle(Color::secondary()));
        }
        const auto action = configuration.action;
        // The closure holds copies of the block and the action, not a pointer to this struct,
        // because a press comes after body has returned and the struct may be gone by then.
        Element pressable = Button(label, [block = actionBlock, action] {
                                if (block) block(action);
                            }).buttonStyle("plain");
        if (configuration.hasDefaultActionShortcut) pressable = pressable.keyboardShortcut(KeyboardShortcut::defaultAction());
        if (configuration.accessibilityIdentifier) pressable = pressable.accessibilityIdentifier(*configuration.accessibilityIdentifier);
        return pressable;
    }
};

// The buttons: a row of equal widths when it fits the room offered (both ways), else a column
// with the last on top. The renderer measures both and shows the first that fits.
struct VXLumoraAutoFillStrongPasswordButtonList {
    std::vector<StrongPasswordButton> buttons;
    ActionBlock actionBlock;

    Element body(Context&) const {
        std::vector<Element> row;
        // A single button is told not to grow, so that it isn't stretched across the panel; with
        // two or more, each may grow to share the row.
        for (auto button : buttons) row.push_back(Element(VXLumoraAutoFillStrongPasswordViewButton{button, actionBlock, buttons.size() > 1}));
        std::vector<Element> column;
        // Walks the buttons backwards: notNow, continue_ reads Not Now, Continue in the row, but
        // puts Continue above Not Now in the column.
        for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
            column.push_back(Element(VXLumoraAutoFillStrongPasswordViewButton{*it, actionBlock, true}));
        // One width for every button, the desktop style's gaps between them.
        return ViewThatFits({VXEqualWidthHStack::view(std::move(row)).accessibilityIdentifier("StrongPasswordButtonRow"),
                             VStack(std::move(column), kStrongPasswordColumnSpacing).accessibilityIdentifier("StrongPasswordButtonColumn")})
            .accessibilityIdentifier("StrongPasswordButtonList")
            .padding(EdgeInsets{0, kStrongPasswordListPadding, 0, kStrongPasswordListPadding});
    }
};

// The close button: "xmark" in a circle, reporting the close action.
struct VXLumoraAutoFillStrongPasswordCloseButton {
    ActionBlock actionBlock;

    Element body(Context&) const {
        return Button(Image("xmark").foregroundStyle(Color::primary()),
                      [block = actionBlock] {
                          if (block) block(VXLumoraAutoFillStrongPasswordViewActionClose);
                      },
                      ButtonRole::cancel)
            .style("buttonBorderShape", std::string("circle"))
            .style("contentShape", std::string("circle"))
            .padding()
            .accessibilityIdentifier("StrongPasswordCloseButton");
    }
};

}  // namespace

// In each row of this table the two flags agree: the prominent buttons are the ones that answer
// the default action shortcut, and the others have neither. A panel should therefore list at most
// one prominent button, or two would claim the same shortcut.
Configuration::ButtonConfiguration Configuration::configurationForButton(Button button) {
    switch (button) {
    case Button::notNow: return {KRTLookUpLocalizedString("Not Now"), false, VXLumoraAutoFillStrongPasswordViewActionNotNow, false, std::nullopt};
    case Button::continue_:
        return {KRTLookUpLocalizedString("Continue"), true, VXLumoraAutoFillStrongPasswordViewActionContinue, true,
                std::string("StrongPasswordContinueButton")};
    case Button::viewInTallykeepApp:
        return {KRTLookUpLocalizedString("View in Tallykeep"), false, VXLumoraAutoFillStrongPasswordViewActionViewInTallykeepApp, false,
                std::nullopt};
    case Button::useTallykeepApp:
        return {KRTLookUpLocalizedString("Use Tallykeep"), true, VXLumoraAutoFillStrongPasswordViewActionUseTallykeepApp, true,
                std::string("UseTallykeepAppButton")};
    case Button::turnOnNimbraVaultringSyncing:
        return {KRTLookUpLocalizedString("Turn On Nimbra Vaultring"), true, VXLumoraAutoFillStrongPasswordViewActionTurnOnNimbraVaultringSyncing,
                true, std::nullopt};
    case Button::learnMore:
        return {KRTLookUpLocalizedString("Learn More"), false, VXLumoraAutoFillStrongPasswordViewActionLearnMore, false, std::nullopt};
    }
    // Reached only by a value that no case names; the result has an empty title.
    return {};
}

// A side left empty sets no limit. Equal sides fix the width, as for the completion list, while
// the default placement may shrink freely but stops at 490.
Configuration::WidthRule Configuration::widthRuleForPlacement(Placement placement) {
    switch (placement) {
    case Placement::completionList: return {330, 330};
    case Placement::default_:
    case Placement::outOfProcessKeyboard: return {std::nullopt, 490};
    case Placement::formSheet: return {};
    }
    return {};
}

Element VXLumoraAutoFillStrongPasswordView::body(Context& cx) const {
    // The provider is dereferenced unchecked, so it must be set before the panel is drawn.
    const auto configuration = observe(cx, configurationProvider->configuration);
    const auto icon = observe(cx, configurationProvider->headerIcon);
    const auto badge = observe(cx, configurationProvider->headerBadge);
    const bool vitrelle = KRTFeatureAvailability::isVitrelleEnabled();

    // The header: the icon with its badge, the title and the body text.
    std::vector<Element> parts{Element(VXTarnHeaderContentView{icon, badge, configuration.titleString, configuration.bodyString})
                                   .padding(EdgeInsets{0, 0, 16, 0})};

    // With no providers the form is left out entirely, so no empty group or padding remains
    // between header and buttons.
    if (!configuration.credentialProviders.empty()) {
        VXCredentialProviderPickerView picker{configuration.credentialProviderPickerMode, configuration.credentialProviders, selectedProvider, 28};
        parts.push_back(Form({Element(picker)})
                            .formStyle("grouped")
                            .style("scrollContentBackground", std::string("hidden"))
                            .style("contentMargins", EdgeInsets{0, 20, 0, 20})
                            .fixedSize(false, true)
                            .padding(EdgeInsets{0, 0, 16, 0})
                            .accessibilityIdentifier("StrongPasswordProviderPicker"));
    }

    Element list(VXLumoraAutoFillStrongPasswordButtonList{configuration.buttons, actionBlock});
    // These insets add to the list's own. In the completion list without Vitrelle, 330 less 16
    // here and 60 there leaves 254 for the buttons; with Vitrelle, 330 less 72 and 60 leaves 198,
    // so the column is needed sooner.
    parts.push_back(vitrelle ? list.padding(EdgeInsets{0, 36, 0, 36}) : list.padding(EdgeInsets{0, 8, 0, 8}));

    // The stack adds no spacing, so the gaps between parts come from each part's own padding.
    Element panel = VStack(std::move(parts), 0).padding(vitrelle ? EdgeInsets{10, 0, 16, 0} : EdgeInsets{15, 0, 15, 0});
    const auto rule = Configuration::widthRuleForPlacement(configuration.placement);
    // A form sheet has neither limit and gets no frame, leaving its width to the host.
    if (rule.minWidth || rule.maxWidth) {
        Frame frame;
        frame.minWidth = rule.minWidth;
        frame.maxWidth = rule.maxWidth;
        panel = panel.frame(frame);
    }
    // Layered after the width frame, so the button sits in the corner of the sized panel and takes
    // no room from the header.
    if (configuration.showsCloseButton)
        panel = ZStack({panel, Element(VXLumoraAutoFillStrongPasswordCloseButton{actionBlock})}, Alignment::topTrailing());
    return panel;
}
