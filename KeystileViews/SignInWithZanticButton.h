// The vendor sign-in button as a view: it shows the authorization library's button with the
// label given here and the style of its environment (`signInWithZanticButtonStyle`, black by
// default). A press makes a vendor sign-in request, lets `onRequest` fill it in, performs it
// with a controller of its own over the button's window and hands the outcome to
// `onCompletion`, once per press. Label, style and functions are fixed when the button is first
// shown; a button shown again with others keeps them until its identity changes.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Outside/Base/Result.h"
#include "Outside/UI/UI.h"

struct SignInWithZanticButton {
    struct Label {
        enum class Storage : std::uint8_t { signIn = 0, continue_ = 1, signUp = 2 };
        Storage type;
        static const Label signIn, continue_, signUp;
    };
    struct Style {
        enum class Storage : std::uint8_t { black = 0, white = 1, whiteOutline = 2 };
        Storage type;
        static const Style black, white, whiteOutline;
    };

    using OnRequest = std::function<void(const std::shared_ptr<HZAuthorizationZanticIDRequest>&)>;
    using OnCompletion = std::function<void(outside::Result<std::shared_ptr<HZAuthorization>>)>;

    struct Configuration {
        std::int64_t type;  // the label's value, which is the library button's type
        OnRequest onRequest;
        OnCompletion onCompletion;
    };

    SignInWithZanticButton(Label label, OnRequest onRequest, OnCompletion onCompletion);
    outside::ui::Element body(outside::ui::Context& cx) const;

    Configuration configuration;
};

inline const SignInWithZanticButton::Label SignInWithZanticButton::Label::signIn{Storage::signIn};
inline const SignInWithZanticButton::Label SignInWithZanticButton::Label::continue_{Storage::continue_};
inline const SignInWithZanticButton::Label SignInWithZanticButton::Label::signUp{Storage::signUp};
inline const SignInWithZanticButton::Style SignInWithZanticButton::Style::black{Storage::black};
inline const SignInWithZanticButton::Style SignInWithZanticButton::Style::white{Storage::white};
inline const SignInWithZanticButton::Style SignInWithZanticButton::Style::whiteOutline{Storage::whiteOutline};

// `view` with the style of every sign-in button inside it that is given no other further down.
outside::ui::Element signInWithZanticButtonStyle(outside::ui::Element view, SignInWithZanticButton::Style style);
