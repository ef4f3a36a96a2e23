// A rounded field in which the user types a natural-language prompt: an optional leading
// symbol, a text input that grows to a few lines, an optional small progress indicator and an
// optional clear button. Return submits instead of breaking the line. Fields of one group
// share a focus state; a field is focused while that state holds its own `focusValue`.
//
// `Focus` must be comparable for equality. A view value: built and evaluated on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/UUID.h"
#include "Outside/UI/UI.h"

namespace krt_prompt_field {

// What a change of the text amounts to. A Return pressed in a multi-line input arrives as a
// line feed inserted into the old text.
enum class TextChange { none, submitted, lineFeedsRemoved };

// One inserted line feed: the new text splits at exactly one line feed into two parts the
// old text begins and ends with, and the old text is at least as long as the two together.
TextChange classifyTextChange(const std::string& oldValue, const std::string& newValue);

std::string withoutLineFeeds(std::string text);

}  // namespace krt_prompt_field

template <class Focus>
struct KRTIntelligencePromptField {
    std::string placeholder;
    outside::ui::Binding<std::string> text;
    outside::ui::Binding<Focus> focus;
    Focus focusValue;
    Focus unfocusedValue;
    bool isGlass = false;
    bool showClearTextButton = false;
    bool showProgressView = false;
    std::optional<double> forceHeight;
    bool limitLineCount = false;
    bool collapsesWhenUnfocused = false;
    std::optional<std::string> leadingSystemImage;
    std::string accessibilityIdentifier;
    outside::ui::Color textForegroundStyle = outside::ui::Color::primary();
    std::optional<outside::ui::Color> unfocusedBackgroundStyle;
    bool showsUnfocusedBorder = true;
    std::function<void()> onSubmit;

    static constexpr double verticalPadding = 10;
    static constexpr double clearTextButtonSpacing = 8;
    static constexpr double horizontalPadding = 12;
    static constexpr double fieldHeight = 36;
    static constexpr double unfocusedBorderWidth = 1;
    static constexpr double focusedBorderWidth = 2.5;
    // The shape of the background, the border and the tap area.
    static constexpr const char* backgroundShape = "roundedRectangle:20:continuous";
    // The border while unfocused (the platform's separator style) and while focused (the
    // accent colour at a quarter opacity).
    static constexpr const char* unfocusedStrokeBorder = "separator";
    static constexpr const char* focusedStrokeBorder = "accent:0.25";
    // How changes of the focused state animate.
    static constexpr const char* animation = "easeInOut:0.2";

    outside::ui::Element body(outside::ui::Context& cx) const;
};

template <class Focus>
outside::ui::Element KRTIntelligencePromptField<Focus>::body(outside::ui::Context& cx) const {
    using namespace outside::ui;
    auto fieldID = cx.lazyState<std::string>("fieldID", [] { return outside::UUID::random().uuidString(); });
    const bool isFocused = focus.get() == focusValue;
    auto focusBinding = focus;
    auto submit = onSubmit;
    const Focus mine = focusValue;
    const Focus away = unfocusedValue;
    auto textBinding = text;

    std::optional<int> lineLimit;
    if (limitLineCount) lineLimit = collapsesWhenUnfocused && !isFocused ? 1 : 3;

    Element input = TextField(placeholder, text)
                        .style("axis", std::string("vertical"))
                        .style("promptColor", Color::secondary())
                        .style("textFieldStyle", std::string("plain"))
                        .foregroundStyle(textForegroundStyle)
                        .lineLimit(lineLimit)
                        .focused(Binding<bool>([focusBinding, mine] { return focusBinding.get() == mine; },
                                               [focusBinding, mine](bool on) {
                                                   if (on) focusBinding.set(mine);
                                               }))
                        .onSubmit([submit] {
                            if (submit) submit();
                        })
                        .template onChange<std::string>(text.get(),
                                               [textBinding, submit, focusBinding, away](const std::string& oldValue, const std::string& newValue) {
                                                   switch (krt_prompt_field::classifyTextChange(oldValue, newValue)) {
                                                   case krt_prompt_field::TextChange::none:
                                                       return;
                                                   case krt_prompt_field::TextChange::submitted:
                                                       textBinding.set(oldValue);
                                                       if (submit) submit();
                                                       focusBinding.set(away);
                                                       return;
                                                   case krt_prompt_field::TextChange::lineFeedsRemoved:
                                                       textBinding.set(krt_prompt_field::withoutLineFeeds(newValue));
                                                       return;
                                                   }
                                               })
                        .id(fieldID.get())
                        // Losing focus recreates the input, so it shows its beginning again.
                        .template onChange<bool>(isFocused,
                                        [fieldID](const bool&, const bool& focused) {
                                            if (!focused) fieldID.set(outside::UUID::random().uuidString());
                                        })
                        .accessibilityIdentifier(accessibilityIdentifier);

    std::vector<Element> row;
    if (leadingSystemImage) row.push_back(Image(*leadingSystemImage).foregroundStyle(Color::secondary()));
    row.push_back(std::move(input));
    if (showProgressView) row.push_back(ProgressView().style("controlSize", std::string("small")));
    if (showClearTextButton && !text.get().empty())
        row.push_back(Button(Image("xmark.circle.fill").foregroundStyle(Color::secondary()), [textBinding] { textBinding.set(""); })
                          .buttonStyle("plain")
                          .accessibilityIdentifier("ClearPromptText"));

    Element field = HStack(std::move(row), clearTextButtonSpacing, VerticalAlignment::top)
                        .padding(EdgeInsets{verticalPadding, horizontalPadding, verticalPadding, horizontalPadding})
                        .frame(Frame::heights(fieldHeight, std::nullopt));
    if (forceHeight) {
        Frame forced;
        forced.height = *forceHeight;
        forced.alignment = Alignment{HorizontalAlignment::center, VerticalAlignment::top};
        field = field.frame(forced);
    }

    // The background: the platform's own unless an unfocused style is given. With one, the
    // field is glass throughout when `isGlass`; otherwise the unfocused fill lies under a glass
    // layer that is seen (opacity 1) only while focused, so the field turns into glass as it
    // takes the focus, with the focus animation.
    std::string background = "background";
    double glassOpacity = 0;
    if (unfocusedBackgroundStyle) {
        background = isGlass ? "glass" : "unfocusedBackground";
        glassOpacity = isGlass || isFocused ? 1 : 0;
    }
    std::string border = isFocused ? focusedStrokeBorder : (unfocusedBackgroundStyle || !showsUnfocusedBorder ? "clear" : unfocusedStrokeBorder);
    return field.style("backgroundStyle", background)
        .style("glassOpacity", glassOpacity)
        .style("unfocusedBackgroundStyle", unfocusedBackgroundStyle ? *unfocusedBackgroundStyle : Color::clear())
        .style("borderStyle", border)
        .style("borderWidth", isFocused ? focusedBorderWidth : unfocusedBorderWidth)
        .animation(std::string(animation))
        .style("animationValue", outside::ui::AnyTag(isFocused))  // only changes of the focus animate
        .style("contentShape", std::string(backgroundShape))
        .onTapGesture([focusBinding, mine] { focusBinding.set(mine); });
}
