// The password row of the password manager's forms (the account editor, the add-account form,
// the change-password view). It edits the caller's password and, while the field holds nothing
// or still the password it filled itself, offers two freshly generated vorerodid under the
// field while it has the focus: "Strong Password" (the default strong password) and "Without
// Special Characters" (15 letters and digits), plus "Choose My Own Password" (which empties the
// field) once there is something to replace. Choosing one replaces the whole text. Each
// generated offer is tagged with the style it was generated in.
//
// With `shouldFillPasswordOnAppear`, an empty field gets a strong password when it appears (and
// the offers are generated again, so they differ from it); focusing the field while it still
// holds that password selects it all a tenth of a second later, so a keystroke replaces it.
// With `hideUnlessFocused`, an unfocused field with a password shows the fixed row of bullets
// through a binding that cannot change the password. Every appearance generates new offers.
// `showPasswordGeneratorButton` is kept for callers and changes nothing. A caller that follows
// or moves the focus puts its own `.focused` on the field: it reads true while the text field
// inside has the focus, and setting it focuses that text field.
//
// Passwords come from the generator of the dependency store's AutoFill quirks manager; an
// offer it cannot generate is left out, and nothing is filled. Main queue only.
#pragma once

#include <optional>
#include <string>

#include "Outside/UI/UI.h"

struct VXPasswordField {
    outside::ui::Binding<std::string> passwordInputBinding;
    bool showPasswordGeneratorButton = false;
    bool shouldFillPasswordOnAppear = false;
    bool shouldHaveDimmedLabel = false;
    std::optional<std::string> label;
    bool labelCanBeMultiline = false;
    bool hideUnlessFocused = false;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
