#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Lockwell/WiFiAndCodes/VXWiFiQRCodeView.h"

#include <optional>
#include <vector>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"
#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Dispatch/Queue.h"
#include "Lockwell/SharedComponents/VXWiFiIcon.h"
#include "Lockwell/WiFiAndCodes/VXShareWiFiNetworkButton.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXWiFiNetworkForgetConfirmationDialog.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The side of the header's icon; its corner radius is a fifth of it, its glyph four sevenths.
double iconSide() { return KRTFeatureAvailability::isVitrelleEnabled() ? 60 : 56; }

// The item details' header, the name fixed (it cannot be edited here); under the newer design
// there is no subtitle. Its title field takes part in a focus state of the header's own.
Element header(Context& cx, const VXWiFiNetwork& network, bool isActive) {
    const double side = iconSide();
    Element icon = Element(VXWiFiIcon{{side / 5, {side, side}, side * 4 / 7}, network, isActive}).style("accessibilityHidden", true);
    std::optional<std::string> subtitle;
    if (!KRTFeatureAvailability::isVitrelleEnabled()) subtitle = network.userVisibleType(isActive);
    return Element(VXAccountDetailHeaderView{.title = network.ssid,
                                             .prompt = network.ssid,
                                             .editableTitle = Binding<std::string>::constant(network.ssid),
                                             .subtitle = std::move(subtitle),
                                             .isEditing = false,
                                             .focusBinding = VXFocusStateBinding(cx.state<bool>("headerFocused", false).binding()),
                                             .focusValue = true,
                                             .icon = std::move(icon)})
        .accessibilityIdentifier("WiFiHeader");
}

// A row that hands its value to the caller when pressed; it copies nothing itself.
Element fillingRow(VXAccountFieldRow row, std::function<void()> fill) {
    row.oneClickCopyIsEnabled = false;
    return Button(Element(row), std::move(fill)).buttonStyle("plain");
}

}  // namespace

