// For tests of rows in the adaptive labelled layout: whether a row's stack is in its stacked
// arrangement (the label over the value), which keeps the stack and switches its layout.
#pragma once

#include "Lockwell/SharedComponents/VXAdapativeStackLabeledContentStyle.h"
#include "Outside/UI/Inspector.h"

namespace lockwell::testing {

inline bool isStackedRow(const outside::ui::NodeRef& stack) {
    const auto* custom = stack.style("customLayout").get<outside::ui::CustomLayout>();
    return custom && dynamic_cast<const VXAdapativeStackLabeledContentStyle::StackedLayout*>(custom->layout.get()) != nullptr;
}

}  // namespace lockwell::testing
