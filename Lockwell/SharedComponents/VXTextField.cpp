#include "Lockwell/SharedComponents/VXTextField.h"

#include <utility>

using namespace outside::ui;

Element VXTextField::body(Context& cx) const {
    auto fallbackSelection = cx.state<std::optional<VXTextSelection>>("fallbackSelection", std::nullopt);
    const Binding<std::optional<VXTextSelection>> selected = selection ? *selection : fallbackSelection.binding();
    Element field = TextField(prompt, text)
                        .style("axis", std::string(axis == Axis::vertical ? "vertical" : "horizontal")).accessibilityIdentifier("VXTextFieldInput");
    if (isFocused) field = field.focused(*isFocused);
    if (const auto range = selected.get()) field = field.style("textSelectionRange", std::make_pair(range->start, range->end));
    return LabeledContent(label.lineLimit(labelCanBeMultiline ? std::nullopt : std::optional<int>(1)), std::move(field));
}
