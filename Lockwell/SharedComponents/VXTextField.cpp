#include "Lockwell/SharedComponents/VXTextField.h"

#include <utility>

#include "Outside/UI/TextSelectionBinding.h"

using namespace outside::ui;

Element VXTextField::body(Context& cx) const {
    auto fallbackSelection = cx.state<std::optional<VXTextSelection>>("fallbackSelection", std::nullopt);
    const Binding<std::optional<VXTextSelection>> selected = selection ? *selection : fallbackSelection.binding();
    Element field = TextField(prompt, text)
                        .style("axis", std::string(axis == Axis::vertical ? "vertical" : "horizontal")).accessibilityIdentifier("VXTextFieldInput");
    if (isFocused) field = field.focused(*isFocused);
    if (const auto range = selected.get()) field = field.style("textSelectionRange", std::make_pair(range->start, range->end));
    // The person's selecting comes back through the same binding.
    using Range = std::optional<std::pair<std::size_t, std::size_t>>;
    field = field.style("textSelectionBinding", TextSelectionBinding{Binding<Range>(
                                                    [selected]() -> Range {
                                                        const auto range = selected.get();
                                                        return range ? Range(std::make_pair(range->start, range->end)) : std::nullopt;
                                                    },
                                                    [selected](Range range) {
                                                        selected.set(range ? std::optional(VXTextSelection{range->first, range->second})
                                                                           : std::nullopt);
                                                    })});
    return LabeledContent(label.lineLimit(labelCanBeMultiline ? std::nullopt : std::optional<int>(1)), std::move(field));
}
