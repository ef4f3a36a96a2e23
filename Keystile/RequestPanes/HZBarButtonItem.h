// A button for a navigation bar of the credential panes and the password manager: the item
// owns one push button and forwards its title and enabled flag to it; callers reach the
// button itself for the rest (keyboard shortcut, accessibility identifier, hidden flag).
// `HZBarButtonView` shows the button in a bar.
//
// Main queue: the button's values are observable and drive the interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

class HZPushButton {
public:
    // The rounded bezel and the regular size the panes' buttons share.
    static constexpr std::int64_t roundedBorderShape = 1;
    static constexpr std::int64_t circularBorderShape = 3;
    static constexpr std::int64_t regularControlSize = 0;

    outside::Observable<std::string> title;
    outside::Observable<bool> isEnabled{true};
    outside::Observable<bool> isHidden{false};
    outside::Observable<std::string> accessibilityIdentifier;
    outside::Observable<std::optional<outside::ui::KeyboardShortcut>> keyEquivalent;
    std::int64_t borderShape = 0;
    std::int64_t controlSize = regularControlSize;
    // An image-only button: the symbol is drawn in place of the title, and the description
    // is what assistive technology reads for it.
    std::optional<std::string> symbolName;
    std::string accessibilityDescription;
    // How the symbol is drawn: the size of a text style's text, at a scale relative to it.
    struct SymbolConfiguration {
        outside::ui::Font::Style textStyle = outside::ui::Font::Style::body;
        enum class Scale : std::uint8_t { small, medium, large } scale = Scale::medium;
        bool operator==(const SymbolConfiguration&) const = default;
    };
    std::optional<SymbolConfiguration> symbolConfiguration;
    // The colour the content is tinted in; none: the button's own.
    std::optional<outside::ui::Color> contentTintColor;
    static constexpr std::int64_t pushBezelStyle = 0;
    static constexpr std::int64_t glassBezelStyle = 1;
    std::int64_t bezelStyle = pushBezelStyle;
    std::function<void()> action;
};

class HZBarButtonItem {
public:
    // The style is accepted for callers that pass one; every item gets the same kind of button.
    HZBarButtonItem(std::string title, std::int64_t style, std::function<void()> action);

    bool isEnabled() const { return button_->isEnabled.get(); }
    void setEnabled(bool enabled) { button_->isEnabled.set(enabled); }
    std::string title() const { return button_->title.get(); }
    void setTitle(std::string title) { button_->title.set(std::move(title)); }
    const std::shared_ptr<HZPushButton>& button() const { return button_; }

private:
    std::shared_ptr<HZPushButton> button_;
};

struct HZBarButtonView {
    std::shared_ptr<HZPushButton> button;
    bool operator==(const HZBarButtonView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
