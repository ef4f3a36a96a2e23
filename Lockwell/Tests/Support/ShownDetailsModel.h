// The editing model of the combined account details a test's view tree shows, or null when it
// shows none.
#pragma once

#include <memory>

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"

namespace lockwell::testing {

inline std::shared_ptr<VXCombinedAccountDetailsModel> shownDetailsModel(outside::ui::Inspector& ui) {
    auto node = ui.byType<VXCombinedAccountDetailsView>().shared();
    if (!node || !node->element || !node->element->view) return nullptr;
    return static_cast<const outside::ui::ViewBoxOf<VXCombinedAccountDetailsView>&>(*node->element->view).view().model;
}

}  // namespace lockwell::testing
