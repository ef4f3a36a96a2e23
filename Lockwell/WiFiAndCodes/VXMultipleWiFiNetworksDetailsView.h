// The detail column beside the Wi-Fi networks list in the main window. It shows the state of
// its model: an empty-state page when none of the selected networks is saved, the details of
// the one selected network, or a summary of several selected networks with one "Forget"
// button for all of them (after a confirmation).
//
// A plain view value; build and evaluate it on the main queue. The pane keeps no state of its
// own: the forget confirmation lives in the model.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXMultipleWiFiDetailsModel;

struct VXMultipleWiFiNetworksDetailsView {
    std::shared_ptr<VXMultipleWiFiDetailsModel> model;

    bool operator==(const VXMultipleWiFiNetworksDetailsView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
