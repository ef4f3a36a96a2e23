// The content of a Wi-Fi details window: the network's details under its name while the
// window model has a details model; otherwise an empty page that closes its window as soon
// as it is shown.
//
// A plain view value; main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXWiFiDetailsWindowModel;

struct VXWiFiDetailsWindowView {
    std::shared_ptr<VXWiFiDetailsWindowModel> model;

    bool operator==(const VXWiFiDetailsWindowView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
