/*
 * Wraps a titled push button for a bar and builds the element that shows it. The item and the view
 * share one button object, so a title or enabled flag set through the item is what the view reads
 * when its body runs.
 */
#include "Keystile/RequestPanes/HZBarButtonItem.h"

#include "Outside/UI/Observe.h"

using namespace outside::ui;

HZBarButtonItem::HZBarButtonItem(std::string title, std::int64_t /*style*/, std::function<void()> action)
    : button_(std::make_shared<HZPushButton>()) {
    button_->title.set(std::move(title));
    button_->action = std::move(action);
    button_->borderShape = HZPushButton::roundedBorderShape;
    button_->controlSize = HZPushButton::regularControlSize;
}

Element HZBarButtonView::body(Context& cx) const {
    if (!button) return EmptyView();
    // The closure holds the button weakly, so a shown element does not keep it alive; a press
    // after the button is gone, or with no action set, does nothing.
    std::weak_ptr<HZPushButton> weak = button;
    auto act = [weak] {
        if (auto b = weak.lock(); b && b->action) b->action();
    };
    Element shown;
    // Symbol, tint and bezel are plain fields, read as they stand when the body runs; the title
    // goes through observe only in the branch that draws it.
    if (button->symbolName) {
        Element image = Image(*button->symbolName);
        if (button->contentTintColor) image = std::move(image).foregroundStyle(*button->contentTintColor);
        if (const auto& configuration = button->symbolConfiguration) {
            using Scale = HZPushButton::SymbolConfiguration::Scale;
            image = std::move(image).font(outside::ui::Font{configuration->textStyle})
                        .style("imageScale", std::string(configuration->scale == Scale::small   ? "small"
                                                         : configuration->scale == Scale::large ? "large"
                                                                                                : "medium"));
        }
        shown = Button(std::move(image), act).accessibilityLabel(button->accessibilityDescription);
    } else {
        shown = Button(observe(cx, button->title), act);
    }
    shown = std::move(shown).buttonStyle(button->bezelStyle == HZPushButton::glassBezelStyle ? "glass" : "bordered");
    shown = shown.disabled(!observe(cx, button->isEnabled)).hidden(observe(cx, button->isHidden));
    // An empty identifier, the default, is left off rather than applied.
    if (auto identifier = observe(cx, button->accessibilityIdentifier); !identifier.empty()) shown = shown.accessibilityIdentifier(identifier);
    if (auto key = observe(cx, button->keyEquivalent)) shown = shown.keyboardShortcut(*key);
    return shown;
}
