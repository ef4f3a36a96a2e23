#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"

#include <climits>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

std::optional<Binding<bool>> VXFocusStateBinding::isFocused(AnyTag value) const {
    if (!get_) return std::nullopt;
    return Binding<bool>([get = get_, value] { return get() == value; },
                         [get = get_, set = set_, value](bool focused) {
                             if (focused) set(value);
                             else if (get() == value) set(AnyTag());
                         });
}

Element VXAccountDetailHeaderView::body(Context& cx) const {
    const bool large = isAccessibilitySize(cx.environment(env::dynamicTypeSize));
    Element field = TextField(prompt, editableTitle)
                        .accessibilityLabel(KRTLookUpLocalizedString("Title"))
                        .style("labelsHidden", true)
                        .style("axis", large ? std::string("vertical") : std::string("horizontal"));
    if (auto focused = focusBinding.isFocused(focusValue)) field = field.focused(*focused);
    field = field.lineLimit(large ? 3 : 1).opacity(isEditing ? 1 : 0).disabled(!isEditing).accessibilityIdentifier("TitleFieldInput");
    Element titleGroup = ZStack({Text(title).opacity(isEditing ? 0 : 1).accessibilityIdentifier("TitleText"), std::move(field)})
                             .style("multilineTextAlignment", std::string("center"))
                             .font(Font{Font::Style::title, Font::Weight::bold})
                             .accessibilityIdentifier("TitleField");
    std::vector<Element> rows{icon.padding(EdgeInsets{0, 0, 8, 0}), std::move(titleGroup)};
    if (subtitle)
        rows.push_back(Text(*subtitle).foregroundStyle(Color::secondary()).lineLimit(2).font(Font{Font::Style::subheadline}).accessibilityIdentifier("Subtitle"));
    Frame fill;
    fill.maxWidth = Frame::infinity;
    return VStack(std::move(rows), 0.0, HorizontalAlignment::center)
        .frame(fill)
        // The list's separator would run from the header's own leading edge to its own
        // trailing edge; the header hides it above and below.
        .style("listRowSeparatorLeading", 0.0)
        .style("listRowSeparatorTrailing", 0.0)
        .style("listRowSeparator", std::string("hidden"))
        .padding(EdgeInsets{8, 0, 0, 0})
        .padding(EdgeInsets{4, 0, 4, 0})
        .lineLimit(large ? std::optional<int>(INT_MAX) : std::optional<int>(1));
}
