// The buttons of the credential panes. `HZCredentialRequestButton` is a push button whose
// title is its `buttonText` and which has one action at a time; the continue button is the
// large, rounded default button (Return) sized to its title; the secondary button is a
// bordered button tinted in the accent colour. `HZPushButtonView` shows one.
//
// Main queue: the values are observable and drive the interface.
#pragma once

#include <optional>

#include "Keystile/RequestPanes/HZBarButtonItem.h"

class HZCredentialRequestButton : public HZPushButton {
public:
    static constexpr std::int64_t largeControlSize = 2;
    // The confirm button's size, one above large.
    static constexpr std::int64_t extraLargeControlSize = 3;
    // How the button behaves when pressed. Momentary push-in: it shows pushed in while held and
    // springs back when let go, acting once; the toolkit's push buttons all behave so.
    enum class ButtonType : std::uint8_t { momentaryPushIn };
    std::string buttonText() const { return title.get(); }
    void setButtonText(std::string text) { title.set(std::move(text)); }
    // Replaces any earlier action.
    void addTarget(std::function<void()> newAction) { action = std::move(newAction); }

    bool showsImage = true;
    bool truncatesTail = false;
    bool sizesToFit = false;
    bool isTintedWithAccentColor = false;
    ButtonType buttonType = ButtonType::momentaryPushIn;
    // The title's font; none: the toolkit's own for the button's size.
    std::optional<outside::ui::Font> font;
    // A height the button is held to, where a constraint gives it one.
    std::optional<double> heightConstraint;
};

class HZCredentialRequestButtonContinue : public HZCredentialRequestButton {
public:
    HZCredentialRequestButtonContinue();
};

// A push button of its own: it shows through `HZPushButtonView` like the panes' other buttons.
class HZCredentialRequestSecondaryButton : public HZCredentialRequestButton {
public:
    // The standard button with that title and action, bordered, its content tinted in the
    // accent colour.
    static std::shared_ptr<HZCredentialRequestSecondaryButton> buttonWithTitle(std::string title, std::function<void()> action);
};

struct HZPushButtonView {
    std::shared_ptr<HZCredentialRequestButton> button;
    bool operator==(const HZPushButtonView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
