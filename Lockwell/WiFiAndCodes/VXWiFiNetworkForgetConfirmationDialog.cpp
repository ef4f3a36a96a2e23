#include "Lockwell/WiFiAndCodes/VXWiFiNetworkForgetConfirmationDialog.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"

using namespace outside::ui;

namespace {

// Kept out of line: an empty optional built in place trips a false uninitialised-use warning.
const std::optional<VXForgetNetworkAlertConfiguration>& noConfiguration() {
    static const std::optional<VXForgetNetworkAlertConfiguration> none;
    return none;
}

std::string joinedNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

}  // namespace

VXWiFiNetworkForgetConfirmationDialog::Texts VXWiFiNetworkForgetConfirmationDialog::texts(const std::vector<VXWiFiNetwork::ID>& ids) {
    // An identifier no longer saved counts among the networks but not among the managed ones.
    auto store = VXWiFiNetworksStore::current();
    std::vector<std::string> managed;
    for (const auto& id : ids)
        if (auto network = store ? store->savedNetwork(id) : std::nullopt; network && network->isManagedByProfile) managed.push_back(network->ssid);
    const bool wlan = outside::deviceCapability("wapi");

    const bool one = ids.size() == 1;
    Texts t;
    // Every network managed (no network at all included): nothing can be forgotten, so the
    // dialog only informs.
    if (managed.size() == ids.size()) {
        t.title = VXLocalizedString("Managed Networks Can’t Be Forgotten");
        t.message = VXLocalizedString(managed.size() == 1 ? "This network was installed by a configuration profile and can’t be forgotten here."
                                                          : "These networks were installed by a configuration profile and can’t be forgotten here.");
        t.onlyInforms = true;
        return t;
    }
    if (wlan) t.title = VXLocalizedString(one ? "Forget WLAN?" : "Forget WLANs?");
    else t.title = VXLocalizedString(one ? "Forget Wi-Fi Network?" : "Forget Wi-Fi Networks?");
    t.message = VXLocalizedString(one ? "This network will be removed from your saved networks." : "These networks will be removed from your saved networks.");
    if (!managed.empty()) {
        const auto format = VXLocalizedString("Networks installed by a configuration profile won’t be forgotten: %@.");
        auto suffix = outside::formatLocalized(format, {outside::Value(joinedNames(managed))});
        t.message += "\n\n" + (suffix.ok() ? std::move(suffix).value() : format);
    }
    return t;
}

Element VXWiFiNetworkForgetConfirmationDialog::apply(Element content) const {
    auto binding = forgetNetworkAlertConfiguration;
    Binding<bool> isPresented([binding] { return binding.get().has_value(); },
                              [binding](bool on) {
                                  if (!on) binding.set(noConfiguration());
                              });
    const Texts shown = texts(networksToForget);
    std::vector<Element> actions;
    if (shown.onlyInforms) {
        actions.push_back(Button(VXLocalizedString("OK"), [] {}, ButtonRole::cancel));
    } else {
        actions.push_back(Button(VXLocalizedString("Cancel"), [] {}, ButtonRole::cancel));
        actions.push_back(Button(VXLocalizedString("Forget"),
                                 [binding] {
                                     const auto current = binding.get();
                                     if (current && current->forgetNetworks) current->forgetNetworks();
                                 },
                                 ButtonRole::destructive)
                              .accessibilityIdentifier("ConfirmationDialogForgetButton"));
    }
    return content.confirmationDialog(shown.title, isPresented, std::move(actions), Text(shown.message));
}