Element VXWiFiDetailsView::body(Context& cx) const {
    if (!model) return EmptyView();
    const VXWiFiNetwork network = observe(cx, model->network);
    const bool isActive = model->isActive();
    const bool managed = network.isManagedByProfile;
    auto m = model;

    std::vector<Element> rows{header(cx, network, isActive)};

    auto nameRow = VXAccountFieldRow::make(VXLocalizedString("Name"), VXLocalizedString("Copy Name", "Copy Name (from field)"), network.ssid);
    if (onFillName) {
        rows.push_back(fillingRow(nameRow, [m, fill = onFillName] { fill(m->network.get().ssid); }).accessibilityIdentifier("NetworkNameField"));
    } else {
        rows.push_back(Element(nameRow).accessibilityIdentifier("NetworkNameField"));
    }

    const std::string passwordLabel = VXLocalizedString("Password", "Password (Wi-Fi)");
    const std::string copyPasswordLabel = VXLocalizedString("Copy Password", "Copy Password (from network field)");
    // A network read from the service carries no password: it is read when the pointer rests on
    // the row, or when the person copies, fills or shares it, and kept by the model from then on.
    const std::optional<std::string> password = managed ? std::nullopt : network.password ? network.password : observe(cx, model->revealedPassword);
    if (!managed && network.hasPassword()) {
        auto pointerOnRow = cx.state<bool>("pointerOnPassword", false);
        auto row = VXAccountFieldRow::make(passwordLabel, copyPasswordLabel, password.value_or(VXAccountFieldRow::obscuredValue));
        row.valueFont = Font{Font::Style::body}.monospacedFont();
        row.isSensitive = true;
        Element passwordRow;
        if (password) {
            row.isRevealedOverride = pointerOnRow.get();
            passwordRow = onFillPassword ? fillingRow(row, [fill = onFillPassword, value = *password] { fill(value); }) : Element(row);
        } else {
            // Until it is read, copying and filling read it first.
            row.oneClickCopyIsEnabled = false;
            row.contextMenuIsEnabled = false;
            auto copy = [m] {
                m->readPassword([](std::optional<std::string> read) {
                    hz_writeString(VXPasteboard::general().platformPasteboard(), read, /*isSensitive=*/true);
                });
            };
            passwordRow = onFillPassword ? Button(Element(row), [m, fill = onFillPassword] {
                                              m->readPassword([fill](std::optional<std::string> read) {
                                                  if (read) fill(*read);
                                              });
                                          }).buttonStyle("plain")
                                         : Element(row);
            passwordRow = passwordRow.contextMenu({Button(Label(copyPasswordLabel, "doc.on.doc"), copy)})
                              .accessibilityAction(copyPasswordLabel, copy)
                              .accessibilityAction("Reveal Password", [m, pointerOnRow] {
                                  pointerOnRow.set(true);
                                  m->readPassword();
                              });
        }
        rows.push_back(passwordRow
                           .onHover([m, pointerOnRow](bool inside) {
                               pointerOnRow.set(inside);
                               if (inside) m->readPassword();
                           })
                           .accessibilityIdentifier("NetworkPasswordField"));
    } else {
        auto row = VXAccountFieldRow::make(passwordLabel, copyPasswordLabel, VXLocalizedString(managed ? "Network is Managed" : "No Password"));
        rows.push_back(Element(row).disabled(true).accessibilityIdentifier("NetworkPasswordField"));
    }

    std::string type = managed ? VXLocalizedString("Managed")
                       : network.isPersonalHotspot ? VXLocalizedString("Personal Hotspot")
                                                   : network.localizedSecurityType();
    rows.push_back(LabeledContent(Text(VXLocalizedString("Type")), Text(std::move(type))).accessibilityIdentifier("NetworkTypeRow"));

    if (!managed && network.qrCodeURI() && qrCodePresentation != VXWiFiQRCodePresentation::hidden) {
        auto showQRCode = binding(cx, model, &VXWiFiDetailsModel::showQRCode);
        // The code itself carries the password: the presentation shows it only on request.
        auto qrContent = [m] {
            VXWiFiNetwork shown = m->network.get();
            if (!shown.password) shown.password = m->revealedPassword.get();
            return Element(VXWiFiQRCodeView{std::move(shown)});
        };
        // The code carries the password: it is read before the code is shown, and a code
        // without the password a network has would let no device join, so none is shown then.
        Element button = Button(Text(VXLocalizedString("Show", "Show (Network QR Code Field Row)")),
                                [m] {
                                    m->readPassword([m](std::optional<std::string> read) {
                                        if (read || !m->network.get().hasPassword()) m->showQRCode.set(true);
                                    });
                                })
                             .accessibilityIdentifier("ShowQRCodeButton");
        if (qrCodePresentation == VXWiFiQRCodePresentation::popover) {
            Frame narrow;
            narrow.maxWidth = 376;
            button = button.popover(showQRCode, [qrContent, narrow] { return qrContent().frame(narrow); });
        } else {
            button = button.sheet(showQRCode, qrContent);
        }
        rows.push_back(LabeledContent(Text(VXLocalizedString("QR Code")), std::move(button)).accessibilityIdentifier("QRCodeRow"));
    }

    const auto dismiss = cx.environment(env::dismiss);
    auto pending = binding(cx, model, &VXWiFiDetailsModel::forgetNetworkAlertConfiguration);
    std::vector<VXWiFiNetwork::ID> toForget;
    if (const auto current = pending.get()) toForget = current->networksToForget;
    Element forgetButton =
        VXWiFiNetworkForgetConfirmationDialog{.forgetNetworkAlertConfiguration = pending, .networksToForget = toForget}.apply(
            Button(Text(VXLocalizedString("Forget", "Forget (Detail Navigation Button)")),
                   [m, dismiss] {
                       VXForgetNetworkAlertConfiguration request;
                       request.networksToForget = {m->network.get().id};
                       // The forgetting is a main-queue task of its own, and the pane closes
                       // at once, before the store has started. The request is kept by the
                       // model: it holds the model weakly.
                       request.forgetNetworks = [weak = std::weak_ptr(m), dismiss] {
                           outside::dispatch::Queue::main()->async([weak] {
                               if (auto model = weak.lock()) model->forgetNetwork();
                           });
                           dismiss();
                       };
                       m->forgetNetworkAlertConfiguration.set(std::move(request));
                   },
                   ButtonRole::destructive)
                .accessibilityIdentifier("ForgetButton"));

    std::vector<Element> toolbar;
    if (presentationStyle == VXAccountDetailsPresentationStyle::detail) {
        toolbar.push_back(Spacer());
        if (!managed) {
            toolbar.push_back(VXShareWiFiNetworkButton{network, isActive});
            toolbar.push_back(std::move(forgetButton));
        }
    } else {
        // In a sheet Forget stands as its destructive action and Done as the confirming one
        // (prominent, pressed by Return).
        if (!managed) toolbar.push_back(std::move(forgetButton).style("toolbarPlacement", std::string("destructiveAction")));
        toolbar.push_back(Button(Text(VXLocalizedString("Done")), [dismiss] { dismiss(); })
                              .style("toolbarPlacement", std::string("confirmationAction"))
                              .accessibilityIdentifier("DoneButton"));
    }

    return Form({Section(std::move(rows)).toolbar(std::move(toolbar))})
        .formStyle("grouped")
        .focusedObject(model, /*scene=*/true)
        .accessibilityIdentifier("WiFiDetailsView");
}

Element VXWiFiDetailsContainer::body(Context& cx) const {
    auto kept = cx.state<std::shared_ptr<VXWiFiDetailsModel>>("model", model);
    return VXWiFiDetailsView{kept.get(), qrCodePresentation, presentationStyle, onFillName, onFillPassword};
}
