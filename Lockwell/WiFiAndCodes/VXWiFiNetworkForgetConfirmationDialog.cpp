#include "Lockwell/WiFiAndCodes/VXWiFiNetworkForgetConfirmationDialog.h"

#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Marrowin/Support/KRTWiFiNetworkLocalizedStrings.h"

using namespace outside::ui;

namespace {

// Kept out of line: an empty optional built in place trips a false uninitialised-use warning.
const std::optional<VXForgetNetworkAlertConfiguration>& noConfiguration() {
    static const std::optional<VXForgetNetworkAlertConfiguration> none;
    return none;
}

}  // namespace

VXWiFiNetworkForgetConfirmationDialog::Texts VXWiFiNetworkForgetConfirmationDialog::texts(const std::vector<VXWiFiNetwork::ID>& ids) const {
    // An identifier no longer saved counts among the networks but not among the managed ones.
    const auto store = wifiStore.get();
    std::vector<std::string> managed;
    for (const auto& id : ids)
        if (auto network = store ? store->savedNetwork(id) : std::nullopt; network && network->isManagedByProfile) managed.push_back(network->ssid);
    // The sentences take one network or several; the device is asked afresh for each text
    // whether it names networks "WLAN".
    auto number = [](std::size_t count) -> std::uint64_t { return count == 1 ? 1 : 2; };
    auto wlan = [] { return outside::deviceCapability("wapi"); };
    using Strings = KRTWiFiNetworkLocalizedStrings;

    Texts t;
    // Every network managed (no network at all included): nothing can be forgotten, so the
    // dialog only informs.
    if (managed.size() == ids.size()) {
        t.title = Strings::forgetManagedNetworksTitleStringPreferringWLANTerminology(wlan());
        t.message = Strings::forgetAllManagedNetworksSubtitleStringForNumberOfNetworks(number(managed.size()), wlan());
        t.onlyInforms = true;
        return t;
    }
    t.title = Strings::forgetNetworksTitleStringForNumberOfNetworks(number(ids.size()), wlan());
    t.message = Strings::forgetNetworksSubtitleStringForNumberOfNetworks(number(ids.size()), wlan());
    if (!managed.empty()) t.message += "\n\n" + Strings::forgetSomeManagedNetworksSubtitleSuffixStringForNames(managed, wlan());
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
