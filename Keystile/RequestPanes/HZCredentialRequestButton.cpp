/*
 * Presets the two ready-made buttons and turns a button's values into a toolkit element. Values
 * read through `observe` drive the shown button as they change; size, font, height, tint and tail
 * truncation are plain fields read at drawing, so set them before the button is shown.
 */
#include "Keystile/RequestPanes/HZCredentialRequestButton.h"

#include "Outside/UI/Observe.h"

using namespace outside::ui;

HZCredentialRequestButtonContinue::HZCredentialRequestButtonContinue() {
    showsImage = false;
    borderShape = roundedBorderShape;
    buttonType = ButtonType::momentaryPushIn;
    truncatesTail = true;
    // The system font at its default size.
    font = Font{};
    keyEquivalent.set(KeyboardShortcut::defaultAction());
    controlSize = largeControlSize;
    sizesToFit = true;
}

std::shared_ptr<HZCredentialRequestSecondaryButton> HZCredentialRequestSecondaryButton::buttonWithTitle(std::string title,
                                                                                                      std::function<void()> action) {
    auto button = std::make_shared<HZCredentialRequestSecondaryButton>();
    button->setButtonText(std::move(title));
    button->addTarget(std::move(action));
    button->borderShape = HZPushButton::roundedBorderShape;
    button->isTintedWithAccentColor = true;
    return button;
}

Element HZPushButtonView::body(Context& cx) const {
    if (!button) return EmptyView();
    std::weak_ptr<HZCredentialRequestButton> weak = button;
    // Held weakly, so the element does not keep the button alive. The action is looked up at the
    // press, so one given by `addTarget` after drawing is the one that runs.
    Element shown = Button(observe(cx, button->title), [weak] {
                        if (auto b = weak.lock(); b && b->action) b->action();
                    })
                        // The toolkit has one prominent size: large and extra large both take it.
                        .buttonStyle(button->controlSize >= HZCredentialRequestButton::largeControlSize ? "borderedProminent" : "bordered")
                        .disabled(!observe(cx, button->isEnabled))
                        .hidden(observe(cx, button->isHidden));
    if (button->truncatesTail) shown = shown.lineLimit(1);
    if (button->font) shown = shown.font(*button->font);
    // No width is given, so only the height is fixed.
    if (button->heightConstraint) shown = shown.frame(std::nullopt, *button->heightConstraint);
    if (button->isTintedWithAccentColor) shown = shown.foregroundStyle(Color::accent());
    // An empty identifier counts as none and is not put on the element.
    if (auto identifier = observe(cx, button->accessibilityIdentifier); !identifier.empty()) shown = shown.accessibilityIdentifier(identifier);
    if (auto key = observe(cx, button->keyEquivalent)) shown = shown.keyboardShortcut(*key);
    return shown;
}
