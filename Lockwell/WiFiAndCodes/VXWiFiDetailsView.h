// The details of one saved Wi-Fi network: a header with the network's icon, name and type
// line, the name and the password as copyable rows (the password hidden until the pointer
// rests on it), the network's type, a button that presents its join QR code, and a toolbar to
// forget it (after a confirmation) or, in a sheet, to close. A managed network offers neither
// QR code nor forgetting. With fill actions the name and password rows hand their value to
// the caller instead of copying it.
//
// VXWiFiDetailsContainer is the same pane for callers without a model of their own: it keeps
// the model it was first given for as long as its identity lasts.
//
// Plain view values; main queue. The pane keeps no state: the QR presentation and the forget
// confirmation live in the model. Passwords are never logged.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Outside/UI/UI.h"

class VXWiFiDetailsModel;

enum class VXWiFiQRCodePresentation { hidden, popover, modal };

struct VXWiFiDetailsView {
    std::shared_ptr<VXWiFiDetailsModel> model;
    VXWiFiQRCodePresentation qrCodePresentation = VXWiFiQRCodePresentation::modal;
    VXAccountDetailsPresentationStyle presentationStyle = VXAccountDetailsPresentationStyle::detail;
    std::function<void(const std::string&)> onFillName;
    std::function<void(const std::string&)> onFillPassword;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXWiFiDetailsContainer {
    std::shared_ptr<VXWiFiDetailsModel> model;  // taken when the container first appears
    VXWiFiQRCodePresentation qrCodePresentation = VXWiFiQRCodePresentation::modal;
    VXAccountDetailsPresentationStyle presentationStyle = VXAccountDetailsPresentationStyle::detail;
    std::function<void(const std::string&)> onFillName;
    std::function<void(const std::string&)> onFillPassword;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
